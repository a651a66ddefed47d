// Interrupts as a user gives them: a real signal to the real program while it runs. A stopped run
// reports what it did and exits as a shell expects of a signal, and leaves no half-written file.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "support/process.hpp"
#include "support/sim_main.hpp"
#include "support/tmux.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::shellQuoted;
using dustwick::testing::Tmux;

using dustwick::testing::linesOf;
using dustwick::testing::readFile;

using namespace std::chrono_literals;
using dustwick::testing::TemporaryDirectory;
using dustwick::testing::waitFor;

// "HH:MM:SS.mmm", with two or three digits of hours.
bool isClock(const std::string& text) {
  const std::size_t hours = text.size() == 13 ? 3 : 2;
  if (text.size() != hours + 10) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t at = i < hours ? 0 : i - hours;  // position within ":MM:SS.mmm"
    const char c = text[i];
    const bool ok = i < hours            ? std::isdigit(static_cast<unsigned char>(c))
                    : at == 0 || at == 3 ? c == ':'
                    : at == 6            ? c == '.'
                    : at == 1 || at == 4 ? c >= '0' && c <= '5'
                                         : std::isdigit(static_cast<unsigned char>(c));
    if (!ok) return false;
  }
  return true;
}

using testing::kMaps;

// Whether `signal` was sent to `pid` but not yet delivered. Two of one kind pending make one, so a
// test that means to send a second waits for the first to be taken.
bool signalPending(pid_t pid, int signal) {
  bool set = false;
  for (const auto& line : linesOf(readFile("/proc/" + std::to_string(pid) + "/status"))) {
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
      const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
      set = set || (mask >> (signal - 1) & 1u) != 0;
    }
  }
  return set;
}

struct Finished {
  bool exited = false;  // false when a signal ended it or it had to be killed
  int status = -1;
  std::string out;
  std::string err;
};

// dustwick-sim running in `dir` (its working directory), with standard input from /dev/null and
// standard output and error going to stdout.txt and stderr.txt there. A process still running
// when the object goes away is killed, so that no test leaves one behind.
class Program {
 public:
  Program(const TemporaryDirectory& dir, const std::vector<std::string>& args) : dir_{dir.path()} {
    // Everything the child needs is made before fork(): after it, only calls that are safe in a
    // copy of a threaded process.
    std::vector<std::string> storage{DUSTWICK_SIM_BINARY};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string outPath = dir_ + "/stdout.txt", errPath = dir_ + "/stderr.txt";
    pid_ = fork();
    if (pid_ == 0) {
      // The test runner's signal mask and ignored signals would be inherited through exec.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      signal(SIGINT, SIG_DFL);
      signal(SIGTERM, SIG_DFL);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || err < 0 || chdir(dir_.c_str()) != 0) _exit(126);
      dup2(in, STDIN_FILENO);
      dup2(out, STDOUT_FILENO);
      dup2(err, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }

  // Whether the program (not the test's copy before exec) has its own handler for `signal`: only
  // then does a signal test what the program does with it, rather than the default of dying.
  bool catches(int signal) const {
    const auto lines = linesOf(readFile("/proc/" + std::to_string(pid_) + "/status"));
    bool named = false, caught = false;
    for (const auto& line : lines) {
      if (line.starts_with("Name:")) named = line.ends_with("dustwick-sim");
      if (line.starts_with("SigCgt:")) {
        const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
        caught = (mask >> (signal - 1) & 1u) != 0;
      }
    }
    return named && caught;
  }

  void send(int signal) const { kill(pid_, signal); }

  bool pending(int signal) const { return signalPending(pid_, signal); }

  // Whether the program has not ended yet. It is left unreaped, for finish() to collect.
  bool running() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
  }

