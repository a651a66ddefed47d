#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/maps/pose.hpp"
#include "sim/maps/room_map.hpp"
#include "sim/world/robot_params.hpp"
#include "sim/world/room_entries.hpp"
#include "sim/world/world.hpp"
#include "sim/world/zeroed_grid.hpp"

namespace dustwick::sim {

struct Point {
  double x = 0;  // [m]
  double y = 0;  // [m]
};

// A room with a disc-shaped robot in it. The robot moves by a drive status (the values of
// Motors::driveStatus) in fixed steps and never enters an obstacle. A move that meets an obstacle
// keeps the part of the motion that runs along the obstacle's surface at the contact and loses
// the part that pushes into it, so a robot pressed against a wall at an angle slides along it; in
// a concave corner, where every direction of its motion is blocked, it stops and pushes.
//
// While the cleaner runs, a cell counts as covered when its centre comes within the body's radius
// of the path the centre swept, and each dusty cell loses dust at the level's rate for exactly the
// time its centre is under the body.
//
// The grid carries a margin of obstacle cells around the map, wider than the body and sensor
// reach, so that no query near the edge needs a bounds check.
class RoomWorld final : public World {
 public:
  // The robot starts at `start` if given, else where the map puts it.
  RoomWorld(const RoomMap& map, const RobotParams& params, std::optional<Pose> start = {});

  // Runs the robot for `seconds` under a fixed drive status and cleaning phase.
  void advance(double seconds, int driveStatus, int cleanPhase) override;
  SensorReadings sense(double) override { return sense(); }
  SensorReadings sense() const;

  const Pose& pose() const { return pose_; }
  // True when a disc of the body's size centred at (x, y) [m] overlaps an obstacle.
  bool bodyOverlapsObstacle(double x, double y) const;
  // The last advance met an obstacle: part of the motion asked for was lost at a contact.
  bool blocked() const { return blocked_; }
  // [s] spent driving forward or backward while held in place by an obstacle.
  double pushingTime() const { return pushingTime_; }

  double forwardDistance() const { return forwardDistance_; }    // [m] path driven forward
  double backwardDistance() const { return backwardDistance_; }  // [m] path driven backward
  std::size_t reachableCells() const { return reachableCount_; }
  std::size_t coveredCells() const { return coveredCount_; }
  double coverage() const;  // [0..1] of the reachable floor
  double initialDust() const { return initialDust_; }
  double dustLeft() const;               // [dust units]
  double time() const { return time_; }  // [s] simulated since construction
  // [m] the lattice step of the reachable-floor computation, which bounds its error.
  double latticeSpacing() const { return latticeSpacing_; }

  // Cleaning passes. A pass over a cell begins when the cell's centre comes under the body while
  // the cleaner runs, and ends when it leaves the body or the cleaner stops. Over the covered
  // reachable floor: the passes summed, and the cells passed more than once.
  std::uint64_t passesOverCovered() const { return passSum_; }
  std::size_t cellsPassedAgain() const { return repeatedCount_; }
  // [rad] turned in place, summed without sign.
  double rotation() const { return rotation_; }
  // Contacts: one begins when a move is first blocked or deflected by an obstacle, and ends when
  // the body moves freely again (turning and standing leave it as it is).
  int contacts() const { return contacts_; }
  // Reachable cells covered by each moment (the same moments the milestones use): the count at
  // k * kCoverageInterval for every k up to `time` [s].
  static constexpr double kCoverageInterval = 10;  // [s]
  std::vector<std::size_t> coveredCellsEvery(double time) const;

  // The simulated time [s] at which coverage first reached each of kMilestones, or a negative
  // value while it has not.
  static constexpr std::array<double, 3> kMilestones{0.5, 0.8, 0.9};
  const std::array<double, 3>& milestoneTimes() const { return milestoneTimes_; }

  // Per map cell (column, row), for pictures.
  bool isReachable(int column, int row) const { return reachable_[index(column, row)] != 0; }
  bool isCovered(int column, int row) const { return covered_[index(column, row)] != 0; }
  std::uint16_t passes(int column, int row) const { return passes_[index(column, row)]; }
  float dustAt(int column, int row) const { return dust_[index(column, row)]; }
  const RoomMap& map() const { return map_; }
  // When the robot first entered each of the map's rooms; none for a map without rooms.
  const RoomEntries* roomEntries() const { return roomEntries_ ? &*roomEntries_ : nullptr; }

