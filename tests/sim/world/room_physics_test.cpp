// The room's physics and bookkeeping, checked against calculations made here from the geometry
// alone: sliding contact, the swept band that counts as covered, the reachable floor and the
// rate at which dust leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "actuators/cleaner.hpp"
#include "actuators/motors.hpp"
#include "sim/world/room_world.hpp"

namespace dustwick::sim {
namespace {

constexpr double kDegree = std::numbers::pi / 180;

// A rectangle of floor `columns` x `rows` cells inside a wall one cell thick, with the robot's
// start mark at (startColumn, startRow) of the whole map.
RoomMap box(int columns, int rows, double cell, int startColumn, int startRow, char floor = '.') {
  std::string text = "@cell " + std::to_string(cell) + "\n";
  for (int r = 0; r < rows + 2; ++r) {
    std::string line(static_cast<std::size_t>(columns + 2), floor);
    line.front() = line.back() = '#';
    if (r == 0 || r == rows + 1) line.assign(line.size(), '#');
    if (r == startRow) line[static_cast<std::size_t>(startColumn)] = '>';
    text += line + "\n";
  }
  return parseRoomMap(text, "box");
}

double segmentDistance(Point a, Point b, double x, double y) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  const double t =
      length2 == 0 ? 0 : std::clamp(((x - a.x) * dx + (y - a.y) * dy) / length2, 0.0, 1.0);
  return std::hypot(a.x + t * dx - x, a.y + t * dy - y);
}

// ---------------------------------------------------------------------------------------------
// Sliding contact

// A disc driven into the right-hand wall of a large room, meeting it at `angle` between its
// motion and the wall's surface, for one second after the contact.
struct SlideCase {
  const char* name;
  double angleDeg;  // between the motion and the wall: 90 is straight into it
  bool backwards;
  double friction;
};

// GoogleTest prints a parameter in its test list and in failures; without this, as raw bytes.
void PrintTo(const SlideCase& c, std::ostream* out) {
  *out << c.name << " (" << c.angleDeg << " deg, " << (c.backwards ? "backing off" : "forward")
       << ", friction " << c.friction << ")";
}

class SlidingAlongAWall : public ::testing::TestWithParam<SlideCase> {};

TEST_P(SlidingAlongAWall, KeepsTheComponentAlongTheWallAndLosesThePushIntoIt) {
  const SlideCase& c = GetParam();
  // 4 m x 4 m of floor in 5 cm cells: the right wall's face is at x = 4.05 m.
  RobotParams params;
  params.wallFriction = c.friction;
  const double r = params.radius(), wallX = 4.05;
  const double speed = c.backwards ? params.backwardSpeed : params.forwardSpeed;
  // The motion points right and up (y grows downwards): heading for forward, reversed for back.
  const double motion = -(90 - c.angleDeg) * kDegree;
  const double heading = c.backwards ? motion + std::numbers::pi : motion;
  // Start 1 mm from contact, half way up.
  RoomWorld world{box(80, 80, 0.05, 40, 40), params, Pose{wallX - r - 0.001, 2.5, heading}};
  const int status = c.backwards ? kDriveBackingOff : kDriveForward;
  const double sine = std::sin(c.angleDeg * kDegree);
  const double toContact = 0.001 / (speed * sine);  // [s]
  const double first = std::ceil(toContact / 0.01) * 0.01 + 0.01;
  world.advance(first, status, kNotCleaning);
  ASSERT_NEAR(world.pose().x, wallX - r, 1e-9) << "in contact";
  const double y0 = world.pose().y, pushed0 = world.pushingTime();

  world.advance(1.0, status, kNotCleaning);
  const double along = std::cos(c.angleDeg * kDegree) - c.friction * sine;
  const double slide = speed * std::max(0.0, along);  // [m/s]
  EXPECT_NEAR(y0 - world.pose().y, slide, 1e-9) << "slid along the wall at the predicted speed";
  EXPECT_NEAR(world.pose().x, wallX - r, 1e-9) << "still touching, never inside";
  EXPECT_TRUE(world.blocked());
  EXPECT_DOUBLE_EQ(world.pushingTime() - pushed0, slide > 1e-3 * speed ? 0.0 : 1.0)
      << "pushing is counted only when the robot does not move";
  // The path: straight to the wall, then along it for the rest of the time.
  const double path = 0.001 / sine + slide * (first + 1.0 - toContact);
  if (c.backwards) {
    EXPECT_NEAR(world.backwardDistance(), path, 1e-6);
  } else {
    EXPECT_NEAR(world.forwardDistance(), path, 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Angles, SlidingAlongAWall,
    ::testing::Values(
        SlideCase{"grazing_5deg", 5, false, 0}, SlideCase{"shallow_20deg", 20, false, 0},
        SlideCase{"diagonal_45deg", 45, false, 0}, SlideCase{"steep_70deg", 70, false, 0},
        SlideCase{"almost_square_89deg", 89, false, 0}, SlideCase{"square_on_90deg", 90, false, 0},
        SlideCase{"backing_30deg", 30, true, 0}, SlideCase{"backing_80deg", 80, true, 0},
        SlideCase{"friction_slows_the_slide", 20, false, 0.2},
        SlideCase{"friction_holds_a_steep_push", 80, false, 0.2}),
    [](const auto& info) { return std::string{info.param.name}; });

TEST(SlidingContact, StopsInAConcaveCornerAndPushesThere) {
  // 1 m x 1 m of floor in 10 cm cells; heading for the top-right corner at 30 degrees up.
  RobotParams params;
  const double r = params.radius();
  RoomWorld aimed{box(10, 10, 0.1, 3, 6), params, Pose{0.35, 0.65, -30 * kDegree}};
  aimed.advance(10.0, kDriveForward, kNotCleaning);
  EXPECT_NEAR(aimed.pose().x, 1.1 - r, 1e-9);
  EXPECT_NEAR(aimed.pose().y, 0.1 + r, 1e-9);
  const double pushed = aimed.pushingTime();
  EXPECT_GT(pushed, 5.0) << "most of the 10 s is spent wedged in the corner";
  aimed.advance(1.0, kDriveForward, kNotCleaning);
  EXPECT_NEAR(aimed.pushingTime(), pushed + 1.0, 1e-9);
  EXPECT_NEAR(aimed.pose().x, 1.1 - r, 1e-9);
  // Turning in place is never blocked: the body is a disc.
  aimed.advance(2.0, kDriveTurningRight, kNotCleaning);
  EXPECT_NEAR(aimed.pose().heading, 60 * kDegree, 1e-9);
  EXPECT_NEAR(aimed.pose().y, 0.1 + r, 1e-9);
}

TEST(SlidingContact, RoundsTheCornerOfAPillarWithoutEnteringIt) {
  // A single pillar cell in open floor, met off-centre: the body slides round its corner.
  std::string text = "@cell 0.1\n" + std::string(22, '#') + "\n";
  for (int r = 0; r < 10; ++r) {
    std::string row = "#" + std::string(20, '.') + "#";
    if (r == 5) row[8] = '%';
    if (r == 4) row[2] = '>';
    text += row + "\n";
  }
  text += std::string(22, '#') + "\n";
  RoomWorld world{parseRoomMap(text, "pillar"), {}};
  double nearest = 1;
  world.onStep([&](const RoomWorld& w) {
    // The pillar spans x 0.8..0.9, y 0.6..0.7.
    const double dx = std::max({0.8 - w.pose().x, 0.0, w.pose().x - 0.9});
    const double dy = std::max({0.6 - w.pose().y, 0.0, w.pose().y - 0.7});
    nearest = std::min(nearest, std::hypot(dx, dy));
  });
  world.advance(3.0, kDriveForward, kNotCleaning);
  EXPECT_GE(nearest, 0.17 - 1e-9) << "never inside the pillar";
  EXPECT_LT(nearest, 0.17 + 1e-4) << "it did touch the pillar";
  EXPECT_GT(world.pose().x, 0.9) << "and got past it";
  EXPECT_DOUBLE_EQ(world.pushingTime(), 0.0);
}

// ---------------------------------------------------------------------------------------------
// Coverage: the swept band

// One call of advance: a drive status and cleaning phase for a while.
struct Leg {
  int drive;
  int clean;
  double seconds;
};

// Drives a scripted route, records the centre's path through every cleaning step, and checks
// the covered cells against every cell centre's distance to that path, worked out here.
void expectCoveredEqualsSweptBand(const RoomMap& map, const Pose& start,
                                  const std::vector<Leg>& legs) {
  RoomWorld world{map, {}, start};
  const double r = RobotParams{}.radius();
  std::vector<std::vector<Point>> paths;
  bool cleaning = false;
  world.onStep([&](const RoomWorld& w) {
    if (cleaning) paths.push_back(w.stepPath());
  });
  RoomWorld unobserved{map, {}, start};  // sweeps merged over whole calls, not step by step
  for (const Leg& leg : legs) {
    cleaning = leg.clean != kNotCleaning;
    world.advance(leg.seconds, leg.drive, leg.clean);
    unobserved.advance(leg.seconds, leg.drive, leg.clean);
  }
  std::size_t expectedCount = 0, compared = 0;
  for (int row = 0; row < map.rows; ++row) {
    for (int column = 0; column < map.columns; ++column) {
      if (isObstacle(map.at(column, row))) continue;
      const double x = (column + 0.5) * map.cellSize, y = (row + 0.5) * map.cellSize;
      double nearest = 1e9;
      for (const auto& path : paths) {
        for (std::size_t i = 0; i < path.size(); ++i) {
          nearest = std::min(
              nearest, segmentDistance(path[i], path[std::min(i + 1, path.size() - 1)], x, y));
        }
      }
      EXPECT_TRUE(!world.isCovered(column, row) || world.isReachable(column, row))
          << "covered outside the reachable floor: " << column << "," << row;
      if (std::abs(nearest - r) < 1e-9) continue;  // on the edge of the band: rounding decides
      ++compared;
      const bool expected = nearest < r;
      expectedCount += expected;
      EXPECT_EQ(world.isCovered(column, row), expected)
          << "cell " << column << "," << row << " at " << nearest - r << " m from the band's edge";
      EXPECT_EQ(unobserved.isCovered(column, row), expected)
          << "merged sweeps, cell " << column << "," << row;
    }
  }
  EXPECT_GT(expectedCount, 10u) << "the route cleaned something";
  EXPECT_GT(compared, expectedCount) << "and left something";
}

// Starts cleaning mid-drive, turns while cleaning, backs off without cleaning, drives into a wall
// and slides along it at level 2, stands still cleaning.
std::vector<Leg> mixedRoute() {
  return {{kDriveForward, kNotCleaning, 0.4},        {kDriveForward, kCleaningLevel1, 0.95},
          {kDriveTurningLeft, kCleaningLevel1, 1.1}, {kDriveForward, kCleaningLevel2, 4.0},
          {kDriveBackingOff, kNotCleaning, 1.5},     {kDriveTurningRight, kNotCleaning, 0.7},
          {kDriveForward, kCleaningLevel1, 3.3},     {kDriveStopped, kCleaningLevel1, 0.5}};
}

TEST(SweptBand, CoveredCellsAreTheCellCentresWithinTheRadiusOfThePathAtEveryCellSize) {
  for (const double cell : {0.02, 0.05, 0.10}) {
    SCOPED_TRACE("cell " + std::to_string(cell));
    const int across = static_cast<int>(std::lround(2.0 / cell));
    const RoomMap map = box(across, across, cell, across / 3, across / 2);
    expectCoveredEqualsSweptBand(map, {0.7, 1.13, -20 * kDegree}, mixedRoute());
  }
}

TEST(SweptBand, AlongADiagonalWallOfOneCellSteps) {
  // A staircase wall from top-left to bottom-right, one cell per step, in 5 cm cells.
  std::string text = "@cell 0.05\n";
  const int size = 40;
  for (int r = 0; r < size; ++r) {
    std::string row(size, '.');
    for (int c = 0; c < size; ++c) {
      if (r == 0 || c == 0 || r == size - 1 || c == size - 1 || c > r + 12)
        row[static_cast<std::size_t>(c)] = '#';
    }
    if (r == 30) row[10] = '>';
    text += row + "\n";
  }
  const RoomMap map = parseRoomMap(text, "diagonal");
  // Heading up and to the right, into the staircase, which it slides along.
  expectCoveredEqualsSweptBand(map, {0.525, 1.525, -60 * kDegree},
                               {{kDriveForward, kCleaningLevel1, 6.0},
                                {kDriveTurningLeft, kCleaningLevel2, 2.0},
                                {kDriveForward, kCleaningLevel2, 3.0}});
}

// ---------------------------------------------------------------------------------------------
// The reachable floor

// In a rectangle of floor, the centre can be anywhere in the rectangle shrunk by the radius, so
// the cells the body can clean are those whose centre lies within the radius of that rectangle.
// The reachable floor holds all of them, and no cell farther than the stated bound.
TEST(ReachableFloor, HoldsEveryCleanableCellOfARectangleAndStaysWithinItsBound) {
  for (const double cell : {0.01, 0.02, 0.03, 0.05, 0.1, 0.25, 1.0}) {
    SCOPED_TRACE("cell " + std::to_string(cell));
    const int columns = static_cast<int>(std::ceil(2.0 / cell)) + 1;
    const int rows = static_cast<int>(std::ceil(1.5 / cell)) + 1;
    const RoomMap map = box(columns, rows, cell, 1 + columns / 2, 1 + rows / 2);
    const RoomWorld world{map, {}};
    const double r = RobotParams{}.radius(), h = world.latticeSpacing();
    ASSERT_LE(h, std::min(cell / 2, r / 6) + 1e-12);
    const double x0 = cell + r, x1 = (columns + 1) * cell - r;
    const double y0 = cell + r, y1 = (rows + 1) * cell - r;
    int missing = 0, extra = 0, beyondBound = 0, cleanable = 0;
    for (int row = 0; row < map.rows; ++row) {
      for (int column = 0; column < map.columns; ++column) {
        if (isObstacle(map.at(column, row))) continue;
        const double x = (column + 0.5) * cell, y = (row + 0.5) * cell;
        const double distance =
            std::hypot(std::max({x0 - x, 0.0, x - x1}), std::max({y0 - y, 0.0, y - y1}));
        const bool inReach = distance <= r + 1e-9;
        cleanable += inReach;
        if (inReach && !world.isReachable(column, row)) ++missing;
        if (!inReach && world.isReachable(column, row)) ++extra;
        if (world.isReachable(column, row) && distance > r + h * std::numbers::sqrt2 + 1e-9) {
          ++beyondBound;
        }
      }
    }
    EXPECT_EQ(missing, 0) << "of " << cleanable << " cleanable cells";
    EXPECT_EQ(beyondBound, 0) << extra << " cells counted beyond the body's reach";
    EXPECT_EQ(world.reachableCells(), static_cast<std::size_t>(cleanable + extra));
  }
}

TEST(ReachableFloor, ARoomBehindAGapNarrowerThanTheBodyIsOutOfReach) {
  // Two rooms joined by a doorway 0.30 m wide (6 cells), for a body 0.34 m across; and the same
  // with a doorway of 0.35 m.
  for (const int door : {6, 7}) {
    SCOPED_TRACE("door of " + std::to_string(door) + " cells");
    std::string text = "@cell 0.05\n" + std::string(60, '#') + "\n";
    for (int r = 0; r < 30; ++r) {
      std::string row = "#" + std::string(58, '.') + "#";
      if (r < 12 || r >= 12 + door) row[30] = '#';
      if (r == 15) row[10] = '>';
      text += row + "\n";
    }
    text += std::string(60, '#') + "\n";
    const RoomWorld world{parseRoomMap(text, "two rooms"), {}};
    EXPECT_EQ(world.isReachable(45, 15), door == 7);
    EXPECT_TRUE(world.isReachable(10, 15));
  }
}

// ---------------------------------------------------------------------------------------------
// Dust

TEST(Dust, LeavesAtTheLevelsRateForTheTimeTheCellIsUnderTheBody) {
  RobotParams params;
  params.cleanRateLevel1 = 0.5;
  params.cleanRateLevel2 = 0.375;
  // Heavy dust (4 units) everywhere; the robot stands in the middle, then drives right.
  const RoomMap map = box(60, 30, 0.05, 15, 15, '*');
  RoomWorld world{map, params};
  const Pose start = world.pose();
  world.advance(1.0, kDriveStopped, kCleaningLevel1);
  EXPECT_FLOAT_EQ(world.dustAt(16, 15), 3.5f) << "1 s at level 1";
  EXPECT_FLOAT_EQ(world.dustAt(18, 15), 3.5f) << "3 cells away: within the radius";
  EXPECT_FLOAT_EQ(world.dustAt(19, 15), 4.0f) << "4 cells away: outside it";
  world.advance(8.0, kDriveTurningLeft, kCleaningLevel2);  // a whole turn, back to facing right
  EXPECT_FLOAT_EQ(world.dustAt(16, 15), 0.5f) << "then 8 s at level 2, turning in place";
  world.advance(2.0, kDriveForward, kCleaningLevel1);
  // Driving: a cell whose centre lies `offset` from the line of travel and which the body passes
  // over completely stays under it for the chord 2 sqrt(R^2 - offset^2), at 0.3 m/s.
  const double r = params.radius();
  for (const int row : {15, 16, 18}) {
    const double offset = std::abs((row + 0.5) * 0.05 - start.y);
    const double chord = 2 * std::sqrt(r * r - offset * offset);
    EXPECT_NEAR(world.dustAt(22, row), 4.0 - 0.5 * chord / 0.3, 1e-5) << "row " << row;
  }
  EXPECT_FLOAT_EQ(world.dustAt(22, 19), 4.0f) << "its centre never came within the radius";
}

TEST(Dust, NothingIsCoveredOrCleanedWhileTheCleanerIsOff) {
  for (const int drive :
       {kDriveForward, kDriveBackingOff, kDriveTurningLeft, kDriveTurningRight, kDriveStopped}) {
    SCOPED_TRACE("drive status " + std::to_string(drive));
    RoomWorld world{box(40, 40, 0.05, 20, 20, ':'), {}};
    const double dust = world.dustLeft();
    world.advance(3.0, drive, kNotCleaning);
    EXPECT_EQ(world.coveredCells(), 0u);
    EXPECT_EQ(world.dustLeft(), dust);
    world.advance(0.5, drive, kCleaningLevel1);
    EXPECT_GT(world.coveredCells(), 0u) << "the same status with the cleaner on does clean";
    EXPECT_LT(world.dustLeft(), dust);
  }
}

}  // namespace
}  // namespace dustwick::sim
