// Merging batches: runs that belong together become one batch; runs that do not are refused.
#include "sim/analysis/batch_merge.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/analysis/comparison.hpp"
#include "sim/base/input_error.hpp"

namespace dustwick::sim {
namespace {

const std::string kMergeMaps = DUSTWICK_MAPS_DIR;

std::vector<RoomMap> mergeMaps() {
  return {loadRoomMap(kMergeMaps + "/empty_room.map"),
          loadRoomMap(kMergeMaps + "/living_room.map")};
}

// Made-up runs of both maps, one per seed in [first, last], each with figures of its own.
std::vector<RunFigures> madeUpRuns(std::uint64_t first, std::uint64_t last) {
  std::vector<RunFigures> runs;
  for (std::size_t map = 0; map < 2; ++map) {
    for (std::uint64_t seed = first; seed <= last; ++seed) {
      const double k = static_cast<double>(seed + 10 * map);
      runs.push_back({.mapIndex = map,
                      .seed = seed,
                      .stuck = seed % 3 == 0,
                      .coverage = k / 40,
                      .backOffs = static_cast<int>(seed),
                      .pushingTime = k / 7});
    }
  }
  return runs;
}

// A setup that gives every agreed setting, so that a file records them all.
BatchSetup everyAgreedSetting() {
  BatchSetup setup{.settings = {.duration = 600, .randomStart = true},
                   .startText = "1,1,0",
                   .dustImageSha256 = std::string(64, 'b'),
                   .dustUniform = 2,
                   .controller = nlohmann::json{
                       {"command", {"./better"}},
                       {"files", {{{"path", "./better"}, {"sha256", std::string(64, 'c')}}}}}};
  setup.settings.faults = {parseFault("front:flicker:0.05")};
  return setup;
}

BatchFile fileOf(const nlohmann::json& batch, const std::string& name) {
  return parseBatchFile(batchFileText(batch), name);
}

// The message merge refuses `second` with, or "" when it takes it after `first`.
std::string mergeRefusal(const BatchFile& first, const BatchFile& second) {
  BatchMerge merge;
  merge.add(first);
  try {
    merge.add(second);
  } catch (const InputError& e) {
    return e.what();
  }
  return "";
}

TEST(BatchMerge, TheRefusalListsTheKindsOfAgreedSettingsOnce) {
  EXPECT_EQ(agreedSettingKinds(), "duration, start, dust, faults, robot or controller");
}

// Derived from the list of agreed settings, so that a setting added to it is covered here: two
// batches that differ in that one setting alone, by its value or (where a batch may leave it out)
// by recording it or not, are refused by merge and named by compare.
TEST(AgreedSettings, BatchesThatDifferInOneAreRefusedByMergeAndNamedByCompare) {
  const auto maps = mergeMaps();
  const nlohmann::json first = batchJson(maps, madeUpRuns(1, 3), everyAgreedSetting());
  const nlohmann::json later = batchJson(maps, madeUpRuns(4, 6), everyAgreedSetting());
  ASSERT_EQ(mergeRefusal(fileOf(first, "first.json"), fileOf(later, "later.json")), "")
      << "the same settings merge";
  ASSERT_TRUE(compareRuns(fileOf(first, "first.json"), fileOf(later, "later.json"), 0.05)
                  .differingSettings.empty());

  for (const auto& setting : agreedSettings()) {
    const std::string key{setting.key};
    ASSERT_TRUE(first.contains(key)) << key << ": the setup gives every agreed setting";
    nlohmann::json changed = later;
    // Another value of the same kind, as a batch could have recorded it.
    const nlohmann::json& value = first.at(key);
    if (value.is_number()) {
      changed[key] = value.get<double>() + 1;
    } else if (value.is_array()) {
      changed[key].push_back("changed");
    } else {
      changed[key] = nlohmann::json::array({value, "changed"});
    }
    std::vector<std::pair<std::string, nlohmann::json>> variants = {{"another " + key, changed}};
    if (!setting.always) {
      nlohmann::json without = later;
      without.erase(key);
      variants.push_back({"no " + key, without});
    }
    for (const auto& [name, variant] : variants) {
      SCOPED_TRACE(name);
      for (const bool variantFirst : {false, true}) {
        const BatchFile a = fileOf(variantFirst ? variant : first, "a.json");
        const BatchFile b = fileOf(variantFirst ? first : variant, "b.json");
        EXPECT_EQ(mergeRefusal(a, b),
                  "b.json ran with other options than a.json (they differ in: " + key +
                      "); merge runs of one setting");
        EXPECT_EQ(compareRuns(a, b, 0.05).differingSettings, std::vector<std::string>{key});
      }
    }
  }
}

// Merge and compare go by one rule: a setting a file leaves out is the same as one it records as
// null, and differs from any value.
TEST(AgreedSettings, OneLeftOutIsNullForMergeAndCompareAlike) {
  const auto maps = mergeMaps();
  const nlohmann::json without = batchJson(maps, madeUpRuns(1, 3), {});
  ASSERT_FALSE(without.contains("start"));
  nlohmann::json null = batchJson(maps, madeUpRuns(4, 6), {});
  null["start"] = nullptr;
  nlohmann::json given = null;
  given["start"] = "1,1,0";
  const BatchFile a = fileOf(without, "a.json"), b = fileOf(null, "b.json"),
                  c = fileOf(given, "c.json");
  EXPECT_EQ(mergeRefusal(a, b), "");
  EXPECT_TRUE(compareRuns(a, b, 0.05).differingSettings.empty());
  EXPECT_TRUE(differingSettings(b.settings, a.settings).empty());
  EXPECT_EQ(mergeRefusal(a, c),
            "c.json ran with other options than a.json (they differ in: start); merge runs of one "
            "setting");
  EXPECT_EQ(compareRuns(b, c, 0.05).differingSettings, std::vector<std::string>{"start"});
}

TEST(BatchMerge, TheRefusalNamesEverySettingThatDiffers) {
  const auto maps = mergeMaps();
  const nlohmann::json first = batchJson(maps, madeUpRuns(1, 3), everyAgreedSetting());
  nlohmann::json later = batchJson(maps, madeUpRuns(4, 6), everyAgreedSetting());
  later["duration_s"] = 1;
  later["faults"] = nlohmann::json::array();
  EXPECT_EQ(mergeRefusal(fileOf(first, "a.json"), fileOf(later, "b.json")),
            "b.json ran with other options than a.json (they differ in: duration_s, faults); merge "
            "runs of one setting");
}

TEST(BatchMerge, BlocksOfSeedsGiveTheBatchOfAllTheRuns) {
  const auto maps = mergeMaps();
  const BatchSetup setup = everyAgreedSetting();
  const nlohmann::json whole = batchJson(maps, madeUpRuns(1, 6), setup);
  BatchMerge merge;
  // Later seeds first, and each block with both maps, as a job runner may hand them back.
  merge.add(fileOf(batchJson(maps, madeUpRuns(4, 6), setup), "late.json"));
  merge.add(fileOf(batchJson(maps, madeUpRuns(1, 3), setup), "early.json"));
  EXPECT_EQ(merge.json(), whole) << "the runs in map-then-seed order, the settings kept";
  EXPECT_EQ(merge.rowNames(), (std::vector<std::string>{"empty_room.map", "living_room.map"}));
  ASSERT_EQ(merge.entries().size(), 12u);
  EXPECT_EQ(merge.entries()[0].row, 0u);
  EXPECT_EQ(merge.entries()[3].row, 1u) << "in the order added";
  EXPECT_EQ(merge.entries()[3].values, tableEntry(madeUpRuns(4, 6)[3]).values);
  EXPECT_EQ(merge.firstSeed(), 1u);
  EXPECT_EQ(merge.faults(), std::vector<std::string>{"front:flicker:0.05"});
}

TEST(BatchMerge, AnInterruptedBatchMakesTheMergeIncomplete) {
  const auto maps = mergeMaps();
  BatchMerge merge;
  merge.add(fileOf(batchJson(maps, madeUpRuns(1, 2), {}), "done.json"));
  EXPECT_TRUE(merge.json().at("complete").get<bool>());
  merge.add(fileOf(batchJson(maps, madeUpRuns(3, 3), {}, false), "stopped.json"));
  EXPECT_FALSE(merge.json().at("complete").get<bool>());
  EXPECT_TRUE(merge.faults().empty());
}

TEST(BatchMerge, RefusesARunTwiceAndAnotherVersion) {
  const auto maps = mergeMaps();
  const BatchFile first = fileOf(batchJson(maps, madeUpRuns(1, 3), {}), "first.json");
  const BatchFile overlapping = fileOf(batchJson(maps, madeUpRuns(3, 4), {}), "overlap.json");
  EXPECT_EQ(mergeRefusal(first, overlapping),
            "overlap.json holds empty_room.map with seed 3 again; every run may appear once");
  nlohmann::json older = batchJson(maps, madeUpRuns(5, 6), {});
  older["version"] = "0.0.1";
  EXPECT_EQ(mergeRefusal(first, fileOf(older, "older.json")),
            "older.json was made by dustwick-sim 0.0.1 and first.json by " DUSTWICK_VERSION
            "; runs of different versions may differ");
}

}  // namespace
}  // namespace dustwick::sim
