// A whole run of the controller in a room: when the room stops, what the cleaner's commands do to
// the floor, and when coverage milestones are reached.
#include "sim/run/room_run.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sim/output/report.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using testing::kMaps;

// The room stops at the duration, between two of the controller's checks; the controller finds
// out at its next check and shuts down then, at its own time, in a room standing still.
TEST(RoomRun, TheRoomStopsAtExactlyTheDurationAndTheControllerShutsDownAtItsNextCheck) {
  RoomRun run{loadRoomMap(kMaps + "/empty_room.map"), {}};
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

// Whenever the controller has switched the cleaner off (before every manoeuvre and at the end),
// coverage and dust stay exactly as they were until it switches the cleaner on again.
TEST(RoomRun, NothingIsCoveredOrCleanedWhileTheControllerHasTheCleanerOff) {
  RoomRun run{loadRoomMap(kMaps + "/living_room.map"), {}};
  bool off = false;
  std::size_t coveredAtOff = 0;
  double dustAtOff = 0;
  int offSpells = 0;
  RoomRunOptions options{.simulation = {.duration = 400}};
  options.simulation.onLine = [&](double, std::string_view line) {
    if (line == "[Cleaner]청소 종료" && !off) {
      off = true;
      ++offSpells;
      coveredAtOff = run.world.coveredCells();
      dustAtOff = run.world.dustLeft();
    } else if (line.starts_with("[Cleaner]청소 LV") && off) {
      off = false;
      EXPECT_EQ(run.world.coveredCells(), coveredAtOff) << "spell " << offSpells;
      EXPECT_EQ(run.world.dustLeft(), dustAtOff) << "spell " << offSpells;
    }
  };
  runRoom(run, options);
  EXPECT_GT(offSpells, 5) << "turns and back-offs happened";
  EXPECT_GT(run.world.coveredCells(), 0u);
}

// Milestones are timed to the moment the cell that took coverage over the mark came under the
// body: within the integration step in which a step-by-step observer sees it cross.
TEST(RoomRun, CoverageMilestonesFallInTheStepWhereCoverageCrossesThem) {
  RoomRun run{loadRoomMap(kMaps + "/l_shaped_room.map"), {}};
  std::array<double, 3> crossedBy{-1, -1, -1};
  double previousStep = 0;
  std::array<double, 3> crossedAfter{};
  run.world.onStep([&](const RoomWorld& w) {
    for (std::size_t m = 0; m < 3; ++m) {
      if (crossedBy[m] < 0 && w.coverage() >= RoomWorld::kMilestones[m]) {
        crossedBy[m] = w.time();
        crossedAfter[m] = previousStep;
      }
    }
    previousStep = w.time();
  });
  runRoom(run, {{1800}});
  ASSERT_GT(crossedBy[1], 0) << "the run reaches 80 %";
  for (std::size_t m = 0; m < 3; ++m) {
    if (crossedBy[m] < 0) continue;
    EXPECT_GE(run.world.milestoneTimes()[m], crossedAfter[m]) << m;
    EXPECT_LE(run.world.milestoneTimes()[m], crossedBy[m] + 1e-9) << m;
  }
}

}  // namespace
}  // namespace dustwick::sim
