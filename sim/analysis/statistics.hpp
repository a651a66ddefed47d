#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace dustwick::sim::stats {

// Rank tests and exact tests for comparing two batches of runs. Nothing here assumes normal
// figures: coverage, back-offs and pushing time are skewed, bounded and full of ties.
//
// Conventions, the same everywhere:
//   - Two-sided p-values. An exact p-value is twice the smaller tail of the exact null
//     distribution (observed value included), capped at 1.
//   - Ties get midranks. The exact distributions are the permutation distributions of the ranks
//     actually observed (midranks included), so ties do not force the normal approximation.
//   - Up to kExactLimit observations (pairs for the signed-rank test, both samples together for
//     the rank-sum test) p-values are exact; above it the normal approximation with the tie
//     correction of the variance and a continuity correction of 1/2 is used.
//   - Signed-rank test: zero differences are dropped before ranking (Wilcoxon's method).
//   - Confidence intervals are the order-statistic intervals that invert the tests: Walsh
//     averages (d_i + d_j) / 2, i <= j, of all paired differences (zeros included), or all
//     differences new_j - old_i. Their critical value comes from the tie-free null distribution
//     (exact up to kExactLimit, else normal with continuity correction). When even the extreme
//     order statistics are not far enough out (very few runs), the interval is unbounded.
inline constexpr std::size_t kExactLimit = 50;

struct RankTest {
  double estimate = 0;        // Hodges-Lehmann: median of the Walsh averages, or of all differences
  std::optional<double> low;  // the confidence interval's ends; none: unbounded on that side
  std::optional<double> high;
  double p = 1;          // two-sided
  bool exact = true;     // p from the exact distribution, not the normal approximation
  int direction = 0;     // +1: the second sample tends higher, -1: lower, 0: neither
  std::size_t used = 0;  // nonzero differences (signed-rank) or all values (rank-sum)
};

// Wilcoxon signed-rank test of paired differences (new minus old) against a location of 0.
// The estimate is the one-sample Hodges-Lehmann estimate, the median of the Walsh averages: the
// centre of the interval, where the plain median of the differences may even lie outside it.
RankTest wilcoxonSignedRank(const std::vector<double>& differences, double confidence = 0.95);

// Mann-Whitney U (Wilcoxon rank-sum) test of `second` against `first`. The estimate is the
// Hodges-Lehmann shift, the median of all differences second_j - first_i. Both must be non-empty.
RankTest mannWhitney(const std::vector<double>& first, const std::vector<double>& second,
                     double confidence = 0.95);

// Fisher's exact test of the 2x2 table [[a, b], [c, d]], two-sided: the probability, given the
// margins, of every table no more likely than the observed one (a relative tolerance of 1e-7
// keeps tables exactly as likely from being lost to rounding).
double fisherExact(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d);

// McNemar's exact test: of the pairs that disagree, `b` went one way and `c` the other; two-sided
// binomial test of b against Binomial(b + c, 1/2).
double mcNemarExact(std::uint64_t b, std::uint64_t c);

// Holm's step-down adjusted p-values, in the order given: a hypothesis is rejected at level
// alpha when its adjusted p-value is at most alpha, which keeps the family-wise error rate at
// alpha over all of them.
std::vector<double> holm(const std::vector<double>& p);

// The median; the mean of the two middle values for an even count. `values` must be non-empty.
double median(std::vector<double> values);

// The k-th smallest (from 1) of the n (n + 1) / 2 Walsh sums d_i + d_j, i <= j, and of the
// m n differences second_j - first_i, without listing them: a search over the values with an
// O(n) count per step. Exposed for tests.
double kthWalshSum(const std::vector<double>& sortedValues, std::uint64_t k);
double kthDifference(const std::vector<double>& sortedFirst,
                     const std::vector<double>& sortedSecond, std::uint64_t k);

}  // namespace dustwick::sim::stats
