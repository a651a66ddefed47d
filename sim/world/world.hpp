#pragma once

#include "sim/base/sensors.hpp"

namespace dustwick::sim {

// Whatever the simulated robot lives in: it moves on while the controller sleeps, and answers
// what the sensors see when the controller asks.
class World {
 public:
  virtual ~World() = default;
  // Runs the world for `seconds` under a fixed drive status and cleaning phase.
  virtual void advance(double seconds, int driveStatus, int cleanPhase) = 0;
  // The sensors' view at `time` [s] since the start of the run.
  virtual SensorReadings sense(double time) = 0;
};

}  // namespace dustwick::sim
