#include "sim/run/cleaning_figures.hpp"

#include <cmath>
#include <numbers>

namespace dustwick::sim {

namespace {
constexpr double kRadiansToDegrees = 180.0 / std::numbers::pi;

double toHundredths(double value) {
  return std::round(value * 100) / 100;
}
}  // namespace

double coverageAtMark(const std::vector<double>& overTime, double finalPercent, std::size_t k) {
  return k < overTime.size() ? overTime[k] : finalPercent;
}

std::optional<double> coverageArea(const std::vector<double>& overTime, double finalPercent,
                                   double duration) {
  const auto marks =
      static_cast<std::size_t>(std::floor(duration / RoomWorld::kCoverageInterval + 1e-9));
  if (marks == 0) return std::nullopt;
  double sum = 0;
  for (std::size_t k = 0; k <= marks; ++k) {
    const double c = coverageAtMark(overTime, finalPercent, k);
    sum += k == 0 || k == marks ? c / 2 : c;
  }
  return sum / static_cast<double>(marks);
}

CleaningFigures cleaningFigures(const RoomWorld& world, double endTime, double duration) {
  CleaningFigures f;
  const std::size_t covered = world.counters().coveredCells;
  if (covered > 0) {
    const auto cells = static_cast<double>(covered);
    f.meanPasses = static_cast<double>(world.counters().passesOverCovered) / cells;
    f.repeatedPercent = 100.0 * static_cast<double>(world.counters().cellsPassedAgain) / cells;
    const double cell = world.map().cellSize;
    f.pathPerCoveredArea = (world.counters().forwardDistance + world.counters().backwardDistance) /
                           (cells * cell * cell);
  }
  // To 0.001 deg: equal turning times give equal rotations, whatever the rounding of their sums,
  // so that comparisons see them as ties.
  f.rotationDeg = std::round(world.counters().rotation * kRadiansToDegrees * 1000) / 1000;
  f.contacts = world.counters().contacts;
  const double reachable = static_cast<double>(world.counters().reachableCells);
  for (const std::size_t count : world.coveredCellsEvery(endTime)) {
    f.coverageOverTime.push_back(
        reachable > 0 ? toHundredths(100.0 * static_cast<double>(count) / reachable) : 0.0);
  }
  f.coverageAreaPercent =
      coverageArea(f.coverageOverTime, 100 * world.counters().coverage(), duration);
  return f;
}

}  // namespace dustwick::sim
