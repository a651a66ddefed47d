#pragma once

namespace dustwick::sim {

// Where the robot is and which way it faces, in the room's frame.
struct Pose {
  double x = 0;        // [m] from the map's left edge
  double y = 0;        // [m] down from the map's top edge
  double heading = 0;  // [rad] clockwise from +x
};

}  // namespace dustwick::sim
