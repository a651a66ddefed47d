// --controller as a user meets it: a program that misbehaves in any way gets one line naming the
// program, the virtual time and the offending line, exit status 2, no output file and no
// temporary, and no process of it left; in a batch the line names the map and seed, and the
// program's standard error comes through line by line with them. The program is the test
// controller (tests/sim/program/test_controller.cpp), told its steps.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/program/protocol.hpp"
#include "support/process.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::InFolder;
using dustwick::testing::linesOf;
using dustwick::testing::readFile;
using dustwick::testing::TemporaryDirectory;
using testing::kMaps;
using testing::runSim;

const std::string kScriptedController = DUSTWICK_TEST_CONTROLLER;
const std::string kBareRoom = kMaps + "/empty_room.map";

// The test controller with `steps` as one --controller argument, each step single-quoted.
std::string controllerCommand(const std::vector<std::string>& steps) {
  std::string command = kScriptedController;
  for (const auto& step : steps) command += " '" + step + "'";
  return command;
}

// Whether a process no longer runs: gone, or a zombie waiting for a parent that does not reap.
bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// What `refusal` says after the program's name.
std::string refusalLine(const std::string& label, const std::string& command, const char* at,
                        const std::string& what) {
  return "dustwick-sim: " + label + "controller \"" + escapedLine(command) + "\" at " + at + ": " +
         what + "\n";
}

// The fixes the messages name for a newcomer's slips.
const std::string kDebugHint =
    " (standard output carries the protocol alone: write debug output to standard error)";
const std::string kFlushHint =
    " (output to a pipe is buffered: flush after each line, as print(..., flush=True) or "
    "python3 -u do)";
const std::string kGreetingHint =
    " (read the simulator's first line, \"dustwick 1 seed N\", before sending the first command)";

const std::string kSleepForm =
    "sleep takes seconds as digits, with 1 to 9 more after an optional point";

// A program that must act before it hangs gets a second to start, even in a sanitizer's build on a
// busy machine; one that hangs at once needs no more than a fifth.
struct RefusalRow {
  const char* name;
  std::vector<std::string> steps;  // after the one that writes the pid
  std::vector<std::string> options;
  const char* at;
  std::string what;
};

const std::vector<RefusalRow> kRefusals = {
    {"exits mid-run",
     {"read", "ask=turnLeft", "exit=3"},
     {},
     "00:00:02.000",
     "exited with status 3 before end"},
    {"crashes",
     {"read", "ask=sleep 1.5", "signal=11"},
     {},
     "00:00:01.500",
     "was killed by signal 11 (SIGSEGV) before end"},
    {"an unknown command",
     {"read", "ask=moveForward", "say=jump", "hang"},
     {},
     "00:00:00.000",
     "unknown command: \"jump\"" + kDebugHint},
    {"a line ending in a carriage return",
     {"read", "say=startCleaning\\x0D", "hang"},
     {},
     "00:00:00.000",
     "unknown command: \"startCleaning\\x0D\" (lines end in \\n alone, not \\r\\n)"},
    {"a malformed sleep",
     {"read", "say=sleep 0.5s", "hang"},
     {},
     "00:00:00.000",
     kSleepForm + ": \"sleep 0.5s\""},
    {"an over-long line",
     {"read", "long=5000", "hang"},
     {},
     "00:00:00.000",
     "a line longer than 4096 bytes with its end, starting: \"" + std::string(64, 'a') + "\""},
    {"bytes that are not UTF-8",
     {"read", "say=report caf\\xE9", "hang"},
     {},
     "00:00:00.000",
     "bytes that are not UTF-8: \"report caf\\xE9\""},
    {"a command out of turn",
     {"read", "raw=now\\nnow\\n", "hang"},
     {},
     "00:00:00.000",
     "a command out of turn, before the answer to the one before: \"now\""},
    {"commands before the greeting was read",
     {"raw=moveForward\\nnow\\n", "hang"},
     {},
     "00:00:00.000",
     "a command out of turn, before the answer to the one before: \"now\"" + kGreetingHint},
    {"a bad command inside a line",
     {"read", "ask=sleep 1;now", "say=now; jump", "hang"},
     {},
     "00:00:01.000",
     "unknown command: \"jump\", command 2 of the line: \"now; jump\"" + kDebugHint},
    {"a second line before the answer to a line of several",
     {"read", "raw=sleep 1;now\\nnow\\n", "hang"},
     {},
     "00:00:01.000",
     "a command out of turn, before the answer to the one before: \"now\""},
    {"a line after end",
     {"read", "raw=end\\nstopMoving\\n", "hang"},
     {},
     "00:00:00.000",
     "a line after end: \"stopMoving\""},
    {"a line after bye",
     {"read", "ask=end", "say=more", "hang"},
     {},
     "00:00:00.000",
     "a line after end: \"more\""},
    {"end of its output",
     {"read", "ask=sleep 2", "close-out", "hang"},
     {"--controller-timeout", "1"},
     "00:00:02.000",
     "closed its standard output before end"},
    {"closed its input",
     {"read", "close-in", "say=now", "hang"},
     {"--controller-timeout", "1"},
     "00:00:00.000",
     "closed its standard input before end"},
    {"hung",
     {"read", "ask=sleep 0.5", "hang"},
     {"--controller-timeout", "1"},
     "00:00:00.500",
     "gave no command within 1 s of wall time" + kFlushHint},
    {"silent from the start",
     {"hang"},
     {"--controller-timeout", "0.2"},
     "00:00:00.000",
     "gave no command within 0.2 s of wall time" + kFlushHint},
    {"no end after the stop",
     {"read", "forever=sleep 1"},
     {"--duration", "5"},
     "00:00:16.000",
     "has not sent end within 10 s of simulated time after the stop"},
    {"no exit after bye",
     {"read", "ask=end", "hang"},
     {"--controller-timeout", "1"},
     "00:00:00.000",
     "did not exit within 1 s of wall time after bye"},
};

