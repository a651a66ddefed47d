// A comparison as JSON, for scripts and CI.
#include "sim/analysis/comparison_json.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace dustwick::sim {
namespace {

const std::string kComparisonJsonMaps = DUSTWICK_MAPS_DIR;

// Finds figure `key` of map `map` by scanning the maps, then their figures, and returns JSON null
// when either is absent, so a missing figure surfaces as an exception from the later .at() calls.
nlohmann::json figureIn(const nlohmann::json& comparison, const std::string& map,
                        const std::string& key) {
  for (const auto& m : comparison.at("maps")) {
    if (m.at("map") != map) continue;
    for (const auto& f : m.at("figures")) {
      if (f.at("figure") == key) return f;
    }
  }
  return nullptr;
}

// Runs seeds 1 to 12 of living_room.map with random starts and the given faults, then writes the
// batch as file text and parses it back under `name`, so compare sees what a saved file would
// hold.
BatchFile livingRoomBatch(const std::string& name, const std::vector<SensorFault>& faults) {
  const std::vector<RoomMap> maps = {loadRoomMap(kComparisonJsonMaps + "/living_room.map")};
  const BatchSetup setup{.settings = {.faults = faults, .randomStart = true}};
  const auto runs = runBatch(maps, 1, 12, setup.settings, 2, {});
  return parseBatchFile(batchFileText(batchJson(maps, runs, setup)), name);
}

TEST(ComparisonJson, AStuckFrontSensorIsARegressionWithTheRightSign) {
  const BatchFile good = livingRoomBatch("good.json", {});
  const BatchFile bad = livingRoomBatch("bad.json", {parseFault("front:stuck")});
  const auto json = comparisonJson(compareRuns(good, bad, 0.05), good.name, bad.name);
  EXPECT_EQ(json.at("version"), DUSTWICK_VERSION);
  EXPECT_EQ(json.at("old"), "good.json");
  EXPECT_EQ(json.at("new"), "bad.json");
  EXPECT_EQ(json.at("alpha"), 0.05);
  // Counts the figure rows that run a test, leaving out per-room rows; living_room.map has no
  // rooms, so this is both the total number of comparisons and the length of the map's figure
  // list.
  std::size_t compared = 0;
  for (const FigureRow& row : figureTable()) {
    compared += row.compared >= 0 && row.scope != Scope::Room ? 1 : 0;
  }
  EXPECT_EQ(json.at("comparisons"), compared) << "the map's own figures and the edge floor's";
  // Every figure compared is named by its key, once.
  const auto& figures = json.at("maps")[0].at("figures");
  ASSERT_EQ(figures.size(), compared);
  // A set drops duplicates, so its size equals the list's only if each key appears once.
  std::set<std::string> keys;
  for (const auto& f : figures) keys.insert(f.at("figure").get<std::string>());
  EXPECT_EQ(keys.size(), compared);
  const auto coverage = figureIn(json, "living_room.map", "coverage_percent");
  EXPECT_EQ(coverage.at("test"), "Wilcoxon exact");
  EXPECT_TRUE(coverage.at("compared").get<bool>());
  // Old is good and new is bad, so a fall in coverage shows as a negative change whose whole
  // interval lies below zero.
  EXPECT_LT(coverage.at("change").get<double>(), -30);
  EXPECT_LT(coverage.at("ci_high").get<double>(), 0);
  EXPECT_TRUE(coverage.contains("median_difference")) << "paired";
  // Twelve pairs all one way: 2 / 4096 before Holm's correction.
  EXPECT_DOUBLE_EQ(coverage.at("p").get<double>(), 2.0 / 4096);
  // Holm's correction can only raise a p-value, never lower it.
  EXPECT_GE(coverage.at("p_holm").get<double>(), coverage.at("p").get<double>());
  EXPECT_EQ(coverage.at("result"), "worse");
  const auto stuck = figureIn(json, "living_room.map", "stuck_rate_percent");
  EXPECT_EQ(stuck.at("test"), "McNemar exact");
  EXPECT_FALSE(stuck.contains("ci_low")) << "a rate has no interval";
  EXPECT_TRUE(json.at("regression").get<bool>());
  EXPECT_TRUE(json.at("only_in_old").empty());
}

// Compares a batch with itself; empty_room.map holds no dust, so its dust figure is not tested and
// its entry carries only the key, the better direction, compared false and the reason in "result".
TEST(ComparisonJson, AFigureNotComparedSaysWhy) {
  const std::vector<RoomMap> maps = {loadRoomMap(kComparisonJsonMaps + "/empty_room.map")};
  const BatchSetup setup{.settings = {.duration = 60, .randomStart = true}};
  const auto runs = runBatch(maps, 1, 3, setup.settings, 1, {});
  const BatchFile a = parseBatchFile(batchFileText(batchJson(maps, runs, setup)), "a.json");
  const auto json = comparisonJson(compareRuns(a, a, 0.05), a.name, a.name);
  const auto dust = figureIn(json, "empty_room.map", "dust_removed_percent");
  EXPECT_EQ(dust, (nlohmann::json{{"figure", "dust_removed_percent"},
                                  {"better", "higher"},
                                  {"compared", false},
                                  {"result", "no dust"}}));
  // Comparing a batch with itself makes nothing worse, so no regression is flagged.
  EXPECT_FALSE(json.at("regression").get<bool>());
}

}  // namespace
}  // namespace dustwick::sim
