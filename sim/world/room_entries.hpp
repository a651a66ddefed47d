#pragma once

#include <algorithm>
#include <cmath>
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
  void pass(Vertex a, Vertex b, double t0, double t1) {
    if (pendingBits_ == 0) return;
    const int c0 = column(std::min(a.x, b.x)), c1 = column(std::max(a.x, b.x));
    const int r0 = row(std::min(a.y, b.y)), r1 = row(std::max(a.y, b.y));
    std::uint8_t bits = 0;
    for (int r = r0; r <= r1; ++r) {
      const std::size_t at =
          static_cast<std::size_t>(r) * static_cast<std::size_t>(rooms_->columns);
      for (int c = c0; c <= c1; ++c) bits |= rooms_->touching[at + static_cast<std::size_t>(c)];
    }
    if (bits & pendingBits_) test(a, b, t0, t1, bits & pendingBits_);
  }

  // [s] since the start of the run, or none while room `k` has not been entered.
  const std::optional<double>& firstEntry(std::size_t k) const { return entered_[k]; }

 private:
  static std::uint8_t bitOf(std::size_t k) { return static_cast<std::uint8_t>(1u << (k % 8)); }
  int column(double x) const {
    return std::clamp(static_cast<int>(std::floor(x * perCell_)), 0, rooms_->columns - 1);
  }
  int row(double y) const {
    return std::clamp(static_cast<int>(std::floor(y * perCell_)), 0, rooms_->rows - 1);
  }
  void test(Vertex a, Vertex b, double t0, double t1, std::uint8_t bits);

  const MapRooms* rooms_;
  double perCell_;
  std::vector<std::optional<double>> entered_;
  std::uint8_t pendingBits_ = 0;  // the bits of the rooms not entered yet
};

}  // namespace dustwick::sim
