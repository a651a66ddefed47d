// The heatmap of a batch: per-cell coverage counts over the runs, and their picture.
#include "sim/output/heatmap_svg.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "sim/run/batch.hpp"
#include "sim/run/room_run.hpp"
#include "sim/world/faults.hpp"
#include "support/process.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using namespace std::chrono_literals;
using dustwick::testing::readFile;
using dustwick::testing::TemporaryDirectory;
using testing::runSim;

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
}

TEST(Heatmap, CountsDoNotDependOnTheNumberOfThreads) {
  const RoomMap map = loadRoomMap(kMaps + "/l_shaped_room.map");
  const BatchSettings settings{.duration = 300, .randomStart = true};
  std::vector<CoverageTally> one, two;
  runBatch({map}, 1, 6, settings, 1, {}, {}, &one);
  runBatch({map}, 1, 6, settings, 2, {}, {}, &two);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].covered, two[0].covered);
  EXPECT_EQ(one[0].reachable, two[0].reachable);
  EXPECT_EQ(one[0].runs, 6u);
  // A run covers only floor it can reach.
  for (std::size_t i = 0; i < one[0].covered.size(); ++i) {
    ASSERT_LE(one[0].covered[i], one[0].reachable[i]) << "cell " << i;
  }
}

TEST(Heatmap, ClassesAndBandsAtTheirEdges) {
  struct Case {
    std::uint32_t covered, reachable;
    std::size_t runs;
    HeatClass expected;
    int band;
  };
  const std::vector<Case> cases = {
      {0, 0, 10, HeatClass::OutOfReach, 0}, {0, 3, 10, HeatClass::NeverCovered, 0},
      {1, 10, 10, HeatClass::Partly, 1},    {1, 10, 11, HeatClass::Partly, 0},
      {9, 10, 10, HeatClass::Partly, 9},    {99, 100, 100, HeatClass::Partly, 9},
      {10, 10, 10, HeatClass::EveryRun, 9}, {3, 10, 30, HeatClass::Partly, 1},
      {29, 30, 30, HeatClass::Partly, 9},   {1, 1, 1, HeatClass::EveryRun, 9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(heatClass(c.covered, c.reachable, c.runs), c.expected) << c.covered << "/" << c.runs;
    if (c.expected == HeatClass::Partly) {
      EXPECT_EQ(heatBand(c.covered, c.runs), c.band) << c.covered << "/" << c.runs;
    }
  }
}

TEST(Heatmap, FromTheCommandLine) {
  TemporaryDirectory dir;
  const std::string map = kMaps + "/empty_room.map";
  const auto run =
      runSim({map, "--seeds", "1..4", "--random-start", "--duration", "120", "--heatmap", "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("<?xml")) << "the picture on standard output";
  EXPECT_NE(run.err.find("empty_room.map"), std::string::npos) << "the table on standard error";
  EXPECT_NE(run.out.find("the share of 4 runs"), std::string::npos);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> refused = {
      {"one run", {map, "--heatmap", dir.path() + "/h.svg"}, "--svg shades the floor"},
      {"several maps",
       {map, kMaps + "/living_room.map", "--heatmap", dir.path() + "/h.svg"},
       "the runs of one map"},
      {"same file as --json",
       {map, "--seeds", "1..2", "--random-start", "--heatmap", "x", "--json", "x"},
       "name the same file"},
  };
  for (const auto& c : refused) {
    const auto r = runSim(c.args);
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name;
  }
  EXPECT_TRUE(dir.list().empty()) << "no file left behind";
}

}  // namespace
}  // namespace dustwick::sim
