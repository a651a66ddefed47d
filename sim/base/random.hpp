#pragma once

#include <cstdint>

namespace dustwick::sim {

// A seeded stream of random numbers: splitmix64, a small, well-mixed generator whose output is
// the same on every platform, so that a seed reproduces a run anywhere. Every random draw of the
// simulator (flickering faults, random starts) and of the benchmarks' generated maps comes from
// one of these.
class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_{seed} {}

  // The next 64 random bits.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  // A number in [0, 1), from the top 53 bits of the next draw: every double it can return is
  // equally likely.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

}  // namespace dustwick::sim
