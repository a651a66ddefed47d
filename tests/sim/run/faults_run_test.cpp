// Faults as the controller meets them: applied to the sensors' flags at each cycle of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "sim/maps/timeline.hpp"
#include "sim/run/simulation.hpp"
#include "sim/world/faults.hpp"
#include "sim/world/timeline_world.hpp"

namespace dustwick::sim {
namespace {

// The controller's view of each cycle, with the faults applied, as a string of flags per cycle.
std::vector<std::string> seenPerCycle(const std::vector<SensorFault>& faults, std::uint64_t seed,
                                      const std::string& timeline, double seconds) {
  TimelineWorld world{parseTimeline(timeline, "t")};
  FaultInjector injector{faults, seed};
  std::vector<std::string> seen;
  simulate(world, {.duration = seconds}, [&](double time, SensorReadings& r) {
    injector.apply(time, r);
    std::ostringstream cycle;
    cycle << time << ':' << (r.front ? "F" : "") << (r.left ? "L" : "") << (r.right ? "R" : "")
          << (r.dust ? "D" : "");
    seen.push_back(cycle.str());
  });
  return seen;
}

// A window applies from its start time up to, not including, its end time: with cycles every
// 0.5 s, a dead left sensor over [1, 2) hides the left wall at 1 and 1.5 s only, and a stuck dust
// sensor from 2.5 s on reads dust from that cycle on.
TEST(Faults, AWindowAppliesExactlyWithinItsTimes) {
  const auto seen = seenPerCycle({parseFault("left:off@1-2"), parseFault("dust:stuck@2.5")}, 1,
                                 "0 left on\n", 3.4);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"0:L", "0.5:L", "1:", "1.5:", "2:L", "2.5:LD", "3:LD"}));
}

TEST(Faults, FlickerIsWrongAboutAsOftenAsAskedAndTheSeedReproducesIt) {
  const std::vector<SensorFault> faults{parseFault("front:flicker:0.3")};
  const auto first = seenPerCycle(faults, 7, "", 600);
  EXPECT_EQ(first, seenPerCycle(faults, 7, "", 600)) << "same seed, same readings";
  EXPECT_NE(first, seenPerCycle(faults, 8, "", 600)) << "another seed, other readings";
  // The front sensor never truly sees anything here, so every F is a flicker.
  const auto wrong = std::count_if(first.begin(), first.end(), [](const std::string& s) {
    return s.find('F') != std::string::npos;
  });
  const double rate = static_cast<double>(wrong) / static_cast<double>(first.size());
  EXPECT_GT(rate, 0.2);
  EXPECT_LT(rate, 0.4);
}

}  // namespace
}  // namespace dustwick::sim
