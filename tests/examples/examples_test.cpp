// The example controller programs under the real simulator: the compiled example is the built-in
// controller over the protocol, so every output equals the built-in's byte for byte but for the
// record of which controller ran; `compare` tells the wanderer from the built-in controller, with
// the right sign.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace {

using namespace std::chrono_literals;
using dustwick::testing::readFile;
using dustwick::testing::runProcess;
using dustwick::testing::TemporaryDirectory;
using nlohmann::json;

const std::string kSim = DUSTWICK_SIM_BINARY;
const std::string kExample = DUSTWICK_EXAMPLE_CONTROLLER;
const std::string kSource = DUSTWICK_SOURCE_DIR;
// The interpreter itself, not a launcher in front of it that may take long to start one.
const std::string kPython = std::string{DUSTWICK_PYTHON3}.empty() ? "python3" : DUSTWICK_PYTHON3;
const std::string kWanderer = kPython + " -B " + kSource + "/examples/controllers/wanderer.py";

std::string map(const std::string& name) {
  return kSource + "/maps/" + name;
}

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The JSON without the record of which controller ran, anywhere in it.
json withoutController(json value) {
  if (value.is_object()) {
    value.erase("controller");
    for (auto& [key, member] : value.items()) member = withoutController(member);
  } else if (value.is_array()) {
    for (auto& element : value) element = withoutController(element);
  }
  return value;
}

struct RunCase {
  const char* name;
  std::vector<std::string> args;
  const char* traceLine;  // one line of the trace, to show the path through the controller taken
};

