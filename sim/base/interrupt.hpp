#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace dustwick::sim {

// Ctrl-C (SIGINT) and SIGTERM end a run cleanly. While a guard lives, the first signal only asks
// the run to stop: it finishes the step it is in, reports what it did, and the program exits with
// 128 plus the signal's number. A second signal gives up at once: it removes any temporary output
// file, puts back the terminal a view has changed (see setTerminalRestore) and exits with 128 plus
// its number. This is the program's only handler for these signals, whatever mode it runs in.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};

// The signal that asked the run to stop, or 0.
int interruptSignal();
// Asks the run to stop as `signal` would; for callers without a real signal to send.
void requestInterrupt(int signal);
void clearInterrupt();

// The most bytes setTerminalRestore() keeps: a few escape sequences.
inline constexpr std::size_t kMaxTerminalRestoreBytes = 64;

// `bytes` to write to `fd` should a second signal end the program while a view has the terminal
// (its alternate screen, a hidden cursor): the handler cannot ask the view, so the view says
// beforehand. They are copied into storage the handler reads without allocating. Replaces what
// was set before; throws std::invalid_argument above kMaxTerminalRestoreBytes.
void setTerminalRestore(int fd, std::string_view bytes);
// The terminal is the view's no longer: a second signal leaves it alone.
void clearTerminalRestore();

// Controller programs run as child processes, each in a process group of its own, so that the
// terminal's Ctrl-C reaches only this program, which passes it on through the controller protocol.
// A second signal cannot wait for that: it kills every registered group with SIGKILL before the
// program ends, so that no child outlives it. The table holds this many groups: a batch runs one
// child per thread, and --jobs allows 1024 threads.
inline constexpr std::size_t kMaxChildGroups = 1024;

// Held by a thread from just before it starts a child until the child's group is registered (or
// the start has failed). A second signal that comes meanwhile waits for it before it kills the
// groups, so that a child started at that very moment is killed too; and the holder's own thread
// takes no SIGINT or SIGTERM while it holds one, so the handler never waits for itself. Once a
// second signal is being handled, a new ChildStart never returns: the program is ending.
class ChildStart {
 public:
  ChildStart();
  ~ChildStart();
  ChildStart(const ChildStart&) = delete;
  ChildStart& operator=(const ChildStart&) = delete;

  // Adds `group` to the groups a second signal kills; false when the table is full.
  bool registerGroup(pid_t group) const;

 private:
  sigset_t previousMask_;
};

// Takes `group` out of the table, once the group has been killed or has ended.
void unregisterChildGroup(pid_t group);
// The groups registered now, for tests.
std::size_t registeredChildGroups();

}  // namespace dustwick::sim
