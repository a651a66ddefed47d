#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace dustwick::sim {

// How a child process ended.
struct ChildExit {
  bool exited = false;  // by exit(): `status` holds its status; otherwise a signal ended it
  int status = 0;
  int signal = 0;
};
// "exited with status 3", "was killed by signal 11 (SIGSEGV)".
std::string describeExit(const ChildExit& exit);

// A program started with pipes for its standard input and output (and, when asked, standard error),
// in a process group of its own, with no other descriptor of ours: only 0, 1 and 2 are open in it.
// The group is registered with the interrupt handler, so that a second Ctrl-C kills it. The object
// owns the process: when it goes, the whole group is killed (SIGKILL) and the child reaped, so
// that no process outlives the run that started it.
class ChildProcess {
 public:
  struct StartError {
    int error;  // errno
  };

  // Starts `words` (the first searched in PATH, as execvp does) with the environment of this
  // program. Throws StartError when it cannot be started (not found, not executable).
  ChildProcess(const std::vector<std::string>& words, bool pipeStandardError);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Our ends of the pipes, -1 once closed (or, for errors(), when not piped). Reads from input and
  // output block; errors() does not.
  int input() const { return input_; }
  int output() const { return output_; }
  int errors() const { return errors_; }
  // Readable once the child has ended; -1 where the system cannot tell this way.
  int exitDescriptor() const { return exitFd_; }

  void closeInput();
  void closeOutput();
  void closeErrors();

  // Whether the child has ended (it is not reaped: its exit can still be read).
  bool hasEnded() const;

  // How the child ended, if it has by `deadline` (without reaping it); none if it is still running
  // then. A past deadline only looks.
  std::optional<ChildExit> waitForExit(std::chrono::steady_clock::time_point deadline);

  // Kills the whole group (SIGKILL) and reaps the child. Nothing of it remains afterwards.
  void end();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  int exitFd_ = -1;
};

}  // namespace dustwick::sim
