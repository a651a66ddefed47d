#include "sim/cli/cli.hpp"

#include <filesystem>

#include "sim/base/input_error.hpp"
#include "sim/base/interrupt.hpp"
#include "sim/base/nearest_name.hpp"
#include "sim/base/utf8.hpp"
#include "sim/cli/compare.hpp"
#include "sim/cli/export.hpp"
#include "sim/cli/merge.hpp"
#include "sim/cli/options.hpp"
#include "sim/cli/refuse.hpp"
#include "sim/commands/batch_run.hpp"
#include "sim/commands/map_files.hpp"
#include "sim/commands/rerun.hpp"
#include "sim/commands/single_run.hpp"
#include "sim/commands/timeline_run.hpp"
#include "sim/maps/occupancy_map.hpp"
#include "sim/program/command_words.hpp"
#include "sim/run/starts.hpp"

namespace dustwick::sim {

namespace {

using O = Option;

// What dustwick-sim does when its first argument is one of these names.
struct Subcommand {
  std::string name;
  int (*run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

const std::vector<Subcommand> kSubcommands = {
    {"merge", mergeBatches}, {"compare", compareBatches}, {"export", exportMap}};

// A first argument that cannot be a map (no such file here or shipped, no folder, no map's ending)
// and is near a subcommand's name is that subcommand mistyped; "cannot open" would mislead.
void refuseMistypedSubcommand(const std::string& first) {
  if (first.starts_with("-") || first.find('/') != std::string::npos) return;
  if (first.ends_with(".map") || isOccupancyMapPath(first)) return;
  std::error_code error;
  if (std::filesystem::exists(resolveMap(first), error)) return;
  std::vector<std::string> names;
  for (const auto& subcommand : kSubcommands) names.push_back(subcommand.name);
  const auto nearest = nearestName(first, names);
  if (!nearest) return;
  std::string listed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    listed += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  refuse(validUtf8(first) + ": no such map or subcommand; the subcommands are " + listed +
         " (did you mean " + *nearest + "?)");
}

// The run a recorded run repeats: the recorded settings, with the recorded controller program in
// place of one given, and this command line's output and controller options.
SingleRun runToRepeat(const RecordedRun& recorded, const ParsedOptions& given) {
  ParsedOptions parsed = withOutputsOf(parseRunOptions(recorded.arguments), given);
  if (recorded.controller) {
    parsed.values.controller = ControllerProgram{.command = *recorded.controller,
                                                 .name = commandText(*recorded.controller)};
  }
  Settings s = readSettings(std::move(parsed));
  if (s.controller) {
    s.controller->timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(s.controllerTimeout));
    s.seed = recorded.seed;
  }
  s.title = optionsAsGiven(s.mapPaths, s);
  return {s, reproducingArguments(s)};
}

// The main command: a single run, a batch, a timeline or a recorded run repeated.
int runCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  ParsedOptions parsed = parseRunOptions(args);
  if (parsed.help) {
    out << *parsed.help;
    return 0;
  }
  if (parsed.values.version) {
    out << "dustwick-sim " << DUSTWICK_VERSION << "\n";
    return 0;
  }
  Settings s = readSettings(parsed);
  s.title = optionsAsGiven(args, s);
  const InterruptGuard guard;
  if (!s.rerunPath.empty()) {
    return rerun(
        s.rerunPath, [&](const RecordedRun& recorded) { return runToRepeat(recorded, parsed); },
        out, err);
  }
  if (!s.timelinePath.empty()) return runTimeline(s, out, err);
  const int status =
      s.batch() ? runManyRuns(s, out, err) : runSingle({s, reproducingArguments(s)}, out, err);
  // Said once the maps have run: refused input gets its one line alone.
  for (const auto& folder : s.skippedFolders) err << skippedFolderNote(folder) << '\n';
  return status;
}

// Lower layers say what is wrong with a file or a setting; the command line adds which of its
// options brought it in, or which would set it right.
std::string inCommandLineWords(const InputError& e) {
  if (dynamic_cast<const LiveViewWithoutTerminalError*>(&e)) {
    return "dustwick-sim: " + optionName(O::Live) + " needs standard output for the view; write " +
           optionName(O::Json) + ", " + optionName(O::Svg) + " or " + optionName(O::Html) +
           " to a file";
  }
  if (dynamic_cast<const NoStartError*>(&e)) {
    return e.what() + ("; give " + optionName(O::Start) +
                       " X,Y,HEADING (metres from its origin, degrees counter-clockwise from +x) "
                       "or " +
                       optionName(O::RandomStart));
  }
  if (const auto* start = dynamic_cast<const StartDoesNotFitError*>(&e)) {
    return "dustwick-sim: " + optionName(O::Start) + " " + validUtf8(start->startText) + ": " +
           e.what();
  }
  if (dynamic_cast<const DustForTextMapError*>(&e)) {
    return e.what() + ("; " + optionName(O::Dust) + " and " + optionName(O::DustUniform) +
                       " are for occupancy grids (.yaml)");
  }
  if (const auto* rooms = dynamic_cast<const RoomsGivenAsMapError*>(&e)) {
    return e.what() + (rooms->mapBeside ? "" : ", or give them with " + optionName(O::Rooms)) +
           rooms->after;
  }
  return e.what();
}

}  // namespace

int simulatorMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    for (const auto& subcommand : kSubcommands) {
      if (!args.empty() && args.front() == subcommand.name) {
        return subcommand.run({args.begin() + 1, args.end()}, out, err);
      }
    }
    if (!args.empty()) refuseMistypedSubcommand(args.front());
    return runCommand(args, out, err);
  } catch (const ControllerRefused& e) {
    out.flush();
    err << "dustwick-sim: " << oneLine(e.what()) << '\n';
    return 2;
  } catch (const InputError& e) {
    out.flush();
    err << oneLine(inCommandLineWords(e)) << '\n';
    return 2;
  }
}

}  // namespace dustwick::sim
