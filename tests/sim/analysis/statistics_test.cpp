// The comparison's statistics against worked examples and against brute-force enumeration of the
// exact null distributions, written here apart from the module's dynamic programming.
#include "sim/analysis/statistics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace dustwick::sim::stats {
namespace {

// Midranks by counting: rank = (number below) + (number equal + 1) / 2.
std::vector<double> bruteRanks(const std::vector<double>& v) {
  std::vector<double> r;
  for (const double a : v) {
    double below = 0, equal = 0;
    for (const double b : v) {
      below += b < a;
      equal += b == a;
    }
    r.push_back(below + (equal + 1) / 2);
  }
  return r;
}

// Two-sided exact signed-rank p-value by trying every one of the 2^n sign patterns.
double bruteSignedRankP(const std::vector<double>& d) {
  std::vector<double> nonzero;
  for (const double x : d) {
    if (x != 0) nonzero.push_back(x);
  }
  if (nonzero.empty()) return 1;
  std::vector<double> magnitudes;
  for (const double x : nonzero) magnitudes.push_back(std::abs(x));
  const std::vector<double> r = bruteRanks(magnitudes);
  double observed = 0;
  for (std::size_t i = 0; i < r.size(); ++i) observed += nonzero[i] > 0 ? r[i] : 0;
  double below = 0, above = 0;
  const std::uint64_t patterns = std::uint64_t{1} << r.size();
  for (std::uint64_t mask = 0; mask < patterns; ++mask) {
    double w = 0;
    for (std::size_t i = 0; i < r.size(); ++i) w += (mask >> i & 1) ? r[i] : 0;
    below += w <= observed + 1e-9;
    above += w >= observed - 1e-9;
  }
  return std::min(1.0, 2 * std::min(below, above) / static_cast<double>(patterns));
}

// Two-sided exact rank-sum p-value by trying every choice of which values are the second sample.
double bruteRankSumP(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<double> all = x;
  all.insert(all.end(), y.begin(), y.end());
  const std::vector<double> r = bruteRanks(all);
  double observed = 0;
  for (std::size_t i = x.size(); i < all.size(); ++i) observed += r[i];
  double below = 0, above = 0, total = 0;
  for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << all.size()); ++mask) {
    if (static_cast<std::size_t>(std::popcount(mask)) != y.size()) continue;
    double w = 0;
    for (std::size_t i = 0; i < all.size(); ++i) w += (mask >> i & 1) ? r[i] : 0;
    ++total;
    below += w <= observed + 1e-9;
    above += w >= observed - 1e-9;
  }
  return std::min(1.0, 2 * std::min(below, above) / total);
}

TEST(Statistics, SignedRankWorkedExamples) {
  // Five positive differences: only 1 of the 32 sign patterns is as extreme on each side.
  const RankTest five = wilcoxonSignedRank({1.5, 2, 0.5, 3, 4});
  EXPECT_DOUBLE_EQ(five.p, 2.0 / 32);
  EXPECT_TRUE(five.exact);
  EXPECT_EQ(five.direction, 1);
  EXPECT_DOUBLE_EQ(five.estimate, 2.25);  // the 8th of 15 Walsh averages
  // With n = 5, P(T <= 0) = 1/32 > 0.025: no order statistic is far enough out.
  EXPECT_FALSE(five.low.has_value());
  EXPECT_FALSE(five.high.has_value());

  // Six negative differences: 2/64, and the interval's ends are the extreme Walsh averages.
  const RankTest six = wilcoxonSignedRank({-1, -2, -3, -4, -5, -6});
  EXPECT_DOUBLE_EQ(six.p, 2.0 / 64);
  EXPECT_EQ(six.direction, -1);
  EXPECT_DOUBLE_EQ(six.estimate, -3.5);
  ASSERT_TRUE(six.low && six.high);
  EXPECT_DOUBLE_EQ(*six.low, -6);
  EXPECT_DOUBLE_EQ(*six.high, -1);

  // All differences zero: no evidence of any change, and the interval pinned at 0.
  const RankTest none = wilcoxonSignedRank(std::vector<double>(12, 0.0));
  EXPECT_EQ(none.p, 1);
  EXPECT_EQ(none.direction, 0);
  EXPECT_EQ(none.used, 0u);
  ASSERT_TRUE(none.low && none.high);
  EXPECT_EQ(*none.low, 0);
  EXPECT_EQ(*none.high, 0);
}