  // Called after every integration step, for tests and views that watch the motion. While an
  // observer is set, coverage is brought up to date at every step.
  void onStep(std::function<void(const RoomWorld&)> observer) {
    stepObserver_ = std::move(observer);
  }
  // The centre's path through the latest step, for observers: where it started, then the end of
  // each straight stretch (a contact bends the path). Kept only while an observer is set.
  const std::vector<Point>& stepPath() const { return stepPath_; }

  // For a replay of the run. onBend: called with the time [s] and pose wherever a contact bends
  // or stops the centre's path within a step, so that straight lines between the poses at the
  // ends of each advance and these reproduce the path. onCovered: called once per cell as it
  // first counts as covered, with the time [s] it came under the body and whether it is part of
  // the reachable floor. Neither changes what the world computes.
  void onBend(std::function<void(double, const Pose&)> observer) {
    bendObserver_ = std::move(observer);
  }
  void onCovered(std::function<void(int column, int row, double time, bool reachable)> observer) {
    coverObserver_ = std::move(observer);
  }
  // Also for a replay: called whenever a cell loses dust, with the time [s] the cell's centre came
  // under the body, the time it stopped losing dust (it left the body, or its dust ran out), and
  // its dust before and after [dust units]. In between, the dust fell at a constant rate.
  void onDust(
      std::function<void(int column, int row, double from, double until, float before, float after)>
          observer) {
    dustObserver_ = std::move(observer);
  }

 private:
  using Vec = Point;
  // A straight face of obstacle cells that borders floor: the line x = at (vertical) or y = at,
  // from `from` to `to` along it, with the floor on the side the normal's sign points to.
  struct Face {
    bool vertical;
    double at, from, to;
    double normal;  // +1 or -1
  };
  struct Contact {
    double fraction;  // [0..1] of the move done when the body touches
    Vec normal;       // unit, from the obstacle towards the body's centre
    int obstacle;     // which: an index of faces_, or faces_.size() plus one of corners_
  };
  // A stretch of the centre's path at constant velocity, waiting to be cleaned.
  struct Sweep {
    Vec from, to;
    double duration = 0;   // [s]
    double startTime = 0;  // [s]
    Vec lastStep;          // [m] the latest stretch added, over lastSeconds
    double lastSeconds = 0;
    bool open = false;
  };

  std::size_t index(int column, int row) const {
    return static_cast<std::size_t>(row + margin_) * static_cast<std::size_t>(stride_) +
           static_cast<std::size_t>(column + margin_);
  }
  std::size_t clampedIndex(int column, int row) const;
  std::size_t indexAt(double x, double y) const;
  // The padded cell holding (x, y) [m], or none beyond the margin: only a body that started
  // inside an obstacle ever gets there, and everything there counts as obstacle.
  std::optional<std::size_t> paddedCell(double x, double y) const {
    const double column = (x + marginWidth_) * perCell_, row = (y + marginWidth_) * perCell_;
    if (!(column >= 0 && row >= 0 && column < stride_ && row < paddedRows_)) return std::nullopt;
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(stride_) +
           static_cast<std::size_t>(column);
  }
  // The padded cell holding (x, y) [m], for a point known to lie within the margin: as
  // paddedCell(), without its bounds check.
  std::size_t cellInMargin(double x, double y) const {
    return static_cast<std::size_t>((y + marginWidth_) * perCell_) *
               static_cast<std::size_t>(stride_) +
           static_cast<std::size_t>((x + marginWidth_) * perCell_);
  }
  bool obstacleAt(double x, double y) const {
    const auto cell = paddedCell(x, y);
    return !cell || blocked_cells_[*cell] != 0;
  }
  // [m] a lower bound of the distance from (x, y) to the nearest obstacle.
  double clearanceAt(double x, double y) const;
  std::vector<std::pair<double, double>> sectorSamples(double bearing) const;
  // True when one of the first `count` of `points` lies in an obstacle, with the robot's heading
  // at (cos, sin).
  bool sectorSeesObstacle(const std::vector<std::pair<double, double>>& points, std::size_t count,
                          double cos, double sin) const;

