#pragma once

namespace dustwick::sim::testing {

// Two rooms of 0.1 m cells joined by one doorway 0.5 m wide in the wall between them; the robot
// starts in the west room at x = 0.35 m, facing the doorway, 0.30 m from the line between them.
inline constexpr const char* kTwoRoomsMap =
    "@cell 0.1\n"
    "#############\n"
    "#.....#.....#\n"
    "#.....#.....#\n"
    "#...........#\n"
    "#...........#\n"
    "#..>........#\n"
    "#...........#\n"
    "#...........#\n"
    "#.....#.....#\n"
    "#.....#.....#\n"
    "#############\n";
// Its rooms, split in the middle of the wall, at x = 0.65 m.
inline constexpr const char* kTwoRoomsSplit =
    "rooms:\n"
    "  - {name: west, polygon: [[0, 0], [0.65, 0], [0.65, 1.1], [0, 1.1]]}\n"
    "  - {name: east, polygon: [[0.65, 0], [1.3, 0], [1.3, 1.1], [0.65, 1.1]]}\n";

}  // namespace dustwick::sim::testing
