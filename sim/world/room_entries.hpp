#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/maps/polygon.hpp"
#include "sim/maps/rooms_file.hpp"

namespace dustwick::sim {

// When the robot first entered each room of a map: the first moment its body's centre lay inside
// the room's outline or on it. The world reports every straight move of the centre with its start
// and end times; between them the centre moves at constant velocity, so the moment is exact. A
// move is tested exactly only where it passes through a cell near a room not yet entered, which a
// lookup per cell tells; a robot that has entered every room costs one comparison per move.
class RoomEntries {
 public:
  explicit RoomEntries(const MapRooms& rooms)
      : rooms_{&rooms}, perCell_{1.0 / rooms.cellSize}, entered_(rooms.rooms.size()) {
    for (std::size_t k = 0; k < rooms.rooms.size(); ++k) pendingBits_ |= bitOf(k);
  }

  // The centre moved in a straight line from `a` to `b` [m, room frame] between `t0` and `t1` [s].
  // Moves come one after another, each from where the last ended: a move that ends in the cell
  // the last one ended in, where no room waits, stayed in that cell and needs nothing more. That
  // is most 10 ms steps.
  void pass(Vertex a, Vertex b, double t0, double t1) {
    if (pendingBits_ == 0) return;
    const std::size_t end =
        static_cast<std::size_t>(row(b.y)) * static_cast<std::size_t>(rooms_->columns) +
        static_cast<std::size_t>(column(b.x));
    if (end == quietCell_) return;
    passThroughCells(a, b, t0, t1, end);
  }

  // [s] since the start of the run, or none while room `k` has not been entered.
  const std::optional<double>& firstEntry(std::size_t k) const { return entered_[k]; }

 private:
  static std::uint8_t bitOf(std::size_t k) { return static_cast<std::uint8_t>(1u << (k % 8)); }
  // Truncation floors the positions that matter, which are never negative; anything below zero
  // ends in the first cell either way.
  int column(double x) const {
    return std::clamp(static_cast<int>(x * perCell_), 0, rooms_->columns - 1);
  }
  int row(double y) const {
    return std::clamp(static_cast<int>(y * perCell_), 0, rooms_->rows - 1);
  }
  void passThroughCells(Vertex a, Vertex b, double t0, double t1, std::size_t end);
  void test(Vertex a, Vertex b, double t0, double t1, std::uint8_t bits);

  const MapRooms* rooms_;
  double perCell_;
  std::vector<std::optional<double>> entered_;
  std::uint8_t pendingBits_ = 0;  // the bits of the rooms not entered yet
  // The cell the last move ended in, when no room not yet entered comes near it; else none.
  std::size_t quietCell_ = static_cast<std::size_t>(-1);
};

}  // namespace dustwick::sim
