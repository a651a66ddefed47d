#pragma once

#include <cmath>
#include <optional>

namespace dustwick::sim {

// When a point lies within a disc that moves in a straight line. With the disc's centre at w from
// the point at the start of the move and moving by d over it, the point is within `radius` for the
// fractions t of the move where |w + t d| <= radius: between the roots of a t^2 + b t + c = 0, with
// a = d.d (> 0), b = 2 w.d and c = w.w - radius^2. Motion asks when the body first touches an
// obstacle's corner, cleaning when a cell's centre comes under the body and leaves it again.
struct DiscPass {
  double enter = 0;  // [fraction of the move] may lie outside [0, 1]
  double leave = 0;
};

// Inline: the motion's contact search calls this for every corner near the body at every step.
inline std::optional<DiscPass> discPass(double a, double b, double c) {
  const double discriminant = b * b - 4 * a * c;
  if (discriminant < 0) return std::nullopt;
  const double root = std::sqrt(discriminant);
  return DiscPass{(-b - root) / (2 * a), (-b + root) / (2 * a)};
}

}  // namespace dustwick::sim
