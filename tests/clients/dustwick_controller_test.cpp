// The C++ client header against a scripted simulator: the greeting, every command's line and
// answer, batches of commands, `stop`, the answers the protocol does not allow, bad arguments and
// the end of the scope.
#include "dustwick_controller.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using dustwick::client::Batch;
using dustwick::client::ProtocolError;
using dustwick::client::Robot;

// The simulator's side, scripted as (command expected, answer) pairs, behind two stream buffers.
// The robot gets an answer only after it has flushed exactly one whole command line, the next
// expected one; anything else fails the test, so lockstep and one flush per command are checked.
class ScriptedSimulator {
  class Reader : public std::streambuf {
   public:
    explicit Reader(ScriptedSimulator& peer) : peer_{peer} {}
    void give(std::string text) {
      current_ = std::move(text);
      setg(current_.data(), current_.data(), current_.data() + current_.size());
    }

   protected:
    int_type underflow() override {
      // A line given without its newline is the last: the simulator closed the pipe there.
      if (!current_.ends_with('\n')) return traits_type::eof();
      give(peer_.nextAnswer());
      if (current_.empty()) return traits_type::eof();
      return traits_type::to_int_type(current_[0]);
    }

   private:
    ScriptedSimulator& peer_;
    std::string current_;
  };

  class Writer : public std::streambuf {
   public:
    explicit Writer(ScriptedSimulator& peer) : peer_{peer} {}

   protected:
    int_type overflow(int_type c) override {
      if (!traits_type::eq_int_type(c, traits_type::eof())) {
        peer_.unflushed += traits_type::to_char_type(c);
      }
      return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* data, std::streamsize size) override {
      peer_.unflushed.append(data, static_cast<std::size_t>(size));
      return size;
    }
    int sync() override {
      if (!peer_.unflushed.empty()) peer_.flushed.push_back(std::exchange(peer_.unflushed, {}));
      return 0;
    }

   private:
    ScriptedSimulator& peer_;
  };

 public:
  using Script = std::vector<std::pair<std::string, std::string>>;

  explicit ScriptedSimulator(Script script, std::string greeting = "dustwick 1 seed 42\n")
      : script_{std::move(script)} {
    reader_.give(std::move(greeting));
  }

  std::vector<std::string> flushed;  // each flush's bytes
  std::size_t answered = 0;
  std::string unflushed;

 private:
  std::string nextAnswer() {
    if (flushed.size() != answered + 1) {
      ADD_FAILURE() << "read an answer with " << flushed.size() - answered
                    << " commands flushed since the last one";
      return {};
    }
    if (answered >= script_.size()) {
      ADD_FAILURE() << "unscripted command " << flushed.back();
      return {};
    }
    const auto& [expected, answer] = script_[answered];
    EXPECT_EQ(flushed[answered], expected);
    ++answered;
    return answer;
  }

  Script script_;
  Reader reader_{*this};
  Writer writer_{*this};

 public:
  std::istream in{&reader_};
  std::ostream out{&writer_};
};

std::string allFlushed(const ScriptedSimulator& peer) {
  std::string all;
  for (const auto& line : peer.flushed) all += line;
  return all;
}

TEST(ClientGreeting, GivesTheSeed) {
  for (const auto& [greeting, seed] : std::vector<std::pair<std::string, std::uint64_t>>{
           {"dustwick 1 seed 42\n", 42},
           {"dustwick 1 seed 0\n", 0},
           {"dustwick 1 seed 18446744073709551615\n", 18446744073709551615u}}) {
    SCOPED_TRACE(greeting);
    ScriptedSimulator peer{{{"end\n", "bye\n"}}, greeting};
    Robot robot{peer.in, peer.out};
    EXPECT_EQ(robot.seed(), seed);
    EXPECT_TRUE(robot.running());
    EXPECT_TRUE(peer.flushed.empty()) << "the greeting needs no answer";
  }
}

