#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/run/run_settings.hpp"

namespace dustwick::sim {

inline constexpr double kMaxDuration = 30.0 * 24 * 3600;  // [s] a month of simulated time
inline constexpr std::uint64_t kMaxBatchSeeds = 100'000;

// Where a command writes its files: each a path, "-" for standard output, or empty for none.
struct OutputTargets {
  std::string jsonPath;
  std::string svgPath;
  std::string htmlPath;     // the replay page
  std::string heatmapPath;  // a batch's coverage per cell, as SVG
};

// What a command shows of its runs, beside the files it writes.
struct ShownOutput {
  bool svgEdges = false;  // the edge floor marked in the run's picture
  std::string columns;    // the batch table's columns as given; empty: the default ones
  bool trace = false;
  bool explain = false;  // the English meaning after each trace line
  bool picture = true;
  bool live = false;
  double speed = 1;  // of the live view, as a multiple of real time
  // The options as given, for a picture's title: everything but the maps and the output files.
  std::string title = "default options";
};

// Everything a command is asked to do, checked: numbers are finite and in range, faults are parsed
// and do not contradict each other, and nothing is set that the run would ignore. What shapes the
// runs is RunSettings; the rest says where the runs come from, what to show and where to write it.
struct Settings : RunSettings, OutputTargets, ShownOutput {
  std::string timelinePath;
  std::string rerunPath;                                         // a single run's JSON to repeat
  std::optional<std::pair<std::uint64_t, std::uint64_t>> seeds;  // a batch's first and last
  unsigned jobs = 1;
  double controllerTimeout = 10;  // [s] of wall time a controller program may take to answer
  // Folders given among the maps (as a glob over maps/ brings in maps/homes), left out.
  std::vector<std::string> skippedFolders;

  // Several maps given make a batch, even where some of them were folders left out.
  bool batch() const { return mapPaths.size() + skippedFolders.size() > 1 || seeds.has_value(); }
};

}  // namespace dustwick::sim
