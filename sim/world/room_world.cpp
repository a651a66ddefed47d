#include "sim/world/room_world.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>

#include "actuators/cleaner.hpp"
#include "actuators/motors.hpp"

namespace dustwick::sim {

namespace {
constexpr double kDegree = std::numbers::pi / 180.0;

double squaredDistanceToCell(double x, double y, double x0, double y0, double size) {
  const double dx = std::max({x0 - x, 0.0, x - (x0 + size)});
  const double dy = std::max({y0 - y, 0.0, y - (y0 + size)});
  return dx * dx + dy * dy;
}
}  // namespace

RoomWorld::RoomWorld(const RoomMap& map, const RobotParams& params, std::optional<Pose> start)
    : map_{map},
      params_{params},
      radius_{params.radius()},
      cell_{map.cellSize},
      margin_{static_cast<int>(std::ceil((params.radius() + params.sensorRange) / map.cellSize)) +
              2},
      stride_{map.columns + 2 * margin_},
      paddedRows_{map.rows + 2 * margin_} {
  const auto total = static_cast<std::size_t>(stride_) * static_cast<std::size_t>(paddedRows_);
  blocked_cells_.assign(total, 1);
  reachable_.assign(total, 0);
  covered_.assign(total, 0);
  passes_.assign(total, 0);
  lastStamp_.assign(total, 0);
  dust_.assign(total, 0.0f);
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      const Cell kind = map.at(c, r);
      blocked_cells_[index(c, r)] = isObstacle(kind) ? 1 : 0;
      dust_[index(c, r)] = static_cast<float>(sim::initialDust(kind));
      initialDust_ += dust_[index(c, r)];
    }
  }
  nearObstacle_ = cellsNearObstacles(radius_);
  // The sensors' sample points reach a little past the range (see sectorSeesObstacle).
  withinSensorReach_ = cellsNearObstacles(radius_ + params.sensorRange + 1e-3);
  constexpr double quarterTurn = std::numbers::pi / 2;
  frontSamples_ = sectorSamples(0);
  leftSamples_ = sectorSamples(-quarterTurn);
  rightSamples_ = sectorSamples(quarterTurn);
  pose_ = start.value_or(
      Pose{(map.startColumn + 0.5) * cell_, (map.startRow + 0.5) * cell_, map.startHeading});
  findReachableFloor(pose_.x, pose_.y);
}

std::size_t RoomWorld::clampedIndex(int column, int row) const {
  return index(std::clamp(column, -margin_, map_.columns + margin_ - 1),
               std::clamp(row, -margin_, map_.rows + margin_ - 1));
}

std::size_t RoomWorld::indexAt(double x, double y) const {
  return clampedIndex(static_cast<int>(std::floor(x / cell_)),
                      static_cast<int>(std::floor(y / cell_)));
}

// Marks the cells some point of which lies closer than `distance` to an obstacle cell. Anywhere
// else a question about that distance is answered without looking further, which keeps the
// common case, open floor, cheap.
std::vector<std::uint8_t> RoomWorld::cellsNearObstacles(double distance) const {
  std::vector<std::uint8_t> near(blocked_cells_.size(), 0);
  const int reach = static_cast<int>(std::ceil(distance / cell_)) + 1;
  std::vector<std::pair<int, int>> offsets;
  for (int dr = -reach; dr <= reach; ++dr) {
    for (int dc = -reach; dc <= reach; ++dc) {
      const double gx = std::max(0, std::abs(dc) - 1) * cell_;
      const double gy = std::max(0, std::abs(dr) - 1) * cell_;
      if (gx * gx + gy * gy < distance * distance) offsets.emplace_back(dc, dr);
    }
  }
  // The nearest obstacle to any free point lies on an obstacle cell next to a free cell, so the
  // obstacle cells enclosed by others (most of the margin) need no marking.
  auto blockedAt = [&](int c, int r) {
    return c < 0 || r < 0 || c >= stride_ || r >= paddedRows_ ||
           blocked_cells_[static_cast<std::size_t>(r * stride_ + c)];
  };
  for (int r = 0; r < paddedRows_; ++r) {
    for (int c = 0; c < stride_; ++c) {
      if (!blockedAt(c, r)) continue;
      if (blockedAt(c - 1, r) && blockedAt(c + 1, r) && blockedAt(c, r - 1) &&
          blockedAt(c, r + 1)) {
        continue;
      }
      for (auto [dc, dr] : offsets) {
        const int nc = c + dc, nr = r + dr;
        if (nc >= 0 && nc < stride_ && nr >= 0 && nr < paddedRows_) {
          near[static_cast<std::size_t>(nr * stride_ + nc)] = 1;
        }
      }
    }
  }
  return near;
}

