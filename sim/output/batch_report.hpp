#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "sim/results/batch_json.hpp"

namespace dustwick::sim {

// A column of the batch table: its name as --columns takes it, its two heading lines, its width
// (every column but the last is padded to it) and the text of its cell for one map's runs.
struct BatchColumn {
  std::string name;
  std::string heading, subheading;
  int width = 0;
  std::function<std::string(const std::vector<const TableEntry*>& runs)> cell;
};

// The table as it has always been: median and range of coverage, dust removed, back-offs and
// pushing time, and the stuck rate.
inline constexpr const char* kDefaultColumns = "coverage,dust,back-offs,pushing,stuck,wedged";
// Named among the columns, the block of the maps' rooms beneath the table (see area_report.hpp),
// which the default table has and a table of chosen columns only when they name it.
inline constexpr std::string_view kRoomsBlock = "rooms";
// Every column's name, as --help lists them: "coverage, dust, ..., coverage@SECONDS".
std::string batchColumnNames();
// The columns named in `names`, comma-separated, in that order. coverage@SECONDS takes a mark of
// the coverage curve within the runs' `duration` [s]. InputError, quoting the name, for a name
// that is no column (with the nearest one), one named twice, or a mark that is not one.
std::vector<BatchColumn> batchColumns(const std::string& names, double duration);

// One row per map with the runs' count and the columns. `rowNames` are the maps' file names, in
// the order of the rows. Without columns, those of kDefaultColumns.
std::string batchTable(const std::vector<std::string>& rowNames,
                       const std::vector<TableEntry>& entries,
                       const std::vector<BatchColumn>& columns);
std::string batchTable(const std::vector<std::string>& rowNames,
                       const std::vector<TableEntry>& entries);
std::string batchTable(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs,
                       const std::vector<BatchColumn>& columns);
std::string batchTable(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs);
// The line under the table that names the faults every run had, as given, and the first seed, from
// which each run's faults draw their own; nothing when there were none.
std::string batchFaultsLine(const std::vector<std::string>& faults, std::uint64_t firstSeed);
// How long the batch took in real time and how much faster than real time its runs went, on
// `threads` threads. It varies from machine to machine, so it goes to standard error.
std::string batchSpeedLine(const std::vector<RunFigures>& runs, unsigned threads,
                           Clock::duration wall);

}  // namespace dustwick::sim
