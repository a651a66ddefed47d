#include "sim/program/child_watch.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace dustwick::sim {

namespace {

std::int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A poll timeout in milliseconds, rounded up, for a span in nanoseconds.
int pollMilliseconds(std::int64_t nanoseconds) {
  if (nanoseconds <= 0) return 0;
  return static_cast<int>(std::min<std::int64_t>((nanoseconds + 999'999) / 1'000'000, 1'000'000));
}

}  // namespace

ChildWatch::ChildWatch(const ChildProcess& child, std::chrono::nanoseconds timeout,
                       std::function<void(std::string_view)> errorLine, std::size_t longestLine)
    : child_{child},
      timeout_{timeout},
      errorLine_{std::move(errorLine)},
      longestLine_{longestLine},
      errorsOpen_{child.errors() >= 0} {
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) throw std::system_error{errno, std::generic_category(), "eventfd"};
  thread_ = std::thread{[this] { watch(); }};
}

ChildWatch::~ChildWatch() {
  stop();
}

void ChildWatch::awaitCommand() {
  deadline_.store(steadyNanoseconds() + timeout_.count());
}

bool ChildWatch::commandCame() {
  return deadline_.exchange(kNothingOwed) != kGaveUp;
}

void ChildWatch::stop() {
  if (!thread_.joinable()) return;
  const std::uint64_t one = 1;
  while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
  ::close(wake_);
  wake_ = -1;
}

void ChildWatch::watch() {
  // The interrupt signals go to the other threads: this one only waits.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  bool ended = false;  // the program has ended (its group is killed once, then left alone)
  for (;;) {
    std::array<pollfd, 3> fds{};
    std::size_t count = 0;
    fds[count++] = {wake_, POLLIN, 0};
    const std::size_t errors = errorsOpen_ ? count++ : fds.size();
    if (errors < fds.size()) fds[errors] = {child_.errors(), POLLIN, 0};
    const bool exitVisible = child_.exitDescriptor() >= 0 && !ended;
    const std::size_t exit = exitVisible ? count++ : fds.size();
    if (exit < fds.size()) fds[exit] = {child_.exitDescriptor(), POLLIN, 0};

    // Sleep until the owed command is due, and never longer than the timeout, so that a deadline
    // set meanwhile is met; without a process descriptor, look for the exit every 100 ms.
    const std::int64_t due = deadline_.load();
    std::int64_t wait = due > 0 ? due - steadyNanoseconds() : timeout_.count();
    wait = std::min<std::int64_t>(wait, timeout_.count());
    if (child_.exitDescriptor() < 0 && !ended) wait = std::min<std::int64_t>(wait, 100'000'000);
    const int ready = ::poll(fds.data(), count, pollMilliseconds(wait));
    if (ready < 0 && errno != EINTR) break;

    if (fds[0].revents != 0) {
      copyErrors(true);
      return;
    }
    if (errors < fds.size() && fds[errors].revents != 0) copyErrors(false);
    if (!ended && ((exit < fds.size() && fds[exit].revents != 0) ||
                   (child_.exitDescriptor() < 0 && child_.hasEnded()))) {
      // Whatever it left behind in its group goes too, so that its output closes.
      ended = true;
      ::kill(-child_.pid(), SIGKILL);
    }
    std::int64_t owed = deadline_.load();
    if (owed > 0 && steadyNanoseconds() >= owed &&
        deadline_.compare_exchange_strong(owed, kGaveUp)) {
      ::kill(-child_.pid(), SIGKILL);
    }
  }
}

void ChildWatch::copyErrors(bool all) {
  if (!errorLine_) return;
  char chunk[4096];
  while (errorsOpen_) {
    const ssize_t n = ::read(child_.errors(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;  // nothing more for now
    if (n == 0) {
      errorsOpen_ = false;
      all = true;
      break;
    }
    errorBuffer_.append(chunk, static_cast<std::size_t>(n));
    // Whole lines only, so that the lines of parallel runs never mix.
    std::size_t from = 0;
    for (;;) {
      const std::size_t newline = errorBuffer_.find('\n', from);
      const bool full = errorBuffer_.size() - from >= longestLine_;
      if (newline == std::string::npos && !full) break;
      const std::size_t end = newline == std::string::npos ? from + longestLine_ : newline;
      errorLine_(std::string_view{errorBuffer_}.substr(from, end - from));
      from = newline == std::string::npos ? end : end + 1;
    }
    errorBuffer_.erase(0, from);
  }
  if (all && !errorBuffer_.empty()) {
    errorLine_(errorBuffer_);
    errorBuffer_.clear();
  }
}

}  // namespace dustwick::sim
