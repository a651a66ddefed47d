#include "sim/program/program_controller.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "sim/base/numbers.hpp"

namespace dustwick::sim {

namespace {

using Wall = std::chrono::steady_clock;

// SIGPIPE held back on this thread while a program runs, so that writing to a program that closed
// its standard input fails with EPIPE instead of ending the simulator. Restored afterwards.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    const sigset_t pipe = pipeSignal();
    pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
  }
  ~PipeSignalHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

  // Takes back the SIGPIPE that a failed write left pending on this thread.
  static void discard() {
    const sigset_t pipe = pipeSignal();
    const timespec now{};
    while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
    }
  }

 private:
  static sigset_t pipeSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
  }
  sigset_t previous_;
};

int millisecondsUntil(Wall::time_point deadline) {
  const auto left = deadline - Wall::now();
  if (left <= Wall::duration::zero()) return 0;
  return static_cast<int>(
      std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 1'000'000));
}

// The first line of `bytes`, without its "\n".
std::string_view firstLine(std::string_view bytes) {
  return bytes.substr(0, bytes.find('\n'));
}

// "10 s", "0.25 s".
std::string secondsText(std::chrono::nanoseconds d) {
  return exactNumber(std::chrono::duration<double>(d).count()) + " s";
}

constexpr std::string_view kOk = "ok\n";
constexpr std::string_view kStop = "stop\n";
constexpr std::string_view kYes = "1\n";
constexpr std::string_view kNo = "0\n";
constexpr std::string_view kBye = "bye\n";
constexpr std::array<std::string_view, 6> kObstacleCodes = {"0\n", "1\n", "2\n",
                                                            "3\n", "4\n", "5\n"};
// How long a program that stopped talking is given to be seen to exit, so that its exit status
// can be named rather than only the closed pipe.
constexpr std::chrono::seconds kExitGrace{1};

// What to do about the mistakes a newcomer's first program makes, added to the message that
// names the mistake. A program that wrote its command without flushing it looks, from here,
// exactly like one that wrote nothing.
constexpr std::string_view kFlushHint =
    "output to a pipe is buffered: flush after each line, as print(..., flush=True) or "
    "python3 -u do";
constexpr std::string_view kGreetingHint =
    "read the simulator's first line, \"dustwick 1 seed N\", before sending the first command";

// For an unknown command: a line ending in a carriage return, or anything else standard output
// carried that was not meant for the simulator.
std::string_view commandHint(std::string_view problem, std::string_view line) {
  if (problem != "unknown command") return {};
  if (line.ends_with('\r')) return "lines end in \\n alone, not \\r\\n";
  return "standard output carries the protocol alone: write debug output to standard error";
}

// For a program that cannot be started: a file in the current folder named without a folder is
// looked for in PATH only, and a script needs its execute bit or its interpreter named.
std::string startHint(int error, const std::string& word) {
  const bool hasFolder = word.find('/') != std::string::npos;
  if (error == ENOENT && !hasFolder && ::access(word.c_str(), F_OK) == 0) {
    return "a name without a folder is looked up in PATH: did you mean ./" + word + "?";
  }
  if (error == EACCES) {
    const std::string interpreter = word.ends_with(".py")   ? "python3"
                                    : word.ends_with(".sh") ? "sh"
                                                            : "INTERPRETER";
    return "make it executable with chmod +x " + word +
           ", or name its interpreter: " + interpreter + " " + word;
  }
  return {};
}

}  // namespace

ProgramController::ProgramController(ProgramRun run, ControllerDevices devices)
    : run_{std::move(run)}, devices_{std::move(devices)}, start_{devices_.clock->now()} {
  reportLine_.reserve(kMaxProtocolLineBytes + 16);
  // Enough for the usual lines; a longer one grows them once, and they keep that room.
  batch_.commands.reserve(16);
  answerLine_.reserve(256);
}

ProgramController::~ProgramController() {
  endChild();
}

void ProgramController::stop(Clock::time_point at) {
  if (!stopAt_) stopAt_ = at;
}

void ProgramController::run() {
  const PipeSignalHeld pipeSignalHeld;
  start();
  answer(greetingLine(run_.seed));
  lastTime_ = devices_.clock->now();
  for (;;) {
    const std::string_view text = nextLine();
    readProgramBatch(text, batch_);
    if (!batch_.problem.empty()) refuseCommand(text);
    ++exchanges_;
    // `end` stands alone on its line.
    if (batch_.commands.front().command == ProgramCommand::End) {
      ++commands_;
      finish();
      return;
    }
    serve(text);
  }
}

