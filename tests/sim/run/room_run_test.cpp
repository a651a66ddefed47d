// A whole run of the controller in a room: when the room stops, what the cleaner's commands do to
// the floor, and when coverage milestones are reached.
#include "sim/run/room_run.hpp"
#include "sim/run/starts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/run/batch.hpp"

namespace dustwick::sim {
namespace {

// Hands every step of each advance to `watch`, for a world that records its steps.
template <class Watch>
std::function<void(const RoomWorld&)> eachStep(Watch& watch) {
  return [&watch](const RoomWorld& world) {
    for (const StepRecord& step : world.events().steps) watch(step);
  };
}

// Whenever the controller has switched the cleaner off (before every manoeuvre and at the end),
// coverage and dust stay exactly as they were until it switches the cleaner on again.
TEST(RoomRun, NothingIsCoveredOrCleanedWhileTheControllerHasTheCleanerOff) {
  RoomRun run{loadRoomMap(std::string{DUSTWICK_MAPS_DIR} + "/living_room.map"), {}};
  bool off = false;
  std::size_t coveredAtOff = 0;
  double dustAtOff = 0;
  int offSpells = 0;
  RoomRunOptions options{.simulation = {.duration = 400}};
  options.simulation.onLine = [&](double, std::string_view line) {
    if (line == "[Cleaner]청소 종료" && !off) {
      off = true;
      ++offSpells;
      coveredAtOff = run.world.counters().coveredCells;
      dustAtOff = run.world.dustLeft();
    } else if (line.starts_with("[Cleaner]청소 LV") && off) {
      off = false;
      EXPECT_EQ(run.world.counters().coveredCells, coveredAtOff) << "spell " << offSpells;
      EXPECT_EQ(run.world.dustLeft(), dustAtOff) << "spell " << offSpells;
    }
  };
  runRoom(run, options);
  EXPECT_GT(offSpells, 5) << "turns and back-offs happened";
  EXPECT_GT(run.world.counters().coveredCells, 0u);
}

// Milestones are timed to the moment the cell that took coverage over the mark came under the
// body: within the integration step in which a step-by-step observer sees it cross.
TEST(RoomRun, CoverageMilestonesFallInTheStepWhereCoverageCrossesThem) {
  RoomRun run{loadRoomMap(std::string{DUSTWICK_MAPS_DIR} + "/l_shaped_room.map"), {}};
  std::array<double, 3> crossedBy{-1, -1, -1};
  double previousStep = 0;
  std::array<double, 3> crossedAfter{};
  run.world.recordEvents({.steps = true});
  auto watch = [&](const StepRecord& step) {
    for (std::size_t m = 0; m < 3; ++m) {
      if (crossedBy[m] < 0 && step.counters.coverage() >= RoomWorld::kMilestones[m]) {
        crossedBy[m] = step.counters.time;
        crossedAfter[m] = previousStep;
      }
    }
    previousStep = step.counters.time;
  };
  runRoom(run, {.simulation = {1800}, .afterAdvance = eachStep(watch)});
  ASSERT_GT(crossedBy[1], 0) << "the run reaches 80 %";
  for (std::size_t m = 0; m < 3; ++m) {
    if (crossedBy[m] < 0) continue;
    EXPECT_GE(run.world.counters().milestoneTimes[m], crossedAfter[m]) << m;
    EXPECT_LE(run.world.counters().milestoneTimes[m], crossedBy[m] + 1e-9) << m;
  }
}

// The distance from (x, y) to the nearest obstacle cell, worked out from the map alone by looking
// at every cell around the point: independent of the world's own shortcuts.
double distanceToObstacles(const RoomMap& map, double x, double y, double radius) {
  const double cell = map.cellSize;
  const int reach = static_cast<int>(std::ceil(radius / cell)) + 2;
  const int c0 = static_cast<int>(std::floor(x / cell)),
            r0 = static_cast<int>(std::floor(y / cell));
  double nearest = 1e9;
  for (int r = r0 - reach; r <= r0 + reach; ++r) {
    for (int c = c0 - reach; c <= c0 + reach; ++c) {
      const bool outside = c < 0 || r < 0 || c >= map.columns || r >= map.rows;
      if (!outside && !isObstacle(map.at(c, r))) continue;
      const double dx = std::max({c * cell - x, 0.0, x - (c + 1) * cell});
      const double dy = std::max({r * cell - y, 0.0, y - (r + 1) * cell});
      nearest = std::min(nearest, std::hypot(dx, dy));
    }
  }
  return nearest;
}

std::vector<std::filesystem::path> shippedMaps() {
  std::vector<std::filesystem::path> maps;
  for (const auto& e : std::filesystem::directory_iterator{DUSTWICK_MAPS_DIR}) {
    if (e.path().extension() == ".map") maps.push_back(e.path());
  }
  std::sort(maps.begin(), maps.end());
  return maps;
}

// Every shipped room, 30 simulated minutes each, watched at every integration step: the body
// never overlaps an obstacle, its centre stays on the floor, and coverage never goes down.
TEST(RoomRun, InEveryShippedRoomTheBodyStaysOnTheFloorAndCoverageNeverFalls) {
  const auto maps = shippedMaps();
  ASSERT_GE(maps.size(), 5u);
  for (const auto& path : maps) {
    SCOPED_TRACE(path.filename().string());
    RoomRun run{loadRoomMap(path.string()), {}};
    const RoomMap& map = run.world.map();
    const double radius = run.params.radius();
    std::size_t steps = 0, faults = 0, lastCovered = 0;
    run.world.recordEvents({.steps = true});
    auto watch = [&](const StepRecord& step) {
      ++steps;
      const Pose& p = step.pose;
      const bool onFloor = p.x > 0 && p.y > 0 && p.x < map.columns * map.cellSize &&
                           p.y < map.rows * map.cellSize &&
                           !isObstacle(map.at(static_cast<int>(p.x / map.cellSize),
                                              static_cast<int>(p.y / map.cellSize)));
      const bool clear = distanceToObstacles(map, p.x, p.y, radius) >= radius - 1e-9;
      const bool monotonic = step.counters.coveredCells >= lastCovered;
      lastCovered = step.counters.coveredCells;
      if ((!onFloor || !clear || !monotonic) && faults++ < 3) {
        ADD_FAILURE() << "at " << step.counters.time << " s, x " << p.x << " y " << p.y
                      << ": on floor " << onFloor << ", clear " << clear << ", coverage monotonic "
                      << monotonic;
      }
    };
    runRoom(run, {.simulation = {1800}, .afterAdvance = eachStep(watch)});
    EXPECT_EQ(steps, static_cast<std::size_t>(std::llround(run.result.endTime * 100)))
        << "the world moved in 10 ms steps through every sleep";
    EXPECT_EQ(faults, 0u);
  }
}

RoomRun runMap(const std::string& name, double seconds, std::ostream* trace = nullptr) {
  RoomRun run{loadRoomMap(std::string{DUSTWICK_MAPS_DIR} + "/" + name), {}};
  runRoom(run, {{seconds, VirtualClock::kDefaultStart, trace}});
  return run;
}

// A robot pressed against a wall at an angle slides along it, so no start in an open room pins it
// to a flat wall: whenever a step leaves the driving robot where it was, it is wedged in a corner
// (touching two walls) or is driving straight into one. Runs that last the half hour keep driving.
TEST(RoomRun, NoRandomStartInTheEmptyRoomIsPinnedAgainstAFlatWall) {
  const RoomMap map = loadRoomMap(std::string{DUSTWICK_MAPS_DIR} + "/empty_room.map");
  // The floor is one rectangle inside a wall one cell thick.
  const double cell = map.cellSize, left = cell, top = cell;
  const double right = (map.columns - 1) * cell, bottom = (map.rows - 1) * cell;
  const auto cells = startCells(map, {});
  int fullRuns = 0, pushes = 0;
  for (std::uint64_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RoomRun run{map, {}, randomStartPose(map, cells, seed)};
    const double radius = run.params.radius();
    double pushedBefore = 0;
    int faults = 0;
    run.world.recordEvents({.steps = true});
    auto watch = [&](const StepRecord& step) {
      if (step.counters.pushingTime == pushedBefore) return;
      pushedBefore = step.counters.pushingTime;
      ++pushes;
      const Pose& p = step.pose;
      const double gaps[] = {p.x - left, right - p.x, p.y - top, bottom - p.y};
      const double normals[][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
      int touching = 0;
      double worstLean = 0;  // how far the heading leans along the wall it pushes against
      for (int i = 0; i < 4; ++i) {
        if (std::abs(gaps[i] - radius) > 1e-6) continue;
        ++touching;
        const double along =
            std::abs(std::cos(p.heading) * normals[i][1] - std::sin(p.heading) * normals[i][0]);
        worstLean = std::max(worstLean, along);
      }
      if (touching == 1 && worstLean > 1e-3 && faults++ < 3) {
        ADD_FAILURE() << "held against one wall at " << step.counters.time << " s, x " << p.x
                      << " y " << p.y << ", heading " << p.heading;
      }
    };
    runRoom(run, {.simulation = {1800}, .afterAdvance = eachStep(watch)});
    if (run.result.stuck) continue;
    ++fullRuns;
    EXPECT_GT(run.world.counters().forwardDistance, 300.0)
        << "most of the half hour is spent driving";
  }
  EXPECT_GT(fullRuns, 5) << "enough runs last the half hour for the check to mean something";
  EXPECT_GT(pushes, 0) << "corners do hold the robot, so the check was exercised";
}

TEST(RoomRun, TheDeadEndCorridorEndsWithTheErrorAfterTenBackOffs) {
  std::ostringstream trace;
  const RoomRun run = runMap("dead_end_corridor.map", 1800, &trace);
  EXPECT_TRUE(run.result.stuck);
  EXPECT_EQ(run.result.backOffs, 10);
  EXPECT_LT(run.result.endTime, 1800);
  EXPECT_NE(trace.str().find("[Controller]에러: 최종 탈출 불가\n"), std::string::npos);
  EXPECT_GT(run.world.counters().backwardDistance, 10 * 0.29);
}

// A straight run across a strip of dust: the power goes up while the robot's centre is over the
// dust, and comes back down exactly 5 s after the last cycle that saw dust.
TEST(RoomRun, DustRaisesThePowerAndItFallsBackFiveSecondsLater) {
  std::string text = "@cell 0.05\n" + std::string(100, '#') + "\n";
  for (int r = 0; r < 12; ++r) {
    std::string row = "#" + std::string(98, '.') + "#";
    for (std::size_t c = 20; c < 26; ++c) row[c] = r < 6 ? '*' : ':';
    if (r == 6) row[5] = '>';
    text += row + "\n";
  }
  text += std::string(100, '#') + "\n";
  RoomRun run{parseRoomMap(text, "strip"), {}};
  std::ostringstream trace;
  runRoom(run, {{12, VirtualClock::kDefaultStart, &trace}});

  std::vector<double> levelTwo, levelOne;
  std::istringstream in{trace.str()};
  for (std::string line; std::getline(in, line);) {
    const double t = std::stod(line.substr(6, 6));  // seconds of "HH:MM:SS.mmm"
    if (line.ends_with("[Cleaner]청소 LV-2")) levelTwo.push_back(t);
    if (line.ends_with("[Cleaner]청소 LV-1")) levelOne.push_back(t);
  }
  ASSERT_FALSE(levelTwo.empty()) << trace.str();
  const double lastDust = levelTwo.back();
  double firstAfter = -1;
  for (double t : levelOne) {
    if (t > lastDust) {
      firstAfter = t;
      break;
    }
  }
  EXPECT_DOUBLE_EQ(firstAfter, lastDust + 5.0) << trace.str();
  EXPECT_LT(run.world.dustLeft(), run.world.counters().initialDust);
  EXPECT_FALSE(run.result.stuck);
}

}  // namespace
}  // namespace dustwick::sim
