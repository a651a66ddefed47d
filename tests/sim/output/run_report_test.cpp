// A run as people read it: the outcome line and the summary, of runs whose ends and recordings
// are checked against what the room computed.
#include "sim/output/report.hpp"

#include <gtest/gtest.h>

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
  run.world.onStep([&](const RoomWorld& w) {
    lastStep = w.time();
    atLastStep = w.pose();
  });
  std::ostringstream trace;
  runRoom(run, {{10.25, VirtualClock::kDefaultStart, &trace}});
  EXPECT_NEAR(lastStep, 10.25, 1e-9) << "no step after the duration";
  EXPECT_NEAR(run.world.time(), 10.25, 1e-9);
  EXPECT_EQ(run.world.pose().x, atLastStep.x);
  EXPECT_DOUBLE_EQ(run.result.endTime, 10.25);
  EXPECT_DOUBLE_EQ(run.result.shutdownTime, 10.5);
  EXPECT_EQ(outcomeText(run.result), "time up at 00:00:10.250");
  const std::string text = trace.str();
  EXPECT_NE(text.find("00:00:10.500 [Controller]시스템 종료\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("00:00:10.500 [Cleaner]청소 LV"), std::string::npos)
      << "no cycle starts after the time is up";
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

}  // namespace
}  // namespace dustwick::sim
