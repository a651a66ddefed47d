#include "app/program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/recording.hpp"

namespace dustwick {
namespace {

using namespace std::chrono_literals;
using namespace dustwick::testing;

// The program's own code, with a dead end held from the start so that its loop ends.
struct DeadEndProgram {
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  ProgramSeams seams{std::make_shared<VirtualClock>(), sink, [](SimulationData& data) {
                       data.frontObstacle = data.leftObstacle = data.rightObstacle = true;
                     }};
};

TEST(Program, AfterTheLoopEndsReadsOneCharacterAndExitsWithZero) {
  DeadEndProgram program;
  std::istringstream input{"xy"};
  EXPECT_EQ(runProgram(input, program.seams), 0);
  EXPECT_EQ(input.get(), 'y') << "exactly one character is consumed";

  const auto& lines = program.sink->lines;
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 3),
            (std::vector{kCleanLv1, kForward, kSystemStart}));
  EXPECT_EQ(std::vector(lines.end() - 4, lines.end()),
            (std::vector{kNoEscape, kCleanOff, kStop, kSystemEnd}));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kBack), 10);
}

TEST(Program, AtEndOfInputExitsAtOnceWithZero) {
  DeadEndProgram program;
  std::istringstream input{""};
  EXPECT_EQ(runProgram(input, program.seams), 0);
  EXPECT_TRUE(input.eof());
}

// The pipe is read while the program is still running, so every line seen here was flushed as
// soon as it was written. About 1.2 s allow the three start lines and two to three cycles.
TEST(ProgramProcess, PrintsTheStartLinesThenForwardAndLevelOneEveryCycle) {
  for (const auto& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--help", "extra", "arguments"}}) {
    SCOPED_TRACE(args.empty() ? "no arguments" : "arguments are ignored");
    const auto run = runProcess(DUSTWICK_BINARY, args, 1200ms);
    EXPECT_EQ(run.exitStatus, -1) << "the program must still be running when it is killed";
    std::istringstream output{run.out};
    std::vector<std::string> lines;
    for (std::string line; std::getline(output, line);) lines.push_back(line);

    ASSERT_GE(lines.size(), 3u + 2 * 2);
    EXPECT_EQ(std::vector(lines.begin(), lines.begin() + 3),
              (std::vector{kCleanLv1, kForward, kSystemStart}));
    for (std::size_t i = 3; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i], (i % 2 == 1) ? kForward : kCleanLv1) << "line " << i;
    }
  }
}

}  // namespace
}  // namespace dustwick
