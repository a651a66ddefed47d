// libFuzzer target for the occupancy-grid readers: the YAML metadata, the PGM and PNG images, the
// crop and the room built from them. The first byte picks what the rest is: YAML text, or an
// image read with fixed metadata (and again as its own dust image). Any bytes must either give a
// map that keeps the reader's promises or an InputError. See tools/fuzz.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "sim/base/input_error.hpp"
#include "sim/maps/map_frame.hpp"
#include "sim/maps/occupancy_map.hpp"
#include "sim/maps/room_map.hpp"
#include "sim/world/robot_params.hpp"
#include "sim/world/room_world.hpp"

namespace {

using dustwick::sim::RoomMap;

// As in map_fuzzer.cpp: a world only for maps small enough to build quickly under sanitizers.
constexpr int kMaxWorldSide = 64;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "grid_fuzzer: broken promise: %s\n", what);
  std::abort();
}

void checkMessage(const dustwick::sim::InputError& e) {
  const std::string_view message = e.what();
  require(message.starts_with("fuzz."), "the message starts with the file name");
  require(message.find('\n') == std::string_view::npos, "the message is one line");
}

void checkMap(const RoomMap& map) {
  require(map.rows >= 1 && map.rows <= RoomMap::kMaxRows, "row count within limits");
  require(map.columns >= 1 && map.columns <= RoomMap::kMaxColumns, "column count within limits");
  require(map.cells.size() ==
              static_cast<std::size_t>(map.rows) * static_cast<std::size_t>(map.columns),
          "one cell per row and column");
  require(map.dust.empty() || map.dust.size() == map.cells.size(), "one dust value per cell");
  for (float d : map.dust) require(d >= 0.0f && d <= 5.0f, "dust within 0 to 5 units");
  // Cropping leaves a known cell on every edge of the map.
  auto known = [&](int c, int r) { return map.at(c, r) != dustwick::sim::Cell::Outside; };
  bool top = false, bottom = false, left = false, right = false;
  for (int c = 0; c < map.columns; ++c) top = top || known(c, 0);
  for (int c = 0; c < map.columns; ++c) bottom = bottom || known(c, map.rows - 1);
  for (int r = 0; r < map.rows; ++r) left = left || known(0, r);
  for (int r = 0; r < map.rows; ++r) right = right || known(map.columns - 1, r);
  require(top && bottom && left && right, "no unknown margin is left");
  const dustwick::sim::Pose room{1.0, 2.0, 0.5};
  const auto back = fromFileFrame(map.frame, toFileFrame(map, room));
  require(std::abs(back.x - room.x) < 1e-6 && std::abs(back.y - room.y) < 1e-6,
          "the frame's transform is inverted by its inverse");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string rest{reinterpret_cast<const char*>(data) + 1, size - 1};
  if (data[0] % 2 == 0) {
    try {
      const auto m = dustwick::sim::parseOccupancyYaml(rest, "fuzz.yaml");
      require(m.freeThreshold < m.occupiedThreshold, "thresholds in order");
      require(m.resolution >= RoomMap::kMinCellSize && m.resolution <= RoomMap::kMaxCellSize,
              "resolution within the cell size limits");
    } catch (const dustwick::sim::InputError& e) {
      checkMessage(e);
    }
    return 0;
  }
  const dustwick::sim::OccupancyMetadata metadata{.image = "fuzz.pgm",
                                                  .resolution = 0.05,
                                                  .originX = -1.5,
                                                  .originY = 2.0,
                                                  .originYaw = (data[0] >> 1) * 0.1,
                                                  .negate = (data[0] & 2) != 0,
                                                  .occupiedThreshold = 0.65,
                                                  .freeThreshold = 0.196};
  std::istringstream image{rest}, dust{rest};
  RoomMap map;
  try {
    map = dustwick::sim::occupancyRoom(metadata, "fuzz.yaml", image, "fuzz.pgm", &dust,
                                       "fuzz.dust.pgm");
  } catch (const dustwick::sim::InputError& e) {
    checkMessage(e);
    return 0;
  }
  checkMap(map);
  if (map.rows > kMaxWorldSide || map.columns > kMaxWorldSide) return 0;
  const dustwick::sim::RobotParams params;
  const dustwick::sim::Pose start{map.columns * map.cellSize / 2, map.rows * map.cellSize / 2, 0};
  dustwick::sim::RoomWorld world{map, params, start};
  require(world.counters().reachableCells <= map.cells.size(), "reachable floor fits in the map");
  require(world.counters().initialDust >= 0, "dust is never negative");
  return 0;
}
