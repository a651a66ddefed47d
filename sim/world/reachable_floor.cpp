#include "sim/world/reachable_floor.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "sim/world/distance_field.hpp"

namespace dustwick::sim {

namespace {

// Above this many lattice points the lattice is made coarser, which only widens the error bound.
constexpr double kMaxLatticePoints = 64e6;
// Keeps rounding on the generous side [lattice steps].
constexpr double kSlack = 1e-6;

struct Lattice {
  int perCell;  // lattice steps per cell edge, always even so that cell centres are points
  int width;
  int height;
  double spacing;  // [m]
};

Lattice chooseLattice(const RoomMap& map, double radius) {
  int half = std::max(1, static_cast<int>(std::ceil(map.cellSize * 3 / radius)));
  auto points = [&](int h) { return (2.0 * h * map.columns + 1) * (2.0 * h * map.rows + 1); };
  while (half > 1 && points(half) > kMaxLatticePoints) --half;
  return {2 * half, 2 * half * map.columns + 1, 2 * half * map.rows + 1, map.cellSize / (2 * half)};
}

// The exact squared distance [lattice steps squared] from every lattice point to the nearest
// lattice point inside or on the edge of an obstacle cell (the space outside the map counts as
// obstacle), one lattice row at a time, top to bottom. Obstacle edges lie on lattice lines, so
// the nearest obstacle point to a lattice point is itself a lattice point and the answer is the
// exact distance to the obstacles.
//
// The first pass of the separable transform, along the columns, needs no grid: a lattice column
// runs along one or two cell columns, and its distance to the nearest obstacle point is the
// distance to the nearest obstacle cell above or below in those columns, which are kept per cell
// column as the rows advance. The second pass is an exact line transform along each row.
class ObstacleDistanceRows {
 public:
  ObstacleDistanceRows(const RoomMap& map, const Lattice& l)
      : map_{map},
        l_{l},
        line_{l.width},
        up_(static_cast<std::size_t>(map.columns), -1),
        down_(static_cast<std::size_t>(map.columns), -1),
        column_(static_cast<std::size_t>(map.columns)),
        f_(static_cast<std::size_t>(l.width)),
        d_(static_cast<std::size_t>(l.width)) {}

  // Lattice row j's squared distances along each lattice column to the nearest obstacle point
  // in that column; rows must be asked for in increasing order.
  const std::vector<std::int64_t>& alongColumns(int j) {
    const int p = l_.perCell;
    advanceTo(std::min(j / p, map_.rows - 1));
    // Per cell column: the distance along it from row j to the nearest obstacle point. Row -1 and
    // row `rows` stand for the outside, above and below.
    for (std::size_t c = 0; c < column_.size(); ++c) {
      const std::int64_t above = std::max(0, j - p * (up_[c] + 1));
      const std::int64_t below = std::max(0, p * down_[c] - j);
      const std::int64_t g = std::min(above, below);
      column_[c] = g * g;
    }
    // A lattice column on a cell edge touches the cells on both sides; outside the map is solid.
    const auto columns = column_.size();
    const auto step = static_cast<std::size_t>(p);
    f_[0] = 0;
    for (std::size_t c = 0; c < columns; ++c) {
      std::fill_n(f_.begin() + static_cast<std::ptrdiff_t>(c * step + 1), step - 1, column_[c]);
      f_[(c + 1) * step] = c + 1 < columns ? std::min(column_[c], column_[c + 1]) : 0;
    }
    return f_;
  }

  // The exact squared distances [lattice steps squared] of the row last asked for.
  const std::vector<std::int64_t>& distances() {
    line_.transform(f_.data(), d_.data());
    return d_;
  }

 private:
  bool solid(int c, int r) const { return isObstacle(map_.at(c, r)); }