void ProgramController::serve(std::string_view text) {
  // The commands run in order, each exactly as it would on a line of its own; their answers go
  // back together on one line.
  const bool several = batch_.commands.size() > 1;
  if (several) answerLine_.clear();
  std::string_view reply;
  for (const ProgramLine& line : batch_.commands) {
    ++commands_;
    reply = dispatch(line);
    const Clock::time_point now = devices_.clock->now();
    if (stopAt_ && now - *stopAt_ > kShutdownTime) {
      refuse("has not sent end within " + secondsText(kShutdownTime) +
             " of simulated time after the stop");
    }
    if (now != lastTime_) {
      lastTime_ = now;
      timeless_ = 0;
    } else if (++timeless_ >= run_.program.timelessCommandLimit) {
      refuse("gave " + std::to_string(timeless_) +
                 " commands in a row without letting simulated time pass (sleep, turnLeft, "
                 "turnRight or moveBackward)",
             text);
    }
    if (several) {
      if (!answerLine_.empty()) answerLine_ += kAnswerSeparator;
      answerLine_.append(reply.substr(0, reply.size() - 1));  // without its "\n"
    }
  }
  if (several) {
    answerLine_ += '\n';
    reply = answerLine_;
  }
  requireNothingWaiting();
  answer(reply);
}

void ProgramController::refuseCommand(std::string_view text) {
  const std::string_view hint = commandHint(batch_.problem, text);
  if (!batch_.several) refuse(batch_.problem, text, hint);
  refuse(std::string{batch_.problem} + ": \"" + escapedLine(batch_.problemCommand) +
             "\", command " + std::to_string(batch_.problemIndex + 1) + " of the line",
         text, hint);
}

void ProgramController::start() {
  try {
    child_ = std::make_unique<ChildProcess>(run_.program.command, bool{run_.errorLine});
  } catch (const ChildProcess::StartError& e) {
    refuse(std::string{"cannot be started: "} + std::strerror(e.error), std::nullopt,
           startHint(e.error, run_.program.command.front()));
  }
  std::function<void(std::string_view)> errorLine;
  if (run_.errorLine) {
    errorLine = [this](std::string_view line) { run_.errorLine(run_.label + std::string{line}); };
  }
  watch_ = std::make_unique<ChildWatch>(*child_, run_.program.timeout, std::move(errorLine),
                                        kMaxProtocolLineBytes);
}

std::string_view ProgramController::okOrStop() const {
  return stopAt_ ? kStop : kOk;
}

std::string_view ProgramController::dispatch(const ProgramLine& line) {
  ControllerDevices& d = devices_;
  switch (line.command) {
    case ProgramCommand::MoveForward:
      d.motors->moveForward();
      return okOrStop();
    case ProgramCommand::StopMoving:
      d.motors->stopMoving();
      return okOrStop();
    case ProgramCommand::TurnLeft:
      d.motors->turnLeft();
      return okOrStop();
    case ProgramCommand::TurnRight:
      d.motors->turnRight();
      return okOrStop();
    case ProgramCommand::MoveBackward:
      d.motors->moveBackward();
      return okOrStop();
    case ProgramCommand::StartCleaning:
      d.cleaner->startCleaning();
      return okOrStop();
    case ProgramCommand::StopCleaning:
      d.cleaner->stopCleaning();
      return okOrStop();
    case ProgramCommand::PowerUp:
      d.cleaner->powerUp();
      return okOrStop();
    case ProgramCommand::Front:
      return d.front->sensorDetected() ? kYes : kNo;
    case ProgramCommand::Left:
      return d.left->sensorDetected() ? kYes : kNo;
    case ProgramCommand::Right:
      return d.right->sensorDetected() ? kYes : kNo;
    case ProgramCommand::Dust:
      return d.dust->sensorDetected() ? kYes : kNo;
    case ProgramCommand::Obstacle:
      return kObstacleCodes.at(static_cast<std::size_t>(d.obstacles->obstacleDetected()));
    case ProgramCommand::Now:
      return {nowText_, nowAnswer(d.clock->now().time_since_epoch(), nowText_)};
    case ProgramCommand::Sleep:
      d.clock->sleepFor(std::chrono::duration_cast<Clock::duration>(line.sleep));
      return okOrStop();
    case ProgramCommand::Report:
      reportLine_.assign("[Controller]");
      reportLine_.append(line.text);
      d.sink->writeLine(reportLine_);
      return okOrStop();
    case ProgramCommand::End:
      break;
  }
  return kBye;
}