bool RoomWorld::bodyOverlapsObstacle(double x, double y) const {
  if (!nearObstacle_[indexAt(x, y)]) return false;
  const int c0 = static_cast<int>(std::floor((x - radius_) / cell_));
  const int c1 = static_cast<int>(std::floor((x + radius_) / cell_));
  const int r0 = static_cast<int>(std::floor((y - radius_) / cell_));
  const int r1 = static_cast<int>(std::floor((y + radius_) / cell_));
  const double r2 = radius_ * radius_;
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      if (blocked_cells_[clampedIndex(c, r)] &&
          squaredDistanceToCell(x, y, c * cell_, r * cell_, cell_) < r2) {
        return true;
      }
    }
  }
  return false;
}

// The floor the body can cover: every cell within the radius of some cell centre that the body
// can reach from its start through centres where it fits.
// Robot centres are sampled every half cell: fine enough that floor beside a wall counts as
// reachable even where the cells are coarse next to the body.
void RoomWorld::findReachableFloor(double startX, double startY) {
  const double half = cell_ / 2;
  const int width = 2 * map_.columns + 1, height = 2 * map_.rows + 1;  // points at i * half
  const auto id = [&](int i, int j) {
    return static_cast<std::size_t>(j) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(i);
  };
  const int si = static_cast<int>(std::lround(startX / half));
  const int sj = static_cast<int>(std::lround(startY / half));
  if (si < 0 || sj < 0 || si >= width || sj >= height) return;
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(width) *
                                 static_cast<std::size_t>(height));
  std::deque<std::pair<int, int>> queue{{si, sj}};
  seen[id(si, sj)] = 1;
  const double r2 = radius_ * radius_;
  while (!queue.empty()) {
    const auto [i, j] = queue.front();
    queue.pop_front();
    const double x = i * half, y = j * half;
    if (bodyOverlapsObstacle(x, y)) continue;
    // Every floor cell whose centre lies under the body here can be covered.
    const int c0 = std::max(0, static_cast<int>(std::floor((x - radius_) / cell_)));
    const int c1 = std::min(map_.columns - 1, static_cast<int>(std::floor((x + radius_) / cell_)));
    const int r0 = std::max(0, static_cast<int>(std::floor((y - radius_) / cell_)));
    const int r1 = std::min(map_.rows - 1, static_cast<int>(std::floor((y + radius_) / cell_)));
    for (int r = r0; r <= r1; ++r) {
      const double dy = (r + 0.5) * cell_ - y;
      for (int c = c0; c <= c1; ++c) {
        const double dx = (c + 0.5) * cell_ - x;
        auto& mark = reachable_[index(c, r)];
        if (mark || dx * dx + dy * dy > r2 || blocked_cells_[index(c, r)]) continue;
        mark = 1;
        ++reachableCount_;
      }
    }
    for (auto [di, dj] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      const int ni = i + di, nj = j + dj;
      if (ni < 0 || nj < 0 || ni >= width || nj >= height || seen[id(ni, nj)]) continue;
      seen[id(ni, nj)] = 1;
      queue.emplace_back(ni, nj);
    }
  }
}

void RoomWorld::advance(double seconds, int driveStatus, int cleanPhase) {
  blocked_ = false;
  cleanPhase_ = cleanPhase;
  // The heading only changes while turning, and a turn does not move the body.
  const double dirX = std::cos(pose_.heading), dirY = std::sin(pose_.heading);
  const double step = std::chrono::duration<double>(params_.step).count();
  const double turnRate = params_.turnRate * kDegree;
  // Cells are cleaned at least every half cell of travel, so no cell the body passes is skipped.
  const double stampSpacing = cell_ / 2;
  for (double left = seconds; left > 1e-12; left -= step) {
    const double dt = std::min(step, left);
    switch (driveStatus) {
      case kDriveForward:
        moveStraight(dirX, dirY, params_.forwardSpeed * dt);
        break;
      case kDriveBackingOff:
        moveStraight(dirX, dirY, -params_.backwardSpeed * dt);
        break;
      case kDriveTurningLeft:
        pose_.heading -= turnRate * dt;
        break;
      case kDriveTurningRight:
        pose_.heading += turnRate * dt;
        break;
      default:
        break;
    }
    time_ += dt;
    sinceStamp_ += dt;
    if (movedSinceStamp_ >= stampSpacing) stamp();
    if (stepObserver_) stepObserver_(*this);
  }
  pose_.heading = std::remainder(pose_.heading, 2 * std::numbers::pi);
  stamp();
}

