// Occupancy-grid maps on the command line: starts in the map's frame, positions printed in it,
// dust, export and its round trip, and bad input refused in one line with status 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::TemporaryDirectory;
using testing::Outcome;
using testing::runSim;

using testing::kMaps;

// A room of 0.25 m cells, 8 x 3 of floor with a wall all round, and a row of unknown pixels above
// it, which is cropped away. Origin (10, 20): the floor spans x 10.25 to 12.25 and y 20.25 to
// 21.0 in the file's frame.
std::string roomPgm() {
  std::string pgm = "P2\n10 6\n255\n";
  const char* rows[] = {"??????????", "##########", "#........#",
                        "#........#", "#........#", "##########"};
  for (const char* row : rows) {
    for (int c = 0; c < 10; ++c) {
      pgm += row[c] == '#' ? "0 " : row[c] == '.' ? "254 " : "205 ";
    }
    pgm += "\n";
  }
  return pgm;
}

const char* const kYaml =
    "image: room.pgm\n"
    "resolution: 0.25\n"
    "origin: [10.0, 20.0, 0.0]\n"
    "negate: 0\n"
    "occupied_thresh: 0.65\n"
    "free_thresh: 0.196\n";

nlohmann::json readJson(const std::string& path) {
  std::ifstream in{path};
  return nlohmann::json::parse(in);
}

