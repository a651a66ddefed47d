#include "sim/run/figures_of_run.hpp"

namespace dustwick::sim {

RunFigures figuresOfRun(const RoomRun& run) {
  const RoomWorld& w = run.world;
  RunFigures f{.end = w.pose(),
               .stuck = run.result.stuck,
               .endedByController = run.result.endedByController(),
               .endTime = run.result.endTime,
               .coverage = w.coverage(),
               .backOffs = run.result.backOffs,
               .turns = run.result.turnsLeft + run.result.turnsRight,
               .forwardDistance = w.forwardDistance(),
               .backwardDistance = w.backwardDistance(),
               .pushingTime = w.pushingTime(),
               .cleaning = cleaningFigures(w, run.result.endTime, run.duration),
               .area = areaFigures(w)};
  if (w.initialDust() > 0) f.dustRemoved = 1.0 - w.dustLeft() / w.initialDust();
  return f;
}

}  // namespace dustwick::sim
