// The batch table people read: one row per map, from a batch's runs or from merged JSON files.
#include "sim/output/batch_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/base/input_error.hpp"
#include "support/shipped_maps.hpp"

namespace dustwick::sim {
namespace {

using testing::kMaps;

// Four runs, with coverage given as fractions and shown in percent. Coverage is 10, 30, 90 and 90,
// so the median is (30 + 90) / 2 = 60. Dust is 50, 70, 90 and 90, giving a median of 80. Back-offs
// sort to 2, 4, 4, 10, giving a median of 4. Pushing sorts to 0, 12.4, 12.4, 40, giving a median
// of 12.4 shown as 12; its p90 interpolates at position 2.7 to 12.4 + 0.7 * 27.6 = 31.7, shown as
// 32. One stuck run of four makes the stuck rate 25 %.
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
                 "4 (2-10)        12 p90 32 (0-40)            25 %    0 %"),
      std::string::npos)
      << table;
}

// The batch table must not depend on how runs are shared among threads, so one and two threads
// must give the same text. Each map's row counts six runs.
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
  // Map 0's single run keeps every field at its default: zeros throughout, except dust removed,
  // which shows a dash. Map b has no entry at all, so its row has a run count of 0 and a dash in
  // every column.
  const std::string table = batchTable({"a.map", "b.map"}, {tableEntry(RunFigures{.mapIndex = 0})});
  EXPECT_NE(table.find("a.map                        1  0.0 (0.0-0.0)         -                    "
                       " 0 (0-0)         0 p90 0 (0-0)               0 %     0 %\n"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("b.map                        0  -                     -                    "
                       " -               -                           -       -\n"),
            std::string::npos)
      << table;
}

// Three runs of one map with the figures of how they cleaned; the third ended (stuck) at 25 s.
std::vector<TableEntry> cleanedRuns() {
  // Each run's other figures are scaled from passes: repeated is 10 times passes, path 3 times,
  // rotation 1000 times, and curve area is half the coverage. The coverage figure is then set on
  // the entry after tableEntry builds it.
  auto run = [](double coverage, double passes, int contacts, std::vector<double> overTime) {
    TableEntry e = tableEntry(RunFigures{.cleaning = {.meanPasses = passes,
                                                      .repeatedPercent = 10 * passes,
                                                      .pathPerCoveredArea = 3 * passes,
                                                      .rotationDeg = 1000 * passes,
                                                      .contacts = contacts,
                                                      .coverageOverTime = std::move(overTime),
                                                      .coverageAreaPercent = coverage / 2}});
    e.values[FigureId::Coverage] = coverage;
    return e;
  };
  // The curves are sampled every 10 s from 0 s, so the third run's three samples end at 20 s.
  return {run(40, 1.25, 7, {1, 20, 30, 40}), run(60, 2.5, 3, {1, 30, 45, 60}),
          run(22, 1.5, 12, {1, 10, 22})};
}

TEST(BatchTable, ShowsTheColumnsChosenInTheOrderGiven) {
  // The 30 is the runs' duration, so coverage@30 is still allowed.
  const auto columns =
      batchColumns("passes,coverage@20,coverage@30,contacts,curve-area,rotation,path,repeated", 30);
  // Coverage at 20 s is 30, 45 and 22; these sort to 22, 30, 45, giving a median of 30, q1 of 26
  // and q3 of 37.5. At 30 s the stuck run keeps its last 22, giving 22, 40, 60, so the median is
  // 40, q1 31 and q3 50. Passes 1.25, 2.5 and 1.5 give 1.50. Curve area 20, 30 and 11 gives 20.
  // Path 3.75, 7.5 and 4.5 gives 4.5.
  EXPECT_EQ(batchTable({"den.map"}, cleanedRuns(), columns),
            "map                       runs  passes                coverage % at 00:20     "
            "coverage % at 00:30     contacts          curve area %          rotation deg          "
            "  path m/m2             repeated %\n"
            "                                median (min-max)      median (q1-q3)          "
            "median (q1-q3)          median (range)    median (min-max)      median (min-max)      "
            "  median (min-max)      median (min-max)\n"
            "den.map                      3  1.50 (1.25-2.50)      30.0 (26.0-37.5)        "
            "40.0 (31.0-50.0)        7 (3-12)          20.0 (11.0-30.0)      1500 (1250-2500)      "
            "  4.5 (3.8-7.5)         15.0 (12.5-25.0)\n")
      << "at 30 s the stuck run counts with the 22 % it ended with";
}

