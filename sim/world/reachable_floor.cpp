#include "sim/world/reachable_floor.hpp"

#include <algorithm>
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
  std::size_t at(int i, int j) const {
    return static_cast<std::size_t>(j) * static_cast<std::size_t>(width) +
           static_cast<std::size_t>(i);
  }
  std::size_t cellCentre(int c, int r) const {
    return at(c * perCell + perCell / 2, r * perCell + perCell / 2);
  }
};

Lattice chooseLattice(const RoomMap& map, double radius) {
  int half = std::max(1, static_cast<int>(std::ceil(map.cellSize * 3 / radius)));
  auto points = [&](int h) { return (2.0 * h * map.columns + 1) * (2.0 * h * map.rows + 1); };
  while (half > 1 && points(half) > kMaxLatticePoints) --half;
  return {2 * half, 2 * half * map.columns + 1, 2 * half * map.rows + 1, map.cellSize / (2 * half)};
}

// 0 at every lattice point inside or on the edge of an obstacle cell (the space outside the map
// counts as obstacle), kNoSource elsewhere. Obstacle edges lie on lattice lines, so the nearest
// obstacle point to a lattice point is itself a lattice point and the transform is exact.
std::vector<float> obstacleSources(const RoomMap& map, const Lattice& l) {
  // Obstacle cells with a ring of outside around the map, so no lookup needs a bounds check.
  const int paddedColumns = map.columns + 2;
  std::vector<std::uint8_t> solid(
      static_cast<std::size_t>(paddedColumns) * static_cast<std::size_t>(map.rows + 2), 1);
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      solid[static_cast<std::size_t>(r + 1) * static_cast<std::size_t>(paddedColumns) +
            static_cast<std::size_t>(c + 1)] = isObstacle(map.at(c, r)) ? 1 : 0;
    }
  }
  // A lattice point on a cell edge touches the cells on both sides of it.
  std::vector<int> firstCell(static_cast<std::size_t>(std::max(l.width, l.height)));
  std::vector<std::uint8_t> onEdge(firstCell.size());
  for (std::size_t i = 0; i < firstCell.size(); ++i) {
    const int step = static_cast<int>(i);
    onEdge[i] = step % l.perCell == 0 ? 1 : 0;
    firstCell[i] = step / l.perCell + 1 - onEdge[i];  // padded index
  }
  std::vector<float> grid(static_cast<std::size_t>(l.width) * static_cast<std::size_t>(l.height),
                          kNoSource);
  std::vector<std::uint8_t> rowSolid(static_cast<std::size_t>(paddedColumns));
  for (int j = 0; j < l.height; ++j) {
    // Solid when either cell row the lattice row touches is solid.
    const auto top = static_cast<std::size_t>(firstCell[static_cast<std::size_t>(j)]);
    const std::size_t bottom = top + onEdge[static_cast<std::size_t>(j)];
    for (std::size_t c = 0; c < rowSolid.size(); ++c) {
      rowSolid[c] = solid[top * static_cast<std::size_t>(paddedColumns) + c] |
                    solid[bottom * static_cast<std::size_t>(paddedColumns) + c];
    }
    float* out = grid.data() + l.at(0, j);
    for (int i = 0; i < l.width; ++i) {
      const auto c = static_cast<std::size_t>(firstCell[static_cast<std::size_t>(i)]);
      if (rowSolid[c] | rowSolid[c + onEdge[static_cast<std::size_t>(i)]]) out[i] = 0;
    }
  }
  return grid;
}

// The lattice points joined to (si, sj) through their eight neighbours among those with `pass`
// set. Returns their indices.
std::vector<int> reachFrom(int si, int sj, const Lattice& l, std::vector<std::uint8_t>& pass) {
  std::vector<int> queue;
  const int w = l.width;
  auto visit = [&](int p) {
    if (!pass[static_cast<std::size_t>(p)]) return;
    pass[static_cast<std::size_t>(p)] = 0;
    queue.push_back(p);
  };
  visit(sj * w + si);
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const int p = queue[next];
    const int i = p % w, j = p / w;
    const bool left = i > 0, right = i + 1 < w, up = j > 0, down = j + 1 < l.height;
    if (up) {
      if (left) visit(p - w - 1);
      visit(p - w);
      if (right) visit(p - w + 1);
    }
    if (left) visit(p - 1);
    if (right) visit(p + 1);
    if (down) {
      if (left) visit(p + w - 1);
      visit(p + w);
      if (right) visit(p + w + 1);
    }
  }
  return queue;
}

}  // namespace

std::vector<float> cellClearances(const RoomMap& map) {
  // The half-cell lattice is the coarsest on which cell centres and cell edges are both points.
  const Lattice l{2, 2 * map.columns + 1, 2 * map.rows + 1, map.cellSize / 2};
  std::vector<float> squared =
      squaredDistanceSampled(obstacleSources(map, l), l.width, l.height, 1, 2);
  for (float& d : squared) d = static_cast<float>(std::sqrt(static_cast<double>(d)) * l.spacing);
  return squared;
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

FloorAnalysis analyseFloor(const RoomMap& map, double radius, double startX, double startY) {
  const Lattice l = chooseLattice(map, radius);
  const double h = l.spacing;
  FloorAnalysis result;
  result.latticeSpacing = h;
  const auto cells = static_cast<std::size_t>(map.columns) * static_cast<std::size_t>(map.rows);
  result.clearance.assign(cells, 0.0f);
  result.reachable.assign(cells, 0);

  std::vector<float> distance = obstacleSources(map, l);
  squaredDistanceTransform(distance, l.width, l.height);
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      result.clearance[static_cast<std::size_t>(r) * static_cast<std::size_t>(map.columns) +
                       static_cast<std::size_t>(c)] =
          static_cast<float>(std::sqrt(static_cast<double>(distance[l.cellCentre(c, r)])) * h);
    }
  }

  // Lattice points whose square may hold a position where the body fits, joined to the start.
  const double inner = radius / h - std::sqrt(0.5) - kSlack;
  const auto innerSquared = static_cast<float>(inner > 0 ? inner * inner : 0.0);
  const int si = static_cast<int>(std::lround(startX / h));
  const int sj = static_cast<int>(std::lround(startY / h));
  if (si < 0 || sj < 0 || si >= l.width || sj >= l.height) return result;
  std::vector<std::uint8_t> pass(distance.size());
  for (std::size_t p = 0; p < distance.size(); ++p) pass[p] = distance[p] >= innerSquared;
  const std::vector<int> reached = reachFrom(si, sj, l, pass);

  // A second transform, from the reached points, tells how close each cell centre comes to one.
  std::fill(distance.begin(), distance.end(), kNoSource);
  for (const int p : reached) distance[static_cast<std::size_t>(p)] = 0;
  const std::vector<float> toReached =
      squaredDistanceSampled(distance, l.width, l.height, l.perCell / 2, l.perCell);
  const double outer = radius / h + std::sqrt(0.5) + kSlack;
  const auto outerSquared = static_cast<float>(outer * outer);
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      const auto cell = static_cast<std::size_t>(r) * static_cast<std::size_t>(map.columns) +
                        static_cast<std::size_t>(c);
      if (isObstacle(map.at(c, r)) || toReached[cell] > outerSquared) continue;
      result.reachable[cell] = 1;
      ++result.reachableCount;
    }
  }
  return result;
}

}  // namespace dustwick::sim
