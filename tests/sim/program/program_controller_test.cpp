// A controller program against the robot's own devices: every command calls the device's operation
// and answers as the protocol says, answers turn to "stop" where the simulation stops the program,
// and the program runs with nothing of ours but its three standard streams, in a group of its own
// that ends with it. The program is tests/sim/program/test_controller.cpp, told its steps.
#include "sim/program/program_controller.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sensing/simulation_data.hpp"
#include "sim/base/interrupt.hpp"
#include "support/process.hpp"
#include "support/recording.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::linesOf;
using dustwick::testing::readFile;
using dustwick::testing::RecordingSink;
using dustwick::testing::TemporaryDirectory;
using namespace std::chrono_literals;

const std::string kTestController = DUSTWICK_TEST_CONTROLLER;

// A report sink that also lets a test look at the program while it waits for an answer.
class WatchingSink final : public ReportSink {
 public:
  void writeLine(std::string_view line) override {
    lines.emplace_back(line);
    if (onLine) onLine(line);
  }
  std::vector<std::string> lines;
  std::function<void(std::string_view)> onLine;
};

// The devices the built-in controller is given, on a virtual clock.
struct Robot {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<WatchingSink> sink = std::make_shared<WatchingSink>();
  std::shared_ptr<SimulationData> data = std::make_shared<SimulationData>();
  std::shared_ptr<Motors> motors = std::make_shared<Motors>(clock, sink);
  std::shared_ptr<Cleaner> cleaner = std::make_shared<Cleaner>(sink);
  std::shared_ptr<FrontSensor> front = std::make_shared<FrontSensor>(data);
  std::shared_ptr<LeftSensor> left = std::make_shared<LeftSensor>(data);
  std::shared_ptr<RightSensor> right = std::make_shared<RightSensor>(data);
  std::shared_ptr<DustSensor> dust = std::make_shared<DustSensor>(data);
  std::shared_ptr<ObstacleSensors> obstacles =
      std::make_shared<ObstacleSensors>(front, left, right);

  ControllerDevices devices() const {
    return {motors, cleaner, front, left, right, dust, obstacles, clock, sink};
  }
};

// The test controller with `steps`, as a command.
ControllerProgram program(const std::vector<std::string>& steps) {
  ControllerProgram p{.command = {kTestController}, .name = "test-controller", .timeout = 10s};
  p.command.insert(p.command.end(), steps.begin(), steps.end());
  return p;
}

// Whether a process no longer runs: gone, or a zombie waiting for a parent that does not reap.
bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

pid_t pidIn(const std::string& file) {
  return static_cast<pid_t>(std::stol(readFile(file)));
}

TEST(ProgramController, EachCommandCallsItsDeviceAndAnswersAsTheProtocolSays) {
  TemporaryDirectory dir;
  const std::string log = dir.path() + "/answers";
  Robot robot;
  robot.data->frontObstacle = true;
  robot.data->rightObstacle = true;
  robot.data->dust = true;
  ProgramController controller{{.program = program({"log=" + log,
                                                    "read",
                                                    "ask=now",
                                                    "ask=front",
                                                    "ask=left",
                                                    "ask=right",
                                                    "ask=dust",
                                                    "ask=obstacle",
                                                    "ask=startCleaning",
                                                    "ask=powerUp",
                                                    "ask=stopCleaning",
                                                    "ask=moveForward",
                                                    "ask=stopMoving",
                                                    "ask=turnLeft",
                                                    "ask=turnRight",
                                                    "ask=moveBackward",
                                                    "ask=sleep 0.25",
                                                    "ask=now",
                                                    "ask=report 시스템 시작",
                                                    "ask=end"}),
                                .seed = 42},
                               robot.devices()};
  controller.run();

  EXPECT_EQ(linesOf(readFile(log)),
            (std::vector<std::string>{"dustwick 1 seed 42", "3600.000000000", "1", "0", "1", "1",
                                      "3", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok", "ok",
                                      "3607.250000000", "ok", "bye"}));
  EXPECT_EQ(
      robot.sink->lines,
      (std::vector<std::string>{"[Cleaner]청소 LV-1", "[Cleaner]청소 LV-2", "[Cleaner]청소 종료",
                                "[Motors]전진", "[Motors]정지", "[Motors]좌회전", "[Motors]우회전",
                                "[Motors]3초간 후진", "[Controller]시스템 시작"}));
  EXPECT_EQ(robot.motors->driveStatus, kDriveBackingOff) << "the last motor command stands";
  EXPECT_EQ(robot.cleaner->cleanPhase, kNotCleaning);
  EXPECT_TRUE(robot.obstacles->frontDetected && robot.obstacles->rightDetected);
}

