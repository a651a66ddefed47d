#include "bench/generated_maps.hpp"

#include <algorithm>
#include <cstdint>
#include <numbers>

#include "sim/base/random.hpp"

namespace dustwick::bench {

namespace {

using sim::Cell;
using sim::RoomMap;
using sim::SeededRandom;

constexpr int kWall = 3;         // cells: 15 cm
constexpr int kDoor = 18;        // cells: 90 cm
constexpr int kCorridor = 30;    // cells: 1.5 m
constexpr int kBlock = 400;      // cells: 20 m between corridors
constexpr int kMinRoom = 60;     // cells: 3 m
constexpr int kMaxRoom = 160;    // cells: 8 m
constexpr int kStartClear = 64;  // cells from the top-left corner kept free of furniture

class Drawing {
 public:
  Drawing(int side, unsigned seed) : random_{seed} {
    map_.source = map_.name = "generated building";
    map_.columns = map_.rows = side;
    map_.cells.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), Cell::Floor);
  }

  RoomMap draw() {
    const int side = map_.columns;
    fill(0, 0, side, kWall, Cell::Wall);
    fill(0, side - kWall, side, side, Cell::Wall);
    fill(0, 0, kWall, side, Cell::Wall);
    fill(side - kWall, 0, side, side, Cell::Wall);
    // Corridors across the whole floor both ways; the blocks between them hold the rooms.
    std::vector<int> edges{kWall};
    for (int at = kBlock; at + kBlock / 2 < side; at += kBlock) {
      const int from = at - kCorridor / 2;
      fill(from - kWall, 0, from, side, Cell::Wall);
      fill(from + kCorridor, 0, from + kCorridor + kWall, side, Cell::Wall);
      fill(0, from - kWall, side, from, Cell::Wall);
      fill(0, from + kCorridor, side, from + kCorridor + kWall, Cell::Wall);
      edges.push_back(from - kWall);
      edges.push_back(from + kCorridor + kWall);
    }
    // Then open the corridors again where they cross each other's walls.
    for (std::size_t k = 1; k + 1 < edges.size(); k += 2) {
      const int from = edges[k] + kWall;
      fill(from, kWall, from + kCorridor, side - kWall, Cell::Floor);
      fill(kWall, from, side - kWall, from + kCorridor, Cell::Floor);
    }
    edges.push_back(side - kWall);
    for (std::size_t a = 0; a + 1 < edges.size(); a += 2) {
      for (std::size_t b = 0; b + 1 < edges.size(); b += 2) {
        const int x0 = edges[a], x1 = edges[a + 1], y0 = edges[b], y1 = edges[b + 1];
        split(x0, y0, x1, y1);
        // A door from the block into each corridor beside it.
        if (a > 0) fill(x0 - kWall, pick(y0 + 4, y1 - kDoor - 4), x0, 0, Cell::Floor, kDoor, true);
        if (a + 2 < edges.size())
          fill(x1, pick(y0 + 4, y1 - kDoor - 4), x1 + kWall, 0, Cell::Floor, kDoor, true);
        if (b > 0) fill(pick(x0 + 4, x1 - kDoor - 4), y0 - kWall, 0, y0, Cell::Floor, kDoor, false);
        if (b + 2 < edges.size())
          fill(pick(x0 + 4, x1 - kDoor - 4), y1, 0, y1 + kWall, Cell::Floor, kDoor, false);
      }
    }
    map_.startColumn = map_.startRow = kWall + 20;
    map_.startHeading = 0;
    return std::move(map_);
  }

