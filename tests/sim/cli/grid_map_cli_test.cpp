// Occupancy-grid maps on the command line: starts in the map's frame, positions printed in it,
// dust, export and its round trip, and bad input refused in one line with status 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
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
  // P2 is the plain-text PGM header: 10 pixels wide, 6 high, greys up to 255, each pixel then
  // written as a decimal number.
  std::string pgm = "P2\n10 6\n255\n";
  const char* rows[] = {"??????????", "##########", "#........#",
                        "#........#", "#........#", "##########"};
  for (const char* row : rows) {
    for (int c = 0; c < 10; ++c) {
      // Walls become 0 (black, occupied) and floor 254. '?' becomes 205, whose occupancy with
      // negate 0 is (255 - 205) / 255, about 0.19608: above free_thresh 0.196 and below
      // occupied_thresh 0.65, so neither free nor occupied.
      pgm += row[c] == '#' ? "0 " : row[c] == '.' ? "254 " : "205 ";
    }
    pgm += "\n";
  }
  return pgm;
}

// The image path is read relative to this YAML, at 0.25 m per pixel. The origin places the image's
// lower-left corner at (10, 20), so the bottom wall row spans y 20.0 to 20.25.
const char* const kYaml =
    "image: room.pgm\n"
    "resolution: 0.25\n"
    "origin: [10.0, 20.0, 0.0]\n"
    "negate: 0\n"
    "occupied_thresh: 0.65\n"
    "free_thresh: 0.196\n";

// Reads a whole JSON file. A missing or empty file gives empty input, which nlohmann rejects by
// throwing, and that fails the calling test.
nlohmann::json readJson(const std::string& path) {
  std::ifstream in{path};
  return nlohmann::json::parse(in);
}

// A refusal is status 2 plus exactly one line on standard error that begins with the expected
// text. Counting newlines catches both a second line and a message without its newline.
void expectRefused(const Outcome& run, const std::string& start) {
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_TRUE(run.err.starts_with(start)) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

TEST(GridMapCli, StartAndEveryPrintedPositionAreInTheMapsFrame) {
  TemporaryDirectory dir;
  dir.write("room.pgm", roomPgm());
  const std::string yaml = dir.write("room.yaml", kYaml);
  // Only the path is made here; the run writes the record, and the ASSERT on its status keeps the
  // test from reading a file that was never written.
  const std::string json = dir.path() + "/run.json";
  // Facing +y in the file's frame (up the image): 90 deg counter-clockwise.
  const Outcome run =
      runSim({yaml, "--start", "10.75,20.625,90", "--duration", "0.5", "--json", json});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto document = readJson(json);
  // The first recorded pose is the start exactly as typed, so the map's frame applies no shift or
  // flip to the given coordinates.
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
  // The printed line rounds y with the same %.2f. The expected text therefore follows whatever
  // double the JSON holds for 20.775, instead of betting on 20.77 or 20.78.
  const std::string endLine = "end pose       x 10.75 m, y " + [&] {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", end.at("y_m").get<double>());
    return std::string{text};
  }() + " m";
  EXPECT_NE(run.out.find(endLine), std::string::npos) << run.out;
  // The recorded input is the image path joined to the YAML's directory, not the bare room.pgm the
  // YAML names.
  EXPECT_EQ(document.at("run").at("inputs").at(0).at("path"), dir.path() + "/room.pgm");
}

TEST(GridMapCli, ARandomStartAndABatchWork) {
  TemporaryDirectory dir;
  dir.write("room.pgm", roomPgm());
  const std::string yaml = dir.write("room.yaml", kYaml);
  // One random start drawn from seed 3 must succeed on its own before the batch is tried.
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
    // The whole body must be on the floor. The bounds are the floor edges pulled in by 0.17 m,
    // half the 0.34 m width named in the refusals below, with 1e-9 of slack for rounding.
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
  // The 60 values cover the whole 10 x 6 image, the unknown row and the walls included. A total of
  // 24 rather than 60 shows that only floor cells keep dust.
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
  // Neither dust option is given, so the grid starts with no dust and the output says so. The
  // status is not checked here.
  const Outcome none = runSim({yaml, "--start", "10.75,20.625,0", "--duration", "1"});
  EXPECT_NE(none.out.find("no dust in this room"), std::string::npos) << none.out;
}

// A text map exported and read back runs the same: the same start (each in its own frame) gives
// the same figures, and the end pose differs only by the change of frame.
TEST(GridMapCli, ExportRoundTripGivesTheSameRun) {
  TemporaryDirectory dir;
  // The @cell line sets 0.125 m cells on a map 24 characters wide and 9 rows high. '>' marks the
  // robot, exported below with heading 0.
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
  // export writes den.yaml, den.pgm and den.dust.pgm next to the map. It also prints the --start
  // that puts the robot back on its mark in the grid's frame.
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
  // With end_pose removed, the two summaries must match key for key, every figure exact.
  a.erase("end_pose");
  b.erase("end_pose");
  EXPECT_EQ(a, b);
  // Over 50 m of forward travel, so the comparison covers a long run.
  EXPECT_GT(a.at("forward_distance_m").get<double>(), 50) << "a run long enough to mean something";
  EXPECT_NEAR(endB.at("x_m").get<double>(), endA.at("x_m").get<double>(), 1e-9);
  // The text map's y runs down and the grid's runs up, so y becomes 1.125 - y while x is shared. A
  // pose at y 0.6875 in the text frame is 0.4375 in the grid.
  EXPECT_NEAR(endB.at("y_m").get<double>(), 1.125 - endA.at("y_m").get<double>(), 1e-9);
  const double headingSum =
      endA.at("heading_deg").get<double>() + endB.at("heading_deg").get<double>();
  // Flipping y negates the heading, so the two headings sum to a multiple of 360. For example 30
  // and 330 give 360, which fmod reduces to 0.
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
  // A binary P5 header for 10 x 6 pixels is 12 bytes. Only 3 zero bytes follow instead of 60, and
  // the length 15 keeps those nulls, which a C string would cut off.
  dir.write("short.pgm", std::string{"P5 10 6 255\n\0\0\0", 15});
  const std::string shortBody =
      dir.write("short.yaml", std::string{kYaml}.replace(7, 8, "short.pgm"));
  // A text map from the shared maps, used where a grid-only option meets a map that is not a grid.
  const std::string textMap = kMaps + "/empty_room.map";
  // Each case gives a trace label, the arguments and the start of the one line expected on
  // standard error. A start at x 10.3 leaves 10.3 - 0.17 = 10.13 for the body's edge, past the
  // floor edge at 10.25.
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
  // Only the test's own files remain: no refused run or export left an output behind.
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
  // A rerun takes its arguments from the record and reports on standard error whether the new
  // summary matches the recorded one.
  const Outcome again = runSim({"--rerun", json});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find("the summary matches"), std::string::npos) << again.err;
  // One trailing newline changes the file's bytes but not its pixels. The refusal therefore comes
  // from checking the image file against what the record noted when the run was built.
  dir.write("room.pgm", roomPgm() + "\n");
  expectRefused(runSim({"--rerun", json}), json + ": " + dir.path() + "/room.pgm, read to build");
}

}  // namespace
}  // namespace dustwick::sim
