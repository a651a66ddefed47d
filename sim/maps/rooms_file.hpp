#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/maps/polygon.hpp"
#include "sim/maps/room_map.hpp"

namespace dustwick::sim {

// A map's rooms: named polygons in the frame of the map's file [m], read from a small YAML file
// beside the map. A run reports, for each room, its coverage, whether the robot entered it and
// when.
//
//   rooms:
//     - name: living room
//       polygon: [[0.1, 0.1], [5.05, 0.1], [5.05, 6.3], [0.1, 6.3]]
//
// The file beside a map is found by name: the map's name with its ending (.map, .yaml, .yml)
// replaced by ".rooms", so that the globs over the maps (maps/*.map, maps/homes/*.yaml) never
// pick it up.
inline constexpr std::string_view kRoomsEnding = ".rooms";
std::string roomsPathFor(const std::string& mapPath);

struct RoomOutline {
  std::string name;
  Polygon polygon;  // in the map file's frame [m], as the file gives it
  // Where the room and each vertex stand in the file (1-based), for messages.
  int line = 0, column = 0;
  std::vector<std::pair<int, int>> vertexPlaces;
};

struct RoomsFile {
  std::string source;  // the file's name, for messages
  std::vector<RoomOutline> rooms;
};

// Limits that keep every check below quick whatever the file holds.
inline constexpr std::size_t kMaxRooms = 256;
inline constexpr std::size_t kMaxRoomVertices = 256;
inline constexpr std::size_t kMaxRoomNameBytes = 64;

// Reads the YAML text and checks what needs no map: the keys (only those above), each room's name
// (given, at most kMaxRoomNameBytes, not given twice), each polygon (3 to kMaxRoomVertices
// vertices of two finite numbers, no vertex repeated, edges that meet only at their shared
// vertices, some area), and that no two rooms overlap. Throws InputError
// "SOURCE[:LINE:COLUMN]: what is wrong" on the first fault.
RoomsFile parseRoomsYaml(std::string_view text, const std::string& source);
RoomsFile loadRoomsFile(const std::string& path);

// One room laid on a map: its outline in the room's frame (x right, y down from the map's
// top-left corner), and the map cells whose centres it holds (by holdsPoint, so that rooms sharing
// an edge split its cells between them).
struct CellSpan {
  int row = 0;
  int from = 0, to = 0;  // columns, both included
};
struct MapRoom {
  std::string name;
  Polygon outline;
  std::vector<CellSpan> cells;
  int line = 0, column = 0;  // where the room stands in its file
};
struct MapRooms {
  std::string source;  // the rooms file
  std::vector<MapRoom> rooms;
  // Per map cell, row-major: bit k % 8 set for each room k whose outline or inside meets the cell
  // (closed), or comes within a cell of it. A move that touches a room passes through such a
  // cell, so only a move through one needs the exact test.
  int columns = 0, rows = 0;
  double cellSize = 0;  // [m]
  std::vector<std::uint8_t> touching;
};

// The rooms on `map`: InputError when a vertex lies outside the map (for an occupancy grid, the
// box of its known pixels, which is all the program keeps of it).
MapRooms placeRooms(const RoomsFile& file, const RoomMap& map);

}  // namespace dustwick::sim
