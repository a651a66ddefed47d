#include "sim/world/faults.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "sim/cli/cli.hpp"
#include "sim/run/simulation.hpp"
#include "sim/world/input_error.hpp"
#include "sim/world/timeline.hpp"

namespace dustwick::sim {
namespace {

TEST(Faults, ParsesSensorModeAndWindow) {
  const SensorFault stuck = parseFault("front:stuck");
  EXPECT_EQ(stuck.sensor, SensorFault::Sensor::Front);
  EXPECT_EQ(stuck.mode, SensorFault::Mode::Stuck);
  EXPECT_EQ(stuck.from, 0);
  EXPECT_TRUE(std::isinf(stuck.to));

  const SensorFault flicker = parseFault("dust:flicker:0.25@60");
  EXPECT_EQ(flicker.sensor, SensorFault::Sensor::Dust);
  EXPECT_EQ(flicker.mode, SensorFault::Mode::Flicker);
  EXPECT_DOUBLE_EQ(flicker.probability, 0.25);
  EXPECT_DOUBLE_EQ(flicker.from, 60);

  const SensorFault off = parseFault("left:off@10-70.5");
  EXPECT_EQ(off.sensor, SensorFault::Sensor::Left);
  EXPECT_EQ(off.mode, SensorFault::Mode::Off);
  EXPECT_DOUBLE_EQ(off.from, 10);
  EXPECT_DOUBLE_EQ(off.to, 70.5);
  EXPECT_EQ(off.text, "left:off@10-70.5");
}

TEST(Faults, RejectsBadSpecsNamingThem) {
  const std::pair<const char*, const char*> rows[] = {
      {"front", "expected SENSOR:MODE, such as front:stuck"},
      {"back:off", "unknown sensor 'back' (front, left, right or dust)"},
      {"front:broken", "unknown mode 'broken' (off, stuck or flicker:P)"},
      {"front:flicker:1.5", "the flicker probability must lie between 0 and 1"},
      {"front:flicker:x", "expected a probability, got 'x'"},
      {"front:off@", "expected a start time in seconds, got ''"},
      {"front:off@-5", "the start time must not be negative"},
      {"front:off@-5-10", "the start time must not be negative"},
      {"front:off@nan", "expected a start time in seconds, got 'nan'"},
      {"front:off@5-inf", "expected an end time in seconds, got 'inf'"},
      {"front:flicker:nan", "expected a probability, got 'nan'"},
      {"front:off@20-10", "the end time must come after the start time"},
      {"front:off@5-", "expected an end time in seconds, got ''"},
  };
  for (const auto& [given, message] : rows) {
    SCOPED_TRACE(given);
    try {
      parseFault(given);
      ADD_FAILURE() << "accepted";
    } catch (const InputError& e) {
      EXPECT_EQ(e.what(), "dustwick-sim: --fault '" + std::string{given} + "': " + message);
    }
  }
}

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

TEST(Faults, ASeedReproducesAFlickerRunByteForByteAndTheSummaryNamesTheFaults) {
  auto run = [](const std::string& seed) {
    std::ostringstream out, err;
    const int status = simulatorMain(
        {std::string{DUSTWICK_MAPS_DIR} + "/living_room.map", "--duration", "300", "--trace",
         "--fault", "dust:flicker:0.2", "--fault", "front:stuck@60-70", "--seed", seed},
        out, err);
    EXPECT_EQ(status, 0) << err.str();
    return out.str();
  };
  const std::string first = run("42");
  EXPECT_EQ(first, run("42"));
  EXPECT_NE(first, run("43"));
  EXPECT_NE(first.find("faults         dust:flicker:0.2, front:stuck@60-70 (seed 42)\n"),
            std::string::npos);
}

}  // namespace
}  // namespace dustwick::sim