void expectRefused(const Outcome& run, const std::string& start) {
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_TRUE(run.err.starts_with(start)) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST(GridMapCli, StartAndEveryPrintedPositionAreInTheMapsFrame) {
  TemporaryDirectory dir;
  dir.write("room.pgm", roomPgm());
  const std::string yaml = dir.write("room.yaml", kYaml);
  const std::string json = dir.path() + "/run.json";
  // Facing +y in the file's frame (up the image): 90 deg counter-clockwise.
  const Outcome run =
      runSim({yaml, "--start", "10.75,20.625,90", "--duration", "0.5", "--json", json});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto document = readJson(json);
  const auto& first = document.at("poses").at(0);
  EXPECT_DOUBLE_EQ(first.at("x_m").get<double>(), 10.75);
  EXPECT_DOUBLE_EQ(first.at("y_m").get<double>(), 20.625);
  EXPECT_DOUBLE_EQ(first.at("heading_deg").get<double>(), 90);
  const auto& start = document.at("run").at("start");
  EXPECT_DOUBLE_EQ(start.at("x_m").get<double>(), 10.75);
  EXPECT_DOUBLE_EQ(start.at("y_m").get<double>(), 20.625);
  // Half a second driving "up" at 0.3 m/s, 0.15 m: y grows in the file's frame. The wall at
  // y 21.0 is 0.205 m beyond the body's edge, out of the sensors' reach and not touched.
  const auto& end = document.at("summary").at("end_pose");
  EXPECT_DOUBLE_EQ(end.at("x_m").get<double>(), 10.75) << "the robot only drives up";
  EXPECT_DOUBLE_EQ(end.at("y_m").get<double>(), 20.775);
  const std::string endLine = "end pose       x 10.75 m, y " + [&] {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", end.at("y_m").get<double>());
    return std::string{text};
  }() + " m";
  EXPECT_NE(run.out.find(endLine), std::string::npos) << run.out;
  EXPECT_EQ(document.at("run").at("inputs").at(0).at("path"), dir.path() + "/room.pgm");
}

TEST(GridMapCli, ARandomStartAndABatchWork) {
  TemporaryDirectory dir;
  dir.write("room.pgm", roomPgm());
  const std::string yaml = dir.write("room.yaml", kYaml);
  const Outcome single = runSim({yaml, "--random-start", "--seed", "3", "--duration", "30"});
  ASSERT_EQ(single.status, 0) << single.err;
  const std::string json = dir.path() + "/batch.json";
  const Outcome batch =
      runSim({yaml, "--random-start", "--seeds", "1..4", "--duration", "30", "--json", json});
  ASSERT_EQ(batch.status, 0) << batch.err;
  const auto runs = readJson(json).at("runs");
  ASSERT_EQ(runs.size(), 4u);
  for (const auto& r : runs) {
    const double x = r.at("start").at("x_m"), y = r.at("start").at("y_m");
    EXPECT_TRUE(x >= 10.25 + 0.17 - 1e-9 && x <= 12.25 - 0.17 + 1e-9) << x;
    EXPECT_TRUE(y >= 20.25 + 0.17 - 1e-9 && y <= 21.0 - 0.17 + 1e-9) << y;
  }
}

TEST(GridMapCli, DustFromAnImageOrSpreadEvenly) {
  TemporaryDirectory dir;
  dir.write("room.pgm", roomPgm());
  const std::string yaml = dir.write("room.yaml", kYaml);
  // Every pixel 204: one unit on each of the 24 floor cells, none on walls.
  std::string dust = "P2\n10 6\n255\n";
  for (int i = 0; i < 60; ++i) dust += "204 ";
  const std::string dustImage = dir.write("dust.pgm", dust);
  const Outcome fromImage =
      runSim({yaml, "--start", "10.75,20.625,0", "--dust", dustImage, "--duration", "1"});
  ASSERT_EQ(fromImage.status, 0) << fromImage.err;
  EXPECT_NE(fromImage.out.find("of 24.0 units"), std::string::npos) << fromImage.out;
  // 4 units per m2 on cells of 0.0625 m2: a quarter unit on each of 24 cells.
  const Outcome uniform =
      runSim({yaml, "--start", "10.75,20.625,0", "--dust-uniform", "4", "--duration", "1"});
  ASSERT_EQ(uniform.status, 0) << uniform.err;
  EXPECT_NE(uniform.out.find("of 6.0 units"), std::string::npos) << uniform.out;
  const Outcome none = runSim({yaml, "--start", "10.75,20.625,0", "--duration", "1"});
  EXPECT_NE(none.out.find("no dust in this room"), std::string::npos) << none.out;
}

// A text map exported and read back runs the same: the same start (each in its own frame) gives
// the same figures, and the end pose differs only by the change of frame.
TEST(GridMapCli, ExportRoundTripGivesTheSameRun) {
  TemporaryDirectory dir;
  const std::string map = dir.write("den.map",
                                    "@cell 0.125\n"
                                    "########################\n"
                                    "#......................#\n"
                                    "#..%%%%%...............#\n"
                                    "#..%%%%%.........::::..#\n"
                                    "#................::**..#\n"
                                    "#.........>............#\n"
                                    "#......................#\n"
                                    "#......................#\n"
                                    "########################\n");
  const std::string yaml = dir.path() + "/den.yaml";
  const Outcome exported = runSim({"export", map, "--yaml", yaml});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(dir.list(),
            (std::vector<std::string>{"den.dust.pgm", "den.map", "den.pgm", "den.yaml"}));
  EXPECT_NE(exported.out.find("--start 1.3125,0.4375,0"), std::string::npos) << exported.out;

  // The robot's mark, cell (10, 5), centre (1.3125, 0.6875) down from the top; the grid is
  // 9 x 0.125 = 1.125 m high, so 0.4375 up from its origin.
  const Outcome text = runSim({map, "--duration", "600", "--json", dir.path() + "/text.json"});
  const Outcome grid =
      runSim({yaml, "--start", "1.3125,0.4375,0", "--dust", dir.path() + "/den.dust.pgm",
              "--duration", "600", "--json", dir.path() + "/grid.json"});
  ASSERT_EQ(text.status, 0) << text.err;
  ASSERT_EQ(grid.status, 0) << grid.err;
  auto a = readJson(dir.path() + "/text.json").at("summary");
  auto b = readJson(dir.path() + "/grid.json").at("summary");
  const auto endA = a.at("end_pose"), endB = b.at("end_pose");
  a.erase("end_pose");
  b.erase("end_pose");
  EXPECT_EQ(a, b);
  EXPECT_GT(a.at("forward_distance_m").get<double>(), 50) << "a run long enough to mean something";
  EXPECT_NEAR(endB.at("x_m").get<double>(), endA.at("x_m").get<double>(), 1e-9);
  EXPECT_NEAR(endB.at("y_m").get<double>(), 1.125 - endA.at("y_m").get<double>(), 1e-9);
  const double headingSum =
      endA.at("heading_deg").get<double>() + endB.at("heading_deg").get<double>();
  EXPECT_NEAR(std::fmod(headingSum, 360.0), 0.0, 0.02) << "clockwise and counter-clockwise";
}

TEST(GridMapCli, BadInputIsRefusedInOneLine) {
  TemporaryDirectory dir;
  dir.write("room.pgm", roomPgm());
  const std::string yaml = dir.write("room.yaml", kYaml);
  const std::string noImage =
      dir.write("no_image.yaml", std::string{kYaml}.replace(7, 8, "gone.pgm"));
  std::string badYaml = kYaml;
  badYaml.replace(badYaml.find("negate: 0"), 9, "negate: 2");
  const std::string badKey = dir.write("bad_key.yaml", badYaml);
  dir.write("short.pgm", std::string{"P5 10 6 255\n\0\0\0", 15});
  const std::string shortBody =
      dir.write("short.yaml", std::string{kYaml}.replace(7, 8, "short.pgm"));
  const std::string textMap = kMaps + "/empty_room.map";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"no start", {yaml}, yaml + ": an occupancy grid has no robot; give --start X,Y,HEADING"},
      {"a start where the body does not fit",
       {yaml, "--start", "10.3,20.625,0"},
       "dustwick-sim: --start 10.3,20.625,0: the robot (0.34 m across) does not fit there in " +
           yaml},
      {"a start outside the map",
       {yaml, "--start", "0,0,0"},
       "dustwick-sim: --start 0,0,0: the robot (0.34 m across) does not fit there"},
      {"a start of two numbers",
       {yaml, "--start", "10.75,20.625"},
       "dustwick-sim: --start: expected X,Y,HEADING"},
      {"start and random start",
       {yaml, "--start", "10.75,20.625,0", "--random-start"},
       "dustwick-sim: --start and --random-start both set the start"},
      {"a missing image", {noImage, "--random-start"}, dir.path() + "/gone.pgm: cannot open"},
      {"a bad key", {badKey, "--random-start"}, badKey + ":4:9: negate: expected 0 or 1"},
      {"a short image", {shortBody, "--random-start"}, dir.path() + "/short.pgm: the image data"},
      {"dust on a text map",
       {textMap, "--dust-uniform", "3"},
       textMap + ": a text map carries its own dust"},
      {"both kinds of dust",
       {yaml, "--random-start", "--dust", "x.pgm", "--dust-uniform", "3"},
       "dustwick-sim: --dust and --dust-uniform both set the dust"},
      {"start with several maps",
       {yaml, yaml, "--start", "10.75,20.625,0"},
       "dustwick-sim: --start belongs to one map"},
      {"export to a name that does not read back",
       {"export", textMap, "--yaml", dir.path() + "/out.txt"},
       "dustwick-sim: export: --yaml " + dir.path() + "/out.txt: the file name must end in .yaml"},
      {"export without --yaml", {"export", textMap}, "dustwick-sim: export: usage:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRefused(runSim(c.args), c.message);
  }
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"bad_key.yaml", "no_image.yaml", "room.pgm",
                                                  "room.yaml", "short.pgm", "short.yaml"}))
      << "nothing is written by a refused command";
}

