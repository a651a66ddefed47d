#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "sim/base/sensors.hpp"
#include "sim/maps/pose.hpp"
#include "sim/world/robot_params.hpp"
#include "sim/world/room_grid.hpp"

namespace dustwick::sim {

// What the three obstacle sensors see from a pose: each looks over its sector for blocked cells
// of the grid, from the body's edge to the end of its range.
class RoomSensors {
 public:
  // Keeps a reference to `grid`, which must outlive it.
  RoomSensors(const RoomGrid& grid, const RobotParams& params);

  // The readings at `pose`, with `dust` as the dust sensor's.
  SensorReadings see(const Pose& pose, bool dust) const;

 private:
  using Samples = std::vector<std::pair<double, double>>;
  Samples sectorSamples(double bearing) const;
  // True when one of the first `count` of `points` lies in an obstacle, with the robot at `pose`
  // and its heading at (cos, sin).
  bool sectorSeesObstacle(const Pose& pose, const Samples& points, std::size_t count, double cos,
                          double sin) const;

  const RoomGrid& grid_;
  double radius_;                    // [m] the body's
  double range_;                     // [m] the sensors'
  double fieldOfView_;               // [deg] each sensor's
  std::vector<double> sampleRings_;  // [m] the samples' distances from the centre, farthest first
  Samples frontSamples_, leftSamples_, rightSamples_;
};

}  // namespace dustwick::sim
