#pragma once

#include <chrono>

namespace dustwick::sim {

// The simulated robot's body, drive and sensors. The defaults describe a typical round robot
// vacuum; every one of them can be changed from the command line.
struct RobotParams {
  double diameter = 0.34;       // [m] the body is a disc
  double forwardSpeed = 0.30;   // [m/s]
  double backwardSpeed = 0.10;  // [m/s]
  double turnRate = 45.0;       // [deg/s] in place; a 2 s turn is 90 deg
  double sensorRange = 0.05;    // [m] beyond the edge of the body
  // [deg] width of each obstacle sensor's sector. At 90 the three sectors together see the whole
  // front half of the body, so nothing the robot drives into goes unseen.
  double sensorFieldOfView = 90;
  double cleanRateLevel1 = 1.0;  // [dust units/s] taken from each cell under the body
  double cleanRateLevel2 = 3.0;  // [dust units/s]
  // Coulomb friction between body and obstacles: sliding along a surface loses this many metres
  // for every metre of motion pushed into it. 0, frictionless, is the default: a robot vacuum's
  // bumper is a smooth shell and its wheels drive it along the wall at whatever angle remains.
  double wallFriction = 0.0;
  std::chrono::milliseconds step{10};  // integration step of the motion

  double radius() const { return diameter / 2; }
};

}  // namespace dustwick::sim
