/*
 * Runs the simulator in-process three times on the living room map with two sensor faults. It
 * checks that seed 42 repeats the same traced output exactly, that seed 43 changes it, and that
 * the summary lists both faults with their seed.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "sim/cli/cli.hpp"

namespace dustwick::sim {
namespace {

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
