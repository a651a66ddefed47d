#pragma once

#include <optional>
#include <string>

#include "sim/run/room_run.hpp"

namespace dustwick::sim {

// The figures a run records, computed once for every place that shows or writes them.

// `value` rounded to `decimals` places, as every figure people read is printed and written.
double rounded(double value, int decimals);
double headingDegrees(double radians);  // [deg] in [0, 360)
// [%] of a room's dust taken up, from its dust at the start and dust left [dust units]; the start's
// above zero.
double dustRemovedPercent(double initialDust, double dustLeft);
double reachableArea(const RoomWorld& world);  // [m2]

}  // namespace dustwick::sim
