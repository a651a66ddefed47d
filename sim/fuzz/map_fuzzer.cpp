// libFuzzer target for the room map reader and the world built on it. Any bytes must either give a
// map that keeps the reader's promises or an InputError; anything else (a crash, a sanitizer
// report, a broken promise) is a bug. See tools/fuzz.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <string_view>

#include "sim/base/input_error.hpp"
#include "sim/maps/room_map.hpp"
#include "sim/world/robot_params.hpp"
#include "sim/world/room_world.hpp"

namespace {

using dustwick::sim::Cell;
using dustwick::sim::RobotParams;
using dustwick::sim::RoomMap;

// Building a world is linear in two sizes: the grids it keeps per cell, padded on every side by
// the body's reach and sensor range, and the lattice its reachable floor is worked out on, whose
// spacing is a whole fraction of the cell edge and at most a sixth of the body's radius
// (sim/world/reachable_floor.hpp). With large cells the lattice dominates: a 1 m cell holds over a
// thousand of its points, so a map of a few kilobytes could take seconds under the sanitizers,
// trip the fuzzer's timeout and starve the search. A map gets a world only within a budget of
// that work; larger worlds run the same code, only for longer.
constexpr double kMaxWorldWork = 1e7;  // [padded cells + lattice points]

const std::string kSource = "fuzz.map";

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "map_fuzzer: broken promise: %s\n", what);
  std::abort();
}

// What the rest of the simulator takes for granted about a map that parsed.
void checkMap(const RoomMap& map) {
  require(map.rows >= 1 && map.rows <= RoomMap::kMaxRows, "row count within limits");
  require(map.columns >= 1 && map.columns <= RoomMap::kMaxColumns, "column count within limits");
  require(map.cells.size() ==
              static_cast<std::size_t>(map.rows) * static_cast<std::size_t>(map.columns),
          "one cell per row and column");
  require(map.cellSize >= RoomMap::kMinCellSize && map.cellSize <= RoomMap::kMaxCellSize,
          "cell size within limits");
  require(map.startColumn >= 0 && map.startColumn < map.columns && map.startRow >= 0 &&
              map.startRow < map.rows,
          "start inside the map");
  require(map.at(map.startColumn, map.startRow) == Cell::Floor, "start on bare floor");
  constexpr double pi = std::numbers::pi;
  const double h = map.startHeading;
  require(h == 0.0 || h == pi / 2 || h == pi || h == -pi / 2, "start heading is one of the four");
}

bool worthAWorld(const RoomMap& map, const RobotParams& params) {
  const double reach = std::ceil((params.radius() + params.sensorRange) / map.cellSize) + 2;
  const double padded = (map.rows + 2 * reach) * (map.columns + 2 * reach);
  // Lattice steps per cell edge: enough for a spacing of a sixth of the radius, rounded up to an
  // even number; this bound holds for the smallest cells too, which get two.
  const double perCell = 6 * map.cellSize / params.radius() + 2;
  const double lattice = (perCell * map.columns + 1) * (perCell * map.rows + 1);
  return padded + lattice <= kMaxWorldWork;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text{reinterpret_cast<const char*>(data), size};
  RoomMap map;
  try {
    map = dustwick::sim::parseRoomMap(text, kSource);
  } catch (const dustwick::sim::InputError& e) {
    const std::string_view message = e.what();
    require(message.starts_with(kSource), "the message starts with the file name");
    require(message.find('\n') == std::string_view::npos, "the message is one line");
    return 0;
  }
  checkMap(map);
  const RobotParams params;
  if (!worthAWorld(map, params)) return 0;

  dustwick::sim::RoomWorld world{map, params};
  require(world.counters().reachableCells <= map.cells.size(), "reachable floor fits in the map");
  (void)world.sense();
  world.advance(0.5, 1, 1);  // forward, cleaning at level 1
  (void)world.sense();
  require(world.counters().coverage() >= 0.0 && world.counters().coverage() <= 1.0,
          "coverage is a fraction");
  require(!world.bodyOverlapsObstacle(world.pose().x, world.pose().y) ||
              world.bodyOverlapsObstacle((map.startColumn + 0.5) * map.cellSize,
                                         (map.startRow + 0.5) * map.cellSize),
          "the body never moves into an obstacle");
  return 0;
}
