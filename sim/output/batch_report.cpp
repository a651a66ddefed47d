#include "sim/output/batch_report.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "sim/output/report.hpp"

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

std::string batchFaultsLine(const std::vector<std::string>& faults, std::uint64_t firstSeed) {
  if (faults.empty()) return {};
  return "faults: " + faultsText(faults, firstSeed) + "\n";
}

std::string batchSpeedLine(const std::vector<RunFigures>& runs, unsigned threads,
                           Clock::duration wall) {
  double simulated = 0;
  for (const auto& r : runs) simulated += r.endTime;
  const double seconds = std::chrono::duration<double>(wall).count();
  char text[160];
  std::snprintf(text, sizeof text,
                "wall time      %.3f s for %zu runs on %u thread%s, %.0f x real time\n", seconds,
                runs.size(), threads, threads == 1 ? "" : "s",
                seconds > 0 ? simulated / seconds : 0.0);
  return text;
}

}  // namespace dustwick::sim
