#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "sim/base/numbers.hpp"  // formatClock, for every caller that shows a run's times
#include "sim/program/program_controller.hpp"
#include "sim/world/world.hpp"

namespace dustwick::sim {

struct SimulationOptions {
  double duration = 1800;  // [s] of simulated time before the run is stopped
  // Where the virtual clock starts, as on a machine that has been up for a while.
  Clock::duration clockStart = VirtualClock::kDefaultStart;
  std::ostream* trace = nullptr;  // every report line with its virtual time, when set
  bool explain = false;           // each trace line followed by its English meaning: "  # forward"
  // Every report line with its time [s] since the start of the run, as it is written.
  std::function<void(double time, std::string_view line)> onLine;
  // Asked after every sleep; when it answers true the room stops there and the controller is
  // stopped: the run is interrupted.
  std::function<bool()> stopRequested;
  // A controller program to run in place of the built-in controller, when set.
  std::optional<ProgramRun> program;
};

struct SimulationResult {
  bool stuck = false;  // the controller gave up: it wrote "[Controller]에러: 최종 탈출 불가"
  // [s] when the room stopped: the duration when time ran out, else when the controller stopped.
  double endTime = 0;
  std::optional<double> timeUpAt;       // [s] set when the run ended because its time was up
  std::optional<double> interruptedAt;  // [s] set when stopRequested ended the run
  // None of the three: a controller program ended the run by itself, without giving up.
  bool endedByController() const { return !stuck && !timeUpAt && !interruptedAt; }
  double shutdownTime = 0;  // [s] when the controller's loop returned
  int cycles = 0;
  int turnsLeft = 0;
  int turnsRight = 0;
  int backOffs = 0;
  std::size_t programCommands = 0;   // the commands a controller program sent, `end` included
  std::size_t programExchanges = 0;  // the lines they came on: the round trips
};

// Called at every cycle start, after the world has been asked and before the flags are written:
// it may change what the sensors will read.
using SensorFilter = std::function<void(double time, SensorReadings&)>;
// Called at every cycle start with the time [s] since the start of the run.
using CycleObserver = std::function<void(double time)>;

// Runs the unmodified controller against a world in virtual time. The world moves during every
// sleep of the controller's clock and is asked what the sensors see when a cycle starts; the
// controller only ever sees the simulation data flags. With `options.program`, a controller program
// drives the same objects instead and is stopped at the same moments; ControllerRefused when it
// breaks the protocol.
SimulationResult simulate(World& world, const SimulationOptions& options,
                          const SensorFilter& filter = {}, const CycleObserver& onCycle = {});

}  // namespace dustwick::sim
