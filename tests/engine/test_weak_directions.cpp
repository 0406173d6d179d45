// The correction of a nearly singular system against its closed form: two
// unknowns in units a hundred thousand times apart whose scaled normal
// matrix is [[1, c], [c, 1]], c = 1 - ε, with eigenvectors (1, 1)/√2 (value
// 2 - ε) and (1, -1)/√2 (value ε), and a right-hand side with the parts p1
// and p2 along them: the weak direction gains p2² / ε of the sum of squares,
// the other p1² / (2 - ε).
#include <gtest/gtest.h>

#include <cmath>

#include "engine/weak_directions.h"

namespace {

TEST(WeakDirections, LeftOutOnlyWhileTheyBringLittleOfTheGain) {
  const double d[2] = {1e3, 1e-2};  // the unknowns' scales: N = D M D
  struct Case {
    const char* name;
    double epsilon, p1, p2;
    int result;
  };
  const Case cases[] = {
      // Weak gain 0.01 of 0.51: the weak part is left out.
      {"weak, little gain", 1e-14, 1.0, 1e-8, kWeakDirectionsLeftOut},
      // Weak gain 1 of 1.5: the whole correction stays.
      {"weak, most of the gain", 1e-14, 1.0, 1e-7, kWeakDirectionsKept},
      // ε = 1e-6 lies above (0.5")² = 5.9e-12: no direction is weak.
      {"not weak", 1e-6, 1.0, 1e-8, kNoWeakDirection},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double r = 1.0 / std::sqrt(2.0);
    const double scaledB[2] = {r * (c.p1 + c.p2), r * (c.p1 - c.p2)};
    double N[2][CTessaruneLib::kNormalRowDoubles] = {};
    const double M[2][2] = {{1.0, 1.0 - c.epsilon}, {1.0 - c.epsilon, 1.0}};
    for (int j = 0; j < 2; ++j) {
      for (int k = 0; k < 2; ++k) N[j][k] = d[j] * M[j][k] * d[k];
      N[j][2] = d[j] * scaledB[j];
    }
    double x[2] = {123.0, -456.0};  // what the elimination gave: kept bit for bit unless replaced
    EXPECT_EQ(HoldBackWeakDirections(2, N, x), c.result);
    if (c.result == kWeakDirectionsLeftOut) {
      // p1 / (2 - ε) along (1, 1)/√2, in each unknown's own units.
      const double along = c.p1 / (2.0 - c.epsilon) * r;
      for (int j = 0; j < 2; ++j) EXPECT_NEAR(x[j], along / d[j], 1e-9 * std::fabs(along / d[j])) << j;
    } else {
      EXPECT_EQ(x[0], 123.0);
      EXPECT_EQ(x[1], -456.0);
    }
  }
}

}  // namespace
