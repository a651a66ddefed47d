#pragma once

#include "sim/maps/pose.hpp"
#include "sim/maps/room_map.hpp"

namespace dustwick::sim {

// A pose in the room (x right, y down from the map's top-left corner, heading clockwise) as the
// file the map came from places it: a text map's frame is the room's own; an occupancy grid's has
// y up from its origin and headings counter-clockwise from +x. Every position the program prints
// goes through this.
Pose toFileFrame(const MapFrame& frame, const Pose& room);
inline Pose toFileFrame(const RoomMap& map, const Pose& room) {
  return toFileFrame(map.frame, room);
}
// The inverse: a pose given in the file's frame (x, y [m], heading [rad] in that frame's sense)
// as a pose in the room.
Pose fromFileFrame(const MapFrame& frame, const Pose& file);

}  // namespace dustwick::sim
