/*
 * Small numeric helpers shared by the figure code: rounding, heading normalisation, dust share and
 * reachable floor area.
 */
#include "sim/results/run_figures.hpp"

#include <cmath>
#include <numbers>

namespace dustwick::sim {

double dustRemovedPercent(double initialDust, double dustLeft) {
  return 100.0 * (1.0 - dustLeft / initialDust);
}

double reachableArea(const RoomWorld& world) {
  const double cell = world.map().cellSize;
  return static_cast<double>(world.counters().reachableCells) * cell * cell;
}

double rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

double headingDegrees(double radians) {
  double degrees = std::fmod(radians * 180.0 / std::numbers::pi, 360.0);
  if (degrees < 0) degrees += 360.0;
  // fmod keeps the sign, hence the +360; 359.97 would print as 360.0, so it becomes 0.
  return rounded(degrees, 1) >= 360.0 ? 0.0 : degrees;
}

}  // namespace dustwick::sim
