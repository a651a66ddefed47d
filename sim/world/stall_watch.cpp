#include "sim/world/stall_watch.hpp"

#include <algorithm>
#include <cmath>

#include "sim/world/disc_pass.hpp"

namespace dustwick::sim {

// The move ends outside the disc of `reach_` about the anchor: find where it crossed the disc's
// edge, end the stretch there, and go on from that point with the rest of the move, which may
// cross the next stretch's edge too: a stretch that begins on the move ends `reach_` along it.
void StallWatch::leave(Point from, Point to, double t0, double t1) {
  const double dx = to.x - from.x, dy = to.y - from.y;
  const double a = dx * dx + dy * dy;
  const double wx = from.x - anchor_.x, wy = from.y - anchor_.y;
  const auto pass = discPass(a, 2 * (wx * dx + wy * dy), wx * wx + wy * wy - reach_ * reach_);
  // The move starts within the disc, so it leaves it at the later root (rounding aside).
  double out = pass ? std::clamp(pass->leave, 0.0, 1.0) : 0.0;
  const double step = reach_ / std::sqrt(a);  // [fraction of the move] one reach along it
  while (out < 1) {
    const double at = t0 + (t1 - t0) * out;
    if (at - since_ >= kMinimum) closed_ += at - since_;
    anchor_ = {from.x + dx * out, from.y + dy * out};
    since_ = at;
    out += step;
  }
}

}  // namespace dustwick::sim
