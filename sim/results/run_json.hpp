#pragma once

#include <nlohmann/json.hpp>

#include "sim/run/cleaning_figures.hpp"
#include "sim/run/room_run.hpp"

namespace dustwick::sim {

// The robot's parameters, as every JSON file records them: each under its key in
// kRobotParameters.
nlohmann::json robotJson(const RobotParams& params);
// A pose as every JSON file writes it: x and y [m] to 0.1 mm, heading [deg] to 0.01 deg, in
// whatever frame `p` is given (the map file's, as every position the program writes).
nlohmann::json poseJson(const Pose& p);
// A run's figures of how it cleaned, as a single run's JSON (`exact` false: rounded as its summary
// is) or a batch's (exact, as the table's figures are kept) records them.
nlohmann::json cleaningFiguresJson(const CleaningFigures& f, bool exact);
// One run as JSON: the map, the robot, the summary and the pose at every cycle start.
nlohmann::json roomJson(const RoomRun& run, double duration);

}  // namespace dustwick::sim
