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

// The figures compared are the rows of the figure table that compare tests (figure_table.hpp), in
// its order: the map's own, the edge floor's, then each room's that both batches measured, in the
// order OLD lists them. A flag is tested as the share of runs it holds for, as counts of runs.

// One figure of one map.
struct FigureComparison {
  const FigureRow* row = nullptr;
  std::string room;   // the room a room's figure is of; empty for the map's own figures
  bool made = false;  // false: nothing to compare (a room without dust)
  std::string test;
  std::optional<double> oldMedian, newMedian;  // the stuck rate's row holds the rates [%]
  std::optional<double> oldP90, newP90;        // the 90th percentiles, of a figure with a tail
  double estimate = 0;                         // of NEW - OLD; percentage points for the rate
  std::optional<double> medianDifference;      // paired only: the plain median of NEW - OLD
  std::optional<double> low, high;             // the 95 % interval; none: unbounded that side
  bool interval = false;  // whether the figure has a confidence interval at all
  double p = 1, holmP = 1;
  int direction = 0;  // +1: NEW tends higher, -1: lower, 0: neither
  // "better" or "worse"; "higher" or "lower" for a figure with no better direction; "no
  // significant change"; or why it was not compared: "no dust", "not recorded". A figure with a
  // tail whose runs tend better while its 90th percentile got worse is "better median, worse
  // p90", not better: a few runs far worse are what such a figure is watched for.
  std::string verdict;
};

struct MapComparison {
  std::string map;
  bool paired = false;  // both batches hold the same seeds of the map
  std::size_t oldRuns = 0, newRuns = 0;
  // In the order of the figure table: the map's own, the edge floor's, each room's.
  std::vector<FigureComparison> figures;
};

// The controller of each batch, when a controller program ran either of them: its record
// (controllerRecord), or null for the built-in controller.
struct BatchControllers {
  nlohmann::json before;
  nlohmann::json after;
};

struct Comparison {
  double alpha = 0.05;
  std::vector<MapComparison> maps;  // the maps both hold, in the order of OLD
  std::vector<std::string> onlyOld, onlyNew;
  std::size_t comparisons = 0;  // the tests made, over which Holm's correction runs
  // The tests of rooms' figures, corrected as a family of their own, so that a home's many rooms
  // do not weaken the tests of the map's own figures.
  std::size_t roomComparisons = 0;
  std::vector<std::string> worse;  // "<map> <figure>" of each figure significantly worse
  // The agreed settings the two batches differ in, by their keys in the order of
  // agreedSettings() (see differingSettings()), then "version" when they come from different
  // versions.
  std::vector<std::string> differingSettings;
  // None when both ran the built-in controller, so that their comparison reads as it always has.
  std::optional<BatchControllers> controllers;
};

// Compares the runs of `after` with those of `before` at level `alpha`. Throws InputError when
// the two share no map.
Comparison compareRuns(const BatchFile& before, const BatchFile& after, double alpha);

}  // namespace dustwick::sim
