#include "sim/run/figures_of_run.hpp"

namespace dustwick::sim {

RunFigures figuresOfRun(const RoomRun& run) {
  const RoomWorld& w = run.world;
  const WorldCounters counters = w.counters();
  RunFigures f{.end = w.pose(),
               .stuck = run.result.stuck,
               .endedByController = run.result.endedByController(),
               .endTime = run.result.endTime,
               .coverage = counters.coverage(),
               .backOffs = run.result.backOffs,
               .turns = run.result.turnsLeft + run.result.turnsRight,
               .forwardDistance = counters.forwardDistance,
               .backwardDistance = counters.backwardDistance,
               .pushingTime = counters.pushingTime,
               .stalledTime = counters.stalledTime,
               .cleaning = cleaningFigures(w, run.result.endTime, run.duration),
               .area = areaFigures(w)};
  if (counters.initialDust > 0) f.dustRemoved = 1.0 - w.dustLeft() / counters.initialDust;
  if (counters.stalledSince >= 0) f.wedgedSince = counters.stalledSince;
  return f;
}

}  // namespace dustwick::sim
