/*
 * Drives the simulator's command line through runSim, and once as a separate process, to check
 * what a user sees. Identical input gives identical output, the JSON file has its summary and
 * poses, and the summary has its labels. Without a terminal, --live falls back to the plain
 * summary, and bad input gets one line with status 2. Output goes into a TemporaryDirectory, so
 * each test can also check that no final or temporary file is left behind.
 */
#include "sim/cli/cli.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "sim/output/live_view.hpp"
#include "support/process.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using testing::Outcome;
using testing::runSim;

using namespace std::chrono_literals;
using dustwick::testing::TemporaryDirectory;

using testing::kMaps;

TEST(SimulatorCli, SameMapAndOptionsGiveByteIdenticalOutput) {
  TemporaryDirectory dir;
  const std::vector<std::string> args = {kMaps + "/living_room.map", "--trace", "--duration",
                                         "600"};
  // Each run writes its own JSON name, so both files exist to be compared once the runs are done.
  auto withJson = [&](const std::string& name) {
    auto a = args;
    a.insert(a.end(), {"--json", dir.path() + "/" + name});
    return a;
  };
  const Outcome first = runSim(withJson("a.json"));
  const Outcome second = runSim(withJson("b.json"));
  ASSERT_EQ(first.status, 0) << first.err;
  // With --trace, standard output carries every cycle's trace lines, so this equality covers the
  // whole run and not only the summary.
  EXPECT_EQ(first.out, second.out);
  std::ifstream a{dir.path() + "/a.json"}, b{dir.path() + "/b.json"};
  std::stringstream aText, bText;
  aText << a.rdbuf();
  bText << b.rdbuf();
  EXPECT_EQ(aText.str(), bText.str());
  // Guards the comparison above: it must be between two traces, not two bare summaries.
  EXPECT_NE(first.out.find("[Motors]"), std::string::npos) << "the trace is in the output";
}

TEST(SimulatorCli, JsonHoldsTheSummaryAndAPoseForEveryCycle) {
  TemporaryDirectory dir;
  const std::string file = dir.path() + "/run.json";
  const Outcome run = runSim({kMaps + "/empty_room.map", "--duration", "60", "--json", file});
  ASSERT_EQ(run.status, 0) << run.err;
  std::ifstream in{file};
  const auto json = nlohmann::json::parse(in);
  const auto& summary = json.at("summary");
  EXPECT_EQ(summary.at("outcome"), "time up");
  // One pose per control cycle, so the array's length equals the reported cycle count.
  EXPECT_EQ(json.at("poses").size(), summary.at("cycles").get<std::size_t>());
  const auto& first = json.at("poses").at(0);
  EXPECT_EQ(first.at("time_s"), 0.0);
  EXPECT_EQ(first.at("heading_deg"), 270.0) << "the empty room's robot starts facing up";
  // The directory was empty before the run, so any name besides run.json would be a leftover of
  // writing it.
  EXPECT_EQ(dir.list(), std::vector<std::string>{"run.json"}) << "no temporary file is left";
}

