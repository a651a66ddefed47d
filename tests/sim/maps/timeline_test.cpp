/*
 * Checks that parseTimeline turns lines holding a time in seconds, a sensor and on or off into
 * TimelineEvent values with whole-millisecond times. It also checks that parseTimeline and
 * loadTimeline report faults as InputError messages shaped name:line:column: text. Comment lines,
 * blank lines, tabs, trailing comments and CRLF endings are accepted. A UTF-8 byte order mark is
 * skipped only at the very start of the text, and skipping it does not shift columns. A file name
 * that is not valid UTF-8 reaches the message with U+FFFD in place of the bad byte.
 */
#include "sim/maps/timeline.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/base/input_error.hpp"

namespace dustwick::sim {
namespace {

// Six lines give four events: the comment line and the blank line give none, and the leading
// spaces, tab, trailing comment and \r are dropped. Times keep up to three decimals exactly, so
// 2.5 becomes 2500 and 3.125 becomes 3125. Two events at 2.5 s are accepted because times may only
// not go back.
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

// Columns are 1-based and point at the token at fault. In 1.2345, column 6 is the fourth decimal.
// In 1 front, column 8 lies just past the line's end, where on or off was due. In 1 front on now,
// column 12 is where now starts. A minus sign does not start a time, so -1 fails at column 1 and
// not as a negative value.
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
  // Every row must throw: a row that parses adds a failure of its own, and SCOPED_TRACE names the
  // input in either failure.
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
  // The same text is parsed with and without the mark, and the events must match field by field.
  const auto plain = parseTimeline(text, "t");
  const auto marked = parseTimeline(bom + text, "t");
  ASSERT_EQ(marked.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(marked[i].atMs, plain[i].atMs);
    EXPECT_EQ(marked[i].sensor, plain[i].sensor);
    EXPECT_EQ(marked[i].on, plain[i].on);
  }
  // Text that is nothing but the mark parses to no events rather than to an error.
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
    // Without this check, two empty strings left behind when neither call threw would pass as
    // equal.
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

// The byte 0xE9 alone is not valid UTF-8, so it is replaced by U+FFFD (EF BF BD) in the name. This
// holds both for a parse fault and for a file that cannot be opened, where the system's reason
// follows cannot open.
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

}  // namespace
}  // namespace dustwick::sim