 private:
  std::uint64_t next() { return random_.next(); }
  int pick(int from, int to) {  // [from, to]
    if (to <= from) return from;
    return from + static_cast<int>(next() % static_cast<std::uint64_t>(to - from + 1));
  }
  Cell& at(int c, int r) {
    return map_.cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(map_.columns) +
                      static_cast<std::size_t>(c)];
  }
  void fill(int x0, int y0, int x1, int y1, Cell kind) {
    for (int r = std::max(0, y0); r < std::min(map_.rows, y1); ++r) {
      for (int c = std::max(0, x0); c < std::min(map_.columns, x1); ++c) at(c, r) = kind;
    }
  }
  // A doorway `length` long through a wall: along y from (x0, y0) over [x0, x1) if `alongY`,
  // else along x from (x0, y0) over [y0, y1).
  void fill(int x0, int y0, int x1, int y1, Cell kind, int length, bool alongY) {
    if (alongY) {
      fill(x0, y0, x1, y0 + length, kind);
    } else {
      fill(x0, y0, x0 + length, y1, kind);
    }
  }

  // Splits the room [x0, x1) x [y0, y1) by a wall with a doorway until rooms are small enough.
  void split(int x0, int y0, int x1, int y1) {
    const int w = x1 - x0, h = y1 - y0;
    const bool canSplitX = w >= 2 * kMinRoom + kWall, canSplitY = h >= 2 * kMinRoom + kWall;
    const bool wantSplit =
        std::max(w, h) > kMaxRoom || (std::max(w, h) > 2 * kMinRoom + kWall && next() % 3 == 0);
    if (wantSplit && (canSplitX || canSplitY)) {
      if (canSplitX && (w >= h || !canSplitY)) {
        const int at = pick(x0 + kMinRoom, x1 - kMinRoom - kWall);
        fill(at, y0, at + kWall, y1, Cell::Wall);
        fill(at, pick(y0 + 2, y1 - kDoor - 2), at + kWall, 0, Cell::Floor, kDoor, true);
        split(x0, y0, at, y1);
        split(at + kWall, y0, x1, y1);
      } else {
        const int at = pick(y0 + kMinRoom, y1 - kMinRoom - kWall);
        fill(x0, at, x1, at + kWall, Cell::Wall);
        fill(pick(x0 + 2, x1 - kDoor - 2), at, 0, at + kWall, Cell::Floor, kDoor, false);
        split(x0, y0, x1, at);
        split(x0, at + kWall, x1, y1);
      }
      return;
    }
    furnish(x0, y0, x1, y1);
  }

  bool clearOfStart(int x0, int y0) const { return x0 >= kStartClear || y0 >= kStartClear; }

  // True when the wall cells just outside [x0, x1) on row `r` have no doorway.
  bool wallRow(int x0, int x1, int r) {
    if (r < 0 || r >= map_.rows) return true;
    for (int c = std::max(0, x0); c < std::min(map_.columns, x1); ++c) {
      if (at(c, r) != Cell::Wall) return false;
    }
    return true;
  }

  void furnish(int x0, int y0, int x1, int y1) {
    const int w = x1 - x0, h = y1 - y0;
    // A bed, sofa or cupboard against the top wall, where no doorway opens behind or beside it.
    const int bw = pick(12, 40), bh = pick(12, 40);
    if (w > bw + 40 && h > bh + 40) {
      const int bx = pick(x0 + 2, x1 - bw - 2);
      if (clearOfStart(bx, y0) && wallRow(bx - kDoor, bx + bw + kDoor, y0 - 1)) {
        fill(bx, y0, bx + bw, y0 + bh, Cell::Furniture);
      }
    }
    // A table on four legs in the middle, with chairs on four legs along both long sides.
    if (w >= 100 && h >= 100) {
      const int tw = pick(20, 36), th = pick(14, 20);
      const int tx = x0 + w / 2 - tw / 2, ty = y0 + h / 2 + 10;
      if (!clearOfStart(tx - 12, ty - 12)) return;
      legs(tx, ty, tw, th);
      for (int k = 0; k < 2; ++k) {
        const int cx = tx + 2 + k * (tw / 2);
        legs(cx, ty - 10, 8, 8);  // seat 45 cm square, 40 cm between leg centres
        legs(cx, ty + th + 2, 8, 8);
      }
    }
  }
  void legs(int x, int y, int w, int h) {
    for (const int c : {x, x + w}) {
      for (const int r : {y, y + h}) fill(c, r, c + 1, r + 1, Cell::Furniture);
    }
  }

  RoomMap map_;
  SeededRandom random_;
};

}  // namespace

RoomMap emptySquareMap(int side) {
  RoomMap map;
  map.source = map.name = "generated empty room";
  map.columns = map.rows = side;
  map.cells.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), Cell::Floor);
  for (int k = 0; k < side; ++k) {
    const auto first = static_cast<std::size_t>(k), last = static_cast<std::size_t>(side - 1);
    const auto n = static_cast<std::size_t>(side);
    map.cells[first] = map.cells[last * n + first] = Cell::Wall;
    map.cells[first * n] = map.cells[first * n + last] = Cell::Wall;
  }
  map.startColumn = map.startRow = side / 2;
  return map;
}

RoomMap buildingMap(int side, unsigned seed) {
  return Drawing{side, seed}.draw();
}

}  // namespace dustwick::bench
