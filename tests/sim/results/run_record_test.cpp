/*
 * Records a run of a one-pixel map whose file names a separate image, then checks that the record
 * keeps the version, arguments, seed, start, faults and the SHA-256 of every file read. It also
 * checks that replaying it is refused when the version differs or either file has changed since.
 */
#include "sim/results/run_record.hpp"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <vector>

#include "sim/base/input_error.hpp"
#include "sim/base/sha256.hpp"
#include "support/process.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::TemporaryDirectory;

// Members initialise in declaration order, so `dir` must come before `map` and `image`, which
// write their files into it; `run` holds the record under the key "run", as a run's JSON file
// would.
struct RecordedRoom {
  TemporaryDirectory dir;
  std::string map = dir.write("room.yaml", "image: room.pgm\n");
  std::string image = dir.write("room.pgm", "P2\n1 1\n255\n254\n");
  RunSettings settings;
  std::vector<std::string> arguments = {map, "--duration", "60", "--seed", "7"};
  nlohmann::json run;

  RecordedRoom() {
    settings.mapPaths = {map};
    settings.seed = 7;
    settings.faults = {parseFault("front:flicker:0.5")};
    // The start heading of pi/2 radians is recorded in degrees, so the test expects `heading_deg`
    // to be 90.
    run["run"] = runRecord(settings, arguments, Pose{1, 2, std::numbers::pi / 2}, {image});
  }
};

// Returns the `InputError` message that `recordedArguments` raises, or "accepted" if it returns
// normally, so each refusal can be compared as text.
std::string refusal(const nlohmann::json& run, const std::string& source) {
  try {
    recordedArguments(run, source);
  } catch (const InputError& e) {
    return e.what();
  }
  return "accepted";
}

TEST(RunRecord, HoldsWhatRepeatsTheRunWithTheHashesOfItsFiles) {
  const RecordedRoom room;
  const nlohmann::json& record = room.run.at("run");
  EXPECT_EQ(record.at("version"), DUSTWICK_VERSION);
  EXPECT_EQ(record.at("map").at("path"), room.map);
  EXPECT_EQ(record.at("map").at("sha256"), sha256Hex("image: room.pgm\n"));
  EXPECT_EQ(record.at("arguments"), room.arguments);
  EXPECT_EQ(record.at("seed"), 7);
  EXPECT_EQ(record.at("random_start"), false);
  EXPECT_EQ(record.at("start").at("heading_deg"), 90.0);
  EXPECT_EQ(record.at("faults"), nlohmann::json::array({"front:flicker:0.5"}));
  ASSERT_EQ(record.at("inputs").size(), 1u);
  EXPECT_EQ(record.at("inputs").at(0).at("path"), room.image);
  EXPECT_EQ(record.at("inputs").at(0).at("sha256"), sha256Hex("P2\n1 1\n255\n254\n"));
  EXPECT_EQ(recordedArguments(room.run, "run.json"), room.arguments);

  // Without the list of other input files, the record carries no "inputs" key at all, rather than
  // an empty one.
  const nlohmann::json plain = runRecord(room.settings, room.arguments, Pose{});
  EXPECT_FALSE(plain.contains("inputs")) << "a map read from one file has no other inputs";
}

TEST(RunRecord, IsRefusedFromAnotherVersionOrWithAChangedFile) {
  RecordedRoom room;
  auto otherVersion = room.run;
  otherVersion["run"]["version"] = "0.0.1";
  EXPECT_EQ(refusal(otherVersion, "old.json"),
            "old.json: recorded by dustwick-sim 0.0.1, this is " DUSTWICK_VERSION
            "; a different version may run differently");

  // Writing different pixels into the same path changes only the image's hash; the map file itself
  // is untouched.
  room.dir.write("room.pgm", "P2\n1 1\n255\n0\n");
  EXPECT_EQ(refusal(room.run, "run.json"),
            "run.json: " + room.image + ", read to build the map " + room.map +
                ", has changed since the run was recorded (its SHA-256 differs)");
  // Both files now differ, yet the refusal names only the map, so the map's own hash is checked
  // before the inputs'.
  room.dir.write("room.yaml", "image: room.pgm\n# changed\n");
  EXPECT_EQ(refusal(room.run, "run.json"),
            "run.json: the map " + room.map +
                " has changed since the run was recorded (its SHA-256 differs)");
}

}  // namespace
}  // namespace dustwick::sim
