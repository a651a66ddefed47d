#include "sim/run/simulation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "control/controller.hpp"
#include "sim/run/report_lines.hpp"

namespace dustwick::sim {

namespace {

// Counts the manoeuvres by their report lines, and writes the trace when asked.
class SimulationSink final : public ReportSink {
 public:
  SimulationSink(Clock& clock, Clock::time_point start, SimulationResult& result,
                 const SimulationOptions& options)
      : clock_{clock}, start_{start}, result_{result}, options_{options} {}

  void writeLine(std::string_view line) override {
    if (line == Motors::kTurnLeftLine)
      ++result_.turnsLeft;
    else if (line == Motors::kTurnRightLine)
      ++result_.turnsRight;
    else if (line == Motors::kBackOffLine)
      ++result_.backOffs;
    else if (line == Controller::kGiveUpLine)
      result_.stuck = true;
    if (!options_.trace && !options_.onLine) return;
    const double since = std::chrono::duration<double>(clock_.now() - start_).count();
    if (options_.trace) {
      *options_.trace << formatClock(since) << ' ' << line;
      if (options_.explain) {
        const std::string_view meaning = reportLineMeaning(line);
        *options_.trace << "  # "
                        << (meaning.empty() ? "(a line this simulator does not know)" : meaning);
      }
      *options_.trace << '\n';
    }
    if (options_.onLine) options_.onLine(since, line);
  }

 private:
  Clock& clock_;
  Clock::time_point start_;
  SimulationResult& result_;
  const SimulationOptions& options_;
};

// The front sensor is the first one asked in every cycle, so a cycle starts when it is asked.
class CycleStartSensor final : public FrontSensor {
 public:
  CycleStartSensor(std::shared_ptr<SimulationData> data, std::function<void()> onCycleStart)
      : FrontSensor{std::move(data)}, onCycleStart_{std::move(onCycleStart)} {}
  bool sensorDetected() override {
    onCycleStart_();
    return FrontSensor::sensorDetected();
  }

 private:
  std::function<void()> onCycleStart_;
};

}  // namespace

SimulationResult simulate(World& world, const SimulationOptions& options,
                          const SensorFilter& filter, const CycleObserver& onCycle) {
  SimulationResult result;
  auto clock = std::make_shared<VirtualClock>(options.clockStart);
  const auto start = clock->now();
  auto sinceStart = [&] { return std::chrono::duration<double>(clock->now() - start).count(); };

  // The same object graph as the robot's own program, on the virtual clock.
  auto sink = std::make_shared<SimulationSink>(*clock, start, result, options);
  auto data = std::make_shared<SimulationData>();
  auto motors = std::make_shared<Motors>(clock, sink);
  auto cleaner = std::make_shared<Cleaner>(sink);
  auto frontSensor = std::make_shared<CycleStartSensor>(data, [&] {
    const double now = sinceStart();
    SensorReadings seen = world.sense(now);
    if (filter) filter(now, seen);
    data->frontObstacle = seen.front;
    data->leftObstacle = seen.left;
    data->rightObstacle = seen.right;
    data->dust = seen.dust;
    ++result.cycles;
    if (onCycle) onCycle(now);
  });
  auto rightSensor = std::make_shared<RightSensor>(data);
  auto leftSensor = std::make_shared<LeftSensor>(data);
  auto dustSensor = std::make_shared<DustSensor>(data);
  auto obstacleSensors = std::make_shared<ObstacleSensors>(frontSensor, leftSensor, rightSensor);
  // Exactly one controller is in charge: the built-in one, or a program on the same objects.
  std::shared_ptr<Controller> controller;
  std::unique_ptr<ProgramController> program;
  if (options.program) {
    program = std::make_unique<ProgramController>(*options.program,
                                                  ControllerDevices{.motors = motors,
                                                                    .cleaner = cleaner,
                                                                    .front = frontSensor,
                                                                    .left = leftSensor,
                                                                    .right = rightSensor,
                                                                    .dust = dustSensor,
                                                                    .obstacles = obstacleSensors,
                                                                    .clock = clock,
                                                                    .sink = sink});
  } else {
    controller = std::make_shared<Controller>(motors, cleaner, dustSensor, obstacleSensors, data,
                                              clock, sink);
  }
  auto running = [&] { return program ? !program->stopped() : controller->isRunning; };
  // Where the built-in controller's isRunning turns false, a program's answers turn to `stop`.
  auto stopController = [&](Clock::time_point at) {
    if (program) {
      program->stop(at);
    } else {
      controller->stop();
    }
  };

  // Raw pointers: the clock must not own the objects that own it.
  // The room runs up to the duration and no further; the controller learns that time is up from
  // the sleep that crosses it, and finishes that sleep and its shutdown in a room standing still.
  clock->onSleep([&, m = motors.get(), c = cleaner.get()](Clock::time_point from,
                                                          Clock::duration d) {
    const double before = std::chrono::duration<double>(from - start).count();
    const double after = std::chrono::duration<double>(from + d - start).count();
    // After an interrupt the room stands still too, while a program shuts down in its own time.
    const double roomEnd =
        result.interruptedAt ? std::min(*result.interruptedAt, options.duration) : options.duration;
    const double roomTime = std::min(after, roomEnd) - before;
    if (roomTime > 0) world.advance(roomTime, m->driveStatus, c->cleanPhase);
    if (!running()) return;
    if (after >= options.duration) {
      result.timeUpAt = options.duration;
      stopController(from + d);
    } else if (options.stopRequested && options.stopRequested()) {
      result.interruptedAt = after;
      stopController(from + d);
    }
  });

  if (program) {
    program->run();
    result.programCommands = program->commands();
    result.programExchanges = program->exchanges();
  } else {
    controller->run();
  }
  result.shutdownTime = sinceStart();
  result.endTime = result.timeUpAt        ? *result.timeUpAt
                   : result.interruptedAt ? *result.interruptedAt
                                          : result.shutdownTime;
  clock->onSleep({});
  return result;
}

}  // namespace dustwick::sim
