// Stalls: the time the body spends in stretches of a minute or more within its radius of where
// each stretch began, checked against the same rule applied to the centre's path point by point.
#include "sim/world/stall_watch.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "actuators/cleaner.hpp"
#include "actuators/motors.hpp"
#include "sim/world/room_world.hpp"

// A namespace of its own: the test files build in unity batches.
namespace dustwick::sim::stall_watch_test {
namespace {

TEST(StallWatch, AStraightDriveEndsAStretchAtEveryReachItCovers) {
  StallWatch watch{{0, 0}, 0.2};
  watch.moved({0, 0}, {1.1, 0}, 0, 11);  // stretches end at 0.2 m, 0.4 m, ... every 2 s
  EXPECT_EQ(watch.stalledTime(11), 0);
  EXPECT_FALSE(watch.stalledSince(11));
  // The stretch under way began at 1.0 m, at 10 s: standing on makes it a stall at 70 s.
  EXPECT_FALSE(watch.stalledSince(69.9));
  ASSERT_TRUE(watch.stalledSince(70.001));
  EXPECT_NEAR(*watch.stalledSince(70.001), 10, 1e-9);
  EXPECT_NEAR(watch.stalledTime(100), 90, 1e-9);
  // Wandering within the reach does not end it; leaving ends it where the edge is crossed.
  watch.moved({1.1, 0}, {1.15, 0.1}, 100, 101);
  watch.moved({1.15, 0.1}, {1.0, 0}, 101, 102);
  watch.moved({1.0, 0}, {1.0, 0.4}, 102, 106);  // crosses 0.2 m from 1.0,0 at 104 s
  EXPECT_NEAR(watch.stalledTime(106), 94, 1e-9);
  EXPECT_FALSE(watch.stalledSince(106)) << "the next stretch began at 1.0,0.2 at 104 s";
  EXPECT_NEAR(watch.stalledTime(163.9), 94, 1e-9) << "not a minute yet";
  EXPECT_NEAR(watch.stalledTime(164.001), 94 + 60.001, 1e-9);
}

// A box of floor 3 m x 2 m in 5 cm cells, the robot facing right.
RoomMap box() {
  std::string text = "@cell 0.05\n" + std::string(62, '#') + "\n";
  for (int r = 0; r < 40; ++r) {
    std::string row = "#" + std::string(60, '.') + "#";
    if (r == 20) row[10] = '>';
    text += row + "\n";
  }
  return parseRoomMap(text + std::string(62, '#') + "\n", "box");
}

struct Leg {
  int drive;
  double seconds;
};

// The rule applied to the centre at every 10 ms step: a stretch begins at a point, and ends at
// the first point farther than the reach from it, which begins the next.
double stalledFromPoints(const std::vector<Point>& points, double step, double reach) {
  double stalled = 0;
  std::size_t begin = 0;
  for (std::size_t k = 1; k < points.size(); ++k) {
    if (std::hypot(points[k].x - points[begin].x, points[k].y - points[begin].y) <= reach) {
      continue;
    }
    const double length = static_cast<double>(k - begin) * step;
    if (length >= StallWatch::kMinimum) stalled += length;
    begin = k;
  }
  const double open = static_cast<double>(points.size() - 1 - begin) * step;
  return stalled + (open >= StallWatch::kMinimum ? open : 0);
}

TEST(Stalls, AreTheRulesStretchesFoundFromThePathAtEveryStep) {
  // Standing, a drive, turning on the spot, back and forth within the reach, into the wall where
  // the body pushes, then across the room.
  const std::vector<Leg> legs = {
      {kDriveStopped, 75},     {kDriveForward, 3},   {kDriveTurningLeft, 50}, {kDriveForward, 0.3},
      {kDriveBackingOff, 0.6}, {kDriveForward, 0.3}, {kDriveTurningLeft, 4},  {kDriveForward, 1},
      {kDriveTurningRight, 4}, {kDriveStopped, 20},  {kDriveTurningRight, 2}, {kDriveForward, 90},
      {kDriveTurningLeft, 2},  {kDriveForward, 5}};
  RoomWorld world{box(), {}};
  world.recordEvents({.steps = true});
  std::vector<Point> points{{world.pose().x, world.pose().y}};
  for (const Leg& leg : legs) {
    world.advance(leg.seconds, leg.drive, kCleaningLevel1);
    for (const StepRecord& step : world.events().steps)
      points.push_back({step.pose.x, step.pose.y});
  }
  const WorldCounters counters = world.counters();
  const double expected = stalledFromPoints(points, 0.01, RobotParams{}.radius());
  EXPECT_GT(counters.pushingTime, 30) << "the route pushes against the wall";
  EXPECT_GT(expected, 75 + 60) << "the route stalls twice";
  // Each stretch's end is found exactly on the path, the points only to their 10 ms.
  EXPECT_NEAR(counters.stalledTime, expected, 0.05);
  EXPECT_LT(counters.stalledSince, 0) << "it ends driving";

  RoomWorld unobserved{box(), {}};  // whole advances where nothing is near
  for (const Leg& leg : legs) unobserved.advance(leg.seconds, leg.drive, kCleaningLevel1);
  EXPECT_NEAR(unobserved.counters().stalledTime, counters.stalledTime, 1e-6);
}

}  // namespace
}  // namespace dustwick::sim::stall_watch_test
