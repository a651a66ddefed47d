#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/maps/room_map.hpp"
#include "sim/world/zeroed_grid.hpp"

namespace dustwick::sim {

// What the body's size means for a room, worked out once before a run from an exact distance
// transform: how far each cell centre is from the nearest obstacle, and which floor the body can
// ever clean from its start.
//
// The reachable floor is every floor cell whose centre lies within the body's radius R of some
// centre position reachable from the start. Reachability is decided on a lattice of spacing h, a
// whole fraction of the cell edge and at most R / 6 (at most the half cell; coarser only on maps
// too large for it), which carries the exact distance to the obstacles at every point. The answer
// errs only on the large side, so that no run can ever clean a cell outside it:
//   - a real centre position lies within h / sqrt(2) of a lattice point, whose clearance is then
//     at least R - h / sqrt(2); every such lattice point joined to the start through its eight
//     neighbours counts as reachable;
//   - a cell counts when its centre lies within R + h / sqrt(2) of a reachable lattice point.
// Error bound: the counted floor holds everything the body can clean, and nothing a body of radius
// R - h * sqrt(2) could not clean from positions reachable to it, widened by h / sqrt(2). Obstacle
// edges lie on lattice lines, so the narrowest point of a passage between two cell faces or
// corners is a lattice point with an exact clearance: such a passage counts as open when it is at
// most h * sqrt(2) narrower than the body. With the default body (R = 0.17 m) and 5 cm cells, h is
// 2.5 cm: a passage up to 3.5 cm narrower than the body may count as open, and floor up to 1.8 cm
// beyond the body's reach may count.
//
// Time and memory: the lattice is swept a row at a time, so the work is linear in the number of
// lattice points (a few per cell) and what the analysis keeps besides its answers is two bits per
// lattice point (half a byte per cell at the usual four points per cell) and a few lattice rows.
struct FloorAnalysis {
  double latticeSpacing = 0;  // [m] h
  // Both grids hold (columns + 2 margin) x (rows + 2 margin) entries, row-major, the map's cell
  // (c, r) at (c + margin, r + margin), and 0 in the margin, so that a world with a margin of its
  // own takes them over as they are.
  int margin = 0;
  ZeroedGrid<float> clearance;         // [m] per cell: centre to nearest obstacle
  ZeroedGrid<std::uint8_t> reachable;  // per cell
  std::size_t reachableCount = 0;
};

// `startX`, `startY` [m] is a centre position where the body fits.
FloorAnalysis analyseFloor(const RoomMap& map, double radius, double startX, double startY,
                           int margin = 0);

// The same floor with every position where the body fits counted as reachable: the floor some
// start can reach, by the same rule and with the same error bound. Without a margin.
FloorAnalysis analyseFloorFromAnywhere(const RoomMap& map, double radius);

// [m] from each cell's centre to the nearest obstacle, row-major, exact: for choosing starts
// without the cost of a whole analysis.
std::vector<float> cellClearances(const RoomMap& map);

// True when a disc of `radius` [m] centred at (x, y) [m] overlaps an obstacle cell or the space
// outside the map; touching is not overlapping. Every "does the body fit here" answer ends here.
bool discOverlapsObstacle(const RoomMap& map, double x, double y, double radius);

}  // namespace dustwick::sim
