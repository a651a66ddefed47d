#pragma once

#include <optional>

#include "sim/world/step_events.hpp"

namespace dustwick::sim {

// Whether the robot is getting anywhere. A stretch begins where the centre is, and ends the
// moment the centre gets farther than `reach` from that point; the next begins there. A stretch
// that lasts at least kMinimum is a stall: the body stayed in a spot not much larger than itself
// for a minute or more, wedged or circling, whatever its wheels did. Standing and turning in place
// continue a stretch, so its length is measured from when it began to when it ends (or to now).
class StallWatch {
 public:
  static constexpr double kMinimum = 60;  // [s] the shortest stretch that counts as a stall

  // `reach` [m]: how far the centre may wander from where a stretch began.
  StallWatch(Point start, double reach) : anchor_{start}, reach_{reach} {}

  // The centre moved in a straight line from `from` to `to` between the times t0 and t1 [s].
  void moved(Point from, Point to, double t0, double t1) {
    const double ex = to.x - anchor_.x, ey = to.y - anchor_.y;
    if (ex * ex + ey * ey <= reach_ * reach_) return;  // still within: nothing ends
    leave(from, to, t0, t1);
  }

  // [s] in stalls up to `now`, the stretch under way included once it is long enough.
  double stalledTime(double now) const {
    return closed_ + (now - since_ >= kMinimum ? now - since_ : 0);
  }
  // When the stretch under way began, if by `now` it is a stall.
  std::optional<double> stalledSince(double now) const {
    if (now - since_ >= kMinimum) return since_;
    return std::nullopt;
  }

 private:
  void leave(Point from, Point to, double t0, double t1);

  Point anchor_;       // [m] where the stretch under way began
  double since_ = 0;   // [s] when it began
  double closed_ = 0;  // [s] in stalls that have ended
  double reach_;       // [m]
};

}  // namespace dustwick::sim
