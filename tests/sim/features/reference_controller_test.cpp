// examples/controllers/reference.py is the built-in controller written again as a controller
// program. Run in its place it must give the same trace, summary, picture and JSON byte for byte,
// but for the JSON's record of which controller ran: in every shipped room and home, from random
// starts, with faults, against a timeline, to the error after the tenth back-off and through the
// shutdown after time up. That shows the protocol can say all the built-in controller does, and
// that the simulator treats a program exactly as it treats the built-in controller.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::readFile;
using dustwick::testing::TemporaryDirectory;
using testing::kMaps;
using testing::runSim;

const std::string kPython = DUSTWICK_PYTHON3;
const std::string kReference = std::string{DUSTWICK_EXAMPLES_DIR} + "/controllers/reference.py";

bool havePython() {
  return !kPython.empty() && ::access(kPython.c_str(), X_OK) == 0;
}

#define REQUIRE_PYTHON() \
  if (!havePython()) GTEST_SKIP() << "python3 is not installed: no Python controller"

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// Runs `args` with the built-in controller and with the reference program, each writing its JSON,
// and expects the same status, standard output and JSON but for "controller". Returns the
// program's JSON (null for a timeline, which writes none).
nlohmann::json expectTheSame(const std::vector<std::string>& args, bool json = true) {
  TemporaryDirectory dir;
  const std::string builtInJson = dir.path() + "/builtin.json";
  const std::string programJson = dir.path() + "/program.json";
  const auto builtIn = runSim(json ? with(args, {"--json", builtInJson}) : args);
  const auto program = runSim(with(json ? with(args, {"--json", programJson}) : args,
                                   {"--controller", kPython + " " + kReference}));
  EXPECT_EQ(builtIn.status, 0) << builtIn.err;
  EXPECT_EQ(program.status, builtIn.status) << program.err;
  EXPECT_EQ(program.out, builtIn.out);
  if (!json) return nullptr;
  nlohmann::json recorded = nlohmann::json::parse(readFile(programJson));
  EXPECT_TRUE(recorded.contains("controller"));
  EXPECT_EQ(recorded.at("controller").at("command"), nlohmann::json({kPython, kReference}));
  nlohmann::json withoutController = recorded;
  withoutController.erase("controller");
  // Byte for byte, as written, once the controller's record is taken out.
  EXPECT_EQ(withoutController.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
            readFile(builtInJson));
  return recorded;
}

// Every room in maps/ and home in maps/homes/, found by listing the folders, so that a map added
// there is covered.
std::vector<std::string> shippedMaps() {
  std::vector<std::string> maps;
  for (const auto& entry : std::filesystem::recursive_directory_iterator{kMaps}) {
    const std::string path = entry.path().string();
    if (path.ends_with(".map") || path.ends_with(".yaml")) maps.push_back(path);
  }
  std::sort(maps.begin(), maps.end());
  return maps;
}

TEST(ReferenceController, MatchesTheBuiltInControllerInEveryShippedRoomAndHome) {
  REQUIRE_PYTHON();
  const auto maps = shippedMaps();
  ASSERT_GE(maps.size(), 8u);
  for (const auto& map : maps) {
    SCOPED_TRACE(map);
    // A home has no robot of its own: a random start puts it in.
    const bool home = map.ends_with(".yaml");
    expectTheSame(with({map, "--duration", "600", "--trace"},
                       home ? std::vector<std::string>{"--random-start", "--seed", "2"}
                            : std::vector<std::string>{}));
  }
}

TEST(ReferenceController, MatchesFromRandomStartsWithFaultsAndAgainstATimeline) {
  REQUIRE_PYTHON();
  const std::string living = kMaps + "/living_room.map";
  for (const char* seed : {"4", "11"}) {
    SCOPED_TRACE(seed);
    expectTheSame(
        {living, "--duration", "600", "--random-start", "--seed", seed, "--trace", "--explain"});
  }
  expectTheSame({living, "--duration", "600", "--fault", "dust:flicker:0.2", "--fault",
                 "front:off@100-160", "--seed", "3", "--trace"});
  // Every obstacle code, dust coming and going, and sides that squeeze after a back-off.
  const TemporaryDirectory dir;
  const std::string timeline = dir.write(
      "codes.tl",
      "1.0 front on\n1.5 front off\n3.5 front on\n3.5 left on\n6.0 left off\n6.0 right on\n"
      "8.5 right off\n8.5 front off\n9 left on\n9 right on\n12 left off\n12 dust on\n"
      "13 front on\n13 left on\n17 front off\n17 left off\n17 right off\n18 dust off\n");
  expectTheSame({"--timeline", timeline, "--duration", "40", "--trace", "--fault",
                 "dust:flicker:0.3", "--seed", "9"},
                false);
}

