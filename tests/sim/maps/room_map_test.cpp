/*
 * Checks how parseRoomMap turns map text into a grid of cells, a name, a cell size and a robot
 * start, and how loadRoomMap reports files it cannot use. Each refusal is an InputError whose text
 * is compared whole, so the tests fix the place format file:line:column, with 1-based lines and
 * columns, as well as the wording. Several tests feed the same text with and without a leading
 * UTF-8 byte-order mark, or with bytes that are not UTF-8, and check that positions stay the same
 * and that names in the output are sanitised.
 */
#include "sim/maps/room_map.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <utility>

#include "sim/base/input_error.hpp"
#include "support/process.hpp"

namespace dustwick::sim {
namespace {

TEST(RoomMap, ReadsCellsDirectivesCommentsAndTheStart) {
  const RoomMap map = parseRoomMap(
      "; a comment line\r\n"
      "@name Test room\n"
      "@cell 0.1\n"
      "\n"
      "#####\r\n"
      "#.:*%#\n"
      "# v\n"
      "#####\n"
      "\n",
      "room.map");
  EXPECT_EQ(map.name, "Test room");
  EXPECT_DOUBLE_EQ(map.cellSize, 0.1);
  EXPECT_EQ(map.columns, 6);
  EXPECT_EQ(map.rows, 4);
  // at takes the column first and then the row, both 0-based.
  EXPECT_EQ(map.at(1, 1), Cell::Floor);
  EXPECT_EQ(map.at(2, 1), Cell::LightDust);
  EXPECT_EQ(map.at(3, 1), Cell::HeavyDust);
  EXPECT_EQ(map.at(4, 1), Cell::Furniture);
  EXPECT_EQ(map.at(1, 2), Cell::Outside);
  EXPECT_EQ(map.at(5, 0), Cell::Outside) << "short rows are padded with outside";
  EXPECT_EQ(map.at(2, 2), Cell::Floor) << "the robot starts on bare floor";
  // startColumn and startRow are 0-based grid indices, while startLine and startTextColumn are the
  // 1-based place in the text, so the same arrow gives 2, 2 and 7, 3.
  EXPECT_EQ(map.startColumn, 2);
  EXPECT_EQ(map.startRow, 2);
  EXPECT_EQ(map.startLine, 7);
  EXPECT_EQ(map.startTextColumn, 3);
  EXPECT_DOUBLE_EQ(map.startHeading, std::numbers::pi / 2);
  EXPECT_EQ(parseRoomMap(">", "x").name, "x") << "without @name the file name is the name";
  // With no @cell directive the cell size is 0.05.
  EXPECT_DOUBLE_EQ(parseRoomMap(">", "x").cellSize, 0.05);
}

TEST(RoomMap, EachArrowGivesItsHeading) {
  constexpr double pi = std::numbers::pi;
  // Headings are in radians with rows growing downward: > is 0, v is a positive quarter turn, < is
  // pi and ^ is a negative quarter turn.
  const std::pair<const char*, double> arrows[] = {
      {">", 0.0}, {"v", pi / 2}, {"<", pi}, {"^", -pi / 2}};
  for (const auto& [text, heading] : arrows) {
    SCOPED_TRACE(text);
    EXPECT_DOUBLE_EQ(parseRoomMap(text, "x").startHeading, heading);
  }
}

TEST(RoomMap, RejectsBadMapsWithThePlaceAtFault) {
  struct Row {
    const char* name;
    std::string text;
    std::string message;
  };
  // One character beyond the column limit, so the fault is placed at the first extra column, 8193.
  const std::string longRow(RoomMap::kMaxColumns + 1, '.');
  std::string tooManyRows;
  for (int i = 0; i <= RoomMap::kMaxRows; ++i) tooManyRows += i == 0 ? ">\n" : ".\n";
  // Places point at the offending character. The tab is shown in hex because it is not printable,
  // the cell-size faults sit at column 7 just after '@cell ', and the trailing-text fault sits at
  // the 'm' in column 11. The comment line in the two-robots case counts, so the first start is at
  // 2:2. Faults about the whole map carry only the file name.
  const Row rows[] = {
      {"empty file", "", "m.map: the map has no rows"},
      {"only comments and directives", "; nothing\n@cell 0.05\n\n", "m.map: the map has no rows"},
      {"unknown character", "###\n#>x#\n",
       "m.map:2:3: unknown cell character 'x' (known: # % . : * ^ > v < and space)"},
      {"tab", ">\t.\n",
       "m.map:1:2: unknown cell character 0x09 (known: # % . : * ^ > v < and space)"},
      {"no robot", "###\n#.#\n###\n", "m.map: the map has no robot start (^ > v <)"},
      {"two robots", ";\n.>.\n..<\n", "m.map:3:3: a second robot start (the first is at 2:2)"},
      {"row too long", ">\n" + longRow + "\n", "m.map:2:8193: the row is longer than 8192 columns"},
      {"too many rows", tooManyRows, "m.map:8193:1: the map has more than 8192 rows"},
      {"cell size not a number", "@cell five\n>\n", "m.map:1:7: expected a cell size in metres"},
      {"cell size out of range", "@cell 2\n>\n",
       "m.map:1:7: the cell size must lie between 0.01 and 1 m"},
      {"cell size with trailing text", "@cell 0.05m\n>\n",
       "m.map:1:11: unexpected text after the cell size"},
      {"unknown directive", "@size 3\n>\n",
       "m.map:1:1: unknown directive '@size' (known: @cell, @name)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      parseRoomMap(row.text, "m.map");
      // Reached only if parsing returns, which makes a wrongly accepted map fail its row.
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
}

TEST(RoomMap, AByteOrderMarkAtTheStartIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string text = "@name Hall\n#####\n#>.:#\n#####\n";
  // The same text is parsed with and without the mark, and the two maps must agree in every field,
  // positions included.
  const RoomMap plain = parseRoomMap(text, "m.map");
  const RoomMap marked = parseRoomMap(bom + text, "m.map");
  EXPECT_EQ(marked.name, "Hall");
  EXPECT_EQ(marked.columns, plain.columns);
  EXPECT_EQ(marked.rows, plain.rows);
  EXPECT_EQ(marked.cells, plain.cells);
  EXPECT_EQ(marked.startColumn, plain.startColumn);
  EXPECT_EQ(marked.startRow, plain.startRow);
  EXPECT_EQ(marked.startLine, plain.startLine);
  EXPECT_EQ(marked.startTextColumn, plain.startTextColumn);
  EXPECT_EQ(parseRoomMap(bom + ">.", "m.map").startTextColumn, 1)
      << "column 1 is the first character after the mark";

  // Faults on line 1 keep their columns.
  for (const std::string bad : {">x\n", "@cell 2\n>\n", ". >>\n"}) {
    SCOPED_TRACE(bad);
    // Each message stays empty if nothing is thrown, and the starts_with check then fails, so an
    // accepted map cannot pass by two empty strings matching.
    std::string without, with;
    try {
      parseRoomMap(bad, "m.map");
    } catch (const InputError& e) {
      without = e.what();
    }
    try {
      parseRoomMap(bom + bad, "m.map");
    } catch (const InputError& e) {
      with = e.what();
    }
    EXPECT_TRUE(without.starts_with("m.map:1:")) << without;
    EXPECT_EQ(with, without);
  }
}

TEST(RoomMap, AByteOrderMarkElsewhereIsAnUnknownCellNamedAsSuch) {
  // Only a mark at the very start is skipped, and only once. A second mark, a mark on a later line
  // or a mark mid-line is an unknown cell. The hint names the mark only when all three of its
  // bytes are present, as the last, cut-short row shows.
  const std::pair<std::string, std::string> rows[] = {
      {">\n\xEF\xBB\xBF.\n", "m.map:2:1: unknown cell character 0xEF (a UTF-8 byte-order mark?)"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF>\n",
       "m.map:1:1: unknown cell character 0xEF (a UTF-8 byte-order mark?)"},
      {">.\xEF\xBB\xBF\n", "m.map:1:3: unknown cell character 0xEF (a UTF-8 byte-order mark?)"},
      {">.\xEF\xBB\n",
       "m.map:1:3: unknown cell character 0xEF (known: # % . : * ^ > v < and space)"},
  };
  for (const auto& [text, message] : rows) {
    SCOPED_TRACE(text);
    try {
      parseRoomMap(text, "m.map");
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(RoomMap, NamesAndMessagesAreValidUtf8WhateverTheEncodingOfTheMap) {
  const std::string fffd = "\xEF\xBF\xBD";
  // A byte that cannot be read as UTF-8 becomes the three-byte sequence held in fffd, while valid
  // multi-byte sequences are kept as they are.
  EXPECT_EQ(parseRoomMap("@name Caf\xE9 \xC3\xA9t\xE9\n>\n", "m.map").name,
            "Caf" + fffd + " \xC3\xA9t" + fffd)
      << "Latin-1 bytes are replaced, UTF-8 is kept";
  // Without @name, the sanitised file name serves as both source and name.
  const RoomMap unnamed = parseRoomMap(">", "caf\xE9.map");
  EXPECT_EQ(unnamed.source, "caf" + fffd + ".map");
  EXPECT_EQ(unnamed.name, "caf" + fffd + ".map");

  // The sanitised source begins every message, and a bad directive is echoed sanitised too, while
  // an unknown cell byte is given in hex.
  const std::pair<std::string, std::string> rows[] = {
      {"@nom\xE9 x\n>\n",
       "caf" + fffd + ".map:1:1: unknown directive '@nom" + fffd + "' (known: @cell, @name)"},
      {">\xE9\n",
       "caf" + fffd + ".map:1:2: unknown cell character 0xE9 (known: # % . : * ^ > v < and space)"},
      {"#\n", "caf" + fffd + ".map: the map has no robot start (^ > v <)"},
  };
  for (const auto& [text, message] : rows) {
    SCOPED_TRACE(text);
    try {
      parseRoomMap(text, "caf\xE9.map");
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
  try {
    // The cannot-open message gives the sanitised path followed by the system's text for the
    // error.
    loadRoomMap("/nonexistent/caf\xE9.map");
    ADD_FAILURE() << "accepted";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string{e.what()},
              "/nonexistent/caf" + fffd + ".map: cannot open: No such file or directory");
  }
}

TEST(RoomMap, MissingFileIsReportedWithItsName) {
  try {
    loadRoomMap("/nonexistent/room.map");
    ADD_FAILURE() << "accepted";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string{e.what()},
              "/nonexistent/room.map: cannot open: No such file or directory");
  }
}

}  // namespace
// A rooms file given as a map names the map that finds it, where one is beside it; otherwise the
// reader says no more, and which option gives rooms is the command line's to add.
TEST(RoomMap, ARoomsFileGivenAsAMapIsRefusedWithoutNamingAnOption) {
  // The directory holds alone.rooms with no map beside it, and room.rooms next to room.map. write
  // returns each file's path, which the expected messages quote.
  const dustwick::testing::TemporaryDirectory dir;
  const std::string alone = dir.write("alone.rooms", "rooms: []\n");
  const std::string beside = dir.write("room.rooms", "rooms: []\n");
  const std::string map = dir.write("room.map", "###\n#>#\n###\n");
  try {
    loadRoomMap(alone);
    ADD_FAILURE() << "accepted";
  } catch (const RoomsGivenAsMapError& e) {
    EXPECT_EQ(std::string{e.what()},
              alone + ": the rooms of a map, not a map; give its map, which finds them beside it");
    // False here because the directory holds no map that would find alone.rooms.
    EXPECT_FALSE(e.mapBeside);
  }
  try {
    loadRoomMap(beside);
    ADD_FAILURE() << "accepted";
  } catch (const RoomsGivenAsMapError& e) {
    EXPECT_EQ(std::string{e.what()}, beside + ": the rooms of a map, not a map; give its map, " +
                                         map + ", which finds them beside it");
    EXPECT_TRUE(e.mapBeside);
  }
}

}  // namespace dustwick::sim
