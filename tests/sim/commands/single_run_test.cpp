// A single run as a command: where its summary and files go, what an interrupt leaves behind, and
// how a repeated run is checked against its recording.
#include "sim/commands/single_run.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "sim/base/interrupt.hpp"
#include "support/process.hpp"
#include "support/shipped_maps.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::readFile;
using dustwick::testing::TemporaryDirectory;
using testing::kMaps;

// A single run of the shipped empty room for the given duration, with the picture off.
Settings emptyRoom(double duration) {
  Settings s;
  s.mapPaths = {kMaps + "/empty_room.map"};
  s.duration = duration;
  s.picture = false;
  return s;
}

struct Streams {
  std::ostringstream out, err;
};

// The map path does not exist. An empty error stream and the live-view error, rather than a map
// error, show that this check comes before the map is opened.
TEST(SingleRun, TheLiveViewWithAFileOnStandardOutputIsRefusedBeforeAnythingIsRead) {
  Settings s = emptyRoom(10);
  s.mapPaths = {"no/such/room.map"};
  s.live = true;
  s.svgPath = "-";
  Streams io;
  EXPECT_THROW(runSingle({s, {}}, io.out, io.err), LiveViewWithoutTerminalError);
  EXPECT_EQ(io.out.str(), "");
  EXPECT_EQ(io.err.str(), "");
}

// With the JSON on standard output, out must parse as one JSON document, so the summary table
// moves to err.
TEST(SingleRun, AFileOnStandardOutputSendsTheSummaryToTheErrorStream) {
  Settings s = emptyRoom(30);
  s.jsonPath = "-";
  Streams io;
  ASSERT_EQ(runSingle({s, {"as", "recorded"}}, io.out, io.err), 0) << io.err.str();
  const auto document = nlohmann::json::parse(io.out.str());
  EXPECT_EQ(document.at("run").at("arguments"), nlohmann::json::array({"as", "recorded"}))
      << "the record holds the arguments it was given";
  EXPECT_TRUE(io.err.str().starts_with("map            ")) << io.err.str();
}

// The interrupt is pending before the 300-second run starts. The status is 128 plus the signal
// number, neither the JSON nor the SVG file appears, and the summary still goes to out.
TEST(SingleRun, AnInterruptedRunWritesNoFile) {
  TemporaryDirectory dir;
  Settings s = emptyRoom(300);
  s.jsonPath = dir.path() + "/run.json";
  s.svgPath = dir.path() + "/run.svg";
  Streams io;
  requestInterrupt(SIGINT);
  const int status = runSingle({s, {}}, io.out, io.err);
  clearInterrupt();
  EXPECT_EQ(status, 128 + SIGINT);
  EXPECT_TRUE(dir.list().empty()) << "nothing half-written: " << dir.list().front();
  EXPECT_NE(io.out.str().find("map            "), std::string::npos) << "the run is reported";
}

TEST(SingleRun, ARepeatedRunIsCheckedAgainstTheRecordedSummary) {
  TemporaryDirectory dir;
  Settings s = emptyRoom(60);
  s.jsonPath = dir.path() + "/run.json";
  Streams first;
  ASSERT_EQ(runSingle({s, {}}, first.out, first.err), 0) << first.err.str();
  nlohmann::json recorded = nlohmann::json::parse(readFile(s.jsonPath));

  // Cleared so the repeat writes no file; the parsed recording is passed in as the third member
  // instead.
  s.jsonPath.clear();
  Streams same;
  EXPECT_EQ(runSingle({s, {}, &recorded}, same.out, same.err), 0);
  EXPECT_NE(same.err.str().find("rerun          the summary matches the recorded one\n"),
            std::string::npos);

  // A coverage of -1 makes the summaries differ, and the status becomes 1, set apart from the 2 of
  // refused input.
  recorded["summary"]["coverage_percent"] = -1;
  Streams differs;
  EXPECT_EQ(runSingle({s, {}, &recorded}, differs.out, differs.err), 1);
  EXPECT_NE(
      differs.err.str().find("dustwick-sim: rerun: the summary differs from the recorded one\n"),
      std::string::npos);
}

}  // namespace
}  // namespace dustwick::sim
