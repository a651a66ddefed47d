#pragma once

#include <optional>
#include <string>

#include "sim/maps/room_map.hpp"

namespace dustwick::sim {

// A text map written out as an occupancy grid: the YAML at `yamlPath`, its image beside it with
// the ending .pgm and, when the map has dust, a dust image ending .dust.pgm. Every file is opened
// before any is written, so a bad path leaves nothing behind.
struct ExportedGrid {
  std::string imagePath;
  std::optional<std::string> dustPath;
};
ExportedGrid writeOccupancyExport(const RoomMap& map, const std::string& yamlPath);

// The text map's robot in the exported grid's frame: x, y [m] from the grid's origin with y up,
// heading [deg] in [0, 360) counter-clockwise from +x.
struct GridStart {
  double x = 0;
  double y = 0;
  double heading = 0;
};
GridStart exportedStart(const RoomMap& map);

}  // namespace dustwick::sim
