#include "sim/output/batch_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "sim/base/input_error.hpp"
#include "sim/base/nearest_name.hpp"
#include "sim/output/report.hpp"
#include "sim/results/coverage_curve.hpp"

namespace dustwick::sim {

namespace {

using Runs = std::vector<const TableEntry*>;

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

// A figure of each run, or none where the run has none (no dust, nothing covered, not recorded).
using FigureOf = std::optional<double> (*)(const TableEntry&);

// A column showing the median and range of one figure over the runs.
BatchColumn spreadColumn(std::string name, std::string heading, std::string subheading, int width,
                         int decimals, FigureOf figure) {
  return {std::move(name), std::move(heading), std::move(subheading), width,
          [figure, decimals](const Runs& runs) {
            std::vector<double> values;
            for (const TableEntry* e : runs) {
              if (const auto v = figure(*e)) values.push_back(*v);
            }
            return show(spread(values), decimals);
          }};
}

std::optional<double> recorded(const TableEntry& e, std::optional<double> value) {
  return e.cleaning.recorded ? value : std::nullopt;
}

// The columns there are, in the order --help lists them; the first five are the default table.
std::vector<BatchColumn> allColumns() {
  return {
      spreadColumn("coverage", "coverage %", "median (min-max)", 20, 1,
                   [](const TableEntry& e) { return std::optional{e.coveragePercent}; }),
      spreadColumn("dust", "dust removed %", "median (min-max)", 20, 1,
                   [](const TableEntry& e) { return e.dustRemovedPercent; }),
      spreadColumn("back-offs", "back-offs", "median (range)", 14, 0,
                   [](const TableEntry& e) { return std::optional<double>{e.backOffs}; }),
      spreadColumn("pushing", "pushing s", "median (min-max)", 18, 0,
                   [](const TableEntry& e) { return std::optional{e.pushingTime}; }),
      {"stuck", "stuck", "rate", 6,
       [](const Runs& runs) -> std::string {
         // A map with no finished run (an interrupted batch) has no rate, as it has no median.
         if (runs.empty()) return "-";
         const auto stuck =
             std::count_if(runs.begin(), runs.end(), [](const TableEntry* e) { return e->stuck; });
         char rate[16];
         std::snprintf(rate, sizeof rate, "%.0f %%",
                       100.0 * static_cast<double>(stuck) / static_cast<double>(runs.size()));
         return rate;
       }},
      spreadColumn("curve-area", "curve area %", "median (min-max)", 20, 1,
                   [](const TableEntry& e) { return recorded(e, e.cleaning.coverageAreaPercent); }),
      spreadColumn("passes", "passes", "median (min-max)", 20, 2,
                   [](const TableEntry& e) { return recorded(e, e.cleaning.meanPasses); }),
      spreadColumn("repeated", "repeated %", "median (min-max)", 20, 1,
                   [](const TableEntry& e) { return recorded(e, e.cleaning.repeatedPercent); }),
      spreadColumn("path", "path m/m2", "median (min-max)", 20, 1,
                   [](const TableEntry& e) { return recorded(e, e.cleaning.pathPerCoveredArea); }),
      spreadColumn("rotation", "rotation deg", "median (min-max)", 22, 0,
                   [](const TableEntry& e) { return recorded(e, e.cleaning.rotationDeg); }),
      spreadColumn("contacts", "contacts", "median (range)", 16, 0,
                   [](const TableEntry& e) {
                     return recorded(e, static_cast<double>(e.cleaning.contacts));
                   }),
      // The edge floor's coverage (see sim/world/area_figures.hpp).
      spreadColumn("edge", "edge floor %", "median (min-max)", 20, 1,
                   [](const TableEntry& e) { return e.area.edgeCoveragePercent; }),
  };
}

// "coverage@600": coverage at 10:00, the median and quartiles over the runs.
constexpr std::string_view kCoverageAt = "coverage@";

std::optional<BatchColumn> coverageAtColumn(const std::string& name, double duration) {
  if (!name.starts_with(kCoverageAt)) return std::nullopt;
  const std::string seconds = name.substr(kCoverageAt.size());
  const auto interval = std::llround(RoomWorld::kCoverageInterval);
  std::size_t used = 0;
  long long at = -1;
  try {
    at = std::stoll(seconds, &used);
  } catch (const std::exception&) {
  }
  if (used != seconds.size() || seconds.empty() || !std::isdigit(seconds.front()) ||
      at % interval != 0) {
    throw InputError{"'" + name + "': the time after coverage@ is whole seconds, a multiple of " +
                     std::to_string(interval) + ", such as coverage@600"};
  }
  if (static_cast<double>(at) > duration + 1e-9) {
    throw InputError{"'" + name + "': " + std::to_string(at) +
                     " s lies beyond the runs' duration of " +
                     std::to_string(std::llround(duration)) + " s"};
  }
  char heading[48];
  std::snprintf(heading, sizeof heading, "coverage %% at %02lld:%02lld", at / 60, at % 60);
  if (at >= 3600) {
    std::snprintf(heading, sizeof heading, "coverage %% at %lld:%02lld:%02lld", at / 3600,
                  at / 60 % 60, at % 60);
  }
  const auto mark = static_cast<std::size_t>(at / interval);
  return BatchColumn{
      name, heading, "median (q1-q3)", 22, [mark](const Runs& runs) -> std::string {
        std::vector<double> values;
        for (const TableEntry* e : runs) {
          if (!e->cleaning.recorded) continue;
          values.push_back(coverageAtMark(e->cleaning.coverageOverTime, e->coveragePercent, mark));
        }
        if (values.empty()) return "-";
        char text[64];
        std::snprintf(text, sizeof text, "%.1f (%.1f-%.1f)", quantile(values, 0.5),
                      quantile(values, 0.25), quantile(values, 0.75));
        return text;
      }};
}

}  // namespace

std::string batchColumnNames() {
  std::string names;
  for (const auto& column : allColumns()) names += (names.empty() ? "" : ", ") + column.name;
  return names + ", " + std::string{kCoverageAt} + "SECONDS, " + std::string{kRoomsBlock};
}

std::vector<BatchColumn> batchColumns(const std::string& names, double duration) {
  const std::vector<BatchColumn> all = allColumns();
  std::vector<std::string> known;
  for (const auto& column : all) known.push_back(column.name);
  std::vector<BatchColumn> chosen;
  std::size_t from = 0;
  while (from <= names.size()) {
    const std::size_t comma = std::min(names.find(',', from), names.size());
    const std::string name = names.substr(from, comma - from);
    from = comma + 1;
    if (name == kRoomsBlock) continue;  // no column: the block beneath the table
    if (auto at = coverageAtColumn(name, duration)) {
      chosen.push_back(std::move(*at));
      continue;
    }
    const auto column =
        std::find_if(all.begin(), all.end(), [&](const BatchColumn& c) { return c.name == name; });
    if (column == all.end()) {
      const auto nearest = nearestName(name, known);
      throw InputError{"'" + name + "' is no column" +
                       (nearest ? "; did you mean " + *nearest + "?" : std::string{}) +
                       " (the columns: " + batchColumnNames() + ")"};
    }
    if (std::any_of(chosen.begin(), chosen.end(),
                    [&](const BatchColumn& c) { return c.name == name; })) {
      throw InputError{"'" + name + "' is named twice"};
    }
    chosen.push_back(*column);
  }
  return chosen;
}

std::string batchTable(const std::vector<std::string>& rowNames,
                       const std::vector<TableEntry>& entries,
                       const std::vector<BatchColumn>& columns) {
  // Every column but the last is padded to its width, two spaces apart.
  auto row = [&](const std::string& name, const std::string& runs, auto&& text) {
    char start[64];
    std::snprintf(start, sizeof start, "%-24s %5s", name.c_str(), runs.c_str());
    std::string line = start;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      std::string cell = text(columns[c]);
      if (c + 1 < columns.size() && cell.size() < static_cast<std::size_t>(columns[c].width)) {
        cell.resize(static_cast<std::size_t>(columns[c].width), ' ');
      }
      line += "  " + cell;
    }
    return line + "\n";
  };
  std::string table = row("map", "runs", [](const BatchColumn& c) { return c.heading; });
  table += row("", "", [](const BatchColumn& c) { return c.subheading; });
  for (std::size_t m = 0; m < rowNames.size(); ++m) {
    Runs runs;
    for (const auto& e : entries) {
      if (e.row == m) runs.push_back(&e);
    }
    table += row(rowNames[m], std::to_string(runs.size()),
                 [&](const BatchColumn& c) { return c.cell(runs); });
  }
  return table;
}

std::string batchTable(const std::vector<std::string>& rowNames,
                       const std::vector<TableEntry>& entries) {
  return batchTable(rowNames, entries, batchColumns(kDefaultColumns, 0));
}

std::string batchTable(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs,
                       const std::vector<BatchColumn>& columns) {
  std::vector<std::string> names;
  for (const auto& map : maps) names.push_back(tableName(map.source));
  std::vector<TableEntry> entries;
  for (const auto& run : runs) entries.push_back(tableEntry(run));
  return batchTable(names, entries, columns);
}

std::string batchTable(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs) {
  return batchTable(maps, runs, batchColumns(kDefaultColumns, 0));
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
