// libFuzzer target for the rooms reader: the YAML, the checks of each polygon and of every pair of
// rooms, laying them on a map, the check that each holds floor the body can reach, and the first
// entries a short run records. Any bytes must either give rooms that keep the reader's promises or
// an InputError in one line that names the file. See tools/fuzz.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "actuators/cleaner.hpp"
#include "actuators/motors.hpp"
#include "sim/base/input_error.hpp"
#include "sim/maps/polygon.hpp"
#include "sim/maps/room_map.hpp"
#include "sim/maps/rooms_file.hpp"
#include "sim/world/area_figures.hpp"
#include "sim/world/room_world.hpp"

namespace {

using dustwick::sim::InputError;
using dustwick::sim::RoomMap;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "rooms_fuzzer: broken promise: %s\n", what);
  std::abort();
}

void checkMessage(const InputError& e) {
  const std::string_view message = e.what();
  require(message.starts_with("fuzz.rooms"), "the message starts with the file name");
  require(message.find('\n') == std::string_view::npos, "the message is one line");
}

// A 2 m x 1.5 m room of 0.1 m cells with a wall part of the way across it, so that rooms can be
// drawn over floor, over walls and across the two.
const RoomMap& fuzzMap() {
  static const RoomMap map = [] {
    std::string text = "@cell 0.1\n";
    for (int r = 0; r < 15; ++r) {
      for (int c = 0; c < 20; ++c) {
        const bool wall = r == 0 || r == 14 || c == 0 || c == 19 || (c == 10 && r < 9);
        text += wall ? '#' : r == 11 && c == 4 ? '>' : '.';
      }
      text += '\n';
    }
    return dustwick::sim::parseRoomMap(text, "fuzz.map");
  }();
  return map;
}

void checkRooms(const dustwick::sim::RoomsFile& file) {
  require(!file.rooms.empty() && file.rooms.size() <= dustwick::sim::kMaxRooms, "1 to 256 rooms");
  for (std::size_t i = 0; i < file.rooms.size(); ++i) {
    const auto& room = file.rooms[i];
    require(!room.name.empty(), "every room has a name");
    require(room.polygon.size() >= 3, "every polygon has three vertices or more");
    require(!dustwick::sim::outlineFault(room.polygon), "every outline is simple");
    require(room.vertexPlaces.size() == room.polygon.size(), "a place for every vertex");
    for (std::size_t j = 0; j < i; ++j) require(file.rooms[j].name != room.name, "names differ");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text{reinterpret_cast<const char*>(data), size};
  dustwick::sim::RoomsFile file;
  try {
    file = dustwick::sim::parseRoomsYaml(text, "fuzz.rooms");
  } catch (const InputError& e) {
    checkMessage(e);
    return 0;
  }
  checkRooms(file);
  RoomMap map = fuzzMap();
  try {
    map.rooms = std::make_shared<const dustwick::sim::MapRooms>(placeRooms(file, map));
    dustwick::sim::requireReachableRooms(map, 0.17);
  } catch (const InputError& e) {
    checkMessage(e);
    return 0;
  }
  // Rooms that do not overlap share no cell.
  std::vector<int> holders(map.cells.size());
  for (const auto& room : map.rooms->rooms) {
    for (const auto& span : room.cells) {
      require(span.row >= 0 && span.row < map.rows && span.from >= 0 && span.to < map.columns,
              "a room's cells lie in the map");
      for (int c = span.from; c <= span.to; ++c) {
        require(++holders[static_cast<std::size_t>(span.row * map.columns + c)] == 1,
                "a cell in one room at most");
      }
    }
  }
  dustwick::sim::RoomWorld world{map, {}};
  for (int k = 0; k < 6; ++k) {
    world.advance(1.0, k % 2 ? dustwick::kDriveTurningLeft : dustwick::kDriveForward,
                  dustwick::kCleaningLevel1);
  }
  const auto figures = dustwick::sim::areaFigures(world);
  require(figures.rooms.size() == file.rooms.size(), "figures for every room");
  for (const auto& room : figures.rooms) {
    require(room.coveredCells <= room.reachableCells, "covered within reach");
    require(
        !room.firstEntry || (*room.firstEntry >= 0 && *room.firstEntry <= world.counters().time),
        "entered during the run");
  }
  return 0;
}
