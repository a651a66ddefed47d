// Comparing two batches: runs paired by map and seed, rank tests, Holm's correction and the
// verdicts, on real runs of the shipped maps.
#include "sim/analysis/comparison.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/base/input_error.hpp"

namespace dustwick::sim {
namespace {

const std::string kCompareMaps = DUSTWICK_MAPS_DIR;

std::vector<RoomMap> mapsNamed(const std::vector<std::string>& names) {
  std::vector<RoomMap> maps;
  for (const auto& name : names) maps.push_back(loadRoomMap(kCompareMaps + "/" + name));
  return maps;
}

// A batch of random starts, seeds [first, last], as its JSON file brings it back.
BatchFile randomStartBatch(const std::string& name, const std::vector<RoomMap>& maps,
                           std::uint64_t first, std::uint64_t last, BatchSetup setup = {}) {
  setup.settings.randomStart = true;
  const auto runs = runBatch(maps, first, last, setup.settings, 2, {});
  return parseBatchFile(batchFileText(batchJson(maps, runs, setup)), name);
}

const MapComparison* mapIn(const Comparison& c, const std::string& map) {
  for (const auto& m : c.maps) {
    if (m.map == map) return &m;
  }
  return nullptr;
}

const FigureComparison& figureOf(const MapComparison& m, FigureId figure,
                                 const std::string& room = "") {
  for (const auto& f : m.figures) {
    if (f.row->id == figure && f.room == room) return f;
  }
  throw std::logic_error{"no such figure"};
}

// How many of the figures of `scope` compare tests.
std::size_t comparedOf(Scope scope) {
  std::size_t n = 0;
  for (const FigureRow* row : figureRows(scope)) n += row->compared >= 0 ? 1 : 0;
  return n;
}

TEST(Comparison, IdenticalBatchesShowNoSignificantChange) {
  const BatchFile a =
      randomStartBatch("a.json", mapsNamed({"living_room.map", "empty_room.map"}), 1, 12);
  const Comparison same = compareRuns(a, a, 0.05);
  const MapComparison* living = mapIn(same, "living_room.map");
  ASSERT_NE(living, nullptr);
  EXPECT_TRUE(living->paired);
  EXPECT_EQ(living->oldRuns, 12u);
  EXPECT_EQ(living->newRuns, 12u);
  // The map's own figures, then the edge floor's; the shipped text maps have no rooms.
  ASSERT_EQ(living->figures.size(), comparedOf(Scope::Run) + comparedOf(Scope::EdgeFloor));
  EXPECT_EQ(living->figures.back().row->id, FigureId::EdgeCoverage);
  for (const auto& f : living->figures) {
    SCOPED_TRACE(std::string{f.row->label});
    EXPECT_TRUE(f.made);
    EXPECT_EQ(f.verdict, "no significant change");
    EXPECT_EQ(f.p, 1.0);
    EXPECT_EQ(f.holmP, 1.0);
    EXPECT_EQ(f.estimate, 0.0);
  }
  const MapComparison* empty = mapIn(same, "empty_room.map");
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(figureOf(*empty, FigureId::Dust).made);
  EXPECT_EQ(figureOf(*empty, FigureId::Dust).verdict, "no dust");
  EXPECT_EQ(same.comparisons, 27u)
      << "thirteen figures and the edge floor on living_room.map, twelve and the edge floor on "
         "the dustless room";
  EXPECT_TRUE(same.worse.empty());
  EXPECT_TRUE(same.differingSettings.empty());
  EXPECT_FALSE(same.controllers) << "both ran the built-in controller";
}

TEST(Comparison, AStuckFrontSensorIsARegressionWithTheRightSign) {
  const auto maps = mapsNamed({"living_room.map"});
  const BatchFile good = randomStartBatch("good.json", maps, 1, 12);
  BatchSetup faulty;
  faulty.settings.faults = {parseFault("front:stuck")};
  const BatchFile bad = randomStartBatch("bad.json", maps, 1, 12, faulty);
  // The robot spins on the spot: coverage and dust removed fall, it never backs off or gets stuck.
  const Comparison worse = compareRuns(good, bad, 0.05);
  EXPECT_EQ(worse.differingSettings, std::vector<std::string>{"faults"});
  ASSERT_EQ(worse.maps.size(), 1u);
  const auto& coverage = figureOf(worse.maps[0], FigureId::Coverage);
  EXPECT_EQ(coverage.test, "Wilcoxon exact");
  EXPECT_LT(coverage.estimate, -30);
  ASSERT_TRUE(coverage.high);
  EXPECT_LT(*coverage.high, 0);
  // Twelve pairs all one way: 2 / 4096 before Holm's correction.
  EXPECT_DOUBLE_EQ(coverage.p, 2.0 / 4096);
  EXPECT_EQ(coverage.verdict, "worse");
  EXPECT_EQ(figureOf(worse.maps[0], FigureId::Stuck).test, "McNemar exact");
  ASSERT_FALSE(worse.worse.empty());
  EXPECT_EQ(worse.worse.front(), "living_room.map coverage %");

  // The other way round coverage improves, but the robot that moves again backs off and gets
  // stuck again: still a regression.
  const Comparison better = compareRuns(bad, good, 0.05);
  EXPECT_EQ(figureOf(better.maps[0], FigureId::Coverage).verdict, "better");
  EXPECT_EQ(figureOf(better.maps[0], FigureId::BackOffs).verdict, "worse")
      << "more back-offs are worse, whatever else improved";
  EXPECT_FALSE(better.worse.empty());
}

TEST(Comparison, DifferentSeedsAreComparedUnpaired) {
  const auto maps = mapsNamed({"empty_room.map"});
  const BatchFile a = randomStartBatch("a.json", maps, 1, 8);
  const BatchFile b = randomStartBatch("b.json", maps, 5, 16);
  const Comparison c = compareRuns(a, b, 0.01);
  EXPECT_EQ(c.alpha, 0.01);
  ASSERT_EQ(c.maps.size(), 1u);
  EXPECT_FALSE(c.maps[0].paired);
  EXPECT_EQ(c.maps[0].oldRuns, 8u);
  EXPECT_EQ(c.maps[0].newRuns, 12u);
  EXPECT_EQ(figureOf(c.maps[0], FigureId::Coverage).test, "Mann-Whitney exact");
  EXPECT_FALSE(figureOf(c.maps[0], FigureId::Coverage).medianDifference) << "no pairs";
  EXPECT_EQ(figureOf(c.maps[0], FigureId::Stuck).test, "Fisher exact");
  EXPECT_EQ(figureOf(c.maps[0], FigureId::Dust).verdict, "no dust");
}

// The maps only one batch holds are listed, not compared; with no map in common there is nothing
// to compare at all.
TEST(Comparison, PairsRunsByMapAndListsTheRest) {
  const BatchFile both =
      randomStartBatch("both.json", mapsNamed({"empty_room.map", "living_room.map"}), 1, 3);
  const BatchFile living = randomStartBatch("living.json", mapsNamed({"living_room.map"}), 1, 3);
  const BatchFile gaps = randomStartBatch("gaps.json", mapsNamed({"narrow_gaps.map"}), 1, 3);
  const Comparison c = compareRuns(both, living, 0.05);
  ASSERT_EQ(c.maps.size(), 1u);
  EXPECT_EQ(c.maps[0].map, "living_room.map");
  EXPECT_TRUE(c.maps[0].paired);
  EXPECT_EQ(c.onlyOld, std::vector<std::string>{"empty_room.map"});
  EXPECT_TRUE(c.onlyNew.empty());
  EXPECT_EQ(compareRuns(living, both, 0.05).onlyNew, std::vector<std::string>{"empty_room.map"});
  try {
    compareRuns(living, gaps, 0.05);
    ADD_FAILURE() << "compared";
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), "living.json and gaps.json share no map; nothing to compare");
  }
}

