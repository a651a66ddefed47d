// The option table as the commands read it: one parser for every command, the options help lists,
// a recorded run's arguments read back, and what a rerun takes from its own command line.
#include "sim/cli/option_table.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/base/input_error.hpp"
#include "sim/cli/options.hpp"
#include "support/process.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using testing::kMaps;
using testing::runSim;

// The main command has an empty name. listedOptions uses that empty name to read the main help
// instead of a subcommand's.
const CommandDescription kCommands[] = {{Command::Run, "", ""},
                                        {Command::Merge, "merge", "Merges."},
                                        {Command::Compare, "compare", "Compares."},
                                        {Command::Export, "export", "Exports."}};

// The options a command's help lists, as typed, each with a value where it takes one.
std::vector<std::vector<std::string>> listedOptions(const CommandDescription& command) {
  std::vector<std::vector<std::string>> options;
  for (const OptionRow* row : optionsOf(command.command)) {
    // Positional arguments, --help and --version are left out. Only named options that a run sets
    // are checked.
    if (row->positional() || row->id == Option::Help || row->id == Option::Version) continue;
    // The main help comes from parsing --help, which fills the optional help text. A subcommand's
    // help is built from its description.
    const std::string help =
        command.name.empty() ? *parseRunOptions({"--help"}).help : subcommandHelpText(command);
    // An option counts as listed only when the help shows two spaces and then the option as
    // optionWithValue spells it. Rows the help leaves out are skipped.
    if (help.find("  " + optionWithValue(*row)) == std::string::npos) continue;
    // A flag is given bare. Any other option gets the value "1", so the parse below needs only
    // that the option exists for this command.
    options.push_back(row->flag() ? std::vector<std::string>{row->name}
                                  : std::vector<std::string>{row->name, "1"});
  }
  return options;
}

TEST(OptionTable, EveryOptionAHelpListsIsOneItsCommandTakes) {
  for (const auto& command : kCommands) {
    SCOPED_TRACE(command.name.empty() ? "the main command" : command.name);
    const auto options = listedOptions(command);
    // Export may list a single option; every other command must list at least two.
    EXPECT_GE(options.size(), command.command == Command::Export ? 1u : 2u);
    for (const auto& args : options) {
      SCOPED_TRACE(args.front());
      const ParsedOptions parsed = parseOptions(command, args);
      // given() must know the option by the name the help printed. An option the help lists but
      // the command's parser lacks fails here.
      EXPECT_TRUE(parsed.given(args.front()));
    }
  }
}

TEST(OptionTable, EveryCommandRefusesARepeatedOptionAlike) {
  const std::string map = kMaps + "/empty_room.map";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {"run", {map, "--json", "a.json", "--json", "b.json"}, "dustwick-sim: --json"},
      {"merge", {"merge", "a.json", "--json", "a", "--json=b"}, "dustwick-sim merge: --json"},
      {"compare",
       {"compare", "a", "b", "--alpha", "0.1", "--alpha", "0.2"},
       "dustwick-sim compare: --alpha"},
      {"export",
       {"export", map, "--yaml", "a.yaml", "--yaml", "b.yaml"},
       "dustwick-sim export: --yaml"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto run = runSim(row.args);
    EXPECT_EQ(run.status, 2);
    // Program, subcommand and option come first, then the parser's own count message, the same for
    // every command. The merge row shows that --json=b counts as a second --json.
    EXPECT_EQ(run.err, row.message + ": At Most 1 required but received 2\n");
  }
}

TEST(OptionTable, EveryCommandRefusesAMissingValueAlike) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {"run", {kMaps + "/empty_room.map", "--svg"}, "dustwick-sim: --svg: 1 required FILE missing"},
      {"merge",
       {"merge", "a.json", "--columns"},
       "dustwick-sim merge: --columns: 1 required LIST missing"},
      {"compare",
       {"compare", "a", "b", "--json"},
       "dustwick-sim compare: --json: 1 required OUT missing"},
      {"export",
       {"export", "a.map", "--yaml"},
       "dustwick-sim export: --yaml: 1 required OUT.yaml missing"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto run = runSim(row.args);
    EXPECT_EQ(run.status, 2);
    // Each message names the option's placeholder, FILE, LIST, OUT or OUT.yaml, and nothing after
    // it.
    EXPECT_EQ(run.err, row.message + "\n");
  }
}

// Settings that shape a run in every way a record holds, as the command line gives them.
Settings readBack(const std::vector<std::string>& args) {
  // Parses as the main command and turns the result into Settings, the same path a typed command
  // line takes.
  return readSettings(parseRunOptions(args));
}

