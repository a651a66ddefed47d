// --trace --explain: every report line stays exactly as the controller wrote it, followed by its
// English meaning; the table of meanings covers every line the controller and its devices write.
// Also the refusals of --explain and --html where they would be ignored.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "actuators/cleaner.hpp"
#include "actuators/motors.hpp"
#include "platform/clock.hpp"
#include "sim/run/report_lines.hpp"
#include "support/process.hpp"
#include "support/recording.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::linesOf;
using dustwick::testing::RecordingSink;
using dustwick::testing::TemporaryDirectory;
using testing::Outcome;
using testing::runSim;

using testing::kMaps;

// Each line of the explained trace is the plain trace's line, then "  # " and the meaning the
// table gives; the summary after the trace is the same text.
void expectExplainedTrace(const std::vector<std::string>& args) {
  std::vector<std::string> plainArgs = args, explainedArgs = args;
  plainArgs.push_back("--trace");
  explainedArgs.insert(explainedArgs.end(), {"--trace", "--explain"});
  const Outcome plain = runSim(plainArgs), explained = runSim(explainedArgs);
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(explained.status, 0) << explained.err;
  const auto plainLines = linesOf(plain.out), explainedLines = linesOf(explained.out);
  ASSERT_EQ(plainLines.size(), explainedLines.size());
  std::size_t traced = 0;
  for (std::size_t i = 0; i < plainLines.size(); ++i) {
    const std::string& line = plainLines[i];
    // A trace line: "HH:MM:SS.mmm [Part]text".
    const bool trace = line.size() > 14 && line[2] == ':' && line[12] == ' ' && line[13] == '[';
    if (!trace) {
      EXPECT_EQ(explainedLines[i], line) << "the summary is unchanged";
      continue;
    }
    ++traced;
    const std::string_view meaning = reportLineMeaning(std::string_view{line}.substr(13));
    ASSERT_FALSE(meaning.empty()) << line;
    EXPECT_EQ(explainedLines[i], line + "  # " + std::string{meaning});
  }
  EXPECT_GT(traced, 10u);
}

TEST(TraceExplain, EachLineKeepsItsBytesAndGainsItsMeaning) {
  // A room with turns, and a corridor whose run backs off ten times and gives up.
  expectExplainedTrace({kMaps + "/living_room.map", "--duration", "120", "--no-picture"});
  expectExplainedTrace({kMaps + "/dead_end_corridor.map"});
  TemporaryDirectory dir;
  expectExplainedTrace({"--timeline", dir.write("flags.tl", "1 front on\n1.5 front off\n")});

  const Outcome corridor = runSim({kMaps + "/dead_end_corridor.map", "--trace", "--explain"});
  for (const char* expected :
       {"[Motors]3초간 후진  # back off for 3 seconds\n",
        "[Controller]에러: 최종 탈출 불가  # error: no way out", "[Motors]전진  # forward\n",
        "[Controller]시스템 종료  # system shutdown\n"}) {
    EXPECT_NE(corridor.out.find(expected), std::string::npos) << expected;
  }
}

// The table knows every line the devices and the controller write, and nothing else: every motor
// and cleaner command is given once, and a corridor's run brings out the controller's own lines
// (its start, its giving up after the last back-off, its shutdown).
TEST(TraceExplain, TheTableHoldsExactlyTheLinesTheControllerCanWrite) {
  auto sink = std::make_shared<RecordingSink>();
  auto clock = std::make_shared<VirtualClock>();
  Motors motors{clock, sink};
  Cleaner cleaner{sink};
  motors.moveForward();
  motors.stopMoving();
  motors.turnLeft();
  motors.turnRight();
  motors.moveBackward();
  cleaner.startCleaning();
  cleaner.powerUp();
  cleaner.stopCleaning();
  std::set<std::string> written{sink->lines.begin(), sink->lines.end()};

  const Outcome corridor = runSim({kMaps + "/dead_end_corridor.map", "--trace", "--no-picture"});
  ASSERT_EQ(corridor.status, 0) << corridor.err;
  for (const std::string& line : linesOf(corridor.out)) {
    // A trace line: "HH:MM:SS.mmm [Part]text".
    if (line.size() > 14 && line[2] == ':' && line[12] == ' ' && line[13] == '[') {
      written.insert(line.substr(13));
    }
  }

  std::set<std::string> known;
  for (const auto& entry : kReportLineMeanings) {
    known.insert(std::string{entry.line});
    EXPECT_FALSE(entry.meaning.empty()) << entry.line;
  }
  EXPECT_EQ(known.size(), kReportLineMeanings.size()) << "each line has one row";
  EXPECT_EQ(known, written);
  EXPECT_TRUE(reportLineMeaning("[Motors]unknown").empty());
}

TEST(TraceExplain, OptionsThatWouldBeIgnoredAreRefused) {
  TemporaryDirectory dir;
  const std::string room = kMaps + "/empty_room.map";
  const std::string timeline = dir.write("flags.tl", "1 front on\n");
  const std::string page = dir.path() + "/run.html";
  struct Row {
    std::string name;
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"--explain without --trace",
       {room, "--explain"},
       "dustwick-sim: --explain adds English to the lines of --trace and would be ignored "
       "without it\n"},
      {"--explain with --live instead of --trace",
       {room, "--live", "--explain"},
       "dustwick-sim: --explain adds English to the lines of --trace"},
      {"--html in a batch of maps",
       {room, kMaps + "/living_room.map", "--html", page},
       "dustwick-sim: --html shows one run; a batch (several maps or --seeds) has many\n"},
      {"--html in a batch of seeds",
       {room, "--random-start", "--seeds", "1..2", "--html", page},
       "dustwick-sim: --html shows one run; a batch (several maps or --seeds) has many\n"},
      {"--html with --timeline",
       {"--timeline", timeline, "--html", page},
       "dustwick-sim: --html needs a room (MAP), not a timeline\n"},
      {"--html and --json on one file",
       {room, "--html", page, "--json", page},
       "dustwick-sim: --json and --html name the same file '" + page + "'\n"},
      {"--html and --svg on one file",
       {room, "--svg", page, "--html", page},
       "dustwick-sim: --svg and --html name the same file '" + page + "'\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome run = runSim(row.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.starts_with(row.message)) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"flags.tl"})) << "no page written";
}

}  // namespace
}  // namespace dustwick::sim
