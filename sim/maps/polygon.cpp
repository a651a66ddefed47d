#include "sim/maps/polygon.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dustwick::sim {

namespace {

// Twice the signed area of the triangle a, b, c: positive when c lies left of a -> b (y up).
double orient(Vertex a, Vertex b, Vertex c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}
double cross(Vertex a, Vertex b) {
  return a.x * b.y - a.y * b.x;
}
double dot(Vertex a, Vertex b) {
  return a.x * b.x + a.y * b.y;
}
Vertex minus(Vertex a, Vertex b) {
  return {a.x - b.x, a.y - b.y};
}
bool same(Vertex a, Vertex b) {
  return a.x == b.x && a.y == b.y;
}

// c on the segment a-b, c being collinear with it.
bool withinBox(Vertex a, Vertex b, Vertex c) {
  return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
         c.y <= std::max(a.y, b.y);
}
bool onSegment(Vertex a, Vertex b, Vertex c) {
  return orient(a, b, c) == 0 && withinBox(a, b, c);
}

// Whether the closed segments a-b and c-d have a point in common.
bool segmentsMeet(Vertex a, Vertex b, Vertex c, Vertex d) {
  const double o1 = orient(a, b, c), o2 = orient(a, b, d);
  const double o3 = orient(c, d, a), o4 = orient(c, d, b);
  if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0))) {
    return true;
  }
  return (o1 == 0 && withinBox(a, b, c)) || (o2 == 0 && withinBox(a, b, d)) ||
         (o3 == 0 && withinBox(c, d, a)) || (o4 == 0 && withinBox(c, d, b));
}

double distanceToSegment(Vertex p, Vertex a, Vertex b) {
  const Vertex ab = minus(b, a), ap = minus(p, a);
  const double length2 = dot(ab, ab);
  const double t = length2 > 0 ? std::clamp(dot(ap, ab) / length2, 0.0, 1.0) : 0.0;
  const double dx = ap.x - t * ab.x, dy = ap.y - t * ab.y;
  return std::sqrt(dx * dx + dy * dy);
}

// The x at which the edge a-b crosses height y, worked out the same way whichever way the edge
// runs, so that two polygons sharing the edge agree on it to the last bit.
double crossingX(Vertex a, Vertex b, double y) {
  const Vertex& low = a.y < b.y ? a : b;
  const Vertex& high = a.y < b.y ? b : a;
  return low.x + (y - low.y) * (high.x - low.x) / (high.y - low.y);
}

Polygon counterClockwise(const Polygon& p) {
  Polygon q = p;
  if (signedArea(q) < 0) std::reverse(q.begin(), q.end());
  return q;
}

// Twice the area that the pieces of `a`'s edges inside `b` contribute to the boundary integral of
// their intersection; `a` and `b` run counter-clockwise. A piece on `b`'s outline counts when
// `shared` and the two run the same way there (the insides on the same side).
double insidePieces(const Polygon& a, const Polygon& b, bool shared, double tolerance) {
  const std::size_t n = a.size(), m = b.size();
  double sum = 0;
  std::vector<double> cuts;
  for (std::size_t i = 0; i < n; ++i) {
    const Vertex p = a[i], q = a[(i + 1) % n];
    const Vertex d = minus(q, p);
    const double length2 = dot(d, d);
    cuts.assign({0.0, 1.0});
    for (std::size_t k = 0; k < m; ++k) {
      const Vertex c = b[k], e = minus(b[(k + 1) % m], c);
      const double denominator = cross(d, e);
      if (denominator != 0) {
        const double t = cross(minus(c, p), e) / denominator;
        const double s = cross(minus(c, p), d) / denominator;
        if (t > 0 && t < 1 && s >= 0 && s <= 1) cuts.push_back(t);
      }
      // b's vertices on this edge, which a collinear stretch begins or ends at.
      if (distanceToSegment(c, p, q) <= tolerance) {
        const double t = dot(minus(c, p), d) / length2;
        if (t > 0 && t < 1) cuts.push_back(t);
      }
    }
    std::sort(cuts.begin(), cuts.end());
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
      const double t0 = cuts[k], t1 = cuts[k + 1];
      if (t1 - t0 <= 0) continue;
      const double mid = (t0 + t1) / 2;
      const Vertex middle{p.x + d.x * mid, p.y + d.y * mid};
      bool on = false, sameWay = false;
      for (std::size_t j = 0; j < m && !on; ++j) {
        const Vertex c = b[j], e = b[(j + 1) % m];
        if (distanceToSegment(middle, c, e) <= tolerance) {
          on = true;
          sameWay = dot(d, minus(e, c)) > 0;
        }
      }
      const bool counts = on ? shared && sameWay : holdsPoint(b, middle.x, middle.y);
      if (!counts) continue;
      const Vertex from{p.x + d.x * t0, p.y + d.y * t0}, to{p.x + d.x * t1, p.y + d.y * t1};
      sum += cross(from, to);
    }
  }
  return sum;
}

}  // namespace

