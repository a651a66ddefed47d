// A run as people read it: the outcome line and the summary, of runs whose ends and recordings
// are checked against what the room computed.
#include "sim/output/report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>

#include "sim/run/room_run.hpp"

namespace dustwick::sim {
namespace {

// The room stops at the duration, between two of the controller's checks; the controller finds
// out at its next check and shuts down then, at its own time, in a room standing still.
TEST(RoomRun, TheRoomStopsAtExactlyTheDurationAndTheControllerShutsDownAtItsNextCheck) {
  RoomRun run{loadRoomMap(std::string{DUSTWICK_MAPS_DIR} + "/empty_room.map"), {}};
  double lastStep = 0;
  Pose atLastStep;
  run.world.recordEvents({.steps = true});
  std::ostringstream trace;
  runRoom(run, {.simulation = {10.25, VirtualClock::kDefaultStart, &trace},
                .afterAdvance = [&](const RoomWorld& w) {
                  for (const StepRecord& step : w.events().steps) {
                    lastStep = step.counters.time;
                    atLastStep = step.pose;
                  }
                }});
  EXPECT_NEAR(lastStep, 10.25, 1e-9) << "no step after the duration";
  EXPECT_NEAR(run.world.counters().time, 10.25, 1e-9);
  EXPECT_EQ(run.world.pose().x, atLastStep.x);
  EXPECT_DOUBLE_EQ(run.result.endTime, 10.25);
  EXPECT_DOUBLE_EQ(run.result.shutdownTime, 10.5);
  EXPECT_EQ(outcomeText(run.result), "time up at 00:00:10.250");
  const std::string text = trace.str();
  EXPECT_NE(text.find("00:00:10.500 [Controller]시스템 종료\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("00:00:10.500 [Cleaner]청소 LV"), std::string::npos)
      << "no cycle starts after the time is up";
}

// The summary's lines of how the run cleaned, from what the room counted: the coverage at each
// quarter of the duration (here 25 s of 100, on the 10 s marks: 20, 50, 70 and 100 s), the area
// under the coverage curve, passes, path, rotation and contacts.
TEST(RoomSummary, SaysHowTheRunCleaned) {
  RoomRun run{loadRoomMap(std::string{DUSTWICK_MAPS_DIR} + "/living_room.map"), {}};
  runRoom(run, {{100}});
  const RoomWorld& w = run.world;
  const std::vector<std::size_t> counts = w.coveredCellsEvery(100);
  ASSERT_EQ(counts.size(), 11u);
  auto percentOf = [&](std::size_t cells) {
    char text[32];
    std::snprintf(
        text, sizeof text, "%.1f %%",
        100.0 * static_cast<double>(cells) / static_cast<double>(w.counters().reachableCells));
    return std::string{text};
  };
  const CleaningFigures f = cleaningFigures(w, run.result.endTime, 100);
  char passes[128], path[64], rotation[64];
  std::snprintf(passes, sizeof passes,
                "passes         %.2f per covered cell, %.1f %% of covered cells passed more than "
                "once\n",
                *f.meanPasses, *f.repeatedPercent);
  std::snprintf(path, sizeof path, "path           %.1f m driven per m2 covered\n",
                *f.pathPerCoveredArea);
  std::snprintf(rotation, sizeof rotation, "rotation       %.0f deg turned in place\n",
                w.counters().rotation * 180 / std::numbers::pi);
  char area[64];
  std::snprintf(area, sizeof area, "curve area     %.1f %% (area under the coverage curve)\n",
                *f.coverageAreaPercent);
  EXPECT_EQ(cleaningSummary(run), "coverage at    00:20 " + percentOf(counts[2]) + ", 00:50 " +
                                      percentOf(counts[5]) + ", 01:10 " + percentOf(counts[7]) +
                                      ", 01:40 " + percentOf(counts[10]) + "\n" + area + passes +
                                      path + rotation + "contacts       " +
                                      std::to_string(w.counters().contacts) + "\n");
  EXPECT_TRUE(roomSummary(run).ends_with(cleaningSummary(run)));
  EXPECT_GT(w.counters().rotation, 0) << "the run turned";
  EXPECT_GT(w.counters().contacts, 0) << "and met obstacles";
}

// A run shorter than a mark's interval has no curve to show, and one that covered nothing (here:
// a room where nothing has run yet) no passes or path.
TEST(RoomSummary, ARunThatCoveredNothingSaysSo) {
  RoomRun run{loadRoomMap(std::string{DUSTWICK_MAPS_DIR} + "/empty_room.map"), {}};
  EXPECT_EQ(cleaningSummary(run),
            "passes         nothing covered\n"
            "path           nothing covered\n"
            "rotation       0 deg turned in place\n"
            "contacts       0\n");
}

// Recording leaves the run as it was: the same summary, and the lines recorded are the trace's.
TEST(ReplayRecording, RecordingChangesNothingAndKeepsTheReportLines) {
  const RoomMap map = loadRoomMap(std::string{DUSTWICK_MAPS_DIR} + "/living_room.map");
  RoomRun plain{map, {}}, recorded{map, {}};
  std::ostringstream trace;
  runRoom(plain, {.simulation = {.duration = 900}});
  runRoom(recorded, {.simulation = {.duration = 900, .trace = &trace}, .recordReplay = true});
  EXPECT_EQ(roomSummary(plain), roomSummary(recorded));
  std::string fromReplay;
  for (const ReplayLine& line : recorded.replay.lines) {
    fromReplay += formatClock(line.time) + " " + line.text + "\n";
  }
  EXPECT_EQ(fromReplay, trace.str());
  EXPECT_TRUE(plain.replay.poses.empty()) << "nothing is recorded unless asked";
}

// The summary rounds each figure of the pose once, from the pose itself, as printf does; the
// numbers it prints from are the ones the replay page shows. Cases on and beside the boundaries.
TEST(RunReport, ThePrintedPoseIsRoundedOnceAsPrintfRounds) {
  constexpr double kDegree = std::numbers::pi / 180;
  RoomMap text;  // the room's own frame: headings clockwise, as given
  RoomMap grid;  // y up from an origin 1 m left of and 9 m below the room's corner
  grid.frame = {-1.0, 9.0, 0.0, true};
  const struct {
    const char* name;
    const RoomMap& map;
    Pose pose;
    const char* printed;
  } cases[] = {
      {"2.525 is a little below in binary",
       text,
       {1, 2.525, 0},
       "x 1.00 m, y 2.52 m, heading 0 deg"},
      {"just above 2.525",
       text,
       {1, std::nextafter(2.525, 3.0), 0},
       "x 1.00 m, y 2.53 m, heading 0 deg"},
      {"an exact tie goes to the even digit",
       text,
       {3.125, 1, 0},
       "x 3.12 m, y 1.00 m, heading 0 deg"},
      {"a small negative is no negative zero",
       text,
       {-0.004, 1, 0},
       "x 0.00 m, y 1.00 m, heading 0 deg"},
      {"a negative", text, {-0.006, 1, 0}, "x -0.01 m, y 1.00 m, heading 0 deg"},
      {"359.7 deg is 0", text, {1, 1, 359.7 * kDegree}, "x 1.00 m, y 1.00 m, heading 0 deg"},
      {"359.4 deg is 359", text, {1, 1, 359.4 * kDegree}, "x 1.00 m, y 1.00 m, heading 359 deg"},
      {"a heading below zero", text, {1, 1, -90 * kDegree}, "x 1.00 m, y 1.00 m, heading 270 deg"},
      {"a grid's frame: y up, headings counter-clockwise",
       grid,
       {2, 3, 30 * kDegree},
       "x 1.00 m, y 6.00 m, heading 330 deg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(poseText(printedPose(c.map, c.pose)), c.printed);
  }
  EXPECT_EQ(decimalText(811, 1), "81.1");
  EXPECT_EQ(decimalText(1000, 1), "100.0");
  EXPECT_EQ(decimalText(0, 1), "0.0");
  EXPECT_EQ(decimalText(-5, 2), "-0.05");
  EXPECT_EQ(decimalText(42, 0), "42");
  EXPECT_EQ(printedDustRemoved(2225, 421.4), 811);  // 81.06... %
  EXPECT_EQ(printedDustRemoved(2000, 1001), 500);   // 49.95 %, a little above it in binary
  EXPECT_EQ(printedDustRemoved(8, 8), 0);
}

}  // namespace
}  // namespace dustwick::sim