  // Motion (room_motion.cpp).
  bool advanceUnhindered(double seconds, int driveStatus);
  double move(Vec wanted, double asked, double seconds);
  double moveAgainstObstacles(Vec wanted, double asked, double seconds);
  std::optional<Contact> firstContact(Vec move) const;
  // An obstacle holding the body: the unit normal from it towards the centre, and the gap [m].
  struct Hold {
    Vec normal;
    double gap = 0;
  };
  std::optional<Hold> holdOf(int obstacle, double tolerance) const;
  std::optional<Vec> pocketMotion(const int* met, int count, Vec drive, Vec slide,
                                  double tolerance) const;
  double nearestObstacle() const;
  void gatherNearbyObstacles(double reach);

  // The centre's straight move from `from` to `to` between the times t0 and t1 [s], for the
  // rooms' first entries.
  void notePath(Vec from, Vec to, double t0, double t1) {
    if (roomEntries_) roomEntries_->pass({from.x, from.y}, {to.x, to.y}, t0, t1);
  }

  // Cleaning (room_cleaning.cpp).
  void sweep(Vec from, Vec to, double seconds);
  void cleanSweep();
  void noteMilestones(std::vector<double>& newlyCoveredAt, std::size_t coveredBefore);
  void countCoveredAt(double time);

  RoomMap map_;
  RobotParams params_;
  double radius_;
  double cell_;
  int margin_;
  int stride_;
  int paddedRows_;
  double marginWidth_;   // [m]
  double perCell_;       // [1/m] cells per metre
  double halfDiagonal_;  // [m] from a cell's centre to its corners

  // Grids of the padded map; those that start at zero cost memory only where they are used.
  ZeroedGrid<std::uint8_t> blocked_cells_;
  ZeroedGrid<float> clearance_;         // [m] from each cell centre to the nearest obstacle
  ZeroedGrid<std::uint8_t> reachable_;  // floor the body can ever cover
  ZeroedGrid<std::uint8_t> covered_;
  ZeroedGrid<std::uint16_t> passes_;
  ZeroedGrid<float> dust_;
  std::vector<std::pair<double, double>> frontSamples_, leftSamples_, rightSamples_;
  std::vector<double> sampleRings_;  // [m] the samples' distances from the centre, farthest first

  // The obstacle boundary near `nearbyCentre_`, complete within `nearbyReach_` of it.
  std::vector<Face> faces_;
  std::vector<Vec> corners_;
  Vec nearbyCentre_;
  double nearbyReach_ = -1;  // [m] negative: nothing gathered yet
  double freeTravel_ = -1;   // [m] the centre can move this far in any direction without contact

  Pose pose_;
  bool blocked_ = false;
  int cleanPhase_ = 0;
  Sweep sweep_;
  std::uint32_t sweepId_ = 1;
  // The cells the latest cleaned sweep passed over: per row from bandFirstRow_, the columns
  // [first, second] (empty where second < first), and the sweep's id. The next sweep goes on with
  // the passes of these cells alone; the one before that is kept only to reuse its memory.
  std::vector<std::pair<int, int>> band_, previousBand_;
  std::uint32_t bandSweepId_ = 0;
  int bandFirstRow_ = 0;
  double forwardDistance_ = 0;
  double backwardDistance_ = 0;
  double pushingTime_ = 0;
  std::size_t reachableCount_ = 0;
  std::size_t coveredCount_ = 0;
  double latticeSpacing_ = 0;
  // The figures above: passes over covered cells, cells passed again, rotation [rad], contacts,
  // and reachable cells newly covered per coverage interval (index k: moments in
  // ((k - 1) * interval, k * interval], index 0 the moment 0).
  std::uint64_t passSum_ = 0;
  std::size_t repeatedCount_ = 0;
  double rotation_ = 0;
  int contacts_ = 0;
  bool inContact_ = false;
  std::vector<std::uint32_t> newlyCoveredPerInterval_;
  double initialDust_ = 0;
  bool dusty_ = false;  // some floor cell has dust to start with (cells only ever lose it)
  double time_ = 0;
  std::array<double, 3> milestoneTimes_{-1, -1, -1};
  std::function<void(const RoomWorld&)> stepObserver_;
  std::vector<Point> stepPath_;
  std::function<void(double, const Pose&)> bendObserver_;
  std::function<void(int, int, double, bool)> coverObserver_;
  std::function<void(int, int, double, double, float, float)> dustObserver_;
  std::optional<RoomEntries> roomEntries_;
};

}  // namespace dustwick::sim
