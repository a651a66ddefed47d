#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actuators/cleaner.hpp"
#include "actuators/motors.hpp"
#include "platform/clock.hpp"
#include "platform/report_sink.hpp"
#include "sensing/obstacle_sensors.hpp"
#include "sensing/sensors.hpp"
#include "sim/base/input_error.hpp"
#include "sim/program/child_process.hpp"
#include "sim/program/child_watch.hpp"
#include "sim/program/protocol.hpp"

namespace dustwick::sim {

// Commands in a row, by default, that a program may give without letting simulated time pass.
inline constexpr std::size_t kTimelessCommandLimit = 1'000'000;

// A controller program: run as a child process in place of the built-in controller, it drives the
// same devices through the controller protocol, one line of commands at a time, while the
// simulation waits.
struct ControllerProgram {
  std::vector<std::string> command;  // the words to run; the first is searched in PATH
  std::string name;                  // how messages name it: the command as the user gave it
  // Wall time the program may take for each line, and to exit after `bye`.
  std::chrono::nanoseconds timeout = std::chrono::seconds{10};
  // A program that asks and asks without ever sleeping, turning or backing off keeps the virtual
  // clock where it is, and its run would never end: this many commands in a row without time
  // passing refuse it.
  std::size_t timelessCommandLimit = kTimelessCommandLimit;
};

// Simulated time a program has after the stop to shut down and send `end`.
inline constexpr std::chrono::seconds kShutdownTime{10};

// What one run of a program needs besides the program.
struct ProgramRun {
  ControllerProgram program;
  std::uint64_t seed = 1;  // told to the program in the greeting
  // In a batch: "MAP seed N: ", in front of the program's standard error and of a refusal.
  std::string label;
  // When set, the program's standard error comes through a pipe and each line of it, with the
  // label in front and without its "\n", is given here; otherwise the program writes to our
  // standard error directly.
  std::function<void(std::string_view line)> errorLine;
};

// The devices a controller drives: the very objects the built-in controller is given.
struct ControllerDevices {
  std::shared_ptr<Motors> motors;
  std::shared_ptr<Cleaner> cleaner;
  std::shared_ptr<FrontSensor> front;
  std::shared_ptr<LeftSensor> left;
  std::shared_ptr<RightSensor> right;
  std::shared_ptr<DustSensor> dust;
  std::shared_ptr<ObstacleSensors> obstacles;
  std::shared_ptr<Clock> clock;
  std::shared_ptr<ReportSink> sink;
};

// A program that broke the protocol, could not be started or ended too soon: the run is abandoned.
// The message is one line: the label, the controller's name, the virtual time and what it did,
// with the offending line escaped where there is one. The program is killed by then.
class ControllerRefused : public InputError {
 public:
  using InputError::InputError;
};

// Runs a controller program against the devices, as Controller::run() runs the built-in one.
class ProgramController {
 public:
  ProgramController(ProgramRun run, ControllerDevices devices);
  ~ProgramController();
  ProgramController(const ProgramController&) = delete;
  ProgramController& operator=(const ProgramController&) = delete;

  // Starts the program and serves its commands until it sends `end` and exits. Throws
  // ControllerRefused, with the child killed and reaped, when anything goes wrong.
  void run();
  // From now on every answer that would be `ok` is `stop`, starting with the command under way.
  // `at` is the virtual time of the stop; the program has kShutdownTime of virtual time from it.
  void stop(Clock::time_point at);
  bool stopped() const { return stopAt_.has_value(); }
  // The commands the program has sent so far, `end` included.
  std::size_t commands() const { return commands_; }
  // The lines they came on, `end`'s included: the round trips.
  std::size_t exchanges() const { return exchanges_; }

 private:
  void start();
  std::string_view nextLine();
  void requireNothingWaiting();
  // The program has not read a byte of what it was sent, not even the greeting.
  bool hasReadNothing() const;
  void answer(std::string_view text);
  std::string_view dispatch(const ProgramLine& line);
  void serve(std::string_view text);
  void refuseCommand(std::string_view text);
  std::string_view okOrStop() const;
  void finish();
  void endChild();
  // `hint`, when given, follows the line in brackets: what a newcomer should do about it.
  [[noreturn]] void refuse(std::string_view what, std::optional<std::string_view> line = {},
                           std::string_view hint = {});
  [[noreturn]] void refuseGone(std::string_view whatIfRunning);

  ProgramRun run_;
  ControllerDevices devices_;
  Clock::time_point start_;
  std::optional<Clock::time_point> stopAt_;
  std::unique_ptr<ChildProcess> child_;
  std::unique_ptr<ChildWatch> watch_;  // declared after child_: it goes first
  LineBuffer lines_;
  bool outputClosed_ = false;
  std::size_t sentBytes_ = 0;  // written to the program's standard input so far
  std::size_t commands_ = 0;
  std::size_t exchanges_ = 0;
  std::string reportLine_;  // reused for every report line
  ProgramBatch batch_;      // the line under way, reused for every line
  std::string answerLine_;  // reused for every answer line of several answers
  Clock::time_point lastTime_;
  std::size_t timeless_ = 0;  // commands in a row since time last passed
  char nowText_[kNowAnswerBytes];
};

}  // namespace dustwick::sim
