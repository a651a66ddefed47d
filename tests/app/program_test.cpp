#include "app/program.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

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

// Starts the built program with its standard output on a pipe, collects what it prints for
// `forHowLong` of real time, then kills it: the delivered program never ends by itself.
std::string runDustwickFor(Clock::duration forHowLong, std::vector<std::string> args) {
  std::array<int, 2> out{};
  if (pipe(out.data()) != 0) return "<pipe failed>";
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv{const_cast<char*>(DUSTWICK_BINARY)};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(DUSTWICK_BINARY, argv.data());
    _exit(127);
  }
  close(out[1]);
  std::string got;
  const auto clock = steadyClock();
  const auto deadline = clock->now() + forHowLong;
  for (auto now = clock->now(); now < deadline; now = clock->now()) {
    pollfd pfd{out[0], POLLIN, 0};
    const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (poll(&pfd, 1, static_cast<int>(waitMs.count()) + 1) <= 0) continue;
    std::array<char, 4096> buffer{};
    const ssize_t n = read(out[0], buffer.data(), buffer.size());
    if (n <= 0) break;
    got.append(buffer.data(), static_cast<std::size_t>(n));
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(out[0]);
  return got;
}

// The pipe is read while the program is still running, so every line seen here was flushed as
// soon as it was written. About 1.2 s allow the three start lines and two to three cycles.
TEST(ProgramProcess, PrintsTheStartLinesThenForwardAndLevelOneEveryCycle) {
  for (const auto& args :
       {std::vector<std::string>{}, std::vector<std::string>{"--help", "extra", "arguments"}}) {
    SCOPED_TRACE(args.empty() ? "no arguments" : "arguments are ignored");
    std::istringstream output{runDustwickFor(1200ms, args)};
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
