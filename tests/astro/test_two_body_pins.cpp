// The limits of the two-body solvers' iterations, held at inputs that reach
// them: where a solver gives up must not move.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "astro/constants.h"
#include "astro/two_body.h"

namespace {

// Gauss's ratio on a circular orbit of 1 AU: an arc of theta radians has
// r1 = r2 = 1, kappa = 2 cos(theta/2), tau = theta and the exact ratio
// theta / sin(theta). Towards half a turn the iteration for y contracts ever
// more slowly: from y = 1 its first pass takes 500 steps at 171.428 degrees,
// the most it is allowed, and 501 at 171.444 degrees, which it refuses.
TEST(TwoBodyPins, GaussRatioGivesUpAfter500Steps) {
  const auto Ratio = [](double degrees, double& y) {
    const double theta = degrees * M_PI / 180.0;
    return GaussSectorTriangleRatio(1.0, 1.0, 2.0 * std::cos(theta / 2.0), theta, y);
  };
  double y = 0.0;
  ASSERT_EQ(Ratio(171.428, y), 0);
  const double theta = 171.428 * M_PI / 180.0;
  EXPECT_NEAR(y, theta / std::sin(theta), 2e-4);  // y is about 20; the series for xi leaves 7e-5
  EXPECT_EQ(Ratio(171.444, y), -1);
}

// A mean anomaly of many turns (1e3 to 1e8 radians, not reduced) is known
// only to a unit of its last place, and so is M + x: Newton's steps about
// the root keep moving by about that much, far above a tolerance of 1e-14.
// They must stop once below the rounding of M + x, 4 epsilon (|M| + 1), on
// the root of the equation in long double within that much.
TEST(TwoBodyPins, KeplerNewtonSettlesOnAnomaliesOfManyTurns) {
  for (const double turns : {1e3, 1e4, 1e5, 1e6, 1e7, 1e8}) {
    for (const double e : {0.3, 0.5, 0.7, 0.9, 0.97}) {
      for (int j = 0; j < 26; ++j) {
        const double M = turns + 0.25 * j;
        SCOPED_TRACE(testing::Message() << "M " << M << " e " << e);
        double x = 0.0;
        ASSERT_TRUE(SolveKeplerNewton(M, e, 1e-14, x));
        long double root = 0.0L;  // x - e sin(M + x) = 0 with M exact
        for (int i = 0; i < 100; ++i) {
          root -= (root - e * sinl(M + root)) / (1.0L - e * cosl(M + root));
        }
        EXPECT_NEAR(x, static_cast<double>(root), 4.0 * std::numeric_limits<double>::epsilon() * (M + 1.0));
      }
    }
  }
}

// A trial orbit's place by the series: a pass whose L still moves only
// refines L and Z, and the light time is tested on settled passes alone.
// Seen from the Sun a circular orbit's distance is q from the first pass on,
// so its light time settles at once: the place must still wait for L. The
// exact place is q (cos nu P + sin nu Q) with nu = k (t - q c - T) / q^1.5.
TEST(TwoBodyPins, TrialOrbitSeenFromTheSunWaitsForItsSeries) {
  const double P[3] = {0.36, 0.48, 0.8}, Q[3] = {-0.8, 0.6, 0.0}, sun[3] = {0.0, 0.0, 0.0};
  TrialOrbitVectors Ptab = {}, Qtab = {};
  for (int c = 0; c < 3; ++c) {
    Ptab[c][3] = P[c];
    Qtab[c][3] = Q[c];
  }
  const double T = 2451545.0;
  for (const double q : {0.05, 0.3, 1.0}) {
    for (const double dt : {-5.0, -2.0, -0.3, 0.3, 2.0, 5.0, 17.0}) {
      SCOPED_TRACE(testing::Message() << "q " << q << " t - T " << dt);
      double helio[3], observer[3];
      ASSERT_EQ(TwoBodyPositionForObserver(3, T + dt, T, q, 0.0, Ptab, Qtab, sun, helio, observer), 0);
      const double nu = kGaussK * ((T + dt) - T - kLightTimeDaysPerAu * q) / std::pow(q, 1.5);
      for (int c = 0; c < 3; ++c) {
        // The times in Julian days are rounded to 2e-10 days: 1.4e-11 AU at q = 0.05 AU.
        EXPECT_NEAR(helio[c], q * (std::cos(nu) * P[c] + std::sin(nu) * Q[c]), 5e-11);
      }
    }
  }
}

// Universal variables bracket the root by doubling a step from the first
// guess, at most 300 times a side. On an ellipse of q = 1e-85 AU some 1e19
// days hold some 1e143 revolutions, whose root lies past 300 doublings of
// the cube-root guess on either side: the solution is refused with the -1
// of every other failure.
TEST(TwoBodyPins, UniversalBracketOutOfReachIsRefused) {
  const double P[3] = {0.36, 0.48, 0.8}, Q[3] = {-0.8, 0.6, 0.0};
  for (const double tau : {-1e19, 1e19}) {
    SCOPED_TRACE(tau);
    double pos[3];
    EXPECT_EQ(PropagateUniversal(tau, 1e-85, 0.5, P, Q, pos, nullptr), -1);
  }
}

}  // namespace
