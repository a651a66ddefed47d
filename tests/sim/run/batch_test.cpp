/*
 * Runs batches over two shipped maps and checks they come out the same on one thread and on two.
 * It compares every figure of each run, the order of the runs by map and then by seed, and each
 * map's per-cell coverage tallies.
 */
#include "sim/run/batch.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include "support/shipped_maps.hpp"

namespace dustwick::sim {
namespace {

using testing::kMaps;

std::vector<RoomMap> shippedPair() {
  return {loadRoomMap(kMaps + "/empty_room.map"), loadRoomMap(kMaps + "/living_room.map")};
}

// Every figure of a run, to compare runs as a whole.
auto figuresOf(const RunFigures& r) {
  // `std::tuple` compares member by member, so one `EXPECT_EQ` checks all of these figures at
  // once.
  return std::tuple{r.mapIndex,      r.seed,    r.start.x,         r.start.y,
                    r.start.heading, r.end.x,   r.end.y,           r.end.heading,
                    r.stuck,         r.endTime, r.coverage,        r.dustRemoved,
                    r.backOffs,      r.turns,   r.forwardDistance, r.backwardDistance,
                    r.pushingTime};
}

TEST(Batch, TheRunsAreTheSameOnOneAndTwoThreads) {
  const auto maps = shippedPair();
  const BatchSettings settings{.duration = 300, .randomStart = true};
  const auto one = runBatch(maps, 1, 6, settings, 1, {});
  const auto two = runBatch(maps, 1, 6, settings, 2, {});
  ASSERT_EQ(one.size(), 12u);
  ASSERT_EQ(two.size(), 12u);
  for (std::size_t i = 0; i < one.size(); ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    EXPECT_EQ(figuresOf(one[i]), figuresOf(two[i]));
  }
  // Twelve runs of two maps with seeds 1 to 6: the first is the first map with seed 1, the last
  // the second map with seed 6.
  EXPECT_EQ(one[0].mapIndex, 0u);
  EXPECT_EQ(one[0].seed, 1u);
  EXPECT_EQ(one[11].mapIndex, 1u);
  EXPECT_EQ(one[11].seed, 6u);
  std::set<double> coverages;
  for (const auto& r : one) coverages.insert(r.coverage);
  EXPECT_GT(coverages.size(), 1u) << "the seeds give different runs";
}

TEST(Batch, CoverageCountsDoNotDependOnTheNumberOfThreads) {
  const RoomMap map = loadRoomMap(kMaps + "/l_shaped_room.map");
  const BatchSettings settings{.duration = 300, .randomStart = true};
  std::vector<CoverageTally> one, two;
  // The last argument collects one tally per map, here one for the single map, summing its cells
  // over the six runs.
  runBatch({map}, 1, 6, settings, 1, {}, {}, &one);
  runBatch({map}, 1, 6, settings, 2, {}, {}, &two);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].covered, two[0].covered);
  EXPECT_EQ(one[0].reachable, two[0].reachable);
  EXPECT_EQ(one[0].runs, 6u);
  // A run covers only floor it can reach.
  for (std::size_t i = 0; i < one[0].covered.size(); ++i) {
    ASSERT_LE(one[0].covered[i], one[0].reachable[i]) << "cell " << i;
  }
}

}  // namespace
}  // namespace dustwick::sim
