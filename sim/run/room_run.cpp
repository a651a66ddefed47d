#include "sim/run/room_run.hpp"

#include <optional>
#include <sstream>

#include "sim/base/input_error.hpp"

namespace dustwick::sim {

void runRoom(RoomRun& run, const RoomRunOptions& options) {
  const RoomMap& map = run.world.map();
  const Pose& start = run.world.pose();
  if (run.world.bodyOverlapsObstacle(start.x, start.y)) {
    std::ostringstream message;
    message << map.source << ':' << map.startLine << ':' << map.startTextColumn << ": the robot ("
            << run.params.diameter << " m across) does not fit at its start";
    throw InputError{message.str()};
  }
  run.duration = options.simulation.duration;
  CycleObserver onCycle;
  if (options.recordPoses) {
    onCycle = [&](double time) {
      run.poses.push_back({time, run.world.pose(), run.world.coverage()});
    };
  }
  SensorFilter filter;
  std::optional<FaultInjector> faults;
  if (!options.faults.empty()) {
    faults.emplace(options.faults, options.seed);
    filter = [&](double time, SensorReadings& readings) { faults->apply(time, readings); };
  }
  if (!options.recordReplay) {
    run.result = simulate(run.world, options.simulation, filter, onCycle);
    return;
  }
  ReplayRecorder recorder{run.world, run.replay};
  SimulationOptions simulation = options.simulation;
  simulation.onLine = [&, shown = options.simulation.onLine](double time, std::string_view line) {
    recorder.line(time, line);
    if (shown) shown(time, line);
  };
  run.result = simulate(recorder, simulation, filter, onCycle);
  recorder.finish();
}

}  // namespace dustwick::sim
