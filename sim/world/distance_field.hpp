#pragma once

#include <cstdint>
#include <vector>

namespace dustwick::sim {

// One line of the exact squared Euclidean distance transform of Felzenszwalb and Huttenlocher:
// d[q] = min over p of (q - p)^2 + f[p], for q and p in [0, n), in time linear in n, by the lower
// envelope of the parabolas rooted at each p. Every f[p] must be finite; distances are in whole
// steps, so the answers are exact integers (below 2^53).
//
// A separable transform of a grid is this along every column of the first pass's squared
// distances, then along every row; the world builds its grids a row at a time with it.
class SquaredDistanceLine {
 public:
  explicit SquaredDistanceLine(int n);
  // `f` and `d` hold n entries each and may not overlap.
  void transform(const std::int64_t* f, std::int64_t* d) const;

 private:
  int n_;
  mutable std::vector<int> v_;     // the parabolas of the envelope, by their roots
  mutable std::vector<double> g_;  // each one's height f + p * p over its root p
  mutable std::vector<double> z_;  // where each takes over from the one before
};

}  // namespace dustwick::sim
