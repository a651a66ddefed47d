// The room's physics and bookkeeping, checked against calculations made here from the geometry
// alone: sliding contact, the swept band that counts as covered, the reachable floor and the
// rate at which dust leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <optional>
#include <ostream>
#include <span>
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
  const double y0 = world.pose().y, pushed0 = world.counters().pushingTime;

  world.advance(1.0, status, kNotCleaning);
  const double along = std::cos(c.angleDeg * kDegree) - c.friction * sine;
  const double slide = speed * std::max(0.0, along);  // [m/s]
  EXPECT_NEAR(y0 - world.pose().y, slide, 1e-9) << "slid along the wall at the predicted speed";
  EXPECT_NEAR(world.pose().x, wallX - r, 1e-9) << "still touching, never inside";
  EXPECT_TRUE(world.events().blocked);
  EXPECT_DOUBLE_EQ(world.counters().pushingTime - pushed0, slide > 1e-3 * speed ? 0.0 : 1.0)
      << "pushing is counted only when the robot does not move";
  // The path: straight to the wall, then along it for the rest of the time.
  const double path = 0.001 / sine + slide * (first + 1.0 - toContact);
  if (c.backwards) {
    EXPECT_NEAR(world.counters().backwardDistance, path, 1e-6);
  } else {
    EXPECT_NEAR(world.counters().forwardDistance, path, 1e-6);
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
  const double pushed = aimed.counters().pushingTime;
  EXPECT_GT(pushed, 5.0) << "most of the 10 s is spent wedged in the corner";
  aimed.advance(1.0, kDriveForward, kNotCleaning);
  EXPECT_NEAR(aimed.counters().pushingTime, pushed + 1.0, 1e-9);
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
  world.recordEvents({.steps = true});
  world.advance(3.0, kDriveForward, kNotCleaning);
  for (const StepRecord& step : world.events().steps) {
    // The pillar spans x 0.8..0.9, y 0.6..0.7.
    const double dx = std::max({0.8 - step.pose.x, 0.0, step.pose.x - 0.9});
    const double dy = std::max({0.6 - step.pose.y, 0.0, step.pose.y - 0.7});
    nearest = std::min(nearest, std::hypot(dx, dy));
  }
  EXPECT_GE(nearest, 0.17 - 1e-9) << "never inside the pillar";
  EXPECT_LT(nearest, 0.17 + 1e-4) << "it did touch the pillar";
  EXPECT_GT(world.pose().x, 0.9) << "and got past it";
  EXPECT_DOUBLE_EQ(world.counters().pushingTime, 0.0);
}

// ---------------------------------------------------------------------------------------------
// Pockets: two obstacles that hold the body at once

// A room of `columns` x `rows` cells of `cell` m: wall round the edge and wherever `solid` says,
// with the robot's mark in the top-left floor cell (every test here gives its own start).
RoomMap drawnMap(int columns, int rows, double cell, const std::function<bool(int, int)>& solid) {
  std::string text = "@cell " + std::to_string(cell) + "\n";
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < columns; ++c) {
      const bool wall = r == 0 || c == 0 || r == rows - 1 || c == columns - 1 || solid(c, r);
      line += wall ? '#' : (r == 1 && c == 1 ? '>' : '.');
    }
    text += line + "\n";
  }
  return parseRoomMap(text, "pocket");
}

// Where a disc of radius r touches two points a and b less than 2r apart, on the side of `side`.
Point touchingBoth(Point a, Point b, double r, Point side) {
  const Point mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
  const double half = std::hypot(b.x - a.x, b.y - a.y) / 2;
  Point across{-(b.y - a.y) / (2 * half), (b.x - a.x) / (2 * half)};
  if ((side.x - mid.x) * across.x + (side.y - mid.y) * across.y < 0)
    across = {-across.x, -across.y};
  const double out = std::sqrt(r * r - half * half);
  return {mid.x + out * across.x, mid.y + out * across.y};
}

// A pocket, and the convex cell corners that make it: the body rests where it touches two of them,
// or one of them and the face (a horizontal wall face at `faceY`, the floor below it).
struct Pocket {
  RoomMap map;
  std::vector<Point> corners;
  std::optional<double> faceY;  // [m]
  Point bottom;                 // where the body rests when the drive holds it there
};

// A staircase wall of one-cell steps running down to the right, floor below-left: every pair of
// neighbouring step corners is a pocket. As drawn with a round room's edge in coarse cells.
Pocket staircase(double cell) {
  const int size = static_cast<int>(std::lround(3.0 / cell)), shift = size / 3;
  Pocket p{drawnMap(size, size, cell, [&](int c, int r) { return c > r + shift; }), {}, {}, {}};
  for (int r = 1; r < size - 2; ++r) p.corners.push_back({(r + shift + 1) * cell, (r + 1) * cell});
  const std::size_t middle = p.corners.size() / 2;
  const double r = RobotParams{}.radius();
  p.bottom = touchingBoth(p.corners[middle], p.corners[middle + 1], r, {0, 3});
  return p;
}

