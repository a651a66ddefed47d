// The figures a room keeps while the robot runs (passes over each cell, rotation, contacts and
// coverage over time), each checked against a count made here from the recorded path alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "actuators/cleaner.hpp"
#include "actuators/motors.hpp"
#include "sim/world/room_world.hpp"

// A namespace of its own: the test files build in unity batches.
namespace dustwick::sim::room_figures_test {
namespace {

constexpr double kDegree = std::numbers::pi / 180;

// A rectangle of floor `columns` x `rows` cells of `cell` m inside a wall one cell thick, the
// floor's cells all of the kind `floor`.
RoomMap box(int columns, int rows, double cell, char floor = '.') {
  std::string text = "@cell " + std::to_string(cell) + "\n";
  for (int r = 0; r < rows + 2; ++r) {
    std::string line(static_cast<std::size_t>(columns + 2), floor);
    line.front() = line.back() = '#';
    if (r == 0 || r == rows + 1) line.assign(line.size(), '#');
    if (r == 1) line[1] = '>';
    text += line + "\n";
  }
  return parseRoomMap(text, "box");
}

// One call of advance: a drive status and cleaning phase for a while.
struct Leg {
  int drive;
  int clean;
  double seconds;
};

// What a run did at every 10 ms step: the centre's path through the step (its start, every bend,
// its end), the heading at its end, and whether the cleaner ran.
struct Step {
  std::vector<Point> path;
  double heading = 0;
  int drive = 0;
  bool cleaning = false;
};

std::vector<Step> record(RoomWorld& world, const std::vector<Leg>& legs) {
  std::vector<Step> steps;
  world.recordEvents({.steps = true});
  for (const Leg& leg : legs) {
    world.advance(leg.seconds, leg.drive, leg.clean);
    const StepEvents& events = world.events();
    for (std::size_t k = 0; k < events.steps.size(); ++k) {
      const std::span<const Point> path = events.pathOf(k);
      steps.push_back({{path.begin(), path.end()},
                       events.steps[k].pose.heading,
                       leg.drive,
                       leg.clean != kNotCleaning});
    }
  }
  world.recordEvents({});
  return steps;
}

// ---------------------------------------------------------------------------------------------
// Passes

// Every cell centre checked at every point of the recorded path, 10 ms apart and where contacts
// bend it: a visit begins at a point under the body (within the radius) when the point before was
// not, and ends at a point the centre is not under the body; it is a pass when the cleaner runs
// at one of its points, whether or not it stopped in between. A cell that some point finds within
// 10 um of the body's edge is left out: between two points 3 mm apart the edge can cross it
// unseen, which the world, following the path without gaps, counts.
struct PassCount {
  int passes = 0;
  bool nearEdge = false;
};

PassCount countPasses(const std::vector<Step>& steps, double x, double y, double radius) {
  PassCount count;
  bool under = false, passed = false;
  for (const Step& step : steps) {
    for (const Point& p : step.path) {
      const double distance = std::hypot(p.x - x, p.y - y);
      count.nearEdge = count.nearEdge || std::abs(distance - radius) < 1e-5;
      const bool now = distance <= radius;
      if (now && !under) passed = false;
      if (now && step.cleaning && !passed) {
        ++count.passes;
        passed = true;
      }
      under = now;
    }
  }
  return count;
}

void expectPassesAsCounted(const RoomMap& map, const Pose& start, const std::vector<Leg>& legs) {
  RoomWorld world{map, {}, start};
  const std::vector<Step> steps = record(world, legs);
  RoomWorld unobserved{map, {}, start};  // sweeps merged over whole calls, not step by step
  for (const Leg& leg : legs) unobserved.advance(leg.seconds, leg.drive, leg.clean);
  const double r = RobotParams{}.radius();
  int compared = 0, left = 0, again = 0, thrice = 0;
  std::uint64_t sum = 0;
  std::size_t repeated = 0;
  for (int row = 0; row < map.rows; ++row) {
    for (int column = 0; column < map.columns; ++column) {
      if (isObstacle(map.at(column, row))) continue;
      if (world.isCovered(column, row) && world.isReachable(column, row)) {
        sum += world.passes(column, row);
        repeated += world.passes(column, row) > 1;
      }
      const PassCount expected =
          countPasses(steps, (column + 0.5) * map.cellSize, (row + 0.5) * map.cellSize, r);
      if (expected.nearEdge) {
        ++left;
        continue;
      }
      ++compared;
      again += expected.passes >= 2;
      thrice += expected.passes >= 3;
      EXPECT_EQ(world.passes(column, row), expected.passes) << "cell " << column << "," << row;
      EXPECT_EQ(unobserved.passes(column, row), expected.passes)
          << "merged sweeps, cell " << column << "," << row;
    }
  }
  EXPECT_GT(world.counters().pushingTime, 0.5)
      << "the route holds the body against a wall mid-pass";
  EXPECT_GT(world.counters().rotation, std::numbers::pi) << "and turns in place";
  EXPECT_GT(again, 20) << "the route passes over floor again";
  EXPECT_GT(thrice, 5);
  EXPECT_LT(left, compared / 10) << "few cells are too close to the edge to tell";
  EXPECT_EQ(world.counters().passesOverCovered, sum);
  EXPECT_EQ(world.counters().cellsPassedAgain, repeated);
  EXPECT_EQ(unobserved.counters().passesOverCovered, sum);
  EXPECT_EQ(unobserved.counters().cellsPassedAgain, repeated);
}

// Turns in place with the cleaner on and off, a drive up along the top wall into the top-right
// corner that holds the body there in the middle of a pass, the cleaner stopped and started while
// standing, back-offs with the cleaner on and off, and drives back and forth across floor
// cleaned before.
const std::vector<Leg> kRoute = {
    {kDriveForward, kCleaningLevel1, 1.0},    {kDriveTurningLeft, kCleaningLevel1, 1.0},
    {kDriveForward, kCleaningLevel1, 6.0},    {kDriveStopped, kCleaningLevel1, 0.5},
    {kDriveStopped, kNotCleaning, 0.5},       {kDriveStopped, kCleaningLevel2, 0.5},
    {kDriveBackingOff, kCleaningLevel1, 2.0}, {kDriveTurningRight, kNotCleaning, 1.5},
    {kDriveForward, kCleaningLevel1, 4.0},    {kDriveTurningLeft, kCleaningLevel1, 3.0},
    {kDriveForward, kCleaningLevel2, 2.0},    {kDriveTurningLeft, kNotCleaning, 2.0},
    {kDriveForward, kCleaningLevel1, 0.5},    {kDriveForward, kNotCleaning, 0.3},
    {kDriveForward, kCleaningLevel1, 1.2},    {kDriveTurningRight, kCleaningLevel2, 2.0},
    {kDriveBackingOff, kNotCleaning, 1.5},    {kDriveStopped, kCleaningLevel1, 0.5},
    {kDriveForward, kCleaningLevel1, 1.0},    {kDriveBackingOff, kCleaningLevel1, 2.0},
    {kDriveForward, kCleaningLevel2, 0.8}};
const Pose kRouteStart{0.62, 0.71, -20 * kDegree};

TEST(Passes, AreThePassesCountedFromThePathAtEveryStep) {
  for (const double cell : {0.05, 0.1}) {
    SCOPED_TRACE("cell " + std::to_string(cell));
    const int columns = static_cast<int>(std::lround(1.5 / cell));
    const int rows = static_cast<int>(std::lround(1.2 / cell));
    expectPassesAsCounted(box(columns, rows, cell), kRouteStart, kRoute);
  }
}

TEST(Passes, AndTheCoveredFloorAreTheSameOnDustyFloorAsOnBareFloor) {
  // The cells going on with a pass are handled apart from those beginning one; on bare floor they
  // need nothing at all, on dusty floor their dust is taken. Neither may change what counts.
  RoomWorld bare{box(30, 24, 0.05), {}, kRouteStart};
  RoomWorld dusty{box(30, 24, 0.05, '*'), {}, kRouteStart};
  for (const Leg& leg : kRoute) {
    bare.advance(leg.seconds, leg.drive, leg.clean);
    dusty.advance(leg.seconds, leg.drive, leg.clean);
  }
  for (int row = 0; row < 24; ++row) {
    for (int column = 0; column < 30; ++column) {
      EXPECT_EQ(dusty.passes(column, row), bare.passes(column, row))
          << "cell " << column << "," << row;
      EXPECT_EQ(dusty.isCovered(column, row), bare.isCovered(column, row))
          << "cell " << column << "," << row;
    }
  }
  EXPECT_EQ(dusty.counters().passesOverCovered, bare.counters().passesOverCovered);
  EXPECT_EQ(dusty.counters().cellsPassedAgain, bare.counters().cellsPassedAgain);
  EXPECT_GT(bare.counters().cellsPassedAgain, 20u);
  EXPECT_LT(dusty.dustLeft(), dusty.counters().initialDust - 10) << "the route took dust";
}

TEST(Passes, AControllersTurnWithTheCleanerOffGoesOnWithThePassOfTheFloorUnderTheBody) {
  // As the controller turns: cleaner off, turn, cleaner on. The body never left the floor under
  // it, so that floor has had one visit: the cleaner's switching is not another pass.
  RoomWorld world{box(30, 30, 0.05), {}, Pose{0.8, 0.8, 0}};
  world.advance(0.5, kDriveStopped, kCleaningLevel1);
  EXPECT_EQ(world.passes(15, 15), 1);
  const std::size_t underTheBody = world.counters().coveredCells;
  world.advance(0.5, kDriveStopped, kCleaningLevel1);
  EXPECT_EQ(world.passes(15, 15), 1) << "standing on, cleaning: the same pass";
  world.advance(2.0, kDriveTurningLeft, kNotCleaning);
  world.advance(0.5, kDriveForward, kCleaningLevel1);
  EXPECT_EQ(world.passes(15, 15), 1);
  EXPECT_EQ(world.counters().cellsPassedAgain, 0u) << "no cell was visited twice";
  EXPECT_GT(world.counters().coveredCells, underTheBody);
}

TEST(Passes, FloorReachedWithTheCleanerOffIsPassedIfTheCleanerStartsOverIt) {
  // A back-off with the cleaner off: the floor behind comes under the body unswept, and is passed
  // once the cleaner starts while it is still under the body; floor the body left while the
  // cleaner was off has had only the pass before.
  RoomWorld world{box(40, 20, 0.05), {}, Pose{1.2, 0.5, 0}};
  world.advance(1.0, kDriveStopped, kCleaningLevel1);
  EXPECT_EQ(world.passes(26, 10), 1) << "under the body's front";
  EXPECT_EQ(world.passes(19, 10), 0) << "behind the body";
  world.advance(2.0, kDriveBackingOff, kNotCleaning);  // 0.2 m back
  EXPECT_EQ(world.passes(19, 10), 0) << "reached with the cleaner off: not yet a pass";
  EXPECT_FALSE(world.isCovered(19, 10));
  world.advance(0.5, kDriveStopped, kCleaningLevel1);
  EXPECT_EQ(world.passes(19, 10), 1) << "the cleaner started over it";
  EXPECT_TRUE(world.isCovered(19, 10));
  EXPECT_EQ(world.passes(22, 10), 1) << "under the body throughout: one visit";
  EXPECT_EQ(world.passes(26, 10), 1) << "left while the cleaner was off";
  world.advance(1.0, kDriveForward, kCleaningLevel1);  // 0.3 m forward
  EXPECT_EQ(world.passes(26, 10), 2) << "a second visit";
  EXPECT_EQ(world.passes(22, 10), 1) << "it left the body and did not come back";
  EXPECT_EQ(world.passes(19, 10), 1);
}

// ---------------------------------------------------------------------------------------------
// Rotation

TEST(Rotation, IsTheHeadingsChangesSummedFromThePoses) {
  RoomWorld world{box(40, 40, 0.05), {}, Pose{1.0, 1.0, 10 * kDegree}};
  const std::vector<Leg> legs = {
      {kDriveTurningLeft, kNotCleaning, 2.5},  {kDriveForward, kCleaningLevel1, 0.7},
      {kDriveTurningRight, kNotCleaning, 9.0}, {kDriveTurningRight, kCleaningLevel1, 0.25},
      {kDriveStopped, kNotCleaning, 1.0},      {kDriveTurningLeft, kNotCleaning, 0.333},
      {kDriveBackingOff, kNotCleaning, 1.0},   {kDriveTurningLeft, kCleaningLevel2, 4.0}};
  double previous = world.pose().heading, summed = 0;
  world.recordEvents({.steps = true});
  RoomWorld unobserved{box(40, 40, 0.05), {}, Pose{1.0, 1.0, 10 * kDegree}};
  for (const Leg& leg : legs) {
    world.advance(leg.seconds, leg.drive, leg.clean);
    unobserved.advance(leg.seconds, leg.drive, leg.clean);
    for (const StepRecord& step : world.events().steps) {
      summed += std::abs(std::remainder(step.pose.heading - previous, 2 * std::numbers::pi));
      previous = step.pose.heading;
    }
  }
  EXPECT_NEAR(world.counters().rotation, summed, 1e-9);
  EXPECT_NEAR(unobserved.counters().rotation, summed, 1e-9);
  // 2.5 + 9 + 0.25 + 0.333 + 4 s of turning at 45 deg/s, in 10 ms steps.
  EXPECT_NEAR(world.counters().rotation / kDegree, (2.5 + 9.0 + 0.25 + 0.333 + 4.0) * 45, 1e-6);
}

// ---------------------------------------------------------------------------------------------
// Contacts

// Every drive step checked against the move asked of it: a step that went exactly as asked is
// free, any other met an obstacle. A contact is a run of steps that met one, ended by a free
// step; turning and standing neither begin nor end one.
int countContacts(const std::vector<Step>& steps, Point start, const RobotParams& params) {
  int contacts = 0;
  bool inContact = false;
  Point from = start;
  for (const Step& step : steps) {
    const Point to = step.path.back();
    if (step.drive == kDriveForward || step.drive == kDriveBackingOff) {
      const double speed =
          step.drive == kDriveForward ? params.forwardSpeed : -params.backwardSpeed;
      const double dx = speed * 0.01 * std::cos(step.heading);
      const double dy = speed * 0.01 * std::sin(step.heading);
      const bool free =
          std::abs(to.x - from.x - dx) < 1e-12 && std::abs(to.y - from.y - dy) < 1e-12;
      if (!free && !inContact) ++contacts;
      inContact = !free;
    }
    from = to;
  }
  return contacts;
}

TEST(Contacts, BeginWhenAMoveIsBlockedAndEndWhenTheBodyMovesFreely) {
  // 2 m x 1.5 m of floor. Up and to the right into the top wall, along it into the top-right
  // corner (one contact, held there); a quarter turn left and on up the top wall to the left
  // (still the same: it never moved freely); a half turn and down to the right, away from the
  // wall (the contact ends) into the right wall and along it into the bottom-right corner (the
  // second); backing off out of it (ends) and driving into it again (the third).
  const RoomMap map = box(20, 15, 0.1);
  const Pose start{1.0, 0.8, -30 * kDegree};
  RoomWorld world{map, {}, start};
  const std::vector<Leg> legs = {
      {kDriveForward, kCleaningLevel1, 6.0}, {kDriveTurningLeft, kNotCleaning, 2.0},
      {kDriveForward, kCleaningLevel1, 1.0}, {kDriveTurningLeft, kNotCleaning, 4.0},
      {kDriveForward, kCleaningLevel1, 8.0}, {kDriveStopped, kNotCleaning, 1.0},
      {kDriveBackingOff, kNotCleaning, 1.0}, {kDriveForward, kCleaningLevel1, 2.0}};
  const std::vector<Step> steps = record(world, legs);
  EXPECT_EQ(countContacts(steps, {start.x, start.y}, {}), 3);
  EXPECT_EQ(world.counters().contacts, 3);
  // The same run without an observer, in whole calls where nothing is within reach.
  RoomWorld unobserved{map, {}, start};
  for (const Leg& leg : legs) unobserved.advance(leg.seconds, leg.drive, leg.clean);
  EXPECT_EQ(unobserved.counters().contacts, 3);
  // It did end where the route says: held in the bottom-right corner.
  const double r = RobotParams{}.radius();
  EXPECT_NEAR(world.pose().x, 2.1 - r, 1e-9);
  EXPECT_NEAR(world.pose().y, 1.6 - r, 1e-9);
}

// ---------------------------------------------------------------------------------------------
// Coverage over time

TEST(CoverageOverTime, CountsTheCellsFirstCoveredByEachTenSecondMark) {
  const RoomMap map = box(40, 30, 0.05);
  RoomWorld world{map, {}, Pose{0.5, 0.5, 20 * kDegree}};
  std::vector<double> firstCovered;  // [s] of each reachable cell
  world.recordEvents({.cells = true});
  const std::vector<Leg> legs = {
      {kDriveForward, kCleaningLevel1, 7.0},   {kDriveTurningLeft, kNotCleaning, 2.5},
      {kDriveForward, kCleaningLevel1, 12.0},  {kDriveBackingOff, kCleaningLevel1, 3.0},
      {kDriveTurningRight, kNotCleaning, 3.0}, {kDriveForward, kCleaningLevel2, 9.99},
      {kDriveStopped, kNotCleaning, 4.0},      {kDriveForward, kCleaningLevel1, 10.01}};
  for (const Leg& leg : legs) {
    world.advance(leg.seconds, leg.drive, leg.clean);
    for (const CoveredCell& cell : world.events().covered) {
      if (cell.reachable) firstCovered.push_back(cell.time);
    }
  }
  const std::vector<std::size_t> counts = world.coveredCellsEvery(world.counters().time);
  ASSERT_EQ(counts.size(), 6u) << "0, 10, ..., 50 s of a run of 51.5 s";
  for (std::size_t k = 0; k < counts.size(); ++k) {
    const double mark = 10.0 * static_cast<double>(k);
    const auto expected = static_cast<std::size_t>(std::count_if(
        firstCovered.begin(), firstCovered.end(), [&](double t) { return t <= mark; }));
    EXPECT_EQ(counts[k], expected) << "at " << mark << " s";
  }
  EXPECT_LT(counts[1], counts[3]);
  EXPECT_EQ(world.coveredCellsEvery(world.counters().time + 100).size(), 16u);
  EXPECT_EQ(world.coveredCellsEvery(world.counters().time + 100).back(),
            world.counters().coveredCells);
}

}  // namespace
}  // namespace dustwick::sim::room_figures_test