// The README's run with a fault on the right sensor: nine back-offs from 5:00, the tenth, and the
// error on the cycle after it, then the shutdown.
TEST(ReferenceController, MatchesThroughTheErrorAfterTheTenthBackOff) {
  REQUIRE_PYTHON();
  const auto json =
      expectTheSame({kMaps + "/living_room.map", "--fault", "right:stuck@300-400", "--trace"});
  EXPECT_EQ(json.at("summary").at("outcome"), "stuck");
  EXPECT_EQ(json.at("summary").at("back_offs"), 10);
}

// The full half hour: the sleep that crosses the duration answers "stop", the cycle under way
// finishes, and the shutdown's lines come after the room has stopped.
TEST(ReferenceController, MatchesThroughTheShutdownAfterTimeUp) {
  REQUIRE_PYTHON();
  const auto json = expectTheSame({kMaps + "/living_room.map", "--trace"});
  EXPECT_EQ(json.at("summary").at("outcome"), "time up");
  EXPECT_EQ(json.at("summary").at("end_time_s"), 1800);
}

// A stop that comes in the pause at a cycle's end, where the built-in controller reads no sensor
// again: a program that sent its next cycle's readings on the pause's line would count one cycle
// more. These durations end in a pause in the empty room.
TEST(ReferenceController, MatchesWhenTheStopComesInACyclesPause) {
  REQUIRE_PYTHON();
  for (const char* duration : {"61.5", "100"}) {
    SCOPED_TRACE(duration);
    expectTheSame({kMaps + "/empty_room.map", "--duration", duration, "--trace"});
  }
}

// One child per run, in parallel: the same JSON on one thread and on two, and the built-in
// controller's batch but for the record of the controller.
TEST(ReferenceController, ABatchIsTheSameOnAnyNumberOfThreads) {
  REQUIRE_PYTHON();
  TemporaryDirectory dir;
  const std::vector<std::string> batch{kMaps + "/living_room.map",
                                       kMaps + "/narrow_gaps.map",
                                       "--seeds",
                                       "1..3",
                                       "--random-start",
                                       "--duration",
                                       "120"};
  const std::string program = kPython + " " + kReference;
  ASSERT_EQ(runSim(with(batch, {"--jobs", "1", "--json", dir.path() + "/one.json", "--controller",
                                program}))
                .status,
            0);
  ASSERT_EQ(runSim(with(batch, {"--jobs", "2", "--json", dir.path() + "/two.json", "--controller",
                                program}))
                .status,
            0);
  ASSERT_EQ(runSim(with(batch, {"--jobs", "2", "--json", dir.path() + "/builtin.json"})).status, 0);
  const std::string one = readFile(dir.path() + "/one.json");
  EXPECT_EQ(one, readFile(dir.path() + "/two.json"));
  nlohmann::json withoutController = nlohmann::json::parse(one);
  withoutController.erase("controller");
  EXPECT_EQ(withoutController, nlohmann::json::parse(readFile(dir.path() + "/builtin.json")));
}

// A recorded run repeats with the recorded program, and only while its files are the ones that ran.
TEST(ReferenceController, ARerunRepeatsTheProgramAndRefusesOneThatChanged) {
  REQUIRE_PYTHON();
  TemporaryDirectory dir;
  const std::string program = dir.write("reference.py", readFile(kReference));
  const std::string recorded = dir.path() + "/run.json";
  const auto run =
      runSim({kMaps + "/empty_room.map", "--duration", "300", "--random-start", "--seed", "5",
              "--json", recorded, "--controller", kPython + " " + program});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto json = nlohmann::json::parse(readFile(recorded));
  ASSERT_EQ(json.at("controller").at("files").size(), 2u) << "the interpreter and the program";
  EXPECT_EQ(json.at("controller").at("files").at(1).at("path"), program);

  const std::string again = dir.path() + "/again.json";
  const auto rerun = runSim({"--rerun", recorded, "--json", again});
  EXPECT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_NE(rerun.err.find("rerun          the summary matches the recorded one"),
            std::string::npos)
      << rerun.err;
  EXPECT_EQ(readFile(again), readFile(recorded));

  std::ofstream{program, std::ios::app} << "# changed\n";
  std::filesystem::remove(again);
  const auto refused = runSim({"--rerun", recorded, "--json", again});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, recorded + ": the controller's file " + program +
                             " has changed since the recording (its SHA-256 differs)\n");
  EXPECT_FALSE(std::filesystem::exists(again));
}

}  // namespace
}  // namespace dustwick::sim
