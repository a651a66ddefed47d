// The edge floor and the rooms as people read them: the summary's lines and the blocks beneath a
// batch's table.
#include "sim/output/area_report.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actuators/cleaner.hpp"
#include "actuators/motors.hpp"
#include "sim/maps/rooms_file.hpp"

namespace dustwick::sim {
namespace {

TEST(AreaSummary, NamesEachRoomWithItsEntryAndCoverage) {
  // The floor is nine by six cells of 0.1 m inside the walls; the > cell, centred at x 0.35 m, is
  // where the robot starts, driving toward larger x.
  RoomMap map = parseRoomMap(
      "@cell 0.1\n"
      "###########\n"
      "#.........#\n"
      "#.........#\n"
      "#..>......#\n"
      "#.........#\n"
      "#.........#\n"
      "###########\n",
      "box.map");
  // The two polygons split the box at x 0.55 m. The areas the summary reports (0.20 and 0.25 m2)
  // come from how placeRooms lays the rooms on the map's cells, not from the polygons' own areas.
  map.rooms = std::make_shared<const MapRooms>(placeRooms(
      parseRoomsYaml("rooms:\n"
                     "  - {name: left, polygon: [[0, 0], [0.55, 0], [0.55, 0.7], [0, 0.7]]}\n"
                     "  - {name: far right side, polygon: [[0.55, 0], [1.1, 0], [1.1, 0.7], "
                     "[0.55, 0.7]]}\n",
                     "box.rooms"),
      map));
  // Before any step the robot already stands in left, so that room counts as entered at time zero
  // with no coverage.
  RoomWorld world{map, {}};
  const AreaFigures before = areaFigures(world);
  EXPECT_EQ(roomsSummary(world, before),
            "rooms          1 of 2 entered (box.rooms)\n"
            "  left            entered at 00:00:00.000, 0.0 % of 0.20 m2\n"
            "  far right side  not entered, 0.0 % of 0.25 m2\n");
  // After one second at 0.30 m/s, the robot reaches x 0.55 m at (0.55 - 0.35) / 0.30 = 0.667 s.
  // Note that 45 % of 0.20 m2 and 36 % of 0.25 m2 are both 0.09 m2.
  world.advance(1.0, kDriveForward, kCleaningLevel1);
  const AreaFigures after = areaFigures(world);
  // From x 0.35 m to the line at 0.55 m at 0.30 m/s.
  EXPECT_EQ(roomsSummary(world, after),
            "rooms          2 of 2 entered (box.rooms)\n"
            "  left            entered at 00:00:00.000, 45.0 % of 0.20 m2\n"
            "  far right side  entered at 00:00:00.667, 36.0 % of 0.25 m2\n");
  // Only the padded label and the closing phrase are pinned, so the edge area itself may change
  // without breaking this test.
  EXPECT_EQ(edgeSummaryLine(world, after).rfind("edge floor     ", 0), 0u);
  EXPECT_NE(edgeSummaryLine(world, after).find(" m2 along walls and furniture\n"),
            std::string::npos);
  // A map without rooms gives an empty string, not a header with zero rooms.
  RoomMap bare = map;
  bare.rooms.reset();
  EXPECT_EQ(roomsSummary(RoomWorld{bare, {}}, before), "");
}

TEST(AreaTables, EdgeFloorAsAColumnAndEachRoomsShareEnteredAndCoverageBeneath) {
  auto room = [](const char* name, bool entered, std::optional<double> coverage) {
    RoomValues r{.name = name};
    r.values[FigureId::RoomEntered] = entered ? 1 : 0;
    if (entered) r.values[FigureId::RoomFirstEntered] = 12.5;
    r.values[FigureId::RoomCoverage] = coverage;
    return r;
  };
  auto run = [](std::size_t row, double edge, std::vector<RoomValues> rooms = {}) {
    TableEntry e{.row = row, .rooms = std::move(rooms)};
    e.values[FigureId::EdgeCoverage] = edge;
    return e;
  };
  std::vector<TableEntry> entries;
  // Map 0 gets three runs without rooms, map 1 gets two runs with rooms, and map 2 gets none, so
  // its row shows a dash and a run count of 0.
  for (double edge : {10.0, 20.0, 40.0}) entries.push_back(run(0, edge));
  entries.push_back(run(1, 5, {room("hall", true, 50), room("den", false, 0)}));
  entries.push_back(run(1, 15, {room("hall", true, 70), room("den", false, {})}));
  const std::vector<std::string> names = {"a.map", "home.yaml", "none.map"};
  // Medians: 10, 20 and 40 give 20; with two runs, 5 and 15 give their mean, 10.
  EXPECT_EQ(batchTable(names, entries, batchColumns("edge", 1800)),
            "map                       runs  edge floor %\n"
            "                                median (min-max)\n"
            "a.map                        3  20.0 (10.0-40.0)\n"
            "home.yaml                    2  10.0 (5.0-15.0)\n"
            "none.map                     0  -\n");
  // Only maps whose runs carry rooms get a heading, with each room indented beneath it. Hall's 50
  // and 70 give 60. Den was never entered (0 % of 2 runs); its coverage is missing in one run, yet
  // the column is built from the one value it has.
  EXPECT_EQ(batchRoomsBlock(names, entries),
            "\n"
            "rooms                     runs  entered  coverage %\n"
            "                                         median (min-max)\n"
            "home.yaml\n"
            "  hall                       2    100 %  60.0 (50.0-70.0)\n"
            "  den                        2      0 %  0.0 (0.0-0.0)\n");
  // With no rooms in any entry the block is empty, including its leading blank line.
  EXPECT_EQ(batchRoomsBlock({"a.map"}, {entries[0]}), "") << "no map with rooms";
}

// The default table has the rooms' block; a table of chosen columns when they name it.
TEST(AreaTables, TheRoomsBlockGoesWithTheDefaultTableOrWhenNamed) {
  // roomsy shows that names are matched whole, not by prefix; an empty list counts as the default
  // table.
  const struct {
    std::string columns;
    bool wanted;
  } rows[] = {
      {"", true},      {kDefaultColumns, true},       {"coverage,stuck", false},
      {"rooms", true}, {"coverage,rooms,edge", true}, {"roomsy,edge", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(roomsBlockWanted(row.columns), row.wanted) << row.columns;
  }
  // "rooms" is no column of the table itself.
  EXPECT_EQ(batchColumns("coverage,rooms", 1800).size(), 1u);
  // The column names read as a comma-separated list, with edge inside it and rooms last.
  EXPECT_NE(batchColumnNames().find(", edge, "), std::string::npos) << batchColumnNames();
  EXPECT_TRUE(batchColumnNames().ends_with(", rooms")) << batchColumnNames();
}

}  // namespace
}  // namespace dustwick::sim
