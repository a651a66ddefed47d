// What the cleaner does to the floor: the band the body sweeps while it runs counts as covered,
// and dust leaves each cell for exactly as long as the cell's centre is under the body.
#include <algorithm>
#include <cmath>

#include "actuators/cleaner.hpp"
#include "sim/world/disc_pass.hpp"
#include "sim/world/room_world.hpp"

namespace dustwick::sim {

namespace {
// std::ceil and std::floor to an int, for values well within its range: the same answers, without
// the general rounding sequence that a build for every x86-64 puts in their place.
int ceilToInt(double v) {
  const int t = static_cast<int>(v);  // towards zero
  return t + (t < v);
}
int floorToInt(double v) {
  const int t = static_cast<int>(v);
  return t - (t > v);
}

// The share [t0, t1] of a straight move from (ax, ay) by (dx, dy) during which a point at
// (cx, cy) lies within `radius`; t0 > t1 when it never does.
std::pair<double, double> timeWithin(double ax, double ay, double dx, double dy, double cx,
                                     double cy, double radius) {
  const double wx = ax - cx, wy = ay - cy;
  const double a = dx * dx + dy * dy;
  const double c = wx * wx + wy * wy - radius * radius;
  if (a == 0) return c <= 0 ? std::pair{0.0, 1.0} : std::pair{1.0, 0.0};
  const double b = 2 * (wx * dx + wy * dy);
  const std::optional<DiscPass> pass = discPass(a, b, c);
  if (!pass) return {1.0, 0.0};
  return {std::max(0.0, pass->enter), std::min(1.0, pass->leave)};
}

// The band a sweep covers: every point within the radius of the segment from `a` to `b`. Built
// once per sweep; across() is then a few operations per row of cells.
class Band {
 public:
  Band(Point a, Point b, double radius) : a_{a}, b_{b}, radius2_{radius * radius} {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    if (length == 0) return;
    // Between the end discs: |(p - a) x u| <= radius and 0 <= (p - a) . u <= length, each linear
    // in x along a row; stored as x = x0 + k * (y - a.y) for both limits of each.
    const double ux = dx / length, uy = dy / length;
    straight_ = true;
    if (uy != 0) {  // (p - a) x u = (x - a.x) uy - (y - a.y) ux, between -radius and radius
      sideSlope_ = ux / uy;
      sideHalf_ = std::abs(radius / uy);
    } else {
      sideHalf_ = -1;  // a horizontal band: the side limits hold only for rows within the radius
      sideRadius_ = radius;
    }
    if (ux != 0) {  // (p - a) . u = (x - a.x) ux + (y - a.y) uy, between 0 and length
      endSlope_ = -uy / ux;
      endFrom_ = 0;
      endTo_ = length / ux;
      if (endTo_ < endFrom_) std::swap(endFrom_, endTo_);
    } else {
      endLimit_ = true;
      endUy_ = uy;
      endLength_ = length;
    }
  }

  // The x-range [m] of the band at height `y`; empty (first > second) when it misses the row.
  // Also the x-range of the disc at the band's start `a` at that height, in `start` (empty when
  // it misses the row).
  std::pair<double, double> across(double y, std::pair<double, double>& start) const {
    double left = 1e300, right = -1e300;
    disc(a_, y, left, right);
    start = {left, right};
    disc(b_, y, left, right);
    if (!straight_) return {left, right};
    const double ry = y - a_.y;
    double lo = -1e300, hi = 1e300;
    if (sideHalf_ >= 0) {
      const double centre = a_.x + sideSlope_ * ry;
      lo = centre - sideHalf_;
      hi = centre + sideHalf_;
    } else if (std::abs(ry) > sideRadius_) {
      return {left, right};
    }
    if (!endLimit_) {
      lo = std::max(lo, a_.x + endSlope_ * ry + endFrom_);
      hi = std::min(hi, a_.x + endSlope_ * ry + endTo_);
    } else {
      const double along = ry * endUy_;
      if (along < 0 || along > endLength_) return {left, right};
    }
    if (lo <= hi) {
      left = std::min(left, lo);
      right = std::max(right, hi);
    }
    return {left, right};
  }

 private:
  void disc(Point c, double y, double& left, double& right) const {
    const double dy = y - c.y;
    const double rest = radius2_ - dy * dy;
    if (rest < 0) return;
    const double half = std::sqrt(rest);
    left = std::min(left, c.x - half);
    right = std::max(right, c.x + half);
  }

