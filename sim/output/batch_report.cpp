#include "sim/output/batch_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "sim/maps/map_frame.hpp"
#include "sim/output/report.hpp"
#include "sim/results/run_json.hpp"

namespace dustwick::sim {

namespace {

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

TableEntry tableEntry(const RunFigures& run) {
  TableEntry e{.row = run.mapIndex,
               .stuck = run.stuck,
               .coveragePercent = 100 * run.coverage,
               .backOffs = run.backOffs,
               .pushingTime = run.pushingTime};
  if (run.dustRemoved) e.dustRemovedPercent = 100 * *run.dustRemoved;
  return e;
}

std::string tableName(const std::string& mapPath) {
  const auto slash = mapPath.find_last_of('/');
  return slash == std::string::npos ? mapPath : mapPath.substr(slash + 1);
}

std::string batchTable(const std::vector<std::string>& rowNames,
                       const std::vector<TableEntry>& entries) {
  std::string table;
  char row[256];
  std::snprintf(row, sizeof row, "%-24s %5s  %-20s  %-20s  %-14s  %-18s  %s\n", "map", "runs",
                "coverage %", "dust removed %", "back-offs", "pushing s", "stuck");
  table += row;
  std::snprintf(row, sizeof row, "%-24s %5s  %-20s  %-20s  %-14s  %-18s  %s\n", "", "",
                "median (min-max)", "median (min-max)", "median (range)", "median (min-max)",
                "rate");
  table += row;
  for (std::size_t m = 0; m < rowNames.size(); ++m) {
    std::vector<double> coverage, dust, backOffs, pushing;
    int stuck = 0, count = 0;
    for (const auto& e : entries) {
      if (e.row != m) continue;
      ++count;
      coverage.push_back(e.coveragePercent);
      if (e.dustRemovedPercent) dust.push_back(*e.dustRemovedPercent);
      backOffs.push_back(e.backOffs);
      pushing.push_back(e.pushingTime);
      stuck += e.stuck ? 1 : 0;
    }
    // A map with no finished run (an interrupted batch) has no rate, as it has no median.
    char rate[16] = "-";
    if (count) std::snprintf(rate, sizeof rate, "%.0f %%", 100.0 * stuck / count);
    std::snprintf(row, sizeof row, "%-24s %5d  %-20s  %-20s  %-14s  %-18s  %s\n",
                  rowNames[m].c_str(), count, show(spread(coverage), 1).c_str(),
                  show(spread(dust), 1).c_str(), show(spread(backOffs), 0).c_str(),
                  show(spread(pushing), 0).c_str(), rate);
    table += row;
  }
  return table;
}

std::string batchTable(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs) {
  std::vector<std::string> names;
  for (const auto& map : maps) names.push_back(tableName(map.source));
  std::vector<TableEntry> entries;
  for (const auto& run : runs) entries.push_back(tableEntry(run));
  return batchTable(names, entries);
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
    const TableEntry e = tableEntry(r);
    list.push_back(
        {{"map", maps[r.mapIndex].source},
         {"seed", r.seed},
         // Positions are written in the frame of the map's file.
         {"start", pose(toFileFrame(maps[r.mapIndex], r.start))},
         {"end", pose(toFileFrame(maps[r.mapIndex], r.end))},
         {"outcome", r.stuck ? "stuck" : "time up"},
         {"end_time_s", rounded(r.endTime, 3)},
         // The table's figures are kept exact, so that merged files give the same table.
         {"coverage_percent", e.coveragePercent},
         {"dust_removed_percent",
          e.dustRemovedPercent ? nlohmann::json(*e.dustRemovedPercent) : nlohmann::json(nullptr)},
         {"back_offs", r.backOffs},
         {"turns", r.turns},
         {"forward_distance_m", rounded(r.forwardDistance, 3)},
         {"backward_distance_m", rounded(r.backwardDistance, 3)},
         {"pushing_s", e.pushingTime}});
  }
  nlohmann::json faults = nlohmann::json::array();
  for (const auto& f : settings.faults) faults.push_back(f.text);
  return {{"version", DUSTWICK_VERSION},
          {"complete", complete},
          {"robot", robotJson(settings.robot)},
          {"duration_s", settings.duration},
          {"random_start", settings.randomStart},
          {"faults", faults},
          {"runs", list}};
}

}  // namespace dustwick::sim