TEST(ControllerRefusals, EachGetsOneLineStatus2NoFileAndNoProcessLeft) {
  for (const auto& row : kRefusals) {
    SCOPED_TRACE(row.name);
    TemporaryDirectory dir;
    const std::string pidFile = dir.path() + "/pid";
    std::vector<std::string> steps{"pid=" + pidFile};
    steps.insert(steps.end(), row.steps.begin(), row.steps.end());
    const std::string command = controllerCommand(steps);
    std::vector<std::string> args{kBareRoom, "--json", dir.path() + "/out.json", "--controller",
                                  command};
    args.insert(args.end(), row.options.begin(), row.options.end());
    if (std::find(args.begin(), args.end(), "--duration") == args.end()) {
      args.insert(args.end(), {"--duration", "60"});
    }
    const auto run = runSim(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, refusalLine("", command, row.at, row.what));
    EXPECT_EQ(dir.list(), std::vector<std::string>{"pid"}) << "no JSON and no temporary file";
    ASSERT_FALSE(readFile(pidFile).empty()) << "the program ran";
    EXPECT_TRUE(ended(static_cast<pid_t>(std::stol(readFile(pidFile)))));
  }
}

TEST(ControllerRefusals, AProgramThatCannotBeStarted) {
  TemporaryDirectory dir;
  const std::string notExecutable = dir.write("controller.txt", "moveForward\n");
  const struct {
    std::string command;
    std::string what;
  } rows[] = {
      {dir.path() + "/missing", "cannot be started: No such file or directory"},
      {"no-such-controller-anywhere --fast", "cannot be started: No such file or directory"},
      {notExecutable, "cannot be started: Permission denied (make it executable with chmod +x " +
                          notExecutable + ", or name its interpreter: INTERPRETER " +
                          notExecutable + ")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command);
    const auto run =
        runSim({kBareRoom, "--json", dir.path() + "/out.json", "--controller", row.command});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, refusalLine("", row.command, "00:00:00.000", row.what));
    EXPECT_EQ(dir.list(), std::vector<std::string>{"controller.txt"});
  }
}

