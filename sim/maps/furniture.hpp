#pragma once

#include "sim/maps/room_map.hpp"

namespace dustwick::sim {

// An occupancy grid marks walls and furniture alike as occupied. The robot treats the two alike,
// but a picture of a home where beds, sofas and table legs are drawn as walls reads as thick walls
// with dots. markFurniture tells them apart where the grid's shapes allow it, turning some of the
// map's Wall cells into Furniture:
//
// - Occupied cells not connected, through occupied cells (diagonal neighbours included), to the
//   outer walls: table and chair legs, a free-standing cupboard. The outer walls are the occupied
//   cells at the map's edge or beside unknown space, and everything connected to them. One kind of
//   obstacle standing alone stays a wall: a thin one at least kLoneWallMinLength long, such as a
//   stretch of wall between two doorways that the grid's pixels leave touching no other wall.
// - Parts of the connected obstacles thicker than a wall: cells that lie in a square of occupied
//   cells at least kFurnitureMinWidth (and three cells) on a side, such as a bed, a sofa or a
//   counter against a wall. The wall behind such a piece is part of the square, so a thick cell
//   stays a wall where the thick part it lies in, followed along its row or its column, ends at
//   an obstacle (or the map's edge) at both ends: the wall runs on past the piece, while the
//   piece itself ends at floor.
//
// Walls thicker than kFurnitureMinWidth, rare in a grid a robot mapped, may show as furniture.
// Text maps say which is which and are never passed here.
inline constexpr double kFurnitureMinWidth = 0.25;  // [m]
inline constexpr double kLoneWallMinLength = 1.2;   // [m]

void markFurniture(RoomMap& map);

}  // namespace dustwick::sim
