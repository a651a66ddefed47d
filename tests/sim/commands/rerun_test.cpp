// A recorded run repeated as a command: what it hands the command line, and what it refuses.
#include "sim/commands/rerun.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sim/base/input_error.hpp"
#include "support/process.hpp"
#include "support/shipped_maps.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::TemporaryDirectory;
using testing::kMaps;

// A first run, with recorded arguments "the" and "arguments", writes run.json. rerun then reads
// that file, hands the recorded run to the callback, runs what the callback returns, and checks
// the summary against the recording.
TEST(Rerun, TheRecordedArgumentsGoToTheCommandLineAndTheRunIsChecked) {
  TemporaryDirectory dir;
  Settings s;
  s.mapPaths = {kMaps + "/empty_room.map"};
  s.duration = 45;
  s.picture = false;
  s.jsonPath = dir.path() + "/run.json";
  std::ostringstream out, err;
  ASSERT_EQ(runSingle({s, {"the", "arguments"}}, out, err), 0) << err.str();

  // Cleared so the repeated run writes no JSON file of its own.
  s.jsonPath.clear();
  RecordedRun seen;
  const auto again = [&](const RecordedRun& recorded) {
    seen = recorded;
    return SingleRun{s, recorded.arguments};
  };
  std::ostringstream out2, err2;
  EXPECT_EQ(rerun(dir.path() + "/run.json", again, out2, err2), 0) << err2.str();
  EXPECT_EQ(seen.arguments, (std::vector<std::string>{"the", "arguments"}));
  EXPECT_FALSE(seen.controller) << "the built-in controller ran";
  EXPECT_NE(err2.str().find("the summary matches the recorded one"), std::string::npos);
}

// The callback fails the test if it is called, so each refusal must come before rerun asks for a
// run.
TEST(Rerun, AFileThatIsNoSingleRunIsRefusedByName) {
  TemporaryDirectory dir;
  const auto never = [](const RecordedRun&) -> SingleRun {
    ADD_FAILURE() << "asked for a run";
    return {};
  };
  // Each message starts with the file's path. For a file that is not JSON, or that lacks a
  // version, the JSON library's own exception text follows, opening with its exception id.
  const struct {
    const char* name;
    std::string content;
    std::string says;
  } cases[] = {
      {"no records", "{}", "not a single run's JSON (no \"run\" and \"summary\" records)"},
      {"not JSON", "no", "not a run's JSON: [json.exception.parse_error"},
      {"a record without its version", R"({"run": {}, "summary": {}})",
       "not a run's JSON: [json.exception.out_of_range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same run.json and uses the path that write returns.
    const std::string path = dir.write("run.json", c.content);
    std::ostringstream out, err;
    try {
      rerun(path, never, out, err);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_TRUE(std::string{e.what()}.starts_with(path + ": " + c.says)) << e.what();
    }
  }
}

}  // namespace
}  // namespace dustwick::sim
