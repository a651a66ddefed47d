/*
 * Runs the simulator in-process with sensor faults: a fixed seed must repeat a run byte for byte,
 * and another seed must change it. A bad --fault value must be refused with status 2, empty
 * standard output and one error line.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sim/cli/cli.hpp"

namespace dustwick::sim {
namespace {

TEST(Faults, ASeedReproducesAFlickerRunByteForByteAndTheSummaryNamesTheFaults) {
  auto run = [](const std::string& seed) {
    std::ostringstream out, err;
    // The whole standard output is returned, trace included, so the comparisons below cover every
    // trace line as well as the summary.
    const int status = simulatorMain(
        {std::string{DUSTWICK_MAPS_DIR} + "/living_room.map", "--duration", "300", "--trace",
         "--fault", "dust:flicker:0.2", "--fault", "front:stuck@60-70", "--seed", seed},
        out, err);
    EXPECT_EQ(status, 0) << err.str();
    return out.str();
  };
  const std::string first = run("42");
  EXPECT_EQ(first, run("42"));
  // Different output for seed 43 shows that the seed reaches the flicker's readings.
  EXPECT_NE(first, run("43"));
  EXPECT_NE(first.find("faults         dust:flicker:0.2, front:stuck@60-70 (seed 42)\n"),
            std::string::npos);
}

// The fault parser says what is wrong with the fault; the command line says which option gave it.
TEST(Faults, ABadFaultIsRefusedWithTheOptionThatGaveIt) {
  const struct {
    std::vector<std::string> faults;
    std::string message;
  } rows[] = {
      {{"front:broken"}, "'front:broken': unknown mode 'broken' (off, stuck or flicker:P)"},
      {{"front:stuck", "left:off@9-3"},
       "'left:off@9-3': the end time must come after the start time"},
  };
  for (const auto& row : rows) {
    // The bad fault is always the last one given. The second row puts a valid fault before it, so
    // an accepted earlier fault must not hide the refused one.
    SCOPED_TRACE(row.faults.back());
    std::vector<std::string> args{std::string{DUSTWICK_MAPS_DIR} + "/empty_room.map"};
    for (const auto& f : row.faults) args.insert(args.end(), {"--fault", f});
    std::ostringstream out, err;
    EXPECT_EQ(simulatorMain(args, out, err), 2);
    EXPECT_EQ(out.str(), "");
    // The exact line: program name, the option, the parser's message in quotes, one newline.
    EXPECT_EQ(err.str(), "dustwick-sim: --fault " + row.message + "\n");
  }
}

}  // namespace
}  // namespace dustwick::sim
