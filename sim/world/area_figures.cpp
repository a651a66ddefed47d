#include "sim/world/area_figures.hpp"

#include <cstdio>

#include "sim/base/input_error.hpp"
#include "sim/maps/rooms_file.hpp"
#include "sim/world/reachable_floor.hpp"

namespace dustwick::sim {

bool isEdgeCell(const RoomWorld& world, int column, int row) {
  if (!world.isReachable(column, row)) return false;
  // The world's grids reach a margin beyond the map, unreachable, so the neighbours of a cell on
  // the map's edge need no bounds check.
  for (int r = row - 1; r <= row + 1; ++r) {
    for (int c = column - 1; c <= column + 1; ++c) {
      if (!world.isReachable(c, r)) return true;
    }
  }
  return false;
}

AreaFigures areaFigures(const RoomWorld& world) {
  const RoomMap& map = world.map();
  AreaFigures f;
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      if (!isEdgeCell(world, c, r)) continue;
      ++f.edgeCells;
      if (world.isCovered(c, r)) ++f.edgeCovered;
    }
  }
  if (!map.rooms) return f;
  const RoomEntries* entries = world.roomEntries();
  for (std::size_t k = 0; k < map.rooms->rooms.size(); ++k) {
    const MapRoom& room = map.rooms->rooms[k];
    RoomFigures figures{.name = room.name};
    if (entries) figures.firstEntry = entries->firstEntry(k);
    for (const CellSpan& span : room.cells) {
      for (int c = span.from; c <= span.to; ++c) {
        if (!world.isReachable(c, span.row)) continue;
        ++figures.reachableCells;
        if (world.isCovered(c, span.row)) ++figures.coveredCells;
      }
    }
    f.rooms.push_back(std::move(figures));
  }
  return f;
}

void requireReachableRooms(const RoomMap& map, double radius) {
  if (!map.rooms) return;
  const FloorAnalysis floor = analyseFloorFromAnywhere(map, radius);
  for (const MapRoom& room : map.rooms->rooms) {
    bool reachable = false;
    for (const CellSpan& span : room.cells) {
      const std::size_t at =
          static_cast<std::size_t>(span.row) * static_cast<std::size_t>(map.columns);
      for (int c = span.from; c <= span.to && !reachable; ++c) {
        reachable = floor.reachable[at + static_cast<std::size_t>(c)] != 0;
      }
      if (reachable) break;
    }
    if (reachable) continue;
    char across[32];
    std::snprintf(across, sizeof across, "%g", 2 * radius);
    throw InputError{map.rooms->source + ":" + std::to_string(room.line) + ":" +
                     std::to_string(room.column) + ": room '" + room.name +
                     "' holds no floor that the robot's body (" + across +
                     " m across) can reach from any start; is it drawn in the map's frame?"};
  }
}

}  // namespace dustwick::sim
