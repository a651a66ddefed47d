#include "sim/maps/occupancy_export_files.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim/base/input_error.hpp"
#include "sim/maps/occupancy_export.hpp"
#include "support/process.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::readFile;
using dustwick::testing::TemporaryDirectory;

// 6 x 4 cells of 0.25 m, the robot in cell (2, 1) of the text, `mark` giving its heading.
RoomMap exportedRoom(char mark, bool dust) {
  std::string text = "@cell 0.25\n######\n#.";
  text += mark;
  text += dust ? ":*#\n" : "..#\n";
  return parseRoomMap(text + "#....#\n######\n", "room.map");
}

TEST(OccupancyExportFiles, TheGridItsImageAndItsDustLieBesideTheYaml) {
  TemporaryDirectory dir;
  const RoomMap map = exportedRoom('>', true);
  const ExportedGrid written = writeOccupancyExport(map, dir.path() + "/out.yaml");
  EXPECT_EQ(written.imagePath, dir.path() + "/out.pgm");
  ASSERT_TRUE(written.dustPath);
  EXPECT_EQ(*written.dustPath, dir.path() + "/out.dust.pgm");
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"out.dust.pgm", "out.pgm", "out.yaml"}));

  const OccupancyExport expected = exportOccupancyGrid(map, "out.pgm");
  EXPECT_EQ(readFile(dir.path() + "/out.yaml"), expected.yaml);
  EXPECT_EQ(readFile(dir.path() + "/out.pgm"), expected.image);
  EXPECT_EQ(readFile(dir.path() + "/out.dust.pgm"), expected.dustImage.value_or(""));
}

TEST(OccupancyExportFiles, AMapWithoutDustHasNoDustImageAndABadPathLeavesNothing) {
  TemporaryDirectory dir;
  const ExportedGrid written =
      writeOccupancyExport(exportedRoom('>', false), dir.path() + "/a.yml");
  EXPECT_FALSE(written.dustPath);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.pgm", "a.yml"}));

  EXPECT_THROW(writeOccupancyExport(exportedRoom('>', true), dir.path() + "/none/b.yaml"),
               InputError);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"a.pgm", "a.yml"})) << "nothing more";
}

// The grid's frame has y up from the map's lower-left corner and headings counter-clockwise: the
// cell's centre (0.625, 0.375) from the top is 0.625 up from the bottom of a 1 m high grid.
TEST(OccupancyExportFiles, TheRobotsStartIsGivenInTheGridsFrame) {
  const struct {
    char mark;
    double heading;  // [deg]
  } cases[] = {{'>', 0}, {'^', 90}, {'<', 180}, {'v', 270}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mark);
    const GridStart start = exportedStart(exportedRoom(c.mark, false));
    EXPECT_DOUBLE_EQ(start.x, 0.625);
    EXPECT_DOUBLE_EQ(start.y, 0.625);
    EXPECT_DOUBLE_EQ(start.heading, c.heading);
    EXPECT_FALSE(std::signbit(start.heading)) << "never -0";
  }
}

}  // namespace
}  // namespace dustwick::sim
