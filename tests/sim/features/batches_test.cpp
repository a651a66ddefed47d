// A batch from the command line: its JSON file, its table, and the options it refuses.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "sim/base/sha256.hpp"
#include "sim/cli/cli.hpp"
#include "support/process.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using testing::kHomes;
using testing::kMaps;

// simulatorMain is called in this process with string streams. Two maps times seeds 3 to 5 give
// six runs on two jobs, and the first and last runs carry seeds 3 and 5.
TEST(Batch, TheProgramRunsABatchAndWritesEveryRunToJson) {
  dustwick::testing::TemporaryDirectory dir;
  const std::string json = dir.path() + "/batch.json";
  std::ostringstream out, err;
  const int status =
      simulatorMain({kMaps + "/empty_room.map", kMaps + "/l_shaped_room.map", "--seeds", "3..5",
                     "--random-start", "--duration", "120", "--jobs", "2", "--json", json},
                    out, err);
  ASSERT_EQ(status, 0) << err.str();
  std::ifstream in{json};
  const auto doc = nlohmann::json::parse(in);
  ASSERT_EQ(doc.at("runs").size(), 6u);
  EXPECT_EQ(doc.at("runs").at(0).at("seed"), 3);
  EXPECT_EQ(doc.at("runs").at(5).at("seed"), 5);
  EXPECT_EQ(doc.at("random_start"), true);
  EXPECT_NE(out.str().find("l_shaped_room.map            3"), std::string::npos) << out.str();
  // The error stream is a string stream, not a terminal, so no progress bar and none of its
  // carriage returns appear.
  EXPECT_EQ(err.str().find("\r"), std::string::npos) << "no progress bar when not a terminal";

  // Each pair is a command line and the start its error must have: a reversed seed range, a range
  // without '..', --svg with a batch, zero jobs, a fault that is not accepted, and a negative
  // speed. Each must exit with status 2.
  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{kMaps + "/empty_room.map", "--seeds", "5..1"}, "dustwick-sim: --seeds: 5..1 is empty"},
      {{kMaps + "/empty_room.map", "--seeds", "x"}, "dustwick-sim: --seeds: expected A..B"},
      {{kMaps + "/empty_room.map", "--seeds", "1..3", "--svg", json},
       "dustwick-sim: --svg shows one run; a batch"},
      {{kMaps + "/empty_room.map", "--jobs", "0"}, "dustwick-sim: --jobs:"},
      {{kMaps + "/empty_room.map", "--fault", "nose:off"}, "dustwick-sim: --fault 'nose:off'"},
      {{kMaps + "/empty_room.map", "--speed", "-1"}, "dustwick-sim: --speed:"},
  };
  for (const auto& [args, message] : bad) {
    SCOPED_TRACE(message);
    std::ostringstream o, e;
    EXPECT_EQ(simulatorMain(args, o, e), 2);
    EXPECT_EQ(e.str().rfind(message, 0), 0u) << e.str();
  }
}

// The options that shape every run's start and dust are recorded, so that merge and compare can
// tell batches apart that differ in them; the dust image by its content, not its path.
TEST(Batch, TheJsonRecordsHowTheStartAndTheDustWereGiven) {
  dustwick::testing::TemporaryDirectory dir;
  const std::string flat = kHomes + "/flat_50m2.yaml", image = kHomes + "/flat_50m2.pgm";
  // The fault in the first case shows that other options add none of these keys. The last case,
  // with none of them given, must have none of the keys.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string key;  // the one optional setting recorded, or "" for none
    nlohmann::json value;
  } cases[] = {
      {"a fixed start",
       {kMaps + "/empty_room.map", "--start", "1,1,0", "--fault", "front:flicker:0.05"},
       "start",
       "1,1,0"},
      {"a dust image",
       {flat, "--random-start", "--dust", image},
       "dust_image_sha256",
       fileSha256(image)},
      {"uniform dust",
       {flat, "--random-start", "--dust-uniform", "2.5"},
       "dust_uniform_per_m2",
       2.5},
      {"none of them", {flat, "--random-start"}, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string json = dir.path() + "/batch.json";
    std::vector<std::string> args = c.args;
    // The seeds make each case a batch. Every case writes to the same JSON path, which is read
    // back before the next case overwrites it.
    args.insert(args.end(), {"--seeds", "1..2", "--duration", "20", "--json", json});
    const auto run = testing::runSim(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto doc = nlohmann::json::parse(dustwick::testing::readFile(json));
    // A key is present only when it is the case's own key; key == c.key compares the std::string
    // with the C string by content.
    for (const char* key : {"start", "dust_image_sha256", "dust_uniform_per_m2"}) {
      EXPECT_EQ(doc.contains(key), key == c.key) << key;
    }
    if (!c.key.empty()) {
      // The value is compared as JSON, so 2.5 must be stored as a number and the fixed start as
      // the text it was given.
      EXPECT_EQ(doc.at(c.key), c.value);
    }
  }
}

}  // namespace
}  // namespace dustwick::sim
