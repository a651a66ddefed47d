// The batch table people read: one row per map, from a batch's runs or from merged JSON files.
#include "sim/output/batch_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "support/shipped_maps.hpp"

namespace dustwick::sim {
namespace {

using testing::kMaps;

TEST(BatchTable, MedianAndRangePerMapWithTheStuckRate) {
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

TEST(BatchTable, IsTheSameOnOneAndTwoThreads) {
  const std::vector<RoomMap> maps = {loadRoomMap(kMaps + "/empty_room.map"),
                                     loadRoomMap(kMaps + "/living_room.map")};
  const BatchSettings settings{.duration = 300, .randomStart = true};
  const std::string table = batchTable(maps, runBatch(maps, 1, 6, settings, 1, {}));
  EXPECT_EQ(table, batchTable(maps, runBatch(maps, 1, 6, settings, 2, {})));
  EXPECT_NE(table.find("empty_room.map               6"), std::string::npos) << table;
  EXPECT_NE(table.find("living_room.map              6"), std::string::npos) << table;
}

// A map whose runs were all interrupted has a row, but no figures and no rate.
TEST(BatchTable, AMapWithoutRunsShowsDashes) {
  const std::string table = batchTable({"a.map", "b.map"}, {TableEntry{.row = 0}});
  EXPECT_NE(table.find("a.map                        1  0.0 (0.0-0.0)         -                    "
                       " 0 (0-0)         0 (0-0)             0 %\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("b.map                        0  -                     -                    "
                       " -               -                   -\n"),
            std::string::npos)
      << table;
}

TEST(BatchTable, TheFaultsLineNamesEveryFaultAndTheFirstSeed) {
  EXPECT_EQ(batchFaultsLine({"front:stuck", "left:off@10-20"}, 7),
            "faults: front:stuck, left:off@10-20 (seed 7)\n");
  EXPECT_EQ(batchFaultsLine({}, 7), "") << "no line without faults";
}

TEST(BatchTable, TheSpeedLineSaysHowMuchFasterThanRealTimeTheRunsWent) {
  const std::vector<RunFigures> runs = {{.endTime = 100}, {.endTime = 100}, {.endTime = 100}};
  EXPECT_EQ(batchSpeedLine(runs, 2, std::chrono::seconds{2}),
            "wall time      2.000 s for 3 runs on 2 threads, 150 x real time\n");
  EXPECT_EQ(batchSpeedLine(runs, 1, std::chrono::milliseconds{1500}),
            "wall time      1.500 s for 3 runs on 1 thread, 200 x real time\n");
  EXPECT_EQ(batchSpeedLine({}, 1, Clock::duration{0}),
            "wall time      0.000 s for 0 runs on 1 thread, 0 x real time\n")
      << "no time, no speed";
}

}  // namespace
}  // namespace dustwick::sim