// The simulation stops a program from its clock's sleep hook, as it stops the built-in controller:
// the command whose sleep crosses the moment already answers "stop", and so does every command
// that would answer "ok" after it; readings still answer as they are.
TEST(ProgramController, AnswersTurnToStopFromTheCommandWhoseSleepCrossesTheStop) {
  TemporaryDirectory dir;
  const std::string log = dir.path() + "/answers";
  Robot robot;
  ProgramController controller{
      {.program =
           program({"log=" + log, "read", "ask=sleep 1", "ask=turnLeft", "ask=sleep 1", "ask=front",
                    "ask=now", "ask=moveForward", "ask=report 시스템 종료", "ask=end"})},
      robot.devices()};
  const auto stopAt = robot.clock->now() + 2s;
  robot.clock->onSleep([&](Clock::time_point from, Clock::duration d) {
    if (from + d >= stopAt) controller.stop(from + d);
  });
  controller.run();
  EXPECT_TRUE(controller.stopped());
  EXPECT_EQ(linesOf(readFile(log)),
            (std::vector<std::string>{"dustwick 1 seed 1", "ok", "stop", "stop", "0",
                                      "3604.000000000", "stop", "stop", "bye"}));
  EXPECT_EQ(robot.sink->lines.back(), "[Controller]시스템 종료") << "still carried out";
}

// Several commands on a line run in order, each as it would alone, and their answers come back on
// one line in the same order.
TEST(ProgramController, ALineOfSeveralCommandsIsAnsweredOnOneLineInOrder) {
  TemporaryDirectory dir;
  const std::string log = dir.path() + "/answers";
  Robot robot;
  robot.data->frontObstacle = true;
  robot.data->leftObstacle = true;
  ProgramController controller{
      {.program = program({"log=" + log, "read", "ask=now;obstacle ; dust",
                           "ask=stopCleaning;stopMoving;turnRight;now", "ask=report a; b",
                           "ask=sleep 0.5;now;report c", "ask=end"})},
      robot.devices()};
  controller.run();
  EXPECT_EQ(
      linesOf(readFile(log)),
      (std::vector<std::string>{"dustwick 1 seed 1", "3600.000000000 2 0",
                                "ok ok ok 3602.000000000", "ok", "ok 3602.500000000 ok", "bye"}));
  EXPECT_EQ(robot.sink->lines,
            (std::vector<std::string>{"[Cleaner]청소 종료", "[Motors]정지", "[Motors]우회전",
                                      "[Controller]a; b", "[Controller]c"}));
  EXPECT_EQ(controller.commands(), 12u) << "each command counts, end included";
}

// The stop comes inside a line: the command whose sleep crosses it answers "stop", and so does
// every later command on the line that would answer "ok"; readings still answer as they are.
TEST(ProgramController, AStopInsideALineTurnsTheRestOfItsOkAnswersToStop) {
  TemporaryDirectory dir;
  const std::string log = dir.path() + "/answers";
  Robot robot;
  ProgramController controller{
      {.program =
           program({"log=" + log, "read", "ask=moveForward;sleep 1;turnLeft;front;now;sleep 1",
                    "ask=stopMoving;report 시스템 종료", "ask=end"})},
      robot.devices()};
  const auto stopAt = robot.clock->now() + 2s;
  robot.clock->onSleep([&](Clock::time_point from, Clock::duration d) {
    if (from + d >= stopAt) controller.stop(from + d);
  });
  controller.run();
  EXPECT_EQ(linesOf(readFile(log)),
            (std::vector<std::string>{"dustwick 1 seed 1", "ok ok stop 0 3603.000000000 stop",
                                      "stop stop", "bye"}));
}