  // Waits for the end at most `limit`, then kills the process.
  Finished finish(Clock::duration limit) {
    Finished result;
    int status = 0;
    const bool ended = waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    result.exited = ended && WIFEXITED(status);
    result.status = result.exited ? WEXITSTATUS(status) : -1;
    result.out = readFile(dir_ + "/stdout.txt");
    result.err = readFile(dir_ + "/stderr.txt");
    return result;
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
};

// Starts the program, waits until it handles both signals (so the run is about to start or under
// way), gives it `headStart` of real time, sends `signal` and waits for the end.
Finished interrupted(const TemporaryDirectory& dir, const std::vector<std::string>& args,
                     int signal, Clock::duration headStart) {
  Program program{dir, args};
  EXPECT_TRUE(program.started());
  if (!program.started()) return {};
  const bool ready =
      waitFor([&] { return program.catches(SIGINT) && program.catches(SIGTERM); }, 10s, 5ms);
  EXPECT_TRUE(ready) << "the program never set up its signal handlers";
  steadyClock()->sleepFor(headStart);
  program.send(signal);
  return program.finish(20s);
}

struct SignalRow {
  const char* name;
  int signal;
  int status;  // 128 plus the signal, as a shell reports a process its signal ended
};
const std::vector<SignalRow> kSignals = {
    {"SIGINT", SIGINT, 130},
    {"SIGTERM", SIGTERM, 143},
};

// Thirty simulated days of a robot spinning on the spot: seconds of real time, long enough to be
// interrupted well before the end.
TEST(SimulatorProcess, ASignalStopsASingleRunWithItsSummaryAndNoOutputFile) {
  for (const auto& row : kSignals) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory dir;
    // The signal comes well inside the simulated part (over a second of real time), before the
    // JSON of thirty days is made.
    const Finished run = interrupted(dir,
                                     {kMaps + "/empty_room.map", "--fault", "front:stuck",
                                      "--duration", "2592000", "--json", "out.json"},
                                     row.signal, 200ms);
    EXPECT_TRUE(run.exited) << "ended by the signal itself or killed at the time limit";
    EXPECT_EQ(run.status, row.status);
    EXPECT_TRUE(run.out.starts_with("map            " + kMaps + "/empty_room.map")) << run.out;
    std::string outcome;
    for (const auto& line : linesOf(run.out)) {
      if (line.starts_with("outcome")) outcome = line;
    }
    EXPECT_TRUE(outcome.starts_with("outcome        interrupted at ") &&
                isClock(outcome.substr(std::string{"outcome        interrupted at "}.size())))
        << outcome;
    EXPECT_EQ(run.out.find("time up"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("coverage"), std::string::npos) << "the whole summary" << run.out;
    EXPECT_TRUE(run.err.starts_with("wall time")) << run.err;
    EXPECT_EQ(run.err.find("dustwick-sim:"), std::string::npos) << run.err;
    // Neither out.json nor a temporary file for it: only the captured streams.
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"stderr.txt", "stdout.txt"}));
  }
}

