// A batch's JSON, written and read in one place: what it records of the runs and of the settings
// that batches must share.
#include "sim/results/batch_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/base/input_error.hpp"
#include "support/shipped_maps.hpp"

namespace dustwick::sim {
namespace {

using testing::kMaps;

// A setup that gives every setting a batch can record.
BatchSetup everySettingGiven() {
  BatchSetup setup{.settings = {.duration = 600, .randomStart = true},
                   .startText = "1,1,0",
                   .dustImageSha256 = std::string(64, 'a'),
                   .dustUniform = 2.5,
                   .controller = nlohmann::json{{"command", {"python3", "c.py"}},
                                                {"files", nlohmann::json::array()}}};
  setup.settings.faults = {parseFault("front:flicker:0.05")};
  setup.settings.robot.diameter = 0.3;
  return setup;
}

// Two maps' runs with figures that only an exact record brings back unchanged.
std::vector<RunFigures> twoMapsRuns() {
  const AreaFigures area{
      .edgeCells = 7,
      .edgeCovered = 3,
      .rooms = {{.name = "hall", .firstEntry = 12.3456, .reachableCells = 9, .coveredCells = 7},
                {.name = "den", .reachableCells = 0}}};
  return {{.mapIndex = 0,
           .seed = 3,
           .coverage = 0.123456789012,
           .backOffs = 2,
           .pushingTime = 1.1,
           .cleaning = {.meanPasses = 1.0 / 3,
                        .repeatedPercent = 100.0 / 7,
                        .pathPerCoveredArea = 22.222222222,
                        .rotationDeg = 112.5 * 3 + 0.1,
                        .contacts = 17,
                        .coverageOverTime = {0.44, 4.02, 7.62},
                        .coverageAreaPercent = 2.0 / 3},
           .area = area},
          {.mapIndex = 0, .seed = 4, .stuck = true, .coverage = 0.3, .pushingTime = 7.25},
          {.mapIndex = 1,
           .seed = 3,
           .coverage = 0.987654321,
           .dustRemoved = 0.333333333333,
           .backOffs = 5,
           .pushingTime = 0.1 + 0.2}};
}

std::vector<RoomMap> twoMaps() {
  return {loadRoomMap(kMaps + "/empty_room.map"), loadRoomMap(kMaps + "/living_room.map")};
}

TEST(BatchJson, RecordsEveryAgreedSettingThatWasGiven) {
  const BatchSetup given = everySettingGiven();
  const BatchSetup plain{};
  const auto full = batchJson(twoMaps(), {}, given);
  const auto bare = batchJson(twoMaps(), {}, plain);
  for (const auto& setting : agreedSettings()) {
    const std::string key{setting.key};
    SCOPED_TRACE(key);
    ASSERT_TRUE(setting.recorded(given)) << "the setup that gives every setting gives this one";
    EXPECT_EQ(full.at(key), *setting.recorded(given));
    EXPECT_EQ(bare.contains(key), setting.always) << "recorded only where it was given";
  }
  EXPECT_EQ(full.at("duration_s"), 600);
  EXPECT_EQ(full.at("start"), "1,1,0");
  EXPECT_EQ(full.at("faults"), nlohmann::json::array({"front:flicker:0.05"}));
  EXPECT_EQ(full.at("robot").at("diameter_m"), 0.3);
}

TEST(BatchJson, ReadsBackWhatItWrote) {
  const auto maps = twoMaps();
  const auto runs = twoMapsRuns();
  const BatchSetup setup = everySettingGiven();
  const std::string text = batchFileText(batchJson(maps, runs, setup, false));
  ASSERT_EQ(text.back(), '\n');
  const BatchFile file = parseBatchFile(text, "b.json");
  EXPECT_EQ(file.name, "b.json");
  EXPECT_EQ(file.version, DUSTWICK_VERSION);
  EXPECT_FALSE(file.complete);
  for (const auto& setting : agreedSettings()) {
    const std::string key{setting.key};
    SCOPED_TRACE(key);
    ASSERT_TRUE(file.settings.contains(key));
    EXPECT_EQ(file.settings.at(key), *setting.recorded(setup));
  }
  ASSERT_EQ(file.runs.size(), runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const TableEntry want = tableEntry(runs[i]);
    const TableEntry& got = file.runs[i].entry;
    EXPECT_EQ(file.runs[i].map, tableName(maps[runs[i].mapIndex].source));
    EXPECT_EQ(file.runs[i].seed, runs[i].seed);
    EXPECT_EQ(got.row, 0u) << "left for the reader to assign";
    EXPECT_EQ(got.stuck, want.stuck);
    EXPECT_EQ(got.coveragePercent, want.coveragePercent) << "exactly";
    EXPECT_EQ(got.dustRemovedPercent, want.dustRemovedPercent) << "exactly";
    EXPECT_EQ(got.backOffs, want.backOffs);
    EXPECT_EQ(got.pushingTime, want.pushingTime) << "exactly";
    const CleaningFigures &gotFigures = got.cleaning, &wantFigures = want.cleaning;
    EXPECT_TRUE(gotFigures.recorded);
    EXPECT_EQ(gotFigures.meanPasses, wantFigures.meanPasses) << "exactly";
    EXPECT_EQ(gotFigures.repeatedPercent, wantFigures.repeatedPercent) << "exactly";
    EXPECT_EQ(gotFigures.pathPerCoveredArea, wantFigures.pathPerCoveredArea) << "exactly";
    EXPECT_EQ(gotFigures.rotationDeg, wantFigures.rotationDeg) << "exactly";
    EXPECT_EQ(gotFigures.contacts, wantFigures.contacts);
    EXPECT_EQ(gotFigures.coverageOverTime, wantFigures.coverageOverTime);
    EXPECT_EQ(gotFigures.coverageAreaPercent, wantFigures.coverageAreaPercent) << "exactly";
    EXPECT_EQ(got.area.edgeCoveragePercent, want.area.edgeCoveragePercent) << "exactly";
    ASSERT_EQ(got.area.rooms.size(), want.area.rooms.size());
    for (std::size_t k = 0; k < got.area.rooms.size(); ++k) {
      EXPECT_EQ(got.area.rooms[k].name, want.area.rooms[k].name);
      EXPECT_EQ(got.area.rooms[k].coveragePercent, want.area.rooms[k].coveragePercent);
      EXPECT_EQ(got.area.rooms[k].firstEntered.has_value(),
                want.area.rooms[k].firstEntered.has_value());
    }
    EXPECT_FALSE(file.runs[1].entry.cleaning.meanPasses) << "nothing covered: no passes";
  }
  // The moment of entry is kept to the millisecond; a room without reachable floor has no
  // coverage; a map without rooms records none.
  EXPECT_EQ(file.runs[0].entry.area.rooms[0].firstEntered, 12.346);
  EXPECT_EQ(file.runs[0].entry.area.rooms[0].coveragePercent, 700.0 / 9);
  EXPECT_FALSE(file.runs[0].entry.area.rooms[1].coveragePercent);
  EXPECT_TRUE(file.runs[1].entry.area.rooms.empty());
  EXPECT_FALSE(file.runs[1].entry.area.edgeCoveragePercent) << "no edge floor at all";

  // A file written before the edge floor and rooms were recorded reads as having none.
  nlohmann::json older = nlohmann::json::parse(text);
  for (auto& run : older.at("runs")) {
    run.erase("edge_coverage_percent");
    run.erase("rooms");
  }
  const BatchFile old = parseBatchFile(older.dump(), "old.json");
  EXPECT_FALSE(old.runs[0].entry.area.edgeCoveragePercent);
  EXPECT_TRUE(old.runs[0].entry.area.rooms.empty());
  EXPECT_EQ(file.runs[2].map, "living_room.map");
  EXPECT_FALSE(file.runs[0].entry.dustRemovedPercent) << "a room without dust";
}

// A file written before the figures of how runs cleaned were recorded reads as not recording them,
// not as runs that never turned or met an obstacle.
TEST(BatchJson, ARunRecordedWithoutTheFiguresOfHowItCleanedSaysSo) {
  nlohmann::json batch = batchJson(twoMaps(), twoMapsRuns(), {});
  for (auto& run : batch.at("runs")) {
    for (const char* key :
         {"mean_passes", "repeated_cleaning_percent", "path_per_covered_area_m_per_m2",
          "rotation_deg", "contacts", "coverage_curve_area_percent", "coverage_over_time"}) {
      ASSERT_TRUE(run.contains(key)) << key;
      run.erase(key);
    }
  }
  batch.erase("coverage_over_time");
  const BatchFile file = parseBatchFile(batchFileText(batch), "old.json");
  ASSERT_EQ(file.runs.size(), 3u);
  EXPECT_FALSE(file.runs[0].entry.cleaning.recorded);
  EXPECT_FALSE(file.runs[0].entry.cleaning.meanPasses);
  EXPECT_TRUE(file.runs[0].entry.cleaning.coverageOverTime.empty());
}

TEST(BatchJson, IsTheSameOnOneAndTwoThreads) {
  const auto maps = twoMaps();
  const BatchSetup setup{.settings = {.duration = 300, .randomStart = true}};
  EXPECT_EQ(batchJson(maps, runBatch(maps, 1, 6, setup.settings, 1, {}), setup).dump(),
            batchJson(maps, runBatch(maps, 1, 6, setup.settings, 2, {}), setup).dump());
}

TEST(BatchJson, TheTableNamesAMapByItsFileName) {
  EXPECT_EQ(tableName("maps/home/den.map"), "den.map");
  EXPECT_EQ(tableName("den.map"), "den.map");
}

// What the reader refuses, each in one message that starts with the file's name.
TEST(BatchJson, RefusesWhatIsNotABatchsJson) {
  const nlohmann::json good =
      nlohmann::json::parse(batchFileText(batchJson(twoMaps(), twoMapsRuns(), {})));
  auto without = [&](const std::string& key) {
    nlohmann::json j = good;
    j.erase(key);
    return j.dump();
  };
  nlohmann::json twice = good;
  twice["runs"].push_back(good["runs"][1]);
  struct Case {
    std::string name, text, says;  // the message's start
    std::string names = {};        // what else it must name
  };
  std::vector<Case> cases = {
      {"not JSON", "not json", "b.json is not a batch's JSON: [json.exception.parse_error"},
      {"a single run's JSON", "{\"summary\": {}}",
       "b.json is not a batch's JSON (no \"runs\" and \"robot\")"},
      {"no version", without("version"), "b.json is not a batch's JSON: "},
      {"a run twice", twice.dump(),
       "b.json holds empty_room.map with seed 4 again; every run may appear once"},
  };
  // Every setting that every batch records must be there.
  for (const auto& setting : agreedSettings()) {
    if (!setting.always) continue;
    const std::string key{setting.key};
    cases.push_back({"no " + key, without(key), "b.json is not a batch's JSON", key});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parseBatchFile(c.text, "b.json");
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_EQ(std::string{e.what()}.rfind(c.says, 0), 0u) << e.what();
      EXPECT_NE(std::string{e.what()}.find(c.names), std::string::npos) << e.what();
    }
  }
  EXPECT_NO_THROW(parseBatchFile(good.dump(), "b.json"));
}

TEST(BatchJson, AFileThatCannotBeReadIsNamed) {
  try {
    readBatchFile("/nonexistent/b.json");
    ADD_FAILURE() << "read";
  } catch (const InputError& e) {
    EXPECT_NE(std::string{e.what()}.find("/nonexistent/b.json"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace dustwick::sim
