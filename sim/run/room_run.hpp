#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "sim/maps/room_map.hpp"
#include "sim/run/replay.hpp"
#include "sim/run/simulation.hpp"
#include "sim/world/faults.hpp"
#include "sim/world/robot_params.hpp"
#include "sim/world/room_world.hpp"

namespace dustwick::sim {

struct PoseSample {
  double time = 0;  // [s] since the start of the run
  Pose pose;
  double coverage = 0;  // [0..1] of the reachable floor at that moment
};

// One robot's run through a room, with everything a report needs.
struct RoomRun {
  RoomRun(const RoomMap& map, const RobotParams& params, std::optional<Pose> start = {})
      : world{map, params, start}, params{params} {}

  RoomWorld world;
  RobotParams params;
  SimulationResult result;
  double duration = 0;            // [s] the run was given (runRoom() sets it)
  std::vector<PoseSample> poses;  // at every cycle start, when asked for
  ReplayRecord replay;            // when asked for
};

struct RoomRunOptions {
  SimulationOptions simulation;
  bool recordPoses = false;
  bool recordReplay = false;  // the path, the covered cells and the report lines, for a replay
  std::vector<SensorFault> faults;  // applied to what the sensors read
  std::uint64_t seed = 1;           // the only source of the faults' randomness
  // After every advance of the world, for a view that reads its events; none costs nothing.
  std::function<void(const RoomWorld&)> afterAdvance;
};

// Checks that the body fits at the start (InputError with the start's file position if not),
// then runs the controller in the room.
void runRoom(RoomRun& run, const RoomRunOptions& options);

}  // namespace dustwick::sim