// Two maps times 100 000 seeds will not finish; a signal ends the batch after the runs under way.
TEST(SimulatorProcess, ASignalStopsABatchWithTheFinishedRunsInTheTableAndTheJson) {
  for (const auto& row : kSignals) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory dir;
    // Two threads at most, to keep the machine usable for the tests that run alongside.
    const Finished run =
        interrupted(dir,
                    {kMaps + "/empty_room.map", kMaps + "/living_room.map", "--seeds", "1..100000",
                     "--random-start", "--jobs", "2", "--json", "batch.json"},
                    row.signal, 1500ms);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, row.status);

    const auto lines = linesOf(run.out);
    ASSERT_GE(lines.size(), 5u) << run.out;
    std::size_t finished = 0, total = 0;
    int consumed = 0;
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "interrupted after %zu of %zu runs%n", &finished,
                          &total, &consumed),
              2)
        << run.out;
    ASSERT_EQ(static_cast<std::size_t>(consumed), lines[0].size()) << lines[0];
    EXPECT_EQ(total, 200'000u);
    EXPECT_GT(finished, 0u) << "runs were finished before the signal";
    EXPECT_LT(finished, total);
    // The table: a heading of two lines, then a row per map with its number of runs.
    EXPECT_TRUE(lines[1].starts_with("map ")) << lines[1];
    std::size_t inTable = 0;
    for (const std::string map : {"empty_room.map", "living_room.map"}) {
      const auto rowLine = std::find_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.starts_with(map); });
      ASSERT_NE(rowLine, lines.end()) << map << "\n" << run.out;
      inTable += std::stoul(rowLine->substr(map.size()));
    }
    EXPECT_EQ(inTable, finished) << "the table counts the finished runs";
    EXPECT_NE(run.err.find("for " + std::to_string(finished) + " runs"), std::string::npos)
        << run.err;

    ASSERT_EQ(dir.list(), (std::vector<std::string>{"batch.json", "stderr.txt", "stdout.txt"}))
        << "the JSON and no temporary file";
    nlohmann::json json;
    ASSERT_NO_THROW(json = nlohmann::json::parse(readFile(dir.path() + "/batch.json")));
    EXPECT_EQ(json.at("complete"), false);
    ASSERT_EQ(json.at("runs").size(), finished);
    // Runs start in order of seed, and none starts after the signal, so the finished runs are the
    // first seeds of the first map, without a gap, each run to its end.
    std::set<std::uint64_t> seeds;
    for (const auto& r : json.at("runs")) {
      EXPECT_TRUE(r.at("map").get<std::string>().ends_with("/empty_room.map")) << r.at("map");
      EXPECT_FALSE(r.at("outcome").get<std::string>().starts_with("interrupted")) << r;
      seeds.insert(r.at("seed").get<std::uint64_t>());
    }
    EXPECT_EQ(seeds.size(), finished);
    if (!seeds.empty()) {
      EXPECT_EQ(*seeds.begin(), 1u);
      EXPECT_EQ(*seeds.rbegin(), finished);
    }
  }
}

// The temporary files of outputs not yet written in `dir`: TARGET.tmp-XXXXXX.
std::vector<std::string> temporaryFiles(const TemporaryDirectory& dir) {
  std::vector<std::string> names;
  for (const auto& name : dir.list()) {
    if (name.find(".tmp-") != std::string::npos) names.push_back(name);
  }
  return names;
}

// A batch whose every run takes seconds of real time (a month of a robot spinning on the spot,
// integrated every millisecond). The first signal starts no further run but waits for the one
// under way; a second one, while it waits, must end the program at once: no table, no JSON or
// heatmap, and the temporary files made for them at the start removed.
TEST(SimulatorProcess, ASecondSignalWhileABatchWindsDownEndsItAtOnceWithoutTemporaryFiles) {
  const struct {
    const char* name;
    int signal;
    int status;
  } rows[] = {
      {"Ctrl-C twice", SIGINT, 130},
      {"SIGTERM twice", SIGTERM, 143},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory dir;
    Program program{dir,
                    {kMaps + "/empty_room.map", "--seeds", "1..1000", "--random-start", "--fault",
                     "front:stuck", "--duration", "2592000", "--step", "1", "--jobs", "1", "--json",
                     "batch.json", "--heatmap", "heat.svg"}};
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(
        waitFor([&] { return program.catches(SIGINT) && program.catches(SIGTERM); }, 10s, 5ms))
        << "the program never set up its signal handlers";
    ASSERT_TRUE(waitFor([&] { return temporaryFiles(dir).size() == 2; }, 10s))
        << "the JSON's and the heatmap's temporary files come before the first run";
    steadyClock()->sleepFor(200ms);

    program.send(row.signal);
    ASSERT_TRUE(waitFor([&] { return !program.pending(row.signal); }, 5s))
        << "the first signal was never delivered";
    steadyClock()->sleepFor(200ms);
    ASSERT_TRUE(program.running()) << "the first signal waits for the run under way";
    EXPECT_EQ(temporaryFiles(dir).size(), 2u) << "nothing is written or removed yet";

    const auto clock = steadyClock();
    const auto second = clock->now();
    program.send(row.signal);
    const Finished run = program.finish(5s);
    const auto took = clock->now() - second;
    EXPECT_TRUE(run.exited) << "killed at the time limit";
    EXPECT_EQ(run.status, row.status);
    EXPECT_LT(took, 2s) << "at once, not once the run under way is over";
    EXPECT_EQ(run.out.find("interrupted after"), std::string::npos)
        << "the program ended before its table: " << run.out;
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"stderr.txt", "stdout.txt"}))
        << "no JSON, heatmap or temporary file";
  }
}

