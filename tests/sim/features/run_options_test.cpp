// What the program's options do to a run, seen from outside: seeds and faults, cleaning rates,
// and output files that appear whole or not at all.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "sim/base/interrupt.hpp"
#include "sim/cli/cli.hpp"
#include "support/process.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::readFile;

using dustwick::testing::TemporaryDirectory;

using testing::kMaps;

// Runs the program and returns its JSON file, or fails.
nlohmann::json runToJson(const TemporaryDirectory& dir, std::vector<std::string> args) {
  const std::string file = dir.path() + "/run.json";
  args.insert(args.end(), {"--json", file, "--no-picture"});
  std::ostringstream out, err;
  EXPECT_EQ(simulatorMain(args, out, err), 0) << err.str();
  std::ifstream in{file};
  return nlohmann::json::parse(in);
}

// The trace without the summary's fault line, which names the seed.
std::string traceOf(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  EXPECT_EQ(simulatorMain(args, out, err), 0) << err.str();
  std::string trace;
  std::istringstream lines{out.str()};
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 13 && line[2] == ':' && line[12] == ' ') trace += line + "\n";
  }
  return trace;
}

TEST(SimulatorRuns, TheSeedOfAFlickeringSensorChangesWhatTheRobotSeesAndWhereItGoes) {
  TemporaryDirectory dir;
  auto args = [&](const char* seed) {
    return std::vector<std::string>{kMaps + "/living_room.map", "--duration", "300", "--fault",
                                    "front:flicker:0.3",        "--seed",     seed};
  };
  auto traced = [&](const char* seed) {
    auto a = args(seed);
    a.push_back("--trace");
    return traceOf(a);
  };
  const std::string one = traced("1");
  EXPECT_EQ(one, traced("1")) << "a seed reproduces the readings";
  EXPECT_NE(one, traced("2")) << "another seed changes the controller's commands";
  const auto first = runToJson(dir, args("1"));
  const auto second = runToJson(dir, args("2"));
  EXPECT_NE(first.at("poses"), second.at("poses")) << "and the route";
  EXPECT_NE(first.at("summary").at("end_pose"), second.at("summary").at("end_pose"));
}

// Motion does not depend on dust, so the three runs take the same route; only the dust taken up
// along it differs, by the rate of each level.
TEST(SimulatorRuns, CleaningRatesOfEachLevelSetHowMuchDustTheSameRouteTakesUp) {
  TemporaryDirectory dir;
  auto run = [&](const char* level1, const char* level2) {
    return runToJson(dir, {kMaps + "/living_room.map", "--duration", "300", "--clean-rate-1",
                           level1, "--clean-rate-2", level2});
  };
  const auto slow = run("0.5", "0.5");
  const auto fasterAtLevelTwo = run("0.5", "2");
  const auto fasterAtBoth = run("2", "2");
  EXPECT_EQ(slow.at("poses"), fasterAtLevelTwo.at("poses"));
  EXPECT_EQ(slow.at("poses"), fasterAtBoth.at("poses"));
  const auto removed = [](const nlohmann::json& j) {
    return j.at("summary").at("dust_removed_percent").get<double>();
  };
  EXPECT_LT(removed(slow), removed(fasterAtLevelTwo)) << "level 2 ran part of the time";
  EXPECT_LT(removed(fasterAtLevelTwo), removed(fasterAtBoth)) << "level 1 ran the rest";
}

TEST(SimulatorRuns, ARoomWithoutDustReportsNoDustAndPushingTimeEverywhere) {
  TemporaryDirectory dir;
  const auto json = runToJson(dir, {kMaps + "/empty_room.map", "--duration", "60"});
  EXPECT_TRUE(json.at("summary").at("dust_removed_percent").is_null());
  EXPECT_TRUE(json.at("summary").at("pushing_s").is_number());
  std::ostringstream out, err;
  ASSERT_EQ(simulatorMain({kMaps + "/empty_room.map", "--duration", "60"}, out, err), 0);
  EXPECT_NE(out.str().find("dust removed   no dust in this room\n"), std::string::npos);
  EXPECT_NE(out.str().find("pushing        "), std::string::npos);
}

