// The command line seen from outside: every bad value or useless option is refused in one line
// before anything runs, options may come in any order, and help, version and `--json -` say what
// they should where they should.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sim/cli/cli.hpp"
#include "sim/cli/options.hpp"
#include "sim/world/robot_params.hpp"
#include "support/process.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::linesOf;
using dustwick::testing::readFile;
using testing::Outcome;
using testing::runSim;

using namespace std::chrono_literals;
using dustwick::testing::TemporaryDirectory;

using testing::kMaps;
// The empty room serves wherever some map is needed and its content does not matter. The living
// room is the second map that turns a command line into a batch.
const std::string kEmptyRoom = kMaps + "/empty_room.map";
const std::string kLivingRoom = kMaps + "/living_room.map";
// The shortest text of the largest double: a limit that was never set would show up as this.
const std::string kLargestDouble = "1797693134862315";
// Ends with the opening quote, so each row appends the value and the closing quote: "-1" gives
// "...got '-1'\n". The upper bound 18446744073709551615 is 2^64 − 1.
const std::string kSeedRange = "must be a whole number from 0 to 18446744073709551615, got '";

// One refused command line, checked by expectRefused.
struct BadCommandLine {
  std::string name;
  std::vector<std::string> args;
  std::string message;  // the start of the one line on standard error
  // Whether `--json DIR/out.json` is added, to show that a refused command writes nothing. Off
  // where --json would itself be refused first for another reason.
  bool json = true;
};

// Rows that each get the same checks: status 2, one line on standard error that starts with the
// message, nothing on standard output, no file anywhere in the directory the outputs would go to.
void expectRefused(const std::vector<BadCommandLine>& rows) {
  // One directory serves all the rows, and its first listing is compared after every row. A file
  // left by one refused row therefore fails that row and every row after it.
  TemporaryDirectory dir;
  const auto filesBefore = dir.list();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto args = row.args;
    // The output path lies inside the watched directory, so a refused command that still wrote
    // JSON or a temporary file shows up in the listing check.
    if (row.json) args.insert(args.end(), {"--json", dir.path() + "/out.json"});
    const Outcome run = runSim(args);
    EXPECT_EQ(run.status, 2);
    // The prefix check lets a row give only the start of a long message, such as the list of
    // columns.
    EXPECT_TRUE(run.err.starts_with(row.message)) << "got: " << run.err;
    // Exactly one newline, together with the ends_with check below, means the message is one line
    // ending in a newline.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n")) << run.err;
    EXPECT_EQ(run.out, "");
    // Checked on every row, numeric or not, so that no unset limit leaks into any message.
    EXPECT_EQ(run.err.find(kLargestDouble), std::string::npos) << run.err;
    EXPECT_EQ(dir.list(), filesBefore) << "no output or temporary file appears";
  }
}

// The quoted value is the text as given: 'NaN' keeps its capitals and ' 0.3' its space, so the
// message does not come from a reformatted number. "--diameter=-inf" gets the same message as a
// separate value, and 1e309, which overflows a double, is refused like the words. The --speed row
// adds --live and the --jobs rows add a second map, so that neither option is refused first as
// useless.
TEST(SimulatorOptions, NumbersThatAreNotFiniteOrNotNumbersAreRefusedWithTheRangeAndTheText) {
  const std::string diameter =
      "dustwick-sim: --diameter: must be a number above 0 m and at most 5 m";
  expectRefused({
      {"NaN", {kEmptyRoom, "--diameter", "nan"}, diameter + ", got 'nan'\n"},
      {"NaN in capitals",
       {kEmptyRoom, "--duration", "NaN"},
       "dustwick-sim: --duration: must be a number above 0 s and at most 2592000 s, got 'NaN'\n"},
      {"infinity",
       {kEmptyRoom, "--forward-speed", "inf"},
       "dustwick-sim: --forward-speed: must be a number above 0 m/s and at most 10 m/s, got "
       "'inf'\n"},
      {"infinity spelled out",
       {kEmptyRoom, "--turn-rate", "infinity"},
       "dustwick-sim: --turn-rate: must be a number above 0 deg/s and at most 3600 deg/s, got "
       "'infinity'\n"},
      {"minus infinity",
       {kEmptyRoom, "--wall-friction", "-inf"},
       "dustwick-sim: --wall-friction: must be a number from 0 to 100, got '-inf'\n"},
      {"minus infinity after '='", {kEmptyRoom, "--diameter=-inf"}, diameter + ", got '-inf'\n"},
      {"too large for a double",
       {kEmptyRoom, "--sensor-range", "1e309"},
       "dustwick-sim: --sensor-range: must be a number above 0 m and at most 5 m, got '1e309'\n"},
      {"a word",
       {kEmptyRoom, "--backward-speed", "fast"},
       "dustwick-sim: --backward-speed: must be a number above 0 m/s and at most 10 m/s, got "
       "'fast'\n"},
      {"a number with its unit", {kEmptyRoom, "--diameter", "0.34m"}, diameter + ", got '0.34m'\n"},
      {"a decimal comma", {kEmptyRoom, "--diameter", "0,34"}, diameter + ", got '0,34'\n"},
      {"hexadecimal", {kEmptyRoom, "--diameter", "0x1"}, diameter + ", got '0x1'\n"},
      {"a leading space", {kEmptyRoom, "--diameter", " 0.3"}, diameter + ", got ' 0.3'\n"},
      {"empty", {kEmptyRoom, "--diameter", ""}, diameter + ", got ''\n"},
      {"NaN speed of a live run",
       {kEmptyRoom, "--live", "--speed", "nan"},
       "dustwick-sim: --speed: must be a number from 0.01 to 1000000, got 'nan'\n"},
      {"NaN step",
       {kEmptyRoom, "--step", "nan"},
       "dustwick-sim: --step: must be a whole number from 1 to 1000 ms, got 'nan'\n"},
      {"infinite jobs",
       {kEmptyRoom, kLivingRoom, "--jobs", "inf"},
       "dustwick-sim: --jobs: must be a whole number from 1 to 1024, got 'inf'\n"},
  });
}

