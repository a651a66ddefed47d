#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/report_sink.hpp"

namespace dustwick {

// Drive status values, as left in Motors::driveStatus by the last command.
inline constexpr std::int32_t kDriveStopped = 0;
inline constexpr std::int32_t kDriveForward = 1;
inline constexpr std::int32_t kDriveTurningLeft = 2;
inline constexpr std::int32_t kDriveTurningRight = 3;
inline constexpr std::int32_t kDriveBackingOff = -1;

// The drive motors. Every command stores its status, reports itself, and the timed manoeuvres then
// block the caller until they are over: the status and the line are visible before the wait.
class Motors {
 public:
  static constexpr std::chrono::seconds kTurnTime{2};
  static constexpr std::chrono::seconds kBackOffTime{3};

  // The line each command reports, exactly as the console shows it.
  static constexpr std::string_view kForwardLine = "[Motors]전진";
  static constexpr std::string_view kStopLine = "[Motors]정지";
  static constexpr std::string_view kTurnLeftLine = "[Motors]좌회전";
  static constexpr std::string_view kTurnRightLine = "[Motors]우회전";
  static constexpr std::string_view kBackOffLine = "[Motors]3초간 후진";

  explicit Motors(std::shared_ptr<Clock> clock = steadyClock(),
                  std::shared_ptr<ReportSink> sink = standardOutput())
      : clock_{std::move(clock)}, sink_{std::move(sink)} {}

  void moveForward();
  void stopMoving();
  void turnLeft();      // blocks kTurnTime
  void turnRight();     // blocks kTurnTime
  void moveBackward();  // blocks kBackOffTime

  std::int32_t driveStatus = kDriveStopped;

 private:
  void command(std::int32_t status, std::string_view report, Clock::duration blockFor);

  std::shared_ptr<Clock> clock_;
  std::shared_ptr<ReportSink> sink_;
};

}  // namespace dustwick
