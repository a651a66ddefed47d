// The replay record of a run: straight lines between its poses give the path the room computed,
// its covered cells are the world's covered cells at the times the world's milestones name, and
// recording changes nothing the run computes.
#include "sim/run/replay.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "sim/run/room_run.hpp"

namespace dustwick::sim {
namespace {

struct Interpolated {
  double x, y, heading;
};

// The pose at `time`, by straight lines between the recorded poses, as the page computes it.
Interpolated interpolate(const std::vector<ReplayPose>& poses, double time) {
  std::size_t k = 0;
  while (k + 1 < poses.size() && poses[k + 1].time <= time) ++k;
  if (k + 1 >= poses.size() || poses[k].time >= time)
    return {poses[k].x, poses[k].y, poses[k].heading};
  const ReplayPose &a = poses[k], &b = poses[k + 1];
  const double f = (time - a.time) / (b.time - a.time);
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.heading + (b.heading - a.heading) * f};
}

// Each room's path, watched at every 10 ms step (and at every bend a contact makes within a
// step), lies on the straight lines between the recorded poses. The rooms include sliding along
// walls (living room), pushing into a dead end and backing off (corridor), and doorways.
TEST(Replay, StraightLinesBetweenTheRecordedPosesGiveThePathAtEveryStep) {
  for (const char* name : {"living_room", "dead_end_corridor", "narrow_gaps"}) {
    SCOPED_TRACE(name);
    RoomRun run{loadRoomMap(std::string{DUSTWICK_MAPS_DIR} + "/" + name + ".map"), {}};
    struct Seen {
      double time;
      Pose pose;
    };
    std::vector<Seen> steps;
    run.world.onStep([&](const RoomWorld& w) { steps.push_back({w.time(), w.pose()}); });
    RoomRunOptions options{.simulation = {.duration = 600}, .recordReplay = true};
    runRoom(run, options);
    const auto& poses = run.replay.poses;
    ASSERT_GE(poses.size(), 2u);
    EXPECT_LT(poses.size() * 20, steps.size()) << "straight stretches are not repeated";
    for (std::size_t k = 1; k < poses.size(); ++k) ASSERT_GT(poses[k].time, poses[k - 1].time);
    double worstPosition = 0, worstHeading = 0;
    for (const Seen& s : steps) {
      const Interpolated p = interpolate(poses, s.time);
      worstPosition = std::max(worstPosition, std::hypot(p.x - s.pose.x, p.y - s.pose.y));
      worstHeading = std::max(
          worstHeading, std::abs(std::remainder(p.heading - s.pose.heading, 2 * std::numbers::pi)));
    }
    EXPECT_LE(worstPosition, kReplayPositionTolerance * 1.001);
    EXPECT_LE(worstHeading, kReplayHeadingTolerance * 1.001);
    const ReplayPose& last = poses.back();
    EXPECT_EQ(last.x, run.world.pose().x);
    EXPECT_EQ(last.y, run.world.pose().y);
    EXPECT_NEAR(std::remainder(last.heading - run.world.pose().heading, 2 * std::numbers::pi), 0,
                1e-9);
  }
}

// The recorded cells are the world's covered cells, each once, in order of time; the reachable
// ones count to the world's coverage, and the cell that takes the count over each milestone was
// covered at the milestone's time.
TEST(Replay, CoveredCellsAreTheWorldsAtTheTimesItsMilestonesName) {
  RoomRun run{loadRoomMap(std::string{DUSTWICK_MAPS_DIR} + "/empty_room.map"), {}};
  runRoom(run, {.simulation = {.duration = 1800}, .recordReplay = true});
  const auto& cells = run.replay.covered;
  std::set<std::pair<int, int>> seen;
  std::size_t reachable = 0;
  std::vector<double> reachableTimes;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const ReplayCell& c = cells[k];
    EXPECT_TRUE(seen.insert({c.column, c.row}).second) << "each cell once";
    EXPECT_TRUE(run.world.isCovered(c.column, c.row));
    EXPECT_EQ(c.reachable, run.world.isReachable(c.column, c.row));
    if (k > 0) {
      EXPECT_GE(c.time, cells[k - 1].time);
    }
    EXPECT_GE(c.time, 0);
    EXPECT_LE(c.time, run.result.endTime);
    if (c.reachable) {
      ++reachable;
      reachableTimes.push_back(c.time);
    }
  }
  EXPECT_EQ(reachable, run.world.coveredCells());
  const auto& milestones = run.world.milestoneTimes();
  int reached = 0;
  for (std::size_t m = 0; m < milestones.size(); ++m) {
    if (milestones[m] < 0) continue;
    ++reached;
    const auto needed = static_cast<std::size_t>(
        std::ceil(RoomWorld::kMilestones[m] * static_cast<double>(run.world.reachableCells())));
    EXPECT_DOUBLE_EQ(reachableTimes.at(needed - 1), milestones[m]) << "milestone " << m;
  }
  EXPECT_GE(reached, 1) << "the test needs a run that reaches a milestone";
}

}  // namespace
}  // namespace dustwick::sim