// "Above 0" excludes both 0 and -0, while "from 1" and "from 0" include their bound. 5.000001 and
// 2592000.5 sit just past their maximum, and 1e308 is finite but out of range. Whole-number
// options (--step, --jobs) refuse fractions with the same range message as values out of range.
TEST(SimulatorOptions, NumbersOutsideTheirRangeAreRefusedWithTheRange) {
  const std::string diameter =
      "dustwick-sim: --diameter: must be a number above 0 m and at most 5 m";
  const std::string duration =
      "dustwick-sim: --duration: must be a number above 0 s and at most 2592000 s";
  expectRefused({
      {"zero where above 0 is required", {kEmptyRoom, "--diameter", "0"}, diameter + ", got '0'\n"},
      {"negative zero", {kEmptyRoom, "--duration", "-0"}, duration + ", got '-0'\n"},
      {"zero duration", {kEmptyRoom, "--duration", "0"}, duration + ", got '0'\n"},
      {"negative",
       {kEmptyRoom, "--clean-rate-2", "-1"},
       "dustwick-sim: --clean-rate-2: must be a number above 0 units/s and at most 1000000 "
       "units/s, "
       "got '-1'\n"},
      {"negative speed",
       {kEmptyRoom, "--forward-speed", "-0.3"},
       "dustwick-sim: --forward-speed: must be a number above 0 m/s and at most 10 m/s, got "
       "'-0.3'\n"},
      {"below a minimum above zero",
       {kEmptyRoom, "--sensor-fov", "0.5"},
       "dustwick-sim: --sensor-fov: must be a number from 1 to 180 deg, got '0.5'\n"},
      {"negative friction",
       {kEmptyRoom, "--wall-friction", "-0.1"},
       "dustwick-sim: --wall-friction: must be a number from 0 to 100, got '-0.1'\n"},
      {"just above the maximum",
       {kEmptyRoom, "--diameter", "5.000001"},
       diameter + ", got '5.000001'\n"},
      {"a duration over a month",
       {kEmptyRoom, "--duration", "2592000.5"},
       duration + ", got '2592000.5'\n"},
      {"a field of view wider than half a turn",
       {kEmptyRoom, "--sensor-fov", "180.5"},
       "dustwick-sim: --sensor-fov: must be a number from 1 to 180 deg, got '180.5'\n"},
      {"friction over the maximum",
       {kEmptyRoom, "--wall-friction", "101"},
       "dustwick-sim: --wall-friction: must be a number from 0 to 100, got '101'\n"},
      {"the largest double",
       {kEmptyRoom, "--turn-rate", "1e308"},
       "dustwick-sim: --turn-rate: must be a number above 0 deg/s and at most 3600 deg/s, got "
       "'1e308'\n"},
      {"a cleaning rate over the maximum",
       {kEmptyRoom, "--clean-rate-1", "1000001"},
       "dustwick-sim: --clean-rate-1: must be a number above 0 units/s and at most 1000000 "
       "units/s, "
       "got '1000001'\n"},
      {"a live pace too slow",
       {kEmptyRoom, "--live", "--speed", "0.001"},
       "dustwick-sim: --speed: must be a number from 0.01 to 1000000, got '0.001'\n"},
      {"a live pace too fast",
       {kEmptyRoom, "--live", "--speed", "1e7"},
       "dustwick-sim: --speed: must be a number from 0.01 to 1000000, got '1e7'\n"},
      {"a fraction of a step",
       {kEmptyRoom, "--step", "1.5"},
       "dustwick-sim: --step: must be a whole number from 1 to 1000 ms, got '1.5'\n"},
      {"a zero step",
       {kEmptyRoom, "--step", "0"},
       "dustwick-sim: --step: must be a whole number from 1 to 1000 ms, got '0'\n"},
      {"a step over a second",
       {kEmptyRoom, "--step", "1001"},
       "dustwick-sim: --step: must be a whole number from 1 to 1000 ms, got '1001'\n"},
      {"a fraction of a thread",
       {kEmptyRoom, kLivingRoom, "--jobs", "2.5"},
       "dustwick-sim: --jobs: must be a whole number from 1 to 1024, got '2.5'\n"},
      {"no threads",
       {kEmptyRoom, kLivingRoom, "--jobs", "0"},
       "dustwick-sim: --jobs: must be a whole number from 1 to 1024, got '0'\n"},
      {"negative threads",
       {kEmptyRoom, kLivingRoom, "--jobs", "-1"},
       "dustwick-sim: --jobs: must be a whole number from 1 to 1024, got '-1'\n"},
      {"too many threads",
       {kEmptyRoom, kLivingRoom, "--jobs", "1025"},
       "dustwick-sim: --jobs: must be a whole number from 1 to 1024, got '1025'\n"},
  });
}

