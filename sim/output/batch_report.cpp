/*
 * Builds the batch table as text. Each named row of figureTable becomes a BatchColumn whose cell
 * function turns one map's runs into text: a rate for flags, and a median with range (and p90 for
 * tail figures) otherwise. "coverage@SECONDS" columns are made on demand. batchColumns turns a
 * comma-separated list into the chosen columns, and batchTable prints the heading, the subheading
 * and one row per map, grouping entries by their row index. Helpers also format the faults line
 * and the speed line.
 */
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
  double p90 = 0;  // the 90th percentile, for figures whose tail matters
};

// Takes its values by copy so it can sort them. An even count averages the two middles, so {1, 2,
// 3, 10} gives 2.5. quantile is called on the sorted values.
std::optional<Spread> spread(std::vector<double> values) {
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return Spread{median, values.front(), values.back(), quantile(values, 0.9)};
}

// "-" when there are no values. With `tail`, the p90 goes between the median and the range.
std::string show(const std::optional<Spread>& s, int decimals, bool tail) {
  if (!s) return "-";
  char text[80];
  if (tail) {
    std::snprintf(text, sizeof text, "%.*f p90 %.*f (%.*f-%.*f)", decimals, s->median, decimals,
                  s->p90, decimals, s->min, decimals, s->max);
  } else {
    std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, s->median, decimals, s->min,
                  decimals, s->max);
  }
  return text;
}

// A column showing the median and range of one figure over the runs.
BatchColumn spreadColumn(const FigureRow& row) {
  // A count's range is of whole numbers.
  const char* subheading = row.tail                  ? "median p90 (min-max)"
                           : row.unit == Unit::Count ? "median (range)"
                                                     : "median (min-max)";
  // The figure's id, decimals and tail are copied into the lambda, so the column does not depend
  // on the row after it is built.
  return {std::string{row.column}, std::string{row.tableHeading()}, subheading, row.width,
          [id = row.id, decimals = row.shown, tail = row.tail](const Runs& runs) {
            std::vector<double> values;
            for (const TableEntry* e : runs) {
              // Runs that lack the figure are left out.
              if (const auto v = e->values[id]) values.push_back(*v);
            }
            return show(spread(values), decimals, tail);
          }};
}

// A column showing the share of runs a flag holds for.
BatchColumn rateColumn(const FigureRow& row) {
  return {std::string{row.column}, std::string{row.tableHeading()}, "rate", row.width,
          [id = row.id](const Runs& runs) -> std::string {
            // A map with no finished run (an interrupted batch) has no rate, as it has no median.
            if (runs.empty()) return "-";
            // A missing value counts as false: 3 of 4 runs gives "75 %".
            const auto holds = std::count_if(runs.begin(), runs.end(), [id](const TableEntry* e) {
              return e->values[id].value_or(0) != 0;
            });
            char rate[16];
            std::snprintf(rate, sizeof rate, "%.0f %%",
                          100.0 * static_cast<double>(holds) / static_cast<double>(runs.size()));
            return rate;
          }};
}

// The columns there are, in the order of the figure table, as --help lists them.
std::vector<BatchColumn> allColumns() {
  std::vector<BatchColumn> columns;
  // Rows without a column name get no column.
  for (const FigureRow& row : figureTable()) {
    if (row.column.empty()) continue;
    columns.push_back(row.unit == Unit::Flag ? rateColumn(row) : spreadColumn(row));
  }
  return columns;
}

// "coverage@600": coverage at 10:00, the median and quartiles over the runs.
constexpr std::string_view kCoverageAt = "coverage@";

// Returns nothing when the name lacks the prefix, so the caller goes on to the ordinary columns. A
// name that has the prefix but a bad time throws.
std::optional<BatchColumn> coverageAtColumn(const std::string& name, double duration) {
  if (!name.starts_with(kCoverageAt)) return std::nullopt;
  const std::string seconds = name.substr(kCoverageAt.size());
  // The interval between coverage samples, rounded to whole seconds.
  const auto interval = std::llround(RoomWorld::kCoverageInterval);
  std::size_t used = 0;
  long long at = -1;
  try {
    // stoll throws on text that is not a number or is out of range. The catch leaves `used` at 0,
    // so the check below reports the fault.
    at = std::stoll(seconds, &used);
  } catch (const std::exception&) {
  }
  // The leading-digit test rejects the signs and spaces that stoll would accept. The time must
  // also fall on a sample, that is, be a multiple of the interval.
  if (used != seconds.size() || seconds.empty() || !std::isdigit(seconds.front()) ||
      at % interval != 0) {
    throw InputError{"'" + name + "': the time after coverage@ is whole seconds, a multiple of " +
                     std::to_string(interval) + ", such as coverage@600"};
  }
  // The small tolerance lets a time equal to the duration pass despite rounding.
  if (static_cast<double>(at) > duration + 1e-9) {
    throw InputError{"'" + name + "': " + std::to_string(at) +
                     " s lies beyond the runs' duration of " +
                     std::to_string(std::llround(duration)) + " s"};
  }
  char heading[48];
  // 600 gives "coverage % at 10:00", and from an hour on the hours are shown: 3725 gives
  // "1:02:05".
  std::snprintf(heading, sizeof heading, "coverage %% at %02lld:%02lld", at / 60, at % 60);
  if (at >= 3600) {
    std::snprintf(heading, sizeof heading, "coverage %% at %lld:%02lld:%02lld", at / 3600,
                  at / 60 % 60, at % 60);
  }
  // The index of the coverage sample taken at that time.
  const auto mark = static_cast<std::size_t>(at / interval);
  return BatchColumn{
      name, heading, "median (q1-q3)", 22, [mark](const Runs& runs) -> std::string {
        std::vector<double> values;
        for (const TableEntry* e : runs) {
          // Runs without a coverage curve are skipped.
          if (!e->coverageOverTime) continue;
          values.push_back(coverageAtMark(*e->coverageOverTime, e->coverage(), mark));
        }
        if (values.empty()) return "-";
        char text[64];
        // The median and quartiles, unlike the min-max range of the other columns.
        std::snprintf(text, sizeof text, "%.1f (%.1f-%.1f)", quantile(values, 0.5),
                      quantile(values, 0.25), quantile(values, 0.75));
        return text;
      }};
}

}  // namespace

// The list used in messages: every plain column, then the coverage@ form, then kRoomsBlock.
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
  // The same comma splitting as roomsBlockWanted. An empty segment, as from a trailing comma,
  // finds no column and throws.
  while (from <= names.size()) {
    const std::size_t comma = std::min(names.find(',', from), names.size());
    const std::string name = names.substr(from, comma - from);
    from = comma + 1;
    // roomsBlockWanted decides separately on the block beneath the table.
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
    // A plain column named twice is rejected.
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
  // A map's runs are the entries whose row equals its index, held as pointers into `entries`,
  // which must outlive the call.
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
  // Duration 0 works only while the list holds no coverage@ column past second 0.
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
  // Empty when there are no faults, so callers can append the result unconditionally.
  if (faults.empty()) return {};
  return "faults: " + faultsText(faults, firstSeed) + "\n";
}

std::string batchSpeedLine(const std::vector<RunFigures>& runs, unsigned threads,
                           Clock::duration wall) {
  double simulated = 0;
  // Simulated seconds summed over the runs and divided by wall seconds: 3600 s of runs in 2 s
  // prints "1800 x real time". A zero wall time prints 0.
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
