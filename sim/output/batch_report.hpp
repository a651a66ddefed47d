#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "sim/results/batch_json.hpp"

namespace dustwick::sim {

// One row per map: median and range of coverage, dust removed, back-offs and pushing time, and the
// stuck rate. `rowNames` are the maps' file names, in the order of the rows.
std::string batchTable(const std::vector<std::string>& rowNames,
                       const std::vector<TableEntry>& entries);
std::string batchTable(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs);
// The line under the table that names the faults every run had, as given, and the first seed, from
// which each run's faults draw their own; nothing when there were none.
std::string batchFaultsLine(const std::vector<std::string>& faults, std::uint64_t firstSeed);
// How long the batch took in real time and how much faster than real time its runs went, on
// `threads` threads. It varies from machine to machine, so it goes to standard error.
std::string batchSpeedLine(const std::vector<RunFigures>& runs, unsigned threads,
                           Clock::duration wall);

}  // namespace dustwick::sim
