// Passes over whole runs of the built-in controller, against a brute force over the fine path: the
// body's centre at the end of every 10 ms step, each cell's visits counted from those points
// alone. The controller switches its cleaner off for every turn and back-off, so these runs show
// whether that switching is kept out of the count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "actuators/cleaner.hpp"
#include "sim/maps/occupancy_map.hpp"
#include "sim/run/room_run.hpp"
#include "sim/run/starts.hpp"
#include "support/shipped_maps.hpp"

namespace dustwick::sim::pass_visits_test {
namespace {

using testing::kHomes;
using testing::kMaps;

// Each cell's visits, from points of the centre's path given one at a time: a visit is a run of
// consecutive points with the cell's centre within the body's radius, and a pass when the cleaner
// ran at one of them.
class VisitCount {
 public:
  VisitCount(const RoomMap& map, double radius)
      : map_{map},
        radius_{radius},
        lastUnder_(static_cast<std::size_t>(map.columns * map.rows), -2),
        passed_(lastUnder_.size(), false),
        passes_(lastUnder_.size(), 0) {}

  void point(double x, double y, bool cleaning) {
    const double cell = map_.cellSize;
    const int c0 = std::max(0, static_cast<int>(std::floor((x - radius_) / cell)));
    const int c1 = std::min(map_.columns - 1, static_cast<int>(std::floor((x + radius_) / cell)));
    const int r0 = std::max(0, static_cast<int>(std::floor((y - radius_) / cell)));
    const int r1 = std::min(map_.rows - 1, static_cast<int>(std::floor((y + radius_) / cell)));
    for (int r = r0; r <= r1; ++r) {
      for (int c = c0; c <= c1; ++c) {
        if (std::hypot((c + 0.5) * cell - x, (r + 0.5) * cell - y) > radius_) continue;
        const auto i = static_cast<std::size_t>(r * map_.columns + c);
        if (lastUnder_[i] != points_ - 1) passed_[i] = false;  // a new visit
        if (cleaning && !passed_[i]) {
          ++passes_[i];
          passed_[i] = true;
        }
        lastUnder_[i] = points_;
      }
    }
    ++points_;
  }

  int passes(int column, int row) const {
    return passes_[static_cast<std::size_t>(row * map_.columns + column)];
  }

 private:
  const RoomMap& map_;
  double radius_;
  long points_ = 0;
  std::vector<long> lastUnder_;  // the latest point with the cell under the body
  std::vector<bool> passed_;     // its visit under way has been counted
  std::vector<int> passes_;
};

struct Case {
  std::string name;
  std::string map;
  std::optional<std::uint64_t> randomStart;  // the seed, else the map's own start
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class PassVisits : public ::testing::TestWithParam<Case> {};

TEST_P(PassVisits, MatchTheVisitsOfTheFinePathWithinTwoPercent) {
  const Case& row = GetParam();
  const RoomMap map = loadAnyMap(row.map);
  const RobotParams params{};
  std::optional<Pose> start;
  if (row.randomStart) start = randomStartPose(map, startCells(map, params), *row.randomStart);
  RoomRun run{map, params, start};
  VisitCount visits{map, params.radius()};
  bool cleaning = false;
  RoomRunOptions options;
  options.simulation.duration = 1800;
  // The cleaner's state during each advance is the one its latest line set.
  options.simulation.onLine = [&](double, std::string_view line) {
    if (line == Cleaner::kOffLine) cleaning = false;
    if (line == Cleaner::kLevel1Line || line == Cleaner::kLevel2Line) cleaning = true;
  };
  const Pose first = run.world.pose();
  visits.point(first.x, first.y, false);
  run.world.recordEvents({.steps = true});
  options.afterAdvance = [&](const RoomWorld& world) {
    for (const StepRecord& step : world.events().steps) {
      visits.point(step.pose.x, step.pose.y, cleaning);
    }
  };
  runRoom(run, options);

  std::uint64_t sum = 0;
  std::size_t covered = 0, again = 0;
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      const int passes = visits.passes(c, r);
      if (!run.world.isReachable(c, r) || passes == 0) continue;
      sum += static_cast<std::uint64_t>(passes);
      ++covered;
      again += passes > 1;
    }
  }
  const WorldCounters counters = run.world.counters();
  const double mean =
      static_cast<double>(counters.passesOverCovered) / static_cast<double>(counters.coveredCells);
  const double repeated =
      static_cast<double>(counters.cellsPassedAgain) / static_cast<double>(counters.coveredCells);
  const double expectedMean = static_cast<double>(sum) / static_cast<double>(covered);
  const double expectedRepeated = static_cast<double>(again) / static_cast<double>(covered);
  SCOPED_TRACE("mean passes " + std::to_string(mean) + ", brute force " +
               std::to_string(expectedMean) + "; repeated " + std::to_string(repeated) +
               ", brute force " + std::to_string(expectedRepeated));
  ASSERT_GT(covered, 1000u) << "the run covers floor";
  EXPECT_NEAR(mean, expectedMean, 0.02 * expectedMean);
  EXPECT_NEAR(repeated, expectedRepeated, 0.02 * expectedRepeated);
  EXPECT_NEAR(static_cast<double>(counters.coveredCells), static_cast<double>(covered),
              0.02 * static_cast<double>(covered));
}

INSTANTIATE_TEST_SUITE_P(
    BuiltInController, PassVisits,
    ::testing::Values(Case{"living_room", kMaps + "/living_room.map", std::nullopt},
                      Case{"narrow_gaps", kMaps + "/narrow_gaps.map", std::nullopt},
                      Case{"flat_seed_2", kHomes + "/flat_50m2.yaml", 2}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace dustwick::sim::pass_visits_test
