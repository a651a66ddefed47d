#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "sim/analysis/comparison.hpp"

namespace dustwick::sim {

// A comparison of two batches as JSON, for scripts and CI: every figure of every map with its
// test, medians, estimate, interval and p-values, and whether any figure got significantly worse.
// `oldName` and `newName` are the batches' file names. When a controller program ran either batch,
// "old_controller" and "new_controller" name what ran each.
nlohmann::json comparisonJson(const Comparison& comparison, const std::string& oldName,
                              const std::string& newName);

}  // namespace dustwick::sim