  Point a_, b_;
  double radius2_;
  bool straight_ = false;
  double sideSlope_ = 0, sideHalf_ = 0, sideRadius_ = 0;
  bool endLimit_ = false;
  double endSlope_ = 0, endFrom_ = 0, endTo_ = 0, endUy_ = 0, endLength_ = 0;
};

}  // namespace

// Adds a stretch of the centre's path, `from` to `to` [m] over `seconds`, to the sweep waiting to
// be cleaned; the sweep is cleaned first when the stretch does not continue it at the same
// velocity.
void RoomWorld::sweep(Vec from, Vec to, double seconds) {
  if (cleanPhase_ == kNotCleaning || seconds <= 0) return;
  Sweep& s = sweep_;
  if (s.open) {
    // The same velocity, compared without dividing: step / seconds == last / lastSeconds.
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double tolerance = 1e-9 * (std::abs(dx) + std::abs(dy)) * s.lastSeconds;
    const bool continues = from.x == s.to.x && from.y == s.to.y &&
                           std::abs(dx * s.lastSeconds - s.lastStep.x * seconds) <= tolerance &&
                           std::abs(dy * s.lastSeconds - s.lastStep.y * seconds) <= tolerance;
    if (continues) {
      s.to = to;
      s.duration += seconds;
      s.lastStep = {dx, dy};
      s.lastSeconds = seconds;
      return;
    }
    cleanSweep();
  }
  s = {from, to, seconds, time_, {to.x - from.x, to.y - from.y}, seconds, true};
}

// Counts a reachable cell first covered at `time` [s] in its coverage interval.
void RoomWorld::countCoveredAt(double time) {
  const auto k = static_cast<std::size_t>(std::max(0.0, std::ceil(time / kCoverageInterval)));
  if (k >= newlyCoveredPerInterval_.size()) newlyCoveredPerInterval_.resize(k + 1, 0);
  ++newlyCoveredPerInterval_[k];
}

void RoomWorld::cleanSweep() {
  if (!sweep_.open) return;
  const Sweep s = sweep_;
  sweep_.open = false;
  const double rate =
      cleanPhase_ == kCleaningLevel2 ? params_.cleanRateLevel2 : params_.cleanRateLevel1;
  const double dx = s.to.x - s.from.x, dy = s.to.y - s.from.y;
  const int r0 = std::max(0, ceilToInt((std::min(s.from.y, s.to.y) - radius_) / cell_ - 0.5));
  const int r1 =
      std::min(map_.rows - 1, floorToInt((std::max(s.from.y, s.to.y) + radius_) / cell_ - 0.5));
  const Band band{s.from, s.to, radius_};
  auto within = [](double x, std::pair<double, double> range) {
    return x >= range.first && x <= range.second;
  };
  auto centre = [this](int c) { return (c + 0.5) * cell_; };
  const std::uint32_t id = ++sweepId_;
  // The band of the sweep just before this one, if there was one: only its cells can go on with
  // their passes.
  const bool follows = bandSweepId_ + 1 == id;
  const int previousFirstRow = bandFirstRow_;
  std::swap(band_, previousBand_);
  band_.clear();
  bandSweepId_ = id;
  bandFirstRow_ = r0;
  const std::size_t coveredBefore = coveredCount_;
  std::vector<double> newlyCoveredAt;
  // What the body does to a cell (c, r) whose centre it passes over: takes dust for as long as the
  // centre is under it, and covers it.
  auto clean = [&](int c, int r, std::size_t i) {
    const double cx = centre(c), cy = centre(r);
    const auto [t0, t1] = timeWithin(s.from.x, s.from.y, dx, dy, cx, cy, radius_);
    if (dust_[i] > 0 && t1 > t0) {
      const float before = dust_[i];
      dust_[i] = std::max(0.0f, before - static_cast<float>(rate * s.duration * (t1 - t0)));
      if (dustObserver_ && dust_[i] != before) {
        const double from = s.startTime + s.duration * t0, leave = s.startTime + s.duration * t1;
        const double until = dust_[i] > 0 ? leave : std::min(leave, from + before / rate);
        dustObserver_(c, r, from, until, before, dust_[i]);
      }
    }
    if (!covered_[i]) {
      covered_[i] = 1;
      const double at = s.startTime + s.duration * std::min(t0, 1.0);
      if (reachable_[i]) {
        ++coveredCount_;
        newlyCoveredAt.push_back(at);
        countCoveredAt(at);
      }
      if (coverObserver_) coverObserver_(c, r, at, reachable_[i] != 0);
    }
  };
  // A cell beginning a pass: counted, and cleaned unless covered already and bare.
  auto begin = [&](int c, int r) {
    const std::size_t i = index(c, r);
    if (blocked_cells_[i]) return;
    if (passes_[i] < UINT16_MAX) {
      ++passes_[i];
      if (reachable_[i]) {
        ++passSum_;
        if (passes_[i] == 2) ++repeatedCount_;
      }
    }
    if (dust_[i] <= 0 && covered_[i]) return;
    clean(c, r, i);
  };
  for (int r = r0; r <= r1; ++r) {
    std::pair<double, double> start;  // where the sweep starts: see below
    const auto [left, right] = band.across(centre(r), start);
    // A row at the edge of the sweep's reach may miss the band by a rounding; its empty range is
    // marked by limits far beyond any column, which must not be turned into one.
    if (left > right) {
      band_.push_back({0, -1});
      continue;
    }
    // The cells whose centres lie in [left, right].
    const int c0 = std::max(0, ceilToInt(left / cell_ - 0.5));
    const int c1 = std::min(map_.columns - 1, floorToInt(right / cell_ - 0.5));
    band_.push_back({c0, c1});
    // The same pass goes on only where the centre was under the body in the sweep before this
    // one and stayed there across the join: under the body where this sweep starts. Both hold
    // for a run of columns, [k0, k1] (empty at the row's end if none): the previous band's
    // columns in this row, narrowed to those whose centres lie where this sweep starts (a range
    // of x, so of columns).
    int k0 = c1 + 1, k1 = c1;
    const auto previousRow = static_cast<std::size_t>(r - previousFirstRow);
    if (follows && r >= previousFirstRow && previousRow < previousBand_.size()) {
      k0 = std::max(c0, previousBand_[previousRow].first);
      k1 = std::min(c1, previousBand_[previousRow].second);
      while (k0 <= k1 && !within(centre(k0), start)) ++k0;
      while (k1 >= k0 && !within(centre(k1), start)) --k1;
      if (k0 > k1) k0 = c1 + 1, k1 = c1;
    }
    // The cells in column order, so that observers hear of them in that order.
    for (int c = c0; c < k0; ++c) begin(c, r);
    // The previous sweep covered the cells going on with their pass: only their dust is left to
    // take, and in a room without dust nothing.
    if (dusty_) {
      for (int c = k0; c <= k1; ++c) {
        const std::size_t i = index(c, r);
        if (!blocked_cells_[i] && dust_[i] > 0) clean(c, r, i);
      }
    }
    for (int c = k1 + 1; c <= c1; ++c) begin(c, r);
  }
  if (coveredCount_ != coveredBefore) noteMilestones(newlyCoveredAt, coveredBefore);
}

std::vector<std::size_t> RoomWorld::coveredCellsEvery(double time) const {
  std::vector<std::size_t> counts;
  std::size_t covered = 0;
  for (std::size_t k = 0; static_cast<double>(k) * kCoverageInterval <= time + 1e-9; ++k) {
    if (k < newlyCoveredPerInterval_.size()) covered += newlyCoveredPerInterval_[k];
    counts.push_back(covered);
  }
  return counts;
}

// Records the moment coverage passed each milestone during the sweep just cleaned: the time the
// cell that took it over the line came under the body.
void RoomWorld::noteMilestones(std::vector<double>& newlyCoveredAt, std::size_t coveredBefore) {
  bool sorted = false;
  for (std::size_t m = 0; m < kMilestones.size(); ++m) {
    if (milestoneTimes_[m] >= 0 || coverage() < kMilestones[m]) continue;
    std::size_t needed = coveredBefore + 1;  // the count at which coverage first reaches the mark
    while (static_cast<double>(needed) / static_cast<double>(reachableCount_) < kMilestones[m]) {
      ++needed;
    }
    if (!sorted) std::sort(newlyCoveredAt.begin(), newlyCoveredAt.end());
    sorted = true;
    milestoneTimes_[m] = newlyCoveredAt[needed - coveredBefore - 1];
  }
}

}  // namespace dustwick::sim
