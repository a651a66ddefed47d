// What an advance hands out as data: the records of its steps, its bends, the cells it covered
// and the dust it took, each checked against the world's own state and counters.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "actuators/cleaner.hpp"
#include "actuators/motors.hpp"
#include "sim/world/room_world.hpp"

// A namespace of its own: the test files build in unity batches.
namespace dustwick::sim::step_events_test {
namespace {

// 2 m x 1.5 m of dusty floor ('*') in 5 cm cells with a pillar in it, the robot facing right.
RoomMap dustyRoom() {
  std::string text = "@cell 0.05\n" + std::string(42, '#') + "\n";
  for (int r = 0; r < 30; ++r) {
    std::string row = "#" + std::string(40, '*') + "#";
    if (r >= 12 && r < 16) row.replace(24, 4, "%%%%");
    if (r == 14) row[8] = '>';
    text += row + "\n";
  }
  return parseRoomMap(text + std::string(42, '#') + "\n", "dusty");
}

struct Leg {
  int drive;
  int clean;
  double seconds;
};

// Into the pillar and along it, back off, turn, and on, the cleaner on for most of it.
const std::vector<Leg> kRoute = {
    {kDriveForward, kCleaningLevel1, 4.0},      {kDriveBackingOff, kCleaningLevel2, 1.0},
    {kDriveTurningLeft, kNotCleaning, 1.3},     {kDriveForward, kCleaningLevel1, 2.5},
    {kDriveTurningRight, kCleaningLevel1, 0.7}, {kDriveStopped, kCleaningLevel2, 0.5},
    {kDriveForward, kCleaningLevel2, 3.0}};

TEST(StepEvents, AWorldThatRecordsNothingKeepsNothing) {
  RoomWorld world{dustyRoom(), {}};
  for (const Leg& leg : kRoute) {
    world.advance(leg.seconds, leg.drive, leg.clean);
    const StepEvents& events = world.events();
    EXPECT_TRUE(events.steps.empty() && events.path.empty() && events.bends.empty() &&
                events.covered.empty() && events.dust.empty());
  }
  EXPECT_GT(world.counters().coveredCells, 0u) << "yet the route cleaned";
}

// Bends and cells are only told: the world computes exactly what it computes without them.
TEST(StepEvents, BendsAndCellsChangeNothingTheWorldComputes) {
  RoomWorld told{dustyRoom(), {}}, alone{dustyRoom(), {}};
  told.recordEvents({.bends = true, .cells = true});
  std::size_t bends = 0;
  for (const Leg& leg : kRoute) {
    told.advance(leg.seconds, leg.drive, leg.clean);
    alone.advance(leg.seconds, leg.drive, leg.clean);
    bends += told.events().bends.size();
    EXPECT_EQ(told.events().blocked, alone.events().blocked);
  }
  EXPECT_GT(bends, 0u) << "the route meets the pillar";
  EXPECT_EQ(told.pose().x, alone.pose().x);
  EXPECT_EQ(told.pose().y, alone.pose().y);
  EXPECT_EQ(told.pose().heading, alone.pose().heading);
  EXPECT_EQ(told.dustLeft(), alone.dustLeft());
  const WorldCounters a = told.counters(), b = alone.counters();
  EXPECT_EQ(a.coveredCells, b.coveredCells);
  EXPECT_EQ(a.passesOverCovered, b.passesOverCovered);
  EXPECT_EQ(a.contacts, b.contacts);
  EXPECT_EQ(a.pushingTime, b.pushingTime);
  EXPECT_EQ(a.forwardDistance, b.forwardDistance);
}

// Every cell covered is told once, when it is, and every fall of its dust in order: the first
// starts from the map's dust and the last ends at what the grid holds.
TEST(StepEvents, CoveredCellsAndDustFallsAccountForTheGrid) {
  const RoomMap map = dustyRoom();
  RoomWorld world{map, {}};
  world.recordEvents({.cells = true});
  std::map<std::pair<int, int>, int> coveredTold;
  std::map<std::pair<int, int>, std::vector<DustFall>> falls;
  std::size_t reachableTold = 0;
  for (const Leg& leg : kRoute) {
    const double start = world.counters().time;
    world.advance(leg.seconds, leg.drive, leg.clean);
    for (const CoveredCell& cell : world.events().covered) {
      ++coveredTold[{cell.column, cell.row}];
      reachableTold += cell.reachable;
      EXPECT_EQ(cell.reachable, world.isReachable(cell.column, cell.row));
      EXPECT_GE(cell.time, start - 1e-9);
      EXPECT_LE(cell.time, world.counters().time + 1e-9);
      EXPECT_NE(leg.clean, kNotCleaning) << "nothing is covered with the cleaner off";
    }
    for (const DustFall& fall : world.events().dust) {
      falls[{fall.column, fall.row}].push_back(fall);
      EXPECT_LT(fall.after, fall.before);
      EXPECT_LE(fall.from, fall.until);
    }
  }
  EXPECT_EQ(reachableTold, world.counters().coveredCells);
  std::size_t covered = 0;
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      covered += world.isCovered(c, r);
      const auto told = coveredTold.find({c, r});
      EXPECT_EQ(told == coveredTold.end() ? 0 : told->second, world.isCovered(c, r) ? 1 : 0)
          << c << "," << r;
      const auto fell = falls.find({c, r});
      if (fell == falls.end()) {
        EXPECT_EQ(world.dustAt(c, r), static_cast<float>(initialDust(map, c, r))) << c << "," << r;
        continue;
      }
      EXPECT_EQ(fell->second.front().before, static_cast<float>(initialDust(map, c, r)));
      for (std::size_t k = 1; k < fell->second.size(); ++k) {
        EXPECT_EQ(fell->second[k].before, fell->second[k - 1].after);
      }
      EXPECT_EQ(fell->second.back().after, world.dustAt(c, r)) << c << "," << r;
    }
  }
  EXPECT_EQ(coveredTold.size(), covered);
  EXPECT_GT(falls.size(), 100u) << "the route took dust from many cells";
}

