#pragma once

#include <string>

#include "sim/analysis/comparison.hpp"

namespace dustwick::sim {

// The comparison of two batches as people read it: the two files and the settings they differ
// in, one block of figures per map with the test, medians, change with its interval, p-values and
// verdict, what the columns mean, the maps not compared, and which figures got significantly
// worse.
std::string comparisonText(const Comparison& comparison, const BatchFile& before,
                           const BatchFile& after);

}  // namespace dustwick::sim
