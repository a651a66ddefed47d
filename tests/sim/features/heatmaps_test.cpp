// The heatmap as the command line asks for it: written where asked, refused where it has no runs
// to count.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.hpp"
#include "support/sim_main.hpp"

namespace dustwick::sim {
namespace {

using dustwick::testing::TemporaryDirectory;
using testing::kMaps;
using testing::runSim;

// Four seeded random starts give the heatmap runs to count, and "-" as its target must send the
// SVG to standard output while the per-map table moves to standard error.
TEST(Heatmap, FromTheCommandLine) {
  TemporaryDirectory dir;
  const std::string map = kMaps + "/empty_room.map";
  const auto run =
      runSim({map, "--seeds", "1..4", "--random-start", "--duration", "120", "--heatmap", "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("<?xml")) << "the picture on standard output";
  EXPECT_NE(run.err.find("empty_room.map"), std::string::npos) << "the table on standard error";
  EXPECT_NE(run.out.find("the share of 4 runs"), std::string::npos);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string says;
  };
  // Each refused command gives a heatmap no usable runs: a single run, runs of two maps, or the
  // same file named for both the heatmap and the JSON.
  const std::vector<Case> refused = {
      {"one run", {map, "--heatmap", dir.path() + "/h.svg"}, "--svg shades the floor"},
      {"several maps",
       {map, kMaps + "/living_room.map", "--heatmap", dir.path() + "/h.svg"},
       "the runs of one map"},
      {"same file as --json",
       {map, "--seeds", "1..2", "--random-start", "--heatmap", "x", "--json", "x"},
       "name the same file"},
  };
  for (const auto& c : refused) {
    const auto r = runSim(c.args);
    EXPECT_EQ(r.status, 2) << c.name;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
    // The only newline must be the last character, so each refusal is exactly one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name;
  }
  // Every refused target was under dir, so an empty listing shows no partial SVG was kept.
  EXPECT_TRUE(dir.list().empty()) << "no file left behind";
}

}  // namespace
}  // namespace dustwick::sim
