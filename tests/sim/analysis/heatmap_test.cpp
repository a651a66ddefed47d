// What the heatmap of a batch shows of each cell: its class and band by the share of all the runs
// that covered it, and how many floor cells fall in each class.
#include "sim/analysis/heatmap.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace dustwick::sim {
namespace {

TEST(HeatmapCounts, ClassesAndBandsAtTheirEdges) {
  struct Case {
    std::uint32_t covered, reachable;
    std::size_t runs;
    HeatClass expected;
    int band;
  };
  const std::vector<Case> cases = {
      {0, 0, 10, HeatClass::OutOfReach, 0}, {0, 3, 10, HeatClass::NeverCovered, 0},
      {1, 10, 10, HeatClass::Partly, 1},    {1, 10, 11, HeatClass::Partly, 0},
      {9, 10, 10, HeatClass::Partly, 9},    {99, 100, 100, HeatClass::Partly, 9},
      {10, 10, 10, HeatClass::EveryRun, 9}, {3, 10, 30, HeatClass::Partly, 1},
      {29, 30, 30, HeatClass::Partly, 9},   {1, 1, 1, HeatClass::EveryRun, 9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(heatClass(c.covered, c.reachable, c.runs), c.expected) << c.covered << "/" << c.runs;
    if (c.expected == HeatClass::Partly) {
      EXPECT_EQ(heatBand(c.covered, c.runs), c.band) << c.covered << "/" << c.runs;
    }
  }
}

// Floor cells only, each in the class its counts give; the walls' counts, which no run could make,
// are there to show that walls are left to the room's drawing whatever they hold.
TEST(HeatmapCounts, CountsTheFloorCellsOfEachClass) {
  const RoomMap map = parseRoomMap(
      "######\n"
      "#>...#\n"
      "#....#\n"
      "######\n",
      "counts.map");
  CoverageTally tally{.runs = 4,
                      .covered = std::vector<std::uint32_t>(map.cells.size(), 4),
                      .reachable = std::vector<std::uint32_t>(map.cells.size(), 4)};
  const struct {
    int column, row;
    std::uint32_t covered, reachable;
    HeatClass expected;
  } floor[] = {
      {1, 1, 0, 0, HeatClass::OutOfReach}, {2, 1, 0, 2, HeatClass::NeverCovered},
      {3, 1, 4, 4, HeatClass::EveryRun},   {4, 1, 2, 4, HeatClass::Partly},
      {1, 2, 4, 4, HeatClass::EveryRun},   {2, 2, 1, 1, HeatClass::Partly},
      {3, 2, 0, 0, HeatClass::OutOfReach}, {4, 2, 0, 4, HeatClass::NeverCovered},
  };
  for (const auto& cell : floor) {
    const auto i = static_cast<std::size_t>(cell.row * map.columns + cell.column);
    tally.covered[i] = cell.covered;
    tally.reachable[i] = cell.reachable;
  }
  for (const auto& cell : floor) {
    SCOPED_TRACE(::testing::Message() << "cell " << cell.column << "," << cell.row);
    EXPECT_EQ(heatClassAt(map, tally, cell.column, cell.row), cell.expected);
  }
  EXPECT_EQ(heatClassAt(map, tally, 0, 0), std::nullopt) << "a wall";
  EXPECT_EQ(heatClassAt(map, tally, 5, 3), std::nullopt) << "a wall";

  const HeatCounts counts = countHeatClasses(map, tally);
  EXPECT_EQ(counts.floor, 8u);
  EXPECT_EQ(counts.outOfReach, 2u);
  EXPECT_EQ(counts.neverCovered, 2u);
  EXPECT_EQ(counts.everyRun, 2u);
}

}  // namespace
}  // namespace dustwick::sim