// --- Controller programs ------------------------------------------------------------------------

const std::string kTestController = DUSTWICK_TEST_CONTROLLER;

// Whether a process no longer runs: gone, or a zombie waiting for a parent that does not reap.
bool processEnded(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// The first signal does not reach the program as a signal (it runs in a group of its own): the
// simulator passes it on through the protocol, where it stops the built-in controller, and the
// program shuts down in its own way.
TEST(SimulatorProcess, TheFirstSignalReachesAControllerProgramAsStopAndItShutsDown) {
  for (const auto& row : kSignals) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory dir;
    const std::string command = kTestController + " 'pid=" + dir.path() +
                                "/pid' read 'until-stop=sleep 1' 'ask=stopCleaning' " +
                                "'ask=report 시스템 종료' 'ask=end'";
    const Finished run =
        interrupted(dir,
                    {kMaps + "/empty_room.map", "--duration", "2592000", "--trace", "--no-picture",
                     "--json", "out.json", "--controller", command},
                    row.signal, 300ms);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, row.status);
    std::string outcome, last;
    for (const auto& line : linesOf(run.out)) {
      if (line.starts_with("outcome")) outcome = line;
      if (line.ends_with("]시스템 종료")) last = line;
    }
    const std::string prefix = "outcome        interrupted at ";
    ASSERT_TRUE(outcome.starts_with(prefix)) << run.out;
    const std::string at = outcome.substr(prefix.size());
    EXPECT_TRUE(isClock(at)) << outcome;
    EXPECT_EQ(last, at + " [Controller]시스템 종료") << "the program's shutdown, at the stop";
    EXPECT_EQ(run.err.find("dustwick-sim:"), std::string::npos) << run.err;
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"pid", "stderr.txt", "stdout.txt"}));
    EXPECT_TRUE(processEnded(static_cast<pid_t>(std::stol(readFile(dir.path() + "/pid")))));
  }
}

// A batch whose programs hang: the first signal starts no further run and waits for those under
// way, whose programs never answer; the second must end the simulator at once and kill every
// program's group from the signal handler, grandchildren included, so that none outlives it.
TEST(SimulatorProcess, ASecondSignalKillsTheControllerProgramsOfABatch) {
  for (const auto& row : kSignals) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory dir;
    const std::string pids = dir.path() + "/pids";
    std::filesystem::create_directory(pids);
    const std::string command =
        kTestController + " 'pid-in=" + pids + "' 'grandchild-in=" + pids + "' read hang";
    Program program{dir,
                    {kMaps + "/empty_room.map", "--seeds", "1..100", "--jobs", "2", "--json",
                     "batch.json", "--controller", command, "--controller-timeout", "60"}};
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(
        waitFor([&] { return program.catches(SIGINT) && program.catches(SIGTERM); }, 10s, 5ms));
    auto started = [&] {
      std::vector<pid_t> ids;
      for (const auto& entry : std::filesystem::directory_iterator{pids}) {
        const std::string text = readFile(entry.path().string());
        if (text.ends_with("\n")) ids.push_back(static_cast<pid_t>(std::stol(text)));
      }
      return ids;
    };
    ASSERT_TRUE(waitFor([&] { return started().size() == 4; }, 10s))
        << "two programs under way, each with a process of its own";

    program.send(row.signal);
    ASSERT_TRUE(waitFor([&] { return !program.pending(row.signal); }, 5s));
    steadyClock()->sleepFor(200ms);
    ASSERT_TRUE(program.running()) << "the first signal waits for the runs under way";
    for (const pid_t pid : started()) EXPECT_FALSE(processEnded(pid)) << pid << " still runs";

    program.send(row.signal);
    const Finished run = program.finish(5s);
    EXPECT_TRUE(run.exited) << "killed at the time limit";
    EXPECT_EQ(run.status, row.status);
    for (const pid_t pid : started()) {
      EXPECT_TRUE(waitFor([&] { return processEnded(pid); }, 5s)) << pid << " outlived the run";
    }
    EXPECT_EQ(started().size(), 4u) << "no run started after the first signal";
    EXPECT_EQ(dir.list(), (std::vector<std::string>{"pids", "stderr.txt", "stdout.txt"}))
        << "no JSON and no temporary file";
  }
}

