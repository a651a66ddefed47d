// The figures of how a run cleaned as the files record them: a single run's summary and coverage
// curve, and a batch's quartiles of coverage at every mark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string>
#include <vector>

#include "sim/results/batch_json.hpp"
#include "sim/results/coverage_curve.hpp"
#include "sim/results/run_figures.hpp"
#include "sim/results/run_json.hpp"
#include "support/shipped_maps.hpp"

// A namespace of its own: the test files build in unity batches.
namespace dustwick::sim::cleaning_figures_test {
namespace {

using testing::kMaps;

TEST(CoverageCurve, QuantilesInterpolateBetweenOrderStatistics) {
  EXPECT_EQ(quantile({4, 1, 3, 2}, 0.25), 1.75);
  EXPECT_EQ(quantile({4, 1, 3, 2}, 0.5), 2.5) << "the usual median";
  EXPECT_EQ(quantile({4, 1, 3, 2}, 0.75), 3.25);
  EXPECT_EQ(quantile({3, 1, 2}, 0.5), 2);
  EXPECT_EQ(quantile({10, 20}, 0.75), 17.5);
  EXPECT_EQ(quantile({7}, 0.25), 7);
  EXPECT_EQ(quantile({7, 9}, 0), 7);
  EXPECT_EQ(quantile({7, 9}, 1), 9);
}

TEST(CoverageCurve, TheAreaIsTheTrapezoidRuleOverTheMarksOfTheDuration) {
  // Marks 0, 10, 20 s recorded; the run ended with 25 %, which holds at 30 and 40 s.
  const std::vector<double> curve = {0, 10, 20};
  EXPECT_DOUBLE_EQ(*coverageArea(curve, 25, 40), (0.0 / 2 + 10 + 20 + 25 + 25.0 / 2) / 4);
  EXPECT_DOUBLE_EQ(*coverageArea(curve, 25, 49.9), *coverageArea(curve, 25, 40))
      << "the marks within the duration";
  EXPECT_DOUBLE_EQ(*coverageArea(curve, 25, 20), (0.0 / 2 + 10 + 20.0 / 2) / 2);
  EXPECT_FALSE(coverageArea(curve, 25, 9.99)) << "no mark but 0";
  EXPECT_EQ(coverageAtMark(curve, 25, 2), 20);
  EXPECT_EQ(coverageAtMark(curve, 25, 3), 25);
}

// The run's curve in its JSON, the coverage its chart draws at every cycle start, and the cells
// its replay page counts are one curve: each is the count of reachable cells first covered by
// that moment, as the room recorded them. The chart's point at a cycle start is taken before the
// room moves on from it, so cells that come under the body at that very moment (those under it
// when the cleaner starts) count from the next point on; the curve counts them at the moment.
// (The room's time is a sum of 10 ms steps, which can differ from the clock's in the last bits.)
TEST(RunJson, TheCoverageCurveIsTheOneTheChartAndTheReplayDraw) {
  RoomRun run{loadRoomMap(kMaps + "/living_room.map"), {}};
  runRoom(run, {.simulation = {.duration = 300}, .recordPoses = true, .recordReplay = true});
  const double reachable = static_cast<double>(run.world.counters().reachableCells);
  auto coveredBy = [&](double time) {
    return static_cast<double>(
        std::count_if(run.replay.covered.begin(), run.replay.covered.end(),
                      [&](const ReplayCell& c) { return c.reachable && c.time <= time; }));
  };
  auto coveredBefore = [&](double time) {
    return static_cast<double>(
        std::count_if(run.replay.covered.begin(), run.replay.covered.end(),
                      [&](const ReplayCell& c) { return c.reachable && c.time < time; }));
  };
  const nlohmann::json summary = roomJson(run, 300).at("summary");
  const auto& curve = summary.at("coverage_over_time");
  EXPECT_EQ(curve.at("interval_s"), 10);
  const auto& percent = curve.at("coverage_percent");
  ASSERT_EQ(percent.size(), 31u) << "0 to 300 s";
  for (std::size_t k = 0; k < percent.size(); ++k) {
    EXPECT_EQ(percent[k].get<double>(),
              rounded(100 * coveredBy(10.0 * static_cast<double>(k)) / reachable, 2))
        << "at " << 10 * k << " s";
  }
  EXPECT_EQ(percent.back().get<double>(), summary.at("coverage_percent").get<double>());
  ASSERT_GT(run.poses.size(), 300u) << "a cycle start every 0.5 to 3.5 s";
  for (const PoseSample& sample : run.poses) {
    const double cells = std::round(sample.coverage * reachable);
    ASSERT_EQ(sample.coverage, cells / reachable);
    ASSERT_GE(cells, coveredBefore(sample.time - 1e-9)) << "at " << sample.time;
    ASSERT_LE(cells, coveredBy(sample.time + 1e-9)) << "at " << sample.time;
  }
  EXPECT_EQ(run.poses.front().coverage, 0) << "nothing before the start";
  EXPECT_GT(percent[0].get<double>(), 0) << "the floor under the body when the cleaner starts";
}

TEST(RunJson, TheSummaryRecordsHowTheRunCleanedRoundedAsPeopleReadIt) {
  RoomRun run{loadRoomMap(kMaps + "/living_room.map"), {}};
  runRoom(run, {.simulation = {.duration = 600}});
  const RoomWorld& w = run.world;
  const nlohmann::json summary = roomJson(run, 600).at("summary");
  const double covered = static_cast<double>(w.counters().coveredCells);
  EXPECT_EQ(summary.at("mean_passes"),
            rounded(static_cast<double>(w.counters().passesOverCovered) / covered, 3));
  EXPECT_EQ(summary.at("repeated_cleaning_percent"),
            rounded(100 * static_cast<double>(w.counters().cellsPassedAgain) / covered, 2));
  EXPECT_EQ(summary.at("path_per_covered_area_m_per_m2"),
            rounded((w.counters().forwardDistance + w.counters().backwardDistance) /
                        (covered * 0.05 * 0.05),
                    3));
  EXPECT_EQ(summary.at("rotation_deg"), rounded(w.counters().rotation * 180 / std::numbers::pi, 1));
  EXPECT_EQ(summary.at("contacts"), w.counters().contacts);
  EXPECT_GT(w.counters().contacts, 0);
  EXPECT_GT(summary.at("mean_passes").get<double>(), 1);
  const auto& curve = summary.at("coverage_over_time").at("coverage_percent");
  double area = 0;
  for (std::size_t k = 0; k < curve.size(); ++k) {
    area += curve[k].get<double>() * (k == 0 || k + 1 == curve.size() ? 0.5 : 1.0);
  }
  EXPECT_NEAR(summary.at("coverage_curve_area_percent").get<double>(), area / 60, 0.006);
}

// Quartiles at every mark from 0 to the duration, over the runs of each map; a run that ended
// before a mark (stuck in the dead end) counts with the coverage it ended with.
TEST(BatchJson, HoldsTheQuartilesOfEveryMapsCoverageAtEveryMark) {
  const std::vector<RoomMap> maps = {loadRoomMap(kMaps + "/dead_end_corridor.map"),
                                     loadRoomMap(kMaps + "/living_room.map")};
  const BatchSetup setup{.settings = {.duration = 250, .randomStart = true}};
  const std::vector<RunFigures> runs = runBatch(maps, 1, 7, setup.settings, 1, {});
  const nlohmann::json curves = batchJson(maps, runs, setup).at("coverage_over_time");
  ASSERT_EQ(curves.size(), 2u);
  bool endedEarly = false;
  for (std::size_t m = 0; m < maps.size(); ++m) {
    SCOPED_TRACE(tableName(maps[m].source));
    const auto& curve = curves[m];
    EXPECT_EQ(curve.at("map"), tableName(maps[m].source));
    EXPECT_EQ(curve.at("runs"), 7);
    ASSERT_EQ(curve.at("time_s").size(), 26u) << "0, 10, ... 250 s";
    for (std::size_t k = 0; k < 26; ++k) {
      EXPECT_EQ(curve.at("time_s")[k], 10 * k);
      std::vector<double> values;
      for (const RunFigures& r : runs) {
        if (r.mapIndex != m) continue;
        const auto& overTime = r.cleaning.coverageOverTime;
        endedEarly = endedEarly || k >= overTime.size();
        values.push_back(k < overTime.size() ? overTime[k] : 100 * r.coverage);
      }
      std::sort(values.begin(), values.end());
      // Seven runs: the quartiles lie at ranks 2.5, 4 and 5.5 of 7.
      EXPECT_EQ(curve.at("q1_percent")[k], rounded(values[1] + (values[2] - values[1]) / 2, 2));
      EXPECT_EQ(curve.at("median_percent")[k], rounded(values[3], 2)) << k;
      EXPECT_EQ(curve.at("q3_percent")[k], rounded(values[4] + (values[5] - values[4]) / 2, 2));
    }
  }
  EXPECT_TRUE(endedEarly) << "the test needs a run that ended before the duration";
}

}  // namespace
}  // namespace dustwick::sim::cleaning_figures_test
