// The robot's parameters on the command line, checked row by row from their table, so that a new
// parameter is covered as soon as it is added: each is an option in --help with its unit and
// default, is refused out of its range, is written in every JSON file, comes back from --rerun,
// and is refused where no robot runs.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/cli/options.hpp"
#include "sim/world/robot_params.hpp"
#include "support/process.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::linesOf;
using dustwick::testing::readFile;
using dustwick::testing::TemporaryDirectory;
using testing::Outcome;
using testing::runSim;

const std::string kRobotRoom = testing::kMaps + "/empty_room.map";

// A value other than the default that the range admits: a thousandth of the range above the
// default, or one more for a whole number.
RobotParams nudgedParams() {
  RobotParams params;
  for (const auto& p : kRobotParameters) {
    const double value = valueOf(p, params);
    setValue(p, params, p.range.whole ? value + 1 : value + (p.range.high - p.range.low) / 1000);
  }
  return params;
}

// Every parameter given, each a little off its default.
std::vector<std::string> nudgedArguments() {
  const RobotParams nudged = nudgedParams();
  std::vector<std::string> args;
  for (const auto& p : kRobotParameters) {
    args.insert(args.end(), {optionName(p), valueText(p, nudged)});
  }
  return args;
}

// The robot object holds exactly the table's keys, each with the value of `params`.
void expectRobotJson(const nlohmann::json& robot, const RobotParams& params) {
  EXPECT_EQ(robot.size(), std::size(kRobotParameters)) << robot.dump();
  for (const auto& p : kRobotParameters) {
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(robot.contains(p.jsonKey)) << robot.dump();
    EXPECT_EQ(robot.at(p.jsonKey).get<double>(), valueOf(p, params));
    EXPECT_EQ(robot.at(p.jsonKey).is_number_integer(), p.range.whole);
  }
}

TEST(RobotOptions, HelpListsEachParameterOnceWithItsUnitAndDefault) {
  const Outcome help = runSim({"--help"});
  ASSERT_EQ(help.status, 0);
  const auto lines = linesOf(help.out);
  const auto robot = std::find(lines.begin(), lines.end(), "Robot:");
  ASSERT_NE(robot, lines.end()) << help.out;
  for (const auto& p : kRobotParameters) {
    SCOPED_TRACE(p.name);
    const std::string unit = *p.range.unit ? std::string{"["} + p.range.unit + "]" : "";
    const std::string start = "  " + optionName(p) + " ";
    int found = 0;
    for (auto line = robot + 1; line != lines.end() && !line->empty(); ++line) {
      if (!line->starts_with(start)) continue;
      ++found;
      EXPECT_NE(line->find(p.help), std::string::npos) << *line;
      EXPECT_NE(line->find(unit), std::string::npos) << *line;
      EXPECT_NE(line->find(", default " + valueText(p, RobotParams{})), std::string::npos) << *line;
      if (*p.defaultNote) {
        EXPECT_NE(line->find(std::string{" ("} + p.defaultNote + ")"), std::string::npos) << *line;
      }
    }
    EXPECT_EQ(found, 1) << "one line in the Robot group";
  }
}

TEST(RobotOptions, AValueOutOfItsRangeIsRefusedWithTheRange) {
  for (const auto& p : kRobotParameters) {
    SCOPED_TRACE(p.name);
    const std::string above = std::to_string(p.range.high + 1);
    const Outcome run = runSim({kRobotRoom, optionName(p), above});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "dustwick-sim: " + optionName(p) + ": must be " + p.range.describe() +
                           ", got '" + above + "'\n");
  }
}

// A run and a batch write each parameter as given; a rerun of the run repeats every one of them.
TEST(RobotOptions, EveryParameterIsWrittenToJsonAndComesBackFromARerun) {
  TemporaryDirectory dir;
  const RobotParams nudged = nudgedParams();
  std::vector<std::string> single = {kRobotRoom, "--duration", "5", "--json",
                                     dir.path() + "/a.json"};
  const auto given = nudgedArguments();
  single.insert(single.end(), given.begin(), given.end());
  const Outcome run = runSim(single);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto recorded = nlohmann::json::parse(readFile(dir.path() + "/a.json"));
  expectRobotJson(recorded.at("robot"), nudged);
  const auto arguments = recorded.at("run").at("arguments").get<std::vector<std::string>>();
  for (std::size_t i = 0; i < given.size(); i += 2) {
    const auto at = std::find(arguments.begin(), arguments.end(), given[i]);
    ASSERT_NE(at, arguments.end()) << given[i];
    ASSERT_NE(at + 1, arguments.end());
    EXPECT_EQ(*(at + 1), given[i + 1]) << given[i];
  }

  const Outcome rerun =
      runSim({"--rerun", dir.path() + "/a.json", "--json", dir.path() + "/b.json"});
  EXPECT_EQ(rerun.status, 0) << rerun.err;
  const auto repeated = nlohmann::json::parse(readFile(dir.path() + "/b.json"));
  expectRobotJson(repeated.at("robot"), nudged);
  EXPECT_EQ(repeated, recorded);

  std::vector<std::string> batch = {
      kRobotRoom, kRobotRoom, "--duration", "5",
      "--jobs",   "1",        "--json",     dir.path() + "/batch.json"};
  batch.insert(batch.end(), given.begin(), given.end());
  const Outcome runs = runSim(batch);
  ASSERT_EQ(runs.status, 0) << runs.err;
  expectRobotJson(nlohmann::json::parse(readFile(dir.path() + "/batch.json")).at("robot"), nudged);
}

// A recorded run brings its own robot. (A timeline, which has none, refuses every parameter among
// the options the run would ignore.)
TEST(RobotOptions, EveryParameterIsRefusedWithARerun) {
  TemporaryDirectory dir;
  for (const auto& p : kRobotParameters) {
    SCOPED_TRACE(p.name);
    const Outcome run =
        runSim({"--rerun", dir.path() + "/run.json", optionName(p), valueText(p, RobotParams{})});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "dustwick-sim: " + optionName(p) +
                           " is taken from the recorded run: leave " + optionName(p) +
                           " out (--rerun takes only output options and --controller-timeout)\n");
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace dustwick::sim
