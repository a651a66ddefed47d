#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "sim/results/batch_json.hpp"

namespace dustwick::sim {

// Whether the runs of a NEW batch differ from those of an OLD one, map by map, in every figure of
// the table, with rank tests (paired by seed where both batches hold the same seeds of a map) and
// Holm's correction over every comparison made.

// The figures compared, in the table's order. For the first two more is better, for the rest less.
// The edge floor and each room's figures follow them (see area_comparison.hpp).
enum class Figure {
  Coverage,
  Dust,
  BackOffs,
  Pushing,
  Stuck,
  EdgeFloor,
  RoomEntered,
  RoomCoverage
};
struct FigureInfo {
  Figure figure;
  const char* label;  // as in the table
  const char* key;    // in the JSON
  bool higherIsBetter;
};
inline constexpr FigureInfo kComparedFigures[] = {
    {Figure::Coverage, "coverage %", "coverage_percent", true},
    {Figure::Dust, "dust removed %", "dust_removed_percent", true},
    {Figure::BackOffs, "back-offs", "back_offs", false},
    {Figure::Pushing, "pushing s", "pushing_s", false},
    {Figure::Stuck, "stuck rate", "stuck_rate_percent", false},
};

// Whether the figure is a share of runs (tested as counts of runs), not a value per run.
inline bool isShareOfRuns(const FigureInfo& info) {
  return info.figure == Figure::Stuck || info.figure == Figure::RoomEntered;
}

// One figure of one map.
struct FigureComparison {
  const FigureInfo* info = nullptr;
  std::string room;   // the room a room's figure is of; empty for the map's own figures
  bool made = false;  // false: nothing to compare (a room without dust)
  std::string test;
  std::optional<double> oldMedian, newMedian;  // the stuck rate's row holds the rates [%]
  double estimate = 0;                         // of NEW - OLD; percentage points for the rate
  std::optional<double> medianDifference;      // paired only: the plain median of NEW - OLD
  std::optional<double> low, high;             // the 95 % interval; none: unbounded that side
  bool interval = false;  // whether the figure has a confidence interval at all
  double p = 1, holmP = 1;
  int direction = 0;  // +1: NEW tends higher, -1: lower, 0: neither
  std::string verdict;
};

struct MapComparison {
  std::string map;
  bool paired = false;  // both batches hold the same seeds of the map
  std::size_t oldRuns = 0, newRuns = 0;
  // In the order of kComparedFigures, then the edge floor and each room's figures.
  std::vector<FigureComparison> figures;
};

struct Comparison {
  double alpha = 0.05;
  std::vector<MapComparison> maps;  // the maps both hold, in the order of OLD
  std::vector<std::string> onlyOld, onlyNew;
  std::size_t comparisons = 0;     // the tests made, over which Holm's correction runs
  std::vector<std::string> worse;  // "<map> <figure>" of each figure significantly worse
};

// Compares the runs of `after` with those of `before` at level `alpha`. Throws InputError when
// the two share no map.
Comparison compareRuns(const BatchFile& before, const BatchFile& after, double alpha);

// The agreed settings the two batches differ in, by their keys in the order of agreedSettings(),
// then "version" when they come from different versions. A setting one of them does not record
// counts as null.
std::vector<std::string> differingSettings(const BatchFile& a, const BatchFile& b);

}  // namespace dustwick::sim
