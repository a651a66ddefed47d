#include "sim/analysis/statistics.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace dustwick::sim::stats {

namespace {

// Φ^-1(1 - a) for the two-sided confidence levels a run comparison uses; Acklam's rational
// approximation, refined by one Newton step on erfc (error far below 1e-9).
double upperQuantile(double a) {
  const double p = 1 - a;
  static constexpr double A[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                                 -2.759285104469687e+02, 1.383577518672690e+02,
                                 -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double B[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                                 -1.556989798598866e+02, 6.680131188771972e+01,
                                 -1.328068155288572e+01};
  static constexpr double C[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                                 -2.400758277161838e+00, -2.549732539343734e+00,
                                 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double D[] = {7.784695709041462e-03, 3.224671290700398e-01,
                                 2.445134137142996e+00, 3.754408661907416e+00};
  double x;
  if (p < 0.02425) {
    const double q = std::sqrt(-2 * std::log(p));
    x = (((((C[0] * q + C[1]) * q + C[2]) * q + C[3]) * q + C[4]) * q + C[5]) /
        ((((D[0] * q + D[1]) * q + D[2]) * q + D[3]) * q + 1);
  } else if (p <= 1 - 0.02425) {
    const double q = p - 0.5, r = q * q;
    x = (((((A[0] * r + A[1]) * r + A[2]) * r + A[3]) * r + A[4]) * r + A[5]) * q /
        (((((B[0] * r + B[1]) * r + B[2]) * r + B[3]) * r + B[4]) * r + 1);
  } else {
    const double q = std::sqrt(-2 * std::log(1 - p));
    x = -(((((C[0] * q + C[1]) * q + C[2]) * q + C[3]) * q + C[4]) * q + C[5]) /
        ((((D[0] * q + D[1]) * q + D[2]) * q + D[3]) * q + 1);
  }
  const double e = 0.5 * std::erfc(-x / std::sqrt(2.0)) - p;
  const double u = e * std::sqrt(2 * std::acos(-1.0)) * std::exp(x * x / 2);
  return x - u / (1 + x * u / 2);
}

// Two-sided p-value of a statistic whose null is approximately normal.
double normalP(double statistic, double mean, double variance) {
  if (variance <= 0) return 1;
  const double z = std::max(std::abs(statistic - mean) - 0.5, 0.0) / std::sqrt(variance);
  return std::min(1.0, std::erfc(z / std::sqrt(2.0)));
}

// Midranks (from 1) of `values`, in their order, and the tie correction sum of t^3 - t.
std::vector<double> midranks(const std::vector<double>& values, double& tieSum) {
  std::vector<std::size_t> order(values.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
  std::vector<double> ranks(values.size());
  tieSum = 0;
  for (std::size_t i = 0; i < order.size();) {
    std::size_t j = i;
    while (j + 1 < order.size() && values[order[j + 1]] == values[order[i]]) ++j;
    const double rank = (static_cast<double>(i + 1) + static_cast<double>(j + 1)) / 2;
    for (std::size_t k = i; k <= j; ++k) ranks[order[k]] = rank;
    const auto t = static_cast<double>(j - i + 1);
    tieSum += t * t * t - t;
    i = j + 1;
  }
  return ranks;
}

// Twice the smaller tail at `observed` of a distribution given as counts per value, capped at 1.
double twoSidedExact(const std::vector<double>& counts, std::size_t observed) {
  const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
  double below = 0, above = 0;
  for (std::size_t s = 0; s < counts.size(); ++s) {
    if (s <= observed) below += counts[s];
    if (s >= observed) above += counts[s];
  }
  return std::min(1.0, 2 * std::min(below, above) / total);
}

// Counts of each total of the given whole-number scores over all 2^n choices of subset: the
// signed-rank statistic's null distribution, each sign equally likely.
std::vector<double> subsetSumCounts(const std::vector<std::size_t>& scores) {
  const std::size_t total = std::accumulate(scores.begin(), scores.end(), std::size_t{0});
  std::vector<double> counts(total + 1, 0.0);
  counts[0] = 1;
  std::size_t reach = 0;
  for (const std::size_t s : scores) {
    reach += s;
    for (std::size_t v = reach + 1; v-- > s;) counts[v] += counts[v - s];
  }
  return counts;
}

// Counts of each total of the given scores over all subsets of exactly `size` of them: the
// rank-sum statistic's null distribution, each choice of which runs are "second" equally likely.
std::vector<double> fixedSizeSubsetSumCounts(const std::vector<std::size_t>& scores,
                                             std::size_t size) {
  const std::size_t total = std::accumulate(scores.begin(), scores.end(), std::size_t{0});
  // ways[k][v]: subsets of k of the scores seen so far with total v.
  std::vector<std::vector<double>> ways(size + 1, std::vector<double>(total + 1, 0.0));
  ways[0][0] = 1;
  std::size_t seen = 0;
  for (const std::size_t s : scores) {
    ++seen;
    for (std::size_t k = std::min(size, seen); k >= 1; --k) {
      for (std::size_t v = total + 1; v-- > s;) ways[k][v] += ways[k - 1][v - s];
    }
  }
  return ways[size];
}

// The largest c with P(T <= c) <= tail for a statistic with the given null counts per value, or
// none when even P(T <= 0) exceeds it.
std::optional<std::uint64_t> lowerCritical(const std::vector<double>& counts, double tail) {
  const double total = std::accumulate(counts.begin(), counts.end(), 0.0);
  double cumulative = 0;
  std::optional<std::uint64_t> c;
  for (std::size_t v = 0; v < counts.size(); ++v) {
    cumulative += counts[v];
    if (cumulative / total > tail) break;
    c = v;
  }
  return c;
}

std::optional<std::uint64_t> normalLowerCritical(double mean, double variance, double tail) {
  const double c = std::floor(mean - upperQuantile(tail) * std::sqrt(variance) - 0.5);
  if (c < 0) return std::nullopt;
  return static_cast<std::uint64_t>(c);
}

// Doubles mapped to unsigned integers in the same order, so that a binary search over the keys
// visits every double between two values.
std::uint64_t orderKey(double x) {
  const auto bits = std::bit_cast<std::uint64_t>(x + 0.0);  // -0 as +0
  return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
}
double fromOrderKey(std::uint64_t key) {
  return std::bit_cast<double>(key >> 63 ? key & ~(std::uint64_t{1} << 63) : ~key);
}

// The smallest double t in [low, high] with countAtMost(t) >= k; countAtMost is monotone and
// jumps only at attained values, so t is one of them.
template <typename Count>
double smallestReaching(double low, double high, std::uint64_t k, const Count& countAtMost) {
  std::uint64_t lo = orderKey(low), hi = orderKey(high);
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (countAtMost(fromOrderKey(mid)) >= k) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return fromOrderKey(lo);
}

double logChoose(double n, double k) {
  return std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1);
}

}  // namespace

double median(std::vector<double> values) {
  if (values.empty()) throw std::invalid_argument{"median of nothing"};
  const std::size_t n = values.size();
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n / 2),
                   values.end());
  const double upper = values[n / 2];
  if (n % 2) return upper;
  const double lower =
      *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n / 2));
  return lower + (upper - lower) / 2;
}