TEST(ClientGreeting, ABadOneIsRefusedByName) {
  struct Case {
    const char* name;
    std::string greeting;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"another version", "dustwick 2 seed 1\n",
            "the simulator speaks protocol version 2; this client speaks version 1"},
           {"an answer instead", "ok\n", "expected the greeting 'dustwick 1 seed N', got 'ok'"},
           {"no seed", "dustwick 1\n", "got 'dustwick 1'"},
           {"a signed seed", "dustwick 1 seed -1\n", "got 'dustwick 1 seed -1'"},
           {"a carriage return", "dustwick 1 seed 1\r\n", "got 'dustwick 1 seed 1\\r'"},
           {"a seed beyond 64 bits", "dustwick 1 seed 18446744073709551616\n",
            "got 'dustwick 1 seed 18446744073709551616'"},
           {"nothing", "", "the simulator closed the connection before the greeting"},
           {"half a greeting", "dustwick 1 se", "ended in the middle of the greeting"},
           {"an endless line", std::string(5000, 'd'), "the greeting is longer than 4096 bytes"},
       }) {
    SCOPED_TRACE(c.name);
    ScriptedSimulator peer{{}, c.greeting};
    try {
      Robot robot{peer.in, peer.out};
      ADD_FAILURE() << "accepted";
    } catch (const ProtocolError& error) {
      EXPECT_EQ(std::string{error.what()}.find(c.message) != std::string::npos, true)
          << error.what();
    }
    EXPECT_TRUE(peer.flushed.empty());
  }
}

// One command: what the robot is asked, the line it must send, the answer and what it returns.
struct CommandCase {
  const char* name;
  std::function<std::int64_t(Robot&)> call;
  std::string line;
  std::string answer;
  std::int64_t result;
};

