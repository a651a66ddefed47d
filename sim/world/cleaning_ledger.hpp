#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "sim/world/reachable_floor.hpp"
#include "sim/world/robot_params.hpp"
#include "sim/world/room_grid.hpp"
#include "sim/world/step_events.hpp"
#include "sim/world/world_counters.hpp"
#include "sim/world/zeroed_grid.hpp"

namespace dustwick::sim {

// What the cleaner does to the floor, and what it has done: while it runs, a cell counts as
// covered when its centre comes within the body's radius of the path the centre swept, and each
// dusty cell loses dust at the level's rate for exactly the time its centre is under the body.
//
// A pass is one visit of the body over a cell: from its centre coming under the body to its
// leaving it, counted when the cleaner runs at some moment of the visit. Stopping and restarting
// the cleaner while the cell stays under the body goes on with the same pass, so the count says
// how often the cleaning head went over the floor, not how often a controller switched it.
//
// The motion hands it the centre's path a straight stretch at a time. Stretches at one velocity
// are joined into one sweep, and a sweep is cleaned once it is over: when the velocity changes,
// when asked, and at the end of every advance.
class CleaningLedger {
 public:
  // Keeps a reference to `grid`, which must outlive it; takes the reachable floor over from
  // `floor`.
  CleaningLedger(const RoomGrid& grid, const RobotParams& params, FloorAnalysis& floor);

  // The cleaning phase (Cleaner::cleanPhase) for what follows.
  void setPhase(int cleanPhase);
  bool cleaning() const;
  // Adds a stretch of the centre's path, `from` to `to` [m] over `seconds`, in the integration
  // step that began at `stepTime` [s].
  void sweep(Point from, Point to, double seconds, double stepTime);
  // A whole advance in one straight stretch, from `startTime` [s]: the sweep waiting to be cleaned
  // (none is: each advance ends by cleaning it).
  void sweepWhole(Point from, Point to, double duration, double startTime);
  // Cleans the sweep waiting, if any: covers its band, counts its passes and takes its dust.
  void cleanSweep();
  // Where to keep covered cells and dust falls, or none.
  void recordCells(StepEvents* events) { events_ = events; }

  const CleaningCounters& counters() const { return counters_; }
  // Reachable cells covered by each moment (the same moments the milestones use): the count at
  // k * kCoverageInterval for every k up to `time` [s].
  static constexpr double kCoverageInterval = 10;  // [s]
  std::vector<std::size_t> coveredCellsEvery(double time) const;
  double dustLeft() const;  // [dust units] summed over the grid
  bool hasDustAt(double x, double y) const { return dust_[grid_.indexAt(x, y)] > 0; }  // [m]

  // Per map cell (column, row).
  bool isReachable(int column, int row) const { return reachable_[cells_.index(column, row)] != 0; }
  bool isCovered(int column, int row) const { return covered_[cells_.index(column, row)] != 0; }
  std::uint16_t passes(int column, int row) const { return passes_[cells_.index(column, row)]; }
  float dustAt(int column, int row) const { return dust_[cells_.index(column, row)]; }

 private:
  // A stretch of the centre's path at constant velocity, waiting to be cleaned.
  struct Sweep {
    Point from, to;
    double duration = 0;   // [s]
    double startTime = 0;  // [s]
    Point lastStep;        // [m] the latest stretch added, over lastSeconds
    double lastSeconds = 0;
    bool open = false;
  };
  // A sweep being cleaned: what every cell it passes over needs.
  struct Cleaning;

  // The steps of cleaning a sweep; inline, since they run for every row and cell of every sweep.
  inline void startBand(int firstRow, Cleaning& c);
  inline void cleanRow(int row, Cleaning& c);
  inline std::pair<int, int> continuingColumns(int row, int c0, int c1,
                                               std::pair<double, double> start,
                                               const Cleaning& c) const;
  inline void beginPass(int column, int row, Cleaning& c);
  inline void continuePass(int column, int row, Cleaning& c);
  // A sweep with the cleaner off: it only follows which cells come under the body.
  void followVisits(const Sweep& s);
  void clean(int column, int row, std::size_t i, Cleaning& c);
  inline void takeDust(int column, int row, std::size_t i, double t0, double t1, const Cleaning& c);
  inline void cover(int column, int row, std::size_t i, double t0, Cleaning& c);
  void countCoveredAt(double time);
  void noteMilestones(std::vector<double>& newlyCoveredAt, std::size_t coveredBefore);

  const RoomGrid& grid_;
  RoomGrid::CellsView cells_;
  double cell_;         // [m] the grid's cell size
  int columns_, rows_;  // the map's
  double radius_;       // [m] the body's
  double rateLevel1_;   // [dust units/s]
  double rateLevel2_;   // [dust units/s]
  int cleanPhase_ = 0;
  bool dusty_ = false;  // some floor cell has dust to start with (cells only ever lose it)

  // Grids of the padded map; they start at zero and cost memory only where they are used.
  ZeroedGrid<std::uint8_t> reachable_;  // floor the body can ever cover
  ZeroedGrid<std::uint8_t> covered_;
  ZeroedGrid<std::uint16_t> passes_;
  ZeroedGrid<float> dust_;  // [dust units]
  // Set for a cell that came under the body while the cleaner was off, and not yet passed: it is
  // passed if the cleaner starts before the cell leaves the body. Kept true for the cells of band_
  // while the latest sweep had the cleaner off, the one time it is read; elsewhere it may be
  // stale.
  ZeroedGrid<std::uint8_t> unpassed_;
  bool latestSweepOff_ = false;  // the latest sweep followed had the cleaner off

  Sweep sweep_;
  std::uint32_t sweepId_ = 1;
  // The cells the latest sweep passed over, cleaning or not: per row from bandFirstRow_, the
  // columns [first, second] (empty where second < first), and the sweep's id. The next sweep goes
  // on with the visits of these cells alone; the one before that is kept only to reuse its memory.
  std::vector<std::pair<int, int>> band_, previousBand_;
  std::uint32_t bandSweepId_ = 0;
  int bandFirstRow_ = 0;

  CleaningCounters counters_;
  // Reachable cells newly covered per coverage interval (index k: moments in
  // ((k - 1) * interval, k * interval], index 0 the moment 0).
  std::vector<std::uint32_t> newlyCoveredPerInterval_;
  StepEvents* events_ = nullptr;
};

}  // namespace dustwick::sim