TEST(Statistics, SignedRankMatchesEnumerationWithTiesAndZeros) {
  struct Case {
    const char* name;
    std::vector<double> d;
  };
  const std::vector<Case> cases = {
      {"mixed signs", {1.2, -0.4, 3.3, 2.1, -1.7, 0.9, 4.4, 2.5}},
      {"ties in magnitude", {1, -1, 2, 2, -2, 3, 3, 3, 4}},
      {"zeros dropped", {0, 0, 1, 2, -3, 4, 5, 0, 6}},
      {"whole-number counts", {-10, -10, -9, -2, 0, 1, -10, -4, -10, -3, -8, -10}},
      {"one pair", {-3}},
      {"balanced", {1, -1, 2, -2, 3, -3}},
  };
  for (const auto& c : cases) {
    const RankTest t = wilcoxonSignedRank(c.d);
    EXPECT_TRUE(t.exact) << c.name;
    EXPECT_NEAR(t.p, bruteSignedRankP(c.d), 1e-12) << c.name;
  }
}

TEST(Statistics, SignedRankIntervalIsTheWalshOrderStatisticInterval) {
  // Ten differences: the tie-free null of T has 1024 equally likely sign patterns; the largest c
  // with P(T <= c) <= 0.025 is found by counting them, and the interval is the (c+1)-th smallest
  // and largest Walsh averages, listed and sorted here.
  const std::vector<double> d = {0.8, -1.1, 2.6, 3.9, 1.4, -0.3, 2.2, 5.1, 0.7, 1.9};
  const std::size_t n = d.size();
  std::vector<int> counts(n * (n + 1) / 2 + 1, 0);
  for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << n); ++mask) {
    int t = 0;
    for (std::size_t i = 0; i < n; ++i) t += (mask >> i & 1) ? static_cast<int>(i + 1) : 0;
    ++counts[static_cast<std::size_t>(t)];
  }
  std::size_t c = 0;
  for (int cumulative = counts[0]; cumulative + counts[c + 1] <= 0.025 * 1024;) {
    cumulative += counts[++c];
  }
  std::vector<double> walsh;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i; j < n; ++j) walsh.push_back((d[i] + d[j]) / 2);
  }
  std::sort(walsh.begin(), walsh.end());
  const RankTest t = wilcoxonSignedRank(d);
  ASSERT_TRUE(t.low && t.high);
  EXPECT_EQ(c, 8u) << "the tabled lower critical value for n = 10 at 0.05 two-sided";
  EXPECT_DOUBLE_EQ(*t.low, walsh[c]);
  EXPECT_DOUBLE_EQ(*t.high, walsh[walsh.size() - 1 - c]);
  EXPECT_DOUBLE_EQ(t.estimate, walsh[27]);  // the middle one of 55
}

TEST(Statistics, SignedRankNormalApproximationAboveTheLimit) {
  // 60 differences with ties: W+ against n(n+1)/4 with the tie-corrected variance and a
  // continuity correction of 1/2, worked out here by hand.
  std::vector<double> d;
  for (int i = 0; i < 60; ++i) d.push_back((i % 7) - 2.0 + (i % 3 == 0 ? 0.5 : 0.0));
  const RankTest t = wilcoxonSignedRank(d);
  EXPECT_FALSE(t.exact);
  std::vector<double> nonzero, magnitudes;
  for (const double x : d) {
    if (x != 0) {
      nonzero.push_back(x);
      magnitudes.push_back(std::abs(x));
    }
  }
  const std::vector<double> r = bruteRanks(magnitudes);
  double w = 0;
  for (std::size_t i = 0; i < r.size(); ++i) w += nonzero[i] > 0 ? r[i] : 0;
  const auto m = static_cast<double>(nonzero.size());
  double ties = 0;
  for (const double a : magnitudes) {
    const double k = static_cast<double>(std::count(magnitudes.begin(), magnitudes.end(), a));
    ties += (k * k * k - k) / k;  // each tie group counted once over its k members
  }
  const double variance = m * (m + 1) * (2 * m + 1) / 24 - ties / 48;
  const double z = (std::abs(w - m * (m + 1) / 4) - 0.5) / std::sqrt(variance);
  EXPECT_NEAR(t.p, std::erfc(z / std::sqrt(2.0)), 1e-12);
  EXPECT_EQ(t.direction, 1);
}