// A newcomer's first Python controller, with each slip the way it is made: the message names the
// slip as before, then what to do about it.
TEST(ControllerRefusals, ANewcomersSlipsInPythonAreNamedWithTheirFix) {
  if (std::system("python3 -c '' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
  TemporaryDirectory dir;
  const struct {
    const char* name;
    const char* script;  // smart3.py
    std::vector<std::string> options;
    const char* at;
    std::string what;
  } rows[] = {
      {"a command written and not flushed",
       "import sys\nsys.stdin.readline()\nsys.stdout.write('moveForward\\n')\n"
       "sys.stdin.readline()\n",
       {"--controller-timeout", "1"},
       "00:00:00.000",
       "gave no command within 1 s of wall time" + kFlushHint},
      {"a debug print on standard output",
       "import sys\nsys.stdin.readline()\nprint('DEBUG: cycle 5', flush=True)\n"
       "sys.stdin.readline()\n",
       {},
       "00:00:00.000",
       "unknown command: \"DEBUG: cycle 5\"" + kDebugHint},
      {"lines ended as on Windows",
       "import sys\nsys.stdin.readline()\nsys.stdout.write('startCleaning\\r\\n')\n"
       "sys.stdout.flush()\nsys.stdin.readline()\n",
       {},
       "00:00:00.000",
       "unknown command: \"startCleaning\\x0D\" (lines end in \\n alone, not \\r\\n)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string script = dir.write("smart3.py", row.script);
    // Python as a newcomer meets it, its output to a pipe buffered whatever this environment says.
    const std::string command = "env -u PYTHONUNBUFFERED python3 " + script;
    std::vector<std::string> args{kBareRoom, "--controller", command};
    args.insert(args.end(), row.options.begin(), row.options.end());
    const auto run = runSim(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, refusalLine("", command, row.at, row.what));
  }
}

// A script in the current folder named without its folder is looked for in PATH alone, and one
// without its execute bit cannot be run by name: each message says how to run it.
TEST(ControllerRefusals, AScriptThatCannotBeStartedIsNamedWithHowToStartIt) {
  TemporaryDirectory dir;
  const std::string script = dir.write("smart3.py", "import sys\n");
  InFolder here{dir.path()};
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  auto run = runSim({kBareRoom, "--controller", "smart3.py"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, refusalLine("", "smart3.py", "00:00:00.000",
                                 "cannot be started: No such file or directory (a name without a "
                                 "folder is looked up in PATH: did you mean ./smart3.py?)"));
  ASSERT_EQ(::chmod(script.c_str(), 0644), 0);
  run = runSim({kBareRoom, "--controller", "./smart3.py"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, refusalLine("", "./smart3.py", "00:00:00.000",
                                 "cannot be started: Permission denied (make it executable with "
                                 "chmod +x ./smart3.py, or name its interpreter: python3 "
                                 "./smart3.py)"));
  run = runSim({kBareRoom, "--controller", "no-such-controller-anywhere"});
  EXPECT_EQ(run.err, refusalLine("", "no-such-controller-anywhere", "00:00:00.000",
                                 "cannot be started: No such file or directory"))
      << "no hint for a name that is nowhere";
}

// A run recorded with a controller given by a relative path is repeated from the folder it was
// recorded in; from elsewhere the message says so, as it does for the map.
TEST(ControllerRefusals, ARerunFromAnotherFolderSaysWhereToRepeatIt) {
  TemporaryDirectory recorded, elsewhere;
  const std::string script = recorded.write("ctl.sh", "#!/bin/sh\nread greeting\necho end\n");
  ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
  {
    InFolder here{recorded.path()};
    const auto run = runSim({kBareRoom, "--controller", "./ctl.sh", "--json", "run.json"});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  InFolder there{elsewhere.path()};
  const std::string json = recorded.path() + "/run.json";
  const auto run = runSim({"--rerun", json});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, json +
                         ": the controller's file ./ctl.sh: cannot open: No such file or "
                         "directory (the recorded path is relative, so it is read from the "
                         "current folder: repeat the run from the folder it was recorded in)\n");
}

// In a batch the refusal names the run, the program's standard error comes through with the same
// label, and no further run starts.
TEST(ControllerRefusals, InABatchTheLineNamesTheMapAndTheSeed) {
  TemporaryDirectory dir;
  const std::string command =
      controllerCommand({"err=looking around\\n", "read", "ask=sleep 1", "say=jump", "hang"});
  const auto run = runSim({kBareRoom, "--seeds", "3..9", "--jobs", "1", "--json",
                           dir.path() + "/batch.json", "--controller", command});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, kBareRoom + " seed 3: looking around\n" +
                         refusalLine(kBareRoom + " seed 3: ", command, "00:00:01.000",
                                     "unknown command: \"jump\"" + kDebugHint));
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(dir.list().empty()) << "no JSON and no temporary file";
}

// A robot that stops getting anywhere is seen: here a program that never drives. Its stall is in
// the summary's outcome and its own line, in the JSON, and in the batch table's wedged rate.
TEST(ControllerPrograms, ARobotThatNeverGetsAnywhereIsShownWedged) {
  TemporaryDirectory dir;
  const std::string command = controllerCommand({"read", "until-stop=sleep 1", "ask=end"});
  const auto run = runSim({kBareRoom, "--duration", "150", "--no-picture", "--json",
                           dir.path() + "/run.json", "--controller", command});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("outcome        time up at 00:02:30.000, wedged since 00:00:00.000\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("stalled        150.0 s in stretches of a minute or more within 0.17 m"),
            std::string::npos)
      << run.out;
  const auto summary = nlohmann::json::parse(readFile(dir.path() + "/run.json")).at("summary");
  EXPECT_EQ(summary.at("stalled_s"), 150.0);
  EXPECT_EQ(summary.at("wedged_since_s"), 0.0);

  const auto batch = runSim({kBareRoom, "--duration", "90", "--seeds", "1..2", "--controller",
                             command, "--columns", "stuck,wedged,stalled"});
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_NE(batch.out.find("2  0 %     100 %    90 p90 90 (90-90)"), std::string::npos)
      << batch.out;
}

// A program may end the run at once, without giving up; the outcome says who ended it.
TEST(ControllerPrograms, AProgramThatEndsTheRunItselfIsShownAsSo) {
  TemporaryDirectory dir;
  const std::string command =
      controllerCommand({"read", "ask=startCleaning", "ask=sleep 2.5", "ask=end"});
  const auto single = runSim(
      {kBareRoom, "--no-picture", "--json", dir.path() + "/run.json", "--controller", command});
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_NE(single.out.find("outcome        ended by the controller at 00:00:02.500\n"),
            std::string::npos)
      << single.out;
  const auto json = nlohmann::json::parse(readFile(dir.path() + "/run.json"));
  EXPECT_EQ(json.at("summary").at("outcome"), "ended");
  EXPECT_EQ(json.at("summary").at("end_time_s"), 2.5);

  const auto batch = runSim({kBareRoom, "--seeds", "1..2", "--json", dir.path() + "/batch.json",
                             "--controller", command});
  ASSERT_EQ(batch.status, 0) << batch.err;
  const auto batchJson = nlohmann::json::parse(readFile(dir.path() + "/batch.json"));
  for (const auto& r : batchJson.at("runs")) EXPECT_EQ(r.at("outcome"), "ended");
}

// Every output of a run, a batch and a timeline is made for a program's run as for the built-in
// controller's: the same code makes them from the same devices.
TEST(ControllerPrograms, EveryOutputIsMadeForAProgramsRun) {
  TemporaryDirectory dir;
  const std::string command = controllerCommand(
      {"read", "ask=startCleaning", "ask=front", "ask=moveForward", "ask=sleep 5", "ask=end"});
  const auto single =
      runSim({kBareRoom, "--json", dir.path() + "/run.json", "--svg", dir.path() + "/run.svg",
              "--html", dir.path() + "/run.html", "--controller", command});
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_NE(readFile(dir.path() + "/run.svg").find("<svg"), std::string::npos);
  EXPECT_NE(readFile(dir.path() + "/run.html").find("<html"), std::string::npos);
  const auto run = nlohmann::json::parse(readFile(dir.path() + "/run.json"));
  EXPECT_EQ(run.at("summary").at("cycles"), 1) << "the front sensor's one reading";
  EXPECT_GT(run.at("summary").at("forward_distance_m").get<double>(), 1.0) << "5 s forward";

  const auto batch = runSim({kBareRoom, "--seeds", "1..3", "--random-start", "--heatmap",
                             dir.path() + "/heat.svg", "--controller", command});
  ASSERT_EQ(batch.status, 0) << batch.err;
  EXPECT_NE(readFile(dir.path() + "/heat.svg").find("<svg"), std::string::npos);

  const std::string timeline = dir.write("t.tl", "0 front on\n");
  const auto scripted = runSim({"--timeline", timeline, "--trace", "--controller", command});
  ASSERT_EQ(scripted.status, 0) << scripted.err;
  EXPECT_NE(scripted.out.find("00:00:00.000 [Cleaner]청소 LV-1\n00:00:00.000 [Motors]전진\n"),
            std::string::npos)
      << scripted.out;
}

// Commands sent several to a line run as they do one to a line: the same trace, summary and JSON,
// and the same count of commands.
TEST(ControllerPrograms, CommandsOnOneLineRunAsCommandsOnLinesOfTheirOwn) {
  TemporaryDirectory dir;
  const std::vector<std::vector<std::string>> cycle = {
      {"startCleaning", "moveForward", "report 시스템 시작"},
      {"now", "obstacle"},
      {"moveForward", "dust"},
      {"startCleaning", "sleep 0.5"},
      {"now", "front", "left", "right"},
      {"turnLeft", "moveBackward", "dust"},
      {"sleep 3"},
      {"stopCleaning", "stopMoving", "report 시스템 종료; done"}};
  std::vector<std::string> alone{"read"}, together{"read"};
  for (const auto& line : cycle) {
    std::string joined;
    for (const auto& command : line) {
      alone.push_back("ask=" + command);
      joined += (joined.empty() ? "" : " ; ") + command;
    }
    together.push_back("ask=" + joined);
  }
  alone.push_back("ask=end");
  together.push_back("ask=end");
  const auto runWith = [&](const std::vector<std::string>& steps, const std::string& json) {
    return runSim({kMaps + "/living_room.map", "--trace", "--no-picture", "--json", json,
                   "--controller", controllerCommand(steps)});
  };
  const auto one = runWith(alone, dir.path() + "/alone.json");
  const auto several = runWith(together, dir.path() + "/together.json");
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(several.status, 0) << several.err;
  EXPECT_EQ(several.out, one.out);
  EXPECT_NE(one.out.find("[Controller]시스템 종료; done"), std::string::npos) << one.out;
  auto aloneJson = nlohmann::json::parse(readFile(dir.path() + "/alone.json"));
  auto togetherJson = nlohmann::json::parse(readFile(dir.path() + "/together.json"));
  aloneJson.erase("controller");
  togetherJson.erase("controller");
  EXPECT_EQ(togetherJson, aloneJson);
}

// Whole lines, each with its run's map and seed, however the parallel runs interleave.
TEST(ControllerPrograms, InABatchEachLineOfTheirStandardErrorNamesItsRun) {
  const std::string command =
      controllerCommand({"err=hello, ", "read", "err=this is ", "ask=sleep 1", "err=one line\\n",
                         "ask=end", "err=bye"});
  const auto run = runSim({kBareRoom, "--seeds", "1..6", "--jobs", "2", "--controller", command});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines;
  for (const auto& line : linesOf(run.err)) {
    if (!line.starts_with("wall time")) lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> expected;
  for (int seed = 1; seed <= 6; ++seed) {
    const std::string label = kBareRoom + " seed " + std::to_string(seed) + ": ";
    expected.push_back(label + "bye");
    expected.push_back(label + "hello, this is one line");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

TEST(ControllerOptions, AreRefusedWhereTheyWouldBeIgnoredOrMisread) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } rows[] = {
      {"a timeout without a program",
       {kBareRoom, "--controller-timeout", "5"},
       "dustwick-sim: --controller-timeout sets how long a --controller program may take to "
       "answer, and would be ignored without one"},
      {"a program for a rerun",
       {"--rerun", "run.json", "--controller", "ctl"},
       "dustwick-sim: --controller is taken from the recorded run: leave --controller out "
       "(--rerun takes only output options and --controller-timeout)"},
      {"an unclosed quote",
       {kBareRoom, "--controller", "python3 'my ctl.py"},
       "dustwick-sim: --controller: a ' quote is not closed (in python3 'my ctl.py)"},
      {"no program",
       {kBareRoom, "--controller", " "},
       "dustwick-sim: --controller: no program "
       "given (in  )"},
      {"a timeout of zero",
       {kBareRoom, "--controller", "ctl", "--controller-timeout", "0"},
       "dustwick-sim: --controller-timeout: must be a number above 0 s and at most 86400 s, got "
       "'0'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto run = runSim(row.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, row.message + "\n");
  }
}

// The program is told the seed, so a seed is no longer refused as changing nothing: a program may
// draw from it.
TEST(ControllerOptions, TheSeedReachesTheProgramInItsGreeting) {
  TemporaryDirectory dir;
  const std::string log = dir.path() + "/answers";
  for (const auto& seeds :
       {std::vector<std::string>{"--seed", "77"}, std::vector<std::string>{"--seeds", "77..77"}}) {
    std::vector<std::string> args{kBareRoom, "--controller",
                                  controllerCommand({"log=" + log, "read", "ask=end"})};
    args.insert(args.end(), seeds.begin(), seeds.end());
    const auto run = runSim(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(linesOf(readFile(log)).front(), "dustwick 1 seed 77");
    std::filesystem::remove(log);
  }
}

// Batches of different controllers are runs of different experiments: merge refuses them by the
// setting's key, compare compares them and says which controller ran which batch.
TEST(ControllerPrograms, MergeRefusesBatchesOfOtherControllersAndCompareNamesEach) {
  TemporaryDirectory dir;
  const std::string command = controllerCommand({"read", "ask=end"});
  const std::string builtIn = dir.path() + "/builtin.json", program = dir.path() + "/program.json",
                    more = dir.path() + "/more.json";
  const std::vector<std::string> batch{kBareRoom, "--duration", "30", "--random-start"};
  auto withArgs = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = batch;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  ASSERT_EQ(runSim(withArgs({"--seeds", "1..5", "--json", builtIn})).status, 0);
  ASSERT_EQ(
      runSim(withArgs({"--seeds", "1..5", "--json", program, "--controller", command})).status, 0);
  ASSERT_EQ(runSim(withArgs({"--seeds", "6..7", "--json", more, "--controller", command})).status,
            0);

  const auto refused = runSim({"merge", builtIn, program});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "dustwick-sim merge: " + program + " ran with other options than " +
                             builtIn +
                             " (they differ in: controller); merge runs of one setting\n");
  const auto merged = runSim({"merge", program, more, "--json", dir.path() + "/merged.json"});
  ASSERT_EQ(merged.status, 0) << merged.err;
  const auto mergedJson = nlohmann::json::parse(readFile(dir.path() + "/merged.json"));
  EXPECT_EQ(mergedJson.at("controller").at("command"),
            nlohmann::json({kScriptedController, "read", "ask=end"}));
  EXPECT_EQ(mergedJson.at("controller").at("files").at(0).at("path"), kScriptedController);
  EXPECT_EQ(mergedJson.at("runs").size(), 7u);

  const auto compared = runSim({"compare", builtIn, program, "--json", dir.path() + "/c.json"});
  ASSERT_EQ(compared.status, 0) << compared.err;
  const auto lines = linesOf(compared.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "OLD  " + builtIn +
                          " (dustwick-sim " DUSTWICK_VERSION ", 5 runs, the built-in controller)");
  EXPECT_EQ(lines[1], "NEW  " + program +
                          " (dustwick-sim " DUSTWICK_VERSION ", 5 runs, controller: " +
                          kScriptedController + " read ask=end)");
  EXPECT_EQ(lines[2], "the batches differ in: controller");
  const auto json = nlohmann::json::parse(readFile(dir.path() + "/c.json"));
  EXPECT_TRUE(json.at("old_controller").is_null());
  EXPECT_EQ(json.at("new_controller"), mergedJson.at("controller"));

  // Batches of the built-in controller compare as they always have: no word of controllers.
  const auto plain = runSim({"compare", builtIn, builtIn, "--json", dir.path() + "/p.json"});
  EXPECT_EQ(plain.out.find("controller"), std::string::npos) << plain.out;
  EXPECT_FALSE(nlohmann::json::parse(readFile(dir.path() + "/p.json")).contains("old_controller"));
}

}  // namespace
}  // namespace dustwick::sim
