#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace dustwick {

// The one place where the robot learns the time and waits. Control code asks a Clock for the
// present and sleeps through it, so the same control loop runs in real time on the robot and in
// virtual time in tests and in the simulator.
class Clock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~Clock() = default;

  // Present time of a monotonic clock whose epoch lies before the program's start.
  virtual time_point now() = 0;
  // Blocks the caller for at least `d` (a relative duration, never shorter than asked).
  virtual void sleepFor(duration d) = 0;
};

// std::chrono::steady_clock and std::this_thread::sleep_for: the only real clock in the system.
class SteadyClock final : public Clock {
 public:
  time_point now() override;
  void sleepFor(duration d) override;
};

// The process-wide real clock, the default for every component that takes a clock.
std::shared_ptr<Clock> steadyClock();

// A clock that stands still until someone sleeps on it. Each sleep first calls the hook with the
// sleep's start and length, so a simulated world can advance through that span, then moves the
// time forward by exactly the length asked for.
class VirtualClock final : public Clock {
 public:
  using SleepHook = std::function<void(time_point from, duration length)>;

  // One hour after the epoch by default: a machine is normally up for a while before the robot
  // program starts, and the dust hold time is measured against the epoch at first.
  static constexpr duration kDefaultStart = std::chrono::hours{1};

  explicit VirtualClock(duration sinceEpoch = kDefaultStart) : current_{sinceEpoch} {}

  time_point now() override { return current_; }
  void sleepFor(duration d) override;

  void onSleep(SleepHook hook) { hook_ = std::move(hook); }

 private:
  time_point current_;
  SleepHook hook_;
};

}  // namespace dustwick