  // Brings up_ and down_ to cell row k: the nearest obstacle row at or above it, and at or below.
  void advanceTo(int k) {
    for (; row_ < k;) {
      ++row_;
      pending_.clear();
      for (int c = 0; c < map_.columns; ++c) {
        const auto cc = static_cast<std::size_t>(c);
        if (solid(c, row_)) up_[cc] = row_;
        if (down_[cc] < row_) pending_.push_back(c);
      }
      // The columns whose obstacle below has been passed look further down, row by row across
      // them all so that the map is read in its own order. Each column's search only moves down,
      // so over the whole map this reads each cell at most once.
      for (int r = row_; !pending_.empty(); ++r) {
        std::size_t kept = 0;
        for (const int c : pending_) {
          if (r == map_.rows || solid(c, r)) {
            down_[static_cast<std::size_t>(c)] = r;
          } else {
            pending_[kept++] = c;
          }
        }
        pending_.resize(kept);
      }
    }
  }

  const RoomMap& map_;
  Lattice l_;
  SquaredDistanceLine line_;
  int row_ = -1;
  std::vector<int> up_, down_, pending_;
  std::vector<std::int64_t> column_, f_, d_;
};

// One bit per lattice point, row-major, each row starting on a fresh word.
class BitGrid {
 public:
  BitGrid(int width, int height)
      : width_{width},
        words_{static_cast<std::size_t>(width + 63) / 64},
        bits_(words_ * static_cast<std::size_t>(height)) {}

  bool get(int i, int j) const { return (word(j, i) >> (i & 63)) & 1u; }
  void set(int i, int j) { word(j, i) |= std::uint64_t{1} << (i & 63); }
  // Sets or clears the bits [from, to] of row j.
  void fill(int j, int from, int to, bool value) {
    for (int w = from >> 6; w <= to >> 6; ++w) {
      const int lo = std::max(from, w * 64) & 63, hi = std::min(to, w * 64 + 63) & 63;
      const std::uint64_t mask = (~std::uint64_t{0} >> (63 - hi)) & (~std::uint64_t{0} << lo);
      std::uint64_t& bits = bits_[rowStart(j) + static_cast<std::size_t>(w)];
      bits = value ? bits | mask : bits & ~mask;
    }
  }
  // The first set bit of row j in [i, end], or end + 1 if none; `end` defaults to the row's end.
  int nextSet(int j, int i, int end = -1) const { return next(j, i, 0, end); }
  // The first clear bit of row j in [i, end], or end + 1 if none.
  int nextClear(int j, int i, int end = -1) const { return next(j, i, ~std::uint64_t{0}, end); }
  // The last clear bit of row j at or before i, or -1 if none.
  int previousClear(int j, int i) const {
    if (i < 0) return -1;
    int w = i >> 6;
    std::uint64_t bits =
        ~bits_[rowStart(j) + static_cast<std::size_t>(w)] & (~std::uint64_t{0} >> (63 - (i & 63)));
    while (bits == 0) {
      if (--w < 0) return -1;
      bits = ~bits_[rowStart(j) + static_cast<std::size_t>(w)];
    }
    return w * 64 + 63 - std::countl_zero(bits);
  }
  void release() { ZeroedGrid<std::uint64_t>{}.swap(bits_); }

 private:
  std::size_t rowStart(int j) const { return static_cast<std::size_t>(j) * words_; }
  std::uint64_t& word(int j, int i) {
    return bits_[rowStart(j) + static_cast<std::size_t>(i >> 6)];
  }
  std::uint64_t word(int j, int i) const {
    return bits_[rowStart(j) + static_cast<std::size_t>(i >> 6)];
  }
  int next(int j, int i, std::uint64_t flip, int end) const {
    if (end < 0) end = width_ - 1;
    if (i > end) return end + 1;
    int w = i >> 6;
    const int lastWord = end >> 6;
    std::uint64_t bits =
        (bits_[rowStart(j) + static_cast<std::size_t>(w)] ^ flip) & (~std::uint64_t{0} << (i & 63));
    while (bits == 0) {
      if (++w > lastWord) return end + 1;
      bits = bits_[rowStart(j) + static_cast<std::size_t>(w)] ^ flip;
    }
    return std::min(end + 1, w * 64 + std::countr_zero(bits));
  }

