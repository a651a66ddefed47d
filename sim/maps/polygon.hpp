#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace dustwick::sim {

// A point of a room's outline [m].
struct Vertex {
  double x = 0;
  double y = 0;
};

// A closed polygon: the edges join each vertex to the next and the last to the first. The
// functions below take either orientation and any frame, since a file's frame may turn y round.
using Polygon = std::vector<Vertex>;

// The area [m2] with a sign: positive when the vertices run counter-clockwise in a frame with y up
// (clockwise on a page with y down).
double signedArea(const Polygon& p);

// A fault that keeps a polygon from being a simple outline: two consecutive vertices at the same
// place, or two edges that meet other than at the vertex they share (a crossing, a touch, or an
// edge folding back along the one before). `edges` are the indices of the edges at fault (edge k
// runs from vertex k to vertex k + 1), `repeated` true for a repeated vertex.
struct OutlineFault {
  std::size_t first = 0, second = 0;
  bool repeated = false;
};
std::optional<OutlineFault> outlineFault(const Polygon& p);

// The area [m2] that the insides of two simple polygons share: zero for polygons that only touch,
// along an edge or at a point. Worked out from their edges (Green's theorem over the boundary of
// the intersection), so it is exact up to rounding, whatever their shapes.
double sharedArea(const Polygon& a, const Polygon& b);

// Whether (x, y) is inside, by the crossing rule with half-open edges: of two polygons that share
// an edge, a point on it belongs to exactly one, so cells split between rooms by their centres are
// counted once. A horizontal edge belongs to the polygon on its side of larger y, a vertical one to
// the polygon on its side of larger x; elsewhere on an edge, the rule's rounding decides.
bool holdsPoint(const Polygon& p, double x, double y);

// The x [m] where the polygon's edges cross the line at height y, by the same rule as holdsPoint,
// sorted: the points of the line inside are those in [x0, x1), [x2, x3), ...
void crossingsAt(const Polygon& p, double y, std::vector<double>& xs);

// Whether (x, y) is inside the polygon or on its outline.
bool holdsPointOrOutline(const Polygon& p, double x, double y);

// The first share t in [0, 1] of the straight move from a to b at which the moving point is
// inside the polygon or on its outline; none if it never is.
std::optional<double> firstTouch(const Polygon& p, Vertex a, Vertex b);

}  // namespace dustwick::sim