TEST(ClientCommands, EachSendsItsLineAndReadsItsAnswer) {
  const std::string longest = std::string(4085, 'x') + "가";  // 4088 bytes: the longest report
  const std::vector<CommandCase> cases{
      {"moveForward", [](Robot& r) { return r.moveForward(); }, "moveForward\n", "ok\n", 1},
      {"stopMoving", [](Robot& r) { return r.stopMoving(); }, "stopMoving\n", "ok\n", 1},
      {"turnLeft", [](Robot& r) { return r.turnLeft(); }, "turnLeft\n", "ok\n", 1},
      {"turnRight", [](Robot& r) { return r.turnRight(); }, "turnRight\n", "ok\n", 1},
      {"moveBackward", [](Robot& r) { return r.moveBackward(); }, "moveBackward\n", "ok\n", 1},
      {"startCleaning", [](Robot& r) { return r.startCleaning(); }, "startCleaning\n", "ok\n", 1},
      {"stopCleaning", [](Robot& r) { return r.stopCleaning(); }, "stopCleaning\n", "ok\n", 1},
      {"powerUp", [](Robot& r) { return r.powerUp(); }, "powerUp\n", "ok\n", 1},
      {"front set", [](Robot& r) { return r.front(); }, "front\n", "1\n", 1},
      {"front clear", [](Robot& r) { return r.front(); }, "front\n", "0\n", 0},
      {"left", [](Robot& r) { return r.left(); }, "left\n", "1\n", 1},
      {"right", [](Robot& r) { return r.right(); }, "right\n", "0\n", 0},
      {"dust", [](Robot& r) { return r.dust(); }, "dust\n", "1\n", 1},
      {"obstacle 0", [](Robot& r) { return r.obstacle(); }, "obstacle\n", "0\n", 0},
      {"obstacle 3", [](Robot& r) { return r.obstacle(); }, "obstacle\n", "3\n", 3},
      {"obstacle 5", [](Robot& r) { return r.obstacle(); }, "obstacle\n", "5\n", 5},
      {"now at the start", [](Robot& r) { return r.now().count(); }, "now\n", "3600.000000000\n",
       3'600'000'000'000},
      {"now exact", [](Robot& r) { return r.now().count(); }, "now\n", "3601.500000001\n",
       3'601'500'000'001},
      {"sleep half a second", [](Robot& r) { return r.sleep(500ms); }, "sleep 0.5\n", "ok\n", 1},
      {"sleep whole seconds", [](Robot& r) { return r.sleep(2s); }, "sleep 2\n", "ok\n", 1},
      {"sleep 10 ms", [](Robot& r) { return r.sleep(10ms); }, "sleep 0.01\n", "ok\n", 1},
      {"sleep a nanosecond", [](Robot& r) { return r.sleep(1ns); }, "sleep 0.000000001\n", "ok\n",
       1},
      {"sleep the longest", [](Robot& r) { return r.sleep(1h); }, "sleep 3600\n", "ok\n", 1},
      {"sleep odd", [](Robot& r) { return r.sleep(1'000'000'001ns); }, "sleep 1.000000001\n",
       "ok\n", 1},
      {"report", [](Robot& r) { return r.report("시스템 시작"); }, "report 시스템 시작\n", "ok\n",
       1},
      {"report the longest", [&](Robot& r) { return r.report(longest); },
       "report " + longest + "\n", "ok\n", 1},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedSimulator peer{{{c.line, c.answer}, {"end\n", "bye\n"}}};
    {
      Robot robot{peer.in, peer.out};
      EXPECT_EQ(c.call(robot), c.result);
      EXPECT_TRUE(robot.running());
    }  // the scope's end sends `end`
    EXPECT_EQ(peer.flushed, (std::vector<std::string>{c.line, "end\n"}));
  }
}

TEST(ClientStop, TurnsRunningFalseAndTheProgramShutsDown) {
  // A controller loop as the examples write it; the run's time is up during the second sleep.
  ScriptedSimulator peer{{{"startCleaning\n", "ok\n"},
                          {"front\n", "0\n"},
                          {"moveForward\n", "ok\n"},
                          {"sleep 0.5\n", "ok\n"},
                          {"front\n", "1\n"},
                          {"turnLeft\n", "ok\n"},
                          {"sleep 0.5\n", "stop\n"},
                          {"dust\n", "1\n"},
                          {"stopCleaning\n", "stop\n"},
                          {"report 종료\n", "stop\n"},
                          {"moveForward\n", "ok\n"},
                          {"end\n", "bye\n"}}};
  std::vector<bool> results;
  {
    Robot robot{peer.in, peer.out};
    robot.startCleaning();
    while (robot.running()) {
      results.push_back(robot.front() ? robot.turnLeft() : robot.moveForward());
      results.push_back(robot.sleep(500ms));
    }
    EXPECT_TRUE(robot.dust()) << "a sensor still answers after the stop";
    EXPECT_FALSE(robot.stopCleaning());
    EXPECT_FALSE(robot.report("종료"));
    EXPECT_TRUE(robot.moveForward());
    EXPECT_FALSE(robot.running()) << "running stays false once stopped";
  }
  EXPECT_EQ(results, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(peer.answered, 12u);
}

TEST(ClientProtocolErrors, AnAnswerTheProtocolDoesNotAllowIsThrownWithBothLines) {
  struct Case {
    const char* name;
    std::function<void(Robot&)> call;
    std::string line;
    std::string answer;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"a flag to a motor", [](Robot& r) { r.moveForward(); }, "moveForward\n", "1\n",
            "the simulator answered '1' to 'moveForward' (expected ok or stop)"},
           {"ok to a sensor", [](Robot& r) { r.front(); }, "front\n", "ok\n",
            "answered 'ok' to 'front' (expected 1 or 0)"},
           {"a code out of range", [](Robot& r) { r.obstacle(); }, "obstacle\n", "6\n",
            "answered '6' to 'obstacle' (expected 0 to 5)"},
           {"too few decimals", [](Robot& r) { r.now(); }, "now\n", "3600.5\n",
            "answered '3600.5' to 'now' (expected seconds with 9 decimals)"},
           {"a negative time", [](Robot& r) { r.now(); }, "now\n", "-1.000000000\n",
            "answered '-1.000000000' to 'now'"},
           {"a time beyond 64 bits", [](Robot& r) { r.now(); }, "now\n",
            "99999999999999999999.000000000\n", "answered '99999999999999999999.000000000'"},
           {"ok to end", [](Robot& r) { r.end(); }, "end\n", "ok\n",
            "answered 'ok' to 'end' (expected bye)"},
           {"bytes that are not UTF-8", [](Robot& r) { r.dust(); }, "dust\n", "\xff\n",
            "answered '\\xff' to 'dust'"},
           {"words", [](Robot& r) { r.right(); }, "right\n", "예\n", "answered '예' to 'right'"},
           {"the simulator gone", [](Robot& r) { r.sleep(500ms); }, "sleep 0.5\n", "",
            "the simulator closed the connection before the answer to 'sleep 0.5'"},
           {"half an answer", [](Robot& r) { r.stopMoving(); }, "stopMoving\n", "o",
            "ended in the middle of the answer to 'stopMoving'"},
           {"an endless answer", [](Robot& r) { r.left(); }, "left\n", std::string(5000, '1'),
            "the answer to 'left' is longer than 4096 bytes"},
       }) {
    SCOPED_TRACE(c.name);
    ScriptedSimulator peer{{{c.line, c.answer}}};
    Robot robot{peer.in, peer.out};
    try {
      c.call(robot);
      ADD_FAILURE() << "accepted";
    } catch (const ProtocolError& error) {
      EXPECT_NE(std::string{error.what()}.find(c.message), std::string::npos) << error.what();
    }
    EXPECT_FALSE(robot.running());
    // The conversation is out of step: nothing more is sent, not even `end` at the scope's end.
    EXPECT_THROW(
        {
          try {
            robot.front();
          } catch (const ProtocolError& error) {
            EXPECT_STREQ(error.what(), "cannot send 'front': the conversation is over");
            throw;
          }
        },
        ProtocolError);
    EXPECT_EQ(peer.flushed, std::vector<std::string>{c.line});
  }
}

TEST(ClientProtocolErrors, NothingMayFollowEnd) {
  ScriptedSimulator peer{{{"end\n", "bye\n"}}};
  {
    Robot robot{peer.in, peer.out};
    robot.end();
    EXPECT_FALSE(robot.running());
    EXPECT_THROW(robot.end(), ProtocolError);
  }
  EXPECT_EQ(allFlushed(peer), "end\n") << "an end sent in the scope is not repeated";
}

TEST(ClientArguments, WhatTheProtocolCannotCarryIsRefusedBeforeSending) {
  const std::vector<std::pair<const char*, std::function<void(Robot&)>>> cases{
      {"sleep zero", [](Robot& r) { r.sleep(0s); }},
      {"sleep negative", [](Robot& r) { r.sleep(-1ms); }},
      {"sleep over an hour", [](Robot& r) { r.sleep(1h + 1ns); }},
      {"report empty", [](Robot& r) { r.report(""); }},
      {"report two lines", [](Robot& r) { r.report("a\nb"); }},
      {"report a tab", [](Robot& r) { r.report("a\tb"); }},
      {"report DEL", [](Robot& r) { r.report("a\x7f"); }},
      {"report a C1 control", [](Robot& r) { r.report("a\xc2\x85"); }},
      {"report a lone surrogate", [](Robot& r) { r.report("a\xed\xa0\x80"); }},
      {"report an overlong encoding", [](Robot& r) { r.report("\xc0\xaf"); }},
      {"report a cut sequence", [](Robot& r) { r.report("\xea\xb0"); }},
      {"report beyond Unicode", [](Robot& r) { r.report("\xf4\x90\x80\x80"); }},
      {"report one byte too long", [](Robot& r) { r.report(std::string(4089, 'x')); }},
  };
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    ScriptedSimulator peer{{{"end\n", "bye\n"}}};
    {
      Robot robot{peer.in, peer.out};
      EXPECT_THROW(call(robot), std::invalid_argument);
      EXPECT_TRUE(robot.running()) << "a refused argument leaves the conversation intact";
      EXPECT_TRUE(peer.unflushed.empty());
    }
    EXPECT_EQ(allFlushed(peer), "end\n");
  }
}

