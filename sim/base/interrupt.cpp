#include "sim/base/interrupt.hpp"

#include <unistd.h>

#include <csignal>

#include "sim/base/output_file.hpp"

namespace dustwick::sim {

namespace {

volatile std::sig_atomic_t gSignal = 0;
struct sigaction gPreviousInt {
}, gPreviousTerm{};

void onSignal(int signal) {
  if (gSignal != 0) {
    // Asked twice: the run is not stopping soon enough for the user. Only async-signal-safe
    // calls from here on.
    removeTemporaryOutputFiles();
    _exit(128 + signal);
  }
  gSignal = signal;
}

}  // namespace

InterruptGuard::InterruptGuard() {
  gSignal = 0;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;  // output and sleeps carry on; the run checks the flag
  sigaction(SIGINT, &action, &gPreviousInt);
  sigaction(SIGTERM, &action, &gPreviousTerm);
}

InterruptGuard::~InterruptGuard() {
  sigaction(SIGINT, &gPreviousInt, nullptr);
  sigaction(SIGTERM, &gPreviousTerm, nullptr);
}

int interruptSignal() {
  return gSignal;
}

void requestInterrupt(int signal) {
  gSignal = signal;
}

void clearInterrupt() {
  gSignal = 0;
}

}  // namespace dustwick::sim