// Each step's record: 10 ms on from the last, its path starting where the last step ended, and
// its counters those of the world at its end; the last one is the world after the advance.
TEST(StepEvents, StepRecordsFollowOneAnotherAndEndWhereTheWorldIs) {
  RoomWorld world{dustyRoom(), {}};
  world.recordEvents({.steps = true, .cells = true});
  Pose last = world.pose();
  double time = 0;
  for (const Leg& leg : kRoute) {
    world.advance(leg.seconds, leg.drive, leg.clean);
    const StepEvents& events = world.events();
    ASSERT_EQ(events.steps.size(), static_cast<std::size_t>(std::lround(leg.seconds * 100)));
    std::size_t covered = 0;
    for (std::size_t k = 0; k < events.steps.size(); ++k) {
      const StepRecord& step = events.steps[k];
      const auto path = events.pathOf(k);
      ASSERT_GE(path.size(), leg.drive == kDriveForward || leg.drive == kDriveBackingOff ? 2u : 1u)
          << "its start, and the end of every stretch it moved";
      EXPECT_EQ(path.front().x, last.x);
      EXPECT_EQ(path.front().y, last.y);
      EXPECT_EQ(path.back().x, step.pose.x);
      EXPECT_EQ(path.back().y, step.pose.y);
      EXPECT_NEAR(step.counters.time, time + 0.01, 1e-9);
      EXPECT_GE(step.coveredEnd, covered) << "the cells covered so far";
      covered = step.coveredEnd;
      last = step.pose;
      time = step.counters.time;
    }
    EXPECT_EQ(covered, events.covered.size());
    const WorldCounters now = world.counters();
    EXPECT_EQ(events.steps.back().counters.coveredCells, now.coveredCells);
    EXPECT_EQ(events.steps.back().counters.time, now.time);
    EXPECT_EQ(events.steps.back().counters.contacts, now.contacts);
    EXPECT_EQ(last.x, world.pose().x);
    EXPECT_EQ(last.y, world.pose().y);
    last = world.pose();  // the heading wrapped at the end of the advance
  }
}

}  // namespace
}  // namespace dustwick::sim::step_events_test