TEST(CompiledExample, ReproducesTheBuiltInControllersOutputsByteForByte) {
  const std::vector<RunCase> cases{
      {"time up, and the shutdown after the turn under way",
       {map("living_room.map")},
       "00:30:02.000 [Controller]시스템 종료"},
      {"time up in a cycle's pause, where no sensor is read again",
       {map("empty_room.map"), "--duration", "100"},
       "00:01:40.000 [Controller]시스템 종료"},
      {"the tenth back-off's error",
       {map("narrow_gaps.map"), "--random-start", "--seed", "1"},
       "00:02:20.000 [Controller]에러: 최종 탈출 불가"},
      {"a fault in force",
       {map("living_room.map"), "--fault", "right:stuck@300-400"},
       "00:06:57.500 [Controller]에러: 최종 탈출 불가"},
      {"a home, from a random start",
       {map("homes/office_small.yaml"), "--random-start", "--seed", "19"},
       "00:28:37.000 [Controller]에러: 최종 탈출 불가"},
      {"a timeline",
       {"--timeline", kSource + "/docs/examples/front_then_dust.tl"},
       "00:00:04.000 [Cleaner]청소 LV-2"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TemporaryDirectory dir;
    // A timeline has no room to record: its trace and summary are its outputs.
    const bool timeline = c.args.front() == "--timeline";
    const auto outputs = [&](const std::string& name) {
      return timeline ? std::vector<std::string>{"--trace"}
                      : std::vector<std::string>{"--trace", "--json", dir.path() + "/" + name};
    };
    const auto builtin = runProcess(kSim, with(c.args, outputs("builtin.json")), 60s);
    const auto program = runProcess(
        kSim, with(c.args, with(outputs("program.json"), {"--controller", kExample})), 60s);
    ASSERT_EQ(builtin.exitStatus, 0) << builtin.err;
    ASSERT_EQ(program.exitStatus, 0) << program.err;
    EXPECT_EQ(program.out, builtin.out);
    EXPECT_NE(builtin.out.find(c.traceLine), std::string::npos) << builtin.out;
    if (timeline) continue;
    const json recorded = json::parse(readFile(dir.path() + "/program.json"));
    EXPECT_EQ(withoutController(recorded), json::parse(readFile(dir.path() + "/builtin.json")));
    EXPECT_NE(recorded.dump().find(kExample), std::string::npos)
        << "the program's JSON names the controller";
  }
}

TEST(CompiledExample, ABatchEqualsTheBuiltInControllersBatch) {
  const TemporaryDirectory dir;
  const std::vector<std::string> batch{map("living_room.map"),
                                       map("narrow_gaps.map"),
                                       "--seeds",
                                       "1..6",
                                       "--random-start",
                                       "--jobs",
                                       "2"};
  const auto builtin = runProcess(kSim, with(batch, {"--json", dir.path() + "/builtin.json"}), 60s);
  const auto program = runProcess(
      kSim, with(batch, {"--json", dir.path() + "/program.json", "--controller", kExample}), 60s);
  ASSERT_EQ(builtin.exitStatus, 0) << builtin.err;
  ASSERT_EQ(program.exitStatus, 0) << program.err;
  EXPECT_EQ(withoutController(json::parse(readFile(dir.path() + "/program.json"))),
            json::parse(readFile(dir.path() + "/builtin.json")));
}

// The line of `figure` in the comparison's table for the map, e.g. "  coverage %  ...  better".
std::string tableLine(const std::string& table, const std::string& figure) {
  for (const auto& line : dustwick::testing::linesOf(table)) {
    if (line.starts_with("  " + figure)) return line;
  }
  return {};
}

TEST(Wanderer, CompareTellsItFromTheBuiltInControllerWithTheRightSign) {
  // Ten random starts in the house for the full half hour, where the wanderer covers more floor
  // than the built-in controller from every start (by 15 to 54 points over seeds 1 to 20). The
  // difference builds up with time: after 10 or 15 minutes it is not yet significant over so few
  // starts. Ten all-positive pairs are the fewest that reach Holm p < 0.05 over the eleven figures
  // compared (2 / 2^10 = 0.002, times eleven); the rooms' figures are corrected apart.
  const TemporaryDirectory dir;
  const std::vector<std::string> batch{
      map("homes/house_120m2.yaml"), "--seeds", "1..10", "--random-start", "--jobs", "2"};
  const std::string builtinFile = dir.path() + "/builtin.json";
  const std::string wandererFile = dir.path() + "/wanderer.json";
  const auto builtin = runProcess(kSim, with(batch, {"--json", builtinFile}), 100s);
  const auto wanderer =
      runProcess(kSim, with(batch, {"--json", wandererFile, "--controller", kWanderer}), 100s);
  ASSERT_EQ(builtin.exitStatus, 0) << builtin.err;
  ASSERT_EQ(wanderer.exitStatus, 0) << wanderer.err;

  const auto better = runProcess(kSim, {"compare", builtinFile, wandererFile}, 60s);
  ASSERT_EQ(better.exitStatus, 0) << better.err;
  EXPECT_TRUE(tableLine(better.out, "coverage %").ends_with("better")) << better.out;

  // The other way round the same difference is a regression, and --fail-on-regression says so.
  const auto worse =
      runProcess(kSim, {"compare", wandererFile, builtinFile, "--fail-on-regression"}, 60s);
  EXPECT_EQ(worse.exitStatus, 1) << worse.err;
  EXPECT_TRUE(tableLine(worse.out, "coverage %").ends_with("worse")) << worse.out;
  EXPECT_NE(worse.out.find("significantly worse: house_120m2.yaml coverage %"), std::string::npos)
      << worse.out;
}

// The pages that show controllers: the README and every page of the guide.
std::vector<std::string> documentationPages() {
  std::vector<std::string> pages{DUSTWICK_README};
  std::vector<std::string> guide;
  for (const auto& entry : std::filesystem::directory_iterator{DUSTWICK_GUIDE_DIR}) {
    if (entry.path().extension() == ".md") guide.push_back(entry.path().string());
  }
  std::sort(guide.begin(), guide.end());
  pages.insert(pages.end(), guide.begin(), guide.end());
  return pages;
}

TEST(ReadmeController, ThePythonListingRunsAsShown) {
  // Each whole controller in Python that the README and the guide show, built on the helper,
  // saved and run with the module on Python's path, as the pages say.
  int listings = 0;
  for (const std::string& page : documentationPages()) {
    const std::string text = readFile(page);
    const std::string opening = "```python\n";
    for (auto start = text.find(opening); start != std::string::npos;
         start = text.find(opening, start + 1)) {
      const auto body = start + opening.size();
      const std::string listing = text.substr(body, text.find("```", body) - body);
      if (listing.find("from dustwick_controller import connect\n") == std::string::npos ||
          listing.find("with connect() as robot:") == std::string::npos) {
        continue;  // a fragment, not a whole controller
      }
      SCOPED_TRACE(page + ":\n" + listing);
      ++listings;
      const TemporaryDirectory dir;
      const std::string program = dir.write("bounce.py", listing);
      const auto run =
          runProcess("/usr/bin/env",
                     {"PYTHONPATH=" + kSource + "/clients/python", kSim, map("living_room.map"),
                      "--duration", "120", "--trace", "--controller", kPython + " -B " + program},
                     60s);
      ASSERT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_NE(run.out.find("[Motors]좌회전"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("[Controller]시스템 종료"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("outcome        time up at 00:02:00.000"), std::string::npos)
          << run.out;
    }
  }
  // The README's tour and the guide's tutorial each show one.
  EXPECT_GE(listings, 2) << "the README and the guide show a whole controller in Python";
}

}  // namespace
