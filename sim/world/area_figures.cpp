#include "sim/world/area_figures.hpp"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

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
  // Row by row: whether each column's three cells (above, here, below) are all reachable, then a
  // reachable cell is edge floor unless its own column and both neighbours' are. Three lookups a
  // cell rather than nine.
  std::vector<std::uint8_t> column(static_cast<std::size_t>(map.columns) + 2);
  for (int r = 0; r < map.rows; ++r) {
    for (int c = -1; c <= map.columns; ++c) {
      column[static_cast<std::size_t>(c + 1)] =
          world.isReachable(c, r - 1) && world.isReachable(c, r) && world.isReachable(c, r + 1);
    }
    for (int c = 0; c < map.columns; ++c) {
      const auto at = static_cast<std::size_t>(c + 1);
      if (!world.isReachable(c, r) || (column[at - 1] && column[at] && column[at + 1])) continue;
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

namespace {

// Whether the body fits with its centre on the centre of a floor cell of the room: then that cell
// is floor the body cleans from where it stands. Cells are tried from the room's middle row and
// the middle of each run outwards, where a room's open floor usually is, so that the answer
// mostly comes after a few cells.
bool bodyFitsInRoom(const RoomMap& map, const MapRoom& room, double radius) {
  // 0, +1, -1, +2, -2, ... from the middle of a range of n.
  auto outwards = [](std::size_t k) {
    const auto step = static_cast<std::ptrdiff_t>((k + 1) / 2);
    return k % 2 ? step : -step;
  };
  const auto spans = static_cast<std::ptrdiff_t>(room.cells.size());
  for (std::size_t k = 0; k < 2 * room.cells.size(); ++k) {
    const std::ptrdiff_t i = spans / 2 + outwards(k);
    if (i < 0 || i >= spans) continue;
    const CellSpan& span = room.cells[static_cast<std::size_t>(i)];
    const int middle = (span.from + span.to) / 2;
    for (std::size_t j = 0; j < 2 * static_cast<std::size_t>(span.to - span.from + 1); ++j) {
      const auto c = static_cast<int>(middle + outwards(j));
      if (c < span.from || c > span.to || isObstacle(map.at(c, span.row))) continue;
      if (!discOverlapsObstacle(map, (c + 0.5) * map.cellSize, (span.row + 0.5) * map.cellSize,
                                radius)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

void requireReachableRooms(const RoomMap& map, double radius) {
  if (!map.rooms) return;
  // Most rooms have a cell the body fits on; only for the others is the floor that every start
  // together can reach worked out, once.
  std::optional<FloorAnalysis> floor;
  for (const MapRoom& room : map.rooms->rooms) {
    if (bodyFitsInRoom(map, room, radius)) continue;
    if (!floor) floor = analyseFloorFromAnywhere(map, radius);
    bool reachable = false;
    for (const CellSpan& span : room.cells) {
      const std::size_t at =
          static_cast<std::size_t>(span.row) * static_cast<std::size_t>(map.columns);
      for (int c = span.from; c <= span.to && !reachable; ++c) {
        reachable = floor->reachable[at + static_cast<std::size_t>(c)] != 0;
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