// Batches that differ in their start, dust or duration are still compared (a change of start can
// be the question), and every such difference is named; the same runs recorded alike differ in
// nothing.
TEST(Comparison, NamesTheSettingsTheBatchesDifferIn) {
  const auto maps = mapsNamed({"empty_room.map"});
  const auto runs = runBatch(maps, 1, 4, {.duration = 30}, 1, {});
  auto recorded = [&](const std::string& name, const BatchSetup& setup) {
    return parseBatchFile(batchFileText(batchJson(maps, runs, setup)), name);
  };
  const BatchFile own = recorded("own_robot.json", {.settings = {.duration = 30}});
  const BatchFile corner =
      recorded("corner.json", {.settings = {.duration = 30}, .startText = "1,1,0"});
  const BatchFile sameCorner =
      recorded("same_corner.json", {.settings = {.duration = 30}, .startText = "1,1,0"});
  const BatchFile middle =
      recorded("middle.json", {.settings = {.duration = 30}, .startText = "2,1.5,90"});
  const BatchFile longerMiddle =
      recorded("longer_middle.json", {.settings = {.duration = 40}, .startText = "2,1.5,90"});
  const BatchFile dusty = recorded("dusty.json", {.settings = {.duration = 30}, .dustUniform = 3});
  BatchFile older = own;
  older.version = "0.0.1";
  const struct {
    const char* name;
    const BatchFile &before, &after;
    std::vector<std::string> differ;
  } cases[] = {
      {"two different starts", corner, middle, {"start"}},
      {"a start and the map's own robot", corner, own, {"start"}},
      {"the map's own robot and a start", own, corner, {"start"}},
      {"a start and another duration", corner, longerMiddle, {"duration_s", "start"}},
      {"the same start", corner, sameCorner, {}},
      {"dust and none", own, dusty, {"dust_uniform_per_m2"}},
      {"another version", own, older, {"version"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Comparison comparison = compareRuns(c.before, c.after, 0.05);
    EXPECT_EQ(comparison.differingSettings, c.differ);
    ASSERT_EQ(comparison.maps.size(), 1u);
    EXPECT_TRUE(comparison.maps[0].paired) << "the runs are compared all the same";
    EXPECT_EQ(comparison.maps[0].oldRuns, 4u);
  }
}

// compare's tests of the edge floor and of each room, on batches written by hand.
// A batch of `runs` runs of home.yaml, seeds 1..runs; run k entered the den when `entered(k)` and
// covered `coverage(k)` % of it, and `edge(k)` % of the edge floor.
template <class Entered, class Coverage, class Edge>
BatchFile handMadeBatch(const std::string& name, int runs, Entered entered, Coverage coverage,
                        Edge edge) {
  nlohmann::json list = nlohmann::json::array();
  for (int k = 1; k <= runs; ++k) {
    list.push_back(
        {{"map", "home.yaml"},
         {"seed", k},
         {"outcome", "time up"},
         {"coverage_percent", 50.0},
         {"dust_removed_percent", nullptr},
         {"back_offs", 0},
         {"pushing_s", 0.0},
         {"edge_coverage_percent", edge(k)},
         {"rooms",
          {{{"name", "hall"},
            {"entered", true},
            {"first_entered_s", 0.0},
            {"coverage_percent", 50.0}},
           {{"name", "den"},
            {"entered", entered(k)},
            {"first_entered_s", entered(k) ? nlohmann::json(30.0) : nlohmann::json(nullptr)},
            {"coverage_percent", coverage(k)}}}}});
  }
  const nlohmann::json batch = {
      {"version", "test"},    {"robot", nlohmann::json::object()}, {"duration_s", 1800},
      {"random_start", true}, {"faults", nlohmann::json::array()}, {"runs", list}};
  return parseBatchFile(batch.dump(), name);
}

TEST(Comparison, MoreRunsEnteringARoomAndMoreOfItCoveredAreBetter) {
  const auto never = [](int) { return false; };
  const auto always = [](int) { return true; };
  const BatchFile old = handMadeBatch(
      "old.json", 12, never, [](int) { return 0.0; }, [](int k) { return 10.0 + k; });
  const BatchFile better = handMadeBatch(
      "new.json", 12, always, [](int k) { return 40.0 + k; }, [](int k) { return 30.0 + k; });

  const Comparison up = compareRuns(old, better, 0.05);
  ASSERT_EQ(up.maps.size(), 1u);
  const MapComparison& m = up.maps[0];
  const auto& entered = figureOf(m, FigureId::RoomEntered, "den");
  EXPECT_EQ(entered.test, "McNemar exact");
  EXPECT_EQ(entered.oldMedian, 0.0);
  EXPECT_EQ(entered.newMedian, 100.0);
  EXPECT_DOUBLE_EQ(entered.p, 2.0 / 4096) << "twelve pairs that changed, all one way";
  EXPECT_EQ(entered.verdict, "better");
  const auto& coverage = figureOf(m, FigureId::RoomCoverage, "den");
  EXPECT_EQ(coverage.test, "Wilcoxon exact");
  EXPECT_EQ(coverage.verdict, "better");
  const auto& edge = figureOf(m, FigureId::EdgeCoverage, "");
  EXPECT_EQ(edge.estimate, 20.0);
  EXPECT_EQ(edge.verdict, "better");
  // Rooms the runs always entered and always covered alike show no change.
  EXPECT_EQ(figureOf(m, FigureId::RoomEntered, "hall").verdict, "no significant change");
  EXPECT_TRUE(up.worse.empty());
  // The rooms' four tests are a family of their own for Holm's correction: the den's entry, the
  // smallest of their p-values, is multiplied by four, however many figures the map has.
  EXPECT_EQ(up.roomComparisons, 4u);
  EXPECT_DOUBLE_EQ(entered.holmP, 4 * entered.p);
  EXPECT_EQ(up.comparisons, 5u) << "coverage, back-offs, pushing, stuck rate and edge floor";

  // The other way round, every one of them is worse, named by map and room.
  const Comparison down = compareRuns(better, old, 0.05);
  EXPECT_EQ(down.worse, (std::vector<std::string>{"home.yaml edge floor %", "home.yaml den entered",
                                                  "home.yaml den coverage %"}));
}

TEST(Comparison, ARoomInOneBatchOnlyIsNotCompared) {
  const auto half = [](int k) { return k % 2 == 0; };
  const auto pct = [](int k) { return 5.0 * k; };
  BatchFile old = handMadeBatch("old.json", 6, half, pct, pct);
  BatchFile renamed = handMadeBatch("new.json", 6, half, pct, pct);
  for (auto& run : renamed.runs) run.entry.rooms[1].name = "study";
  const Comparison c = compareRuns(old, renamed, 0.05);
  for (const auto& f : c.maps[0].figures) {
    EXPECT_NE(f.room, "den");
    EXPECT_NE(f.room, "study");
  }
  EXPECT_EQ(figureOf(c.maps[0], FigureId::RoomCoverage, "hall").verdict, "no significant change");
}

}  // namespace
}  // namespace dustwick::sim
