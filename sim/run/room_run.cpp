/*
 * Runs one robot through a room. runRoom first rejects a start where the body overlaps an
 * obstacle. It then stacks the world the simulation drives: the room itself, wrapped by a
 * ReplayRecorder when a replay is asked for, and that in turn wrapped by a WatchedWorld when a
 * caller wants the room after each advance. Each layer passes advance and sense inward, so the
 * room moves exactly as it would alone.
 */
#include "sim/run/room_run.hpp"

#include <optional>
#include <sstream>

#include "sim/base/input_error.hpp"

namespace dustwick::sim {

namespace {
// A world that hands the room to `after` once each advance is over.
class WatchedWorld final : public World {
 public:
  WatchedWorld(World& inner, const RoomWorld& room,
               const std::function<void(const RoomWorld&)>& after)
      : inner_{inner}, room_{room}, after_{after} {}
  void advance(double seconds, int driveStatus, int cleanPhase) override {
    inner_.advance(seconds, driveStatus, cleanPhase);
    // Called after the inner advance returns, so the callback sees the room, and any replay being
    // recorded, as that advance left them.
    after_(room_);
  }
  SensorReadings sense(double time) override { return inner_.sense(time); }

 private:
  World& inner_;
  const RoomWorld& room_;
  const std::function<void(const RoomWorld&)>& after_;
};
}  // namespace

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
      run.poses.push_back({time, run.world.pose(), run.world.counters().coverage()});
    };
  }
  SensorFilter filter;
  std::optional<FaultInjector> faults;
  if (!options.faults.empty()) {
    faults.emplace(options.faults, options.seed);
    filter = [&](double time, SensorReadings& readings) { faults->apply(time, readings); };
  }
  SimulationOptions simulation = options.simulation;
  World* world = &run.world;
  std::optional<ReplayRecorder> recorder;
  if (options.recordReplay) {
    recorder.emplace(run.world, run.replay);
    // The caller's own onLine is copied into the lambda, so each report line reaches the recorder
    // first and is then still passed to the caller.
    simulation.onLine = [&, shown = options.simulation.onLine](double time, std::string_view line) {
      recorder->line(time, line);
      if (shown) shown(time, line);
    };
    world = &*recorder;
  }
  std::optional<WatchedWorld> watched;
  if (options.afterAdvance) world = &watched.emplace(*world, run.world, options.afterAdvance);
  run.result = simulate(*world, simulation, filter, onCycle);
  // Called only after simulate returns, because it adds the final pose and puts the covered cells
  // and the dust in order.
  if (recorder) recorder->finish();
}

}  // namespace dustwick::sim
