#pragma once

#include <vector>

#include "sim/robot_params.hpp"
#include "sim/room_map.hpp"
#include "sim/room_world.hpp"
#include "sim/simulation.hpp"

namespace dustwick::sim {

struct PoseSample {
  double time = 0;  // [s] since the start of the run
  Pose pose;
};

// One robot's run through a room, with everything a report needs.
struct RoomRun {
  RoomRun(const RoomMap& map, const RobotParams& params) : world{map, params}, params{params} {}

  RoomWorld world;
  RobotParams params;
  SimulationResult result;
  std::vector<PoseSample> poses;  // at every cycle start, when asked for
};

struct RoomRunOptions {
  SimulationOptions simulation;
  bool recordPoses = false;
};

// Checks that the body fits at the start (InputError with the start's file position if not),
// then runs the controller in the room.
void runRoom(RoomRun& run, const RoomRunOptions& options);

}  // namespace dustwick::sim
