#pragma once

#include <optional>
#include <vector>

#include "sim/world/room_world.hpp"

namespace dustwick::sim {

// The figures of how a run cleaned, besides coverage and dust: how often it went over the same
// floor, how much it turned, how often it ran into things, and how fast coverage grew. Worked out
// once from the world at the end of a run, for every place that shows or records them.
struct CleaningFigures {
  // Over the covered (reachable) floor: the mean number of passes per cell, and the share [%] of
  // cells passed more than once; none when nothing was covered.
  std::optional<double> meanPasses;
  std::optional<double> repeatedPercent;
  // [m per m2] the path driven, forwards and backwards, per square metre covered; none when
  // nothing was covered.
  std::optional<double> pathPerCoveredArea;
  double rotationDeg = 0;  // [deg] turned in place, without sign, to 0.001 deg
  int contacts = 0;
  // [%] coverage at 0, 10, 20 ... s (RoomWorld::kCoverageInterval), up to the end of the run, each
  // rounded to 0.01 % as every file records it.
  std::vector<double> coverageOverTime;
  // [%] the area under the coverage curve over the run's duration, as a share of 100 % coverage
  // all the time; none for a duration shorter than one interval. See coverageArea().
  std::optional<double> coverageAreaPercent;
  // False for a run read from a batch's file made before these figures were recorded.
  bool recorded = true;
};

// The figures of a run that ended at `endTime` [s] of a `duration` [s].
CleaningFigures cleaningFigures(const RoomWorld& world, double endTime, double duration);

// [%] the area under a run's coverage curve: the curve through its coverage at every interval mark
// from 0 to the last mark within `duration` [s], straight between marks (the trapezoid rule),
// divided by the time those marks span. After the run ended (stuck) its final coverage
// `finalPercent` holds. None when no mark but 0 lies within the duration.
std::optional<double> coverageArea(const std::vector<double>& overTime, double finalPercent,
                                   double duration);

// The coverage [%] at the interval mark `k` of a run whose curve is `overTime`: its final
// coverage once the run had ended.
double coverageAtMark(const std::vector<double>& overTime, double finalPercent, std::size_t k);

}  // namespace dustwick::sim
