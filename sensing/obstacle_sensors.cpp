#include "sensing/obstacle_sensors.hpp"

namespace dustwick {

std::int32_t ObstacleSensors::obstacleDetected() {
  frontDetected = frontSensor->sensorDetected();
  leftDetected = leftSensor->sensorDetected();
  rightDetected = rightSensor->sensorDetected();

  // The first rule that holds wins; the more enclosed situations are tested first.
  if (frontDetected && leftDetected && rightDetected) return kDeadEnd;
  if (frontDetected && leftDetected) return kFrontAndLeft;
  if (frontDetected && rightDetected) return kFrontAndRight;
  if (leftDetected && rightDetected) return kSidesOnly;
  if (frontDetected) return kFrontOnly;
  return kPathClear;
}

}  // namespace dustwick
