#include "sim/world/room_world.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/world/reachable_floor.hpp"

namespace dustwick::sim {

namespace {
constexpr double kDegree = std::numbers::pi / 180.0;

}  // namespace

RoomWorld::RoomWorld(const RoomMap& map, const RobotParams& params, std::optional<Pose> start)
    : map_{map},
      params_{params},
      radius_{params.radius()},
      cell_{map.cellSize},
      margin_{static_cast<int>(std::ceil((params.radius() + params.sensorRange) / map.cellSize)) +
              2},
      stride_{map.columns + 2 * margin_},
      paddedRows_{map.rows + 2 * margin_},
      marginWidth_{margin_ * map.cellSize},
      perCell_{1.0 / map.cellSize},
      halfDiagonal_{map.cellSize * std::numbers::sqrt2 / 2} {
  const auto total = static_cast<std::size_t>(stride_) * static_cast<std::size_t>(paddedRows_);
  blocked_cells_.assign(total, 1);
  covered_.resize(total);
  passes_.resize(total);
  dust_.resize(total);
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      const Cell kind = map.at(c, r);
      blocked_cells_[index(c, r)] = isObstacle(kind) ? 1 : 0;
      const auto dust = static_cast<float>(sim::initialDust(map, c, r));
      if (dust != 0) dust_[index(c, r)] = dust;  // bare floor leaves the grid's page untouched
      if (dust > 0 && !isObstacle(kind)) dusty_ = true;
      initialDust_ += dust;
    }
  }
  const double reach = params_.sensorRange;
  const int samples = std::max(1, static_cast<int>(std::ceil(reach / (cell_ / 4))));
  for (int s = samples; s >= 0; --s) sampleRings_.push_back(radius_ + 1e-6 + reach * s / samples);
  constexpr double quarterTurn = std::numbers::pi / 2;
  frontSamples_ = sectorSamples(0);
  leftSamples_ = sectorSamples(-quarterTurn);
  rightSamples_ = sectorSamples(quarterTurn);
  pose_ = start.value_or(
      Pose{(map.startColumn + 0.5) * cell_, (map.startRow + 0.5) * cell_, map.startHeading});

  // Laid out with the world's margin, so its grids are taken over rather than copied.
  FloorAnalysis floor = analyseFloor(map, radius_, pose_.x, pose_.y, margin_);
  latticeSpacing_ = floor.latticeSpacing;
  reachableCount_ = floor.reachableCount;
  clearance_ = std::move(floor.clearance);
  reachable_ = std::move(floor.reachable);
  if (map_.rooms) {
    roomEntries_.emplace(*map_.rooms);
    notePath({pose_.x, pose_.y}, {pose_.x, pose_.y}, 0, 0);  // the room it starts in
  }
}

std::size_t RoomWorld::clampedIndex(int column, int row) const {
  return index(std::clamp(column, -margin_, map_.columns + margin_ - 1),
               std::clamp(row, -margin_, map_.rows + margin_ - 1));
}

std::size_t RoomWorld::indexAt(double x, double y) const {
  return clampedIndex(static_cast<int>(std::floor(x / cell_)),
                      static_cast<int>(std::floor(y / cell_)));
}

// The clearance of the cell's centre, less the farthest any point of the cell lies from it.
double RoomWorld::clearanceAt(double x, double y) const {
  const auto cell = paddedCell(x, y);
  return cell ? clearance_[*cell] - halfDiagonal_ : -1.0;
}

bool RoomWorld::bodyOverlapsObstacle(double x, double y) const {
  return clearanceAt(x, y) < radius_ && discOverlapsObstacle(map_, x, y, radius_);
}

double RoomWorld::coverage() const {
  return reachableCount_ == 0
             ? 0.0
             : static_cast<double>(coveredCount_) / static_cast<double>(reachableCount_);
}

double RoomWorld::dustLeft() const {
  double sum = 0;
  for (float d : dust_) sum += d;
  return sum;
}

// Each sensor's sector is sampled with rays every 5 degrees at most, from the body's edge to the
// end of the range, at steps no longer than a quarter cell: rings of points at the distances
// sampleRings_ from the centre, farthest first, one point per ray (see the constructor). The points
// are kept ring by ring in the robot's frame (x ahead, y to the right) and turned with the robot at
// each query, which can then leave out the rings nearer than any obstacle.
std::vector<std::pair<double, double>> RoomWorld::sectorSamples(double bearing) const {
  const double half = params_.sensorFieldOfView * kDegree / 2;
  const int rays = std::max(1, static_cast<int>(std::ceil(2 * half / (5 * kDegree))));
  std::vector<std::pair<double, double>> points;
  for (const double d : sampleRings_) {
    for (int k = 0; k <= rays; ++k) {
      const double angle = bearing - half + 2 * half * k / rays;
      points.emplace_back(d * std::cos(angle), d * std::sin(angle));
    }
  }
  return points;
}

bool RoomWorld::sectorSeesObstacle(const std::vector<std::pair<double, double>>& points,
                                   std::size_t count, double cos, double sin) const {
  // With the centre on the map, every point within the sensors' reach lies inside the margin,
  // which is wider than that reach: the cell needs no bounds check.
  const bool onMap = pose_.x >= 0 && pose_.y >= 0 && pose_.x <= map_.columns * cell_ &&
                     pose_.y <= map_.rows * cell_;
  for (std::size_t k = 0; k < count; ++k) {
    const auto [ahead, right] = points[k];
    const double x = pose_.x + ahead * cos - right * sin, y = pose_.y + ahead * sin + right * cos;
    if (onMap ? blocked_cells_[cellInMargin(x, y)] != 0 : obstacleAt(x, y)) {
      return true;
    }
  }
  return false;
}

SensorReadings RoomWorld::sense() const {
  const bool dust = dust_[indexAt(pose_.x, pose_.y)] > 0;
  const auto cell = paddedCell(pose_.x, pose_.y);
  // The sample points reach a little past the range (see sectorSamples).
  if (cell && clearance_[*cell] - halfDiagonal_ > radius_ + params_.sensorRange + 1e-3) {
    return {false, false, false, dust};
  }
  // No obstacle is nearer the centre than the clearance of a cell's centre less the distance to
  // that centre: rings of sample points nearer than that see none. The margin covers the
  // clearance's rounding to a float and the rounding of the points' positions.
  std::size_t count = frontSamples_.size();
  if (cell) {
    const double column = static_cast<double>(*cell % static_cast<std::size_t>(stride_));
    const double row = static_cast<double>(*cell / static_cast<std::size_t>(stride_));
    const double dx = (column + 0.5) * cell_ - marginWidth_ - pose_.x;
    const double dy = (row + 0.5) * cell_ - marginWidth_ - pose_.y;
    const double toCentre = std::sqrt(dx * dx + dy * dy);
    const double clearance = clearance_[*cell];
    const double free = clearance - 1e-6 * (1 + clearance) - toCentre;
    const std::size_t perRing = count / sampleRings_.size();
    while (count > 0 && sampleRings_[count / perRing - 1] < free) count -= perRing;
  }
  const double c = std::cos(pose_.heading), s = std::sin(pose_.heading);
  return {sectorSeesObstacle(frontSamples_, count, c, s),
          sectorSeesObstacle(leftSamples_, count, c, s),
          sectorSeesObstacle(rightSamples_, count, c, s), dust};
}

}  // namespace dustwick::sim
