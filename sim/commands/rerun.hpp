#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/commands/single_run.hpp"

namespace dustwick::sim {

// What a single run's JSON gives to repeat the run, once its map, the files the map was built from
// and its controller program's files are checked unchanged.
struct RecordedRun {
  std::vector<std::string> arguments;  // the arguments that repeat the run
  // The controller program's command, when one ran, and the seed it was told.
  std::optional<std::vector<std::string>> controller;
  std::uint64_t seed = 0;
};

// How the command line turns a recorded run into the run to repeat: the recorded settings, and
// what to show and where to write it from the command line itself.
using RunToRepeat = std::function<SingleRun(const RecordedRun&)>;

// Repeats the run recorded in the single run's JSON at `path`: its status is 1 when the summary
// comes out different from the recorded one. InputError naming the file when it is no run's JSON,
// or when what the run was built from has changed.
int rerun(const std::string& path, const RunToRepeat& runToRepeat, std::ostream& out,
          std::ostream& err);

}  // namespace dustwick::sim
