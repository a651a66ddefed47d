// A batch's JSON, written and read in one place: what it records of the runs and of the settings
// that batches must share.
#include "sim/results/batch_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/base/input_error.hpp"
#include "sim/results/figure_table.hpp"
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
    for (const FigureRow& row : figureTable()) {
      SCOPED_TRACE(std::string{row.label});
      EXPECT_EQ(got.values[row.id], want.values[row.id]) << "exactly";
    }
    EXPECT_EQ(got.coverageOverTime, runs[i].cleaning.coverageOverTime);
    ASSERT_EQ(got.rooms.size(), want.rooms.size());
    for (std::size_t k = 0; k < got.rooms.size(); ++k) {
      EXPECT_EQ(got.rooms[k].name, want.rooms[k].name);
      EXPECT_EQ(got.rooms[k].values, want.rooms[k].values);
    }
    // What the table and compare read is the run's own figure, not a rounding of it.
    EXPECT_EQ(got.values[FigureId::Coverage], 100 * runs[i].coverage);
    EXPECT_EQ(got.values[FigureId::Pushing], runs[i].pushingTime);
    EXPECT_EQ(got.values[FigureId::Passes], runs[i].cleaning.meanPasses);
    EXPECT_EQ(got.values[FigureId::Stuck], runs[i].stuck ? 1 : 0);
    EXPECT_EQ(got.values[FigureId::BackOffs], runs[i].backOffs);
  }
  const FigureValues& first = file.runs[0].entry.values;
  EXPECT_EQ(first[FigureId::Rotation], 112.5 * 3 + 0.1);
  EXPECT_EQ(first[FigureId::Contacts], 17);
  EXPECT_EQ(first[FigureId::EdgeCoverage], 300.0 / 7);
  EXPECT_EQ(first[FigureId::CurveArea], 2.0 / 3);
  EXPECT_EQ(file.runs[2].entry.values[FigureId::Dust], 100 * 0.333333333333);
  EXPECT_FALSE(file.runs[1].entry.values[FigureId::Passes]) << "nothing covered: no passes";
  // The moment of entry is kept to the millisecond; a room without reachable floor has no
  // coverage; a map without rooms records none.
  const auto& rooms = file.runs[0].entry.rooms;
  EXPECT_EQ(rooms[0].values[FigureId::RoomFirstEntered], 12.346);
  EXPECT_EQ(rooms[0].values[FigureId::RoomEntered], 1.0);
  EXPECT_EQ(rooms[0].values[FigureId::RoomCoverage], 700.0 / 9);
  EXPECT_EQ(rooms[1].values[FigureId::RoomEntered], 0.0);
  EXPECT_FALSE(rooms[1].values[FigureId::RoomCoverage]);
  EXPECT_TRUE(file.runs[1].entry.rooms.empty());
  EXPECT_FALSE(file.runs[1].entry.values[FigureId::EdgeCoverage]) << "no edge floor at all";

  // A file written before the edge floor and rooms were recorded reads as having none.
  nlohmann::json older = nlohmann::json::parse(text);
  for (auto& run : older.at("runs")) {
    run.erase("edge_coverage_percent");
    run.erase("rooms");
  }
  const BatchFile old = parseBatchFile(older.dump(), "old.json");
  EXPECT_FALSE(old.runs[0].entry.values[FigureId::EdgeCoverage]);
  EXPECT_TRUE(old.runs[0].entry.rooms.empty());
  EXPECT_EQ(file.runs[2].map, "living_room.map");
  EXPECT_FALSE(file.runs[0].entry.values[FigureId::Dust]) << "a room without dust";
}

// The figures a batch records as the table's rows say: a count as a whole number, a flag as true
// or false, a figure only a single run records not at all.
TEST(BatchJson, WritesEachFigureAsItsRowSays) {
  const nlohmann::json batch = batchJson(twoMaps(), twoMapsRuns(), {});
  const nlohmann::json& run = batch.at("runs")[0];
  const nlohmann::json& room = run.at("rooms")[0];
  for (const FigureRow& row : figureTable()) {
    SCOPED_TRACE(std::string{row.label});
    const std::string key{row.key};
    const nlohmann::json& record = row.scope == Scope::Room ? room : run;
    if (key.empty() || !(row.records & kBatch)) {
      EXPECT_TRUE(key.empty() || !record.contains(key)) << "only a single run records it";
      continue;
    }
    ASSERT_TRUE(record.contains(key));
    const nlohmann::json& value = record.at(key);
    if (row.unit == Unit::Flag) {
      EXPECT_TRUE(value.is_boolean()) << value;
    } else if (row.unit == Unit::Count) {
      EXPECT_TRUE(value.is_number_integer()) << value;
    } else {
      EXPECT_TRUE(value.is_number() || value.is_null()) << value;
    }
  }
  EXPECT_EQ(run.at("outcome"), "time up");
  EXPECT_EQ(batch.at("runs")[1].at("outcome"), "stuck");
  EXPECT_EQ(run.at("end_time_s"), 0.0);
  EXPECT_EQ(run.at("coverage_over_time").at("coverage_percent"),
            nlohmann::json::array({0.44, 4.02, 7.62}));
}

