#include "sim/world/timeline.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/run/simulation.hpp"
#include "sim/world/input_error.hpp"

namespace dustwick::sim {
namespace {

TEST(Timeline, ReadsEventsAsWholeMilliseconds) {
  const auto events = parseTimeline(
      "# a comment\n"
      "0 front on\n"
      "\n"
      "  2.5\tleft off   # trailing comment\r\n"
      "2.5 right on\n"
      "3.125 dust on\n",
      "t");
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].atMs, 0);
  EXPECT_EQ(events[0].sensor, TimelineEvent::Sensor::Front);
  EXPECT_TRUE(events[0].on);
  EXPECT_EQ(events[1].atMs, 2500);
  EXPECT_EQ(events[1].sensor, TimelineEvent::Sensor::Left);
  EXPECT_FALSE(events[1].on);
  EXPECT_EQ(events[2].sensor, TimelineEvent::Sensor::Right);
  EXPECT_EQ(events[3].atMs, 3125);
  EXPECT_EQ(events[3].sensor, TimelineEvent::Sensor::Dust);
}

TEST(Timeline, RejectsMalformedLinesWithThePlaceAtFault) {
  const std::pair<std::string, std::string> rows[] = {
      {"front on\n", "t:1:1: expected a time in seconds, such as 2.5"},
      {"1.2345 front on\n", "t:1:6: times have at most three decimals (milliseconds)"},
      {"1x front on\n", "t:1:2: unexpected character in the time"},
      {"-1 front on\n", "t:1:1: expected a time in seconds, such as 2.5"},
      {"1 back on\n", "t:1:3: expected a sensor: front, left, right or dust"},
      {"1 front yes\n", "t:1:9: expected 'on' or 'off'"},
      {"1 front\n", "t:1:8: expected 'on' or 'off'"},
      {"1 front on now\n", "t:1:12: unexpected text after the event"},
      {"2 front on\n1 front off\n", "t:2:1: the time goes back (events must be in time order)"},
      {"99999999999 front on\n", "t:1:1: the time is too large"},
  };
  for (const auto& [text, message] : rows) {
    SCOPED_TRACE(text);
    try {
      parseTimeline(text, "t");
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }
}

TEST(Timeline, AByteOrderMarkAtTheStartIsSkipped) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string text = "0 front on\n2.5 left off\n";
  const auto plain = parseTimeline(text, "t");
  const auto marked = parseTimeline(bom + text, "t");
  ASSERT_EQ(marked.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(marked[i].atMs, plain[i].atMs);
    EXPECT_EQ(marked[i].sensor, plain[i].sensor);
    EXPECT_EQ(marked[i].on, plain[i].on);
  }
  EXPECT_TRUE(parseTimeline(bom, "t").empty());

  // Faults on line 1 keep their columns.
  for (const std::string bad : {"1 back on\n", "1x front on\n", " 1 front on now\n"}) {
    SCOPED_TRACE(bad);
    std::string without, with;
    try {
      parseTimeline(bad, "t");
    } catch (const InputError& e) {
      without = e.what();
    }
    try {
      parseTimeline(bom + bad, "t");
    } catch (const InputError& e) {
      with = e.what();
    }
    EXPECT_TRUE(without.starts_with("t:1:")) << without;
    EXPECT_EQ(with, without);
  }
  try {
    parseTimeline("0 front on\n" + bom + "1 front off\n", "t");
    ADD_FAILURE() << "a mark on a later line was accepted";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string{e.what()}, "t:2:1: expected a time in seconds, such as 2.5");
  }
}

TEST(Timeline, MessagesAreValidUtf8WhateverTheEncodingOfTheFileName) {
  const std::string fffd = "\xEF\xBF\xBD";
  try {
    parseTimeline("1 back on\n", "caf\xE9.timeline");
    ADD_FAILURE() << "accepted";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string{e.what()},
              "caf" + fffd + ".timeline:1:3: expected a sensor: front, left, right or dust");
  }
  try {
    loadTimeline("/nonexistent/caf\xE9.timeline");
    ADD_FAILURE() << "accepted";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string{e.what()},
              "/nonexistent/caf" + fffd + ".timeline: cannot open: No such file or directory");
  }
}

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