TEST(GridMapCli, RerunRefusesAChangedImage) {
  TemporaryDirectory dir;
  dir.write("room.pgm", roomPgm());
  const std::string yaml = dir.write("room.yaml", kYaml);
  const std::string json = dir.path() + "/run.json";
  ASSERT_EQ(runSim({yaml, "--start", "10.75,20.625,0", "--duration", "5", "--json", json}).status,
            0);
  const Outcome again = runSim({"--rerun", json});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("the summary matches"), std::string::npos) << again.err;
  dir.write("room.pgm", roomPgm() + "\n");
  expectRefused(runSim({"--rerun", json}), json + ": " + dir.path() + "/room.pgm, read to build");
}

// --- A grid whose origin is turned --------------------------------------------------------------

// An L-shaped room of 5 cm pixels, 44 x 32: two columns of unknown pixels on the left and a row
// below, which are cropped away, a wall round the rest, and a block of furniture filling the top
// right. No turn or mirror image of it is the same room, so a start put in the wrong place shows.
std::string lShapedPgm() {
  std::string pgm = "P2\n44 32\n255\n";
  for (int r = 0; r < 32; ++r) {
    for (int c = 0; c < 44; ++c) {
      const bool unknown = c < 2 || r == 31;
      const bool wall = c == 2 || c == 43 || r == 0 || r == 30 || (c >= 28 && r <= 12);
      pgm += unknown ? "205 " : wall ? "0 " : "254 ";
    }
    pgm += "\n";
  }
  return pgm;
}

