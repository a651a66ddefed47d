#include "sim/cli/option_parser.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>

#include "sim/base/nearest_name.hpp"
#include "sim/base/utf8.hpp"
#include "sim/cli/refuse.hpp"

namespace dustwick::sim {

namespace {

// What the main command's help shows around its options: one usage line, the description, the
// option groups in the order a reader needs them, then examples.
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override { return kProgramUsage; }
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const override {
    std::string help = make_usage(app, name) + "\n" + app->get_description() + "\n";
    for (const char* group :
         {"Run", "Controller", "Output", "Faults and batches", "Robot", "Other"}) {
      const auto options =
          app->get_options([&](const CLI::Option* o) { return o->get_group() == group; });
      help += make_group(group, false, options);
    }
    return help + "\n" + app->get_footer() + "\n";
  }
};

// The name CLI11 knows a row by. The words that are no option go by their first word, since a
// name with a space in it is none to CLI11 ("OLD.json NEW.json").
std::string cliName(const OptionRow& row) {
  return row.positional() ? row.name.substr(0, row.name.find(' ')) : row.name;
}

// Adds one row to `app`, filling its setting in `values`.
void addRow(CLI::App& app, const OptionRow& row, OptionValues& values) {
  if (row.id == Option::Help) {
    app.set_help_flag("-h," + row.name, row.help)->group(row.group);
    return;
  }
  CLI::Option* option = nullptr;
  std::visit(
      [&](auto setting) {
        using Setting = decltype(setting);
        if constexpr (std::is_same_v<Setting, RobotSetting>) {
          option = app.add_option(row.name, values.robotTexts[setting.index], row.help);
        } else if constexpr (std::is_same_v<Setting, bool OptionValues::*>) {
          option = app.add_flag(row.name, values.*setting, row.help);
        } else {
          option = app.add_option(cliName(row), values.*setting, row.help);
        }
      },
      row.setting);
  if (!row.flag()) option->type_name(row.value);
  // A list named by an option takes one value each time the option is given.
  if (!row.positional() &&
      std::holds_alternative<std::vector<std::string> OptionValues::*>(row.setting)) {
    option->expected(1)->allow_extra_args(false)->multi_option_policy(
        CLI::MultiOptionPolicy::TakeAll);
  }
  if (!row.group.empty()) option->group(row.group);
}

// Help and version first: CLI11 lists them and suggests names in the order they were added.
std::vector<const OptionRow*> inAddingOrder(Command command) {
  std::vector<const OptionRow*> rows = optionsOf(command);
  std::stable_partition(rows.begin(), rows.end(),
                        [](const OptionRow* row) { return row->kind == OptionKind::Program; });
  return rows;
}

// "--seeed=3" mistypes --seed as much as "--seeed 3" does.
std::optional<std::string> suggestion(const std::vector<std::string>& names, std::string_view given,
                                      std::string_view helpCommand) {
  const std::string_view option = given.substr(0, given.find('='));
  if (!option.starts_with("--")) return std::nullopt;
  const auto nearest = nearestName(option, names);
  if (!nearest) return std::nullopt;
  return validUtf8(std::string{option}) + ": unknown option; did you mean " + *nearest + "? (see " +
         std::string{helpCommand} + ")";
}

// The long options the command has, as they are typed, in the order CLI11 knows them.
std::vector<std::string> longOptionNames(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const auto& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

// Refuses bad input to `command`, naming the subcommand where there is one.
[[noreturn]] void refuseFor(const CommandDescription& command, const std::string& what) {
  if (command.name.empty()) refuse(what);
  refuse(command.name, what);
}

// An argument CLI11 did not expect that is near one of the options is most likely that option
// mistyped. Otherwise the main command keeps CLI11's own words, and a subcommand names what it
// takes.
[[noreturn]] void refuseParseError(const CommandDescription& command, const CLI::App& app,
                                   const CLI::ParseError& error) {
  const bool main = command.name.empty();
  const auto refuseHere = [&](const std::string& what) { refuseFor(command, what); };
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    const std::string& help = optionName(Option::Help);
    const std::string helpCommand = main ? help : "dustwick-sim " + command.name + " " + help;
    for (const auto& extra : app.remaining()) {
      if (const auto hint = suggestion(longOptionNames(app), extra, helpCommand)) refuseHere(*hint);
    }
    if (!main) {
      refuseHere("unknown option '" + validUtf8(app.remaining().front()) +
                 "'; usage: dustwick-sim " + subcommandUsage(command));
    }
  }
  refuseFor(command, error.what());
}

}  // namespace

ParsedOptions parseOptions(const CommandDescription& command,
                           const std::vector<std::string>& args) {
  const bool main = command.name.empty();
  CLI::App app{"", main ? "dustwick-sim" : "dustwick-sim " + command.name};
  if (main) {
    app.description(command.description);
    app.formatter(std::make_shared<HelpFormatter>());
    app.footer(kProgramExamples);
  }
  ParsedOptions parsed;
  const std::vector<const OptionRow*> rows = inAddingOrder(command.command);
  for (const OptionRow* row : rows) addRow(app, *row, parsed.values);
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());  // as CLI11 takes them
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    parsed.help = main ? app.help() : subcommandHelpText(command);
    return parsed;
  } catch (const CLI::ParseError& e) {
    refuseParseError(command, app, e);
  }
  for (const OptionRow* row : rows) {
    if (row->id != Option::Help && app.count(cliName(*row)) > 0)
      parsed.givenNames.insert(row->name);
  }
  return parsed;
}

std::string subcommandUsage(const CommandDescription& command) {
  std::string usage = command.name;
  for (const OptionRow* row : optionsOf(command.command)) {
    if (row->id == Option::Help) continue;
    const std::string named = optionWithValue(*row);
    usage += " " + (row->positional() || row->required ? named : "[" + named + "]");
  }
  return usage;
}

std::string subcommandHelpText(const CommandDescription& command) {
  std::vector<const OptionRow*> options;
  for (const OptionRow* row : optionsOf(command.command)) {
    if (!row->positional()) options.push_back(row);
  }
  std::size_t width = 0;
  for (const OptionRow* row : options) width = std::max(width, optionWithValue(*row).size());
  std::string text = "Usage: dustwick-sim " + subcommandUsage(command) + "\n\n" +
                     command.description + "\n\nOptions:\n";
  for (const OptionRow* row : options) {
    const std::string named = optionWithValue(*row);
    text += "  " + named + std::string(width - named.size() + 2, ' ') + row->help + "\n";
  }
  return text;
}

std::string optionsAsGiven(const std::vector<std::string>& args, const Settings& s) {
  std::vector<std::string> files;
  for (const auto& row : optionTable()) {
    if ((row.commands & commandBit(Command::Run)) && row.writesFile()) files.push_back(row.name);
  }
  const auto writesFile = [&](const std::string& arg) {
    return std::any_of(files.begin(), files.end(), [&](const std::string& name) {
      return arg == name || arg.starts_with(name + "=");
    });
  };
  std::string text;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (writesFile(args[i])) {
      if (args[i].find('=') == std::string::npos) ++i;  // output paths say nothing about the run
      continue;
    }
    if (std::find(s.mapPaths.begin(), s.mapPaths.end(), args[i]) != s.mapPaths.end()) continue;
    text += (text.empty() ? "" : " ") + args[i];
  }
  return text.empty() ? "default options" : validUtf8(text);
}

}  // namespace dustwick::sim