TEST(OptionTable, ARecordedRunsArgumentsReadBackToTheSameSettings) {
  const std::string map = kMaps + "/empty_room.map";
  const std::vector<std::vector<std::string>> commandLines = {
      {map, "--duration", "90.5", "--diameter", "0.3", "--step", "20", "--random-start", "--seed",
       "7", "--fault", "front:flicker:0.2@5-10", "--fault", "left:off", "--rooms", "r.rooms",
       "--dust-uniform", "2.5"},
      {map, "--start", "1,1.5,90", "--dust", "d.png", "--wall-friction", "0.25"},
  };
  for (const auto& args : commandLines) {
    // args[2] is 90.5 or 1,1.5,90, which tells the two command lines apart in the trace.
    SCOPED_TRACE(args[2]);
    const Settings given = readBack(args);
    const std::vector<std::string> recorded = reproducingArguments(given);
    const Settings again = readBack(recorded);
    // Arguments rebuilt from read-back settings must equal the first rebuild, so recording a
    // recorded run changes nothing.
    EXPECT_EQ(reproducingArguments(again), recorded);
    EXPECT_EQ(again.duration, given.duration);
    EXPECT_EQ(again.robot.diameter, given.robot.diameter);
    EXPECT_EQ(again.robot.step, given.robot.step);
    EXPECT_EQ(again.robot.wallFriction, given.robot.wallFriction);
    EXPECT_EQ(again.seed, given.seed);
    EXPECT_EQ(again.randomStart, given.randomStart);
    // The first line draws its start at random, so only the presence of a start is compared.
    EXPECT_EQ(again.start.has_value(), given.start.has_value());
    EXPECT_EQ(again.dustPath, given.dustPath);
    EXPECT_EQ(again.dustUniform, given.dustUniform);
    EXPECT_EQ(again.roomsPath, given.roomsPath);
    ASSERT_EQ(again.faults.size(), given.faults.size());
    for (std::size_t i = 0; i < given.faults.size(); ++i) {
      // Faults compare in order by the text they were given as, e.g. front:flicker:0.2@5-10.
      EXPECT_EQ(again.faults[i].text, given.faults[i].text);
    }
  }
}

TEST(OptionTable, ARerunTakesItsOutputAndControllerOptionsFromItsOwnCommandLine) {
  const ParsedOptions given =
      parseRunOptions({"--rerun", "r.json", "--svg=x.svg", "--no-picture", "--trace", "--explain"});
  const ParsedOptions recorded =
      parseRunOptions({kMaps + "/empty_room.map", "--duration", "60", "--diameter", "0.3"});
  // The result keeps the recorded run's duration and diameter but takes the SVG path, picture,
  // trace and explain from the rerun's own command line.
  const Settings s = readSettings(withOutputsOf(recorded, given));
  EXPECT_EQ(s.svgPath, "x.svg");
  EXPECT_FALSE(s.picture);
  EXPECT_TRUE(s.trace);
  EXPECT_TRUE(s.explain);
  EXPECT_EQ(s.duration, 60);
  EXPECT_EQ(s.robot.diameter, 0.3);
  EXPECT_TRUE(s.rerunPath.empty()) << "where the run comes from is the record's";
}

TEST(OptionTable, APicturesTitleLeavesOutTheMapsAndTheFilesWritten) {
  Settings s;
  s.mapPaths = {"m.map"};
  // The map path in s.mapPaths and the --json, --svg, --html and --heatmap outputs are dropped, in
  // spaced or = form. The second --seed, left without a value, is dropped too.
  EXPECT_EQ(optionsAsGiven({"m.map", "--json", "a.json", "--svg=b.svg", "--seed", "3",
                            "--svg-edges", "--html", "--seed", "--heatmap=h.svg"},
                           s),
            "--seed 3 --svg-edges");
  // With nothing left to show, the title reads "default options".
  EXPECT_EQ(optionsAsGiven({"m.map"}, s), "default options");
}

TEST(OptionTable, AControllerTimeoutForARerunOfTheBuiltInControllerIsRefused) {
  dustwick::testing::TemporaryDirectory dir;
  const std::string run = dir.path() + "/run.json";
  ASSERT_EQ(runSim({kMaps + "/empty_room.map", "--duration", "20", "--json", run}).status, 0);
  // The recorded run used the built-in controller, so the timeout has nothing to govern and the
  // rerun exits with status 2.
  const auto rerun = runSim({"--rerun", run, "--controller-timeout", "5"});
  EXPECT_EQ(rerun.status, 2);
  EXPECT_EQ(rerun.err,
            "dustwick-sim: --controller-timeout sets how long a --controller program may take to "
            "answer, and would be ignored without one\n");
}

}  // namespace
}  // namespace dustwick::sim
