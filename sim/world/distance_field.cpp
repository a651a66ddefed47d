#include "sim/world/distance_field.hpp"

#include <algorithm>
#include <cstddef>

namespace dustwick::sim {

namespace {

// One line of the transform: d[q] = min over p of (q - p)^2 + f[p], by the lower envelope of the
// parabolas rooted at each source p. `v` and `z` are scratch of n and n + 1 entries. Points
// without a source are left out of the envelope, which keeps every value finite.
// The envelope is worked out in double: q * q outgrows a float's exact integers on long lines.
// Writes d[k] for the points q = offset + k * step only.
void transformLine(const float* f, float* d, int n, int* v, double* z, int offset = 0,
                   int step = 1) {
  int k = -1;
  for (int q = 0; q < n; ++q) {
    if (f[q] >= kNoSource) continue;
    const double fq = f[q] + static_cast<double>(q) * q;
    double s = 0;
    while (k >= 0) {
      const int p = v[k];
      s = (fq - (f[p] + static_cast<double>(p) * p)) / (2.0 * (q - p));
      if (s > z[k]) break;
      --k;
    }
    ++k;
    v[k] = q;
    z[k] = k == 0 ? -1e300 : s;
  }
  const int outputs = (n - offset + step - 1) / step;
  if (k < 0) {
    std::fill(d, d + outputs, kNoSource);
    return;
  }
  z[k + 1] = 1e300;
  int j = 0;
  for (int out = 0; out < outputs; ++out) {
    const int q = offset + out * step;
    while (z[j + 1] < q) ++j;
    const double distance = q - v[j];
    d[out] = static_cast<float>(distance * distance + f[v[j]]);
  }
}

}  // namespace

void squaredDistanceTransform(std::vector<float>& grid, int width, int height) {
  const int longest = std::max(width, height);
  std::vector<int> v(static_cast<std::size_t>(longest));
  std::vector<double> z(static_cast<std::size_t>(longest) + 1);
  std::vector<float> in(static_cast<std::size_t>(longest)), out(in.size());
  const auto w = static_cast<std::size_t>(width);
  // Columns first, through a copy so that each line is contiguous, then rows in place.
  for (std::size_t x = 0; x < w; ++x) {
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) in[y] = grid[y * w + x];
    transformLine(in.data(), out.data(), height, v.data(), z.data());
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) grid[y * w + x] = out[y];
  }
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    std::copy_n(grid.begin() + static_cast<std::ptrdiff_t>(y * w), w, in.begin());
    transformLine(in.data(), grid.data() + y * w, width, v.data(), z.data());
  }
}

std::vector<float> squaredDistanceSampled(const std::vector<float>& grid, int width, int height,
                                          int offset, int step) {
  const int columns = (width - offset + step - 1) / step;
  const int rows = (height - offset + step - 1) / step;
  const int longest = std::max(width, height);
  std::vector<int> v(static_cast<std::size_t>(longest));
  std::vector<double> z(static_cast<std::size_t>(longest) + 1);
  // Rows first, keeping only the sampled columns, then those columns, keeping the sampled rows.
  const auto c = static_cast<std::size_t>(columns);
  std::vector<float> partial(c * static_cast<std::size_t>(height));
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    transformLine(grid.data() + y * static_cast<std::size_t>(width), partial.data() + y * c, width,
                  v.data(), z.data(), offset, step);
  }
  std::vector<float> in(static_cast<std::size_t>(height)), out(static_cast<std::size_t>(rows));
  std::vector<float> result(c * static_cast<std::size_t>(rows));
  for (std::size_t x = 0; x < c; ++x) {
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) in[y] = partial[y * c + x];
    transformLine(in.data(), out.data(), height, v.data(), z.data(), offset, step);
    for (std::size_t y = 0; y < static_cast<std::size_t>(rows); ++y) result[y * c + x] = out[y];
  }
  return result;
}

}  // namespace dustwick::sim
