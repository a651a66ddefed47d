// The heatmap of a batch: per-cell coverage counts over the runs, and their picture.
#include "sim/output/heatmap_svg.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sim/analysis/heatmap.hpp"
#include "sim/run/batch.hpp"
#include "sim/run/room_run.hpp"
#include "sim/run/starts.hpp"
#include "sim/world/faults.hpp"
#include "support/process.hpp"
#include "support/shipped_maps.hpp"

namespace dustwick::sim {
namespace {

using namespace std::chrono_literals;
using dustwick::testing::readFile;
using dustwick::testing::TemporaryDirectory;

using testing::kMaps;

// A 10 x 10 cell room (0.5 m square) beside a closed 2 x 2 pocket of floor that no body fits in.
const char* const kRoomWithPocket =
    "@cell 0.05\n"
    "###############\n"
    "#..........#..#\n"
    "#..........#..#\n"
    "#..........####\n"
    "#..........#\n"
    "#....>.....#\n"
    "#..........#\n"
    "#..........#\n"
    "#..........#\n"
    "#..........#\n"
    "#..........#\n"
    "############\n";

std::size_t at(const RoomMap& map, int c, int r) {
  return static_cast<std::size_t>(r) * static_cast<std::size_t>(map.columns) +
         static_cast<std::size_t>(c);
}

// The cells the rectangles of a group cover; the groups draw in cells.
long cellArea(const std::string& svg, const std::string& id) {
  const std::size_t start = svg.find("<g id=\"" + id + "\"");
  if (start == std::string::npos) return -1;
  const std::size_t end = svg.find("</g>\n</g>", start);
  const std::size_t stop = end == std::string::npos ? svg.find("</g>", start) : end;
  long area = 0;
  for (std::size_t i = svg.find("<rect ", start); i < stop; i = svg.find("<rect ", i + 1)) {
    const std::string rect = svg.substr(i, svg.find("/>", i) - i);
    auto attribute = [&](const std::string& name) {
      return std::stol(rect.substr(rect.find(" " + name + "=\"") + name.size() + 3));
    };
    area += attribute("width") * attribute("height");
  }
  return area;
}

TEST(Heatmap, CountsAreTheSumOfTheRunsAndMatchTheRoomByHand) {
  // With the front sensor stuck the robot turns on the spot: each run covers the disc around its
  // start (with a radius of 3.4 cells), and the starts are the 4 x 4 cells 4..7 that keep the
  // body clear of the walls.
  const RoomMap map = parseRoomMap(kRoomWithPocket, "pocket.map");
  const BatchSettings settings{
      .duration = 60, .faults = {parseFault("front:stuck")}, .randomStart = true};
  std::vector<CoverageTally> tallies;
  const auto runs = runBatch({map}, 1, 30, settings, 2, {}, {}, &tallies);
  ASSERT_EQ(runs.size(), 30u);
  ASSERT_EQ(tallies.size(), 1u);
  const CoverageTally& t = tallies[0];
  EXPECT_EQ(t.runs, 30u);
  const auto cells = startCells(map, settings.robot);
  EXPECT_EQ(cells.size(), 16u) << "columns and rows 4..7 keep 3.4 cells clear of the walls";

  // The counts are those of the same 30 runs made one by one, summed here.
  std::vector<std::uint32_t> covered(t.covered.size(), 0), reachable(t.covered.size(), 0);
  for (std::uint64_t seed = 1; seed <= 30; ++seed) {
    RoomRun run{map, settings.robot, randomStartPose(map, cells, seed)};
    runRoom(run, {.simulation = {.duration = 60}, .faults = settings.faults, .seed = seed});
    for (int r = 0; r < map.rows; ++r) {
      for (int c = 0; c < map.columns; ++c) {
        covered[at(map, c, r)] += run.world.isCovered(c, r);
        reachable[at(map, c, r)] += run.world.isReachable(c, r);
      }
    }
  }
  EXPECT_EQ(t.covered, covered);
  EXPECT_EQ(t.reachable, reachable);

  // By hand: the 2 x 2 cells at the room's centre lie within 2 cells both ways of every start,
  // well inside every disc; the pocket and the room's four corner cells (4.1 cells from the
  // nearest place the centre can be) are out of every run's reach.
  for (const auto& [c, r] : {std::pair{5, 5}, {6, 5}, {5, 6}, {6, 6}}) {
    EXPECT_EQ(heatClass(t.covered[at(map, c, r)], t.reachable[at(map, c, r)], t.runs),
              HeatClass::EveryRun)
        << c << "," << r;
  }
  for (const auto& [c, r] :
       {std::pair{12, 1}, {13, 1}, {12, 2}, {13, 2}, {1, 1}, {10, 1}, {1, 10}, {10, 10}}) {
    EXPECT_EQ(heatClass(t.covered[at(map, c, r)], t.reachable[at(map, c, r)], t.runs),
              HeatClass::OutOfReach)
        << c << "," << r;
  }
  EXPECT_EQ(t.reachable[at(map, 2, 5)], 30u);

  // The picture: well-formed, and every floor cell drawn in exactly one class.
  const std::string svg = renderHeatmapSvg(map, t, "--seeds 1..30 --random-start");
  TemporaryDirectory dir;
  const auto lint = dustwick::testing::runProcess(
      "/usr/bin/env", {"xmllint", "--noout", dir.write("heat.svg", svg)}, 60s);
  EXPECT_EQ(lint.exitStatus, 0) << lint.err;
  long never = 0, some = 0, outOfReach = 0;
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      if (isObstacle(map.at(c, r))) continue;
      const std::size_t i = at(map, c, r);
      never += t.covered[i] == 0 && t.reachable[i] > 0;
      some += t.covered[i] > 0;
      outOfReach += t.reachable[i] == 0;
    }
  }
  EXPECT_GT(never, 0) << "floor near the walls lies beyond every spinning disc";
  EXPECT_EQ(outOfReach, 8) << "the pocket and the four corners";
  EXPECT_EQ(cellArea(svg, "out-of-reach"), outOfReach);
  EXPECT_EQ(cellArea(svg, "never-covered"), never);
  EXPECT_EQ(cellArea(svg, "covered"), some);
  EXPECT_EQ(outOfReach + never + some, 104) << "100 cells of room and 4 of pocket";

