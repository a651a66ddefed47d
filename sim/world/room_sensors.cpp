#include "sim/world/room_sensors.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dustwick::sim {

namespace {
constexpr double kDegree = std::numbers::pi / 180.0;
}  // namespace

RoomSensors::RoomSensors(const RoomGrid& grid, const RobotParams& params)
    : grid_{grid},
      radius_{params.radius()},
      range_{params.sensorRange},
      fieldOfView_{params.sensorFieldOfView} {
  const int samples = std::max(1, static_cast<int>(std::ceil(range_ / (grid.cellSize() / 4))));
  for (int s = samples; s >= 0; --s) sampleRings_.push_back(radius_ + 1e-6 + range_ * s / samples);
  constexpr double quarterTurn = std::numbers::pi / 2;
  frontSamples_ = sectorSamples(0);
  leftSamples_ = sectorSamples(-quarterTurn);
  rightSamples_ = sectorSamples(quarterTurn);
}

// Each sensor's sector is sampled with rays every 5 degrees at most, from the body's edge to the
// end of the range, at steps no longer than a quarter cell: rings of points at the distances
// sampleRings_ from the centre, farthest first, one point per ray (see the constructor). The points
// are kept ring by ring in the robot's frame (x ahead, y to the right) and turned with the robot at
// each query, which can then leave out the rings nearer than any obstacle.
RoomSensors::Samples RoomSensors::sectorSamples(double bearing) const {
  const double half = fieldOfView_ * kDegree / 2;
  const int rays = std::max(1, static_cast<int>(std::ceil(2 * half / (5 * kDegree))));
  Samples points;
  for (const double d : sampleRings_) {
    for (int k = 0; k <= rays; ++k) {
      const double angle = bearing - half + 2 * half * k / rays;
      points.emplace_back(d * std::cos(angle), d * std::sin(angle));
    }
  }
  return points;
}

bool RoomSensors::sectorSeesObstacle(const Pose& pose, const Samples& points, std::size_t count,
                                     double cos, double sin) const {
  // With the centre on the map, every point within the sensors' reach lies inside the margin,
  // which is wider than that reach: the cell needs no bounds check.
  const RoomMap& map = grid_.map();
  const double cell = grid_.cellSize();
  const bool onMap =
      pose.x >= 0 && pose.y >= 0 && pose.x <= map.columns * cell && pose.y <= map.rows * cell;
  const std::uint8_t* const blocked = grid_.blockedCells();
  for (std::size_t k = 0; k < count; ++k) {
    const auto [ahead, right] = points[k];
    const double x = pose.x + ahead * cos - right * sin, y = pose.y + ahead * sin + right * cos;
    if (onMap ? blocked[grid_.cellInMargin(x, y)] != 0 : grid_.obstacleAt(x, y)) return true;
  }
  return false;
}

SensorReadings RoomSensors::see(const Pose& pose, bool dust) const {
  const auto cell = grid_.paddedCell(pose.x, pose.y);
  // The sample points reach a little past the range (see sectorSamples).
  if (cell && grid_.cellLeastClearance(*cell) > radius_ + range_ + 1e-3) {
    return {false, false, false, dust};
  }
  // No obstacle is nearer the centre than the clearance of a cell's centre less the distance to
  // that centre: rings of sample points nearer than that see none. The margin covers the
  // clearance's rounding to a float and the rounding of the points' positions.
  std::size_t count = frontSamples_.size();
  if (cell) {
    const double dx = grid_.centreX(*cell) - pose.x, dy = grid_.centreY(*cell) - pose.y;
    const double toCentre = std::sqrt(dx * dx + dy * dy);
    const double clearance = grid_.cellClearance(*cell);
    const double free = clearance - 1e-6 * (1 + clearance) - toCentre;
    const std::size_t perRing = count / sampleRings_.size();
    while (count > 0 && sampleRings_[count / perRing - 1] < free) count -= perRing;
  }
  const double c = std::cos(pose.heading), s = std::sin(pose.heading);
  return {sectorSeesObstacle(pose, frontSamples_, count, c, s),
          sectorSeesObstacle(pose, leftSamples_, count, c, s),
          sectorSeesObstacle(pose, rightSamples_, count, c, s), dust};
}

}  // namespace dustwick::sim
