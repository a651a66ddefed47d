// compare's tests of the edge floor and of each room, on batches written by hand.
#include "sim/analysis/area_comparison.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace dustwick::sim {
namespace {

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

const FigureComparison& roomFigure(const MapComparison& m, const std::string& room, Figure f) {
  for (const auto& figure : m.figures) {
    if (figure.room == room && figure.info->figure == f) return figure;
  }
  throw std::logic_error{"no such figure"};
}

TEST(AreaComparison, MoreRunsEnteringARoomAndMoreOfItCoveredAreBetter) {
  const auto never = [](int) { return false; };
  const auto always = [](int) { return true; };
  const BatchFile old = handMadeBatch(
      "old.json", 12, never, [](int) { return 0.0; }, [](int k) { return 10.0 + k; });
  const BatchFile better = handMadeBatch(
      "new.json", 12, always, [](int k) { return 40.0 + k; }, [](int k) { return 30.0 + k; });

  const Comparison up = compareRuns(old, better, 0.05);
  ASSERT_EQ(up.maps.size(), 1u);
  const MapComparison& m = up.maps[0];
  const auto& entered = roomFigure(m, "den", Figure::RoomEntered);
  EXPECT_EQ(entered.test, "McNemar exact");
  EXPECT_EQ(entered.oldMedian, 0.0);
  EXPECT_EQ(entered.newMedian, 100.0);
  EXPECT_DOUBLE_EQ(entered.p, 2.0 / 4096) << "twelve pairs that changed, all one way";
  EXPECT_EQ(entered.verdict, "better");
  const auto& coverage = roomFigure(m, "den", Figure::RoomCoverage);
  EXPECT_EQ(coverage.test, "Wilcoxon exact");
  EXPECT_EQ(coverage.verdict, "better");
  const auto& edge = roomFigure(m, "", Figure::EdgeFloor);
  EXPECT_EQ(edge.estimate, 20.0);
  EXPECT_EQ(edge.verdict, "better");
  // Rooms the runs always entered and always covered alike show no change.
  EXPECT_EQ(roomFigure(m, "hall", Figure::RoomEntered).verdict, "no significant change");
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

TEST(AreaComparison, ARoomInOneBatchOnlyIsNotCompared) {
  const auto half = [](int k) { return k % 2 == 0; };
  const auto pct = [](int k) { return 5.0 * k; };
  BatchFile old = handMadeBatch("old.json", 6, half, pct, pct);
  BatchFile renamed = handMadeBatch("new.json", 6, half, pct, pct);
  for (auto& run : renamed.runs) run.entry.area.rooms[1].name = "study";
  const Comparison c = compareRuns(old, renamed, 0.05);
  for (const auto& f : c.maps[0].figures) {
    EXPECT_NE(f.room, "den");
    EXPECT_NE(f.room, "study");
  }
  EXPECT_EQ(roomFigure(c.maps[0], "hall", Figure::RoomCoverage).verdict, "no significant change");
}

}  // namespace
}  // namespace dustwick::sim