// Two pillar cells with a gap of 0.2 m between them, narrower than the body, met from below.
Pocket twoPillars() {
  Pocket p{drawnMap(20, 16, 0.1, [](int c, int r) { return r == 4 && (c == 8 || c == 11); }),
           {{0.9, 0.5}, {1.1, 0.5}, {0.8, 0.5}, {1.2, 0.5}},
           {},
           {}};
  p.bottom = touchingBoth({0.9, 0.5}, {1.1, 0.5}, RobotParams{}.radius(), {1.0, 1.0});
  return p;
}

// A wall with a bump one cell deep on its face, as a coarse drawing makes of a cupboard's plinth:
// the body, met from the right, rests against the wall's face and the bump's lower corner.
Pocket bumpOnAWall(double cell) {
  const int column = static_cast<int>(std::lround(0.5 / cell));
  const auto rows = static_cast<int>(std::lround(1.2 / cell));
  Pocket p{drawnMap(static_cast<int>(std::lround(2.0 / cell)), rows, cell,
                    [&](int c, int r) { return r == 1 && c == column; }),
           {{(column + 1) * cell, 2 * cell}, {column * cell, 2 * cell}},
           cell,
           {}};
  const double r = RobotParams{}.radius(), y = cell + r, below = y - 2 * cell;
  p.bottom = {(column + 1) * cell + std::sqrt(r * r - below * below), y};
  return p;
}

struct PocketCase {
  const char* name;
  Pocket (*pocket)();
  double motionDeg;  // the direction the body is driven in, clockwise from +x
  bool backwards;
  bool held;  // the drive points between the two surfaces' normals, into the pocket
};

void PrintTo(const PocketCase& c, std::ostream* out) {
  *out << c.name << " (driven at " << c.motionDeg << " deg, "
       << (c.backwards ? "backing off" : "forward") << (c.held ? ", held" : ", slides past") << ")";
}

class DrivenIntoAPocket : public ::testing::TestWithParam<PocketCase> {};

// The body is driven at the pocket's bottom from 0.15 m away for 2 s, then 1 s more. It never
// moves against its drive; where the drive points into the pocket it comes to rest touching both
// surfaces, and every step from then on counts as pushing.
TEST_P(DrivenIntoAPocket, NeverMovesAgainstTheDriveAndRestsWhereItIsHeld) {
  const PocketCase& c = GetParam();
  const Pocket pocket = c.pocket();
  const double r = RobotParams{}.radius();
  const double motion = c.motionDeg * kDegree;
  const Point along{std::cos(motion), std::sin(motion)};
  const Pose start{pocket.bottom.x - 0.15 * along.x, pocket.bottom.y - 0.15 * along.y,
                   c.backwards ? motion + std::numbers::pi : motion};
  RoomWorld world{pocket.map, {}, start};
  ASSERT_FALSE(world.bodyOverlapsObstacle(start.x, start.y));
  Point last{start.x, start.y};
  double leastAlong = 1, steps = 0;
  world.recordEvents({.steps = true});
  auto watchSteps = [&] {
    for (const StepRecord& step : world.events().steps) {
      const double moved = (step.pose.x - last.x) * along.x + (step.pose.y - last.y) * along.y;
      leastAlong = std::min(leastAlong, moved);
      last = {step.pose.x, step.pose.y};
      ++steps;
    }
  };
  const int drive = c.backwards ? kDriveBackingOff : kDriveForward;
  world.advance(2.0, drive, kCleaningLevel1);
  watchSteps();
  const Pose settled = world.pose();
  const double pushed = world.counters().pushingTime;
  world.advance(1.0, drive, kCleaningLevel1);
  watchSteps();
  EXPECT_EQ(steps, 300);
  EXPECT_GE(leastAlong, -1e-12) << "a step moved the body against its drive";
  if (!c.held) {
    EXPECT_EQ(world.counters().pushingTime, 0.0) << "a drive out of the pocket slides on";
    EXPECT_GT(std::hypot(world.pose().x - settled.x, world.pose().y - settled.y), 0.01);
    return;
  }
  EXPECT_NEAR(world.pose().x, settled.x, 1e-12) << "at rest";
  EXPECT_NEAR(world.pose().y, settled.y, 1e-12) << "at rest";
  EXPECT_NEAR(world.counters().pushingTime - pushed, 1.0, 1e-9) << "every step at rest is pushing";
  EXPECT_GT(pushed, 0.4) << "it came to rest within the first 2 s, backing off at 0.1 m/s too";
  // It rests touching two of the pocket's obstacles, never inside one.
  int touching = 0;
  for (const Point& corner : pocket.corners) {
    const double distance = std::hypot(world.pose().x - corner.x, world.pose().y - corner.y);
    EXPECT_GE(distance, r - 1e-9);
    touching += distance < r + 1e-9;
  }
  if (pocket.faceY) {
    EXPECT_GE(world.pose().y - *pocket.faceY, r - 1e-9);
    touching += world.pose().y - *pocket.faceY < r + 1e-9;
  }
  EXPECT_EQ(touching, 2);
  if (!pocket.faceY && pocket.corners.size() > 4) return;  // a staircase: which pocket depends
  EXPECT_NEAR(world.pose().x, pocket.bottom.x, 1e-9);
  EXPECT_NEAR(world.pose().y, pocket.bottom.y, 1e-9);
}