  // The legend names what the picture holds, and nothing the room cannot hold.
  const std::string legend = svg.substr(svg.find("<g id=\"legend\""));
  for (const char* label :
       {"never covered (0 %)", "out of every run&apos;s reach", "covered by every run", "wall"}) {
    EXPECT_NE(legend.find(std::string{">"} + label + "<"), std::string::npos) << label;
  }
  EXPECT_EQ(legend.find(">furniture<"), std::string::npos) << "the room has none";
}

// --- The share a cell's colour shows -------------------------------------------------------------

// The value of attribute `name` in one element's text, or "" when it has none.
std::string attributeOf(const std::string& element, const std::string& name) {
  const std::size_t at = element.find(" " + name + "=\"");
  if (at == std::string::npos) return {};
  const std::size_t from = at + name.size() + 3;
  return element.substr(from, element.find('"', from) - from);
}

// What the legend says, read from the picture as a reader reads it: each band of the scale from
// the tick below its left edge to the tick below its right edge, and the swatches by their labels.
struct HeatLegend {
  struct Band {
    int fromPercent, toPercent;
    std::string fill;
  };
  std::vector<Band> bands;
  std::string everyRun, neverCovered;

  // The fill of the band that holds covered / runs, or "" when none does.
  std::string bandFor(std::uint32_t covered, std::size_t runs) const {
    for (const Band& b : bands) {
      const std::size_t share = 100 * std::size_t{covered};
      if (share >= static_cast<std::size_t>(b.fromPercent) * runs &&
          share < static_cast<std::size_t>(b.toPercent) * runs) {
        return b.fill;
      }
    }
    return {};
  }
  std::string bandFrom(int percent) const {
    for (const Band& b : bands) {
      if (b.fromPercent == percent) return b.fill;
    }
    return {};
  }
};

HeatLegend readLegend(const std::string& svg) {
  const std::size_t start = svg.find("<g id=\"legend\"");
  const std::size_t stop = svg.find("</g>", start);
  // The rectangles and texts in document order, a text with its content after the tag.
  std::vector<std::string> elements;
  for (std::size_t i = svg.find('<', start + 1); i < stop; i = svg.find('<', i + 1)) {
    if (svg.compare(i, 6, "<rect ") == 0) elements.push_back(svg.substr(i, svg.find("/>", i) - i));
    if (svg.compare(i, 6, "<text ") == 0) {
      elements.push_back(svg.substr(i, svg.find("</text>", i) - i));
    }
  }
  auto isText = [](const std::string& e) { return e.starts_with("<text "); };
  auto content = [](const std::string& e) { return e.substr(e.find('>') + 1); };
  std::map<std::string, int> tickAt;  // x -> percent
  for (const auto& e : elements) {
    if (isText(e) && content(e).ends_with(" %") && content(e).size() <= 5) {
      tickAt[attributeOf(e, "x")] = std::stoi(content(e));
    }
  }
  HeatLegend legend;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const std::string& e = elements[i];
    if (isText(e)) continue;
    const std::string fill = attributeOf(e, "fill");
    if (attributeOf(e, "width") == "36" && fill != "none") {
      // A band of the scale: the ticks at its left and right edges give its range.
      char right[32];
      std::snprintf(right, sizeof right, "%g", std::stod(attributeOf(e, "x")) + 36);
      const auto from = tickAt.find(attributeOf(e, "x")), to = tickAt.find(right);
      if (from != tickAt.end() && to != tickAt.end()) {
        legend.bands.push_back({from->second, to->second, fill});
      }
    } else if (attributeOf(e, "width") == "12" && i + 1 < elements.size() &&
               isText(elements[i + 1])) {
      // A swatch, followed by its label.
      const std::string label = content(elements[i + 1]);
      if (label == "covered by every run") legend.everyRun = fill;
      if (label == "never covered (0 %)") legend.neverCovered = fill;
    }
  }
  return legend;
}

