#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actuators/cleaner.hpp"
#include "actuators/motors.hpp"
#include "support/recording.hpp"

namespace dustwick {
namespace {

using namespace std::chrono_literals;
using namespace dustwick::testing;

// Motors on a virtual clock. Each sleep is logged with the status and the lines already written
// at that moment, so a report or status that came after the wait would show.
struct MotorsFixture {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  Motors motors{clock, sink};
  std::vector<std::string> sleeps;

  MotorsFixture() {
    clock->onSleep([this](Clock::time_point, Clock::duration length) {
      sleeps.push_back(
          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(length).count()) +
          "ms status " + std::to_string(motors.driveStatus) + " after " + sink->lines.back());
    });
  }
};

using MotorsCommand = void (Motors::*)();

TEST(Motors, EachCommandSetsItsStatusReportsAndBlocksForItsTime) {
  struct Row {
    const char* name;
    MotorsCommand command;
    std::int32_t status;
    std::string line;
    std::vector<std::string> sleeps;
  };
  const Row rows[] = {
      {"moveForward", &Motors::moveForward, 1, kForward, {}},
      {"stopMoving", &Motors::stopMoving, 0, kStop, {}},
      {"turnLeft", &Motors::turnLeft, 2, kLeft, {"2000ms status 2 after " + kLeft}},
      {"turnRight", &Motors::turnRight, 3, kRight, {"2000ms status 3 after " + kRight}},
      {"moveBackward", &Motors::moveBackward, -1, kBack, {"3000ms status -1 after " + kBack}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MotorsFixture f;
    EXPECT_EQ(f.motors.driveStatus, 0);
    (f.motors.*row.command)();
    EXPECT_EQ(f.motors.driveStatus, row.status);
    EXPECT_EQ(f.sink->lines, std::vector<std::string>{row.line});
    EXPECT_EQ(f.sleeps, row.sleeps);
  }
}

TEST(Motors, StatusFollowsTheLastCommandWhateverCameBefore) {
  struct Row {
    const char* name;
    std::vector<MotorsCommand> commands;
    std::vector<std::int32_t> statuses;
  };
  const Row rows[] = {
      {"turns then stop", {&Motors::turnLeft, &Motors::turnRight, &Motors::stopMoving}, {2, 3, 0}},
      {"forward, back, stop",
       {&Motors::moveForward, &Motors::moveBackward, &Motors::stopMoving},
       {1, -1, 0}},
      {"left, right, left, stop",
       {&Motors::turnLeft, &Motors::turnRight, &Motors::turnLeft, &Motors::stopMoving},
       {2, 3, 2, 0}},
      {"every command",
       {&Motors::moveForward, &Motors::turnLeft, &Motors::turnRight, &Motors::moveBackward,
        &Motors::stopMoving},
       {1, 2, 3, -1, 0}},
      {"back off from standstill", {&Motors::stopMoving, &Motors::moveBackward}, {0, -1}},
      {"a repeated command repeats", {&Motors::moveForward, &Motors::moveForward}, {1, 1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MotorsFixture f;
    std::vector<std::int32_t> seen;
    for (auto command : row.commands) {
      (f.motors.*command)();
      seen.push_back(f.motors.driveStatus);
    }
    EXPECT_EQ(seen, row.statuses);
    EXPECT_EQ(f.sink->lines.size(), row.commands.size());
  }
}

using CleanerCommand = void (Cleaner::*)();

TEST(Cleaner, PhaseAndReportFollowEveryCommandInAnyOrder) {
  struct Row {
    const char* name;
    std::vector<CleanerCommand> commands;
    std::vector<std::int32_t> phases;
    std::vector<std::string> lines;
  };
  const Row rows[] = {
      {"start twice, then stop",
       {&Cleaner::startCleaning, &Cleaner::startCleaning, &Cleaner::stopCleaning},
       {1, 1, 0},
       {kCleanLv1, kCleanLv1, kCleanOff}},
      {"power up right after a stop",
       {&Cleaner::startCleaning, &Cleaner::stopCleaning, &Cleaner::powerUp},
       {1, 0, 2},
       {kCleanLv1, kCleanOff, kCleanLv2}},
      {"power up, then stop",
       {&Cleaner::startCleaning, &Cleaner::powerUp, &Cleaner::stopCleaning},
       {1, 2, 0},
       {kCleanLv1, kCleanLv2, kCleanOff}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto sink = std::make_shared<RecordingSink>();
    Cleaner cleaner{sink};
    EXPECT_EQ(cleaner.cleanPhase, 0);
    std::vector<std::int32_t> seen;
    for (auto command : row.commands) {
      (cleaner.*command)();
      seen.push_back(cleaner.cleanPhase);
    }
    EXPECT_EQ(seen, row.phases);
    EXPECT_EQ(sink->lines, row.lines);
  }
}

TEST(Actuators, ConstructionWritesNothing) {
  MotorsFixture f;
  Cleaner cleaner{f.sink};
  EXPECT_TRUE(f.sink->lines.empty());
  EXPECT_EQ(cleaner.cleanPhase, 0);
}

// The only tests that wait for real: default-built motors use the real clock, and a turn or a
// back-off must never return early. Neither test bounds the wait from above.
TEST(MotorsOnTheRealClock, TurnLastsAtLeastTwoSeconds) {
  Motors motors;
  const auto before = steadyClock()->now();
  motors.turnLeft();
  EXPECT_GE(steadyClock()->now() - before, 2s);
}

TEST(MotorsOnTheRealClock, BackOffLastsAtLeastThreeSeconds) {
  Motors motors;
  const auto before = steadyClock()->now();
  motors.moveBackward();
  EXPECT_GE(steadyClock()->now() - before, 3s);
}

}  // namespace
}  // namespace dustwick
