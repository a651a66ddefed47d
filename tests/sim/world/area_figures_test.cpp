#include "sim/world/area_figures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "actuators/cleaner.hpp"
#include "actuators/motors.hpp"
#include "sim/base/input_error.hpp"
#include "sim/maps/room_map.hpp"
#include "sim/maps/rooms_file.hpp"
#include "sim/world/room_world.hpp"
#include "support/two_rooms.hpp"

namespace dustwick::sim {
namespace {

using testing::kTwoRoomsMap;
using testing::kTwoRoomsSplit;

// The map with the rooms of `yaml` laid on it, as a rooms file beside it would give them.
RoomMap mapWithRooms(RoomMap map, const std::string& yaml) {
  map.rooms = std::make_shared<const MapRooms>(placeRooms(parseRoomsYaml(yaml, "test.rooms"), map));
  return map;
}

// 10 x 8 cells of floor at 0.1 m inside walls, with a 2 x 3 block of furniture in the middle,
// clear of the walls by two cells and more.
const char* const kFurnishedRoom =
    "@cell 0.1\n"
    "############\n"
    "#..........#\n"
    "#..........#\n"
    "#....%%....#\n"
    "#....%%....#\n"
    "#....%%....#\n"
    "#..........#\n"
    "#.>........#\n"
    "#..........#\n"
    "############\n";

// The edge floor by its definition, the long way: a reachable cell within one cell, across or
// diagonally, of a cell that is not reachable floor, looked for among every cell of the map and
// beyond its edge.
std::size_t edgeCellsByBruteForce(const RoomWorld& world) {
  const RoomMap& map = world.map();
  std::size_t count = 0;
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      if (!world.isReachable(c, r)) continue;
      bool near = c == 0 || r == 0 || c == map.columns - 1 || r == map.rows - 1;
      for (int r2 = 0; r2 < map.rows && !near; ++r2) {
        for (int c2 = 0; c2 < map.columns && !near; ++c2) {
          near = !world.isReachable(c2, r2) && std::max(std::abs(c2 - c), std::abs(r2 - r)) <= 1;
        }
      }
      count += near;
    }
  }
  return count;
}

TEST(EdgeFloor, IsTheRingOfReachableCellsAlongWallsAndFurniture) {
  // A body small enough to reach every cell: the ring along the walls (2 x 10 + 2 x 8 - 4 cells)
  // and the ring round the furniture ((2 + 2) x (3 + 2) - 2 x 3 cells), counted by hand.
  RobotParams small;
  small.diameter = 0.02;
  const RoomWorld all{parseRoomMap(kFurnishedRoom, "furnished"), small};
  EXPECT_EQ(all.counters().reachableCells, 80u - 6u);
  EXPECT_EQ(areaFigures(all).edgeCells, 32u + 14u);
  EXPECT_EQ(edgeCellsByBruteForce(all), 46u);
  EXPECT_TRUE(isEdgeCell(all, 1, 1)) << "a corner cell";
  EXPECT_TRUE(isEdgeCell(all, 4, 2)) << "diagonal to the furniture's corner";
  EXPECT_FALSE(isEdgeCell(all, 2, 2));
  EXPECT_FALSE(isEdgeCell(all, 0, 0)) << "a wall is no floor";

  // The default body cannot reach the corners: the ring follows the limit of its reach.
  const RoomWorld body{parseRoomMap(kFurnishedRoom, "furnished"), {}};
  EXPECT_LT(body.counters().reachableCells, all.counters().reachableCells);
  EXPECT_EQ(areaFigures(body).edgeCells, edgeCellsByBruteForce(body));
}

TEST(EdgeFloor, ItsCoverageCountsTheEdgeCellsCleaned) {
  // 1.15 m x 0.5 m of floor in 5 cm cells; the robot drives along it from the left.
  std::string map = "@cell 0.05\n" + std::string(25, '#') + "\n";
  for (int r = 0; r < 10; ++r) {
    std::string row = "#" + std::string(23, '.') + "#\n";
    if (r == 6) row[4] = '>';
    map += row;
  }
  map += std::string(25, '#') + "\n";
  RoomWorld world{parseRoomMap(map, "strip"), {}};
  world.advance(3.0, kDriveForward, kCleaningLevel1);
  const AreaFigures f = areaFigures(world);
  std::size_t edges = 0, cleaned = 0;
  for (int r = 0; r < world.map().rows; ++r) {
    for (int c = 0; c < world.map().columns; ++c) {
      if (!isEdgeCell(world, c, r)) continue;
      ++edges;
      cleaned += world.isCovered(c, r);
    }
  }
  EXPECT_EQ(f.edgeCells, edges);
  EXPECT_EQ(f.edgeCovered, cleaned);
  EXPECT_GT(cleaned, 0u) << "the drive along the room reaches the far wall's edge";
  EXPECT_LT(cleaned, edges);
}

TEST(RoomEntry, DrivenThroughTheDoorwayTheRobotEntersAtTheMomentItsCentreCrosses) {
  const RoomMap map = mapWithRooms(parseRoomMap(kTwoRoomsMap, "two"), kTwoRoomsSplit);
  RoomWorld world{map, {}};
  ASSERT_NE(world.roomEntries(), nullptr);
  EXPECT_EQ(world.roomEntries()->firstEntry(0), 0.0) << "it starts in the west room";
  // 0.30 m to the line at 0.30 m/s, in advances of 0.25 s that end on either side of it.
  for (int k = 0; k < 8; ++k) world.advance(0.25, kDriveForward, kNotCleaning);
  const auto east = world.roomEntries()->firstEntry(1);
  ASSERT_TRUE(east.has_value());
  EXPECT_NEAR(*east, 1.0, 1e-12);
  const AreaFigures f = areaFigures(world);
  ASSERT_EQ(f.rooms.size(), 2u);
  EXPECT_EQ(f.rooms[1].name, "east");
  EXPECT_EQ(f.rooms[1].firstEntry, east);
  EXPECT_EQ(f.rooms[1].coveredCells, 0u) << "the cleaner was off";
}

