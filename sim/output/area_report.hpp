#pragma once

#include <string>
#include <vector>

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

// The blocks beneath a batch's table: the edge floor's coverage per map, and, for the maps with
// rooms, per room the runs, the share that entered it and its coverage (median and range over the
// runs from whose start it had reachable floor). Each starts with an empty line.
std::string batchAreaTables(const std::vector<std::string>& rowNames,
                            const std::vector<TableEntry>& entries);
std::string batchAreaTables(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs);

}  // namespace dustwick::sim
