// The replay record of a run: straight lines between its poses give the path the room computed,
// its covered cells are the world's covered cells at the times the world's milestones name, its
// dust falls end at the world's dust and its totals are the world's own.
#include "sim/run/replay.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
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
    run.world.recordEvents({.steps = true});
    RoomRunOptions options{.simulation = {.duration = 600},
                           .recordReplay = true,
                           .afterAdvance = [&](const RoomWorld& w) {
                             for (const StepRecord& step : w.events().steps) {
                               steps.push_back({step.counters.time, step.pose});
                             }
                           }};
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
  EXPECT_EQ(reachable, run.world.counters().coveredCells);
  const auto& milestones = run.world.counters().milestoneTimes;
  int reached = 0;
  for (std::size_t m = 0; m < milestones.size(); ++m) {
    if (milestones[m] < 0) continue;
    ++reached;
    const auto needed = static_cast<std::size_t>(std::ceil(
        RoomWorld::kMilestones[m] * static_cast<double>(run.world.counters().reachableCells)));
    EXPECT_DOUBLE_EQ(reachableTimes.at(needed - 1), milestones[m]) << "milestone " << m;
  }
  EXPECT_GE(reached, 1) << "the test needs a run that reaches a milestone";
}

// The dust record: each cell's falls chain from its start to what the world holds at the end,
// each within its time under the body, in order of the time each ends; and the totals are the
// world's own, to the bit, at the start and at the end, falling in between.
TEST(Replay, DustFallsEndAtTheWorldsDustAndTheTotalsAreItsOwn) {
  RoomRun run{loadRoomMap(std::string{DUSTWICK_MAPS_DIR} + "/living_room.map"), {}};
  const double initial = run.world.counters().initialDust;
  std::map<std::pair<int, int>, float> dust;  // the latest level of each cell that had any
  const RoomMap& map = run.world.map();
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      if (run.world.dustAt(c, r) > 0) dust[{c, r}] = run.world.dustAt(c, r);
    }
  }
  runRoom(run, {.simulation = {.duration = 900}, .recordReplay = true});
  const ReplayRecord& replay = run.replay;
  ASSERT_GT(replay.dust.size(), 100u);
  // Each cell's falls, to follow them from level to level: in the order they happened, which is
  // the order of falling dust.
  std::map<std::pair<int, int>, std::vector<ReplayDust>> falls;
  for (std::size_t k = 0; k < replay.dust.size(); ++k) {
    const ReplayDust& f = replay.dust[k];
    if (k > 0) {
      ASSERT_GE(f.until, replay.dust[k - 1].until) << "in order of the time each fall ends";
    }
    ASSERT_LE(f.from, f.until);
    ASSERT_GE(f.from, 0);
    ASSERT_LE(f.until, run.result.endTime + 1e-9);
    ASSERT_GT(f.before, f.after);
    ASSERT_GE(f.after, 0);
    falls[{f.column, f.row}].push_back(f);
  }
  for (auto& [cell, list] : falls) {
    std::sort(list.begin(), list.end(),
              [](const ReplayDust& a, const ReplayDust& b) { return a.before > b.before; });
    ASSERT_TRUE(dust.contains(cell)) << "only dusty cells lose dust";
    for (const ReplayDust& f : list) {
      ASSERT_EQ(f.before, dust[cell]) << "each fall starts where the one before ended";
      dust[cell] = f.after;
    }
  }
  for (const auto& [cell, level] : dust) {
    ASSERT_EQ(level, run.world.dustAt(cell.first, cell.second))
        << "the falls end at the world's dust, cell " << cell.first << "," << cell.second;
  }

  const auto& totals = replay.dustLeft;
  ASSERT_GE(totals.size(), 2u);
  EXPECT_EQ(totals.front().time, 0);
  EXPECT_EQ(totals.front().left, initial);
  EXPECT_EQ(totals.back().left, run.world.dustLeft());
  for (std::size_t k = 1; k < totals.size(); ++k) {
    ASSERT_GT(totals[k].time, totals[k - 1].time);
    ASSERT_LT(totals[k].left, totals[k - 1].left) << "recorded only when dust was taken";
  }
}

}  // namespace
}  // namespace dustwick::sim