void RoomWorld::moveStraight(double dx, double dy, double distance) {
  if (blocked_) return;
  double travelled = distance;
  if (bodyOverlapsObstacle(pose_.x + dx * distance, pose_.y + dy * distance)) {
    // Find the contact point along this step by bisection, to well under a millimetre.
    double free = 0, hit = 1;
    for (int i = 0; i < 12; ++i) {
      const double mid = (free + hit) / 2;
      if (bodyOverlapsObstacle(pose_.x + dx * distance * mid, pose_.y + dy * distance * mid)) {
        hit = mid;
      } else {
        free = mid;
      }
    }
    travelled = distance * free;
    blocked_ = true;
  }
  pose_.x += dx * travelled;
  pose_.y += dy * travelled;
  (travelled > 0 ? forwardDistance_ : backwardDistance_) += std::abs(travelled);
  movedSinceStamp_ += std::abs(travelled);
}

// Cleans the cells under the body for the time since the last stamp.
void RoomWorld::stamp() {
  const double elapsed = sinceStamp_;
  sinceStamp_ = 0;
  movedSinceStamp_ = 0;
  if (cleanPhase_ == kNotCleaning) return;
  const double rate =
      cleanPhase_ == kCleaningLevel2 ? params_.cleanRateLevel2 : params_.cleanRateLevel1;
  const auto removed = static_cast<float>(rate * elapsed);
  const int c0 = static_cast<int>(std::floor((pose_.x - radius_) / cell_));
  const int c1 = static_cast<int>(std::floor((pose_.x + radius_) / cell_));
  const int r0 = static_cast<int>(std::floor((pose_.y - radius_) / cell_));
  const int r1 = static_cast<int>(std::floor((pose_.y + radius_) / cell_));
  const double r2 = radius_ * radius_;
  const std::uint32_t id = stampId_++;
  for (int r = std::max(r0, 0); r <= std::min(r1, map_.rows - 1); ++r) {
    const double cy = (r + 0.5) * cell_ - pose_.y;
    for (int c = std::max(c0, 0); c <= std::min(c1, map_.columns - 1); ++c) {
      const double cx = (c + 0.5) * cell_ - pose_.x;
      if (cx * cx + cy * cy > r2) continue;
      const std::size_t i = index(c, r);
      if (blocked_cells_[i]) continue;
      if (lastStamp_[i] + 1 != id && passes_[i] < UINT16_MAX) ++passes_[i];
      lastStamp_[i] = id;
      if (dust_[i] > 0) dust_[i] = std::max(0.0f, dust_[i] - removed);
      if (!covered_[i]) {
        covered_[i] = 1;
        if (reachable_[i]) ++coveredCount_;
      }
    }
  }
  for (std::size_t m = 0; m < kMilestones.size(); ++m) {
    if (milestoneTimes_[m] < 0 && coverage() >= kMilestones[m]) milestoneTimes_[m] = time_;
  }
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
// end of the range, at steps no longer than a quarter cell. The points are kept in the robot's
// frame (x ahead, y to the right) and turned with the robot at each query.
std::vector<std::pair<double, double>> RoomWorld::sectorSamples(double bearing) const {
  const double half = params_.sensorFieldOfView * kDegree / 2;
  const int rays = std::max(1, static_cast<int>(std::ceil(2 * half / (5 * kDegree))));
  const double reach = params_.sensorRange;
  const int samples = std::max(1, static_cast<int>(std::ceil(reach / (cell_ / 4))));
  std::vector<std::pair<double, double>> points;
  for (int k = 0; k <= rays; ++k) {
    const double angle = bearing - half + 2 * half * k / rays;
    for (int s = 0; s <= samples; ++s) {
      const double d = radius_ + 1e-6 + reach * s / samples;
      points.emplace_back(d * std::cos(angle), d * std::sin(angle));
    }
  }
  return points;
}

bool RoomWorld::sectorSeesObstacle(const std::vector<std::pair<double, double>>& points, double cos,
                                   double sin) const {
  for (const auto& [ahead, right] : points) {
    if (obstacleAt(pose_.x + ahead * cos - right * sin, pose_.y + ahead * sin + right * cos)) {
      return true;
    }
  }
  return false;
}

SensorReadings RoomWorld::sense() const {
  const bool dust = dust_[indexAt(pose_.x, pose_.y)] > 0;
  if (!withinSensorReach_[indexAt(pose_.x, pose_.y)]) return {false, false, false, dust};
  const double c = std::cos(pose_.heading), s = std::sin(pose_.heading);
  return {sectorSeesObstacle(frontSamples_, c, s), sectorSeesObstacle(leftSamples_, c, s),
          sectorSeesObstacle(rightSamples_, c, s), dust};
}

}  // namespace dustwick::sim
