#include "sim/maps/furniture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace dustwick::sim {

namespace {

// What is worked out per cell, as bits of one byte: a map may have 8192 x 8192 cells, so nothing
// wider is kept per cell.
enum : std::uint8_t {
  kSquareCorner = 1,  // the bottom-right corner of a square of walls `side` cells wide
  kSquareRow = 2,     // on a row of such a square
  kThick = 4,         // in such a square
  kReached = 8,       // connected to the outer walls
  kWallRuns = 16,  // a thick cell where a wall runs on past the thick part, along a row or column
  kLoose = 32,     // in an obstacle not connected to the outer walls, once measured
  kLoneWall = 64,  // in a wall that stands alone: long, thin and not connected to the others
};

class Cells {
 public:
  explicit Cells(RoomMap& map)
      : map_{map}, columns_{map.columns}, rows_{map.rows}, flags_(map.cells.size(), 0) {}

  std::size_t index(int c, int r) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(c);
  }
  bool inside(int c, int r) const { return c >= 0 && r >= 0 && c < columns_ && r < rows_; }
  bool wall(int c, int r) const { return map_.at(c, r) == Cell::Wall; }
  bool has(int c, int r, std::uint8_t flag) const { return (flags_[index(c, r)] & flag) != 0; }
  void set(int c, int r, std::uint8_t flag) { flags_[index(c, r)] |= flag; }

  // Marks every wall cell that lies in a square of walls `side` cells on a side. A square's rows
  // are found from runs of walls along each row, its height from how many rows in a row have such
  // a run ending in the same column; each square found by its bottom-right corner is then spread
  // back over its cells, along rows and then up columns. Linear in the cells.
  void markThick(int side) {
    std::vector<int> down(static_cast<std::size_t>(columns_), 0);
    for (int r = 0; r < rows_; ++r) {
      int across = 0;
      for (int c = 0; c < columns_; ++c) {
        across = wall(c, r) ? across + 1 : 0;
        int& d = down[static_cast<std::size_t>(c)];
        d = across >= side ? d + 1 : 0;
        if (d >= side) set(c, r, kSquareCorner);
      }
    }
    for (int r = 0; r < rows_; ++r) {
      int corner = -1;  // the nearest corner at or right of c on this row
      for (int c = columns_ - 1; c >= 0; --c) {
        if (has(c, r, kSquareCorner)) corner = c;
        if (corner >= 0 && corner - c < side) set(c, r, kSquareRow);
      }
    }
    std::vector<int> below(static_cast<std::size_t>(columns_), -1);  // the nearest row at or below
    for (int r = rows_ - 1; r >= 0; --r) {
      for (int c = 0; c < columns_; ++c) {
        int& b = below[static_cast<std::size_t>(c)];
        if (has(c, r, kSquareRow)) b = r;
        if (b >= 0 && b - r < side) set(c, r, kThick);
      }
    }
  }

