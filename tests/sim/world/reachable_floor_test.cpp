// The clearance and the reachable floor, built a lattice row at a time from the exact distance
// transform, against plain brute force on small random maps: every cell, several body sizes.
#include "sim/world/reachable_floor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "sim/world/distance_field.hpp"

namespace dustwick::sim {
namespace {

// Row-major index of (i, j) in a grid `width` wide.
std::size_t at(int i, int j, int width) {
  return static_cast<std::size_t>(j) * static_cast<std::size_t>(width) +
         static_cast<std::size_t>(i);
}

RoomMap randomMap(std::mt19937& random, int columns, int rows, double cellSize, double solid) {
  RoomMap map;
  map.source = map.name = "random";
  map.cellSize = cellSize;
  map.columns = columns;
  map.rows = rows;
  std::bernoulli_distribution isSolid{solid};
  for (int k = 0; k < columns * rows; ++k) {
    map.cells.push_back(isSolid(random) ? (k % 2 ? Cell::Wall : Cell::Furniture) : Cell::Floor);
  }
  return map;
}

// [m] from (x, y) to the nearest obstacle cell or the space outside the map, over every cell.
double bruteClearance(const RoomMap& map, double x, double y) {
  const double s = map.cellSize;
  double best = std::min({x, map.columns * s - x, y, map.rows * s - y});
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      if (!isObstacle(map.at(c, r))) continue;
      const double dx = std::max({c * s - x, 0.0, x - (c + 1) * s});
      const double dy = std::max({r * s - y, 0.0, y - (r + 1) * s});
      best = std::min(best, std::sqrt(dx * dx + dy * dy));
    }
  }
  return best;
}

// The reachable floor as reachable_floor.hpp defines it, by brute force on the same lattice:
// squared distances from every lattice point to every obstacle cell, a breadth-first search, and
// for every cell the distance to every reached point.
std::vector<std::uint8_t> bruteReachable(const RoomMap& map, double radius, double h, double x,
                                         double y) {
  const int p = static_cast<int>(std::lround(map.cellSize / h));
  const int width = p * map.columns + 1, height = p * map.rows + 1;
  auto squaredClearance = [&](int i, int j) {
    std::int64_t best = std::min({i, width - 1 - i, j, height - 1 - j});
    best *= best;
    for (int r = 0; r < map.rows; ++r) {
      for (int c = 0; c < map.columns; ++c) {
        if (!isObstacle(map.at(c, r))) continue;
        const std::int64_t dx = std::max({c * p - i, 0, i - (c + 1) * p});
        const std::int64_t dy = std::max({r * p - j, 0, j - (r + 1) * p});
        best = std::min(best, dx * dx + dy * dy);
      }
    }
    return best;
  };
  const double inner = radius / h - std::sqrt(0.5) - 1e-6;
  const auto innerSquared = static_cast<float>(inner > 0 ? inner * inner : 0.0);
  const double outer = radius / h + std::sqrt(0.5) + 1e-6;
  const auto outerSquared = static_cast<float>(outer * outer);
  std::vector<std::uint8_t> reachable(map.cells.size(), 0);
  const int si = static_cast<int>(std::lround(x / h)), sj = static_cast<int>(std::lround(y / h));
  if (si < 0 || sj < 0 || si >= width || sj >= height) return reachable;
  std::vector<std::uint8_t> seen(at(0, height, width), 0);
  std::vector<std::pair<int, int>> queue;
  auto visit = [&](int i, int j) {
    if (i < 0 || j < 0 || i >= width || j >= height) return;
    const std::size_t k = at(i, j, width);
    if (seen[k]) return;
    seen[k] = 1;
    if (static_cast<double>(squaredClearance(i, j)) >= innerSquared) queue.emplace_back(i, j);
  };
  visit(si, sj);
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const auto [i, j] = queue[next];
    for (int dj = -1; dj <= 1; ++dj) {
      for (int di = -1; di <= 1; ++di) visit(i + di, j + dj);
    }
  }
  for (int r = 0; r < map.rows; ++r) {
    for (int c = 0; c < map.columns; ++c) {
      if (isObstacle(map.at(c, r))) continue;
      const int ic = c * p + p / 2, jc = r * p + p / 2;
      for (const auto& [i, j] : queue) {
        const double d2 = static_cast<double>((i - ic) * (i - ic) + (j - jc) * (j - jc));
        if (d2 <= outerSquared) {
          reachable[at(c, r, map.columns)] = 1;
          break;
        }
      }
    }
  }
  return reachable;
}

TEST(SquaredDistanceLine, MatchesTheMinimumOverEveryPoint) {
  std::mt19937 random{7};
  for (int n : {1, 2, 3, 17, 64}) {
    std::uniform_int_distribution<std::int64_t> value{0, 3 * n * n};
    for (int round = 0; round < 20; ++round) {
      std::vector<std::int64_t> f(static_cast<std::size_t>(n)), d(f.size());
      for (auto& v : f) v = round % 3 == 0 ? 1'000'000'000'000 : value(random);  // some far apart
      if (round % 3 == 0) f[random() % f.size()] = value(random);
      SquaredDistanceLine{n}.transform(f.data(), d.data());
      for (int q = 0; q < n; ++q) {
        std::int64_t best = INT64_MAX;
        for (int p = 0; p < n; ++p) {
          best = std::min(
              best, static_cast<std::int64_t>(q - p) * (q - p) + f[static_cast<std::size_t>(p)]);
        }
        ASSERT_EQ(d[static_cast<std::size_t>(q)], best) << "n " << n << " q " << q;
      }
    }
  }
}

