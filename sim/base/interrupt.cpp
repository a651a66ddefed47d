#include "sim/base/interrupt.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "sim/base/output_file.hpp"

namespace dustwick::sim {

namespace {

volatile std::sig_atomic_t gSignal = 0;
struct sigaction gPreviousInt {
}, gPreviousTerm{};

// The terminal's way back, for the handler. The length is set to 0 before the bytes change and
// to their count after, so a handler that interrupts an update writes all of one set or nothing.
std::array<char, kMaxTerminalRestoreBytes> gRestoreBytes{};
std::atomic<std::size_t> gRestoreLength{0};
std::atomic<int> gRestoreFd{-1};
static_assert(std::atomic<std::size_t>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "a signal handler may only read lock-free atomics");

// The process groups of running controller programs; 0 marks a free entry. `gStartingChildren`
// counts the threads that hold a ChildStart, `gKillingChildren` is set once a second signal is
// being handled.
std::array<std::atomic<pid_t>, kMaxChildGroups> gChildGroups{};
std::atomic<int> gStartingChildren{0};
std::atomic<int> gKillingChildren{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

// Only kill(2) and lock-free atomics: async-signal-safe.
void killChildGroups() noexcept {
  for (auto& group : gChildGroups) {
    const pid_t g = group.load();
    if (g > 0) ::kill(-g, SIGKILL);
  }
}

// Kills every child's group, also one whose start is under way on another thread at this moment:
// that thread registers it and lets go of its ChildStart within the time an exec takes.
void endChildren() noexcept {
  gKillingChildren.store(1);
  killChildGroups();
  while (gStartingChildren.load() > 0) {
  }
  killChildGroups();
}

// Only write(2): async-signal-safe. A terminal whose output is held (Ctrl-S) takes the bytes once
// it is let go.
void restoreTerminal() noexcept {
  const std::size_t length = gRestoreLength.load();
  const int fd = gRestoreFd.load();
  if (length == 0 || fd < 0) return;
  std::size_t written = 0;
  while (written < length) {
    const ssize_t n = ::write(fd, gRestoreBytes.data() + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    written += static_cast<std::size_t>(n);
  }
}

void onSignal(int signal) {
  if (gSignal != 0) {
    // Asked twice: the run is not stopping soon enough for the user. Only async-signal-safe
    // calls from here on. The files go first: they matter even if the terminal cannot take the
    // bytes at the moment.
    removeTemporaryOutputFiles();
    restoreTerminal();
    endChildren();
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

void setTerminalRestore(int fd, std::string_view bytes) {
  if (bytes.size() > kMaxTerminalRestoreBytes) {
    throw std::invalid_argument{"a terminal's way back must fit in a few escape sequences"};
  }
  gRestoreLength.store(0);
  // The handler runs on this thread: only the compiler could reorder the copy around the stores.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::copy(bytes.begin(), bytes.end(), gRestoreBytes.begin());
  gRestoreFd.store(fd);
  gRestoreLength.store(bytes.size());
}

void clearTerminalRestore() {
  gRestoreLength.store(0);
  gRestoreFd.store(-1);
}

namespace {

sigset_t interruptSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

ChildStart::ChildStart() {
  const sigset_t block = interruptSignals();
  pthread_sigmask(SIG_BLOCK, &block, &previousMask_);
  gStartingChildren.fetch_add(1);
  if (gKillingChildren.load() != 0) {
    // A second signal is ending the program on another thread; starting a child now could only
    // leave it behind.
    for (;;) pause();
  }
}

ChildStart::~ChildStart() {
  gStartingChildren.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
}

bool ChildStart::registerGroup(pid_t group) const {
  for (auto& entry : gChildGroups) {
    pid_t free = 0;
    if (entry.compare_exchange_strong(free, group)) return true;
  }
  return false;
}

void unregisterChildGroup(pid_t group) {
  for (auto& entry : gChildGroups) {
    pid_t registered = group;
    if (entry.compare_exchange_strong(registered, 0)) return;
  }
}

std::size_t registeredChildGroups() {
  return static_cast<std::size_t>(std::count_if(gChildGroups.begin(), gChildGroups.end(),
                                                [](const auto& g) { return g.load() != 0; }));
}

}  // namespace dustwick::sim
