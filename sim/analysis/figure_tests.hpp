#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "sim/analysis/comparison.hpp"

namespace dustwick::sim {

// The two kinds of test compare makes on one figure of one map, for the files that add figures
// of their own (area_comparison.cpp). `paired`: both batches hold the same seeds of the map.
using FileRuns = std::vector<const BatchFileRun*>;

// A value per run (none where the run has no such value): Wilcoxon's signed-rank test over the
// runs paired by seed, or Mann-Whitney's over the two samples; medians and the Hodges-Lehmann
// change.
using RunValue = std::function<std::optional<double>(const BatchFileRun&)>;
FigureComparison compareValues(const FigureInfo& info, const FileRuns& oldRuns,
                               const FileRuns& newRuns, bool paired, const RunValue& valueOf);

// Whether something holds of a run (none where the question does not arise): the share of runs
// of which it holds, with McNemar's exact test over the pairs or Fisher's over the counts.
using RunShare = std::function<std::optional<bool>(const BatchFileRun&)>;
FigureComparison compareShares(const FigureInfo& info, const FileRuns& oldRuns,
                               const FileRuns& newRuns, bool paired, const RunShare& shareOf);

}  // namespace dustwick::sim
