/*
 * Checks that each kind of number range describes itself in words and reads text into a value only
 * when the text lies inside it, using one table of cases.
 */
#include "sim/base/number_range.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dustwick::sim {
namespace {

// One case: the range, the words it must give, the text to read, and the value expected, nullopt
// when the text must be refused.
struct RangeCase {
  const char* name;
  NumberRange range;
  std::string description;
  const char* text;
  std::optional<double> read;
};

// Cases come in pairs on one range to show each edge: numbersAbove refuses its low end but takes
// its high end, numbersFrom takes its low end, wholeNumbersFrom refuses a fraction, and "inf" and
// "0x1" are refused.
const RangeCase kRangeCases[] = {
    {"above a low end, with a unit", numbersAbove(0, 5, "m"), "a number above 0 m and at most 5 m",
     "0.34", 0.34},
    {"the low end itself where above it is needed", numbersAbove(0, 5, "m"),
     "a number above 0 m and at most 5 m", "0", std::nullopt},
    {"the high end itself", numbersAbove(0, 5, "m"), "a number above 0 m and at most 5 m", "5",
     5.0},
    {"just above the high end", numbersAbove(0, 5, "m"), "a number above 0 m and at most 5 m",
     "5.000001", std::nullopt},
    {"from a low end, without a unit", numbersFrom(0.01, 1e6), "a number from 0.01 to 1000000",
     "0.01", 0.01},
    {"from a low end, below it", numbersFrom(1, 180, "deg"), "a number from 1 to 180 deg", "0.5",
     std::nullopt},
    {"whole numbers", wholeNumbersFrom(1, 1000, "ms"), "a whole number from 1 to 1000 ms", "20",
     20.0},
    {"a fraction where whole numbers are needed", wholeNumbersFrom(1, 1000, "ms"),
     "a whole number from 1 to 1000 ms", "1.5", std::nullopt},
    {"not a finite number", numbersFrom(0, 100), "a number from 0 to 100", "inf", std::nullopt},
    {"not a number at all", numbersFrom(0, 100), "a number from 0 to 100", "0x1", std::nullopt},
};

TEST(NumberRange, SaysWhatItAdmitsAndReadsOnlyThat) {
  for (const auto& c : kRangeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.range.describe(), c.description);
    EXPECT_EQ(c.range.read(c.text), c.read);
  }
}

}  // namespace
}  // namespace dustwick::sim
