#include "sim/run/batch.hpp"

#include "sim/output/batch_report.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>

#include "sim/cli/cli.hpp"
#include "support/process.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using testing::kMaps;

std::vector<RoomMap> shippedPair() {
  return {loadRoomMap(kMaps + "/empty_room.map"), loadRoomMap(kMaps + "/living_room.map")};
}

TEST(Batch, TheTableIsTheSameOnOneAndTwoThreads) {
  const auto maps = shippedPair();
  const BatchSettings settings{.duration = 300, .randomStart = true};
  const auto one = runBatch(maps, 1, 6, settings, 1, {});
  const auto two = runBatch(maps, 1, 6, settings, 2, {});
  const std::string table = batchTable(maps, one);
  EXPECT_EQ(table, batchTable(maps, two));
  EXPECT_EQ(batchJson(maps, one, settings).dump(), batchJson(maps, two, settings).dump());
  ASSERT_EQ(one.size(), 12u);
  EXPECT_EQ(one[0].mapIndex, 0u);
  EXPECT_EQ(one[0].seed, 1u);
  EXPECT_EQ(one[11].mapIndex, 1u);
  EXPECT_EQ(one[11].seed, 6u);
  EXPECT_NE(table.find("empty_room.map"), std::string::npos);
  EXPECT_NE(table.find("living_room.map"), std::string::npos);
}

TEST(Batch, RandomStartsComeFromTheSeedAndAlwaysFitTheBody) {
  const RoomMap map = loadRoomMap(kMaps + "/living_room.map");
  const RobotParams params;
  const auto cells = startCells(map, params);
  const RoomWorld probe{map, params};
  std::set<std::pair<double, double>> places;
  for (std::uint64_t seed = 1; seed <= 50; ++seed) {
    const Pose p = randomStartPose(map, cells, seed);
    EXPECT_FALSE(probe.bodyOverlapsObstacle(p.x, p.y)) << "seed " << seed;
    EXPECT_GE(p.heading, 0);
    EXPECT_LT(p.heading, 2 * 3.14159266);
    const Pose again = randomStartPose(map, cells, seed);
    EXPECT_EQ(std::make_pair(p.x, p.heading), std::make_pair(again.x, again.heading));
    places.insert({p.x, p.y});
  }
  EXPECT_GT(places.size(), 40u) << "the seeds sample the room";
}

TEST(Batch, MedianAndRangePerMapWithTheStuckRate) {
  const RoomMap corridor = loadRoomMap(kMaps + "/dead_end_corridor.map");
  RunFigures stuck{.mapIndex = 0,
                   .stuck = true,
                   .coverage = 0.1,
                   .dustRemoved = 0.5,
                   .backOffs = 10,
                   .pushingTime = 40};
  RunFigures free{
      .mapIndex = 0, .coverage = 0.3, .dustRemoved = 0.7, .backOffs = 2, .pushingTime = 0};
  RunFigures more{
      .mapIndex = 0, .coverage = 0.9, .dustRemoved = 0.9, .backOffs = 4, .pushingTime = 12.4};
  const std::string table = batchTable({corridor}, {stuck, free, more, more});
  EXPECT_NE(
      table.find("dead_end_corridor.map        4  60.0 (10.0-90.0)      80.0 (50.0-90.0)      "
                 "4 (2-10)        12 (0-40)           25 %"),
      std::string::npos)
      << table;
}

TEST(Batch, TheProgramRunsABatchAndWritesEveryRunToJson) {
  dustwick::testing::TemporaryDirectory dir;
  const std::string json = dir.path() + "/batch.json";
  std::ostringstream out, err;
  const int status =
      simulatorMain({kMaps + "/empty_room.map", kMaps + "/l_shaped_room.map", "--seeds", "3..5",
                     "--random-start", "--duration", "120", "--jobs", "2", "--json", json},
                    out, err);
  ASSERT_EQ(status, 0) << err.str();
  std::ifstream in{json};
  const auto doc = nlohmann::json::parse(in);
  ASSERT_EQ(doc.at("runs").size(), 6u);
  EXPECT_EQ(doc.at("runs").at(0).at("seed"), 3);
  EXPECT_EQ(doc.at("runs").at(5).at("seed"), 5);
  EXPECT_EQ(doc.at("random_start"), true);
  EXPECT_NE(out.str().find("l_shaped_room.map            3"), std::string::npos) << out.str();
  EXPECT_EQ(err.str().find("\r"), std::string::npos) << "no progress bar when not a terminal";

  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{kMaps + "/empty_room.map", "--seeds", "5..1"}, "dustwick-sim: --seeds: 5..1 is empty"},
      {{kMaps + "/empty_room.map", "--seeds", "x"}, "dustwick-sim: --seeds: expected A..B"},
      {{kMaps + "/empty_room.map", "--seeds", "1..3", "--svg", json},
       "dustwick-sim: --svg shows one run; a batch"},
      {{kMaps + "/empty_room.map", "--jobs", "0"}, "dustwick-sim: --jobs:"},
      {{kMaps + "/empty_room.map", "--fault", "nose:off"}, "dustwick-sim: --fault 'nose:off'"},
      {{kMaps + "/empty_room.map", "--speed", "-1"}, "dustwick-sim: --speed:"},
  };
  for (const auto& [args, message] : bad) {
    SCOPED_TRACE(message);
    std::ostringstream o, e;
    EXPECT_EQ(simulatorMain(args, o, e), 2);
    EXPECT_EQ(e.str().rfind(message, 0), 0u) << e.str();
  }
}

}  // namespace
}  // namespace dustwick::sim
