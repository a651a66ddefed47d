#pragma once

#include <nlohmann/json.hpp>
#include <vector>

#include "sim/run/room_run.hpp"

namespace dustwick::sim {

// The robot's parameters, as every JSON file records them: each under its key in
// kRobotParameters.
nlohmann::json robotJson(const RobotParams& params);
// A pose as every JSON file writes it: x and y [m] to 0.1 mm, heading [deg] to 0.01 deg, in
// whatever frame `p` is given (the map file's, as every position the program writes).
nlohmann::json poseJson(const Pose& p);
// A run's coverage curve, as a single run's and a batch's JSON record it under kCurveKey: the
// interval and the coverage [%] at every mark.
nlohmann::json coverageCurveJson(const std::vector<double>& overTime);
// One run as JSON: the map, the robot, the summary and the pose at every cycle start.
nlohmann::json roomJson(const RoomRun& run, double duration);

}  // namespace dustwick::sim