// The moment is the same whether the world steps every 10 ms or moves a free stretch at once,
// and when the move slides along a wall into the room.
TEST(RoomEntry, TheMomentIsExactAlongFreeStretchesStepsAndSlides) {
  std::string text = "@cell 0.1\n" + std::string(42, '#') + "\n";
  for (int r = 0; r < 30; ++r) {
    std::string row = "#" + std::string(40, '.') + "#\n";
    if (r == 15) row[11] = '>';  // the map's own robot; each case starts elsewhere
    text += row;
  }
  text += std::string(42, '#') + "\n";
  const RoomMap map =
      mapWithRooms(parseRoomMap(text, "hall"),
                   "rooms:\n"
                   "  - {name: west, polygon: [[0, 0], [2, 0], [2, 3.2], [0, 3.2]]}\n"
                   "  - {name: east, polygon: [[2, 0], [4.2, 0], [4.2, 3.2], [2, 3.2]]}\n");
  const struct {
    const char* name;
    Pose start;
    bool stepped;
    double expected;  // [s]
  } rows[] = {
      {"across open floor, free stretches", {1.0, 1.6, 0}, false, 1.0 / 0.3},
      {"across open floor, step by step", {1.0, 1.6, 0}, true, 1.0 / 0.3},
      // Pressed against the top wall at 30 degrees: it slides along it at the same speed along x.
      {"sliding along a wall",
       {1.0, 0.3, -std::numbers::pi / 6},
       false,
       1.0 / (0.3 * std::cos(std::numbers::pi / 6))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RoomWorld world{map, {}, row.start};
    if (row.stepped) world.recordEvents({.steps = true});
    for (int k = 0; k < 20; ++k) world.advance(0.5, kDriveForward, kCleaningLevel1);
    const auto east = world.roomEntries()->firstEntry(1);
    ASSERT_TRUE(east.has_value());
    EXPECT_NEAR(*east, row.expected, 1e-9);
  }
}

TEST(RoomEntry, ARoomNeverReachedIsNotEnteredAndHasNoCoverage) {
  // A closed room on the right, which no start on the left can reach.
  const RoomMap map = mapWithRooms(parseRoomMap("@cell 0.1\n"
                                                "#############\n"
                                                "#.....#.....#\n"
                                                "#.....#.....#\n"
                                                "#.....#.....#\n"
                                                "#.....#.....#\n"
                                                "#..>..#.....#\n"
                                                "#.....#.....#\n"
                                                "#.....#.....#\n"
                                                "#.....#.....#\n"
                                                "#.....#.....#\n"
                                                "#############\n",
                                                "closed"),
                                   kTwoRoomsSplit);
  RoomWorld world{map, {}};
  for (int k = 0; k < 20; ++k) world.advance(0.5, kDriveForward, kCleaningLevel1);
  const AreaFigures f = areaFigures(world);
  EXPECT_FALSE(f.rooms[1].firstEntry.has_value());
  EXPECT_EQ(f.rooms[1].reachableCells, 0u);
  EXPECT_GT(f.rooms[0].coveredCells, 0u);
  // Each room's floor, counted cell by cell from its outline.
  std::size_t west = 0;
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      west += world.isReachable(c, r) &&
              holdsPoint(map.rooms->rooms[0].outline, (c + 0.5) * 0.1, (r + 0.5) * 0.1);
    }
  }
  EXPECT_EQ(f.rooms[0].reachableCells, west);
  EXPECT_EQ(f.rooms[0].reachableCells, world.counters().reachableCells);
  // The closed room has floor some other start reaches: the rooms are sound.
  EXPECT_NO_THROW(requireReachableRooms(map, 0.17));
}

TEST(RoomEntry, ARoomWithoutFloorTheBodyCanReachIsRefused) {
  const RoomMap plain = parseRoomMap(kTwoRoomsMap, "two");
  const struct {
    const char* name;
    std::string yaml;
    double radius;
    std::string message;  // empty: accepted
  } rows[] = {
      {"over the wall between the rooms",
       "rooms:\n  - {name: wall, polygon: [[0.62, 0.1], [0.68, 0.1], [0.68, 0.28], [0.62, "
       "0.28]]}\n",
       0.17,
       "test.rooms:2:5: room 'wall' holds no floor that the robot's body (0.34 m across) can "
       "reach from any start; is it drawn in the map's frame?"},
      {"too small to hold a cell's centre",
       "rooms:\n  - {name: dot, polygon: [[0.31, 0.51], [0.33, 0.51], [0.33, 0.53]]}\n", 0.17,
       "test.rooms:2:5: room 'dot' holds no floor"},
      {"rooms too narrow for a wide body", kTwoRoomsSplit, 0.5,
       "test.rooms:2:5: room 'west' holds no floor that the robot's body (1 m across)"},
      {"both rooms, for the default body", kTwoRoomsSplit, 0.17, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const RoomMap map = mapWithRooms(plain, row.yaml);
    try {
      requireReachableRooms(map, row.radius);
      EXPECT_EQ(row.message, "");
    } catch (const InputError& e) {
      EXPECT_EQ(std::string{e.what()}.rfind(row.message, 0), 0u) << e.what();
      EXPECT_NE(row.message, "");
    }
  }
}

}  // namespace
}  // namespace dustwick::sim