// Every cell of random maps: the clearance of its centre, whether bodies of several sizes fit
// there, and whether it counts as reachable floor, each against brute force.
TEST(ReachableFloor, AgreesWithBruteForceOnRandomMaps) {
  struct Case {
    const char* name;
    double cellSize;
    double solid;  // share of obstacle cells
    int maps;
  };
  const Case cases[] = {
      {"5 cm cells, sparse", 0.05, 0.12, 8},
      {"5 cm cells, dense", 0.05, 0.3, 8},
      {"10 cm cells: a finer lattice per cell", 0.10, 0.2, 5},
      {"2 cm cells", 0.02, 0.08, 5},
  };
  const double radii[] = {0.04, 0.09, 0.17};
  std::mt19937 random{2024};
  std::uniform_int_distribution<int> side{1, 14};
  for (const Case& k : cases) {
    for (int m = 0; m < k.maps; ++m) {
      const RoomMap map = randomMap(random, side(random), side(random), k.cellSize, k.solid);
      SCOPED_TRACE(std::string{k.name} + ", map " + std::to_string(m) + " of " +
                   std::to_string(map.columns) + " x " + std::to_string(map.rows));
      std::vector<double> exact(map.cells.size());
      for (int r = 0; r < map.rows; ++r) {
        for (int c = 0; c < map.columns; ++c) {
          exact[at(c, r, map.columns)] =
              bruteClearance(map, (c + 0.5) * map.cellSize, (r + 0.5) * map.cellSize);
        }
      }
      const std::vector<float> clearance = cellClearances(map);
      ASSERT_EQ(clearance.size(), map.cells.size());
      for (std::size_t i = 0; i < exact.size(); ++i) ASSERT_NEAR(clearance[i], exact[i], 1e-6) << i;

      for (const double radius : radii) {
        SCOPED_TRACE("radius " + std::to_string(radius));
        // The start: a random cell centre where the body fits, or a blocked one if none is.
        std::vector<std::size_t> fits;
        for (std::size_t i = 0; i < exact.size(); ++i) {
          if (exact[i] > radius) fits.push_back(i);
        }
        const std::size_t start =
            fits.empty() ? random() % exact.size() : fits[random() % fits.size()];
        const double x =
            (static_cast<double>(start % static_cast<std::size_t>(map.columns)) + 0.5) *
            map.cellSize;
        const double y =
            (static_cast<double>(start / static_cast<std::size_t>(map.columns)) + 0.5) *
            map.cellSize;
        const int margin = 2;
        const FloorAnalysis floor = analyseFloor(map, radius, x, y, margin);
        const int stride = map.columns + 2 * margin;
        ASSERT_EQ(floor.clearance.size(), at(0, map.rows + 2 * margin, stride));
        const std::vector<std::uint8_t> expected =
            bruteReachable(map, radius, floor.latticeSpacing, x, y);
        std::size_t count = 0;
        for (int r = -margin; r < map.rows + margin; ++r) {
          for (int c = -margin; c < map.columns + margin; ++c) {
            const std::size_t cell = at(c + margin, r + margin, stride);
            const bool inside = c >= 0 && r >= 0 && c < map.columns && r < map.rows;
            if (!inside) {
              ASSERT_EQ(floor.clearance[cell], 0.0f);
              ASSERT_EQ(floor.reachable[cell], 0);
              continue;
            }
            const std::size_t i = at(c, r, map.columns);
            ASSERT_EQ(floor.clearance[cell], clearance[i]) << c << "," << r;
            // The clearance answers "does the body fit here" as the disc test over all cells does.
            const double cx = (c + 0.5) * map.cellSize, cy = (r + 0.5) * map.cellSize;
            for (const double body : {radius, 0.5 * radius}) {
              if (std::abs(exact[i] - body) < 1e-7) continue;  // a tie, which floats cannot settle
              ASSERT_EQ(discOverlapsObstacle(map, cx, cy, body), clearance[i] < body)
                  << c << "," << r << " body " << body;
            }
            // A hair either side of the clearance, where a wrong answer would show first.
            if (exact[i] > 0) {
              ASSERT_TRUE(discOverlapsObstacle(map, cx, cy, clearance[i] * (1 + 1e-6)));
              ASSERT_FALSE(discOverlapsObstacle(map, cx, cy, clearance[i] * (1 - 1e-6)));
            }
            ASSERT_EQ(floor.reachable[cell], expected[i]) << c << "," << r;
            count += floor.reachable[cell];
          }
        }
        EXPECT_EQ(floor.reachableCount, count);
      }
    }
  }
}

}  // namespace
}  // namespace dustwick::sim
