#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/cli/option_table.hpp"

namespace dustwick::sim {

// A command as its help describes it: the subcommand's name (empty for the main command) and one
// paragraph on what it does.
struct CommandDescription {
  Command command;
  std::string name;
  std::string description;
};

// What the command line gave one command: the values as given, which options were given, or the
// help to print when it asked for help.
struct ParsedOptions {
  OptionValues values;
  std::set<std::string> givenNames;  // as typed: "--seed"; "MAP" for the maps
  std::optional<std::string> help;

  bool given(Option id) const { return givenNames.contains(optionName(id)); }
  bool given(const std::string& name) const { return givenNames.contains(name); }
};

// The one parser of every command: the command's rows of the option table, read from `args`
// (without the program's and the subcommand's names). Bad input is refused with one line that
// starts with the program's name, and the subcommand's where there is one; an unknown option near
// one of the command's names is taken for that option mistyped.
ParsedOptions parseOptions(const CommandDescription& command, const std::vector<std::string>& args);

// "merge BATCH.json... [--json OUT] [--columns LIST]": a subcommand's usage, from its rows.
std::string subcommandUsage(const CommandDescription& command);

// A subcommand's usage, description and options, as its help prints them.
std::string subcommandHelpText(const CommandDescription& command);

// The files the options give, left out of what the options as given say about a run (a picture's
// title): the maps, and every file the command writes with the option that names it.
std::string optionsAsGiven(const std::vector<std::string>& args, const Settings& s);

}  // namespace dustwick::sim