// A batch is one line out and one line in; its answers come back typed as the robot's own, and
// the same batch object serves the next line.
TEST(ClientBatch, SendsItsCommandsAsOneLineAndGivesTheirAnswers) {
  ScriptedSimulator peer{
      {{"sleep 0.5;now;obstacle;dust;report a; b\n", "ok 3600.500000000 3 1 ok\n"},
       {"stopCleaning;stopMoving;turnLeft;front\n", "ok stop stop 0\n"},
       {"end\n", "bye\n"}}};
  {
    Robot robot{peer.in, peer.out};
    Batch batch{robot};
    batch.send();  // nothing to send: nothing is sent
    const auto slept = batch.sleep(500ms);
    const auto time = batch.now();
    const auto code = batch.obstacle();
    const auto dust = batch.dust();
    const auto reported = batch.report("a; b");
    EXPECT_EQ(batch.size(), 5u);
    EXPECT_TRUE(peer.flushed.empty()) << "nothing goes out before send()";
    batch.send();
    EXPECT_TRUE(batch[slept]);
    EXPECT_EQ(batch[time], 3'600'500'000'000ns);
    EXPECT_EQ(batch[code], 3);
    EXPECT_TRUE(batch[dust]);
    EXPECT_TRUE(batch[reported]);
    EXPECT_TRUE(robot.running());

    const auto cleaner = batch.stopCleaning();  // a new line begins
    const auto motors = batch.stopMoving();
    const auto turn = batch.turnLeft();
    const auto front = batch.front();
    EXPECT_EQ(batch.size(), 4u);
    batch.send();
    EXPECT_TRUE(batch[cleaner]);
    EXPECT_FALSE(batch[motors]);
    EXPECT_FALSE(batch[turn]);
    EXPECT_FALSE(batch[front]);
    EXPECT_FALSE(robot.running()) << "a stop inside the line stops the robot";
  }
  EXPECT_EQ(peer.answered, 3u);
}

