// Merging batch JSON files: a sweep split across jobs must give the table one batch gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::readFile;
using dustwick::testing::TemporaryDirectory;
using testing::runSim;

using testing::kHomes;
using testing::kMaps;

// Runs a batch into `file`; the table is on standard output.
std::string batch(const std::vector<std::string>& maps, const std::string& seeds,
                  const std::string& file, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = maps;
  args.insert(args.end(), {"--seeds", seeds, "--random-start", "--jobs", "1", "--json", file});
  args.insert(args.end(), extra.begin(), extra.end());
  const auto run = runSim(args);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

TEST(Merge, BlocksOfSeedsFromSeparateJobsGiveTheTableOfOneBatch) {
  TemporaryDirectory dir;
  const std::vector<std::string> maps = {kMaps + "/living_room.map", kMaps + "/narrow_gaps.map"};
  const std::string whole = batch(maps, "1..9", dir.path() + "/whole.json");
  // Each map and block of seeds as its own job, as a job runner would split the sweep.
  std::vector<std::string> parts;
  for (const auto& map : maps) {
    for (const auto& [seeds, tag] : {std::pair{"1..4", "a"}, {"5..5", "b"}, {"6..9", "c"}}) {
      parts.push_back(dir.path() + "/" + tag + std::to_string(parts.size()) + ".json");
      batch({map}, seeds, parts.back());
    }
  }
  std::vector<std::string> args = {"merge"};
  args.insert(args.end(), parts.begin(), parts.end());
  args.insert(args.end(), {"--json", dir.path() + "/merged.json"});
  const auto merged = runSim(args);
  ASSERT_EQ(merged.status, 0) << merged.err;
  // The table without the batch's own wall-time line, which goes to standard error anyway.
  EXPECT_EQ(merged.out, whole);
  const auto all = nlohmann::json::parse(readFile(dir.path() + "/merged.json"));
  const auto one = nlohmann::json::parse(readFile(dir.path() + "/whole.json"));
  EXPECT_EQ(all, one) << "the same settings and runs, in map-then-seed order, and the same "
                         "coverage curves worked out over them";
  // Every column of the table comes out the same from the merged runs.
  const std::string columns =
      "coverage,curve-area,passes,repeated,path,rotation,contacts,coverage@600,coverage@1800,stuck";
  const std::string wholeAll =
      batch(maps, "1..9", dir.path() + "/again.json", {"--columns", columns});
  args.back() = dir.path() + "/merged-again.json";
  args.insert(args.end(), {"--columns", columns});
  const auto mergedAll = runSim(args);
  ASSERT_EQ(mergedAll.status, 0) << mergedAll.err;
  EXPECT_EQ(mergedAll.out, wholeAll);
  EXPECT_NE(wholeAll.find("coverage % at 10:00"), std::string::npos) << wholeAll;
}

TEST(Merge, RefusesColumnsThatAreNone) {
  TemporaryDirectory dir;
  const std::string file = dir.path() + "/a.json";
  batch({kMaps + "/empty_room.map"}, "1..2", file, {"--duration", "30"});
  const auto run = runSim({"merge", file, "--columns", "coverage@40"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "dustwick-sim merge: --columns: 'coverage@40': 40 s lies beyond the runs' duration of "
            "30 s\n");
  EXPECT_EQ(run.out, "");
}

TEST(Merge, RefusesRunsThatDoNotBelongTogether) {
  TemporaryDirectory dir;
  const std::string living = kMaps + "/living_room.map";
  const std::string first = dir.path() + "/first.json";
  batch({living}, "1..3", first);
  const std::string overlapping = dir.path() + "/overlapping.json";
  batch({living}, "3..4", overlapping);
  const std::string shorter = dir.path() + "/shorter.json";
  batch({living}, "5..6", shorter, {"--duration", "600"});
  auto older = nlohmann::json::parse(readFile(first));
  older["version"] = "0.0.1";
  for (auto& run : older["runs"]) run["seed"] = run["seed"].get<int>() + 100;
  const std::string otherVersion = dir.write("older.json", older.dump());
  const std::string notABatch = dir.write("run.json", "{\"summary\": {}}");
  // Dust spread on an occupancy grid shapes every run as much as the duration does.
  const std::string flat = kHomes + "/flat_50m2.yaml";
  const std::string lightDust = dir.path() + "/light.json";
  batch({flat}, "1..2", lightDust, {"--dust-uniform", "2", "--duration", "60"});
  const std::string heavyDust = dir.path() + "/heavy.json";
  batch({flat}, "3..4", heavyDust, {"--dust-uniform", "5", "--duration", "60"});
  const std::string noDust = dir.path() + "/none.json";
  batch({flat}, "5..6", noDust, {"--duration", "60"});
  const std::string moreLightDust = dir.path() + "/more_light.json";
  batch({flat}, "7..8", moreLightDust, {"--dust-uniform", "2", "--duration", "60"});
  EXPECT_EQ(runSim({"merge", lightDust, moreLightDust}).status, 0);

  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"a run twice",
       {"merge", first, overlapping},
       "dustwick-sim merge: " + overlapping + " holds living_room.map with seed 3 again"},
      {"other options",
       {"merge", first, shorter},
       "dustwick-sim merge: " + shorter + " ran with other options than " + first +
           " (they differ in: duration_s); merge runs of one setting"},
      {"other dust",
       {"merge", lightDust, heavyDust},
       "dustwick-sim merge: " + heavyDust + " ran with other options than " + lightDust +
           " (they differ in: dust_uniform_per_m2); merge runs of one setting"},
      {"dust and none",
       {"merge", lightDust, noDust},
       "dustwick-sim merge: " + noDust + " ran with other options than " + lightDust +
           " (they differ in: dust_uniform_per_m2); merge runs of one setting"},
      {"another version",
       {"merge", first, otherVersion},
       "dustwick-sim merge: " + otherVersion + " was made by dustwick-sim 0.0.1"},
      {"not a batch",
       {"merge", first, notABatch},
       "dustwick-sim merge: " + notABatch + " is not a batch's JSON"},
      {"no files", {"merge"}, "dustwick-sim merge: give the batch JSON files to merge"},
      {"unknown option", {"merge", first, "--jobs", "2"}, "dustwick-sim merge: unknown option"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto run = runSim(row.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind(row.message, 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

// A batch of the empty room from the map's own robot or a fixed --start: with no random start, a
// flickering front sensor is what the seeds change, so that a batch of seeds is allowed at all.
std::string fixedStartBatch(const std::string& file, const std::string& seeds,
                            std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {kMaps + "/empty_room.map", "--seeds", seeds, "--duration", "30"};
  args.insert(args.end(), {"--fault", "front:flicker:0.05", "--jobs", "1", "--json", file});
  args.insert(args.end(), extra.begin(), extra.end());
  const auto run = runSim(args);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

// Runs from another start are runs of another experiment: merge refuses a file whose --start
// differs from the first file's, or that has one where the first has none, in one line that
// names both files and the options that must agree, and writes no merged file. Files with the
// same --start merge.
TEST(Merge, RefusesBatchesThatDifferInTheirStart) {
  TemporaryDirectory dir;
  const std::string corner = dir.path() + "/corner.json";
  fixedStartBatch(corner, "1..2", {"--start", "1,1,0"});
  const std::string sameCorner = dir.path() + "/same_corner.json";
  fixedStartBatch(sameCorner, "3..4", {"--start", "1,1,0"});
  const std::string middle = dir.path() + "/middle.json";
  fixedStartBatch(middle, "5..6", {"--start", "2,1.5,90"});
  const std::string ownRobot = dir.path() + "/own_robot.json";
  fixedStartBatch(ownRobot, "7..8");
  ASSERT_EQ(nlohmann::json::parse(readFile(corner)).value("start", ""), "1,1,0")
      << "the batch records its --start";
  ASSERT_FALSE(nlohmann::json::parse(readFile(ownRobot)).contains("start"));

  const std::string merged = dir.path() + "/merged.json";
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::string refused, first;  // the file refused, and the first, whose options it must share
  } rows[] = {
      {"two different starts", {corner, middle}, middle, corner},
      {"a start, then the map's own robot", {corner, ownRobot}, ownRobot, corner},
      {"the map's own robot, then a start", {ownRobot, corner}, corner, ownRobot},
      {"a third file from another start", {corner, sameCorner, middle}, middle, corner},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"merge"};
    args.insert(args.end(), row.files.begin(), row.files.end());
    args.insert(args.end(), {"--json", merged});
    const auto run = runSim(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "dustwick-sim merge: " + row.refused + " ran with other options than " +
                           row.first + " (they differ in: start); merge runs of one setting\n");
    EXPECT_TRUE(run.out.empty()) << run.out;
    EXPECT_FALSE(std::filesystem::exists(merged)) << "no merged file";
  }

  const auto same = runSim({"merge", corner, sameCorner, "--json", merged});
  ASSERT_EQ(same.status, 0) << same.err;
  EXPECT_NE(same.out.find("empty_room.map               4"), std::string::npos) << same.out;
  EXPECT_EQ(nlohmann::json::parse(readFile(merged)).value("start", ""), "1,1,0")
      << "the merged file keeps the start";
}

}  // namespace
}  // namespace dustwick::sim
