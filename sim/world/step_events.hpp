#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "sim/maps/pose.hpp"
#include "sim/world/world_counters.hpp"

namespace dustwick::sim {

struct Point {
  double x = 0;  // [m]
  double y = 0;  // [m]
};

// Which of a step's events the world keeps; none costs nothing.
struct RecordedEvents {
  // A record of every integration step. Coverage is then brought up to date at every step, so
  // that each record's counters hold; the sweeps are cleaned step by step rather than whole.
  bool steps = false;
  // The pose wherever a contact bends or stops the centre's path within a step, so that straight
  // lines between the poses at the ends of each advance and these reproduce the path.
  bool bends = false;
  // Every cell as it first counts as covered, and every fall of a cell's dust.
  bool cells = false;
};

// One integration step, at its end.
struct StepRecord {
  Pose pose;
  WorldCounters counters;
  // The step's events among those of the advance: its path points end at pathEnd, and the
  // covered cells and dust falls up to the end of the step at coveredEnd and dustEnd.
  std::size_t pathEnd = 0;
  std::size_t coveredEnd = 0;
  std::size_t dustEnd = 0;
};

// A contact bent or stopped the centre's path.
struct Bend {
  double time = 0;  // [s]
  Pose pose;
};

// A cell the first time it counts as covered.
struct CoveredCell {
  int column = 0;
  int row = 0;
  double time = 0;         // [s] when its centre came under the body
  bool reachable = false;  // part of the reachable floor, so it counts towards coverage
};

// A cell losing dust: from `before` when its centre came under the body, at `from`, to `after` at
// `until`, when it left the body or its dust ran out; at a constant rate in between [s, dust
// units].
struct DustFall {
  int column = 0;
  int row = 0;
  double from = 0;
  double until = 0;
  float before = 0;
  float after = 0;
};

// What happened during the world's latest advance, as data: read it once the advance is over.
// Only the kinds asked for with RecordedEvents are kept; `blocked` always is.
struct StepEvents {
  // Part of the motion asked for was lost at a contact.
  bool blocked = false;
  std::vector<StepRecord> steps;
  // The centre's path through the steps: for each step its start, then the end of each straight
  // stretch (a contact bends the path). Step k's points run from steps[k - 1].pathEnd (0 for the
  // first) to steps[k].pathEnd.
  std::vector<Point> path;
  std::vector<Bend> bends;
  std::vector<CoveredCell> covered;  // in the order they were covered
  std::vector<DustFall> dust;        // in the order they were taken

  std::span<const Point> pathOf(std::size_t step) const {
    const std::size_t from = step == 0 ? 0 : steps[step - 1].pathEnd;
    return {path.data() + from, steps[step].pathEnd - from};
  }
  void clear() {
    blocked = false;
    steps.clear();
    path.clear();
    bends.clear();
    covered.clear();
    dust.clear();
  }
};

}  // namespace dustwick::sim
