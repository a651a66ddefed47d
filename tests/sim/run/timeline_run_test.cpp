// Timelines replayed through the real controller: the scripted flags drive it exactly.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sim/maps/timeline.hpp"
#include "sim/run/simulation.hpp"
#include "sim/world/timeline_world.hpp"

namespace dustwick::sim {
namespace {

// A known scenario replayed through the real controller: a front obstacle seen at 1 s and gone by
// the next cycle, dust from 4 s to 4.5 s, and a dead end from 10 s on. The trace is exact.
TEST(Timeline, ReplaysAScenarioToItsExactTrace) {
  TimelineWorld world{
      parseTimeline("1 front on\n"
                    "1.5 front off\n"
                    "4 dust on\n"
                    "4.5 dust off\n",
                    "t")};
  std::ostringstream trace;
  const auto result = simulate(world, {.duration = 11, .trace = &trace});
  std::vector<std::string> lines;
  std::istringstream in{trace.str()};
  for (std::string line; std::getline(in, line);) lines.push_back(line);

  const std::vector<std::string> expectedStart = {
      "00:00:00.000 [Cleaner]청소 LV-1",
      "00:00:00.000 [Motors]전진",
      "00:00:00.000 [Controller]시스템 시작",
      "00:00:00.000 [Motors]전진",
      "00:00:00.000 [Cleaner]청소 LV-1",
      "00:00:00.500 [Motors]전진",
      "00:00:00.500 [Cleaner]청소 LV-1",
      "00:00:01.000 [Cleaner]청소 종료",
      "00:00:01.000 [Motors]정지",
      "00:00:01.000 [Motors]좌회전",
      "00:00:03.000 [Cleaner]청소 LV-1",
      "00:00:03.500 [Motors]전진",
      "00:00:03.500 [Cleaner]청소 LV-1",
      "00:00:04.000 [Motors]전진",
      "00:00:04.000 [Cleaner]청소 LV-2",
      "00:00:04.500 [Motors]전진",
      "00:00:05.000 [Motors]전진",
  };
  ASSERT_GE(lines.size(), expectedStart.size());
  EXPECT_EQ(
      std::vector(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(expectedStart.size())),
      expectedStart);
  // Level 1 returns in the first cycle that starts 5 s after the dust, at 9 s, not before.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "00:00:08.500 [Cleaner]청소 LV-1"), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "00:00:09.000 [Cleaner]청소 LV-1"), 1);
  // Time is up at 11 s: the cycle under way finishes, then the shutdown lines follow.
  const std::vector<std::string> expectedEnd = {
      "00:00:11.000 [Cleaner]청소 종료",
      "00:00:11.000 [Motors]정지",
      "00:00:11.000 [Controller]시스템 종료",
  };
  EXPECT_EQ(std::vector(lines.end() - 3, lines.end()), expectedEnd);
  EXPECT_EQ(result.turnsLeft, 1);
  EXPECT_EQ(result.backOffs, 0);
  EXPECT_FALSE(result.stuck);
  EXPECT_DOUBLE_EQ(result.endTime, 11.0);
}

TEST(Timeline, AHeldDeadEndEndsStuckAfterTenBackOffs) {
  TimelineWorld world{parseTimeline("0 front on\n0 left on\n0 right on\n", "t")};
  const auto result = simulate(world, {.duration = 1800});
  EXPECT_TRUE(result.stuck);
  EXPECT_EQ(result.backOffs, 10);
  EXPECT_DOUBLE_EQ(result.endTime, 35.0);  // ten cycles of 3.5 s, then the error cycle
}

}  // namespace
}  // namespace dustwick::sim
