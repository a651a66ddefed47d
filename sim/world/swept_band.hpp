#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "sim/world/disc_pass.hpp"
#include "sim/world/step_events.hpp"

namespace dustwick::sim {

// std::ceil and std::floor to an int, for values well within its range: the same answers, without
// the general rounding sequence that a build for every x86-64 puts in their place.
inline int ceilToInt(double v) {
  const int t = static_cast<int>(v);  // towards zero
  return t + (t < v);
}
inline int floorToInt(double v) {
  const int t = static_cast<int>(v);
  return t - (t > v);
}

// The share [t0, t1] of a straight move from (ax, ay) by (dx, dy) during which a point at
// (cx, cy) lies within `radius`; t0 > t1 when it never does.
inline std::pair<double, double> timeWithin(double ax, double ay, double dx, double dy, double cx,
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
class SweptBand {
 public:
  SweptBand(Point a, Point b, double radius) : a_{a}, b_{b}, radius2_{radius * radius} {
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

}  // namespace dustwick::sim
