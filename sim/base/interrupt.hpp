#pragma once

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

}  // namespace dustwick::sim
