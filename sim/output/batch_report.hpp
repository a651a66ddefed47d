#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/run/batch.hpp"

namespace dustwick::sim {

// One row per map: median and range of coverage, dust removed and back-offs, and the stuck rate.
std::string batchTable(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs);
nlohmann::json batchJson(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs,
                         const BatchSettings& settings);

}  // namespace dustwick::sim
