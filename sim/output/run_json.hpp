#pragma once

#include <nlohmann/json.hpp>

#include "sim/run/room_run.hpp"

namespace dustwick::sim {

// One run as JSON: the map, the robot, the summary and the pose at every cycle start.
nlohmann::json roomJson(const RoomRun& run, double duration);

}  // namespace dustwick::sim
