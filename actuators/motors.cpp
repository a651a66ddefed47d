#include "actuators/motors.hpp"

namespace dustwick {

void Motors::moveForward() {
  command(kDriveForward, kForwardLine, {});
}
void Motors::stopMoving() {
  command(kDriveStopped, kStopLine, {});
}
void Motors::turnLeft() {
  command(kDriveTurningLeft, kTurnLeftLine, kTurnTime);
}
void Motors::turnRight() {
  command(kDriveTurningRight, kTurnRightLine, kTurnTime);
}
void Motors::moveBackward() {
  command(kDriveBackingOff, kBackOffLine, kBackOffTime);
}

void Motors::command(std::int32_t status, std::string_view report, Clock::duration blockFor) {
  driveStatus = status;
  sink_->writeLine(report);
  if (blockFor > Clock::duration::zero()) clock_->sleepFor(blockFor);
}

}  // namespace dustwick
