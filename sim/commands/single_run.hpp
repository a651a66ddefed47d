#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "sim/base/input_error.hpp"
#include "sim/commands/command_settings.hpp"

namespace dustwick::sim {

// One run in one room, as a user asks for it.
struct SingleRun {
  Settings settings;
  // The arguments that repeat the run, recorded in its JSON.
  std::vector<std::string> recordArguments;
  // The run's JSON, when the run repeats one: then its status is 1 when the summary comes out
  // different from the recorded one.
  const nlohmann::json* recorded = nullptr;
};

// The live view was asked for while a file goes to standard output, where the view would be.
class LiveViewWithoutTerminalError : public InputError {
 public:
  LiveViewWithoutTerminalError() : InputError{"the live view needs standard output"} {}
};

// Runs the room: the summary (or the live view) on `out`, or on `err` when a file goes to standard
// output; then the files asked for, each written whole, and none when the run was interrupted.
// Returns the exit status.
int runSingle(const SingleRun& run, std::ostream& out, std::ostream& err);

}  // namespace dustwick::sim