// The default columns, with the wedged rate beside the stuck rate and pushing's tail shown.
TEST(BatchTable, TheDefaultColumnsAreTheTableWithTheWedgedRate) {
  const auto entries = cleanedRuns();
  // Leaving the columns out must equal naming kDefaultColumns; a duration of 0 is accepted here
  // because the defaults hold no coverage@ column.
  EXPECT_EQ(batchTable({"den.map"}, entries),
            batchTable({"den.map"}, entries, batchColumns(kDefaultColumns, 0)));
  // Dust removed, back-offs and pushing are not set in these entries, and the dust column shows a
  // dash while the others show zeros.
  EXPECT_EQ(batchTable({"den.map"}, entries),
            "map                       runs  coverage %            dust removed %        "
            "back-offs       pushing s                   stuck   wedged\n"
            "                                median (min-max)      median (min-max)      "
            "median (range)  median p90 (min-max)        rate    rate\n"
            "den.map                      3  40.0 (22.0-60.0)      -                     "
            "0 (0-0)         0 p90 0 (0-0)               0 %     0 %\n");
}

TEST(BatchTable, AColumnFromAFileWithoutItShowsADash) {
  std::vector<TableEntry> entries = cleanedRuns();
  // Clearing a figure in every entry turns its column into a dash; without a coverage curve,
  // coverage@10 also shows a dash.
  for (auto& e : entries) {
    e.values[FigureId::Passes].reset();
    e.values[FigureId::Contacts].reset();
    e.coverageOverTime.reset();
  }
  EXPECT_NE(
      batchTable({"den.map"}, entries, batchColumns("passes,contacts,coverage@10", 30))
          .find("den.map                      3  -                     -                 -\n"),
      std::string::npos);
}

TEST(BatchTable, RefusesColumnsThatAreNone) {
  struct Row {
    const char* names;
    const char* message;
  };
  // Messages are checked only by their start. They cover a misspelt name with its suggestion, an
  // empty name, a name given twice, a time that is not a multiple of 10, a time that is not plain
  // whole seconds, and a time beyond the duration.
  for (const Row& row : std::initializer_list<Row>{
           {"coverage,pasess",
            "'pasess' is no column; did you mean passes? (the columns: "
            "coverage, dust, back-offs, pushing, stalled, stuck, wedged, curve-area, passes, "
            "repeated, path, rotation, contacts, edge, coverage@SECONDS, rooms)"},
           {"coverage,,stuck", "'' is no column (the columns: "},
           {"stuck,stuck", "'stuck' is named twice"},
           {"coverage@25",
            "'coverage@25': the time after coverage@ is whole seconds, a multiple "
            "of 10, such as coverage@600"},
           {"coverage@1e3", "'coverage@1e3': the time after coverage@ is whole seconds"},
           {"coverage@-10", "'coverage@-10': the time after coverage@ is whole seconds"},
           {"coverage@1810", "'coverage@1810': 1810 s lies beyond the runs' duration of 1800 s"}}) {
    SCOPED_TRACE(row.names);
    try {
      batchColumns(row.names, 1800);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_TRUE(std::string{e.what()}.starts_with(row.message)) << e.what();
    }
  }
  // Both ends of the range are accepted: 0 s and a time equal to the duration.
  EXPECT_EQ(batchColumns("coverage@1800,coverage@0", 1800).size(), 2u);
}

TEST(BatchTable, TheFaultsLineNamesEveryFaultAndTheFirstSeed) {
  // The faults are listed in the order given, and the seed shown is the number passed in.
  EXPECT_EQ(batchFaultsLine({"front:stuck", "left:off@10-20"}, 7),
            "faults: front:stuck, left:off@10-20 (seed 7)\n");
  EXPECT_EQ(batchFaultsLine({}, 7), "") << "no line without faults";
}

TEST(BatchTable, TheSpeedLineSaysHowMuchFasterThanRealTimeTheRunsWent) {
  const std::vector<RunFigures> runs = {{.endTime = 100}, {.endTime = 100}, {.endTime = 100}};
  // Speed is simulated time over wall time: 3 runs of 100 s each take 300 s, so 300 / 2 = 150 and
  // 300 / 1.5 = 200. A single thread is written in the singular.
  EXPECT_EQ(batchSpeedLine(runs, 2, std::chrono::seconds{2}),
            "wall time      2.000 s for 3 runs on 2 threads, 150 x real time\n");
  EXPECT_EQ(batchSpeedLine(runs, 1, std::chrono::milliseconds{1500}),
            "wall time      1.500 s for 3 runs on 1 thread, 200 x real time\n");
  // With zero wall time the speed is reported as 0 rather than being divided out.
  EXPECT_EQ(batchSpeedLine({}, 1, Clock::duration{0}),
            "wall time      0.000 s for 0 runs on 1 thread, 0 x real time\n")
      << "no time, no speed";
}

}  // namespace
}  // namespace dustwick::sim
