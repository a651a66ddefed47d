#pragma once

#include <string>
#include <vector>

#include "sim/cli/option_parser.hpp"
#include "sim/commands/command_settings.hpp"

namespace dustwick::sim {

// The main command's options as given, unread: what a recorded run's settings are read from.
ParsedOptions parseRunOptions(const std::vector<std::string>& args);
// Reads and checks the values `parsed` gives into settings. Throws InputError with one line saying
// what is wrong, starting "dustwick-sim: ".
Settings readSettings(ParsedOptions parsed);

// `recorded` with `given`'s output and controller options in place of its own: what a recorded run
// is repeated with.
ParsedOptions withOutputsOf(ParsedOptions recorded, const ParsedOptions& given);

// The arguments that repeat a single room run exactly: the map, and every setting that shapes the
// run with its value (defaults included), each by the option that sets it; no output options.
std::vector<std::string> reproducingArguments(const RunSettings& s);

}  // namespace dustwick::sim
