#include "actuators/motors.hpp"

namespace dustwick {

void Motors::moveForward() {
  command(kDriveForward, "[Motors]전진", {});
}
void Motors::stopMoving() {
  command(kDriveStopped, "[Motors]정지", {});
}
void Motors::turnLeft() {
  command(kDriveTurningLeft, "[Motors]좌회전", kTurnTime);
}
void Motors::turnRight() {
  command(kDriveTurningRight, "[Motors]우회전", kTurnTime);
}
void Motors::moveBackward() {
  command(kDriveBackingOff, "[Motors]3초간 후진", kBackOffTime);
}

void Motors::command(std::int32_t status, const char* report, Clock::duration blockFor) {
  driveStatus = status;
  sink_->writeLine(report);
  if (blockFor > Clock::duration::zero()) clock_->sleepFor(blockFor);
}

}  // namespace dustwick