double signedArea(const Polygon& p) {
  double sum = 0;
  for (std::size_t i = 0, n = p.size(); i < n; ++i) sum += cross(p[i], p[(i + 1) % n]);
  return sum / 2;
}

std::optional<OutlineFault> outlineFault(const Polygon& p) {
  const std::size_t n = p.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (same(p[i], p[(i + 1) % n])) return OutlineFault{i, (i + 1) % n, true};
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Vertex a = p[i], b = p[(i + 1) % n];
    for (std::size_t j = i + 1; j < n; ++j) {
      const Vertex c = p[j], d = p[(j + 1) % n];
      const bool next = j == i + 1, wraps = i == 0 && j == n - 1;
      if (next || wraps) {
        // Edges that share a vertex meet only there, unless one folds back along the other.
        const Vertex shared = next ? b : a;
        const Vertex before = next ? a : c, after = next ? d : b;
        if (orient(before, shared, after) == 0 &&
            dot(minus(before, shared), minus(after, shared)) > 0) {
          return OutlineFault{i, j, false};
        }
        continue;
      }
      if (segmentsMeet(a, b, c, d)) return OutlineFault{i, j, false};
    }
  }
  return std::nullopt;
}

double sharedArea(const Polygon& a, const Polygon& b) {
  if (a.size() < 3 || b.size() < 3) return 0;
  double scale = 1;
  for (const Polygon* p : {&a, &b}) {
    for (const Vertex& v : *p) scale = std::max({scale, std::abs(v.x), std::abs(v.y)});
  }
  const double tolerance = 1e-12 * scale;
  const Polygon ca = counterClockwise(a), cb = counterClockwise(b);
  const double twice =
      insidePieces(ca, cb, true, tolerance) + insidePieces(cb, ca, false, tolerance);
  return std::max(0.0, twice / 2);
}

bool holdsPoint(const Polygon& p, double x, double y) {
  bool inside = false;
  for (std::size_t i = 0, n = p.size(); i < n; ++i) {
    const Vertex a = p[i], b = p[(i + 1) % n];
    if ((a.y > y) != (b.y > y) && crossingX(a, b, y) <= x) inside = !inside;
  }
  return inside;
}

void crossingsAt(const Polygon& p, double y, std::vector<double>& xs) {
  xs.clear();
  for (std::size_t i = 0, n = p.size(); i < n; ++i) {
    const Vertex a = p[i], b = p[(i + 1) % n];
    if ((a.y > y) != (b.y > y)) xs.push_back(crossingX(a, b, y));
  }
  std::sort(xs.begin(), xs.end());
}

bool holdsPointOrOutline(const Polygon& p, double x, double y) {
  if (holdsPoint(p, x, y)) return true;
  const Vertex point{x, y};
  for (std::size_t i = 0, n = p.size(); i < n; ++i) {
    if (onSegment(p[i], p[(i + 1) % n], point)) return true;
  }
  return false;
}

std::optional<double> firstTouch(const Polygon& p, Vertex a, Vertex b) {
  if (holdsPointOrOutline(p, a.x, a.y)) return 0.0;
  const Vertex d = minus(b, a);
  const double length2 = dot(d, d);
  if (length2 == 0) return std::nullopt;
  double first = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0, n = p.size(); i < n; ++i) {
    const Vertex c = p[i], e = minus(p[(i + 1) % n], c);
    const Vertex ac = minus(c, a);
    const double denominator = cross(d, e);
    if (denominator != 0) {
      const double t = cross(ac, e) / denominator, s = cross(ac, d) / denominator;
      if (t >= 0 && t <= 1 && s >= 0 && s <= 1) first = std::min(first, t);
    } else if (cross(ac, d) == 0) {
      // Along the edge's line: the move meets the edge where the nearer of its ends lies.
      const double t0 = dot(ac, d) / length2, t1 = dot(minus(p[(i + 1) % n], a), d) / length2;
      const double lo = std::max(0.0, std::min(t0, t1)), hi = std::min(1.0, std::max(t0, t1));
      if (lo <= hi) first = std::min(first, lo);
    }
  }
  if (first > 1) return std::nullopt;
  return first;
}

}  // namespace dustwick::sim
