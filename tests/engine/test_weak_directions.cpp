// The correction of a nearly singular system against its closed form. The
// scaled normal matrix is block diagonal: pairs of unknowns [[1, c], [c, 1]]
// with eigenvectors (1, 1)/√2 (value 1 + c) and (1, -1)/√2 (value 1 - c), and
// possibly one unknown alone (value 1). The right-hand side has the parts p+
// and p- along a pair's eigenvectors (p alone): a direction of value λ gains
// p² / λ of the sum of squares, and the correction along it is p / λ. The
// unknowns are in units up to ten million times apart (N = D M D).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/weak_directions.h"

namespace {

struct Pair {
  double c, plus, minus;
};

struct Case {
  const char* name;
  int pairs;
  Pair pair[4];
  bool lone;  // one more unknown, uncoupled, with the part `alone`
  double alone;
  int result;
};

// p² / λ of the weak directions over that of all, for the rows' comments:
// ε = 1 - c is the weak value, the other is 2 - ε.
const Case kCases[] = {
    // Weak gain 0.01 of 0.51: the weak part is left out.
    {"weak, little gain", 1, {{1.0 - 1e-14, 1.0, 1e-8}}, false, 0.0, kWeakDirectionsLeftOut},
    // Weak gain 1 of 1.5: the whole correction stays.
    {"weak, most of the gain", 1, {{1.0 - 1e-14, 1.0, 1e-7}}, false, 0.0, kWeakDirectionsKept},
    // ε = 1e-6 lies above (0.5")² = 5.9e-12: no direction is weak.
    {"not weak", 1, {{1.0 - 1e-6, 1.0, 1e-8}}, false, 0.0, kNoWeakDirection},
    // ε = 1e-11 lies above (0.5")² but below (0.5")² of the largest value, 2 - ε.
    {"weak against the largest value", 1, {{1.0 - 1e-11, 1.0, 1e-8}}, false, 0.0, kWeakDirectionsLeftOut},
    {"not weak against the largest value", 1, {{1.0 - 1.3e-11, 1.0, 1e-8}}, false, 0.0, kNoWeakDirection},
    // The share of the weak gain on either side of a tenth: 0.2099 of 2.2099
    // (9.5 %) and 0.05866 of 0.55866 (10.5 %).
    {"weak, gain just below a tenth", 1, {{1.0 - 1e-13, 2.0, 1.44893e-7}}, false, 0.0, kWeakDirectionsLeftOut},
    {"weak, gain just above a tenth", 1, {{1.0 - 1e-13, 1.0, 7.65893e-8}}, false, 0.0, kWeakDirectionsKept},
    // A value below nought (rounding of a nearly singular matrix) gains nothing.
    {"negative value", 1, {{1.0 + 1e-14, 1.0, 1e-7}}, false, 0.0, kWeakDirectionsLeftOut},
    // Nine unknowns, the most a fit solves: eight strong directions kept.
    {"nine unknowns",
     4,
     {{1.0 - 1e-13, 0.8, 1e-9}, {0.3, -1.7, 0.6}, {-0.5, 2.5, -0.4}, {0.9, 0.7, 1.1}},
     true,
     1.3,
     kWeakDirectionsLeftOut},
};

TEST(WeakDirections, LeftOutOnlyWhileTheyBringLittleOfTheGain) {
  const double d[9] = {1e3, 1e-2, 10.0, 0.1, 1e4, 1e-3, 1.0, 100.0, 1e-2};  // the unknowns' scales
  const double r = 1.0 / std::sqrt(2.0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const int m = 2 * c.pairs + (c.lone ? 1 : 0);
    // As the fit holds it: rows for nine unknowns, those beyond m nought.
    double N[CTessaruneLib::kMaxNormalUnknowns][CTessaruneLib::kNormalRowDoubles] = {};
    double scaledB[9] = {}, expected[9] = {};
    double largest = c.lone ? 1.0 : 0.0;
    for (int b = 0; b < c.pairs; ++b) largest = std::max(largest, 1.0 + std::fabs(c.pair[b].c));
    for (int b = 0; b < c.pairs; ++b) {
      const Pair& p = c.pair[b];
      const int j = 2 * b;
      N[j][j] = N[j + 1][j + 1] = 1.0;
      N[j][j + 1] = N[j + 1][j] = p.c;
      scaledB[j] = r * (p.plus + p.minus);
      scaledB[j + 1] = r * (p.plus - p.minus);
      const double values[2] = {1.0 + p.c, 1.0 - p.c}, parts[2] = {p.plus, p.minus}, sign[2] = {1.0, -1.0};
      for (int v = 0; v < 2; ++v) {
        if (values[v] < kWeakEigenRatio * largest) continue;
        expected[j] += r * parts[v] / values[v];
        expected[j + 1] += sign[v] * r * parts[v] / values[v];
      }
    }
    if (c.lone) {
      N[m - 1][m - 1] = 1.0;
      scaledB[m - 1] = expected[m - 1] = c.alone;
    }
    for (int j = 0; j < m; ++j) {
      for (int k = 0; k < m; ++k) N[j][k] *= d[j] * d[k];
      N[j][m] = d[j] * scaledB[j];
    }
    double x[9];
    for (int j = 0; j < m; ++j) x[j] = 100.0 * j - 456.0;  // what the elimination gave: kept bit for bit unless replaced
    EXPECT_EQ(HoldBackWeakDirections(m, N, x), c.result);
    for (int j = 0; j < m; ++j) {
      if (c.result == kWeakDirectionsLeftOut)
        EXPECT_NEAR(x[j], expected[j] / d[j], 1e-12 * (std::fabs(expected[j]) + 1.0) / d[j]) << j;
      else
        EXPECT_EQ(x[j], 100.0 * j - 456.0) << j;
    }
  }
}

}  // namespace