TEST(Statistics, RankSumWorkedExamplesAndEnumeration) {
  // {1, 2} against {3, 4}: the second sample holds the top two ranks, 1 of C(4, 2) = 6 choices.
  const RankTest top = mannWhitney({1, 2}, {3, 4});
  EXPECT_DOUBLE_EQ(top.p, 2.0 / 6);
  EXPECT_EQ(top.direction, 1);
  EXPECT_DOUBLE_EQ(top.estimate, 2);  // differences 1, 2, 2, 3
  // Five against five, fully separated: 2 / C(10, 5) = 2/252.
  const RankTest apart = mannWhitney({1, 2, 3, 4, 5}, {6, 7, 8, 9, 10});
  EXPECT_DOUBLE_EQ(apart.p, 2.0 / 252);
  struct Case {
    const char* name;
    std::vector<double> x, y;
  };
  const std::vector<Case> cases = {
      {"no ties", {3.1, 4.7, 1.2, 5.5, 2.0}, {6.3, 4.9, 7.7, 5.0, 3.3, 8.1}},
      {"ties across samples", {10, 10, 9, 4, 10, 2}, {0, 1, 0, 10, 3, 0, 2}},
      {"all equal", {5, 5, 5}, {5, 5}},
      {"one each", {1}, {2}},
      {"unequal sizes", {0.5, 0.7, 0.9, 1.1, 1.3, 1.5, 1.7, 1.9, 2.1}, {1.0, 2.0, 2.2}},
  };
  for (const auto& c : cases) {
    const RankTest t = mannWhitney(c.x, c.y);
    EXPECT_TRUE(t.exact) << c.name;
    EXPECT_NEAR(t.p, bruteRankSumP(c.x, c.y), 1e-12) << c.name;
  }
}

TEST(Statistics, RankSumIntervalAndShiftFromAllDifferences) {
  const std::vector<double> x = {3.1, 4.7, 1.2, 5.5, 2.0, 4.1, 3.8, 2.9};
  const std::vector<double> y = {6.3, 4.9, 7.7, 5.0, 3.3, 8.1, 5.9, 6.6};
  // The tie-free null of U for 8 and 8: every choice of 8 ranks of 16, counted.
  std::vector<double> counts(65, 0);
  for (std::uint32_t mask = 0; mask < (1u << 16); ++mask) {
    if (std::popcount(mask) != 8) continue;
    int sum = 0;
    for (int i = 0; i < 16; ++i) sum += (mask >> i & 1) ? i + 1 : 0;
    ++counts[static_cast<std::size_t>(sum - 36)];
  }
  std::size_t c = 0;
  for (double cumulative = counts[0]; cumulative + counts[c + 1] <= 0.025 * 12870;) {
    cumulative += counts[++c];
  }
  std::vector<double> differences;
  for (const double b : y) {
    for (const double a : x) differences.push_back(b - a);
  }
  std::sort(differences.begin(), differences.end());
  const RankTest t = mannWhitney(x, y);
  EXPECT_EQ(c, 13u) << "the tabled lower critical value of U for 8 and 8 at 0.05 two-sided";
  ASSERT_TRUE(t.low && t.high);
  EXPECT_DOUBLE_EQ(*t.low, differences[c]);
  EXPECT_DOUBLE_EQ(*t.high, differences[differences.size() - 1 - c]);
  EXPECT_DOUBLE_EQ(t.estimate, (differences[31] + differences[32]) / 2);
}