double kthWalshSum(const std::vector<double>& d, std::uint64_t k) {
  const std::size_t n = d.size();
  auto countAtMost = [&](double t) {
    std::uint64_t count = 0;
    std::size_t j = n;  // one past the largest partner of d[i] whose sum is at most t
    for (std::size_t i = 0; i < n; ++i) {
      while (j > 0 && d[i] + d[j - 1] > t) --j;
      if (j <= i) break;
      count += j - i;
    }
    return count;
  };
  return smallestReaching(d.front() + d.front(), d.back() + d.back(), k, countAtMost);
}

double kthDifference(const std::vector<double>& x, const std::vector<double>& y, std::uint64_t k) {
  auto countAtMost = [&](double t) {
    std::uint64_t count = 0;
    std::size_t i = 0;  // the first x[i] with y[j] - x[i] <= t
    for (const double yj : y) {
      while (i < x.size() && yj - x[i] > t) ++i;
      count += x.size() - i;
    }
    return count;
  };
  return smallestReaching(y.front() - x.back(), y.back() - x.front(), k, countAtMost);
}

RankTest wilcoxonSignedRank(const std::vector<double>& differences, double confidence) {
  RankTest r;
  if (differences.empty()) return r;

  // The interval over all differences, zeros included: identical runs pin it at 0.
  std::vector<double> sorted = differences;
  std::sort(sorted.begin(), sorted.end());
  const std::uint64_t n = sorted.size();
  const std::uint64_t walsh = n * (n + 1) / 2;
  const double tail = (1 - confidence) / 2;
  std::optional<std::uint64_t> c;
  if (n <= kExactLimit) {
    std::vector<std::size_t> ranks(n);
    std::iota(ranks.begin(), ranks.end(), std::size_t{1});
    c = lowerCritical(subsetSumCounts(ranks), tail);
  } else {
    const auto nd = static_cast<double>(n);
    c = normalLowerCritical(nd * (nd + 1) / 4, nd * (nd + 1) * (2 * nd + 1) / 24, tail);
  }
  if (c && *c < walsh - *c) {
    r.low = kthWalshSum(sorted, *c + 1) / 2;
    r.high = kthWalshSum(sorted, walsh - *c) / 2;
  }
  // The Hodges-Lehmann estimate: the median of the Walsh averages, the centre of that interval.
  const double upper = kthWalshSum(sorted, walsh / 2 + 1);
  r.estimate = (walsh % 2 ? upper : (kthWalshSum(sorted, walsh / 2) + upper) / 2) / 2;

  std::vector<double> nonzero;
  for (const double d : differences) {
    if (d != 0) nonzero.push_back(d);
  }
  r.used = nonzero.size();
  if (nonzero.empty()) return r;  // every pair equal: no evidence of any change, p = 1
  std::vector<double> magnitudes;
  for (const double d : nonzero) magnitudes.push_back(std::abs(d));
  double tieSum = 0;
  const std::vector<double> ranks = midranks(magnitudes, tieSum);
  double positive = 0;
  for (std::size_t i = 0; i < nonzero.size(); ++i) {
    if (nonzero[i] > 0) positive += ranks[i];
  }
  const auto m = static_cast<double>(nonzero.size());
  const double mean = m * (m + 1) / 4;
  r.direction = positive > mean ? 1 : positive < mean ? -1 : 0;
  r.exact = nonzero.size() <= kExactLimit;
  if (r.exact) {
    // Midranks are whole or halves: doubled, the statistic and its distribution are whole.
    std::vector<std::size_t> doubled;
    for (const double rank : ranks) doubled.push_back(static_cast<std::size_t>(2 * rank));
    r.p = twoSidedExact(subsetSumCounts(doubled), static_cast<std::size_t>(2 * positive));
  } else {
    r.p = normalP(positive, mean, m * (m + 1) * (2 * m + 1) / 24 - tieSum / 48);
  }
  return r;
}

