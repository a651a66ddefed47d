#include "platform/clock.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace dustwick {
namespace {

using namespace std::chrono_literals;

TEST(VirtualClock, StartsAnHourAfterTheEpochByDefault) {
  VirtualClock clock;
  EXPECT_EQ(clock.now().time_since_epoch(), 1h);
  EXPECT_EQ(VirtualClock{3s}.now().time_since_epoch(), 3s);
}

TEST(VirtualClock, MovesOnlyWhenSomethingSleepsAndTellsTheHookFirst) {
  VirtualClock clock{10s};
  std::vector<std::pair<Clock::time_point, Clock::duration>> sleeps;
  std::vector<Clock::time_point> timeInsideHook;
  clock.onSleep([&](Clock::time_point from, Clock::duration length) {
    sleeps.emplace_back(from, length);
    timeInsideHook.push_back(clock.now());
  });

  EXPECT_EQ(clock.now(), clock.now());
  clock.sleepFor(500ms);
  clock.sleepFor(2s);

  const Clock::time_point start{10s};
  ASSERT_EQ(sleeps.size(), 2u);
  EXPECT_EQ(sleeps[0], std::make_pair(start, Clock::duration{500ms}));
  EXPECT_EQ(sleeps[1], std::make_pair(start + 500ms, Clock::duration{2s}));
  // The hook runs at the start of the span it is told about.
  EXPECT_EQ(timeInsideHook, (std::vector{start, start + 500ms}));
  EXPECT_EQ(clock.now(), start + 2500ms);
}

TEST(VirtualClock, NegativeSleepDoesNotTurnTimeBack) {
  VirtualClock clock{10s};
  clock.sleepFor(-1s);
  EXPECT_EQ(clock.now().time_since_epoch(), 10s);
}

// One of the few tests that waits for real: the real clock must never wake early.
TEST(SteadyClock, SleepsAtLeastAsLongAsAsked) {
  auto clock = steadyClock();
  const auto before = clock->now();
  clock->sleepFor(120ms);
  EXPECT_GE(clock->now() - before, 120ms);
}

}  // namespace
}  // namespace dustwick