// Seeds are 64-bit whole numbers written in decimal and nothing else: no sign, no exponent, no
// wrap-around at 2^64. Every row asks for randomness, so that only the seed is at fault.
TEST(SimulatorOptions, SeedsAreWholeNumbersFromZeroTo2To64MinusOne) {
  // These are three message heads: the single seed, the values of a range, and the shape of a
  // range.
  const std::string seed = "dustwick-sim: --seed: " + kSeedRange;
  const std::string seeds = "dustwick-sim: --seeds: " + kSeedRange;
  const std::string seedsForm = "dustwick-sim: --seeds: expected A..B with whole numbers";
  // Both builders add --random-start, so that the seed itself, not its uselessness, is what gets
  // refused.
  auto single = [](const std::string& value) {
    return std::vector<std::string>{kEmptyRoom, "--random-start", "--seed", value};
  };
  auto batch = [](const std::string& value) {
    return std::vector<std::string>{kEmptyRoom, "--random-start", "--seeds", value};
  };
  // "1...3" splits at its first "..", leaving ".3" as the end, and that is what gets quoted; "5.."
  // leaves an empty end, quoted as ''. "1-3" has no "..", so it gets the shape message. 1..100001
  // is 100001 seeds, one over the limit. The whole range holds 2^64 seeds, a count that does not
  // fit in 64 bits, and it still gets the count message.
  expectRefused({
      {"minus one", single("-1"), seed + "-1'\n"},
      {"2^64", single("18446744073709551616"), seed + "18446744073709551616'\n"},
      {"far beyond 2^64", single("99999999999999999999"), seed + "99999999999999999999'\n"},
      {"letters after digits", single("12ab"), seed + "12ab'\n"},
      {"letters only", single("seven"), seed + "seven'\n"},
      {"hexadecimal", single("0x10"), seed + "0x10'\n"},
      {"a plus sign", single("+5"), seed + "+5'\n"},
      {"a fraction", single("1.5"), seed + "1.5'\n"},
      {"an exponent", single("1e3"), seed + "1e3'\n"},
      {"empty", single(""), seed + "'\n"},
      {"a range without dots", batch("5"), seedsForm + ", such as 1..20, got '5'\n"},
      {"a range with a dash", batch("1-3"), seedsForm + ", such as 1..20, got '1-3'\n"},
      {"no end", batch("5.."), seeds + "'\n"},
      {"no start", batch("..5"), seeds + "'\n"},
      {"three dots", batch("1...3"), seeds + ".3'\n"},
      {"letters", batch("a..b"), seeds + "a'\n"},
      {"a negative start", batch("-1..3"), seeds + "-1'\n"},
      {"an end at 2^64", batch("1..18446744073709551616"), seeds + "18446744073709551616'\n"},
      {"backwards", batch("5..3"), "dustwick-sim: --seeds: 5..3 is empty (B is below A)\n"},
      {"one seed too many", batch("1..100001"),
       "dustwick-sim: --seeds: at most 100000 seeds in one batch\n"},
      {"the whole range", batch("0..18446744073709551615"),
       "dustwick-sim: --seeds: at most 100000 seeds in one batch\n"},
  });
}

