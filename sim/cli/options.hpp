#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/base/numbers.hpp"
#include "sim/world/faults.hpp"
#include "sim/world/robot_params.hpp"

namespace dustwick::sim {

inline constexpr double kMaxDuration = 30.0 * 24 * 3600;  // [s] a month of simulated time
inline constexpr std::uint64_t kMaxBatchSeeds = 100'000;

// --start X,Y,HEADING as given: metres and degrees in the frame of the map's file.
struct StartOption {
  std::string text;
  double x = 0;        // [m]
  double y = 0;        // [m]
  double heading = 0;  // [deg]
};

// Everything the command line can ask for, checked: numbers are finite and in range, faults are
// parsed and do not contradict each other, and no option is given that the run would ignore.
struct Settings {
  std::vector<std::string> mapPaths;
  std::string timelinePath;
  std::string rerunPath;  // a single run's JSON to repeat
  std::string jsonPath;
  std::string svgPath;
  std::string htmlPath;     // the replay page
  std::string heatmapPath;  // a batch's coverage per cell, as SVG
  double duration = 1800;   // [s]
  bool trace = false;
  bool explain = false;  // the English meaning after each trace line
  bool picture = true;
  bool live = false;
  double speed = 1;  // multiple of real time
  std::vector<SensorFault> faults;
  std::uint64_t seed = 1;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> seeds;  // a batch's first and last
  bool randomStart = false;

  std::optional<StartOption> start;   // --start
  std::string dustPath;               // --dust: a grey image of an occupancy grid's dust
  std::optional<double> dustUniform;  // --dust-uniform [units/m2]
  unsigned jobs = 1;
  RobotParams robot;

  bool batch() const { return mapPaths.size() > 1 || seeds.has_value(); }
};

// What parsing found: settings to run, or text to print (help, version) and exit with 0.
struct CommandLine {
  Settings settings;
  std::optional<std::string> message;
};

// Parses the arguments (without the program name). Throws InputError with one line saying what is
// wrong, starting "dustwick-sim: ".
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The arguments that repeat a single room run exactly: the map, every option that shapes the run
// with its value (defaults included), the seed, the start and the faults; no output options.
std::vector<std::string> reproducingArguments(const Settings& s);

}  // namespace dustwick::sim
