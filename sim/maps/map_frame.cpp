#include "sim/maps/map_frame.hpp"

#include <cmath>

namespace dustwick::sim {

// A frame that is the room's own gives back the very same numbers (no rounding), so text maps
// print exactly what they always did.
Pose toFileFrame(const MapFrame& frame, const Pose& room) {
  const double c = std::cos(frame.yaw), s = std::sin(frame.yaw);
  const double u = room.x, v = frame.yUp ? -room.y : room.y;
  return {frame.x + c * u - s * v, frame.y + s * u + c * v,
          frame.yUp ? frame.yaw - room.heading : frame.yaw + room.heading};
}

Pose fromFileFrame(const MapFrame& frame, const Pose& file) {
  const double c = std::cos(frame.yaw), s = std::sin(frame.yaw);
  const double dx = file.x - frame.x, dy = file.y - frame.y;
  const double u = c * dx + s * dy, v = -s * dx + c * dy;
  return {u, frame.yUp ? -v : v, frame.yUp ? frame.yaw - file.heading : file.heading - frame.yaw};
}

}  // namespace dustwick::sim