  int width_;
  std::size_t words_;
  ZeroedGrid<std::uint64_t> bits_;
};

// Moves the lattice points joined to (si, sj) through their eight neighbours from `open` to
// `reached`, a whole run of a row at a time: each run is found with word operations, marked, and
// the rows above and below are searched for open runs touching it or its diagonal ends.
void reachFrom(int si, int sj, const Lattice& l, BitGrid& open, BitGrid& reached) {
  struct Seed {
    int i, j;
  };
  std::vector<Seed> seeds{{si, sj}};
  while (!seeds.empty()) {
    const Seed s = seeds.back();
    seeds.pop_back();
    if (!open.get(s.i, s.j)) continue;
    const int from = open.previousClear(s.j, s.i) + 1;
    const int to = open.nextClear(s.j, s.i) - 1;
    open.fill(s.j, from, to, false);
    reached.fill(s.j, from, to, true);
    for (const int j : {s.j - 1, s.j + 1}) {
      if (j < 0 || j >= l.height) continue;
      const int last = std::min(l.width - 1, to + 1);
      for (int i = open.nextSet(j, std::max(0, from - 1), last); i <= last;
           i = open.nextSet(j, open.nextClear(j, i, last), last)) {
        seeds.push_back({i, j});
      }
    }
  }
}

std::size_t paddedIndex(int c, int r, int columns, int margin) {
  return static_cast<std::size_t>(r + margin) * static_cast<std::size_t>(columns + 2 * margin) +
         static_cast<std::size_t>(c + margin);
}

}  // namespace

std::vector<float> cellClearances(const RoomMap& map) {
  // The half-cell lattice is the coarsest on which cell centres and cell edges are both points.
  const Lattice l{2, 2 * map.columns + 1, 2 * map.rows + 1, map.cellSize / 2};
  std::vector<float> clearance(static_cast<std::size_t>(map.columns) *
                               static_cast<std::size_t>(map.rows));
  ObstacleDistanceRows rows{map, l};
  for (int r = 0; r < map.rows; ++r) {
    rows.alongColumns(2 * r + 1);
    const std::vector<std::int64_t>& d = rows.distances();
    for (int c = 0; c < map.columns; ++c) {
      clearance[paddedIndex(c, r, map.columns, 0)] = static_cast<float>(
          std::sqrt(static_cast<double>(d[static_cast<std::size_t>(2 * c + 1)])) * l.spacing);
    }
  }
  return clearance;
}

bool discOverlapsObstacle(const RoomMap& map, double x, double y, double radius) {
  const double cell = map.cellSize;
  const int c0 = static_cast<int>(std::floor((x - radius) / cell));
  const int c1 = static_cast<int>(std::floor((x + radius) / cell));
  const int r0 = static_cast<int>(std::floor((y - radius) / cell));
  const int r1 = static_cast<int>(std::floor((y + radius) / cell));
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      const bool solid =
          c < 0 || r < 0 || c >= map.columns || r >= map.rows || isObstacle(map.at(c, r));
      if (!solid) continue;
      const double dx = std::max({c * cell - x, 0.0, x - (c + 1) * cell});
      const double dy = std::max({r * cell - y, 0.0, y - (r + 1) * cell});
      if (dx * dx + dy * dy < radius * radius) return true;
    }
  }
  return false;
}

