#pragma once

namespace dustwick::sim {

// Ctrl-C (SIGINT) and SIGTERM end a run cleanly. While a guard lives, the first signal only asks
// the run to stop: it finishes the step it is in, reports what it did, and the program exits with
// 128 plus the signal's number. A second signal gives up at once, after removing any temporary
// output file.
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

}  // namespace dustwick::sim
