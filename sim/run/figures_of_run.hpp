#pragma once

#include "sim/run/batch.hpp"
#include "sim/run/room_run.hpp"

namespace dustwick::sim {

// The figures of a run that has ended, as a batch keeps them of each run and a single run's JSON
// records them: worked out from its world and result once, for every place that writes or shows
// them. `mapIndex`, `seed` and `start` are left for the caller, who knows them.
RunFigures figuresOfRun(const RoomRun& run);

}  // namespace dustwick::sim
