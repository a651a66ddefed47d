/*
 * Tests parseFault, which reads a fault written as SENSOR:MODE, with an optional flicker
 * probability and an optional @START or @START-END window in seconds, into a SensorFault. It
 * throws InputError for anything it rejects. These tests check the parsed fields and the exact
 * text of each rejection, with the offending fault quoted first.
 */
#include "sim/world/faults.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "sim/base/input_error.hpp"

namespace dustwick::sim {
namespace {

TEST(Faults, ParsesSensorModeAndWindow) {
  const SensorFault stuck = parseFault("front:stuck");
  EXPECT_EQ(stuck.sensor, SensorFault::Sensor::Front);
  EXPECT_EQ(stuck.mode, SensorFault::Mode::Stuck);
  // Without a window the fault lasts the whole run: it starts at 0 and has no end.
  EXPECT_EQ(stuck.from, 0);
  EXPECT_TRUE(std::isinf(stuck.to));

  const SensorFault flicker = parseFault("dust:flicker:0.25@60");
  EXPECT_EQ(flicker.sensor, SensorFault::Sensor::Dust);
  EXPECT_EQ(flicker.mode, SensorFault::Mode::Flicker);
  EXPECT_DOUBLE_EQ(flicker.probability, 0.25);
  EXPECT_DOUBLE_EQ(flicker.from, 60);

  const SensorFault off = parseFault("left:off@10-70.5");
  EXPECT_EQ(off.sensor, SensorFault::Sensor::Left);
  EXPECT_EQ(off.mode, SensorFault::Mode::Off);
  EXPECT_DOUBLE_EQ(off.from, 10);
  EXPECT_DOUBLE_EQ(off.to, 70.5);
  // The fault's text is kept just as it was given.
  EXPECT_EQ(off.text, "left:off@10-70.5");
}

// The message starts with the fault as given, the place at fault; the world knows nothing of the
// option that brought it in.
TEST(Faults, RejectsBadFaultsNamingThem) {
  // Each row pairs a rejected fault with the message that follows the quoted fault.
  const std::pair<const char*, const char*> rows[] = {
      {"front", "expected SENSOR:MODE, such as front:stuck"},
      {"back:off", "unknown sensor 'back' (front, left, right or dust)"},
      {"front:broken", "unknown mode 'broken' (off, stuck or flicker:P)"},
      {"front:flicker:1.5", "the flicker probability must lie between 0 and 1"},
      {"front:flicker:x", "expected a probability, got 'x'"},
      {"front:off@", "expected a start time in seconds, got ''"},
      {"front:off@-5", "the start time must not be negative"},
      {"front:off@-5-10", "the start time must not be negative"},
      {"front:off@nan", "expected a start time in seconds, got 'nan'"},
      {"front:off@5-inf", "expected an end time in seconds, got 'inf'"},
      {"front:flicker:nan", "expected a probability, got 'nan'"},
      {"front:off@20-10", "the end time must come after the start time"},
      {"front:off@5-", "expected an end time in seconds, got ''"},
  };
  for (const auto& [given, message] : rows) {
    SCOPED_TRACE(given);
    try {
      parseFault(given);
      // Reached only if parseFault returned instead of throwing.
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_EQ(e.what(), "'" + std::string{given} + "': " + message);
    }
  }
}

TEST(Faults, AFaultInAnyEncodingIsReportedAsValidUtf8) {
  try {
    // The lone byte 0xE9 is not valid UTF-8. The message shows U+FFFD (EF BF BD) in its place.
    parseFault("fr\xE9nt:off");
    ADD_FAILURE() << "accepted";
  } catch (const InputError& e) {
    EXPECT_EQ(
        std::string{e.what()},
        "'fr\xEF\xBF\xBDnt:off': unknown sensor 'fr\xEF\xBF\xBDnt' (front, left, right or dust)");
  }
}

}  // namespace
}  // namespace dustwick::sim