// --- A live run in a real terminal (tmux) -------------------------------------------------------

TEST(SimulatorProcess, CtrlCInALiveRunShowsInterruptedNotTimeUp) {
  if (!Tmux::installed()) GTEST_SKIP() << "tmux is not installed, and a live run needs a terminal";
  TemporaryDirectory dir;
  const Tmux tmux{dir};
  // The shell catches Ctrl-C only to wait for the program (which gets the signal too), then
  // reports how it ended and keeps the pane open to be read. At real-time pace the run would take
  // half an hour.
  ASSERT_TRUE(tmux.start("trap true INT; " + shellQuoted(DUSTWICK_SIM_BINARY) + " " +
                         shellQuoted(kMaps + "/empty_room.map") +
                         " --live --speed 1; echo \"exit status $?\"; sleep 10"));
  const bool viewUp = waitFor(
      [&] { return tmux.run("display-message -p -t live '#{alternate_on}'") == "1\n"; }, 5s, 50ms);
  ASSERT_TRUE(viewUp) << tmux.run("capture-pane -p -t live");
  steadyClock()->sleepFor(1s);

  tmux.run("send-keys -t live C-c");
  const auto [ended, after] = tmux.waitForExit(5s, 50ms);
  ASSERT_TRUE(ended) << "still running after Ctrl-C:\n" << after;
  EXPECT_NE(after.find("exit status 130"), std::string::npos) << after;
  // About a second of simulated time at real-time pace; under a minute whatever the load.
  const auto outcome = after.find("outcome");
  ASSERT_NE(outcome, std::string::npos) << after;
  const auto interruptedAt = after.find("interrupted at ", outcome);
  ASSERT_NE(interruptedAt, std::string::npos) << after;
  EXPECT_TRUE(isClock(after.substr(interruptedAt + 15, 12))) << after;
  EXPECT_EQ(after.substr(interruptedAt + 15, 6), "00:00:") << after;
  EXPECT_EQ(after.find("time up"), std::string::npos) << after;
}

// Ctrl-C in a terminal goes to the foreground process group. A controller program runs in a group
// of its own, so it never sees the signal (it would die of it); the simulator passes the stop on
// through the protocol, and the program shuts down and ends the run as it likes.
TEST(SimulatorProcess, CtrlCInALiveRunReachesAControllerProgramOnlyThroughTheProtocol) {
  if (!Tmux::installed()) GTEST_SKIP() << "tmux is not installed, and a live run needs a terminal";
  TemporaryDirectory dir;
  const Tmux tmux{dir};
  const std::string program = kTestController + " 'pid=" + dir.path() +
                              "/pid' read 'until-stop=sleep 0.5' 'ask=stopCleaning' " +
                              "'ask=report 시스템 종료' 'ask=end'";
  ASSERT_TRUE(tmux.start("trap true INT; " + shellQuoted(DUSTWICK_SIM_BINARY) + " " +
                         shellQuoted(kMaps + "/empty_room.map") +
                         " --live --speed 1 --controller " + shellQuoted(program) +
                         "; echo \"exit status $?\"; sleep 10"));
  const bool viewUp = waitFor(
      [&] { return tmux.run("display-message -p -t live '#{alternate_on}'") == "1\n"; }, 5s, 50ms);
  ASSERT_TRUE(viewUp) << tmux.run("capture-pane -p -t live");
  steadyClock()->sleepFor(1s);

  tmux.run("send-keys -t live C-c");
  const auto [ended, after] = tmux.waitForExit(5s, 50ms);
  ASSERT_TRUE(ended) << "still running after Ctrl-C:\n" << after;
  EXPECT_NE(after.find("exit status 130"), std::string::npos) << after;
  EXPECT_NE(after.find("outcome        interrupted at 00:00:"), std::string::npos) << after;
  EXPECT_EQ(after.find("dustwick-sim: controller"), std::string::npos)
      << "the program was not refused, as one killed by the signal would be:\n"
      << after;
  EXPECT_TRUE(processEnded(static_cast<pid_t>(std::stol(readFile(dir.path() + "/pid")))));
}

