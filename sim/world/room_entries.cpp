#include "sim/world/room_entries.hpp"

#include <algorithm>

namespace dustwick::sim {

// The cells of the box around the move, in which it lies: only a room marked near one of them can
// have been touched.
void RoomEntries::passThroughCells(Vertex a, Vertex b, double t0, double t1, std::size_t end) {
  const int c0 = column(std::min(a.x, b.x)), c1 = column(std::max(a.x, b.x));
  const int r0 = row(std::min(a.y, b.y)), r1 = row(std::max(a.y, b.y));
  std::uint8_t bits = 0;
  for (int r = r0; r <= r1; ++r) {
    const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(rooms_->columns);
    for (int c = c0; c <= c1; ++c) bits |= rooms_->touching[at + static_cast<std::size_t>(c)];
  }
  if (bits & pendingBits_) test(a, b, t0, t1, bits & pendingBits_);
  quietCell_ = rooms_->touching[end] & pendingBits_ ? static_cast<std::size_t>(-1) : end;
}

void RoomEntries::test(Vertex a, Vertex b, double t0, double t1, std::uint8_t bits) {
  const std::size_t count = rooms_->rooms.size();
  for (std::size_t k = 0; k < count; ++k) {
    if (entered_[k] || !(bits & bitOf(k))) continue;
    if (const auto t = firstTouch(rooms_->rooms[k].outline, a, b)) {
      entered_[k] = *t == 0 ? t0 : t0 + *t * (t1 - t0);
    }
  }
  pendingBits_ = 0;
  for (std::size_t k = 0; k < count; ++k) {
    if (!entered_[k]) pendingBits_ |= bitOf(k);
  }
}

}  // namespace dustwick::sim
