// A map's rooms and the edge floor from the command line: the rooms file found beside the map or
// given with --rooms, its refusals, and the figures in the summary, both JSON files, the batch
// table, merge, compare, the heatmap and the picture.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/analysis/comparison.hpp"
#include "support/process.hpp"
#include "support/shipped_maps.hpp"
#include "support/sim_main.hpp"
#include "support/two_rooms.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::readFile;
using dustwick::testing::TemporaryDirectory;
using testing::kHomes;
using testing::kTwoRoomsMap;
using testing::kTwoRoomsSplit;
using testing::runSim;

// The controller drives forward from its first cycle at 0.30 m/s: the centre crosses into the
// east room after exactly one second.
TEST(RoomsCli, TheRoomsBesideTheMapAreReportedInTheSummaryAndTheJson) {
  TemporaryDirectory dir;
  const std::string map = dir.write("two.map", kTwoRoomsMap);
  // The rooms file is written beside the map under the map's own name with the .rooms extension
  // and is never named on the command line, so the run below must find it there by itself.
  dir.write("two.rooms", kTwoRoomsSplit);
  const std::string json = dir.path() + "/run.json";
  // Twenty seconds is long enough for the crossing into the east room at one second. --json makes
  // the run write the document that is checked after the standard output.
  const auto run = runSim({map, "--duration", "20", "--no-picture", "--json", json});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\nedge floor     "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" % of "), std::string::npos);
  // The robot starts in the west room, so west is entered at time zero. The rooms line names the
  // file that was found, which shows where the rooms came from.
  EXPECT_NE(run.out.find("\nrooms          2 of 2 entered (" + dir.path() +
                         "/two.rooms)\n"
                         "  west  entered at 00:00:00.000, "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\n  east  entered at 00:00:01.000, "), std::string::npos) << run.out;

  const auto document = nlohmann::json::parse(readFile(json));
  EXPECT_EQ(document.at("map").at("rooms_file"), dir.path() + "/two.rooms");
  const auto& summary = document.at("summary");
  EXPECT_GT(summary.at("edge_floor_m2").get<double>(), 0);
  EXPECT_GT(summary.at("edge_coverage_percent").get<double>(), 0);
  ASSERT_EQ(summary.at("rooms").size(), 2u);
  const auto& east = summary.at("rooms")[1];
  EXPECT_EQ(east.at("name"), "east");
  EXPECT_EQ(east.at("entered"), true);
  // This compares a double for exact equality. It holds only because the crossing at 0.30 m/s
  // lands exactly on the one-second mark, as the comment above the test says.
  EXPECT_EQ(east.at("first_entered_s"), 1.0);
  EXPECT_GT(east.at("coverage_percent").get<double>(), 0);
  // The reachable floor is compared exactly. A change to the east polygon in the shared two-rooms
  // fixture, or to the robot's body size, would move this figure.
  EXPECT_EQ(east.at("reachable_floor_m2"), 0.5);
  // The rooms file is one of the run's inputs: the run repeats, and refuses it changed.
  EXPECT_EQ(runSim({"--rerun", json}).status, 0);
  // Appending a comment leaves the same rooms but changes the file's contents. The rerun refuses
  // with status 2 and names the rooms file as an input read to build the map.
  dir.write("two.rooms", std::string{kTwoRoomsSplit} + "# changed\n");
  const auto changed = runSim({"--rerun", json});
  EXPECT_EQ(changed.status, 2);
  EXPECT_NE(changed.err.find("two.rooms, read to build the map"), std::string::npos) << changed.err;
}

// --rooms takes the place of the file beside the map, and a map without rooms has none.
TEST(RoomsCli, RoomsGivenWithTheOptionReplaceThoseBesideTheMap) {
  TemporaryDirectory dir;
  const std::string map = dir.write("two.map", kTwoRoomsMap);
  // This is one triangle inside the map's 1.30 by 1.10 m frame. Its name ends in .yaml, not
  // .rooms, which shows that --rooms accepts a file of any name.
  const std::string other = dir.write(
      "whole.yaml", "rooms:\n  - {name: all of it, polygon: [[0, 0], [1.3, 0], [1.3, 1.1]]}\n");
  // At this point no two.rooms exists beside the map, so the summary must carry no rooms line at
  // all.
  const auto without = runSim({map, "--duration", "5", "--no-picture"});
  EXPECT_EQ(without.out.find("\nrooms "), std::string::npos) << without.out;
  // The file beside the map is written only now, so the next run has both sources. Its output
  // naming one room and the other file's path proves that --rooms wins.
  dir.write("two.rooms", kTwoRoomsSplit);
  const auto given = runSim({map, "--rooms", other, "--duration", "5", "--no-picture"});
  ASSERT_EQ(given.status, 0) << given.err;
  EXPECT_NE(given.out.find("\nrooms          1 of 1 entered (" + other + ")\n  all of it  entered"),
            std::string::npos)
      << given.out;
}

// Every bad rooms file, and every option the rooms make no sense with, gets one line and status
// 2, and no output file is written.
TEST(RoomsCli, ABadRoomsFileIsRefusedInOneLineAndNothingIsWritten) {
  TemporaryDirectory dir;
  const std::string map = dir.write("two.map", kTwoRoomsMap);
  // This square spans 0.1 to 0.5 m on both axes. Against room b's square from 0.3 to 0.9, the
  // shared part is 0.2 by 0.2 m, which gives the 0.04 m2 in the overlap message.
  const std::string square = "[[0.1, 0.1], [0.5, 0.1], [0.5, 0.5], [0.1, 0.5]]";
  // Each row's file is written while the table is built, before any row runs. The "rooms file
  // given as the map" row rewrites two.rooms with the fixture's split.
  auto rooms = [&](const std::string& name, const std::string& yaml) {
    return dir.write(name, yaml);
  };
  const std::string json = dir.path() + "/out.json";
  // Each row holds a name for SCOPED_TRACE, the arguments, and the start of the expected error
  // line. The bad-YAML message is only a prefix because the parser's own wording follows it.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {"bad YAML",
       {map, "--rooms", rooms("yaml.rooms", "rooms: [{name: a")},
       dir.path() + "/yaml.rooms:2:1: not readable as YAML: "},
      {"a bad key",
       {map, "--rooms",
        rooms("key.rooms", "rooms:\n  - {name: a, polygon: " + square + ", z: 1}\n")},
       dir.path() + "/key.rooms:2:74: unknown key 'z'; a room has the keys name and polygon"},
      {"overlapping rooms",
       {map, "--rooms",
        rooms("overlap.rooms", "rooms:\n  - {name: a, polygon: " + square +
                                   "}\n  - {name: b, polygon: [[0.3, 0.3], [0.9, 0.3], [0.9, "
                                   "0.9], [0.3, 0.9]]}\n")},
       dir.path() + "/overlap.rooms:3:5: rooms 'a' and 'b' overlap (0.04 m2 lies in both)"},
      {"a polygon outside the map",
       {map, "--rooms",
        rooms("outside.rooms",
              "rooms:\n  - {name: a, polygon: [[0.1, 0.1], [1.5, 0.1], [0.5, 0.5]]}\n")},
       dir.path() + "/outside.rooms:2:37: room 'a': the vertex (1.5, 0.1) lies outside the map, "
                    "which spans x "
                    "0.00 to 1.30 m and y 0.00 to 1.10 m"},
      {"a room with no reachable floor",
       {map, "--rooms",
        rooms("wall.rooms",
              "rooms:\n  - {name: wall, polygon: [[0.6, 0.1], [0.7, 0.1], [0.7, 0.3]]}\n")},
       dir.path() + "/wall.rooms:2:5: room 'wall' holds no floor that the robot's body (0.34 m "
                    "across) can reach "
                    "from any start"},
      {"a missing rooms file",
       {map, "--rooms", dir.path() + "/none.rooms"},
       dir.path() + "/none.rooms: cannot open"},
      {"a rooms file given as the map",
       {rooms("two.rooms", kTwoRoomsSplit)},
       dir.path() + "/two.rooms: the rooms of a map, not a map; give its map, " + map +
           ", which finds them beside it"},
      {"--rooms with two maps",
       {map, map, "--rooms", dir.path() + "/two.rooms"},
       "dustwick-sim: --rooms belongs to one map (polygons in its frame); give one MAP, or put "
       "each map's rooms beside it as NAME.rooms"},
      {"--rooms with a timeline",
       {"--timeline", dir.write("t.tl", "1 front on\n"), "--rooms", dir.path() + "/two.rooms"},
       "dustwick-sim: --rooms needs a room (MAP), not a timeline"},
      {"--svg-edges without --svg",
       {map, "--svg-edges"},
       "dustwick-sim: --svg-edges marks the edge floor in --svg's picture and would be ignored "
       "without it"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = row.args;
    // The timeline row and the --svg-edges row run with their arguments as given. Every other row
    // gets --json and a short duration, so a refusal must also stop the JSON file from appearing.
    if (args.front() != "--timeline" && row.message.find("--svg-edges") == std::string::npos) {
      args.insert(args.end(), {"--json", json, "--duration", "5"});
    }
    const auto run = runSim(args);
    EXPECT_EQ(run.status, 2);
    // rfind with position 0 matches only at the start, so this checks that the error line begins
    // with the row's message.
    EXPECT_EQ(run.err.rfind(row.message, 0), 0u) << run.err;
    // Exactly one newline in the standard error means the refusal is a single line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(json), "") << "nothing written";
  }
}

// A batch's JSON keeps each run's rooms and edge floor, so that merged halves print the table of
// the whole batch, the rooms' block included; runs measured with other rooms are not merged.
TEST(RoomsCli, MergeCarriesTheRoomsAndRefusesOthers) {
  TemporaryDirectory dir;
  const std::string map = dir.write("two.map", kTwoRoomsMap);
  dir.write("two.rooms", kTwoRoomsSplit);
  // Each batch runs a range of seeds from random starts for 120 s and writes its JSON. Extra
  // options, such as --rooms, go at the end.
  auto batch = [&](const std::string& seeds, const std::string& out,
                   std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {map,          "--seeds", seeds,    "--random-start",
                                     "--duration", "120",     "--json", out};
    args.insert(args.end(), extra.begin(), extra.end());
    return runSim(args);
  };
  // The whole batch covers seeds 1 to 6, and the halves below cover 1 to 3 and 4 to 6. Merging the
  // halves must therefore print the whole batch's table byte for byte, including the rooms block.
  const auto whole = batch("1..6", dir.path() + "/whole.json");
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_NE(whole.out.find("\nrooms                     runs  entered  coverage %\n"),
            std::string::npos)
      << whole.out;
  // The rooms block groups its rows under the map's file name. The west row's count of 6 is the
  // number of runs, not the number of entries.
  EXPECT_NE(whole.out.find("\ntwo.map\n  west                       6  "), std::string::npos)
      << whole.out;
  ASSERT_EQ(batch("1..3", dir.path() + "/a.json").status, 0);
  ASSERT_EQ(batch("4..6", dir.path() + "/b.json").status, 0);
  const auto merged = runSim({"merge", dir.path() + "/a.json", dir.path() + "/b.json"});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, whole.out);

  const auto runs = nlohmann::json::parse(readFile(dir.path() + "/whole.json")).at("runs");
  for (const auto& r : runs) {
    EXPECT_TRUE(r.at("edge_coverage_percent").is_number());
    ASSERT_EQ(r.at("rooms").size(), 2u);
    // The room it starts in, entered at the start.
    const bool west = r.at("rooms")[0].at("first_entered_s") == 0.0;
    const bool east = r.at("rooms")[1].at("first_entered_s") == 0.0;
    EXPECT_NE(west, east) << r;
  }

  // These rooms hold only west, so a batch measured with them lists other rooms than the two-room
  // split does.
  const std::string one =
      dir.write("one.rooms", "rooms:\n  - {name: west, polygon: [[0, 0], [0.65, 0], [0, 1.1]]}\n");
  ASSERT_EQ(batch("7..8", dir.path() + "/c.json", {"--rooms", one}).status, 0);
  // a.json lists west and east, while c.json lists only west. The merge refuses and names both
  // lists.
  const auto refused = runSim({"merge", dir.path() + "/a.json", dir.path() + "/c.json"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "dustwick-sim merge: " + dir.path() +
                             "/c.json measured two.map in other "
                             "rooms (west) than " +
                             dir.path() +
                             "/a.json (west, east); merge runs "
                             "measured with one rooms file\n");
}

// compare tests the edge floor and, for each room both batches measured, the share of runs that
// entered it and its coverage, all three better when higher.
TEST(RoomsCli, CompareTestsTheEdgeFloorAndEachRoom) {
  TemporaryDirectory dir;
  const std::string map = dir.write("two.map", kTwoRoomsMap);
  dir.write("two.rooms", kTwoRoomsSplit);
  const std::string old = dir.path() + "/old.json", slow = dir.path() + "/slow.json";
  // Both batches use seeds 1 to 8, so compare can pair their runs seed by seed. Only the forward
  // speed differs, which is slowed to 0.05 in the second batch.
  ASSERT_EQ(
      runSim({map, "--seeds", "1..8", "--random-start", "--duration", "60", "--json", old}).status,
      0);
  ASSERT_EQ(runSim({map, "--seeds", "1..8", "--random-start", "--duration", "60", "--forward-speed",
                    "0.05", "--json", slow})
                .status,
            0);
  const std::string json = dir.path() + "/comparison.json";
  const auto run = runSim({"compare", old, slow, "--json", json});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\n  edge floor %     Wilcoxon "), std::string::npos) << run.out;
  // A room's entered figure is yes or no per run, so it gets McNemar's exact test on the paired
  // runs. Its coverage gets the Wilcoxon test used for the edge floor.
  EXPECT_NE(run.out.find("\n  room west\n    entered        McNemar exact"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\n  room east\n    entered        McNemar exact"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\n    coverage %     Wilcoxon "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("better: higher coverage %, dust removed %, curve area %, edge floor %, a "
                         "room's entered (share of\nruns) and coverage %;"),
            std::string::npos)
      << run.out;
  // Two rooms times two figures each, entered and coverage, gives the 4 comparisons that are
  // corrected as their own family.
  EXPECT_NE(run.out.find("\nThe rooms' 4 comparisons are corrected apart, over themselves.\n"),
            std::string::npos)
      << run.out;
  const auto figures = nlohmann::json::parse(readFile(json)).at("maps")[0].at("figures");
  int rooms = 0;
  // Only the room figures carry a "room" key. All of them must be one of the two room figures and
  // better when higher.
  for (const auto& f : figures) {
    if (!f.contains("room")) continue;
    ++rooms;
    EXPECT_EQ(f.at("better"), "higher");
    EXPECT_TRUE(f.at("figure") == "room_entered_percent" ||
                f.at("figure") == "room_coverage_percent");
  }
  EXPECT_EQ(rooms, 4);
  std::size_t own = 0;
  // This counts the run-scope figure rows that compare takes part in. The edge floor must sit at
  // exactly that index, right after them and before the rooms' figures.
  for (const FigureRow* row : figureRows(Scope::Run)) own += row->compared >= 0 ? 1 : 0;
  EXPECT_EQ(figures[own].at("figure"), "edge_coverage_percent") << "after the map's own figures";
}

TEST(RoomsCli, TheHeatmapOutlinesTheRoomsAndThePictureMarksTheEdgeFloorOnRequest) {
  TemporaryDirectory dir;
  const std::string heatmap = dir.path() + "/heat.svg";
  // The home's rooms come from flat_50m2.rooms beside the YAML, found without --rooms. Two seeds
  // give the heatmap a batch to draw.
  ASSERT_EQ(runSim({kHomes + "/flat_50m2.yaml", "--seeds", "1..2", "--random-start", "--duration",
                    "60", "--heatmap", heatmap})
                .status,
            0);
  const std::string heat = readFile(heatmap);
  EXPECT_NE(heat.find("<g id=\"rooms\""), std::string::npos);
  // The room names appear as SVG text elements, hence the angle brackets around each name.
  for (const char* name : {">living room<", ">hall<", ">bathroom<", ">bedroom<"}) {
    EXPECT_NE(heat.find(name), std::string::npos) << name;
  }
  EXPECT_NE(heat.find("rooms (" + kHomes + "/flat_50m2.rooms)"), std::string::npos);

  const std::string plain = dir.path() + "/plain.svg", edges = dir.path() + "/edges.svg";
  const std::vector<std::string> run = {kHomes + "/flat_50m2.yaml", "--random-start", "--duration",
                                        "60", "--no-picture"};
  // This runs the common arguments plus the extra ones and returns only the exit status.
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = run;
    args.insert(args.end(), extra.begin(), extra.end());
    return runSim(args).status;
  };
  ASSERT_EQ(with({"--svg", plain}), 0);
  ASSERT_EQ(with({"--svg", edges, "--svg-edges"}), 0);
  // Without --svg-edges the picture must not mention the edge floor anywhere, not even in its
  // legend.
  EXPECT_EQ(readFile(plain).find("edge-floor"), std::string::npos) << "only on request";
  const std::string marked = readFile(edges);
  EXPECT_NE(marked.find("<g id=\"edge-floor\""), std::string::npos);
  EXPECT_NE(marked.find(">edge floor cleaned<"), std::string::npos);
  EXPECT_NE(marked.find(">edge floor missed<"), std::string::npos);
  EXPECT_NE(marked.find(">edge floor "), std::string::npos);
}

}  // namespace
}  // namespace dustwick::sim
