#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "actuators/cleaner.hpp"
#include "actuators/motors.hpp"
#include "platform/clock.hpp"
#include "platform/report_sink.hpp"
#include "sensing/obstacle_sensors.hpp"
#include "sensing/sensors.hpp"
#include "sensing/simulation_data.hpp"

namespace dustwick {

// The robot's decision maker: every half second it reads the obstacle code, drives, turns or backs
// off, and sets the cleaning power by the dust reading. It gives up after ten back-offs.
class Controller {
 public:
  static constexpr std::chrono::milliseconds kCyclePause{500};
  static constexpr std::chrono::seconds kDustHoldTime{5};  // level 2 lasts this long after dust
  static constexpr std::int32_t kBackOffLimit = 10;

  // The lines the controller reports of itself, exactly as the console shows them.
  static constexpr std::string_view kStartLine = "[Controller]시스템 시작";
  static constexpr std::string_view kShutdownLine = "[Controller]시스템 종료";
  static constexpr std::string_view kGiveUpLine = "[Controller]에러: 최종 탈출 불가";

  Controller(std::shared_ptr<Motors> motors, std::shared_ptr<Cleaner> cleaner,
             std::shared_ptr<DustSensor> dustSensor,
             std::shared_ptr<ObstacleSensors> obstacleSensors, std::shared_ptr<SimulationData> data,
             std::shared_ptr<Clock> clock = steadyClock(),
             std::shared_ptr<ReportSink> sink = standardOutput())
      : motors{std::move(motors)},
        cleaner{std::move(cleaner)},
        dustSensor{std::move(dustSensor)},
        obstacleSensors{std::move(obstacleSensors)},
        data{std::move(data)},
        clock_{std::move(clock)},
        sink_{std::move(sink)} {}

  // Runs the control loop on the calling thread until stop() is called, then shuts down.
  void run();
  // Ends the loop at its next check; the cycle under way completes first.
  void stop() { isRunning = false; }

  std::shared_ptr<Motors> motors;
  std::shared_ptr<Cleaner> cleaner;
  std::shared_ptr<DustSensor> dustSensor;
  std::shared_ptr<ObstacleSensors> obstacleSensors;
  std::shared_ptr<SimulationData> data;  // held for the graph's lifetime; the loop never reads it
  Clock::time_point lastDustTime{};      // start of the last cycle with dust; the epoch at first
  bool isRunning = false;
  std::int32_t escapeCount = 0;  // back-offs since construction; never reset
  std::int32_t obstacleState = 0;

 private:
  void runCycle();
  void haltForManoeuvre();  // cleaner off and motors stopped before a turn or back-off
  void backOff();

  std::shared_ptr<Clock> clock_;
  std::shared_ptr<ReportSink> sink_;
};

}  // namespace dustwick
