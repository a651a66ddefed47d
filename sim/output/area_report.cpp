/*
 * Formats the area parts of the text reports. For one run it writes the edge-floor line and a
 * block with a line per room. For a batch it writes a block beneath the table: for each map whose
 * runs list rooms, one row per room with its run count, entry share and coverage spread. Small
 * helpers format numbers, pad labels and turn cell counts into square metres. roomsBlockWanted
 * decides from the --columns text whether the batch block is printed.
 */
#include "sim/output/area_report.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "sim/analysis/statistics.hpp"
#include "sim/base/utf8.hpp"
#include "sim/maps/rooms_file.hpp"
#include "sim/run/simulation.hpp"

namespace dustwick::sim {

namespace {

// For example, fixed(38.04, 1) gives "38.0".
std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A summary line, its label in the summary's column.
std::string line(const std::string& label, const std::string& value) {
  // Pads the label on the right to 15 bytes, so the values line up.
  char text[32];
  std::snprintf(text, sizeof text, "%-15s", label.c_str());
  return text + value + "\n";
}

// Cells times the area of one cell: 128 cells of 0.2 m give 5.12 m2.
double squareMetres(const RoomWorld& world, std::size_t cells) {
  return static_cast<double>(cells) * world.map().cellSize * world.map().cellSize;
}

// "45.1 (2.6-62.0)", or "-" for no values.
std::string spread(const std::vector<double>& values) {
  // The median comes from stats::median, and the min and max from minmax_element.
  if (values.empty()) return "-";
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  char text[64];
  std::snprintf(text, sizeof text, "%.1f (%.1f-%.1f)", stats::median(values), *low, *high);
  return text;
}

// One map's rooms, in the order its first run lists them.
std::string roomRows(std::size_t m, const std::vector<TableEntry>& entries) {
  // Names are gathered in order of first appearance across the map's runs, so a name only a later
  // run has is appended after the first run's names.
  std::vector<std::string> names;
  for (const auto& e : entries) {
    if (e.row != m) continue;
    for (const auto& room : e.rooms) {
      if (std::find(names.begin(), names.end(), room.name) == names.end()) {
        names.push_back(room.name);
      }
    }
  }
  std::string rows;
  for (const auto& name : names) {
    // `count` is at least 1, because the name came from one of this map's runs, so the share below
    // never divides by zero.
    int count = 0, entered = 0;
    std::vector<double> coverage;
    for (const auto& e : entries) {
      if (e.row != m) continue;
      for (const auto& room : e.rooms) {
        if (room.name != name) continue;
        ++count;
        // A missing value counts as not entered.
        entered += room.values[FigureId::RoomEntered].value_or(0) != 0 ? 1 : 0;
        // Only runs that have a coverage value add to the spread, so a room without any gives "-".
        if (const auto c = room.values[FigureId::RoomCoverage]) coverage.push_back(*c);
      }
    }
    char share[16];
    std::snprintf(share, sizeof share, "%.0f %%", 100.0 * entered / count);
    char row[256];
    std::snprintf(row, sizeof row, "%-24s %5d  %7s  %s\n", ("  " + validUtf8(name)).c_str(), count,
                  share, spread(coverage).c_str());
    rows += row;
  }
  return rows;
}

}  // namespace

std::string edgeSummaryLine(const RoomWorld& world, const AreaFigures& f) {
  // With no edge cells there is no share to compute, and this also avoids dividing by zero.
  if (f.edgeCells == 0) return line("edge floor", "none reachable");
  return line(
      "edge floor",
      fixed(100.0 * static_cast<double>(f.edgeCovered) / static_cast<double>(f.edgeCells), 1) +
          " % of " + fixed(squareMetres(world, f.edgeCells), 2) + " m2 along walls and furniture");
}

std::string roomsSummary(const RoomWorld& world, const AreaFigures& f) {
  // Empty for a map without rooms, so callers can append the result unconditionally.
  if (!world.map().rooms) return {};
  const auto entered = std::count_if(f.rooms.begin(), f.rooms.end(),
                                     [](const RoomFigures& r) { return r.firstEntry.has_value(); });
  std::string text =
      line("rooms", std::to_string(entered) + " of " + std::to_string(f.rooms.size()) +
                        " entered (" + validUtf8(world.map().rooms->source) + ")");
  std::size_t width = 0;
  // Names are padded to the longest name (in bytes) plus two spaces. For "hall" and "kitchen",
  // "hall" gets 5 spaces and "kitchen" gets 2.
  for (const auto& room : f.rooms) width = std::max(width, room.name.size());
  for (const auto& room : f.rooms) {
    std::string what = room.firstEntry ? "entered at " + formatClock(*room.firstEntry) + ", "
                                       : std::string{"not entered, "};
    // A room with no reachable cells gets text instead of a share, which avoids 0/0.
    if (room.reachableCells == 0) {
      what += "no floor reachable from this start";
    } else {
      what += fixed(100.0 * static_cast<double>(room.coveredCells) /
                        static_cast<double>(room.reachableCells),
                    1) +
              " % of " + fixed(squareMetres(world, room.reachableCells), 2) + " m2";
    }
    text += "  " + room.name + std::string(width - room.name.size() + 2, ' ') + what + "\n";
  }
  return text;
}

std::string batchRoomsBlock(const std::vector<std::string>& rowNames,
                            const std::vector<TableEntry>& entries) {
  std::string rooms;
  // Maps whose runs list no rooms are left out of the block.
  for (std::size_t m = 0; m < rowNames.size(); ++m) {
    const std::string rows = roomRows(m, entries);
    if (!rows.empty()) rooms += rowNames[m] + "\n" + rows;
  }
  // When no map has rooms, even the headings are left out.
  if (rooms.empty()) return {};
  char head[256];
  // Two heading lines. The second puts "median (min-max)" under the coverage column only.
  std::snprintf(head, sizeof head, "\n%-24s %5s  %7s  %s\n%-24s %5s  %7s  %s\n", "rooms", "runs",
                std::string{figureRow(FigureId::RoomEntered).tableHeading()}.c_str(),
                std::string{figureRow(FigureId::RoomCoverage).tableHeading()}.c_str(), "", "", "",
                "median (min-max)");
  return head + rooms;
}

// Builds the row names and the entries, then uses the overload above.
std::string batchRoomsBlock(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs) {
  std::vector<std::string> names;
  for (const auto& map : maps) names.push_back(tableName(map.source));
  std::vector<TableEntry> entries;
  for (const auto& run : runs) entries.push_back(tableEntry(run));
  return batchRoomsBlock(names, entries);
}

// Splits the list on commas. Because the loop runs while from <= size, the last segment is checked
// too: for "a,b", "a" is read at from 0, then "b" at from 2, and from then becomes 4 and the loop
// ends.
bool roomsBlockWanted(const std::string& columns) {
  if (columns.empty() || columns == kDefaultColumns) return true;
  std::size_t from = 0;
  while (from <= columns.size()) {
    // find gives npos after the last comma; min clamps that to the end of the string.
    const std::size_t comma = std::min(columns.find(',', from), columns.size());
    if (std::string_view{columns}.substr(from, comma - from) == kRoomsBlock) return true;
    from = comma + 1;
  }
  return false;
}

}  // namespace dustwick::sim
