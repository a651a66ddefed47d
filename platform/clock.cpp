#include "platform/clock.hpp"

#include <thread>

namespace dustwick {

Clock::time_point SteadyClock::now() {
  return std::chrono::steady_clock::now();
}

void SteadyClock::sleepFor(duration d) {
  // sleep_for may wake early on some platforms after a signal; keep sleeping until the full span
  // has passed so that a manoeuvre is never cut short.
  const auto until = std::chrono::steady_clock::now() + d;
  for (auto left = d; left > duration::zero(); left = until - std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(left);
  }
}

std::shared_ptr<Clock> steadyClock() {
  static const auto clock = std::make_shared<SteadyClock>();
  return clock;
}

void VirtualClock::sleepFor(duration d) {
  if (d < duration::zero()) d = duration::zero();
  if (hook_) hook_(current_, d);
  current_ += d;
}

}  // namespace dustwick
