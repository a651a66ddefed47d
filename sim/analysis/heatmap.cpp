/*
 * Sorts the floor cells of a map into heatmap classes from a batch's CoverageTally. heatClassAt
 * skips obstacles and reads a cell's counts, heatClass picks the class, and countHeatClasses
 * totals the classes over the grid.
 */
#include "sim/analysis/heatmap.hpp"

#include <algorithm>

namespace dustwick::sim {

HeatClass heatClass(std::uint32_t covered, std::uint32_t reachable, std::size_t runs) {
  // Covered is checked first, so a covered cell is never out of reach.
  if (covered == 0) return reachable == 0 ? HeatClass::OutOfReach : HeatClass::NeverCovered;
  return covered >= runs ? HeatClass::EveryRun : HeatClass::Partly;
}

int heatBand(std::uint32_t covered, std::size_t runs) {
  if (runs == 0) return 0;
  // Example: 7 of 20 runs gives 70 / 20 = 3. When all runs covered the cell, 10 is capped to 9.
  // Zero runs returns 0 instead of dividing.
  return static_cast<int>(std::min<std::size_t>(std::size_t{covered} * 10 / runs, 9));
}

std::optional<HeatClass> heatClassAt(const RoomMap& map, const CoverageTally& tally, int column,
                                     int row) {
  if (isObstacle(map.at(column, row))) return std::nullopt;
  // The tally arrays are row-major, with columns entries per row.
  const std::size_t i = static_cast<std::size_t>(row) * static_cast<std::size_t>(map.columns) +
                        static_cast<std::size_t>(column);
  return heatClass(tally.covered[i], tally.reachable[i], tally.runs);
}

HeatCounts countHeatClasses(const RoomMap& map, const CoverageTally& tally) {
  HeatCounts counts;
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      const auto k = heatClassAt(map, tally, c, r);
      if (!k) continue;
      ++counts.floor;
      counts.outOfReach += *k == HeatClass::OutOfReach;
      counts.neverCovered += *k == HeatClass::NeverCovered;
      counts.everyRun += *k == HeatClass::EveryRun;
    }
  }
  return counts;
}

}  // namespace dustwick::sim