// The shell in a tmux pane runs dustwick-sim in `dir`, then reports its exit status and keeps
// the pane open to be read.
std::string inPane(const TemporaryDirectory& dir, const std::string& setup,
                   const std::string& args) {
  return "cd " + shellQuoted(dir.path()) + " && " + setup + "trap true INT; " +
         shellQuoted(DUSTWICK_SIM_BINARY) + " " + shellQuoted(kMaps + "/empty_room.map") + " " +
         args + "; echo \"exit status $?\"; sleep 10";
}

// A live run at its slowest shows a step of 0.1 s over 10 s of real time. Ctrl-C ends it at once,
// not when that wait is over, with the summary of an interrupted run and no output file.
TEST(SimulatorProcess, CtrlCInASlowLiveRunEndsItWithoutWaitingOutTheStep) {
  if (!Tmux::installed()) GTEST_SKIP() << "tmux is not installed, and a live run needs a terminal";
  TemporaryDirectory dir;
  const Tmux tmux{dir};
  ASSERT_TRUE(tmux.start(inPane(dir, "", "--live --speed 0.01 --step 100 --json out.json")));
  const bool viewUp = waitFor([&] { return tmux.format("#{alternate_on}") == "1"; }, 5s, 50ms);
  ASSERT_TRUE(viewUp) << tmux.run("capture-pane -p -t live");
  ASSERT_EQ(temporaryFiles(dir).size(), 1u) << "the JSON's temporary file comes before the run";
  steadyClock()->sleepFor(300ms);

  const auto clock = steadyClock();
  const auto sent = clock->now();
  tmux.run("send-keys -t live C-c");
  ASSERT_TRUE(tmux.waitForExit(8s, 20ms).exited) << tmux.run("capture-pane -p -S - -t live");
  EXPECT_LT(clock->now() - sent, 3s) << "well before the step's wait of 10 s is over";
  const std::string after = tmux.run("capture-pane -p -S - -t live");
  EXPECT_NE(after.find("exit status 130"), std::string::npos) << after;
  EXPECT_NE(after.find("outcome        interrupted at 00:00:00."), std::string::npos) << after;
  EXPECT_EQ(tmux.format("#{alternate_on} #{cursor_flag}"), "0 1") << "normal screen and cursor";
  EXPECT_TRUE(temporaryFiles(dir).empty());
  for (const auto& name : dir.list()) EXPECT_NE(name, "out.json") << "an interrupted run's file";
}

// The value of `field` ("PPid", "Name") in /proc/PID/status, or "".
std::string statusField(pid_t pid, const std::string& field) {
  for (const auto& line : linesOf(readFile("/proc/" + std::to_string(pid) + "/status"))) {
    if (line.starts_with(field + ":")) {
      const auto value = line.find_first_not_of(" \t", field.size() + 1);
      return value == std::string::npos ? "" : line.substr(value);
    }
  }
  return "";
}

// The dustwick-sim that the shell `parent` started, or -1.
pid_t programOf(pid_t parent) {
  for (const auto& entry : std::filesystem::directory_iterator{"/proc"}) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const auto pid = static_cast<pid_t>(std::stol(name));
    if (statusField(pid, "PPid") == std::to_string(parent) &&
        statusField(pid, "Name") == "dustwick-sim") {
      return pid;
    }
  }
  return -1;
}

