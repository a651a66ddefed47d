#pragma once

#include <cstdint>
#include <memory>

#include "sensing/sensors.hpp"

namespace dustwick {

// Obstacle codes: the situation around the robot as one number, for the controller to act on.
inline constexpr std::int32_t kPathClear =
    0;  // nothing ahead; a side obstacle alone counts as clear
inline constexpr std::int32_t kFrontOnly = 1;      // front
inline constexpr std::int32_t kFrontAndLeft = 2;   // front and left
inline constexpr std::int32_t kFrontAndRight = 3;  // front and right
inline constexpr std::int32_t kDeadEnd = 4;        // front, left and right
inline constexpr std::int32_t kSidesOnly = 5;      // left and right, front clear

// The front, left and right sensors taken together.
class ObstacleSensors {
 public:
  ObstacleSensors(std::shared_ptr<FrontSensor> frontSensor, std::shared_ptr<LeftSensor> leftSensor,
                  std::shared_ptr<RightSensor> rightSensor)
      : frontSensor{std::move(frontSensor)},
        leftSensor{std::move(leftSensor)},
        rightSensor{std::move(rightSensor)} {}

  // Asks front, left and right once each, in that order, keeps the answers and returns the code.
  std::int32_t obstacleDetected();

  std::shared_ptr<FrontSensor> frontSensor;
  std::shared_ptr<LeftSensor> leftSensor;
  std::shared_ptr<RightSensor> rightSensor;
  // The answers of the latest obstacleDetected() call.
  bool frontDetected = false;
  bool leftDetected = false;
  bool rightDetected = false;
};

}  // namespace dustwick