std::string_view ProgramController::nextLine() {
  for (;;) {
    std::string_view line;
    switch (lines_.next(line)) {
      case LineBuffer::Status::Line:
        if (!watch_->commandCame()) {
          refuse("gave no command within " + secondsText(run_.program.timeout) + " of wall time",
                 std::nullopt, kFlushHint);
        }
        return line;
      case LineBuffer::Status::OverLong:
        watch_->commandCame();
        refuse("a line longer than " + std::to_string(kMaxProtocolLineBytes) +
                   " bytes with its end, starting",
               lines_.pending().substr(0, 64));
      case LineBuffer::Status::NeedMore:
        break;
    }
    if (outputClosed_) {
      // Nothing is owed any more: the watch must not kill it while its exit is looked for.
      if (!watch_->commandCame()) {
        refuse("gave no command within " + secondsText(run_.program.timeout) + " of wall time",
               std::nullopt, kFlushHint);
      }
      refuseGone("closed its standard output before end");
    }
    // Blocks until the program writes; the watch ends the wait if it takes too long.
    const ssize_t n = ::read(child_->output(), lines_.space(), lines_.spaceLeft());
    if (n > 0) {
      lines_.received(static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      outputClosed_ = true;
    }
  }
}

void ProgramController::requireNothingWaiting() {
  // A line already in the buffer, or bytes already in the pipe: the program wrote again before it
  // had its answer.
  int waiting = 0;
  if (lines_.pending().empty() && !outputClosed_ &&
      ::ioctl(child_->output(), FIONREAD, &waiting) == 0 && waiting > 0) {
    const ssize_t n = ::read(child_->output(), lines_.space(), lines_.spaceLeft());
    if (n > 0) lines_.received(static_cast<std::size_t>(n));
  }
  if (!lines_.pending().empty()) {
    refuse("a command out of turn, before the answer to the one before",
           firstLine(lines_.pending()), hasReadNothing() ? kGreetingHint : std::string_view{});
  }
}

bool ProgramController::hasReadNothing() const {
  // The pipe to the program still holds every byte sent to it, the greeting first.
  int unread = 0;
  return ::ioctl(child_->input(), FIONREAD, &unread) == 0 &&
         static_cast<std::size_t>(unread) == sentBytes_;
}

void ProgramController::answer(std::string_view text) {
  // From here the program owes its next command; a full pipe (a program that does not read its
  // answers) counts against the same time.
  watch_->awaitCommand();
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(child_->input(), text.data() + written, text.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      sentBytes_ += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    const int error = errno;
    if (error == EPIPE) PipeSignalHeld::discard();
    if (!watch_->commandCame()) {
      refuse("read no answer within " + secondsText(run_.program.timeout) + " of wall time");
    }
    errno = error;
    if (errno == EPIPE) refuseGone("closed its standard input before end");
    refuse(std::string{"cannot be written to: "} + std::strerror(errno));
  }
}

void ProgramController::finish() {
  watch_->commandCame();
  if (!lines_.pending().empty()) refuse("a line after end", firstLine(lines_.pending()));
  // A program may exit at once after `end` without reading `bye`.
  if (::write(child_->input(), kBye.data(), kBye.size()) < 0 && errno == EPIPE) {
    PipeSignalHeld::discard();
  }
  child_->closeInput();
  // Its output must stay silent until it closes; the exit must come within the timeout.
  const auto deadline = Wall::now() + run_.program.timeout;
  for (bool ended = false; !ended || child_->output() >= 0;) {
    ended = ended || child_->hasEnded();
    if (ended && child_->output() < 0) break;
    if (millisecondsUntil(deadline) == 0) {
      refuse("did not exit within " + secondsText(run_.program.timeout) +
             " of wall time after bye");
    }
    std::array<pollfd, 2> fds{};
    std::size_t count = 0;
    if (child_->output() >= 0) fds[count++] = {child_->output(), POLLIN, 0};
    const bool exitVisible = child_->exitDescriptor() >= 0 && !ended;
    if (exitVisible) fds[count++] = {child_->exitDescriptor(), POLLIN, 0};
    // Without a process descriptor the exit is looked for every 2 ms.
    const int wait = exitVisible || ended ? millisecondsUntil(deadline)
                                          : std::min(2, millisecondsUntil(deadline));
    if (::poll(fds.data(), count, wait) <= 0) continue;
    if (child_->output() >= 0 && fds[0].revents != 0) {
      const ssize_t n = ::read(child_->output(), lines_.space(), lines_.spaceLeft());
      if (n > 0) {
        lines_.received(static_cast<std::size_t>(n));
        refuse("a line after end", firstLine(lines_.pending()));
      }
      if (n == 0 || errno != EINTR) child_->closeOutput();
    }
  }
  endChild();
}

void ProgramController::endChild() {
  // Anything it left running in its group goes with it; then what it wrote to its standard error
  // is copied to the end, and the child reaped.
  if (child_ && child_->pid() > 0) ::kill(-child_->pid(), SIGKILL);
  if (watch_) watch_->stop();
  if (child_) child_->end();
}

void ProgramController::refuseGone(std::string_view whatIfRunning) {
  const auto limit = std::min<Wall::duration>(kExitGrace, run_.program.timeout);
  if (const auto exit = child_->waitForExit(Wall::now() + limit)) {
    refuse(describeExit(*exit) + " before end");
  }
  refuse(whatIfRunning);
}

void ProgramController::refuse(std::string_view what, std::optional<std::string_view> line,
                               std::string_view hint) {
  const double at = std::chrono::duration<double>(devices_.clock->now() - start_).count();
  std::string message = run_.label + "controller \"" + escapedLine(run_.program.name) + "\" at " +
                        formatClock(at) + ": " + std::string{what};
  if (line) message += ": \"" + escapedLine(*line) + "\"";
  if (!hint.empty()) message += " (" + std::string{hint} + ")";
  // Killed and reaped before anyone hears of it; what it said on its way out comes first.
  endChild();
  throw ControllerRefused{message};
}

}  // namespace dustwick::sim
