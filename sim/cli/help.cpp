/*
 * Builds the help text and mistyped-option hints for the program and its subcommands. The
 * program's help goes through CLI11 with HelpFormatter: a fixed usage line, the description, the
 * options group by group in a set order, and the examples as footer. A subcommand's help is built
 * from its SubcommandHelp table, with the options padded into one column. Every mistyped option,
 * the program's or a subcommand's, goes through suggestion, which compares the part before any '='
 * with the known names.
 */
#include "sim/cli/help.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "sim/base/nearest_name.hpp"
#include "sim/base/utf8.hpp"

namespace dustwick::sim {

namespace {

class HelpFormatter : public CLI::Formatter {
 public:
  // The app and name that CLI11 passes are ignored; the line lists every way the program is run,
  // subcommands included.
  std::string make_usage(const CLI::App*, std::string) const override {
    return "Usage: dustwick-sim MAP... [OPTIONS]  |  --timeline FILE [OPTIONS]  |  --rerun "
           "RUN.json [OPTIONS]  |  merge BATCH.json... [--json FILE]  |  compare OLD.json "
           "NEW.json [--alpha A] [--fail-on-regression] [--json FILE]  |  export MAP --yaml "
           "OUT.yaml\n";
  }
  std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const override {
    std::string help = make_usage(app, name) + "\n" + app->get_description() + "\n";
    // Groups print in this list's order, not the order options were added; an option in a group
    // not listed here does not appear in the help at all.
    for (const char* group :
         {"Run", "Controller", "Output", "Faults and batches", "Robot", "Other"}) {
      const auto options =
          app->get_options([&](const CLI::Option* o) { return o->get_group() == group; });
      help += make_group(group, false, options);
    }
    return help + "\n" + app->get_footer() + "\n";
  }
};

const char* const kDescription =
    "Runs the dustwick vacuum controller, unmodified, in a simulated room (or against scripted "
    "sensor flags) in virtual time, far faster than real time, and reports what the robot did; "
    "or, with --controller, a controller program of your own in its place. "
    "Several maps or --seeds make a batch; merge prints the table of several batches' runs; "
    "compare tests whether NEW's runs cleaned better or worse than OLD's; export writes a text map "
    "as an occupancy grid. Each subcommand shows its own options with --help.";

const char* const kExamples =
    "Examples:\n"
    "  dustwick-sim maps/living_room.map --json run.json --svg run.svg\n"
    "  dustwick-sim maps/*.map maps/homes/*.yaml --seeds 1..20 --random-start\n"
    "  dustwick-sim maps/living_room.map --fault front:flicker:0.2 --seed 7 --trace\n"
    "  dustwick-sim --rerun run.json\n"
    "  dustwick-sim maps/living_room.map --controller 'python3 examples/controllers/reference.py'\n"
    "  dustwick-sim merge out/*.json --json all.json\n"
    "  dustwick-sim maps/living_room.map --seeds 1..100 --random-start --heatmap missed.svg\n"
    "  dustwick-sim compare old.json new.json --fail-on-regression\n"
    "  dustwick-sim export maps/living_room.map --yaml living_room.yaml";

// "--json OUT", as a subcommand's help and usage name it.
std::string optionWithValue(const SubcommandOption& option) {
  std::string text{option.name};
  if (!option.value.empty()) text += " " + std::string{option.value};
  return text;
}

// "--seeed=3" mistypes --seed as much as "--seeed 3" does.
std::string_view optionPart(std::string_view given) {
  // With no '=', find gives npos and substr keeps the whole argument.
  return given.substr(0, given.find('='));
}

std::optional<std::string> suggestion(const std::vector<std::string>& names, std::string_view given,
                                      std::string_view helpCommand) {
  const std::string_view option = optionPart(given);
  // Only long options get a hint; "-x" or a stray word gives none, and the caller falls back to
  // its own message.
  if (!option.starts_with("--")) return std::nullopt;
  const auto nearest = nearestName(option, names);
  if (!nearest) return std::nullopt;
  return validUtf8(std::string{option}) + ": unknown option; did you mean " + *nearest + "? (see " +
         std::string{helpCommand} + ")";
}

}  // namespace

void describeProgram(CLI::App& app, bool& version) {
  app.description(kDescription);
  app.formatter(std::make_shared<HelpFormatter>());
  app.footer(kExamples);
  // --help is put in the Other group because the formatter prints only the listed groups; left in
  // its default group it would not appear.
  app.set_help_flag("-h,--help", "Print this help and exit")->group("Other");
  app.add_flag("--version", version, "Print the program's name and version and exit")
      ->group("Other");
}

bool asksForHelp(std::string_view argument) {
  return argument == "-h" || argument == "--help";
}

std::string subcommandHelpText(const SubcommandHelp& help) {
  std::string text = "Usage: dustwick-sim " + std::string{help.usage} + "\n\n" +
                     std::string{help.description} + "\n\nOptions:\n";
  std::size_t width = 0;
  // The first pass finds the widest "name value" so that the second can pad to it plus two spaces.
  // With "--help" (6) and "--yaml OUT.yaml" (15), every help text starts after 2+15+2 = 19
  // characters.
  for (const auto& option : help.options) width = std::max(width, optionWithValue(option).size());
  for (const auto& option : help.options) {
    const std::string named = optionWithValue(option);
    text +=
        "  " + named + std::string(width - named.size() + 2, ' ') + std::string{option.help} + "\n";
  }
  return text;
}

std::optional<std::string> mistypedOption(const SubcommandHelp& help, std::string_view given) {
  std::vector<std::string> names;
  for (const auto& option : help.options) names.emplace_back(option.name);
  // The hint points at the subcommand's own help, e.g. "dustwick-sim merge --help".
  return suggestion(names, given, "dustwick-sim " + std::string{help.name} + " --help");
}

std::optional<std::string> mistypedOption(const std::vector<std::string>& options,
                                          std::string_view given) {
  // The program's own options point back to plain --help.
  return suggestion(options, given, "--help");
}

}  // namespace dustwick::sim
