#include "sim/world/distance_field.hpp"

#include <cstddef>

namespace dustwick::sim {

SquaredDistanceLine::SquaredDistanceLine(int n)
    : n_{n},
      v_(static_cast<std::size_t>(n)),
      g_(static_cast<std::size_t>(n)),
      z_(static_cast<std::size_t>(n) + 1) {}

void SquaredDistanceLine::transform(const std::int64_t* f, std::int64_t* d) const {
  if (n_ <= 0) return;
  int* v = v_.data();
  double* g = g_.data();
  double* z = z_.data();
  // The envelope is worked out in double: f + q * q stays below 2^53, so the differences are
  // exact and only the division rounds, which at worst hands a tie to the other parabola. Each
  // parabola of the envelope keeps f + p * p beside its root, so that popping it costs one
  // subtraction and one division.
  int k = 0;
  v[0] = 0;
  g[0] = static_cast<double>(f[0]);
  z[0] = -1e300;
  for (int q = 1; q < n_; ++q) {
    const double fq = static_cast<double>(f[q]) + static_cast<double>(q) * q;
    double s = 0;
    while (k >= 0) {
      s = (fq - g[k]) / (2.0 * (q - v[k]));
      if (s > z[k]) break;
      --k;
    }
    ++k;
    v[k] = q;
    g[k] = fq;
    z[k] = k == 0 ? -1e300 : s;
  }
  z[k + 1] = 1e300;
  int j = 0;
  for (int q = 0; q < n_; ++q) {
    const double at = q;
    while (z[j + 1] < at) ++j;
    const std::int64_t step = q - v[j];
    d[q] = step * step + f[v[j]];
  }
}

}  // namespace dustwick::sim
