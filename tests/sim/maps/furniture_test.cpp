// Telling furniture from walls in an occupancy grid, where both are occupied cells.
#include "sim/maps/furniture.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/maps/occupancy_map.hpp"

namespace dustwick::sim {
namespace {

// A map of 10 cm cells drawn as a grid reads it: '#' occupied, '.' free, ' ' unknown.
RoomMap gridOf(const std::vector<std::string>& rows) {
  RoomMap map;
  map.cellSize = 0.1;
  map.rows = static_cast<int>(rows.size());
  map.columns = static_cast<int>(rows.front().size());
  for (const std::string& row : rows) {
    for (const char c : row) {
      map.cells.push_back(c == '#' ? Cell::Wall : c == '.' ? Cell::Floor : Cell::Outside);
    }
  }
  return map;
}

std::vector<std::string> drawn(const RoomMap& map) {
  std::vector<std::string> rows;
  for (int r = 0; r < map.rows; ++r) {
    std::string row;
    for (int c = 0; c < map.columns; ++c) {
      const Cell k = map.at(c, r);
      row += k == Cell::Wall ? '#' : k == Cell::Furniture ? '%' : k == Cell::Outside ? ' ' : '.';
    }
    rows.push_back(row);
  }
  return rows;
}

// At 10 cm cells a part of an obstacle is thick from 3 x 3 cells (kFurnitureMinWidth, 0.25 m),
// and a wall stands alone from 12 cells (kLoneWallMinLength, 1.2 m).
TEST(Furniture, IsToldFromWallsWhereTheGridsShapesAllowIt) {
  const struct {
    const char* name;
    std::vector<std::string> grid, expected;
  } cases[] = {
      {"legs standing free in a room inside unknown space are furniture; thin walls stay walls",
       {"          ", " ######## ", " #......# ", " #.#..#.# ", " #......# ", " #....#.# ",
        " ####.### ", "          "},
       {"          ", " ######## ", " #......# ", " #.%..%.# ", " #......# ", " #....#.# ",
        " ####.### ", "          "}},
      {"a bed against a wall is furniture, and the wall behind it stays a wall",
       {"############", "#..........#", "#......#####", "#......#####", "#......#####",
        "#..........#", "############"},
       {"############", "#..........#", "#......%%%%#", "#......%%%%#", "#......%%%%#",
        "#..........#", "############"}},
      {"a counter in a corner at the map's edge: both walls behind it stay walls",
       {"##########", "####.....#", "####.....#", "####.....#", "#........#", "##########"},
       {"##########", "#%%%.....#", "#%%%.....#", "#%%%.....#", "#........#", "##########"}},
      {"thick outer walls that run from edge to edge are walls",
       {"#########", "#########", "#########", "###...###", "###...###", "#########", "#########",
        "#########"},
       {"#########", "#########", "#########", "###...###", "###...###", "#########", "#########",
        "#########"}},
      {"a long thin wall standing alone between doorways stays a wall; short or thick pieces "
       "standing alone are furniture",
       {"################", "#..............#", "#.############.#", "#..............#",
        "#.###......###.#", "#..........###.#", "#..........###.#", "#..............#",
        "################"},
       {"################", "#..............#", "#.############.#", "#..............#",
        "#.%%%......%%%.#", "#..........%%%.#", "#..........%%%.#", "#..............#",
        "################"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoomMap map = gridOf(c.grid);
    markFurniture(map);
    EXPECT_EQ(drawn(map), c.expected);
  }
}

// The thickness that makes furniture is in metres: the same shapes at 5 cm cells are twice as
// many cells across, and a bed of 0.2 m is no thicker than a wall there.
TEST(Furniture, ThicknessIsMeasuredInMetres) {
  const std::vector<std::string> grid = {"########", "#......#", "#....###", "#....###",
                                         "#....###", "#......#", "########"};
  RoomMap coarse = gridOf(grid);
  coarse.cellSize = 0.1;  // 0.2 m of bed and 0.1 m of wall: 0.3 m thick, at least 0.25 m
  markFurniture(coarse);
  EXPECT_EQ(drawn(coarse)[2], "#....%%#");
  RoomMap fine = gridOf(grid);
  fine.cellSize = 0.05;  // 0.15 m in all: as thin as an outer wall
  markFurniture(fine);
  EXPECT_EQ(drawn(fine)[2], "#....###");
}

// The loader applies it: a grid read from its image has furniture where the image shows it.
TEST(Furniture, AnOccupancyGridIsReadWithItsFurniture) {
  std::istringstream image{
      "P2 7 6 255\n"
      "0 0 0 0 0 0 0\n"
      "0 255 255 255 255 255 0\n"
      "0 255 0 255 255 255 0\n"
      "0 255 255 255 255 255 0\n"
      "0 255 255 255 255 255 0\n"
      "0 0 0 0 0 0 0\n"};
  const RoomMap map = occupancyRoom(
      {.image = "room.pgm", .resolution = 0.1, .occupiedThreshold = 0.65, .freeThreshold = 0.196},
      "room.yaml", image, "room.pgm");
  EXPECT_EQ(drawn(map), (std::vector<std::string>{"#######", "#.....#", "#.%...#", "#.....#",
                                                  "#.....#", "#######"}));
}

}  // namespace
}  // namespace dustwick::sim