TEST(ClientBatch, WhatOneLineCannotCarryIsRefusedBeforeSending) {
  const std::vector<std::pair<const char*, std::function<void(Batch&)>>> cases{
      {"a command after a report",
       [](Batch& b) {
         b.report("done");
         b.now();
       }},
      {"a 101st command",
       [](Batch& b) {
         for (int i = 0; i < 100; ++i) b.dust();
         b.dust();
       }},
      {"a line over 4096 bytes",
       [](Batch& b) {
         b.now();
         b.report(std::string(4085, 'x'));  // alone it would fit
       }},
      {"a sleep it cannot carry", [](Batch& b) { b.sleep(0s); }},
      {"a report it cannot carry", [](Batch& b) { b.report("a\nb"); }},
  };
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    ScriptedSimulator peer{{{"end\n", "bye\n"}}};
    {
      Robot robot{peer.in, peer.out};
      Batch batch{robot};
      EXPECT_THROW(call(batch), std::invalid_argument);
      EXPECT_TRUE(robot.running());
      EXPECT_TRUE(peer.unflushed.empty());
    }
    EXPECT_EQ(allFlushed(peer), "end\n");
  }
  // The refused command is not in the line; the commands before it still are.
  ScriptedSimulator peer{{{"now;report x\n", "3600.000000000 ok\n"}, {"end\n", "bye\n"}}};
  Robot robot{peer.in, peer.out};
  Batch batch{robot};
  batch.now();
  EXPECT_THROW(batch.report(std::string(4090, 'x')), std::invalid_argument);
  batch.report("x");
  batch.send();
  EXPECT_EQ(peer.answered, 1u);
}

TEST(ClientBatch, AnAnswerLineTheProtocolDoesNotAllowIsThrownWithBothLines) {
  struct Case {
    const char* name;
    std::string answer;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"too few answers", "ok 3\n",
            "answered 'ok 3' to 'moveForward;obstacle;now' (expected 3 "
            "answers)"},
           {"too many answers", "ok 3 3600.000000000 1\n", "(expected 3 answers)"},
           {"two spaces", "ok  3 3600.000000000\n", "(expected 3 answers)"},
           {"a space at the end", "ok 3 3600.000000000 \n", "(expected 3 answers)"},
           {"a flag for a motor", "1 3 3600.000000000\n", "(expected ok or stop"},
           {"a code out of range", "ok 6 3600.000000000\n", "(expected 0 to 5 for obstacle)"},
           {"a time without decimals", "ok 3 3600\n", "(expected seconds with 9 decimals"},
       }) {
    SCOPED_TRACE(c.name);
    ScriptedSimulator peer{{{"moveForward;obstacle;now\n", c.answer}}};
    Robot robot{peer.in, peer.out};
    Batch batch{robot};
    batch.moveForward();
    batch.obstacle();
    batch.now();
    try {
      batch.send();
      ADD_FAILURE() << "accepted";
    } catch (const ProtocolError& error) {
      EXPECT_NE(std::string{error.what()}.find(c.message), std::string::npos) << error.what();
    }
    EXPECT_FALSE(robot.running()) << "the conversation is out of step";
    EXPECT_THROW(robot.front(), ProtocolError);
  }
}