TEST(SimulatorCli, SummaryNamesEveryFigureAndThePictureFollows) {
  const Outcome run = runSim({kMaps + "/living_room.map", "--duration", "120"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* label : {"outcome", "coverage", "dust removed", "distance", "turns", "back-offs",
                            "to 50 %", "to 80 %", "to 90 %", "# wall"}) {
    EXPECT_NE(run.out.find(label), std::string::npos) << label;
  }
  // Wall time varies between runs, and it is kept off standard output, which the byte comparisons
  // rely on.
  EXPECT_NE(run.err.find("x real time"), std::string::npos) << "wall time and speed on stderr";
}

// Under CTest standard output is a pipe or a file; run by hand in a terminal, the test steps aside.
TEST(SimulatorCli, LiveWithoutATerminalSaysSoAndPrintsTheSummary) {
  // The test is about the fallback, which only happens when descriptor 1 is not a terminal.
  if (isTerminal(1)) GTEST_SKIP() << "standard output is a terminal";
  const Outcome run = runSim({kMaps + "/empty_room.map", "--live", "--duration", "30"});
  EXPECT_EQ(run.status, 0);
  // rfind(prefix, 0) == 0 is a starts-with test, since a search from position 0 can only match
  // there.
  EXPECT_EQ(run.err.rfind("dustwick-sim: standard output is not a terminal", 0), 0u) << run.err;
  EXPECT_EQ(run.out.rfind("map ", 0), 0u) << "the normal summary, with no escape sequences";
  // No escape byte anywhere shows the live view drew nothing.
  EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
}

// Every kind of bad input: one line naming the place at fault, status 2, and no output file.
TEST(SimulatorCli, BadInputGetsOneLineStatusTwoAndNoOutputFile) {
  TemporaryDirectory dir;
  const std::string good = kMaps + "/empty_room.map";
  const std::string json = dir.path() + "/out.json";
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // the start of the one line on standard error
  };
  // Map errors give file:row:column, both from 1. In bad.map, row 2 is "#>?#", so '?' is at 2:3.
  // In wide.map, '>' plus 8192 dots is 8193 characters, so the error falls on column 8193, one
  // past the limit.
  const std::vector<Row> rows = {
      {"missing file", {dir.path() + "/none.map"}, dir.path() + "/none.map: cannot open"},
      {"a folder given as the map", {dir.path()}, dir.path() + ": a folder, not a map"},
      {"empty map", {dir.write("empty.map", "")}, dir.path() + "/empty.map: the map has no rows"},
      {"unknown character",
       {dir.write("bad.map", "####\n#>?#\n####\n")},
       dir.path() + "/bad.map:2:3: unknown cell character '?'"},
      {"no robot",
       {dir.write("none.map2", "###\n#.#\n###\n")},
       dir.path() + "/none.map2: the map has no robot"},
      {"two robots",
       {dir.write("two.map", "#####\n#>.<#\n#####\n")},
       dir.path() + "/two.map:2:4: a second robot start"},
      {"robot does not fit",
       {dir.write("tight.map", "#####\n#.>.#\n#####\n"), "--json", json},
       dir.path() + "/tight.map:2:3: the robot (0.34 m across) does not fit at its start"},
      {"map over the size limit",
       {dir.write("wide.map", ">" + std::string(8192, '.') + "\n")},
       dir.path() + "/wide.map:1:8193: the row is longer than 8192 columns"},
      {"negative speed", {good, "--forward-speed", "-0.3"}, "dustwick-sim: --forward-speed:"},
      {"zero duration", {good, "--duration", "0"}, "dustwick-sim: --duration:"},
      {"not a number", {good, "--turn-rate", "fast"}, "dustwick-sim: --turn-rate:"},
      {"unknown option", {good, "--colour"}, "dustwick-sim: The following argument"},
      {"neither map nor timeline",
       {},
       "dustwick-sim: give MAP files, --timeline FILE or --rerun RUN.json"},
      {"both map and timeline",
       {good, "--timeline", dir.write("t.tl", "1 front on\n")},
       "dustwick-sim: give MAP files, --timeline FILE or --rerun RUN.json"},
      {"malformed timeline line",
       {"--timeline", dir.write("bad.tl", "1 front on\n2 front maybe\n")},
       dir.path() + "/bad.tl:2:9: expected 'on' or 'off'"},
      {"output path in a missing directory",
       {good, "--json", dir.path() + "/no/such/dir/out.json"},
       dir.path() + "/no/such/dir/out.json: cannot write: No such file or directory"},
      {"output path is a directory", {good, "--json", dir.path()}, dir.path() + ": cannot write"},
  };
  // Taken after the rows wrote their map files, so a later difference can only be something a run
  // left.
  const auto filesBefore = dir.list();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome run = runSim(row.args);
    EXPECT_EQ(run.status, 2);
    // Only the start of the line is fixed, so option rows need not pin the value parser's wording.
    EXPECT_EQ(run.err.rfind(row.message, 0), 0u) << run.err;
    // Exactly one newline: a single line, ended.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(dir.list(), filesBefore) << "no output or temporary file is left behind";
  }
}

// The program itself, as a process: help explains the options with units, and bad input exits
// with status 2.
TEST(SimulatorProcess, HelpListsEveryOptionWithItsUnitAndBadInputExitsTwo) {
  // The built binary runs as a real process with 10 s allowed, so the exit status and streams are
  // those a shell would see.
  const auto help = dustwick::testing::runProcess(DUSTWICK_SIM_BINARY, {"--help"}, 10s);
  EXPECT_EQ(help.exitStatus, 0);
  for (const char* option :
       {"--duration", "--timeline", "--trace", "--json", "--forward-speed", "--backward-speed",
        "--turn-rate", "--diameter", "--sensor-range", "[m/s]", "[deg/s]", "[s]", "[m]"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const auto bad = dustwick::testing::runProcess(DUSTWICK_SIM_BINARY, {"/nonexistent.map"}, 10s);
  EXPECT_EQ(bad.exitStatus, 2);
  // Through the real process, the message ends with the system's reason for the failed open.
  EXPECT_EQ(bad.err, "/nonexistent.map: cannot open: No such file or directory\n");
  EXPECT_EQ(bad.out, "");
}

}  // namespace
}  // namespace dustwick::sim
