/*
 * Turns a text room map into an occupancy grid export. One pass over the cells fills a trinary
 * buffer and a dust buffer, both row-major like map.cells, and encodePgm writes each of them. A
 * dust image is made only when some non-obstacle cell starts with dust.
 */
#include "sim/maps/occupancy_export.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/maps/grey_image.hpp"
#include "sim/maps/occupancy_map.hpp"

namespace dustwick::sim {

namespace {

constexpr std::uint8_t kOccupied = 0;
constexpr std::uint8_t kUnknown = 205;
constexpr std::uint8_t kFree = 254;
// Dividing by this step undoes what the loader does, (255 - v) x 5 / 255: 2 units give 153, which
// is read back as 102 x 5 / 255 = 2.
constexpr double kDustStep = 255.0 / kDustImageFull;  // [grey levels per dust unit] 51

std::string shortest(double value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc{} ? std::string(text, end) : std::string{"0"};
}

// A YAML double-quoted string: the name may hold any character.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

OccupancyExport exportOccupancyGrid(const RoomMap& map, const std::string& imageName) {
  std::vector<std::uint8_t> grid(map.cells.size()), dust(map.cells.size(), 255);
  bool dusty = false;
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * static_cast<std::size_t>(map.columns) +
                            static_cast<std::size_t>(c);
      const Cell kind = map.cells[i];
      // With maxval 255 the loader computes p = (255 - v) / 255. A sample of 0 gives 1, which is
      // occupied. A sample of 205 gives 50/255 = 0.19608, just above free_thresh 0.196, which is
      // unknown. A sample of 254 gives 1/255, which is free.
      grid[i] = kind == Cell::Outside ? kUnknown : isObstacle(kind) ? kOccupied : kFree;
      const double units = isObstacle(kind) ? 0.0 : initialDust(map, c, r);
      if (units > 0) {
        dusty = true;
        // Units above kDustImageFull are clamped, so 7 units give 0 (black). A value of 1.3 units
        // gives 255 - 66.3, which rounds to 189.
        dust[i] = static_cast<std::uint8_t>(
            std::lround(255.0 - std::min(units, kDustImageFull) * kDustStep));
      }
    }
  }
  OccupancyExport out;
  const std::string comment = "dustwick-sim export";
  out.image = encodePgm(map.columns, map.rows, grid, comment);
  if (dusty) out.dustImage = encodePgm(map.columns, map.rows, dust, comment + ": dust");
  out.yaml = "# " + comment + " of a " + std::to_string(map.columns) + " x " +
             std::to_string(map.rows) + " map\n" + "image: " + quoted(imageName) + "\n" +
             "resolution: " + shortest(map.cellSize) + "\n" +
             "origin: [0.0, 0.0, 0.0]\n"
             "negate: 0\n"
             "occupied_thresh: 0.65\n"
             "free_thresh: 0.196\n"
             "mode: trinary\n";
  return out;
}

}  // namespace dustwick::sim