TEST(ProgramController, ARefusedCommandInsideALineIsNamedWithTheLine) {
  const struct {
    const char* name;
    std::vector<std::string> steps;
    std::string message;
  } rows[] = {
      {"an unknown command",
       {"read", "ask=sleep 1", "say=now; jump ;dust"},
       "unknown command: \"jump\", command 2 of the line: \"now; jump ;dust\" (standard output "
       "carries the protocol alone: write debug output to standard error)"},
      {"end not alone",
       {"read", "say=stopMoving;end"},
       "end stands alone on its line: \"end\", command 2 of the line: \"stopMoving;end\""},
      {"an empty command",
       {"read", "say=now;;now"},
       "an empty command: ; stands between two commands: \"\", command 2 of the line: "
       "\"now;;now\""},
      {"a second line before the answer line",
       {"read", "raw=now;dust\nnow\n", "hang"},
       "a command out of turn, before the answer to the one before: \"now\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Robot robot;
    ProgramController controller{{.program = program(row.steps)}, robot.devices()};
    try {
      controller.run();
      ADD_FAILURE() << "not refused";
    } catch (const ControllerRefused& e) {
      const std::string what = e.what();
      const std::string prefix = "controller \"test-controller\" at ";
      ASSERT_TRUE(what.starts_with(prefix)) << what;
      // The time, then the problem.
      EXPECT_EQ(what.substr(prefix.size() + 14), row.message);
    }
    EXPECT_TRUE(robot.sink->lines.empty()) << "nothing of a refused line ran";
  }
}

// A program that never lets time pass would hold the run at one moment for ever: after the limit
// of commands in a row without time passing it is refused. Time passing, by a sleep or a
// manoeuvre, starts the count again.
TEST(ProgramController, AProgramThatNeverLetsTimePassIsRefusedAtTheLimit) {
  Robot robot;
  ControllerProgram looping = program({"read", "ask=front;front;front", "ask=sleep 0.5",
                                       "ask=front", "ask=turnLeft", "forever=now;front"});
  looping.timelessCommandLimit = 5;
  ProgramController controller{{.program = looping}, robot.devices()};
  try {
    controller.run();
    ADD_FAILURE() << "not refused";
  } catch (const ControllerRefused& e) {
    EXPECT_STREQ(e.what(),
                 "controller \"test-controller\" at 00:00:02.500: gave 5 commands in a row without "
                 "letting simulated time pass (sleep, turnLeft, turnRight or moveBackward): "
                 "\"now;front\"");
  }
  // front x3, sleep, front, turnLeft, then now;front twice is 4 in a row, and the 5th is refused.
  EXPECT_EQ(controller.commands(), 11u);
  EXPECT_EQ(registeredChildGroups(), 0u) << "killed and reaped";
}

TEST(ProgramController, TheProgramHasOnlyItsThreeStandardStreams) {
  TemporaryDirectory dir;
  const std::string fds = dir.path() + "/fds";
  // Descriptors of ours, one of them inheritable, must not reach the child.
  const int inheritable = ::open("/dev/null", O_RDONLY);
  const int closeOnExec = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(inheritable, 3);
  Robot robot;
  ProgramController{{.program = program({"fds=" + fds, "read", "ask=end"})}, robot.devices()}.run();
  ::close(inheritable);
  ::close(closeOnExec);
  EXPECT_EQ(linesOf(readFile(fds)), (std::vector<std::string>{"0", "1", "2"}));
}

// A group of its own (the terminal's Ctrl-C reaches only the simulator), registered while it runs
// so that a second signal can kill it; when the run ends, the whole group ends, and a process the
// program left behind in it does not outlive the run.
TEST(ProgramController, TheProgramRunsInAGroupOfItsOwnThatEndsWithTheRun) {
  TemporaryDirectory dir;
  const std::string pidFile = dir.path() + "/pid", grandchildFile = dir.path() + "/grandchild";
  Robot robot;
  pid_t group = -1;
  std::size_t registered = 0;
  robot.sink->onLine = [&](std::string_view) {
    const pid_t pid = pidIn(pidFile);
    group = ::getpgid(pid);
    EXPECT_EQ(group, pid);
    EXPECT_NE(group, ::getpgrp());
    registered = registeredChildGroups();
  };
  ProgramController{{.program = program({"pid=" + pidFile, "grandchild=" + grandchildFile, "read",
                                         "ask=report running", "ask=end"})},
                    robot.devices()}
      .run();
  EXPECT_EQ(registered, 1u) << "registered while it ran";
  EXPECT_EQ(registeredChildGroups(), 0u) << "and no longer";
  EXPECT_TRUE(ended(pidIn(pidFile)));
  const pid_t grandchild = pidIn(grandchildFile);
  EXPECT_TRUE(dustwick::testing::waitFor([&] { return ended(grandchild); }, 5s))
      << "the process it left behind in its group";
}

TEST(ProgramController, ARefusalNamesTheProgramTheVirtualTimeAndTheLine) {
  Robot robot;
  ProgramController controller{
      {.program = program({"read", "ask=turnLeft", "ask=sleep 0.5", "say=turn left", "hang"}),
       .label = "room.map seed 7: "},
      robot.devices()};
  try {
    controller.run();
    ADD_FAILURE() << "not refused";
  } catch (const ControllerRefused& e) {
    EXPECT_STREQ(e.what(),
                 "room.map seed 7: controller \"test-controller\" at 00:00:02.500: unknown "
                 "command: \"turn left\" (standard output carries the protocol alone: write debug "
                 "output to standard error)");
  }
  EXPECT_EQ(registeredChildGroups(), 0u) << "killed and reaped";
}

// In a batch the program's standard error comes through a pipe, line by line with the run's label
// in front, so that the lines of parallel runs stay whole; a last line without its end is kept.
TEST(ProgramController, StandardErrorComesLineByLineWithTheLabel) {
  Robot robot;
  std::vector<std::string> lines;
  ProgramController{
      {.program = program({"err=first\\nsecond ", "read", "err=half\\n", "err=no end", "ask=end"}),
       .label = "m seed 3: ",
       .errorLine = [&](std::string_view line) { lines.emplace_back(line); }},
      robot.devices()}
      .run();
  EXPECT_EQ(lines, (std::vector<std::string>{"m seed 3: first", "m seed 3: second half",
                                             "m seed 3: no end"}));
}

}  // namespace
}  // namespace dustwick::sim