// How each cell is drawn: "group fill" for every cell a rectangle of the three cell groups covers.
std::map<std::pair<int, int>, std::string> drawnCells(const std::string& svg) {
  std::map<std::pair<int, int>, std::string> drawn;
  for (const std::string id : {"covered", "never-covered", "out-of-reach"}) {
    const std::size_t start = svg.find("<g id=\"" + id + "\"");
    if (start == std::string::npos) continue;
    // One <g fill="..."> per line, until the line that closes the group (or the end, where the
    // search for the next line comes back as npos + 1 = 0).
    for (std::size_t line = svg.find('\n', start) + 1;
         line != 0 && line < svg.size() && svg.compare(line, 5, "</g>\n") != 0;
         line = svg.find('\n', line) + 1) {
      const std::string fill = attributeOf(svg.substr(line, svg.find('>', line) - line), "fill");
      const std::size_t end = svg.find('\n', line);
      for (std::size_t i = svg.find("<rect ", line); i < end; i = svg.find("<rect ", i + 1)) {
        const std::string rect = svg.substr(i, svg.find("/>", i) - i);
        const int x = std::stoi(attributeOf(rect, "x")), y = std::stoi(attributeOf(rect, "y"));
        const int w = std::stoi(attributeOf(rect, "width")),
                  h = std::stoi(attributeOf(rect, "height"));
        for (int r = y; r < y + h; ++r) {
          for (int c = x; c < x + w; ++c) drawn[{c, r}] = id + " " + fill;
        }
      }
    }
  }
  return drawn;
}

// What a cell with these counts must look like by the legend: its band of the share of ALL the
// runs, whether or not each run could reach the cell.
std::string byTheLegend(const HeatLegend& legend, std::uint32_t covered, std::uint32_t reachable,
                        std::size_t runs) {
  if (covered == 0) {
    return reachable == 0 ? "out-of-reach url(#out-of-reach)"
                          : "never-covered " + legend.neverCovered;
  }
  return "covered " + (covered == runs ? legend.everyRun : legend.bandFor(covered, runs));
}

// A cell that only some runs could reach is shaded by the share of all the batch's runs that
// covered it, as the legend reads ("share of the runs that covered the cell"): covered in all 6
// of the 6 runs of 12 that could reach it is 50 %, not every run.
TEST(Heatmap, ACellSomeRunsCannotReachIsShadedByItsShareOfAllRuns) {
  const RoomMap map = parseRoomMap(
      "@cell 0.05\n"
      "##########\n"
      "#>.......#\n"
      "##########\n",
      "row.map");
  constexpr std::size_t kRuns = 12;
  const struct {
    const char* name;
    std::uint32_t covered, reachable;
    // The band by the tick at its lower edge, or "every run", "never covered", "out of reach".
    const char* shown;
  } cases[] = {
      {"reachable in half the runs, covered in each of them", 6, 6, "50 %"},
      {"reachable in 7 runs, covered in 5 of them", 5, 7, "40 %"},
      {"reachable and covered in a single run", 1, 1, "0 %"},
      {"reachable in 11 runs, covered in all 11", 11, 11, "90 %"},
      {"reachable in every run, covered in half", 6, 12, "50 %"},
      {"covered by every run", 12, 12, "every run"},
      {"reachable in 3 runs, covered in none", 0, 3, "never covered"},
      {"out of every run's reach", 0, 0, "out of reach"},
  };
  ASSERT_EQ(static_cast<std::size_t>(map.columns - 2), std::size(cases)) << "a floor cell a case";
  CoverageTally tally{.runs = kRuns,
                      .covered = std::vector<std::uint32_t>(map.cells.size(), 0),
                      .reachable = std::vector<std::uint32_t>(map.cells.size(), 0)};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    tally.covered[at(map, static_cast<int>(i) + 1, 1)] = cases[i].covered;
    tally.reachable[at(map, static_cast<int>(i) + 1, 1)] = cases[i].reachable;
  }
  const std::string svg = renderHeatmapSvg(map, tally, "--seeds 1..12 --random-start");
  const HeatLegend legend = readLegend(svg);
  ASSERT_EQ(legend.bands.size(), 10u) << "ten bands of 10 % each";
  ASSERT_FALSE(legend.everyRun.empty());
  ASSERT_FALSE(legend.neverCovered.empty());
  EXPECT_NE(svg.find("share of the runs that covered the cell"), std::string::npos);
  const auto drawn = drawnCells(svg);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string shown = c.shown;
    const std::string expected = shown == "every run"       ? "covered " + legend.everyRun
                                 : shown == "never covered" ? "never-covered " + legend.neverCovered
                                 : shown == "out of reach"
                                     ? "out-of-reach url(#out-of-reach)"
                                     : "covered " + legend.bandFrom(std::stoi(shown));
    EXPECT_EQ(expected, byTheLegend(legend, c.covered, c.reachable, kRuns))
        << "the table agrees with the share of all " << kRuns << " runs";
    const auto cell = drawn.find({static_cast<int>(i) + 1, 1});
    ASSERT_NE(cell, drawn.end()) << "not drawn";
    EXPECT_EQ(cell->second, expected);
  }
}