// Whether `pid` is blocked in write(2) on its standard output; nullopt where the kernel does not
// tell (/proc/PID/syscall needs the right to trace the process).
std::optional<bool> writingToStandardOutput(pid_t pid) {
  std::ifstream in{"/proc/" + std::to_string(pid) + "/syscall"};
  std::string first;
  std::string fd;
  if (!(in >> first)) return std::nullopt;
  // A task on a CPU at the moment reads "running": it is not waiting in anything yet.
  if (first == "running") return false;
  long number = -1;
  try {
    number = std::stol(first);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  in >> fd;
  return number == SYS_write && fd == "0x1";
}

// A live run whose terminal takes no output for the moment (its output held, as by Ctrl-S) waits
// in writing a frame, where the first Ctrl-C can only ask it to stop. A second Ctrl-C must end the
// program at once, as it does without --live: the temporary file made for the JSON goes at once,
// and the terminal is put back as soon as it takes output again, before the program exits.
TEST(SimulatorProcess, ASecondCtrlCInALiveRunEndsItAtOnceWithoutTemporaryFiles) {
  if (!Tmux::installed()) GTEST_SKIP() << "tmux is not installed, and a live run needs a terminal";
  TemporaryDirectory dir;
  const Tmux tmux{dir};
  // With IXON, Ctrl-C would let the held output go again.
  ASSERT_TRUE(tmux.start(inPane(dir, "stty -ixon && ", "--live --speed 10 --json out.json")));
  const bool viewUp = waitFor([&] { return tmux.format("#{alternate_on}") == "1"; }, 5s, 50ms);
  ASSERT_TRUE(viewUp) << tmux.run("capture-pane -p -t live");
  ASSERT_EQ(temporaryFiles(dir).size(), 1u) << "the JSON's temporary file comes before the run";
  const pid_t program = programOf(static_cast<pid_t>(std::stol(tmux.format("#{pane_pid}"))));
  ASSERT_GT(program, 0) << "no dustwick-sim under the pane's shell";

  const int tty = open(tmux.format("#{pane_tty}").c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(tty, 0) << "cannot open the pane's terminal";
  ASSERT_EQ(tcflow(tty, TCOOFF), 0);
  if (!writingToStandardOutput(program)) {
    tcflow(tty, TCOON);
    close(tty);
    GTEST_SKIP() << "/proc does not tell what the program waits in";
  }
  const bool held = waitFor([&] { return writingToStandardOutput(program) == true; }, 5s, 5ms);
  EXPECT_TRUE(held) << "the view never waited on its held output";

  tmux.run("send-keys -t live C-c");
  EXPECT_TRUE(waitFor([&] { return !signalPending(program, SIGINT); }, 5s));
  steadyClock()->sleepFor(200ms);
  const std::string state = statusField(program, "State");
  EXPECT_TRUE(!state.empty() && state[0] != 'Z') << "the first Ctrl-C only asks: " << state;
  EXPECT_EQ(temporaryFiles(dir).size(), 1u) << "nothing is removed yet";

  tmux.run("send-keys -t live C-c");
  EXPECT_TRUE(waitFor([&] { return temporaryFiles(dir).empty(); }, 2s))
      << "at once, while the terminal still holds the output";
  EXPECT_EQ(tcflow(tty, TCOON), 0);
  close(tty);
  ASSERT_TRUE(tmux.waitForExit(3s, 20ms).exited)
      << "still running once the terminal took output again:\n"
      << tmux.run("capture-pane -p -S - -t live");
  const std::string after = tmux.run("capture-pane -p -S - -t live");
  EXPECT_NE(after.find("exit status 130"), std::string::npos) << after;
  EXPECT_EQ(after.find("outcome"), std::string::npos) << "the program ended before its summary";
  EXPECT_EQ(tmux.format("#{alternate_on} #{cursor_flag}"), "0 1") << "normal screen and cursor";
  for (const auto& name : dir.list()) EXPECT_NE(name, "out.json") << "an interrupted run's file";
}

}  // namespace
}  // namespace dustwick::sim