std::string gridYaml(double x, double y, double yaw) {
  char origin[128];
  std::snprintf(origin, sizeof origin, "origin: [%.17g, %.17g, %.17g]\n", x, y, yaw);
  return std::string{"image: room.pgm\nresolution: 0.05\n"} + origin +
         "negate: 0\noccupied_thresh: 0.65\nfree_thresh: 0.196\n";
}

struct FilePose {
  double x, y, headingDeg;
};

FilePose filePose(const nlohmann::json& p) {
  return {p.at("x_m").get<double>(), p.at("y_m").get<double>(), p.at("heading_deg").get<double>()};
}

// Where a pose of the grid with origin (ax, ay) and no yaw lies in the same grid whose origin is
// (bx, by) turned by `yaw`: the offset from the origin turns with the image, and so does the
// heading. Worked out here from the geometry alone.
struct Turn {
  double ax, ay, bx, by, yaw;
  FilePose operator()(const FilePose& p) const {
    const double u = p.x - ax, v = p.y - ay;
    return {bx + std::cos(yaw) * u - std::sin(yaw) * v, by + std::sin(yaw) * u + std::cos(yaw) * v,
            p.headingDeg + yaw * 180 / std::numbers::pi};
  }
};

// How far apart two headings in degrees are, the short way round.
double headingGap(double a, double b) {
  const double d = std::fmod(std::abs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

// Two poses within `metres` of each other and headings within `degrees`.
::testing::AssertionResult samePose(const FilePose& actual, const FilePose& expected, double metres,
                                    double degrees) {
  if (std::abs(actual.x - expected.x) <= metres && std::abs(actual.y - expected.y) <= metres &&
      headingGap(actual.headingDeg, expected.headingDeg) <= degrees) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "(" << actual.x << ", " << actual.y << ", " << actual.headingDeg << " deg), expected ("
         << expected.x << ", " << expected.y << ", " << expected.headingDeg << " deg)";
}

std::string startText(const FilePose& p) {
  char text[128];
  std::snprintf(text, sizeof text, "%.17g,%.17g,%.17g", p.x, p.y, p.headingDeg);
  return text;
}

// The summary's lines but the two that differ between the grids by design: the map's file name
// and the end pose (checked apart). What is left holds the room's picture with the robot in it.
std::string withoutMapAndEndPose(const std::string& out) {
  std::string kept;
  for (const auto& line : dustwick::testing::linesOf(out)) {
    if (line.starts_with("map ") || line.starts_with("end pose ")) continue;
    kept += line + "\n";
  }
  return kept;
}

// "end pose       x X m, y Y m, heading H deg" as numbers.
std::optional<FilePose> printedEndPose(const std::string& out) {
  for (const auto& line : dustwick::testing::linesOf(out)) {
    FilePose p{};
    if (std::sscanf(line.c_str(), "end pose x %lf m, y %lf m, heading %lf deg", &p.x, &p.y,
                    &p.headingDeg) == 3) {
      return p;
    }
  }
  return std::nullopt;
}

// The same image read with an origin turned by a yaw is the same room in a turned frame: a start
// given in the turned frame puts the robot where the same point, turned back, puts it in the
// unturned grid, so the run is the same run; and every position written out (poses, recorded
// start, end pose, a random start, a batch's starts and ends) is the unturned grid's, turned.
TEST(GridMapCli, ATurnedOriginTurnsStartsAndEveryPositionWrittenOut) {
  constexpr double kAx = 0.5, kAy = -0.25;
  const struct {
    const char* name;
    double bx, by, yaw;
  } cases[] = {
      {"a quarter turn", 3, -2, std::numbers::pi / 2},
      {"0.6 rad about another origin", -1.5, 4.25, 0.6},
      {"-2.5 rad, past a quarter turn clockwise", 0, 0, -2.5},
  };
  // 0.5 m right of the unturned origin and 0.4 m up: the floor in the L's foot, well clear of the
  // walls, facing 30 deg to the left of +x.
  const FilePose startA{kAx + 0.5, kAy + 0.4, 30};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Turn turn{kAx, kAy, c.bx, c.by, c.yaw};
    TemporaryDirectory dir;
    dir.write("room.pgm", lShapedPgm());
    const std::string a = dir.write("a.yaml", gridYaml(kAx, kAy, 0));
    const std::string b = dir.write("b.yaml", gridYaml(c.bx, c.by, c.yaw));
    const FilePose startB = turn(startA);

    // One run from a given start.
    const std::string jsonA = dir.path() + "/a.json", jsonB = dir.path() + "/b.json";
    const Outcome runA =
        runSim({a, "--start", startText(startA), "--duration", "20", "--json", jsonA});
    const Outcome runB =
        runSim({b, "--start", startText(startB), "--duration", "20", "--json", jsonB});
    ASSERT_EQ(runA.status, 0) << runA.err;
    ASSERT_EQ(runB.status, 0) << runB.err;
    auto documentA = readJson(jsonA), documentB = readJson(jsonB);
    auto summaryA = documentA.at("summary"), summaryB = documentB.at("summary");
    const FilePose endA = filePose(summaryA.at("end_pose")),
                   endB = filePose(summaryB.at("end_pose"));
    summaryA.erase("end_pose");
    summaryB.erase("end_pose");
    EXPECT_EQ(summaryA, summaryB) << "the same run in the same room";
    EXPECT_GT(summaryA.at("turns_left").get<int>() + summaryA.at("turns_right").get<int>(), 0)
        << "a run that meets walls, so that a start in the wrong place would show";
    EXPECT_EQ(withoutMapAndEndPose(runA.out), withoutMapAndEndPose(runB.out))
        << "the same figures and the same picture, the robot in the same cell";
    EXPECT_TRUE(samePose(filePose(documentB.at("run").at("start")), startB, 1e-9, 1e-9))
        << "recorded start";
    // Written poses are rounded to 0.1 mm and 0.01 deg, in each file.
    EXPECT_TRUE(samePose(endB, turn(endA), 2e-4, 0.02)) << "end pose";
    const auto& posesA = documentA.at("poses");
    const auto& posesB = documentB.at("poses");
    ASSERT_EQ(posesA.size(), posesB.size());
    ASSERT_GT(posesA.size(), 10u);
    for (std::size_t i = 0; i < posesA.size(); ++i) {
      const auto same = samePose(filePose(posesB[i]), turn(filePose(posesA[i])), 2e-4, 0.02);
      EXPECT_TRUE(same) << "pose " << i << " (the first that differs)";
      if (!same) break;
    }
    const auto printed = printedEndPose(runB.out);
    ASSERT_TRUE(printed.has_value()) << runB.out;
    EXPECT_TRUE(samePose(*printed, turn(endA), 0.006, 0.6)) << "the summary's end pose";

    // A random start: the seed picks the same cell and heading of the same room in both.
    const Outcome randomA = runSim(
        {a, "--random-start", "--seed", "5", "--duration", "5", "--json", dir.path() + "/ra.json"});
    const Outcome randomB = runSim(
        {b, "--random-start", "--seed", "5", "--duration", "5", "--json", dir.path() + "/rb.json"});
    ASSERT_EQ(randomA.status, 0) << randomA.err;
    ASSERT_EQ(randomB.status, 0) << randomB.err;
    EXPECT_TRUE(samePose(filePose(readJson(dir.path() + "/rb.json").at("run").at("start")),
                         turn(filePose(readJson(dir.path() + "/ra.json").at("run").at("start"))),
                         1e-9, 1e-9))
        << "random start";

    // A batch: every run's start and end.
    const Outcome batchA = runSim({a, "--random-start", "--seeds", "1..3", "--duration", "10",
                                   "--jobs", "1", "--json", dir.path() + "/ba.json"});
    const Outcome batchB = runSim({b, "--random-start", "--seeds", "1..3", "--duration", "10",
                                   "--jobs", "1", "--json", dir.path() + "/bb.json"});
    ASSERT_EQ(batchA.status, 0) << batchA.err;
    ASSERT_EQ(batchB.status, 0) << batchB.err;
    const auto runsA = readJson(dir.path() + "/ba.json").at("runs");
    const auto runsB = readJson(dir.path() + "/bb.json").at("runs");
    ASSERT_EQ(runsA.size(), 3u);
    ASSERT_EQ(runsB.size(), 3u);
    for (std::size_t i = 0; i < runsA.size(); ++i) {
      const std::string seed = "seed " + std::to_string(i + 1);
      EXPECT_TRUE(samePose(filePose(runsB[i].at("start")), turn(filePose(runsA[i].at("start"))),
                           2e-4, 0.02))
          << seed << " start";
      EXPECT_TRUE(
          samePose(filePose(runsB[i].at("end")), turn(filePose(runsA[i].at("end"))), 2e-4, 0.02))
          << seed << " end";
    }
  }
}

}  // namespace
}  // namespace dustwick::sim