namespace {

// The lattice points whose square may hold a position where the body fits, open to the search;
// on the way, each cell's clearance (the distance from its centre to the nearest obstacle [m]).
BitGrid openPointsAndClearance(const RoomMap& map, const Lattice l, double radius, int margin,
                               FloorAnalysis& result) {
  const double h = l.spacing;
  const int p = l.perCell;
  // The lattice and `margin` by value: byte stores into the result's grids could otherwise alias
  // them, and the compiler would read them again after every store.
  float* const clearance = result.clearance.data();
  const int mapColumns = map.columns;
  auto cell = [mapColumns, margin](int c, int r) { return paddedIndex(c, r, mapColumns, margin); };

  const double inner = radius / h - std::sqrt(0.5) - kSlack;
  const double innerSquared = static_cast<float>(inner > 0 ? inner * inner : 0.0);
  // Squared distances are whole numbers: below innerSquared is below its ceiling.
  const auto innerBound = static_cast<std::int64_t>(std::ceil(innerSquared));
  BitGrid open{l.width, l.height};
  {
    // A point is closed when some point of its row, at i' with squared distance f along its
    // column, is nearer than `inner`: that closes the points within sqrt(inner^2 - f) of i'. The
    // closed stretches are summed into `closed` as +1 where each begins and -1 past its end.
    ObstacleDistanceRows rows{map, l};
    std::vector<int> closed(static_cast<std::size_t>(l.width) + 1);
    for (int j = 0; j < l.height; ++j) {
      const std::vector<std::int64_t>& f = rows.alongColumns(j);
      std::fill(closed.begin(), closed.end(), 0);
      for (int i = 0; i < l.width; ++i) {
        const std::int64_t fi = f[static_cast<std::size_t>(i)];
        if (fi >= innerBound) continue;
        auto w = static_cast<std::int64_t>(std::sqrt(static_cast<double>(innerBound - fi)));
        while (w > 0 && w * w + fi >= innerBound) --w;
        while ((w + 1) * (w + 1) + fi < innerBound) ++w;
        ++closed[static_cast<std::size_t>(std::max<std::int64_t>(0, i - w))];
        --closed[static_cast<std::size_t>(std::min<std::int64_t>(l.width, i + w + 1))];
      }
      int depth = 0, runFrom = -1;
      for (int i = 0; i <= l.width; ++i) {
        depth += closed[static_cast<std::size_t>(i)];
        const bool isOpen = i < l.width && depth == 0;
        if (isOpen && runFrom < 0) runFrom = i;
        if (!isOpen && runFrom >= 0) {
          open.fill(j, runFrom, i - 1, true);
          runFrom = -1;
        }
      }
      if (j % p != p / 2) continue;
      const std::vector<std::int64_t>& d = rows.distances();
      for (int c = 0; c < map.columns; ++c) {
        clearance[cell(c, j / p)] = static_cast<float>(
            std::sqrt(static_cast<double>(d[static_cast<std::size_t>(c * p + p / 2)])) * h);
      }
    }
  }

  return open;
}

// Marks the cells whose centre lies within the body's reach of a reached lattice point.
void markReachableCells(const RoomMap& map, const Lattice l, double radius, int margin,
                        const BitGrid& reached, FloorAnalysis& result) {
  const double h = l.spacing;
  const int p = l.perCell;
  const int mapColumns = map.columns;
  auto cell = [mapColumns, margin](int c, int r) { return paddedIndex(c, r, mapColumns, margin); };

  std::size_t reachableCount = 0;  // counted here, for the same reason
  std::uint8_t* const reachable = result.reachable.data();
  // A cell counts when its centre lies within `outer` of a reached point. Only points within
  // `reach` steps along each axis can be that close, so for each lattice row the distance along
  // it from each cell centre's column to the nearest reached point is worked out up to `reach`
  // (beyond it: none), and each cell looks through the rows within `reach` of its centre.
  const double outer = radius / h + std::sqrt(0.5) + kSlack;
  const double outerSquared = static_cast<float>(outer * outer);
  auto reach = static_cast<int>(std::sqrt(outerSquared));
  while (static_cast<double>(reach + 1) * (reach + 1) <= outerSquared) ++reach;
  while (reach > 0 && static_cast<double>(reach) * reach > outerSquared) --reach;
  const int window = 2 * reach + 1;
  const auto columns = static_cast<std::size_t>(map.columns);
  std::vector<int> along(static_cast<std::size_t>(window) * columns);  // ring of lattice rows
  int rowsDone = 0;
  auto alongRow = [&](int j) {
    return along.begin() +
           static_cast<std::ptrdiff_t>(static_cast<std::size_t>(j % window) * columns);
  };
  for (int r = 0; r < map.rows; ++r) {
    const int centreRow = r * p + p / 2;
    for (const int last = std::min(l.height - 1, centreRow + reach); rowsDone <= last; ++rowsDone) {
      // The reached runs of the row, met in order as the centres' columns advance.
      auto out = alongRow(rowsDone);
      const int j = rowsDone;
      auto runEnd = [&](int from) {
        return from < l.width ? reached.nextClear(j, from) - 1 : from;
      };
      int runFrom = reached.nextSet(j, 0), runTo = runEnd(runFrom), before = -1;
      for (int c = 0; c < map.columns; ++c) {
        const int i = c * p + p / 2;
        while (runFrom < l.width && runTo < i) {
          before = runTo;
          runFrom = reached.nextSet(j, runTo + 1);
          runTo = runEnd(runFrom);
        }
        int nearest = reach + 1;
        if (runFrom <= i) {
          nearest = 0;
        } else {
          if (runFrom < l.width) nearest = std::min(nearest, runFrom - i);
          if (before >= 0) nearest = std::min(nearest, i - before);
        }
        out[c] = nearest;
      }
    }
    for (int c = 0; c < map.columns; ++c) {
      if (isObstacle(map.at(c, r))) continue;
      bool near = false;
      for (int dy = 0; dy <= reach && !near; ++dy) {
        for (const int j : {centreRow - dy, centreRow + dy}) {
          if (j < 0 || j >= l.height) continue;
          const int dx = alongRow(j)[c];
          if (dx <= reach && static_cast<double>(dx * dx + dy * dy) <= outerSquared) near = true;
        }
      }
      if (!near) continue;
      reachable[cell(c, r)] = 1;
      ++reachableCount;
    }
  }
  result.reachableCount = reachableCount;
}

}  // namespace