// The largest seed is accepted: the limit above is exact.
TEST(SimulatorOptions, TheLargestSeedIsAccepted) {
  // A ten-second run with no picture is enough to reach the summary, which prints the seed in
  // full.
  const Outcome run = runSim({kEmptyRoom, "--random-start", "--seed", "18446744073709551615",
                              "--duration", "10", "--no-picture"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The blanks after "start" keep the summary's labels in one column; the line must match them
  // exactly.
  EXPECT_NE(run.out.find("start          random, seed 18446744073709551615\n"), std::string::npos)
      << run.out;
}

// Each row parses on its own but would have no effect or contradicts another option, and each is
// refused with the reason.
TEST(SimulatorOptions, OptionsTheRunWouldIgnoreAreRefusedWithTheReason) {
  TemporaryDirectory files;  // inputs only; the outputs go to the directory of expectRefused
  // A real two-line timeline, so --timeline has a file to read. The timeline rows turn the added
  // --json off, because --json is itself refused with a timeline.
  const std::string timeline = files.write("flags.tl", "1 front on\n2 front off\n");
  // Several rows give only a prefix: the column row's list of columns, and the later --seed rows
  // that share the first one's reason. The --rerun rows name a run.json that is never written, and
  // the option checks still refuse them, as the listing check at the end of this test confirms.
  std::vector<BadCommandLine> rows = {
      {"--speed without --live",
       {kEmptyRoom, "--speed", "2"},
       "dustwick-sim: --speed sets the pace of --live and would be ignored without it\n"},
      {"--seeds with --timeline",
       {"--timeline", timeline, "--seeds", "1..3"},
       "dustwick-sim: --seeds makes a batch of rooms; a --timeline run is one run\n",
       false},
      {"--json with --timeline",
       {"--timeline", timeline, "--json", files.path() + "/out.json"},
       "dustwick-sim: --json needs a room (MAP), not a timeline\n",
       false},
      {"--random-start with --timeline",
       {"--timeline", timeline, "--random-start"},
       "dustwick-sim: --random-start needs a room (MAP), not a timeline\n",
       false},
      {"--jobs for a single run",
       {kEmptyRoom, "--jobs", "2"},
       "dustwick-sim: --jobs sets the threads of a batch (several maps or --seeds); one run uses "
       "one\n"},
      {"--columns for a single run",
       {kEmptyRoom, "--columns", "passes"},
       "dustwick-sim: --columns chooses the columns of a batch's table (several maps or --seeds); "
       "one run prints its summary\n"},
      {"--columns that are none",
       {kEmptyRoom, kLivingRoom, "--columns", "coverage,pases"},
       "dustwick-sim: --columns: 'pases' is no column; did you mean passes? (the columns: "},
      {"--columns beyond the duration",
       {kEmptyRoom, kLivingRoom, "--duration", "60", "--columns", "coverage@70"},
       "dustwick-sim: --columns: 'coverage@70': 70 s lies beyond the runs' duration of 60 s\n"},
      {"--seed with nothing random",
       {kEmptyRoom, "--seed", "3"},
       "dustwick-sim: --seed would change nothing: no --random-start and no flickering fault use "
       "randomness, so every seed gives the same run\n"},
      {"--seed with a fault that is not random",
       {kEmptyRoom, "--fault", "front:stuck", "--seed", "3"},
       "dustwick-sim: --seed would change nothing"},
      {"--seed in a batch of maps with nothing random",
       {kEmptyRoom, kLivingRoom, "--seed", "3"},
       "dustwick-sim: --seed would change nothing"},
      {"--seeds with nothing random",
       {kEmptyRoom, "--seeds", "1..3"},
       "dustwick-sim: --seeds would change nothing: no --random-start and no flickering fault use "
       "randomness, so every seed gives the same run\n"},
      {"--seed on a timeline without flicker",
       {"--timeline", timeline, "--seed", "3"},
       "dustwick-sim: --seed would change nothing",
       false},
      {"--trace with --live",
       {kEmptyRoom, "--live", "--trace"},
       "dustwick-sim: --trace and --live both show the report lines; give one of them\n"},
      {"--seed with --seeds",
       {kEmptyRoom, "--random-start", "--seed", "3", "--seeds", "1..3"},
       "dustwick-sim: --seed is for one run and --seeds for a batch; give one of them\n"},
      {"--trace in a batch of maps",
       {kEmptyRoom, kLivingRoom, "--trace"},
       "dustwick-sim: --trace shows one run; a batch (several maps or --seeds) has many\n"},
      {"--trace in a batch of seeds",
       {kEmptyRoom, "--random-start", "--seeds", "1..3", "--trace"},
       "dustwick-sim: --trace shows one run; a batch (several maps or --seeds) has many\n"},
      {"--svg in a batch",
       {kEmptyRoom, kLivingRoom, "--svg", files.path() + "/out.svg"},
       "dustwick-sim: --svg shows one run; a batch (several maps or --seeds) has many\n"},
      {"--live in a batch",
       {kEmptyRoom, "--random-start", "--seeds", "1..3", "--live"},
       "dustwick-sim: --live shows one run; a batch (several maps or --seeds) has many\n"},
      {"--no-picture in a batch",
       {kEmptyRoom, kLivingRoom, "--no-picture"},
       "dustwick-sim: --no-picture shows one run; a batch (several maps or --seeds) has many\n"},
      {"a run option with --rerun",
       {"--rerun", files.path() + "/run.json", "--duration", "60"},
       "dustwick-sim: --duration is taken from the recorded run: leave --duration out (--rerun "
       "takes only output options and --controller-timeout)\n"},
      {"a map with --rerun",
       {"--rerun", files.path() + "/run.json", kEmptyRoom},
       "dustwick-sim: give MAP files, --timeline FILE or --rerun RUN.json (see --help)\n"},
  };
  // Every option that describes the robot is refused with a timeline, which has no robot.
  for (const auto& parameter : kRobotParameters) {
    // optionName gives each robot parameter's command-line spelling from the same table the parser
    // uses, so a new parameter gets its own row here without editing this test.
    const std::string option = optionName(parameter);
    // The value "1" is within range for these parameters; it is the option itself that the
    // timeline refuses.
    rows.push_back(
        {option + " with --timeline",
         {"--timeline", timeline, option, "1"},
         "dustwick-sim: " + option + " describes the robot in a room; a --timeline run has none\n",
         false});
  }
  expectRefused(rows);
  // expectRefused watches only its own output directory, so the inputs' directory is checked here
  // separately.
  EXPECT_EQ(files.list(), (std::vector<std::string>{"flags.tl"})) << "nothing written beside it";
}

// The message names both faults in command-line order and the span they share: off@10-20 and
// stuck@15 share 15 to 20 s. A fault with no window acts from 0 s on, and one with only a start
// acts from that start on. With three faults, only the clashing pair on the same sensor is named.
// An end equal to the start is refused like an end before it, and NaN or infinite times and
// probabilities get their own wording.
TEST(SimulatorOptions, FaultsThatContradictEachOtherOrHaveABadWindowAreRefused) {
  expectRefused({
      {"overlapping windows on one sensor",
       {kEmptyRoom, "--fault", "front:off@10-20", "--fault", "front:stuck@15"},
       "dustwick-sim: --fault front:off@10-20 and --fault front:stuck@15 both act on the front "
       "sensor from 15 to 20 s; give a sensor one fault at a time\n"},
      {"the same overlap given the other way round",
       {kEmptyRoom, "--fault", "front:stuck@15", "--fault", "front:off@10-20"},
       "dustwick-sim: --fault front:stuck@15 and --fault front:off@10-20 both act on the front "
       "sensor from 15 to 20 s; give a sensor one fault at a time\n"},
      {"open-ended windows",
       {kEmptyRoom, "--fault", "front:off@10", "--fault", "front:flicker:0.5"},
       "dustwick-sim: --fault front:off@10 and --fault front:flicker:0.5 both act on the front "
       "sensor from 10 s on; give a sensor one fault at a time\n"},
      {"two faults for the whole run",
       {kEmptyRoom, "--fault", "dust:stuck", "--fault", "dust:off"},
       "dustwick-sim: --fault dust:stuck and --fault dust:off both act on the dust sensor from 0 s "
       "on; give a sensor one fault at a time\n"},
      {"an overlap between two of three faults",
       {kEmptyRoom, "--fault", "left:off@0-5", "--fault", "right:off@0-100", "--fault",
        "left:stuck@4-6"},
       "dustwick-sim: --fault left:off@0-5 and --fault left:stuck@4-6 both act on the left sensor "
       "from 4 to 5 s;"},
      // The window "-5" reads as a start left out and an end of 5 s; whatever the wording, the
      // fault is refused, naming it.
      {"a negative start",
       {kEmptyRoom, "--fault", "front:off@-5"},
       "dustwick-sim: --fault 'front:off@-5': "},
      {"an end before the start",
       {kEmptyRoom, "--fault", "front:off@20-10"},
       "dustwick-sim: --fault 'front:off@20-10': the end time must come after the start time\n"},
      {"an empty window",
       {kEmptyRoom, "--fault", "front:off@10-10"},
       "dustwick-sim: --fault 'front:off@10-10': the end time must come after the start time\n"},
      {"a NaN start",
       {kEmptyRoom, "--fault", "front:off@nan"},
       "dustwick-sim: --fault 'front:off@nan': expected a start time in seconds, got 'nan'\n"},
      {"an infinite end",
       {kEmptyRoom, "--fault", "front:off@5-inf"},
       "dustwick-sim: --fault 'front:off@5-inf': expected an end time in seconds, got 'inf'\n"},
      {"a NaN probability",
       {kEmptyRoom, "--fault", "front:flicker:nan"},
       "dustwick-sim: --fault 'front:flicker:nan': expected a probability, got 'nan'\n"},
      {"a probability above 1",
       {kEmptyRoom, "--fault", "front:flicker:1.5"},
       "dustwick-sim: --fault 'front:flicker:1.5': the flicker probability must lie between 0 "
       "and 1\n"},
  });
}

// Faults on one sensor that only touch, or faults on different sensors, are fine.
TEST(SimulatorOptions, FaultsThatDoNotOverlapAreAccepted) {
  // Each row holds exactly two faults, since the check below reads faults[0] and faults[1].
  struct Row {
    const char* name;
    std::vector<std::string> faults;
  };
  // A window ending at 20 s and the next starting at 20 s count as not overlapping.
  const std::vector<Row> rows = {
      {"one window ends where the next begins", {"front:off@10-20", "front:stuck@20"}},
      {"the same window on two sensors", {"front:off@10-20", "left:stuck@10-20"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The 30 s duration reaches past both windows, so both faults take effect during the run.
    std::vector<std::string> args = {kEmptyRoom, "--duration", "30", "--no-picture"};
    for (const auto& f : row.faults) args.insert(args.end(), {"--fault", f});
    const Outcome run = runSim(args);
    EXPECT_EQ(run.status, 0) << run.err;
    // The summary's faults line lists the faults in the order given, joined by ", ".
    EXPECT_NE(run.out.find("faults         " + row.faults[0] + ", " + row.faults[1]),
              std::string::npos)
        << run.out;
  }
}

// "{json}" in a row's arguments stands for that row's own output file.
std::vector<std::string> withJsonPath(std::vector<std::string> args, const std::string& json) {
  // Replaces the first "{json}" inside each argument, so that "--json={json}" works as well; 6 is
  // the length of "{json}".
  for (auto& a : args) {
    if (const auto at = a.find("{json}"); at != std::string::npos) a.replace(at, 6, json);
  }
  return args;
}

// Each group runs in its usual order once, then in each reordering with its own JSON file, and
// standard output and the JSON must match the usual run byte for byte. Because the JSON paths
// differ between runs, this also requires that no JSON records its own path.
TEST(SimulatorOptions, OptionsInAnyOrderGiveTheSameOutputAsTheUsualOrder) {
  struct Group {
    const char* name;
    std::vector<std::string> usual;  // maps first, then the options
    // Each entry pairs a label for SCOPED_TRACE with the reordered arguments.
    std::vector<std::pair<const char*, std::vector<std::string>>> reordered;
  };
  const std::vector<Group> groups = {
      {"a single run",
       {kLivingRoom, "--duration", "120", "--fault", "front:flicker:0.1", "--seed", "4", "--json",
        "{json}"},
       {
           {"the map after --fault",
            {"--fault", "front:flicker:0.1", kLivingRoom, "--duration", "120", "--seed", "4",
             "--json", "{json}"}},
           {"the map last",
            {"--seed", "4", "--json", "{json}", "--duration", "120", "--fault", "front:flicker:0.1",
             kLivingRoom}},
           {"values after '='",
            {"--fault=front:flicker:0.1", "--seed=4", kLivingRoom, "--duration=120",
             "--json={json}"}},
       }},
      {"a stuck sensor",
       {kLivingRoom, "--fault", "front:stuck", "--duration", "60", "--json", "{json}"},
       {
           {"the map right after --fault's value",
            {"--fault", "front:stuck", kLivingRoom, "--duration", "60", "--json", "{json}"}},
       }},
      {"a batch",
       {kEmptyRoom, kLivingRoom, "--seeds", "1..3", "--random-start", "--jobs", "1", "--duration",
        "60", "--json", "{json}"},
       {
           {"maps between the options",
            {"--random-start", kEmptyRoom, "--seeds", "1..3", kLivingRoom, "--jobs", "1",
             "--duration", "60", "--json", "{json}"}},
           {"maps last",
            {"--json", "{json}", "--duration", "60", "--jobs", "1", "--seeds", "1..3",
             "--random-start", kEmptyRoom, kLivingRoom}},
       }},
  };
  TemporaryDirectory dir;
  // A counter shared across groups gives every run its own file: 0.json, 1.json and so on.
  int file = 0;
  for (const auto& group : groups) {
    SCOPED_TRACE(group.name);
    const std::string usualJson = dir.path() + "/" + std::to_string(file++) + ".json";
    const Outcome usual = runSim(withJsonPath(group.usual, usualJson));
    // These are ASSERTs because every reordered run in the group is compared against this one.
    ASSERT_EQ(usual.status, 0) << usual.err;
    ASSERT_FALSE(usual.out.empty());
    // Checks that standard output holds a summary, not merely nothing that matches nothing.
    EXPECT_TRUE(usual.out.starts_with("map ")) << usual.out;
    for (const auto& [name, args] : group.reordered) {
      SCOPED_TRACE(name);
      const std::string json = dir.path() + "/" + std::to_string(file++) + ".json";
      const Outcome run = runSim(withJsonPath(args, json));
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, usual.out);
      EXPECT_EQ(readFile(json), readFile(usualJson));
    }
  }
}

TEST(SimulatorOptions, VersionIsTheProjectVersionAndEveryJsonRecordsIt) {
  // The version CMake's project() gives, read from the top-level CMakeLists.txt.
  const std::string cmake = readFile(kMaps + "/../CMakeLists.txt");
  const std::string marker = "project(dustwick VERSION ";
  const auto at = cmake.find(marker);
  ASSERT_NE(at, std::string::npos);
  const auto from = at + marker.size();
  // Takes the text after the marker up to the next blank or ')', so both "VERSION x)" and "VERSION
  // x LANGUAGES ..." give x.
  const std::string version = cmake.substr(from, cmake.find_first_of(" )", from) - from);
  ASSERT_FALSE(version.empty());

  // runSim runs in this process, and runProcess starts the built binary with a 10 s limit; both
  // must print the same single line and nothing on standard error.
  const Outcome inProcess = runSim({"--version"});
  EXPECT_EQ(inProcess.status, 0);
  EXPECT_EQ(inProcess.out, "dustwick-sim " + version + "\n");
  EXPECT_EQ(inProcess.err, "");
  const auto program = dustwick::testing::runProcess(DUSTWICK_SIM_BINARY, {"--version"}, 10s);
  EXPECT_EQ(program.exitStatus, 0);
  EXPECT_EQ(program.out, "dustwick-sim " + version + "\n");
  EXPECT_EQ(program.err, "");

  TemporaryDirectory dir;
  struct Row {
    const char* name;
    std::vector<std::string> args;
  };
  // Both a single run and a batch must record the version in their JSON.
  const std::vector<Row> rows = {
      {"a single run", {kEmptyRoom, "--duration", "10"}},
      {"a batch", {kEmptyRoom, kLivingRoom, "--duration", "10", "--jobs", "1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto args = row.args;
    // Both rows write the same file, each overwriting the last.
    args.insert(args.end(), {"--json", dir.path() + "/run.json"});
    const Outcome run = runSim(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto json = nlohmann::json::parse(readFile(dir.path() + "/run.json"));
    // value with a default of "" turns a missing key into a plain mismatch rather than an
    // exception.
    EXPECT_EQ(json.value("version", ""), version);
  }
}

TEST(SimulatorOptions, HelpHasOneUsageLineEveryOptionOnceAndEndsWithExamples) {
  const Outcome help = runSim({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  const auto lines = linesOf(help.out);
  ASSERT_FALSE(lines.empty());

  // Exactly one line begins with "Usage:", and it must be the first line, naming the merge,
  // compare and export forms too.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("Usage:"); }),
            1);
  EXPECT_TRUE(lines.front().starts_with("Usage: dustwick-sim ")) << lines.front();
  for (const char* command : {"  |  merge ", "  |  compare ", "  |  export MAP --yaml OUT.yaml"}) {
    EXPECT_NE(lines.front().find(command), std::string::npos) << command;
  }
  EXPECT_EQ(help.out.find("{false}"), std::string::npos) << "no flag shows a default value";
  EXPECT_EQ(help.out.find("REQUIRED"), std::string::npos);

  // The last section is the examples: a heading, then only command lines.
  const auto examples = std::find(lines.begin(), lines.end(), "Examples:");
  // The heading must exist and be followed by at least one line. Every line after it must be a
  // command, so the examples are the last section.
  ASSERT_NE(examples, lines.end()) << help.out;
  ASSERT_NE(examples + 1, lines.end()) << "examples follow the heading";
  for (auto line = examples + 1; line != lines.end(); ++line) {
    EXPECT_TRUE(line->starts_with("  dustwick-sim ")) << *line;
  }

  // Each option once: its line starts with two blanks and the option name.
  std::vector<std::string> options = {
      "--timeline",     "--rerun",        "--duration",   "--trace",
      "--json",         "--svg",          "--no-picture", "--live",
      "--speed",        "--fault",        "--seed",       "--seeds",
      "--random-start", "--jobs",         "--version",    "--start",
      "--dust",         "--dust-uniform", "--html",       "--explain",
      "--heatmap",      "--columns",      "--controller", "--controller-timeout",
      "--rooms",        "--svg-edges"};
  // The robot options come from the parser's own table, so each new parameter is expected in the
  // help as well.
  for (const auto& parameter : kRobotParameters) options.push_back(optionName(parameter));
  // Returns the first blank-separated word after the leading blanks: "  -h,--help  ..." gives
  // "-h,--help".
  auto firstWord = [](const std::string& line) {
    const auto start = line.find_first_not_of(' ');
    const auto end = line.find(' ', start);
    return line.substr(start, end - start);
  };
  std::vector<std::string> listed;
  // Only lines before the examples that start with "  -" or "  MAP" count as option lines, so
  // options named inside example commands are not counted.
  for (auto line = lines.begin(); line != examples; ++line) {
    if (line->starts_with("  -") || line->starts_with("  MAP")) listed.push_back(firstWord(*line));
  }
  for (const auto& option : options) {
    EXPECT_EQ(std::count(listed.begin(), listed.end(), option), 1) << option;
  }
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "-h,--help"), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "MAP"), 1);
  // The expected options, plus -h,--help and MAP, make up the whole listing, so an option line
  // missing from the list above fails here.
  EXPECT_EQ(listed.size(), options.size() + 2) << "no other option lines";
}

// With `--json -` standard output holds the JSON alone, so that it can be piped; the summary goes
// to standard error.
TEST(SimulatorOptions, JsonToStandardOutputLeavesTheSummaryOnStandardError) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string summaryStart;  // how the summary on standard error begins
    const char* key;           // a key the JSON must have
  };
  // A single run's summary begins with its map line, and a batch's begins with its table heading;
  // the JSON key differs in the same way.
  const std::vector<Row> rows = {
      {"a single run",
       {kEmptyRoom, "--duration", "10", "--json", "-"},
       "map            " + kEmptyRoom,
       "summary"},
      {"a batch",
       {kEmptyRoom, kLivingRoom, "--duration", "10", "--jobs", "1", "--json", "-"},
       "map                       runs",
       "runs"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome run = runSim(row.args);
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json json;
    // Parsing the whole of standard output fails if any other text is mixed in; only the first 200
    // characters are shown on failure.
    ASSERT_NO_THROW(json = nlohmann::json::parse(run.out)) << run.out.substr(0, 200);
    EXPECT_TRUE(json.contains(row.key));
    EXPECT_TRUE(run.err.starts_with(row.summaryStart)) << run.err;
    // The wall-time line belongs to the summary, so it must be on standard error and nowhere on
    // standard output.
    EXPECT_NE(run.err.find("wall time"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("wall time"), std::string::npos);
  }
}

// --- --rerun -------------------------------------------------------------------------------

// A run repeated from its JSON gives the same JSON byte for byte and the same summary; a map
// changed by a single byte, or a file that does not record a single run, is refused.
TEST(SimulatorRerun, RepeatsARecordedRunExactlyAndRefusesAChangedMapOrAnotherKindOfFile) {
  // Everything the rerun reads or writes stays in one temporary directory.
  TemporaryDirectory dir;
  // A copy of the map, so that it can be changed afterwards.
  const std::string map = dir.write("room.map", readFile(kLivingRoom));
  const std::string recorded = dir.path() + "/a.json";
  // A flickering fault with a seed puts randomness into the recorded run, so an exact repeat shows
  // that the seed was recorded and used.
  const Outcome first = runSim({map, "--duration", "300", "--fault", "front:flicker:0.1", "--seed",
                                "4", "--json", recorded});
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_TRUE(first.out.starts_with("map            " + map)) << first.out;

  const std::string again = dir.path() + "/b.json";
  // Only the recorded file and an output option are given; everything else must come from the
  // JSON.
  const Outcome rerun = runSim({"--rerun", recorded, "--json", again});
  EXPECT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_EQ(rerun.out, first.out);
  // The confirmation goes to standard error, which keeps standard output equal to the first run's.
  EXPECT_TRUE(rerun.err.starts_with("rerun          the summary matches the recorded one\n"))
      << rerun.err;
  const std::string recordedText = readFile(recorded);
  EXPECT_FALSE(recordedText.empty());
  EXPECT_EQ(readFile(again), recordedText);

  // Files that do not record a single run, made from the recorded one.
  auto document = nlohmann::json::parse(recordedText);
  // Each variant is a copy of the parsed record changed in one place, so each row fails for one
  // reason only.
  auto withoutRun = document;
  withoutRun.erase("run");
  auto otherVersion = document;
  otherVersion["run"]["version"] = "0.0.1";
  auto mapGone = document;
  mapGone["run"]["map"]["path"] = dir.path() + "/gone.map";
  auto elsewhere = document;
  elsewhere["run"]["map"]["path"] = "recorded_elsewhere/room.map";
  // A valid batch JSON, which is well formed but does not record a single run.
  const Outcome batch = runSim(
      {map, kEmptyRoom, "--duration", "10", "--jobs", "1", "--json", dir.path() + "/batch.json"});
  ASSERT_EQ(batch.status, 0) << batch.err;
  struct Row {
    const char* name;
    std::string file;
    std::string message;  // the start of the one line on standard error
  };
  // The not-JSON row's message continues with the parser's detail, so only its start is fixed.
  const std::vector<Row> rows = {
      {"no run record", dir.write("no_run.json", withoutRun.dump()),
       dir.path() + "/no_run.json: not a single run's JSON (no \"run\" and \"summary\" records)\n"},
      {"a batch's JSON", dir.path() + "/batch.json",
       dir.path() + "/batch.json: not a single run's JSON"},
      {"not JSON at all", dir.write("text.json", "map living_room.map\n"),
       dir.path() + "/text.json: not a run's JSON: "},
      {"recorded by another version", dir.write("old.json", otherVersion.dump()),
       dir.path() + "/old.json: recorded by dustwick-sim 0.0.1, this is " DUSTWICK_VERSION},
      // The path that cannot be opened was never given on the command line: the message says
      // where it came from, and why a relative one fails from another folder.
      {"a recorded map that is gone", dir.write("gone.json", mapGone.dump()),
       dir.path() + "/gone.json: the map recorded in it cannot be read: " + dir.path() +
           "/gone.map: cannot open: No such file or directory\n"},
      {"a recorded relative path, read from another folder",
       dir.write("elsewhere.json", elsewhere.dump()),
       dir.path() + "/elsewhere.json: the map recorded in it cannot be read: "
                    "recorded_elsewhere/room.map: cannot open: No such file or directory (the "
                    "recorded path is relative, so it is read from the current folder: repeat the "
                    "run from the folder it was recorded in)\n"},
  };
  // The listing is taken before each row, and no row may add a file.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto files = dir.list();
    const Outcome refused = runSim({"--rerun", row.file, "--json", dir.path() + "/out.json"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.starts_with(row.message)) << refused.err;
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(dir.list(), files) << "no output file";
  }

  // A comment changes no cell, but the bytes are no longer those that were run.
  std::ofstream{map, std::ios::app} << "; changed\n";
  const auto files = dir.list();
  const Outcome changed = runSim({"--rerun", recorded, "--json", dir.path() + "/c.json"});
  EXPECT_EQ(changed.status, 2);
  // The whole message is fixed; it names the recorded JSON first and then the map path stored in
  // it.
  EXPECT_EQ(changed.err, recorded + ": the map " + map +
                             " has changed since the run was recorded (its SHA-256 differs)\n");
  EXPECT_EQ(changed.out, "");
  EXPECT_EQ(dir.list(), files) << "no output file";
}

}  // namespace
}  // namespace dustwick::sim
