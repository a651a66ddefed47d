#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dustwick::sim {

// What the body's motion has added up since the world was built.
struct MotionCounters {
  double time = 0;              // [s] simulated
  double forwardDistance = 0;   // [m] path driven forward
  double backwardDistance = 0;  // [m] path driven backward
  // [s] spent driving forward or backward while held in place by an obstacle.
  double pushingTime = 0;
  double rotation = 0;  // [rad] turned in place, summed without sign
  // Contacts: one begins when a move is first blocked or deflected by an obstacle, and ends when
  // the body moves freely again (turning and standing leave it as it is).
  int contacts = 0;
  // [s] in stalls: stretches of at least a minute in which the centre stayed within the body's
  // radius of where the stretch began (see StallWatch).
  double stalledTime = 0;
  double stalledSince = -1;  // [s] when the stall under way began; negative when there is none
};

// What the cleaning has added up since the world was built, with the floor it is measured on.
struct CleaningCounters {
  std::size_t reachableCells = 0;  // the floor the body can ever cover
  double latticeSpacing = 0;       // [m] the reachable floor's lattice step, which bounds its error
  double initialDust = 0;          // [dust units] on the map at the start
  std::size_t coveredCells = 0;    // of the reachable floor
  // Cleaning passes. A pass over a cell is one visit of the body, from the cell's centre coming
  // under it to leaving it, in which the cleaner ran (see CleaningLedger). Over the covered
  // reachable floor: the passes summed, and the cells passed more than once.
  std::uint64_t passesOverCovered = 0;
  std::size_t cellsPassedAgain = 0;
  // The simulated time [s] at which coverage first reached each of kMilestones, or a negative
  // value while it has not.
  static constexpr std::array<double, 3> kMilestones{0.5, 0.8, 0.9};
  std::array<double, 3> milestoneTimes{-1, -1, -1};

  // [0..1] of the reachable floor covered.
  double coverage() const {
    return reachableCells == 0
               ? 0.0
               : static_cast<double>(coveredCells) / static_cast<double>(reachableCells);
  }
};

// Every figure a room keeps as the robot runs, at one moment: one struct instead of a getter per
// number, to be copied whole into a step's record or a run's result.
struct WorldCounters : MotionCounters, CleaningCounters {};

}  // namespace dustwick::sim
