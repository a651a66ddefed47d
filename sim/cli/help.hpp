#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dustwick::sim {

// What --help shows around the options: one usage line, the description, the option groups in
// the order a reader needs them (run, controller, output, faults and batches, robot, other), then
// examples.
// Adds --help and --version, which sets `version`, to the "Other" group.
void describeProgram(CLI::App& app, bool& version);

// One option of a subcommand, as its help lists it: "--json OUT" and what it does.
struct SubcommandOption {
  std::string_view name;   // "--json"
  std::string_view value;  // "OUT", or empty for a flag
  std::string_view help;
};

// What a subcommand's --help shows, and which options a mistyped one may have meant.
struct SubcommandHelp {
  std::string_view name;         // "merge"
  std::string_view usage;        // after "Usage: dustwick-sim "
  std::string_view description;  // one paragraph
  std::span<const SubcommandOption> options;
};

// Whether a subcommand's argument asks for its help, as it does for the program's.
bool asksForHelp(std::string_view argument);

// A subcommand's usage, description and options, as --help prints them.
std::string subcommandHelpText(const SubcommandHelp& help);

// "--jsn: unknown option; did you mean --json? (see merge --help)", when `given` (with any
// "=VALUE" left out) is near one of the subcommand's options; none otherwise.
std::optional<std::string> mistypedOption(const SubcommandHelp& help, std::string_view given);

// The same for the program's own options, named in `options`.
std::optional<std::string> mistypedOption(const std::vector<std::string>& options,
                                          std::string_view given);

}  // namespace dustwick::sim