RankTest mannWhitney(const std::vector<double>& first, const std::vector<double>& second,
                     double confidence) {
  if (first.empty() || second.empty()) throw std::invalid_argument{"a rank-sum test of nothing"};
  RankTest r;
  std::vector<double> x = first, y = second;
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  const std::uint64_t m = x.size(), n = y.size();
  const std::uint64_t pairs = m * n;
  r.used = m + n;
  r.exact = m + n <= kExactLimit;
  const double md = static_cast<double>(m), nd = static_cast<double>(n), big = md + nd;

  // Hodges-Lehmann: the median of the m n differences.
  const double upper = kthDifference(x, y, pairs / 2 + 1);
  r.estimate = pairs % 2 ? upper : (kthDifference(x, y, pairs / 2) + upper) / 2;

  const double tail = (1 - confidence) / 2;
  std::optional<std::uint64_t> c;
  if (r.exact) {
    // The tie-free U = rank sum of the second sample - n (n + 1) / 2.
    std::vector<std::size_t> ranks(m + n);
    std::iota(ranks.begin(), ranks.end(), std::size_t{1});
    const std::vector<double> sums = fixedSizeSubsetSumCounts(ranks, n);
    c = lowerCritical(std::vector<double>(
                          sums.begin() + static_cast<std::ptrdiff_t>(n * (n + 1) / 2), sums.end()),
                      tail);
  } else {
    c = normalLowerCritical(md * nd / 2, md * nd * (big + 1) / 12, tail);
  }
  if (c && *c < pairs - *c) {
    r.low = kthDifference(x, y, *c + 1);
    r.high = kthDifference(x, y, pairs - *c);
  }

  std::vector<double> all = first;
  all.insert(all.end(), second.begin(), second.end());
  double tieSum = 0;
  const std::vector<double> ranks = midranks(all, tieSum);
  double rankSum = 0;
  for (std::size_t i = first.size(); i < all.size(); ++i) rankSum += ranks[i];
  const double u = rankSum - nd * (nd + 1) / 2;
  const double mean = md * nd / 2;
  r.direction = u > mean ? 1 : u < mean ? -1 : 0;
  if (r.exact) {
    std::vector<std::size_t> doubled;
    for (const double rank : ranks) doubled.push_back(static_cast<std::size_t>(2 * rank));
    r.p = twoSidedExact(fixedSizeSubsetSumCounts(doubled, second.size()),
                        static_cast<std::size_t>(2 * rankSum));
  } else {
    const double variance = md * nd / 12 * ((big + 1) - tieSum / (big * (big - 1)));
    r.p = normalP(u, mean, variance);
  }
  return r;
}

double fisherExact(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
  const auto row1 = static_cast<double>(a + b), row2 = static_cast<double>(c + d);
  const auto col1 = static_cast<double>(a + c);
  const double n = row1 + row2;
  // P(top-left = x) given the margins: hypergeometric.
  auto logP = [&](double x) {
    return logChoose(row1, x) + logChoose(row2, col1 - x) - logChoose(n, col1);
  };
  const double low = std::max(0.0, col1 - row2), high = std::min(row1, col1);
  const double observed = logP(static_cast<double>(a));
  double p = 0;
  for (double x = low; x <= high; ++x) {
    const double lp = logP(x);
    if (lp <= observed + 1e-7) p += std::exp(lp);
  }
  return std::min(1.0, p);
}

double mcNemarExact(std::uint64_t b, std::uint64_t c) {
  const auto n = static_cast<double>(b + c);
  if (b + c == 0) return 1;
  const auto smaller = static_cast<double>(std::min(b, c));
  double tail = 0;
  for (double i = 0; i <= smaller; ++i) tail += std::exp(logChoose(n, i) - n * std::log(2.0));
  return std::min(1.0, 2 * tail);
}

std::vector<double> holm(const std::vector<double>& p) {
  std::vector<std::size_t> order(p.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return p[a] < p[b]; });
  std::vector<double> adjusted(p.size());
  double running = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto factor = static_cast<double>(p.size() - i);
    running = std::max(running, std::min(1.0, factor * p[order[i]]));
    adjusted[order[i]] = running;
  }
  return adjusted;
}

}  // namespace dustwick::sim::stats
