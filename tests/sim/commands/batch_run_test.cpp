// A batch as a command: its table, its files, and the runs an interrupt leaves to keep.
#include "sim/commands/batch_run.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "sim/base/interrupt.hpp"
#include "support/process.hpp"
#include "support/shipped_maps.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::readFile;
using dustwick::testing::TemporaryDirectory;
using testing::kMaps;

// Two runs, seeds 3 and 4 of one room, on two jobs, with the batch JSON and its heatmap written
// into dir. The seed pair includes both ends, which gives the two runs.
Settings twoSeedsOfTheEmptyRoom(const TemporaryDirectory& dir) {
  Settings s;
  s.mapPaths = {kMaps + "/empty_room.map"};
  s.duration = 60;
  s.randomStart = true;
  s.seeds = std::pair{std::uint64_t{3}, std::uint64_t{4}};
  s.jobs = 2;
  s.jsonPath = dir.path() + "/batch.json";
  s.heatmapPath = dir.path() + "/heatmap.svg";
  s.title = "as the command line gave it";
  return s;
}

TEST(BatchRun, PrintsTheTableAndWritesTheBatchAndItsHeatmap) {
  TemporaryDirectory dir;
  const Settings s = twoSeedsOfTheEmptyRoom(dir);
  std::ostringstream out, err;
  ASSERT_EQ(runManyRuns(s, out, err), 0) << err.str();
  EXPECT_NE(out.str().find("empty_room.map"), std::string::npos) << out.str();
  const auto batch = nlohmann::json::parse(readFile(s.jsonPath));
  ASSERT_EQ(batch.at("runs").size(), 2u);
  // The runs are recorded in seed order even with two jobs running them.
  EXPECT_EQ(batch.at("runs")[0].at("seed"), 3);
  EXPECT_EQ(batch.at("runs")[1].at("seed"), 4);
  EXPECT_NE(readFile(s.heatmapPath).find("as the command line gave it"), std::string::npos)
      << "the heatmap's title is the one the command was given";
}

// requestInterrupt leaves an interrupt pending before runManyRuns starts, so no run begins.
// clearInterrupt follows at once so that later tests in this process are not interrupted.
TEST(BatchRun, AnInterruptBeforeAnyRunKeepsTheEmptyBatchAndSaysSo) {
  TemporaryDirectory dir;
  const Settings s = twoSeedsOfTheEmptyRoom(dir);
  std::ostringstream out, err;
  requestInterrupt(SIGTERM);
  const int status = runManyRuns(s, out, err);
  clearInterrupt();
  // The status is 128 plus the signal number, as a shell reports a process ended by that signal:
  // 143 for SIGTERM's 15.
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_TRUE(out.str().starts_with("interrupted after 0 of 2 runs\n")) << out.str();
  const auto batch = nlohmann::json::parse(readFile(s.jsonPath));
  // The batch file is still written, with an empty runs array.
  EXPECT_TRUE(batch.at("runs").empty());
  EXPECT_EQ(readFile(s.heatmapPath), "") << "no heatmap of no runs";
}

}  // namespace
}  // namespace dustwick::sim