// Two closed rooms side by side: a random start puts the robot in one of them, and it can reach
// no cell of the other, so every floor cell is reachable in only some of the runs. Spinning on
// the spot (front sensor stuck), each run covers the disc about its start; the cells at a room's
// centre lie in every disc of its room, covered in every run that could reach them and yet not in
// every run. Each cell is drawn in the legend's band for its share of all the runs.
TEST(Heatmap, TwoRoomsNoRunReachesBothAreShadedBySharesOfAllRuns) {
  const RoomMap map = parseRoomMap(
      "@cell 0.05\n"
      "#######################\n"
      "#..........#..........#\n"
      "#..........#..........#\n"
      "#..........#..........#\n"
      "#..........#..........#\n"
      "#....>.....#..........#\n"
      "#..........#..........#\n"
      "#..........#..........#\n"
      "#..........#..........#\n"
      "#..........#..........#\n"
      "#..........#..........#\n"
      "#######################\n",
      "two_rooms.map");
  const BatchSettings settings{
      .duration = 30, .faults = {parseFault("front:stuck")}, .randomStart = true};
  std::vector<CoverageTally> tallies;
  const auto runs = runBatch({map}, 1, 20, settings, 2, {}, {}, &tallies);
  ASSERT_EQ(runs.size(), 20u);
  ASSERT_EQ(tallies.size(), 1u);
  const CoverageTally& t = tallies[0];

  // The case this is about: a room's centre, covered by each run that could reach it, which is
  // some of the runs but not all.
  const std::size_t left = at(map, 5, 5), right = at(map, 17, 5);
  EXPECT_GT(t.reachable[left], 0u);
  EXPECT_LT(t.reachable[left], t.runs);
  EXPECT_EQ(t.reachable[left] + t.reachable[right], t.runs) << "every run reaches one room";
  EXPECT_EQ(t.covered[left], t.reachable[left]);
  EXPECT_EQ(t.covered[right], t.reachable[right]);

  const std::string svg = renderHeatmapSvg(map, t, "--seeds 1..20 --random-start");
  const HeatLegend legend = readLegend(svg);
  ASSERT_EQ(legend.bands.size(), 10u);
  const auto drawn = drawnCells(svg);
  int partlyReachable = 0;
  std::vector<std::string> wrong;
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      if (isObstacle(map.at(c, r))) continue;
      const std::size_t i = at(map, c, r);
      partlyReachable += t.reachable[i] > 0 && t.reachable[i] < t.runs;
      const auto cell = drawn.find({c, r});
      const std::string shown = cell == drawn.end() ? "nothing" : cell->second;
      const std::string expected = byTheLegend(legend, t.covered[i], t.reachable[i], t.runs);
      if (shown != expected) {
        wrong.push_back("cell " + std::to_string(c) + "," + std::to_string(r) + ", covered in " +
                        std::to_string(t.covered[i]) + " and reachable in " +
                        std::to_string(t.reachable[i]) + " of " + std::to_string(t.runs) +
                        " runs: drawn " + shown + ", the legend's " + expected);
      }
    }
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " cells drawn wrong, the first: "
                             << (wrong.empty() ? std::string{} : wrong.front());
  EXPECT_EQ(partlyReachable, 200 - 8) << "every floor cell but the rooms' four corners each";
}

}  // namespace
}  // namespace dustwick::sim
