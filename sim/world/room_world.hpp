#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/world/robot_params.hpp"
#include "sim/world/room_map.hpp"
#include "sim/world/world.hpp"

namespace dustwick::sim {

struct Pose {
  double x = 0;        // [m] from the map's left edge
  double y = 0;        // [m] down from the map's top edge
  double heading = 0;  // [rad] clockwise from +x
};

// A room with a disc-shaped robot in it. The robot moves by a drive status (the values of
// Motors::driveStatus) in fixed steps; it never enters an obstacle: a blocked move ends at contact
// and the robot stays there, pushing, until the status changes. While it cleans, the cells under
// its body count as covered and lose dust at the rate of the cleaning phase.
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
  // True when a disc of the body's size centred at (x, y) overlaps an obstacle.
  bool bodyOverlapsObstacle(double x, double y) const;
  // The robot is pushing against an obstacle and has not moved since.
  bool blocked() const { return blocked_; }

  double forwardDistance() const { return forwardDistance_; }    // [m]
  double backwardDistance() const { return backwardDistance_; }  // [m]
  std::size_t reachableCells() const { return reachableCount_; }
  std::size_t coveredCells() const { return coveredCount_; }
  double coverage() const;  // [0..1] of the reachable floor
  double initialDust() const { return initialDust_; }
  double dustLeft() const;               // [dust units]
  double time() const { return time_; }  // [s] simulated since construction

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

  // Called after every integration step, for tests that watch the motion.
  void onStep(std::function<void(const RoomWorld&)> observer) {
    stepObserver_ = std::move(observer);
  }

 private:
  std::size_t index(int column, int row) const {
    return static_cast<std::size_t>(row + margin_) * static_cast<std::size_t>(stride_) +
           static_cast<std::size_t>(column + margin_);
  }
  std::size_t clampedIndex(int column, int row) const;
  std::size_t indexAt(double x, double y) const;
  bool obstacleAt(double x, double y) const { return blocked_cells_[indexAt(x, y)] != 0; }
  std::vector<std::pair<double, double>> sectorSamples(double bearing) const;
  bool sectorSeesObstacle(const std::vector<std::pair<double, double>>& points, double cos,
                          double sin) const;
  std::vector<std::uint8_t> cellsNearObstacles(double distance) const;
  void findReachableFloor(double startX, double startY);
  void moveStraight(double dx, double dy, double distance);
  void stamp();

  RoomMap map_;
  RobotParams params_;
  double radius_;
  double cell_;
  int margin_;
  int stride_;
  int paddedRows_;

  std::vector<std::uint8_t> blocked_cells_;
  std::vector<std::uint8_t> nearObstacle_;       // the body may overlap an obstacle from here
  std::vector<std::uint8_t> withinSensorReach_;  // a sensor may see an obstacle from here
  std::vector<std::uint8_t> reachable_;          // floor the body can ever cover
  std::vector<std::uint8_t> covered_;
  std::vector<std::uint16_t> passes_;
  std::vector<std::uint32_t> lastStamp_;
  std::vector<float> dust_;
  std::vector<std::pair<double, double>> frontSamples_, leftSamples_, rightSamples_;

  Pose pose_;
  bool blocked_ = false;
  int cleanPhase_ = 0;
  double sinceStamp_ = 0;       // [s] since the body last cleaned the cells under it
  double movedSinceStamp_ = 0;  // [m]
  std::uint32_t stampId_ = 1;
  double forwardDistance_ = 0;
  double backwardDistance_ = 0;
  std::size_t reachableCount_ = 0;
  std::size_t coveredCount_ = 0;
  double initialDust_ = 0;
  double time_ = 0;
  std::array<double, 3> milestoneTimes_{-1, -1, -1};
  std::function<void(const RoomWorld&)> stepObserver_;
};

}  // namespace dustwick::sim
