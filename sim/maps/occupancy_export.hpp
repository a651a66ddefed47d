#pragma once

#include <optional>
#include <string>

#include "sim/maps/room_map.hpp"

namespace dustwick::sim {

// A text map as an occupancy grid: YAML metadata, a P5 PGM of the cells, and, when the map has
// dust, a dust image for --dust. Walls and furniture become occupied (0), floor free (254), the
// outside unknown (205), with the thresholds 0.65 and 0.196 and origin [0, 0, 0]: the grid's
// frame has x to the right and y up from the map's lower-left corner. Dust pixels are
// 255 - 51 x units (light dust 204, heavy 51), which --dust reads back exactly.
struct OccupancyExport {
  std::string yaml;
  std::string image;
  std::optional<std::string> dustImage;
};

// `imageName` is the image's file name as the YAML names it (beside the YAML file).
OccupancyExport exportOccupancyGrid(const RoomMap& map, const std::string& imageName);

}  // namespace dustwick::sim
