#include "sim/program/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "sim/base/interrupt.hpp"

extern char** environ;

namespace dustwick::sim {

namespace {

void closeDescriptor(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// A descriptor at 3 or above, closed on exec: only the file actions' dup2 hands an end of a pipe
// to the child, and never one that already sits at 0, 1 or 2 (dup2 onto itself would leave it
// marked close-on-exec).
int aboveStandardStreams(int fd) {
  if (fd >= 3) return fd;
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  const int error = errno;
  ::close(fd);
  if (moved < 0) throw ChildProcess::StartError{error};
  return moved;
}

struct Pipe {
  int read = -1;
  int write = -1;

  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw ChildProcess::StartError{errno};
    read = fds[0];
    write = fds[1];
    try {
      read = aboveStandardStreams(read);
      write = aboveStandardStreams(write);
    } catch (...) {
      closeDescriptor(read);
      closeDescriptor(write);
      throw;
    }
  }
  ~Pipe() {
    closeDescriptor(read);
    closeDescriptor(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // Takes one end out of the pipe's keeping.
  static int take(int& end) {
    const int fd = end;
    end = -1;
    return fd;
  }
};

void setNonBlocking(int fd) {
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The spawn's settings, released however the start ends.
struct SpawnSettings {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;

  SpawnSettings() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;
};

}  // namespace

std::string describeExit(const ChildExit& exit) {
  if (exit.exited) return "exited with status " + std::to_string(exit.status);
  std::string text = "was killed by signal " + std::to_string(exit.signal);
  if (const char* name = sigabbrev_np(exit.signal)) text += std::string{" (SIG"} + name + ")";
  return text;
}

ChildProcess::ChildProcess(const std::vector<std::string>& words, bool pipeStandardError) {
  // A SIGCHLD ignored by whoever started us would have the system reap the child at once, and its
  // exit could no longer be seen or named.
  struct sigaction childSignal {};
  if (::sigaction(SIGCHLD, nullptr, &childSignal) == 0 && childSignal.sa_handler == SIG_IGN) {
    ::signal(SIGCHLD, SIG_DFL);
  }
  Pipe in, out;
  std::optional<Pipe> err;
  if (pipeStandardError) err.emplace();

  SpawnSettings spawn;
  posix_spawn_file_actions_adddup2(&spawn.actions, in.read, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&spawn.actions, out.write, STDOUT_FILENO);
  if (err) posix_spawn_file_actions_adddup2(&spawn.actions, err->write, STDERR_FILENO);
  // Whatever else this program has open (a map, an output's temporary file, another run's pipes
  // in a batch, descriptors it was started with) stays out of the child.
  posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 3);
  // A group of its own, so that the terminal's Ctrl-C reaches only us; and no signal blocked, as
  // this thread may have them while it starts the child.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&spawn.attributes, 0);
  posix_spawnattr_setsigmask(&spawn.attributes, &none);

  std::vector<std::string> storage = words;
  std::vector<char*> argv;
  for (auto& word : storage) argv.push_back(word.data());
  argv.push_back(nullptr);

  {
    ChildStart start;
    const int error =
        ::posix_spawnp(&pid_, argv[0], &spawn.actions, &spawn.attributes, argv.data(), environ);
    if (error != 0) {
      pid_ = -1;
      throw StartError{error};
    }
    if (!start.registerGroup(pid_)) {
      ::kill(-pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
      throw StartError{EAGAIN};
    }
  }
  input_ = Pipe::take(in.write);
  output_ = Pipe::take(out.read);
  if (err) errors_ = Pipe::take(err->read);
  // The serving thread blocks on input and output; errors are read by a watch that polls.
  if (errors_ >= 0) setNonBlocking(errors_);
  // Called directly: this C library's <sys/pidfd.h> declares pidfd_open without C linkage for C++.
  exitFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::~ChildProcess() {
  end();
}

void ChildProcess::closeInput() {
  closeDescriptor(input_);
}
void ChildProcess::closeOutput() {
  closeDescriptor(output_);
}
void ChildProcess::closeErrors() {
  closeDescriptor(errors_);
}

bool ChildProcess::hasEnded() const {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

std::optional<ChildExit> ChildProcess::waitForExit(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid_) {
      if (info.si_code == CLD_EXITED) return ChildExit{.exited = true, .status = info.si_status};
      return ChildExit{.signal = info.si_status};
    }
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    if (exitFd_ >= 0) {
      pollfd fd{exitFd_, POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(ms));
    } else {
      // No process descriptor: look again every 2 ms.
      const timespec pause{0, 2'000'000};
      ::nanosleep(&pause, nullptr);
    }
  }
}

void ChildProcess::end() {
  if (pid_ > 0) {
    // Killed before it is reaped, so that its number cannot yet belong to another process.
    ::kill(-pid_, SIGKILL);
    unregisterChildGroup(pid_);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  closeDescriptor(input_);
  closeDescriptor(output_);
  closeDescriptor(errors_);
  closeDescriptor(exitFd_);
}

}  // namespace dustwick::sim
