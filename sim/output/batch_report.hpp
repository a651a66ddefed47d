#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/run/batch.hpp"

namespace dustwick::sim {

// One row per map: median and range of coverage, dust removed and back-offs, and the stuck rate.
std::string batchTable(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs);
// Every run's figures; `complete` is false when the batch was interrupted before all had run.
nlohmann::json batchJson(const std::vector<RoomMap>& maps, const std::vector<RunFigures>& runs,
                         const BatchSettings& settings, bool complete = true);

}  // namespace dustwick::sim
