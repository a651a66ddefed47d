#pragma once

namespace dustwick {

// The simulated world as the sensors see it: one block of detection flags, shared by every sensor.
// Whoever drives the simulation writes the flags directly, on the thread that runs the control
// loop, between sensor queries; each sensor reads its flag afresh at every query.
struct SimulationData {
  bool frontObstacle = false;
  bool leftObstacle = false;
  bool rightObstacle = false;
  bool dust = false;
  // Set at construction and never read or written again; kept so the block keeps its shape.
  bool reservedFlag = true;
};

}  // namespace dustwick
