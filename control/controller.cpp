#include "control/controller.hpp"

namespace dustwick {

void Controller::run() {
  isRunning = true;
  cleaner->startCleaning();
  motors->moveForward();
  sink_->writeLine(kStartLine);

  while (isRunning) runCycle();

  cleaner->stopCleaning();
  motors->stopMoving();
  sink_->writeLine(kShutdownLine);
}

void Controller::runCycle() {
  // The cycle's start time: both the dust time stamp and the hold rule use it, not the time after
  // a manoeuvre.
  const auto currentTime = clock_->now();
  obstacleState = obstacleSensors->obstacleDetected();

  if (escapeCount == kBackOffLimit) {
    sink_->writeLine(kGiveUpLine);
    stop();
    return;
  }

  switch (obstacleState) {
    case kFrontOnly:
    case kFrontAndRight:
      haltForManoeuvre();
      motors->turnLeft();
      break;
    case kFrontAndLeft:
      haltForManoeuvre();
      motors->turnRight();
      break;
    case kDeadEnd:
      backOff();
      break;
    case kSidesOnly:
      // Squeezed between two sides: drive on until the robot has once had to back off; after
      // that, back off again at once and start the next cycle without the dust check or pause.
      if (escapeCount != 0) {
        backOff();
        return;
      }
      motors->moveForward();
      break;
    default:
      motors->moveForward();
      break;
  }

  if (dustSensor->sensorDetected()) {
    cleaner->powerUp();
    lastDustTime = currentTime;
  }
  const auto sinceDust =
      std::chrono::duration_cast<std::chrono::seconds>(currentTime - lastDustTime);
  if (sinceDust >= kDustHoldTime) cleaner->startCleaning();

  clock_->sleepFor(kCyclePause);
}

void Controller::haltForManoeuvre() {
  cleaner->stopCleaning();
  motors->stopMoving();
}

void Controller::backOff() {
  haltForManoeuvre();
  motors->moveBackward();
  ++escapeCount;
}

}  // namespace dustwick
