// Ctrl-C and SIGTERM as the program takes them: the first asks the run to stop, the second ends
// the program at once, removing temporary output files and putting back a terminal a view changed.
#include "sim/base/interrupt.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/base/output_file.hpp"
#include "support/process.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::readFile;
using dustwick::testing::TemporaryDirectory;

// Runs `body` in a child process; returns its exit status, or -1 if a signal ended it.
int statusOfChild(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct InterruptRow {
  const char* name;
  int signal;
  int status;  // 128 plus the signal, as a shell reports a process its signal ended
};
const InterruptRow kInterruptSignals[] = {
    {"SIGINT", SIGINT, 130},
    {"SIGTERM", SIGTERM, 143},
};

TEST(Interrupt, TheFirstSignalOnlyAsksTheRunToStop) {
  for (const auto& row : kInterruptSignals) {
    SCOPED_TRACE(row.name);
    const InterruptGuard guard;
    EXPECT_EQ(interruptSignal(), 0);
    std::raise(row.signal);
    EXPECT_EQ(interruptSignal(), row.signal);
    clearInterrupt();
  }
}

TEST(Interrupt, ASecondSignalRemovesTemporaryFilesPutsTheTerminalBackAndExits) {
  for (const auto& row : kInterruptSignals) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory dir;
    const std::string terminal = dir.path() + "/terminal";
    const int status = statusOfChild([&] {
      const int fd = open(terminal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const InterruptGuard guard;
      const OutputFile json{dir.path() + "/out.json"};
      setTerminalRestore(fd, "\x1b[?25h\x1b[?1049l");
      std::raise(row.signal);
      std::raise(row.signal);
      _exit(1);
    });
    EXPECT_EQ(status, row.status);
    EXPECT_EQ(readFile(terminal), "\x1b[?25h\x1b[?1049l");
    EXPECT_EQ(dir.list(), std::vector<std::string>{"terminal"}) << "no temporary file is left";
  }
}

TEST(Interrupt, OnlyTheLatestWayBackIsWrittenAndAClearedOneNot) {
  TemporaryDirectory dir;
  const std::string terminal = dir.path() + "/terminal";
  auto secondSignalAfter = [&](const std::function<void(int fd)>& setUp) {
    return statusOfChild([&] {
      const int fd = open(terminal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const InterruptGuard guard;
      setUp(fd);
      std::raise(SIGINT);
      std::raise(SIGINT);
      _exit(1);
    });
  };
  EXPECT_EQ(secondSignalAfter([](int fd) {
              setTerminalRestore(fd, "a longer first set");
              setTerminalRestore(fd, "second");
            }),
            130);
  EXPECT_EQ(readFile(terminal), "second");
  EXPECT_EQ(secondSignalAfter([](int fd) {
              setTerminalRestore(fd, "set");
              clearTerminalRestore();
            }),
            130);
  EXPECT_EQ(readFile(terminal), "");
}

TEST(Interrupt, AWayBackLongerThanTheHandlerKeepsIsRefused) {
  EXPECT_THROW(setTerminalRestore(1, std::string(kMaxTerminalRestoreBytes + 1, 'x')),
               std::invalid_argument);
  EXPECT_NO_THROW(setTerminalRestore(1, std::string(kMaxTerminalRestoreBytes, 'x')));
  clearTerminalRestore();
}

// Whether a process no longer runs: gone, or a zombie waiting for a parent that does not reap.
bool processEnded(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// A controller program's process group, registered as a child is started, is killed by a second
// signal before the program exits: every process in it, not only the one started.
TEST(Interrupt, ASecondSignalKillsTheRegisteredChildGroups) {
  for (const auto& row : kInterruptSignals) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory dir;
    const std::string ids = dir.path() + "/ids";
    const int status = statusOfChild([&] {
      const InterruptGuard guard;
      std::string text;
      for (int group = 0; group < 2; ++group) {
        const ChildStart start;
        // A leader and a second member of its group, both waiting to be killed.
        pid_t members[2] = {0, 0};
        for (pid_t& member : members) {
          const pid_t group = members[0];
          member = fork();
          if (member == 0) {
            setpgid(0, group);
            for (;;) pause();
          }
          setpgid(member, group == 0 ? member : group);
          text += std::to_string(member) + "\n";
        }
        if (!start.registerGroup(members[0])) _exit(2);
      }
      if (registeredChildGroups() != 2) _exit(3);
      std::ofstream{ids} << text;
      std::raise(row.signal);
      std::raise(row.signal);
      _exit(1);
    });
    EXPECT_EQ(status, row.status);
    const auto processes = dustwick::testing::linesOf(readFile(ids));
    EXPECT_EQ(processes.size(), 4u);
    for (const auto& line : processes) {
      const pid_t pid = static_cast<pid_t>(std::stol(line));
      EXPECT_TRUE(
          dustwick::testing::waitFor([&] { return processEnded(pid); }, std::chrono::seconds{5}))
          << pid;
    }
  }
}

TEST(Interrupt, AGroupLeavesTheTableWhenItIsUnregistered) {
  const pid_t made_up = 999'999'999;
  {
    const ChildStart start;
    ASSERT_TRUE(start.registerGroup(made_up));
  }
  EXPECT_EQ(registeredChildGroups(), 1u);
  unregisterChildGroup(made_up);
  EXPECT_EQ(registeredChildGroups(), 0u);
}

}  // namespace
}  // namespace dustwick::sim
