/*
 * Builds the batch's coverage-over-time curves: coverageCurvesJson groups the entries by table
 * row, coverageQuartiles gathers one value per run at each mark that coverageMarks counts, and
 * quantile turns those values into the first quartile, median and third quartile.
 */
#include "sim/results/coverage_curve.hpp"

#include <algorithm>
#include <cmath>

#include "sim/results/run_figures.hpp"

namespace dustwick::sim {

double quantile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  // Example: values {1, 2, 3, 4} and p = 0.25 give rank 0.75, so the result is 1 + 0.75 * (2 - 1)
  // = 1.75; at p = 1 the rank is n - 1, and `above` is clamped to that same last index.
  const double rank = p * static_cast<double>(values.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(rank));
  const std::size_t above = std::min(below + 1, values.size() - 1);
  return values[below] + (rank - static_cast<double>(below)) * (values[above] - values[below]);
}

std::size_t coverageMarks(double duration) {
  // The 1e-9 keeps a duration that is a whole number of intervals from losing its last mark to
  // rounding in the division; with 10 s intervals, 60 s gives floor(6) + 1 = 7 marks, from 0 to
  // 60.
  return static_cast<std::size_t>(std::floor(duration / RoomWorld::kCoverageInterval + 1e-9)) + 1;
}

CoverageQuartiles coverageQuartiles(const std::vector<const TableEntry*>& runs, double duration) {
  CoverageQuartiles q;
  if (runs.empty()) return q;
  std::vector<double> values(runs.size());
  // quantile sorts its own copy, so `values` keeps run order while it is refilled at each mark.
  for (std::size_t k = 0; k < coverageMarks(duration); ++k) {
    for (std::size_t i = 0; i < runs.size(); ++i) {
      values[i] = coverageAtMark(*runs[i]->coverageOverTime, runs[i]->coverage(), k);
    }
    q.q1.push_back(quantile(values, 0.25));
    q.median.push_back(quantile(values, 0.5));
    q.q3.push_back(quantile(values, 0.75));
  }
  return q;
}

nlohmann::json coverageCurvesJson(const std::vector<std::string>& rowNames,
                                  const std::vector<TableEntry>& entries, double duration) {
  auto hundredths = [](const std::vector<double>& values) {
    nlohmann::json list = nlohmann::json::array();
    for (const double v : values) list.push_back(rounded(v, 2));
    return list;
  };
  nlohmann::json curves = nlohmann::json::array();
  for (std::size_t row = 0; row < rowNames.size(); ++row) {
    std::vector<const TableEntry*> runs;
    for (const auto& e : entries) {
      if (e.row == row && e.coverageOverTime) runs.push_back(&e);
    }
    if (runs.empty()) continue;
    const CoverageQuartiles q = coverageQuartiles(runs, duration);
    nlohmann::json times = nlohmann::json::array();
    for (std::size_t k = 0; k < q.median.size(); ++k) {
      times.push_back(std::llround(static_cast<double>(k) * RoomWorld::kCoverageInterval));
    }
    curves.push_back({{"map", rowNames[row]},
                      {"runs", runs.size()},
                      {"time_s", std::move(times)},
                      {"q1_percent", hundredths(q.q1)},
                      {"median_percent", hundredths(q.median)},
                      {"q3_percent", hundredths(q.q3)}});
  }
  return curves;
}

}  // namespace dustwick::sim