TEST(ClientScope, AnExceptionLeavesWithoutEnd) {
  // A controller that failed must not look like one that shut down: the simulator sees it exit
  // before `end` and refuses the run.
  ScriptedSimulator peer{{{"moveForward\n", "ok\n"}}};
  const auto failingController = [&peer] {
    Robot robot{peer.in, peer.out};
    robot.moveForward();
    throw std::runtime_error{"the controller's own bug"};
  };
  EXPECT_THROW(failingController(), std::runtime_error);
  EXPECT_EQ(allFlushed(peer), "moveForward\n");
}

// A controller program on real pipes with this test in the simulator's place: connect() over the
// process's standard streams, one flush per command, std::cout on standard error.
class ProbeProcess {
 public:
  ProbeProcess() {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      execl(DUSTWICK_CONNECT_PROBE, DUSTWICK_CONNECT_PROBE, nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    toProbe_ = in[1];
    fromProbe_ = out[0];
    probeErr_ = err[0];
  }
  ~ProbeProcess() {
    for (const int fd : {toProbe_, fromProbe_, probeErr_}) {
      if (fd >= 0) close(fd);
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void send(const std::string& text) {
    ASSERT_EQ(write(toProbe_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // The next whole line the probe wrote, with its newline; empty at the end or after 10 s.
  std::string readLine() {
    for (;;) {
      if (const auto newline = pending_.find('\n'); newline != std::string::npos) {
        std::string line = pending_.substr(0, newline + 1);
        pending_.erase(0, newline + 1);
        return line;
      }
      const std::string more = readSome(fromProbe_);
      if (more.empty()) return {};
      pending_ += more;
    }
  }

  // Closes the probe's standard input and waits for it; its exit status and standard error.
  std::pair<int, std::string> finish() {
    close(toProbe_);
    toProbe_ = -1;
    std::string err;
    for (std::string more; !(more = readSome(probeErr_)).empty();) err += more;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
  }

  std::string rest() {
    std::string all = pending_;
    for (std::string more; !(more = readSome(fromProbe_)).empty();) all += more;
    return all;
  }

 private:
  static std::string readSome(int fd) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 10'000) <= 0) return {};
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string{};
  }

  pid_t pid_ = -1;
  int toProbe_ = -1;
  int fromProbe_ = -1;
  int probeErr_ = -1;
  std::string pending_;
};

TEST(ClientConnect, TalksOverTheProcesssStandardStreamsAndPrintsToStandardError) {
  ProbeProcess probe;
  probe.send("dustwick 1 seed 7\n");
  std::vector<std::string> commands;
  int cycles = 0;
  for (;;) {
    // An answer goes out only once a whole line has come: a program that forgot to flush would
    // leave this waiting, and the 10 s limit ends the test.
    const std::string line = probe.readLine();
    ASSERT_FALSE(line.empty()) << "no command after " << commands.size() << " commands";
    commands.push_back(line);
    if (line == "obstacle\n") {
      probe.send(++cycles % 2 ? "1\n" : "0\n");
    } else if (line == "now\n") {
      probe.send("3610.000000000\n");
    } else if (line == "end\n") {
      probe.send("bye\n");
      break;
    } else {
      probe.send(cycles == 3 && line.starts_with("sleep") ? "stop\n" : "ok\n");
    }
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"startCleaning\n", "obstacle\n", "turnLeft\n",
                                                "sleep 0.5\n", "obstacle\n", "sleep 0.5\n",
                                                "obstacle\n", "turnLeft\n", "sleep 0.5\n", "now\n",
                                                "report bye after 3610000000000\n", "end\n"}));
  const auto [status, err] = probe.finish();
  EXPECT_EQ(status, 0) << err;
  EXPECT_EQ(probe.rest(), "") << "nothing but commands on standard output";
  EXPECT_NE(err.find("probe started with seed 7\n"), std::string::npos) << err;
}

}  // namespace
