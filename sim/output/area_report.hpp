#pragma once

#include <string>
#include <vector>

#include "sim/output/batch_report.hpp"
#include "sim/results/batch_json.hpp"
#include "sim/world/area_figures.hpp"
#include "sim/world/room_world.hpp"

namespace dustwick::sim {

// The summary's line on the edge floor: "edge floor     38.0 % of 5.12 m2 along walls and
// furniture".
std::string edgeSummaryLine(const RoomWorld& world, const AreaFigures& figures);
// The summary's block on the map's rooms, nothing for a map without: how many were entered, from
// which file, and per room when it was first entered and its coverage.
std::string roomsSummary(const RoomWorld& world, const AreaFigures& figures);

// The block beneath a batch's table for the maps with rooms: per room the runs, the share that
// entered it, and its coverage (median and range over the runs from whose start it had reachable
// floor). It starts with an empty line; nothing when no map has rooms.
std::string batchRoomsBlock(const std::vector<std::string>& rowNames,
                            const std::vector<TableEntry>& entries);
std::string batchRoomsBlock(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs);
// Whether the rooms' block goes with a table of these --columns: the default table (none given, or
// the default ones) has it, and a chosen one when it names kRoomsBlock.
bool roomsBlockWanted(const std::string& columns);

}  // namespace dustwick::sim
