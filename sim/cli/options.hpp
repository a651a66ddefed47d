#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/run/run_settings.hpp"
#include "sim/world/robot_params.hpp"

namespace dustwick::sim {

inline constexpr double kMaxDuration = 30.0 * 24 * 3600;  // [s] a month of simulated time
inline constexpr std::uint64_t kMaxBatchSeeds = 100'000;

// Everything the command line can ask for, checked: numbers are finite and in range, faults are
// parsed and do not contradict each other, and no option is given that the run would ignore.
// What shapes the runs is RunSettings; the rest says where the run comes from and what to show.
struct Settings : RunSettings {
  std::string timelinePath;
  std::string rerunPath;  // a single run's JSON to repeat
  std::string jsonPath;
  std::string svgPath;
  bool svgEdges = false;    // the edge floor marked in the --svg picture
  std::string htmlPath;     // the replay page
  std::string heatmapPath;  // a batch's coverage per cell, as SVG
  std::string columns;      // the batch table's columns as given; empty: the default ones
  bool trace = false;
  bool explain = false;  // the English meaning after each trace line
  bool picture = true;
  bool live = false;
  double speed = 1;                                              // multiple of real time
  std::optional<std::pair<std::uint64_t, std::uint64_t>> seeds;  // a batch's first and last
  unsigned jobs = 1;
  double controllerTimeout = 10;  // [s] of wall time a controller program may take to answer
  // Folders given among the maps (as a glob over maps/ brings in maps/homes), left out.
  std::vector<std::string> skippedFolders;

  // Several maps given make a batch, even where some of them were folders left out.
  bool batch() const { return mapPaths.size() + skippedFolders.size() > 1 || seeds.has_value(); }
};

// What parsing found: settings to run, or text to print (help, version) and exit with 0.
struct CommandLine {
  Settings settings;
  std::optional<std::string> message;
};

// Parses the arguments (without the program name). Throws InputError with one line saying what is
// wrong, starting "dustwick-sim: ".
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The option that sets a robot parameter: "--" and the parameter's name.
std::string optionName(const RobotParameter& parameter);

// The arguments that repeat a single room run exactly: the map, every option that shapes the run
// with its value (defaults included), the seed, the start and the faults; no output options.
std::vector<std::string> reproducingArguments(const RunSettings& s);

}  // namespace dustwick::sim
