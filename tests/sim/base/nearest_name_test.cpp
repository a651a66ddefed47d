/*
 * Checks the edit distance between two strings and the choice of a suggested name for a mistyped
 * option, each through a table of named rows run in a loop.
 */
#include "sim/base/nearest_name.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dustwick::sim {
namespace {

// The swap row costing 1 means two neighbouring letters swapped count as a single edit, not as the
// two replacements they would otherwise take.
TEST(EditDistance, CountsEachKindOfSlipOnce) {
  const struct {
    const char* name;
    const char* a;
    const char* b;
    std::size_t edits;
  } rows[] = {
      {"the same", "merge", "merge", 0},
      {"a letter left out", "merg", "merge", 1},
      {"a letter doubled", "--seeed", "--seed", 1},
      {"a letter replaced", "--jsan", "--json", 1},
      {"two neighbours swapped", "comapre", "compare", 1},
      {"from nothing", "", "abc", 3},
      {"to nothing", "abc", "", 3},
      {"nothing alike", "abc", "xyz", 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(editDistance(row.a, row.b), row.edits);
    EXPECT_EQ(editDistance(row.b, row.a), row.edits) << "either way round";
  }
}

// The nullopt rows mark the limits: a given string that is itself a name gets no suggestion, nor
// does one three edits away, nor one as short as "-j".
TEST(NearestName, SuggestsOnlyANameThatIsNear) {
  const std::vector<std::string> names = {"--speed", "--seed", "--seeds", "--json", "--jobs"};
  const struct {
    const char* name;
    const char* given;
    std::optional<std::string> nearest;
  } rows[] = {
      {"one letter too many", "--seeed", "--seed"},
      {"the nearer of two", "--seedss", "--seeds"},
      {"of equals, the one with more of the start", "--seeed", "--seed"},
      {"one letter too few", "--jon", "--json"},
      {"two neighbours swapped", "--jsno", "--json"},
      {"a name itself", "--seed", std::nullopt},
      {"too far", "--heatmap", std::nullopt},
      {"three edits, though as near as another", "--bogus", std::nullopt},
      {"too short to guess from", "-j", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(nearestName(row.given, names), row.nearest);
  }
}

}  // namespace
}  // namespace dustwick::sim