TEST(Statistics, KthPairwiseValuesMatchSortedLists) {
  std::mt19937_64 random{7};
  std::uniform_int_distribution<int> value{-20, 20};
  for (int round = 0; round < 20; ++round) {
    std::vector<double> a(static_cast<std::size_t>(1 + round % 9)),
        b(static_cast<std::size_t>(1 + round % 5));
    for (auto& v : a) v = value(random) / 4.0;  // duplicates on purpose
    for (auto& v : b) v = value(random) / 3.0;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<double> walsh, differences;
    for (std::size_t i = 0; i < a.size(); ++i) {
      for (std::size_t j = i; j < a.size(); ++j) walsh.push_back(a[i] + a[j]);
      for (const double y : b) differences.push_back(y - a[i]);
    }
    std::sort(walsh.begin(), walsh.end());
    std::sort(differences.begin(), differences.end());
    for (std::size_t k = 0; k < walsh.size(); ++k) EXPECT_EQ(kthWalshSum(a, k + 1), walsh[k]);
    for (std::size_t k = 0; k < differences.size(); ++k) {
      EXPECT_EQ(kthDifference(a, b, k + 1), differences[k]);
    }
  }
}

TEST(Statistics, ExactTestsOfProportions) {
  // Fisher's tea-tasting table: P = 1/70, 16/70, 36/70, 16/70, 1/70 for 0..4 right; the tables no
  // more likely than 3 right sum to 34/70.
  EXPECT_NEAR(fisherExact(3, 1, 1, 3), 34.0 / 70, 1e-12);
  EXPECT_NEAR(fisherExact(4, 0, 0, 4), 2.0 / 70, 1e-12);
  EXPECT_NEAR(fisherExact(2, 2, 2, 2), 1.0, 1e-12);
  EXPECT_NEAR(fisherExact(0, 5, 0, 7), 1.0, 1e-12);
  // 1 stuck of 10 against 7 of 10: hypergeometric over 8 stuck in 20, listed by hand below.
  double p = 0;
  const auto choose = [](double n, double k) {
    return std::exp(std::lgamma(n + 1) - std::lgamma(k + 1) - std::lgamma(n - k + 1));
  };
  const double observed = choose(10, 1) * choose(10, 7) / choose(20, 8);
  for (int x = 0; x <= 8; ++x) {
    const double q = choose(10, x) * choose(10, 8 - x) / choose(20, 8);
    if (q <= observed * (1 + 1e-9)) p += q;
  }
  EXPECT_NEAR(fisherExact(1, 9, 7, 3), p, 1e-12);
  EXPECT_NEAR(p, 0.0197666, 1e-6);

  // McNemar: 6 discordant pairs all one way, 2/64; 1 against 5, 2 * 7/64; none, 1.
  EXPECT_DOUBLE_EQ(mcNemarExact(0, 6), 2.0 / 64);
  EXPECT_NEAR(mcNemarExact(1, 5), 14.0 / 64, 1e-12);
  EXPECT_NEAR(mcNemarExact(5, 1), 14.0 / 64, 1e-12);
  EXPECT_EQ(mcNemarExact(0, 0), 1);
  EXPECT_EQ(mcNemarExact(3, 3), 1);
}

TEST(Statistics, HolmAdjustsStepDownAndKeepsOrder) {
  const std::vector<double> adjusted = holm({0.01, 0.04, 0.03, 0.005});
  // Sorted: 0.005 * 4 = 0.02, 0.01 * 3 = 0.03, 0.03 * 2 = 0.06, 0.04 * 1 -> max(0.06, 0.04).
  const std::vector<double> expected = {0.03, 0.06, 0.06, 0.02};
  ASSERT_EQ(adjusted.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(adjusted[i], expected[i], 1e-15);
  EXPECT_EQ(holm({0.9, 0.8})[0], 1.0) << "capped at 1";
  EXPECT_TRUE(holm({}).empty());
}

}  // namespace
}  // namespace dustwick::sim::stats