  // Marks every wall cell connected to the outer walls: the walls at the map's edge or beside
  // unknown space, and whatever walls touch them, diagonally too.
  void markReached() {
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < columns_; ++c) {
        if (wall(c, r) && !has(c, r, kReached) && outer(c, r)) {
          fill(c, r, kReached, [](int, int) {});
        }
      }
    }
  }

  // Marks the obstacles not connected to the outer walls that are walls all the same: a stretch
  // of wall between two doorways that the grid's pixels leave touching no other wall. Such a
  // stretch is at least `length` cells long and nowhere thick; furniture is short or thick.
  void markLoneWalls(int length) {
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < columns_; ++c) {
        if (!wall(c, r) || has(c, r, kReached | kLoose)) continue;
        int left = c, right = c, top = r, bottom = r;
        bool thick = false;
        fill(c, r, kLoose, [&](int k, int row) {
          left = std::min(left, k);
          right = std::max(right, k);
          top = std::min(top, row);
          bottom = std::max(bottom, row);
          thick = thick || has(k, row, kThick);
        });
        if (!thick && std::max(right - left, bottom - top) + 1 >= length) {
          fill(c, r, kLoneWall, [](int, int) {});
        }
      }
    }
  }

  // Marks the thick cells where a wall runs on past the thick part: the run of thick cells along
  // the row (or column) through the cell ends at an obstacle, or the map's edge, at both ends.
  void markWallRuns() {
    auto obstacleAt = [&](int c, int r) { return !inside(c, r) || isObstacle(map_.at(c, r)); };
    auto thick = [&](int c, int r) { return has(c, r, kThick) && has(c, r, kReached); };
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < columns_;) {
        if (!thick(c, r)) {
          ++c;
          continue;
        }
        const int first = c;
        while (c < columns_ && thick(c, r)) ++c;
        if (obstacleAt(first - 1, r) && obstacleAt(c, r)) {
          for (int k = first; k < c; ++k) set(k, r, kWallRuns);
        }
      }
    }
    for (int c = 0; c < columns_; ++c) {
      for (int r = 0; r < rows_;) {
        if (!thick(c, r)) {
          ++r;
          continue;
        }
        const int first = r;
        while (r < rows_ && thick(c, r)) ++r;
        if (obstacleAt(c, first - 1) && obstacleAt(c, r)) {
          for (int k = first; k < r; ++k) set(c, k, kWallRuns);
        }
      }
    }
  }

  void relabel() {
    for (std::size_t i = 0; i < map_.cells.size(); ++i) {
      if (map_.cells[i] != Cell::Wall) continue;
      const std::uint8_t f = flags_[i];
      const bool furniture = (f & kReached) ? (f & kThick) && !(f & kWallRuns) : !(f & kLoneWall);
      if (furniture) map_.cells[i] = Cell::Furniture;
    }
  }

 private:
  bool outer(int c, int r) const {
    for (int dr = -1; dr <= 1; ++dr) {
      for (int dc = -1; dc <= 1; ++dc) {
        if (!inside(c + dc, r + dr) || map_.at(c + dc, r + dr) == Cell::Outside) return true;
      }
    }
    return false;
  }

  // A scanline fill of the walls connected to (column, row) that lack `flag`, setting it and
  // handing each cell to `visit`: each popped seed grows to the run of such cells along its row;
  // the rows above and below, one cell wider at both ends for the diagonals, give one seed per run.
  // The stack holds runs, not cells.
  template <class Visit>
  void fill(int column, int row, std::uint8_t flag, Visit visit) {
    auto fillable = [&](int c, int r) { return wall(c, r) && !has(c, r, flag); };
    std::vector<std::pair<int, int>> seeds{{column, row}};
    while (!seeds.empty()) {
      const auto [c, r] = seeds.back();
      seeds.pop_back();
      if (!fillable(c, r)) continue;
      int left = c, right = c;
      while (left > 0 && fillable(left - 1, r)) --left;
      while (right + 1 < columns_ && fillable(right + 1, r)) ++right;
      for (int k = left; k <= right; ++k) {
        set(k, r, flag);
        visit(k, r);
      }
      for (const int next : {r - 1, r + 1}) {
        if (next < 0 || next >= rows_) continue;
        const int from = std::max(0, left - 1), to = std::min(columns_ - 1, right + 1);
        for (int k = from; k <= to; ++k) {
          if (fillable(k, next) && (k == from || !fillable(k - 1, next)))
            seeds.emplace_back(k, next);
        }
      }
    }
  }

  RoomMap& map_;
  int columns_, rows_;
  std::vector<std::uint8_t> flags_;
};

}  // namespace

void markFurniture(RoomMap& map) {
  // A whole number of cells at least kFurnitureMinWidth across, and never under three: at coarse
  // cells a wall is one cell thick, and two walls meeting can fill a square of two.
  const int side =
      std::max(3, static_cast<int>(std::ceil(kFurnitureMinWidth / map.cellSize - 1e-9)));
  // A wall standing alone is at least kLoneWallMinLength long.
  const int length =
      std::max(2, static_cast<int>(std::ceil(kLoneWallMinLength / map.cellSize - 1e-9)));
  Cells cells{map};
  cells.markThick(side);
  cells.markReached();
  cells.markLoneWalls(length);
  cells.markWallRuns();
  cells.relabel();
}

}  // namespace dustwick::sim
