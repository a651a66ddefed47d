/*
 * Tests reading rooms files, which are YAML lists of named polygons that divide a map, and the
 * polygon geometry they rely on: the area two outlines share, which points an outline holds, and
 * where a straight move first meets one. parseRoomsYaml is checked for the fields it fills,
 * including the text place of each room and vertex, and for a one-line refusal for each fault.
 * placeRooms then lays the rooms on a RoomMap built by parseRoomMap, assigning each cell by its
 * centre and refusing vertices beyond the map's extent. The geometry tests compare the exact
 * functions against brute-force sampling.
 */
#include "sim/maps/rooms_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/base/input_error.hpp"
#include "sim/maps/polygon.hpp"
#include "sim/maps/room_map.hpp"

namespace dustwick::sim {
namespace {

// Returns the refusal text, or '(read)' when the YAML is accepted; '(read)' matches no expected
// message, so a wrongly accepted row fails.
std::string roomsRefusal(const std::string& yaml) {
  try {
    parseRoomsYaml(yaml, "home.rooms");
  } catch (const InputError& e) {
    return e.what();
  }
  return "(read)";
}

// A 2 x 1 m room of 0.1 m cells: walls round 1.8 x 0.8 m of floor, the robot in the middle.
RoomMap twoByOneRoom() {
  // Rows 0 and 9 and columns 0 and 19 are walls, and the start sits at column 10 of row 5, whose
  // centre is (1.05, 0.55) m.
  std::string text = "@cell 0.1\n";
  for (int r = 0; r < 10; ++r) {
    for (int c = 0; c < 20; ++c) {
      text += r == 0 || r == 9 || c == 0 || c == 19 ? '#' : r == 5 && c == 10 ? '>' : '.';
    }
    text += '\n';
  }
  return parseRoomMap(text, "room.map");
}

TEST(RoomsFile, ReadsNamedPolygonsWithWhereEachStands) {
  // Both block and flow YAML styles are read, and numbers written as +2 or 1e0 are accepted.
  const RoomsFile file = parseRoomsYaml(
      "# two rooms\n"
      "rooms:\n"
      "  - name: west\n"
      "    polygon: [[0, 0], [1, 0], [1, 1], [0, 1]]\n"
      "  - {name: east wing, polygon: [[1, 0], [+2, 0], [2, 1e0], [1.5, 1.5], [1, 1]]}\n",
      "home.rooms");
  EXPECT_EQ(file.source, "home.rooms");
  ASSERT_EQ(file.rooms.size(), 2u);
  EXPECT_EQ(file.rooms[0].name, "west");
  // line is the 1-based text line of the room's list entry, here the '- name: west' line.
  EXPECT_EQ(file.rooms[0].line, 3);
  EXPECT_EQ(file.rooms[1].name, "east wing");
  ASSERT_EQ(file.rooms[1].polygon.size(), 5u);
  EXPECT_EQ(file.rooms[1].polygon[1].x, 2.0);
  EXPECT_EQ(file.rooms[1].polygon[3].y, 1.5);
  EXPECT_EQ(file.rooms[1].vertexPlaces[0], (std::pair{5, 33}));
}

TEST(RoomsFile, IsFoundBesideTheMapByName) {
  // The .yaml, .yml and .map endings are replaced by .rooms, while any other ending is kept and
  // .rooms is appended, as odd.txt shows.
  EXPECT_EQ(roomsPathFor("maps/homes/flat_50m2.yaml"), "maps/homes/flat_50m2.rooms");
  EXPECT_EQ(roomsPathFor("a/den.map"), "a/den.rooms");
  EXPECT_EQ(roomsPathFor("hall.yml"), "hall.rooms");
  EXPECT_EQ(roomsPathFor("odd.txt"), "odd.txt.rooms");
}

// Every fault gets one line that names the file and, where there is one, the place.
TEST(RoomsFile, RefusesEachFaultInOneLineWithItsPlace) {
  const std::string square = "[[0, 0], [1, 0], [1, 1], [0, 1]]";
  // Places point at the offending node. For example, 1:8 is the '[' of an empty rooms list, and an
  // overlap is placed at the later room's entry, 3:5. Vertex and edge numbers are 1-based. In the
  // bow tie, edge 1 from (0, 0) to (1, 1) crosses edge 3 from (1, 0) to (0, 1). The 0.25 m2
  // overlap is the 0.5 x 0.5 corner the two squares share, and the reversed square shows that
  // vertex order does not hide an overlap.
  const struct {
    const char* name;
    std::string yaml, message;
  } rows[] = {
      {"not YAML", "rooms: [", "home.rooms:2:1: not readable as YAML: "},
      {"not a mapping", "- a\n", "home.rooms: expected a YAML mapping with the key rooms"},
      {"an unknown key", "rooms: []\nroom: x\n",
       "home.rooms:2:1: unknown key 'room'; a rooms file has the one key rooms"},
      {"no rooms key", "{}\n", "home.rooms: the key 'rooms' is missing"},
      {"rooms twice", "rooms: []\nrooms: []\n", "home.rooms:2:1: the key 'rooms' is given twice"},
      {"no room at all", "rooms: []\n",
       "home.rooms:1:8: rooms: expected a list of rooms, each with a name and a polygon"},
      {"a room that is no mapping", "rooms: [a]\n",
       "home.rooms:1:9: expected a room: a mapping with a name and a polygon"},
      {"an unknown key in a room", "rooms:\n  - {name: a, polygon: " + square + ", floor: 2}\n",
       "home.rooms:2:58: unknown key 'floor'; a room has the keys name and polygon"},
      {"a room without a name", "rooms:\n  - polygon: " + square + "\n",
       "home.rooms:2:5: a room without a name; give each room name: and polygon:"},
      {"an empty name", "rooms:\n  - {name: '', polygon: " + square + "}\n",
       "home.rooms:2:12: name: expected the room's name, got nothing"},
      {"a name too long",
       "rooms:\n  - {name: " + std::string(65, 'n') + ", polygon: " + square + "}\n",
       "home.rooms:2:12: name: at most 64 bytes, got 65"},
      {"a name over two lines", "rooms:\n  - {name: \"a\\nb\", polygon: " + square + "}\n",
       "home.rooms:2:12: name: 'a\\x0Ab' holds a line break or a control character"},
      {"a name given twice",
       "rooms:\n  - {name: a, polygon: " + square + "}\n  - {name: a, polygon: " + square + "}\n",
       "home.rooms:3:12: room 'a' is named twice (first at line 2)"},
      {"no polygon", "rooms:\n  - name: a\n",
       "home.rooms:2:5: room 'a': the key 'polygon' is missing"},
      {"a polygon that is no list", "rooms:\n  - {name: a, polygon: 3}\n",
       "home.rooms:2:24: room 'a': polygon: expected a list of vertices [x, y] in metres"},
      {"a vertex of three numbers", "rooms:\n  - {name: a, polygon: [[0, 0, 0], [1, 0], [1, 1]]}\n",
       "home.rooms:2:25: room 'a': polygon: expected a vertex [x, y], two numbers in metres"},
      {"a word for a number", "rooms:\n  - {name: a, polygon: [[0, 0], [one, 0], [1, 1]]}\n",
       "home.rooms:2:34: room 'a': polygon: expected a number, got 'one'"},
      {"not finite", "rooms:\n  - {name: a, polygon: [[0, 0], [.inf, 0], [1, 1]]}\n",
       "home.rooms:2:34: room 'a': polygon: expected a number, got '.inf'"},
      {"far away", "rooms:\n  - {name: a, polygon: [[0, 0], [2e6, 0], [1, 1]]}\n",
       "home.rooms:2:34: room 'a': polygon: each coordinate must lie within 1000000 m"},
      {"two vertices", "rooms:\n  - {name: a, polygon: [[0, 0], [1, 0]]}\n",
       "home.rooms:2:24: room 'a': polygon: expected at least 3 vertices, got 2"},
      {"a repeated vertex", "rooms:\n  - {name: a, polygon: [[0, 0], [1, 0], [1, 0], [1, 1]]}\n",
       "home.rooms:2:24: room 'a': polygon: vertex 3 repeats the one before it"},
      {"a bow tie", "rooms:\n  - {name: a, polygon: [[0, 0], [1, 1], [1, 0], [0, 1]]}\n",
       "home.rooms:2:24: room 'a': polygon: the outline crosses or touches itself (edges 1 and 3, "
       "edge k running from vertex k to the next)"},
      {"an edge folding back", "rooms:\n  - {name: a, polygon: [[0, 0], [2, 0], [1, 0], [1, 1]]}\n",
       "home.rooms:2:24: room 'a': polygon: the outline crosses or touches itself (edges 1 and 2, "
       "edge k running from vertex k to the next)"},
      {"a straight line", "rooms:\n  - {name: a, polygon: [[0, 0], [1, 0], [2, 0]]}\n",
       "home.rooms:2:24: room 'a': polygon: the outline crosses or touches itself"},
      {"overlapping rooms",
       "rooms:\n  - {name: a, polygon: " + square +
           "}\n  - {name: b, polygon: [[0.5, 0.5], [2, 0.5], [2, 2], [0.5, 2]]}\n",
       "home.rooms:3:5: rooms 'a' and 'b' overlap (0.25 m2 lies in both); a place belongs to one "
       "room at most"},
      {"a room inside another",
       "rooms:\n  - {name: a, polygon: [[0, 0], [4, 0], [4, 4], [0, 4]]}\n  - {name: b, polygon: " +
           square + "}\n",
       "home.rooms:3:5: rooms 'a' and 'b' overlap (1 m2 lies in both)"},
      {"the same room twice",
       "rooms:\n  - {name: a, polygon: " + square +
           "}\n  - {name: b, polygon: [[0, 1], [1, 1], "
           "[1, 0], [0, 0]]}\n",
       "home.rooms:3:5: rooms 'a' and 'b' overlap (1 m2 lies in both)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string message = roomsRefusal(row.yaml);
    // rfind from position 0 only looks for the expected text at the very start, so a message may
    // carry more after it, such as the YAML reader's own detail. The second check keeps each
    // refusal on one line.
    EXPECT_EQ(message.rfind(row.message, 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

// Rooms that only touch share no floor: along an edge, at a corner, or along part of an edge.
TEST(RoomsFile, RoomsThatTouchAreNoOverlap) {
  // a and b share the x = 1 edge from y 0.5 to 1, while b and c meet only at the point (2, 2). d
  // shares the x = 1 edge from y 0 to 0.5 with a and the line y = 0.5 with b. Zero shared area
  // must not count as an overlap.
  const RoomsFile file = parseRoomsYaml(
      "rooms:\n"
      "  - {name: a, polygon: [[0, 0], [1, 0], [1, 1], [0, 1]]}\n"
      "  - {name: b, polygon: [[1, 0.5], [2, 0.5], [2, 2], [1, 2]]}\n"
      "  - {name: c, polygon: [[2, 2], [3, 2], [3, 3]]}\n"
      "  - {name: d, polygon: [[1, 0], [1, 0.5], [3, 0.5], [3, 0]]}\n",
      "home.rooms");
  EXPECT_EQ(file.rooms.size(), 4u);
}

// The area two polygons share, against counting a fine grid of sample points in both.
TEST(Polygon, SharedAreaMatchesCountingPointsInBoth) {
  // An L of area 5: a 3 x 1 strip along the x axis with a 1 x 2 arm rising at its left end.
  const Polygon l{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}};
  const struct {
    const char* name;
    Polygon a, b;
  } rows[] = {
      {"an L and a square across its corner", l, {{0.5, 0.5}, {2.5, 0.5}, {2.5, 2.5}, {0.5, 2.5}}},
      {"an L and a triangle, clockwise", l, {{2, 2}, {2, -1}, {-1, 2}}},
      {"squares sharing an edge",
       {{0, 0}, {1, 0}, {1, 1}, {0, 1}},
       {{1, 0}, {2, 0}, {2, 1}, {1, 1}}},
      {"a square inside an L's arm", l, {{0.25, 1.5}, {0.75, 1.5}, {0.75, 2.5}, {0.25, 2.5}}},
      {"a star and a square",
       {{0, -2}, {0.5, -0.5}, {2, 0}, {0.5, 0.5}, {0, 2}, {-0.5, 0.5}, {-2, 0}, {-0.5, -0.5}},
       {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Six hundred steps over -3 to 4 in each axis give sample cells 7/600 m wide. The offsets 0.37
    // and 0.61 shift the samples off the round coordinates the edges use.
    constexpr int kSteps = 600;
    double lo = -3, hi = 4, step = (hi - lo) / kSteps;
    int both = 0;
    for (int i = 0; i < kSteps; ++i) {
      for (int j = 0; j < kSteps; ++j) {
        const double x = lo + (i + 0.37) * step, y = lo + (j + 0.61) * step;
        both += holdsPoint(row.a, x, y) && holdsPoint(row.b, x, y);
      }
    }
    const double sampled = both * step * step;
    // The tolerance is 0.03 m2 plus 1% of the sampled area, to allow for cells cut by an edge. The
    // second check asks for exactly the same value whichever polygon comes first, and the squares
    // sharing an edge should give close to zero.
    EXPECT_NEAR(sharedArea(row.a, row.b), sampled, 0.03 + 0.01 * sampled);
    EXPECT_DOUBLE_EQ(sharedArea(row.a, row.b), sharedArea(row.b, row.a));
  }
}

// Of rooms that tile a plan, every point belongs to exactly one, on their shared edges too.
TEST(Polygon, RoomsSharingEdgesSplitTheirPointsBetweenThem) {
  // A 0.5 m square at the lower left, a 0.5 x 1 m strip on the right and a 0.5 m square above the
  // first. Each point on their shared lines x = 0.5 and y = 0.5 must go to exactly one room, and
  // so must points on x = 0 and y = 0.
  const std::vector<Polygon> rooms = {
      {{0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}},
      {{0.5, 0}, {1, 0}, {1, 1}, {0.5, 1}},
      {{0, 0.5}, {0.5, 0.5}, {0.5, 1}, {0, 1}},
  };
  for (int i = 0; i <= 40; ++i) {
    for (int j = 0; j <= 40; ++j) {
      const double x = i * 0.025, y = j * 0.025;
      if (x == 1 || y == 1) continue;  // the far edges belong to what lies beyond
      int holding = 0;
      for (const auto& room : rooms) holding += holdsPoint(room, x, y);
      EXPECT_EQ(holding, 1) << x << ", " << y;
    }
  }
}

// The first moment of a straight move inside or on an outline, against stepping along it.
TEST(Polygon, FirstTouchIsWhereSteppingAlongTheMoveFirstFindsThePolygon) {
  const Polygon l{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}};
  // expected is the fraction of the way from a to b at the first point inside or on the L, or
  // nullopt if there is none. From (5, 0.5) to (2, 0.5) the move reaches the edge x = 3 after 2 of
  // its 3 m, giving 2/3. From (3, 3) to (0, 0) it first meets the inner corner (1, 1), also at
  // 2/3. From (2, 2) to (4, 0) it only grazes the vertex (3, 1), halfway along. A zero-length move
  // at (4, 4) never touches.
  const struct {
    const char* name;
    Vertex a, b;
    std::optional<double> expected;
  } rows[] = {
      {"from the right into the arm", {5, 0.5}, {2, 0.5}, 2.0 / 3},
      {"starting inside", {0.5, 0.5}, {9, 9}, 0.0},
      {"along an edge's line from outside", {5, 0}, {2, 0}, 2.0 / 3},
      {"through the corner", {3, 3}, {0, 0}, 2.0 / 3},
      {"past the notch", {4, 4}, {2, 2}, std::nullopt},
      {"a stop outside", {4, 4}, {4, 4}, std::nullopt},
      {"grazing a vertex", {2, 2}, {4, 0}, 0.5},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto t = firstTouch(l, row.a, row.b);
    ASSERT_EQ(t.has_value(), row.expected.has_value());
    if (!t) continue;
    EXPECT_NEAR(*t, *row.expected, 1e-12);
    // Stepping: nothing before it holds, and the point it names does.
    auto at = [&](double s) {
      return holdsPointOrOutline(l, row.a.x + s * (row.b.x - row.a.x),
                                 row.a.y + s * (row.b.y - row.a.y));
    };
    // Checks that 1000 evenly spaced points before t hold nothing, skipped when the move starts
    // inside at t = 0. The outline counts as touched, hence holdsPointOrOutline rather than
    // holdsPoint.
    for (int k = 0; k < 1000 && *t > 0; ++k) EXPECT_FALSE(at(*t * k / 1000.0)) << k;
    EXPECT_TRUE(at(*t));
  }
}

TEST(RoomsFile, PlacedOnAMapEachRoomHoldsTheCellsWhoseCentresItHolds) {
  const RoomMap map = twoByOneRoom();
  // The two rooms split the whole 2 x 1 m map along a slanted line from (0.95, 0) to (0.62, 1), so
  // the split differs row by row. Each of the 200 cells, walls included, must be held by exactly
  // one room.
  const RoomsFile file = parseRoomsYaml(
      "rooms:\n"
      "  - {name: left, polygon: [[0, 0], [0.95, 0], [0.62, 1], [0, 1]]}\n"
      "  - {name: right, polygon: [[0.95, 0], [2, 0], [2, 1], [0.62, 1]]}\n",
      "room.rooms");
  const MapRooms placed = placeRooms(file, map);
  ASSERT_EQ(placed.rooms.size(), 2u);
  int cells = 0;
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      int holding = 0;
      for (const MapRoom& room : placed.rooms) {
        bool inSpan = false;
        // A room's cells are runs within one row, with from and to both inclusive column indices.
        for (const CellSpan& s : room.cells)
          inSpan = inSpan || (s.row == r && s.from <= c && c <= s.to);
        // Cell c, r has its centre at ((c + 0.5) * 0.1, (r + 0.5) * 0.1) m, so the outline and the
        // centres share the map's coordinates, with y growing with the row.
        EXPECT_EQ(inSpan, holdsPoint(room.outline, (c + 0.5) * 0.1, (r + 0.5) * 0.1))
            << room.name << " " << c << ", " << r;
        holding += inSpan;
        // A cell a room holds is marked as near it.
        if (inSpan) {
          // touching is indexed by row * columns + column, and bit i of an entry stands for
          // placed.rooms[i], the index being taken from the room's address in the vector.
          EXPECT_NE(placed.touching[static_cast<std::size_t>(r * map.columns + c)] &
                        (1u << (&room - placed.rooms.data())),
                    0u);
        }
      }
      EXPECT_EQ(holding, 1);
      ++cells;
    }
  }
  EXPECT_EQ(cells, 200);
}

TEST(RoomsFile, AVertexOutsideTheMapIsRefusedWithTheMapsExtent) {
  const RoomMap map = twoByOneRoom();
  const RoomsFile file = parseRoomsYaml(
      "rooms:\n  - name: wide\n    polygon:\n      - [0, 0]\n      - [2.5, 0]\n      - [2, 1]\n",
      "room.rooms");
  try {
    placeRooms(file, map);
    FAIL() << "placed";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(),
                 "room.rooms:5:9: room 'wide': the vertex (2.5, 0) lies outside the map, which "
                 "spans x 0.00 to 2.00 m and y 0.00 to 1.00 m");
  }
  // An occupancy grid's frame: y up from its origin, here 1 m left of and below the map.
  RoomMap grid = map;
  grid.frame = {.x = -1, .y = 0, .yaw = 0, .yUp = true};
  const RoomsFile inGrid = parseRoomsYaml(
      "rooms:\n  - {name: a, polygon: [[-1, -1], [1, -1], [1, 0], [-1, 0]]}\n", "grid.rooms");
  // With this frame the file point (-1, -1) lands on the map point (0, 1), so stored outlines are
  // in map coordinates rather than the file's.
  const MapRooms placed = placeRooms(inGrid, grid);
  EXPECT_EQ(placed.rooms[0].outline[0].x, 0.0);
  EXPECT_EQ(placed.rooms[0].outline[0].y, 1.0);
  // Moving the first vertex to y -1.5, half a metre past the one that landed on the map's edge,
  // puts it beyond the map, so placing is refused.
  const RoomsFile below = parseRoomsYaml(
      "rooms:\n  - {name: a, polygon: [[-1, -1.5], [1, -1], [1, 0]]}\n", "grid.rooms");
  EXPECT_THROW(placeRooms(below, grid), InputError);
}

}  // namespace
}  // namespace dustwick::sim
