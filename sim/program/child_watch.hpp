#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "sim/program/child_process.hpp"

namespace dustwick::sim {

// Watches a controller program from a thread of its own, so that the thread serving its commands
// can simply block in read(2) and write(2), two system calls per command. The watch
//   - kills the program's group once it owes a command for longer than the timeout, which ends
//     the serving thread's read;
//   - kills the group when the program itself has ended but something it started still holds its
//     output open, with the same effect;
//   - copies the program's standard error, when piped, a whole line at a time.
class ChildWatch {
 public:
  // `errorLine` is given each line of the child's standard error without its "\n" (a line longer
  // than `longestLine` is cut there); none when its standard error is not piped.
  ChildWatch(const ChildProcess& child, std::chrono::nanoseconds timeout,
             std::function<void(std::string_view)> errorLine, std::size_t longestLine);
  ~ChildWatch();
  ChildWatch(const ChildWatch&) = delete;
  ChildWatch& operator=(const ChildWatch&) = delete;

  // The program owes a command from now on, within the timeout.
  void awaitCommand();
  // Nothing is owed while the simulation works. False when the watch gave up first: the program
  // was too slow and has been killed.
  bool commandCame();

  // Ends the thread once it has copied what the program's standard error holds now. Idempotent.
  void stop();

 private:
  static constexpr std::int64_t kNothingOwed = 0;
  static constexpr std::int64_t kGaveUp = -1;

  void watch();
  void copyErrors(bool all);

  const ChildProcess& child_;
  std::chrono::nanoseconds timeout_;
  std::function<void(std::string_view)> errorLine_;
  std::size_t longestLine_;
  // When the owed command is due, in steady-clock nanoseconds; or kNothingOwed, or kGaveUp.
  std::atomic<std::int64_t> deadline_{kNothingOwed};
  int wake_ = -1;  // an eventfd that tells the thread to stop
  bool errorsOpen_ = true;
  std::string errorBuffer_;
  std::thread thread_;
};

}  // namespace dustwick::sim
