#pragma once

#include "sim/maps/room_map.hpp"

namespace dustwick::bench {

// A square room of `side` x `side` cells of 5 cm: a wall all round and bare floor inside, the
// robot in the middle facing right.
sim::RoomMap emptySquareMap(int side);

// A floor of `side` x `side` cells of 5 cm laid out like a large building: outer walls, corridors
// 1.5 m wide every 20 m with doors into blocks of rooms, the blocks split at random into rooms of
// 3 to 8 m by walls 15 cm thick with 90 cm doorways, and in each room some furniture: a block
// against a wall (a bed, a sofa, a cupboard) and a table standing on four legs of 5 cm with chairs
// of four 5 cm legs round it. The same `seed` gives the same map. The robot starts in the top-left
// room, which is kept clear of furniture near the start.
sim::RoomMap buildingMap(int side, unsigned seed);

}  // namespace dustwick::bench
