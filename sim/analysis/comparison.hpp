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

// The figures compared, in the table's order, each with the direction in which it is better, if
// there is one. More coverage, dust removed and area under the coverage curve are better; fewer
// back-offs and contacts, less pushing and a lower stuck rate. The passes, the repeated cleaning,
// the path per area covered and the rotation have no better direction on their own: each of them
// falls as a run covers less or ends sooner (stuck in a corner), so a change in them is only
// higher or lower, to be read beside coverage.
// The edge floor and each room's figures follow them (see area_comparison.hpp), all better higher.
enum class Figure {
  Coverage,
  Dust,
  BackOffs,
  Pushing,
  Stuck,
  CurveArea,
  Passes,
  Repeated,
  Path,
  Rotation,
  Contacts,
  EdgeFloor,
  RoomEntered,
  RoomCoverage
};
enum class Better { Higher, Lower, Neither };
struct FigureInfo {
  Figure figure;
  const char* label;  // as in the table
  const char* key;    // in the JSON
  Better better;
};
inline constexpr FigureInfo kComparedFigures[] = {
    {Figure::Coverage, "coverage %", "coverage_percent", Better::Higher},
    {Figure::Dust, "dust removed %", "dust_removed_percent", Better::Higher},
    {Figure::BackOffs, "back-offs", "back_offs", Better::Lower},
    {Figure::Pushing, "pushing s", "pushing_s", Better::Lower},
    {Figure::Stuck, "stuck rate", "stuck_rate_percent", Better::Lower},
    {Figure::CurveArea, "curve area %", "coverage_curve_area_percent", Better::Higher},
    {Figure::Passes, "mean passes", "mean_passes", Better::Neither},
    {Figure::Repeated, "repeated %", "repeated_cleaning_percent", Better::Neither},
    {Figure::Path, "path m/m2", "path_per_covered_area_m_per_m2", Better::Neither},
    {Figure::Rotation, "rotation deg", "rotation_deg", Better::Neither},
    {Figure::Contacts, "contacts", "contacts", Better::Lower},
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
  // "better" or "worse"; "higher" or "lower" for a figure with no better direction; "no
  // significant change"; or why it was not compared: "no dust", "not recorded".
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
  std::size_t comparisons = 0;  // the tests made, over which Holm's correction runs
  // The tests of rooms' figures, corrected as a family of their own, so that a home's many rooms
  // do not weaken the tests of the map's own figures.
  std::size_t roomComparisons = 0;
  std::vector<std::string> worse;  // "<map> <figure>" of each figure significantly worse
};

// Compares the runs of `after` with those of `before` at level `alpha`. Throws InputError when
// the two share no map.
Comparison compareRuns(const BatchFile& before, const BatchFile& after, double alpha);

// The agreed settings the two batches differ in, by their keys in the order of agreedSettings(),
// then "version" when they come from different versions. A setting one of them does not record
// counts as null.
std::vector<std::string> differingSettings(const BatchFile& a, const BatchFile& b);

// The controller of each batch, when a controller program ran either of them: its record
// (controllerRecord), or null for the built-in controller. None when both ran the built-in one, so
// that their comparison reads as it always has.
struct BatchControllers {
  nlohmann::json before;
  nlohmann::json after;
};
std::optional<BatchControllers> batchControllers(const BatchFile& before, const BatchFile& after);

}  // namespace dustwick::sim