// The staircase's pockets hold a drive within 24.6 deg (10 cm cells) or 12.0 deg (5 cm) of the
// staircase's normal (-45 deg); two pillars 0.2 m apart hold within 36.0 deg of straight up; the
// bump on the wall holds from straight up (-90 deg) round to -155.8 deg (10 cm) or -135.1 deg
// (5 cm), where the drive points along the bump corner's normal.
INSTANTIATE_TEST_SUITE_P(
    Headings, DrivenIntoAPocket,
    ::testing::Values(
        PocketCase{"staircase_10cm_square_on", [] { return staircase(0.1); }, -45, false, true},
        PocketCase{"staircase_10cm_10deg_left", [] { return staircase(0.1); }, -55, false, true},
        PocketCase{"staircase_10cm_20deg_right", [] { return staircase(0.1); }, -25, false, true},
        PocketCase{"staircase_10cm_backing", [] { return staircase(0.1); }, -40, true, true},
        PocketCase{"staircase_10cm_slides_past_at_35deg", [] { return staircase(0.1); }, -10, false,
                   false},
        PocketCase{"staircase_5cm_square_on", [] { return staircase(0.05); }, -45, false, true},
        PocketCase{"staircase_5cm_8deg_right", [] { return staircase(0.05); }, -37, false, true},
        PocketCase{"staircase_5cm_5deg_left", [] { return staircase(0.05); }, -50, false, true},
        PocketCase{"two_pillars_straight_up", twoPillars, -90, false, true},
        PocketCase{"two_pillars_30deg_right", twoPillars, -60, false, true},
        PocketCase{"two_pillars_25deg_left", twoPillars, -115, false, true},
        PocketCase{"two_pillars_backing", twoPillars, -80, true, true},
        PocketCase{"wall_and_bump_10cm_5deg_left_of_up", [] { return bumpOnAWall(0.1); }, -95,
                   false, true},
        PocketCase{"wall_and_bump_10cm_diagonal", [] { return bumpOnAWall(0.1); }, -125, false,
                   true},
        PocketCase{"wall_and_bump_10cm_near_the_corner_normal", [] { return bumpOnAWall(0.1); },
                   -150, false, true},
        PocketCase{"wall_and_bump_10cm_backing", [] { return bumpOnAWall(0.1); }, -110, true, true},
        PocketCase{"wall_and_bump_5cm_10deg_left_of_up", [] { return bumpOnAWall(0.05); }, -100,
                   false, true},
        PocketCase{"wall_and_bump_5cm_diagonal", [] { return bumpOnAWall(0.05); }, -130, false,
                   true}),
    [](const auto& info) { return std::string{info.param.name}; });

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
  world.recordEvents({.steps = true});
  RoomWorld unobserved{map, {}, start};  // sweeps merged over whole calls, not step by step
  for (const Leg& leg : legs) {
    world.advance(leg.seconds, leg.drive, leg.clean);
    unobserved.advance(leg.seconds, leg.drive, leg.clean);
    if (leg.clean == kNotCleaning) continue;
    for (std::size_t k = 0; k < world.events().steps.size(); ++k) {
      const std::span<const Point> path = world.events().pathOf(k);
      paths.emplace_back(path.begin(), path.end());
    }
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
    const double r = RobotParams{}.radius(), h = world.counters().latticeSpacing;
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
    EXPECT_EQ(world.counters().reachableCells, static_cast<std::size_t>(cleanable + extra));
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
    EXPECT_EQ(world.counters().coveredCells, 0u);
    EXPECT_EQ(world.dustLeft(), dust);
    world.advance(0.5, drive, kCleaningLevel1);
    EXPECT_GT(world.counters().coveredCells, 0u)
        << "the same status with the cleaner on does clean";
    EXPECT_LT(world.dustLeft(), dust);
  }
}

}  // namespace
}  // namespace dustwick::sim