// A stream that, at every line written to it, checks that the output files still hold what they
// held before the run: nothing is written over them until the run is complete.
class WatchingBuffer : public std::streambuf {
 public:
  WatchingBuffer(std::vector<std::string> paths, std::string expected)
      : paths_{std::move(paths)}, expected_{std::move(expected)} {}
  int checks = 0;

 protected:
  // No put area: every character comes through here.
  int_type overflow(int_type c) override {
    if (c == '\n') {
      ++checks;
      for (const auto& path : paths_) EXPECT_EQ(readFile(path), expected_) << path;
    }
    return c;
  }

 private:
  std::vector<std::string> paths_;
  std::string expected_;
};

TEST(SimulatorRuns, ExistingOutputFilesAreUntouchedDuringARunAndAfterAFailedOne) {
  TemporaryDirectory dir;
  const std::string json = dir.write("out.json", "old json\n");
  const std::string svg = dir.write("out.svg", "old svg\n");
  const std::vector<std::string> outputs = {"--json", json, "--svg", svg};
  struct Failure {
    const char* name;
    std::vector<std::string> args;
  };
  const std::vector<Failure> failures = {
      {"robot does not fit", {dir.write("tight.map", "#####\n#.>.#\n#####\n")}},
      {"missing map", {dir.path() + "/none.map"}},
      {"bad fault", {kMaps + "/empty_room.map", "--fault", "front:sideways"}},
  };
  const auto files = dir.list();
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    auto args = f.args;
    args.insert(args.end(), outputs.begin(), outputs.end());
    std::ostringstream out, err;
    EXPECT_EQ(simulatorMain(args, out, err), 2);
    EXPECT_EQ(readFile(json), "old json\n");
    EXPECT_EQ(readFile(svg), "old svg\n");
    EXPECT_EQ(dir.list(), files) << "no temporary file is left";
  }

  // A run that succeeds: while its trace is written, the files are still the old ones.
  {
    WatchingBuffer buffer{{json}, "old json\n"};
    std::ostream out{&buffer};
    std::ostringstream err;
    std::vector<std::string> args = {
        kMaps + "/living_room.map", "--duration", "120", "--trace", "--json", json};
    ASSERT_EQ(simulatorMain(args, out, err), 0) << err.str();
    EXPECT_GT(buffer.checks, 100) << "checked at every trace line";
  }
  EXPECT_EQ(readFile(json).rfind("{", 0), 0u) << "replaced whole once the run was done";
  EXPECT_EQ(dir.list(), files);
}

}  // namespace
}  // namespace dustwick::sim

namespace dustwick::sim {
namespace {

// Sends itself SIGTERM, as far as the program can tell, when the controller's shutdown line is
// written: after the room has stopped, before the output files are written.
class SignalAtShutdown : public std::streambuf {
 protected:
  int_type overflow(int_type c) override {
    line_ += static_cast<char>(c);
    if (c == '\n') {
      if (line_.find("[Controller]시스템 종료") != std::string::npos) requestInterrupt(SIGTERM);
      line_.clear();
    }
    return c;
  }

 private:
  std::string line_;
};

TEST(SimulatorRuns, ASignalAfterTheRoomStoppedStillKeepsTheOutputFilesUnwritten) {
  TemporaryDirectory dir;
  SignalAtShutdown buffer;
  std::ostream out{&buffer};
  std::ostringstream err;
  const int status = simulatorMain({kMaps + "/empty_room.map", "--duration", "20", "--trace",
                                    "--json", dir.path() + "/out.json"},
                                   out, err);
  clearInterrupt();
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_NE(err.str().find("interrupted before the output files were written"), std::string::npos)
      << err.str();
  EXPECT_TRUE(dir.list().empty()) << "no output and no temporary file";
}

}  // namespace
}  // namespace dustwick::sim
