#pragma once

// The tolerances of the body's contacts, shared by its stepping (body_motion.cpp) and its contact
// geometry (body_contacts.cpp).
#include <algorithm>
#include <cmath>

#include "sim/world/step_events.hpp"

namespace dustwick::sim::body_contact {

// Plain sqrt: std::hypot guards against overflow we cannot meet, at several times the cost.
inline double length(double x, double y) {
  return std::sqrt(x * x + y * y);
}
// A contact found this far inside a surface is rounding, not a real overlap [m].
constexpr double kTouching = 1e-9;
// How far short of an obstacle a moving body stops [m]: far below anything measured, and far
// above the rounding of positions of a few metres.
constexpr double kStandOff = 1e-10;
// Free travel is counted this much short of the nearest obstacle [m], so that a body moved freely
// up to it still stands off a surface by more than rounding, as a contact leaves it.
constexpr double kFreeMargin = 1e-9;
// A move whose direction leans less than this (as a cosine) into a corner runs along it.
constexpr double kTangent = 1e-9;
// A step that moves the body less than this share of the distance asked for counts as pushing.
constexpr double kHeldShare = 1e-3;
// A blocked move is projected onto the surface at most this many times in one step; two walls
// of a concave corner need two.
constexpr int kMaxContacts = 4;

// What is left of `rest` [m] after a contact whose unit normal `n` points from the obstacle
// towards the body: the part that pushes into the surface is lost, and with friction `mu` a share
// of the sliding in proportion to that push.
inline Point slideAlong(Point rest, Point n, double mu) {
  const double into = rest.x * n.x + rest.y * n.y;
  if (into < 0) {
    rest.x -= into * n.x;
    rest.y -= into * n.y;
    const double along = length(rest.x, rest.y);
    if (mu > 0 && along > 0) {
      const double kept = std::max(0.0, along + mu * into) / along;
      rest.x *= kept;
      rest.y *= kept;
    }
  }
  return rest;
}

}  // namespace dustwick::sim::body_contact