// A file written before a figure was recorded reads as not recording it, not as runs that never
// turned or met an obstacle; a figure every batch records is refused when it is missing.
TEST(BatchJson, AFigureAFileLacksIsNoneOrRefusedAsItsRowSays) {
  const nlohmann::json batch = batchJson(twoMaps(), twoMapsRuns(), {});
  nlohmann::json older = batch;
  std::vector<std::string> required;
  for (const FigureRow& row : figureTable()) {
    if (row.key.empty() || !(row.records & kBatch) || row.scope == Scope::Room) continue;
    const std::string key{row.key};
    if (row.absent == WhenAbsent::Refused) {
      required.push_back(key);
      continue;
    }
    for (auto& run : older.at("runs")) run.erase(key);
  }
  for (auto& run : older.at("runs")) run.erase("coverage_over_time");
  older.erase("coverage_over_time");
  const BatchFile file = parseBatchFile(batchFileText(older), "old.json");
  const BatchFile whole = parseBatchFile(batchFileText(batch), "b.json");
  ASSERT_EQ(file.runs.size(), 3u);
  for (const FigureRow& row : figureTable()) {
    if (row.scope == Scope::Room || row.key.empty() || !(row.records & kBatch)) continue;
    SCOPED_TRACE(std::string{row.label});
    if (row.absent == WhenAbsent::Refused) {
      EXPECT_EQ(file.runs[0].entry.values[row.id], whole.runs[0].entry.values[row.id]);
    } else {
      // A run that did not end wedged records when as null: none, as in a file from before.
      if (row.id != FigureId::WedgedSince) {
        EXPECT_TRUE(whole.runs[0].entry.values[row.id]) << "the whole file records it";
      }
      EXPECT_FALSE(file.runs[0].entry.values[row.id]) << "the older one does not";
    }
  }
  EXPECT_FALSE(file.runs[0].entry.coverageOverTime);
  EXPECT_FALSE(required.empty());
  for (const auto& key : required) {
    SCOPED_TRACE(key);
    nlohmann::json without = batch;
    without.at("runs")[1].erase(key);
    try {
      parseBatchFile(without.dump(), "b.json");
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_TRUE(std::string{e.what()}.starts_with("b.json is not a batch's JSON")) << e.what();
      EXPECT_NE(std::string{e.what()}.find(key), std::string::npos) << e.what();
    }
  }
}

// merge and compare go by the duration and the faults: a file made by hand with a duration no batch
// runs for, or faults that are not as given, is refused rather than led astray.
TEST(BatchJson, RefusesADurationOrFaultsNoBatchRanWith) {
  const nlohmann::json batch = batchJson(twoMaps(), twoMapsRuns(), {});
  for (const auto& [key, value] : std::initializer_list<std::pair<const char*, nlohmann::json>>{
           {"duration_s", "1800"},
           {"duration_s", -10},
           {"duration_s", 0},
           {"duration_s", 1e300},
           {"faults", nlohmann::json::array({3})}}) {
    SCOPED_TRACE(std::string{key} + " " + value.dump());
    nlohmann::json odd = batch;
    odd[key] = value;
    try {
      parseBatchFile(odd.dump(), "b.json");
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_TRUE(std::string{e.what()}.starts_with("b.json is not a batch's JSON")) << e.what();
    }
  }
}

// A seed is a whole number that fits, or the file is refused: nothing else is cut down to one.
TEST(BatchJson, RefusesASeedThatIsNoWholeNumber) {
  const nlohmann::json batch = batchJson(twoMaps(), twoMapsRuns(), {});
  for (const nlohmann::json& seed :
       {nlohmann::json(-1), nlohmann::json(2.5), nlohmann::json(1e300), nlohmann::json("3")}) {
    SCOPED_TRACE(seed.dump());
    nlohmann::json odd = batch;
    odd.at("runs")[0]["seed"] = seed;
    try {
      parseBatchFile(odd.dump(), "b.json");
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_TRUE(std::string{e.what()}.starts_with("b.json is not a batch's JSON")) << e.what();
    }
  }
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
