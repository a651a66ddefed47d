#pragma once

#include <nlohmann/json.hpp>

#include "sim/run/room_run.hpp"

namespace dustwick::sim {

// The robot's parameters, as every JSON file records them: each under its key in
// kRobotParameters.
nlohmann::json robotJson(const RobotParams& params);
// One run as JSON: the map, the robot, the summary and the pose at every cycle start.
nlohmann::json roomJson(const RoomRun& run, double duration);

}  // namespace dustwick::sim
