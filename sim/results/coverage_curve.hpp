#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/results/batch_json.hpp"

namespace dustwick::sim {

// Coverage over time across the runs of a batch: at every interval mark (0, 10, 20 ... s) within
// the duration, the quartiles of the runs' coverage. A run that ended before a mark (stuck)
// counts with the coverage it ended with.

// The p-quantile (0 <= p <= 1) of `values` by linear interpolation between order statistics: the
// value at rank 1 + (n - 1) p, as R's and NumPy's default (type 7) gives it. The median is the
// usual one. `values` must be non-empty.
double quantile(std::vector<double> values, double p);

struct CoverageQuartiles {
  std::vector<double> q1, median, q3;  // [%] at each mark
};

// The marks within `duration` [s]: 0, 10, ... up to the last at or before it.
std::size_t coverageMarks(double duration);

// The quartiles at each mark of the runs given, none of them left out; each must record its curve.
CoverageQuartiles coverageQuartiles(const std::vector<const TableEntry*>& runs, double duration);

// A batch's coverage over time as its JSON records it: per map (its name in the table, in the
// order of `rowNames`), the marks [s] and the first quartile, median and third quartile [%] at
// each, rounded to 0.01 %. Maps without a run that records its coverage over time are left out.
nlohmann::json coverageCurvesJson(const std::vector<std::string>& rowNames,
                                  const std::vector<TableEntry>& entries, double duration);

}  // namespace dustwick::sim