FloorAnalysis analyseFloor(const RoomMap& map, double radius, double startX, double startY,
                           int margin) {
  const Lattice l = chooseLattice(map, radius);
  const double h = l.spacing;
  FloorAnalysis result;
  result.latticeSpacing = h;
  result.margin = margin;
  const auto padded = static_cast<std::size_t>(map.columns + 2 * margin) *
                      static_cast<std::size_t>(map.rows + 2 * margin);
  result.clearance.resize(padded);
  result.reachable.resize(padded);

  BitGrid open = openPointsAndClearance(map, l, radius, margin, result);

  // The open points joined to the start.
  const int si = static_cast<int>(std::lround(startX / h));
  const int sj = static_cast<int>(std::lround(startY / h));
  if (si < 0 || sj < 0 || si >= l.width || sj >= l.height) return result;
  BitGrid reached{l.width, l.height};
  reachFrom(si, sj, l, open, reached);
  open.release();

  markReachableCells(map, l, radius, margin, reached, result);
  return result;
}

FloorAnalysis analyseFloorFromAnywhere(const RoomMap& map, double radius) {
  const Lattice l = chooseLattice(map, radius);
  FloorAnalysis result;
  result.latticeSpacing = l.spacing;
  const auto cells = static_cast<std::size_t>(map.columns) * static_cast<std::size_t>(map.rows);
  result.clearance.resize(cells);
  result.reachable.resize(cells);
  // Every open point is where some start could take the body.
  const BitGrid open = openPointsAndClearance(map, l, radius, 0, result);
  markReachableCells(map, l, radius, 0, open, result);
  return result;
}

}  // namespace dustwick::sim
