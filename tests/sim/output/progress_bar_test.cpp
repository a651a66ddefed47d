// The batch's progress bar: drawn over itself on a terminal once the batch has taken a second.
#include "sim/output/progress_bar.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace dustwick::sim {
namespace {

// Nothing is drawn until a full second has passed since the start time given to the bar: 999 ms
// draws nothing, and 1000 ms draws.
TEST(ProgressBar, AppearsOnATerminalOnceTheBatchHasTakenASecond) {
  VirtualClock clock;
  std::ostringstream err;
  ProgressBar bar{err, true, clock, clock.now()};
  bar(1, 4);
  clock.sleepFor(std::chrono::milliseconds{999});
  bar(2, 4);
  EXPECT_EQ(err.str(), "") << "a short batch draws nothing";
  clock.sleepFor(std::chrono::milliseconds{1});
  bar(3, 4);
  // At 3 of 4 runs the 40-character bar has 30 '#' and 10 '-', and it starts with a carriage
  // return so each draw overwrites the last.
  EXPECT_EQ(err.str(), "\r[" + std::string(30, '#') + std::string(10, '-') + "] 3/4 runs");
  bar(4, 4);
  bar.clear();
  EXPECT_TRUE(err.str().ends_with("\r[" + std::string(40, '#') + "] 4/4 runs\r\x1b[K"))
      << "the bar is wiped before the table";
}

TEST(ProgressBar, DrawsNothingElsewhere) {
  VirtualClock clock;
  std::ostringstream err;
  // With the terminal flag false, nothing is written even five seconds in.
  ProgressBar bar{err, false, clock, clock.now()};
  clock.sleepFor(std::chrono::seconds{5});
  bar(1, 2);
  bar.clear();
  EXPECT_EQ(err.str(), "") << "no bar, and nothing to wipe, where standard error is no terminal";
  // This bar starts at the clock's current time, so its only call comes before a second has
  // passed.
  ProgressBar quick{err, true, clock, clock.now()};
  quick(2, 2);
  quick.clear();
  EXPECT_EQ(err.str(), "") << "nothing to wipe where nothing was drawn";
}

}  // namespace
}  // namespace dustwick::sim
