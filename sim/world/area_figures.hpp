#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "sim/maps/room_map.hpp"
#include "sim/world/room_world.hpp"

namespace dustwick::sim {

// Figures of a run over parts of the floor: the edge floor along walls and furniture, and each
// named room.

// The edge floor: every reachable cell that touches, by a side or a corner, a cell outside the
// reachable floor (an obstacle, the map's edge, or floor no position of the body can clean). These
// are the cells at the limit of the body's reach, in the band along walls and furniture and into
// corners as far as the round body gets: a robot cleans them only by keeping close along an edge.
bool isEdgeCell(const RoomWorld& world, int column, int row);

struct RoomFigures {
  std::string name;
  std::optional<double> firstEntry;  // [s] when the centre first lay in the room; none: never
  std::size_t reachableCells = 0;    // reachable floor cells whose centres lie in the room
  std::size_t coveredCells = 0;      // of those, the ones covered
};

struct AreaFigures {
  std::size_t edgeCells = 0;
  std::size_t edgeCovered = 0;
  std::vector<RoomFigures> rooms;  // in the order of the rooms file; empty for a map without
};

// The run's figures as they stand.
AreaFigures areaFigures(const RoomWorld& world);

// Throws InputError "ROOMS:LINE:COLUMN: room 'x' holds no floor ..." when a room of the map holds
// no floor that the body of `radius` [m] could clean from any start: such a room could never be
// covered or entered, and is most likely drawn in the wrong place or the wrong frame.
void requireReachableRooms(const RoomMap& map, double radius);

}  // namespace dustwick::sim
