#include "sim/world/room_world.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "actuators/motors.hpp"
#include "sim/maps/room_map.hpp"

namespace dustwick::sim {
namespace {

TEST(RoomWorld, ABlockedMoveStopsAtContactAndPushesThere) {
  // 0.7 m by 0.5 m of floor in 0.1 m cells; the robot starts in the middle, facing right.
  RoomWorld world{parseRoomMap("@cell 0.1\n"
                               "#########\n"
                               "#.......#\n"
                               "#.......#\n"
                               "#...>...#\n"
                               "#.......#\n"
                               "#.......#\n"
                               "#########\n",
                               "box"),
                  {}};
  const double startX = world.pose().x;
  world.advance(10.0, kDriveForward, 0);  // 3 m of driving in a room 0.7 m wide
  EXPECT_TRUE(world.events().blocked);
  // Contact: the body's edge touches the wall at x = 0.8 m, to well under a millimetre.
  EXPECT_NEAR(world.pose().x, 0.8 - 0.17, 1e-3);
  EXPECT_NEAR(world.counters().forwardDistance, world.pose().x - startX, 1e-9);
  EXPECT_TRUE(world.sense().front);
  EXPECT_FALSE(world.sense().left);
  world.advance(2.0, kDriveTurningLeft, 0);  // 90 degrees to the left: now facing up
  EXPECT_NEAR(world.pose().heading, -std::numbers::pi / 2, 1e-9);
  EXPECT_TRUE(world.sense().right) << "the wall is now on the robot's right";
  EXPECT_FALSE(world.events().blocked);
}

}  // namespace
}  // namespace dustwick::sim
