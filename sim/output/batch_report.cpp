#include "sim/output/batch_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "sim/output/report.hpp"

namespace dustwick::sim {

namespace {

double rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::round(value * scale) / scale;
}

struct Spread {
  double median = 0, min = 0, max = 0;
};

std::optional<Spread> spread(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return Spread{median, values.front(), values.back()};
}

std::string show(const std::optional<Spread>& s, int decimals) {
  if (!s) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, s->median, decimals, s->min,
                decimals, s->max);
  return text;
}

}  // namespace

std::string batchTable(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs) {
  std::string table;
  char row[256];
  std::snprintf(row, sizeof row, "%-24s %5s  %-20s  %-20s  %-14s  %-18s  %s\n", "map", "runs",
                "coverage %", "dust removed %", "back-offs", "pushing s", "stuck");
  table += row;
  std::snprintf(row, sizeof row, "%-24s %5s  %-20s  %-20s  %-14s  %-18s  %s\n", "", "",
                "median (min-max)", "median (min-max)", "median (range)", "median (min-max)",
                "rate");
  table += row;
  for (std::size_t m = 0; m < maps.size(); ++m) {
    std::vector<double> coverage, dust, backOffs, pushing;
    int stuck = 0, count = 0;
    for (const auto& r : runs) {
      if (r.mapIndex != m) continue;
      ++count;
      coverage.push_back(100 * r.coverage);
      if (r.dustRemoved) dust.push_back(100 * *r.dustRemoved);
      backOffs.push_back(r.backOffs);
      pushing.push_back(r.pushingTime);
      stuck += r.stuck ? 1 : 0;
    }
    std::string name = maps[m].source;
    if (const auto slash = name.find_last_of('/'); slash != std::string::npos) {
      name = name.substr(slash + 1);
    }
    // A map with no finished run (an interrupted batch) has no rate, as it has no median.
    char rate[16] = "-";
    if (count) std::snprintf(rate, sizeof rate, "%.0f %%", 100.0 * stuck / count);
    std::snprintf(row, sizeof row, "%-24s %5d  %-20s  %-20s  %-14s  %-18s  %s\n", name.c_str(),
                  count, show(spread(coverage), 1).c_str(), show(spread(dust), 1).c_str(),
                  show(spread(backOffs), 0).c_str(), show(spread(pushing), 0).c_str(), rate);
    table += row;
  }
  return table;
}

nlohmann::json batchJson(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs,
                         const BatchSettings& settings, bool complete) {
  auto pose = [](const Pose& p) {
    return nlohmann::json{{"x_m", rounded(p.x, 4)},
                          {"y_m", rounded(p.y, 4)},
                          {"heading_deg", rounded(headingDegrees(p.heading), 2)}};
  };
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : runs) {
    list.push_back(
        {{"map", maps[r.mapIndex].source},
         {"seed", r.seed},
         {"start", pose(r.start)},
         {"end", pose(r.end)},
         {"outcome", r.stuck ? "stuck" : "time up"},
         {"end_time_s", rounded(r.endTime, 3)},
         {"coverage_percent", rounded(100 * r.coverage, 2)},
         {"dust_removed_percent", r.dustRemoved ? nlohmann::json(rounded(100 * *r.dustRemoved, 2))
                                                : nlohmann::json(nullptr)},
         {"back_offs", r.backOffs},
         {"turns", r.turns},
         {"forward_distance_m", rounded(r.forwardDistance, 3)},
         {"backward_distance_m", rounded(r.backwardDistance, 3)},
         {"pushing_s", rounded(r.pushingTime, 3)}});
  }
  nlohmann::json faults = nlohmann::json::array();
  for (const auto& f : settings.faults) faults.push_back(f.text);
  return {{"version", DUSTWICK_VERSION},
          {"complete", complete},
          {"duration_s", settings.duration},
          {"random_start", settings.randomStart},
          {"faults", faults},
          {"runs", list}};
}

}  // namespace dustwick::sim
