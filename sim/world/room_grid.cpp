/*
 * Builds a padded grid of blocked cells from the map and answers clearance queries on it.
 * Clearance lookups give a cheap lower bound, so the exact disc test against the map runs only
 * near obstacles.
 */
#include "sim/world/room_grid.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sim/world/reachable_floor.hpp"

namespace dustwick::sim {

RoomGrid::RoomGrid(const RoomMap& map, int margin, ZeroedGrid<float> clearance)
    : map_{map},
      cell_{map.cellSize},
      margin_{margin},
      stride_{map.columns + 2 * margin},
      paddedRows_{map.rows + 2 * margin},
      marginWidth_{margin * map.cellSize},
      perCell_{1.0 / map.cellSize},
      halfDiagonal_{map.cellSize * std::numbers::sqrt2 / 2},
      clearance_{std::move(clearance)} {
  // Every padded cell starts blocked, so the margin stays obstacle once the loop below overwrites
  // only the map's own cells.
  blocked_.assign(static_cast<std::size_t>(stride_) * static_cast<std::size_t>(paddedRows_), 1);
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) blocked_[index(c, r)] = isObstacle(map.at(c, r)) ? 1 : 0;
  }
}

double RoomGrid::clearanceAt(double x, double y) const {
  const auto cell = paddedCell(x, y);
  return cell ? cellLeastClearance(*cell) : -1.0;
}

// The exact map test runs only when the cell's lower-bound clearance falls short of the radius.
bool RoomGrid::discOverlapsObstacle(double x, double y, double radius) const {
  return clearanceAt(x, y) < radius && sim::discOverlapsObstacle(map_, x, y, radius);
}

}  // namespace dustwick::sim
