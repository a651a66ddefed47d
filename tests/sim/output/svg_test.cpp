#include "sim/output/svg.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "sim/maps/occupancy_map.hpp"
#include "sim/run/room_run.hpp"
#include "support/process.hpp"

namespace dustwick::sim {
namespace {

using namespace std::chrono_literals;

// What xmllint says about the document: empty when it is well-formed XML.
std::string xmlProblems(const std::string& svg) {
  dustwick::testing::TemporaryDirectory dir;
  const std::string file = dir.write("run.svg", svg);
  const auto lint =
      dustwick::testing::runProcess("/usr/bin/env", {"xmllint", "--noout", file}, 60s);
  if (lint.exitStatus == 0) return {};
  return "xmllint (libxml2-utils) exit status " + std::to_string(lint.exitStatus) + ": " + lint.err;
}

// The element <g id="..."> with everything inside it, or "" when there is none.
std::string group(const std::string& svg, const std::string& id) {
  const std::size_t start = svg.find("<g id=\"" + id + "\"");
  if (start == std::string::npos) return {};
  int depth = 0;
  for (std::size_t i = start; i < svg.size(); ++i) {
    if (svg.compare(i, 3, "<g ") == 0 || svg.compare(i, 3, "<g>") == 0) ++depth;
    if (svg.compare(i, 4, "</g>") == 0 && --depth == 0) return svg.substr(start, i + 4 - start);
  }
  return {};
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

int attribute(const std::string& element, const std::string& name) {
  const std::size_t at = element.find(" " + name + "=\"");
  return at == std::string::npos ? -1 : std::stoi(element.substr(at + name.size() + 3));
}

// The cells the rectangles of a group cover together; the room, shading and dust groups draw in
// cells. Overlapping rectangles count twice, so a merge that overlaps or leaves a gap shows.
long cellArea(const std::string& g) {
  long area = 0;
  for (std::size_t at = g.find("<rect "); at != std::string::npos; at = g.find("<rect ", at + 1)) {
    const std::string rect = g.substr(at, g.find("/>", at) - at);
    area += long{attribute(rect, "width")} * attribute(rect, "height");
  }
  return area;
}

// 8 m by 6 m of floor in 5 cm cells (160 x 120 with the walls): a sofa, a rug of light dust and
// two patches of heavy dust in corners the robot will not reach in a minute and a half.
std::string largeRoom() {
  std::string text = "@name Big room\n" + std::string(160, '#') + "\n";
  for (int r = 1; r < 119; ++r) {
    std::string row = "#" + std::string(158, '.') + "#";
    for (int c = 0; c < 160; ++c) {
      if (r >= 20 && r < 38 && c >= 60 && c < 104) row[static_cast<std::size_t>(c)] = '%';
      if (r >= 70 && r < 100 && c >= 40 && c < 120) row[static_cast<std::size_t>(c)] = ':';
      if ((r >= 105 && r < 115 && c >= 5 && c < 15) || (r >= 3 && r < 9 && c >= 145 && c < 155))
        row[static_cast<std::size_t>(c)] = '*';
    }
    if (r == 60) row[20] = '>';
    text += row + "\n";
  }
  return text + std::string(160, '#') + "\n";
}

// A 1.5 m square room with a corridor `width` cells wide and 4.5 m long leading east from the
// middle of its east wall to a dead end; the robot starts in the corridor 2 m from the end,
// facing it. At 7 cells (0.35 m) both side sensors see a wall all the way, so at the end the
// robot can only back off, again and again. At 8 cells (0.40 m) it would not be trapped: the
// start is the middle of a cell, 2.5 cm off the corridor's centre line, which leaves one wall out
// of a side sensor's reach and lets the robot turn round at the end.
std::string deadEnd(int width) {
  std::string text;
  const int rows = 30, top = (rows - width) / 2;
  for (int r = 0; r < rows; ++r) {
    const bool wall = r == 0 || r == rows - 1;
    std::string row = wall ? std::string(32, '#') : "#" + std::string(30, '.') + "#";
    if (r >= top - 1 && r <= top + width) {
      const bool corridor = r >= top && r < top + width;
      row += corridor ? std::string(90, '.') + "#" : std::string(91, '#');
      if (corridor) row[31] = '.';
      if (r == top + width / 2) row[31 + 50] = '>';
    }
    text += row + "\n";
  }
  return text;
}

TEST(Svg, APictureOfARunIsWellFormedCompleteAndDrawsEveryCellOnce) {
  RoomRun run{parseRoomMap(largeRoom(), "big.map"), {}};
  runRoom(run, {{90}, true});
  ASSERT_FALSE(run.result.stuck);
  ASSERT_GT(run.poses.size(), 100u);
  const std::string svg = renderSvg(run, {"big.map --duration 90", "time up at 00:01:30.000"});

  EXPECT_EQ(xmlProblems(svg), "");
  for (const char* id :
       {"title", "room", "coverage-shading", "dust", "path", "start", "end", "coverage-chart"}) {
    EXPECT_NE(group(svg, id), "") << id;
  }
  EXPECT_EQ(svg.find("id=\"stuck\""), std::string::npos) << "the run did not get stuck";
  EXPECT_EQ(svg.find("href"), std::string::npos) << "nothing outside the document";
  EXPECT_EQ(svg.find("<script"), std::string::npos);

  // Every cell drawn once, from few rectangles: the room, the cleaned floor and the dust left
  // each cover exactly the cells the map and the world say they should.
  const RoomWorld& world = run.world;
  const RoomMap& map = world.map();
  long inside = 0, covered = 0, dusty = 0;
  bool light = false, heavy = false;
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      inside += map.at(c, r) != Cell::Outside ? 1 : 0;
      if (isObstacle(map.at(c, r))) continue;
      covered += world.isCovered(c, r) ? 1 : 0;
      dusty += world.dustAt(c, r) > 0 ? 1 : 0;
      light = light || (world.dustAt(c, r) > 0 && world.dustAt(c, r) <= 1);
      heavy = heavy || world.dustAt(c, r) > 1;
    }
  }
  ASSERT_TRUE(light && heavy) << "both kinds of dust are left";
  ASSERT_GT(covered, 1000);
  const std::string room = group(svg, "room"), shading = group(svg, "coverage-shading"),
                    dust = group(svg, "dust");
  EXPECT_EQ(cellArea(room), inside);
  EXPECT_LE(count(room, "<rect"), 20u) << "runs of equal cells are merged";
  EXPECT_EQ(cellArea(shading), covered);
  EXPECT_EQ(cellArea(dust), dusty);
  EXPECT_EQ(count(dust, "<g fill="), 2u) << "light and heavy dust in colours of their own";
  EXPECT_LT(svg.size(), 300'000u);

  // The path in stretches coloured by time, from the first colour of the ramp to the last.
  const std::string path = group(svg, "path");
  const std::size_t stretches = count(path, "<polyline");
  EXPECT_GE(stretches, 24u);
  EXPECT_LE(stretches, 32u);
  const std::size_t first = path.find("stroke=\"#", path.find("<polyline"));
  const std::size_t last = path.find("stroke=\"#", path.rfind("<polyline"));
  EXPECT_NE(path.substr(first, 16), path.substr(last, 16));

  // The same run gives the same bytes, and so does the same run again.
  EXPECT_EQ(renderSvg(run, {"big.map --duration 90", "time up at 00:01:30.000"}), svg);
  RoomRun again{parseRoomMap(largeRoom(), "big.map"), {}};
  runRoom(again, {{90}, true});
  EXPECT_EQ(renderSvg(again, {"big.map --duration 90", "time up at 00:01:30.000"}), svg);
}

TEST(Svg, AStuckRunIsMarkedWhereTheRobotEnded) {
  RoomRun run{parseRoomMap(deadEnd(7), "dead_end.map"), {}};
  runRoom(run, {{300}, true});
  ASSERT_TRUE(run.result.stuck) << "the corridor traps the robot";
  EXPECT_EQ(run.result.backOffs, 10);
  const std::string svg = renderSvg(run, {"dead_end.map", "stuck after 10 back-offs"});

  EXPECT_EQ(xmlProblems(svg), "");
  const std::string stuck = group(svg, "stuck");
  ASSERT_NE(stuck, "");
  EXPECT_NE(stuck.find(">stuck</text>"), std::string::npos);
  // The cross stands where the end mark does: both are placed by the same transform.
  const std::string end = group(svg, "end");
  const auto placement = [](const std::string& g) {
    const std::size_t at = g.find("transform=\"");
    return at == std::string::npos ? std::string{} : g.substr(at, g.find(')', at) - at);
  };
  ASSERT_NE(placement(end), "");
  EXPECT_EQ(placement(stuck), placement(end));
}

// The labels of the legend's swatches, in order: its texts before the path's time ramp.
std::vector<std::string> legendLabels(const std::string& svg) {
  const std::string legend = group(svg, "legend");
  std::vector<std::string> labels;
  for (std::size_t at = legend.find("<text "); at != std::string::npos;
       at = legend.find("<text ", at + 1)) {
    const std::size_t from = legend.find('>', at) + 1;
    const std::string label = legend.substr(from, legend.find("</text>", from) - from);
    if (label.starts_with("path:")) break;
    labels.push_back(label);
  }
  return labels;
}

// The legend lists only what the picture holds; the summary line says what the room's dust is.
// Each room is run for 40 s from its robot: long enough for the body to come back over the
// cells near a wall a fourth time.
TEST(Svg, TheLegendListsWhatThePictureHolds) {
  const struct {
    const char* name;
    const char* map;
    std::vector<std::string> legend;
    const char* dust;
  } cases[] = {
      {"a bare room has walls and floor, no furniture, dust or floor out of reach",
       "@cell 0.1\n"
       "##########\n#........#\n#........#\n#...>....#\n#........#\n#........#\n##########\n",
       {"wall", "floor not cleaned", "cleaned once", "2\u00d7", "3\u00d7", "4+\u00d7"},
       "no dust in this room"},
      {"furniture, dust in a far corner and a closet the body cannot enter",
       "@cell 0.1\n"
       "##############\n#.......#...*#\n#.%%....#..::#\n#.%%....####.#\n#............#\n"
       "#.....>......#\n#............#\n#............#\n##############\n",
       {"wall", "furniture", "floor not cleaned", "cleaned once", "2\u00d7", "3\u00d7", "4+\u00d7",
        "light dust left", "heavy dust left", "out of reach"},
       "dust removed 0 %"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoomRun run{parseRoomMap(c.map, "room.map"), {}};
    runRoom(run, {{40}, true});
    const std::string svg = renderSvg(run, {"room.map --duration 40", "time up at 00:00:40.000"});
    EXPECT_EQ(xmlProblems(svg), "");
    EXPECT_EQ(legendLabels(svg), c.legend);
    EXPECT_NE(group(svg, "title").find(c.dust), std::string::npos) << group(svg, "title");
    EXPECT_EQ(svg.find("none in this room"), std::string::npos);
    // The hatched floor is the floor out of the body's reach, cell for cell.
    const RoomMap& map = run.world.map();
    long outOfReach = 0;
    for (int r = 0; r < map.rows; ++r) {
      for (int col = 0; col < map.columns; ++col) {
        outOfReach += !isObstacle(map.at(col, r)) && !run.world.isReachable(col, r) ? 1 : 0;
      }
    }
    EXPECT_EQ(cellArea(group(svg, "out-of-reach")), outOfReach);
  }
}

// An occupancy grid is named by its file: the title gives it once. A text map's own name comes
// first, its file after it.
TEST(Svg, TheTitleNamesTheRoomAndItsFileOnce) {
  std::istringstream image{"P2 6 6 255\n" + std::string{"0 0 0 0 0 0\n"} +
                           "0 255 255 255 255 0\n0 255 255 255 255 0\n"
                           "0 255 255 255 255 0\n0 255 255 255 255 0\n0 0 0 0 0 0\n"};
  const RoomMap grid = occupancyRoom(
      {.image = "home.pgm", .resolution = 0.1, .occupiedThreshold = 0.65, .freeThreshold = 0.196},
      "maps/home.yaml", image, "maps/home.pgm");
  RoomRun gridRun{grid, {}, Pose{0.3, 0.3, 0}};
  runRoom(gridRun, {{5}, true});
  const std::string gridSvg = renderSvg(gridRun, {"--start 0.3,0.3,0", "time up"});
  EXPECT_EQ(count(gridSvg, "maps/home.yaml"), 2u) << "once in the title, once in the tab's title";
  EXPECT_NE(gridSvg.find("<title>dustwick-sim: maps/home.yaml</title>"), std::string::npos);

  RoomRun textRun{parseRoomMap("@name Den\n@cell 0.1\n#######\n#.....#\n#.....#\n#..>..#\n#.....#\n"
                               "#.....#\n#######\n",
                               "maps/den.map"),
                  {}};
  runRoom(textRun, {{5}, true});
  const std::string textSvg = renderSvg(textRun, {"", "time up"});
  EXPECT_NE(group(textSvg, "title").find(">Den \u2014 maps/den.map<"), std::string::npos);
  EXPECT_NE(textSvg.find("<title>dustwick-sim: Den (maps/den.map)</title>"), std::string::npos);
}

TEST(Svg, TextFromTheUserIsEscaped) {
  const std::string map =
      "@name <Tom & Jerry>\n@cell 0.1\n"
      "#######\n#.....#\n#.....#\n#..>..#\n#.....#\n#.....#\n#######\n";
  RoomRun run{parseRoomMap(map, "rooms/\"quoted\" 'n' <odd>.map"), {}};
  runRoom(run, {{5}, true});
  // A control character and a byte that is not UTF-8 would make the document unreadable too.
  const std::string svg =
      renderSvg(run, {"--label a<b>&c \x01 \xff", "time up at 00:00:05.000 <ok>"});

  EXPECT_EQ(xmlProblems(svg), "");
  EXPECT_NE(svg.find("&lt;Tom &amp; Jerry&gt;"), std::string::npos);
  EXPECT_NE(svg.find("rooms/&quot;quoted&quot; &apos;n&apos; &lt;odd&gt;.map"), std::string::npos);
  EXPECT_NE(svg.find("--label a&lt;b&gt;&amp;c"), std::string::npos);
  EXPECT_NE(svg.find("00:00:05.000 &lt;ok&gt;"), std::string::npos);
  EXPECT_EQ(svg.find("<Tom"), std::string::npos);
  EXPECT_EQ(svg.find("<odd>"), std::string::npos);
}

}  // namespace
}  // namespace dustwick::sim
