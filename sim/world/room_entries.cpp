#include "sim/world/room_entries.hpp"

namespace dustwick::sim {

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
