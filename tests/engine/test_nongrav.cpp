#include <gtest/gtest.h>

#include <cmath>

#include "astro/constants.h"
#include "engine/integrator/nongrav.h"
#include "platform/nongrav_settings.h"

TEST(NonGravLaw, ValuesOfEachModel)
{
  SetCo2ScaleDistance(10.8);
  struct Case {
    int model;
    double r, g, tol;
  } cases[] = {
      // Expected values worked out to 30 digits apart from the law's stated coefficients.
      {kNonGravWater, 1.0, 0.999999619473506566, 1e-15},  // Marsden's law is normalised at 1 AU
      {kNonGravWater, 2.808, 0.111262 * std::pow(2.0, -4.6142), 1e-12},
      {kNonGravWater, 5.0, 0.0, 2e-3},   // water ice is nearly off at 5 AU
      {kNonGravCo2, 1.0, 1.0, 1e-12},
      {kNonGravCo2, 5.4, 0.0233074593204067193, 5e-17},
      {kNonGravCoN2, 1.0, 2.75 / 0.2004 * 0.1 / 1.0006, 1e-12},  // g(1) about 1.371, as always computed
      // At 4 AU the power of ten is 10^-0.22185 and the r^5 term 0.6144.
      {kNonGravCoN2, 4.0, 0.0318752680131931455, 3e-17},
      {kNonGravRadiation, 2.0, 0.25, 0},
      {kNonGravRadiation, 0.05, 400.0, 3e-13},  // a sungrazer's 1/r² holds down to any r above 0
      {kNonGravRadiation, 0.0, 0.0, 0},
      {7, 2.808, 0.111262 * std::pow(2.0, -4.6142), 1e-12},  // unknown models use water ice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "model " << c.model << " r " << c.r);
    EXPECT_NEAR(NonGravLaw(c.model, c.r), c.g, c.tol);
  }
  EXPECT_STREQ(NonGravModelName(0), "マースデンTypeII(水氷)");
}

TEST(HeliocentricDistanceAt, AgreesWithKeplersEquationOnEveryBranch)
{
  const double k = kGaussK;
  struct Case {
    double dt, q, e;
  } cases[] = {{100, 1.5, 0.0},   {-250, 0.8, 0.6},  {3000, 0.3, 0.97}, {40, 1.0, 1.0},
               {-40, 1.0, 1.0 + 1e-10}, {500, 0.5, 1.1}, {-2000, 2.0, 3.0}, {0.5, 0.2, 0.9999},
               {-30000, 1.0, 1.0},  // 82 years before perihelion Barker's cube root is below 0.1
               {60, 0.4, 1.0},  // a parabola of q other than 1: q enters Barker's time scale as q^1.5
               {100, 0.05, 0.98},  // Newton from a start across the root would not settle in 60 passes
               {-16, 0.37, 0.99999},  // days before perihelion of a near-parabolic ellipse
               {200000, 0.15, 1.0 - 1e-6},  // Newton lost from a start on the root's far side
               // |N| from 1 takes the logarithmic start: at 1.22 (below 0.9e, where 2|N|/e is below 1.8), at
               // 1.09 on a barely hyperbolic orbit, and at 52, where a start far off the root would not settle
               // in 80 passes.
               {200, 1.0, 1.5}, {2000, 0.1, 1.01}, {-3000, 0.1, 1.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dt << " " << c.q << " " << c.e);
    double r;
    if (std::fabs(c.e - 1.0) < 1e-9) {
      // Barker's equation by bisection.
      const double target = k * c.dt / std::sqrt(2.0 * c.q * c.q * c.q);
      double lo = -1e3, hi = 1e3;
      for (int i = 0; i < 200; ++i) {
        const double s = (lo + hi) / 2;
        (s + s * s * s / 3 < target ? lo : hi) = s;
      }
      r = c.q * (1 + lo * lo);
    } else if (c.e < 1) {
      const double a = c.q / (1 - c.e), M = k * c.dt / std::pow(a, 1.5);
      double lo = M - 1.1, hi = M + 1.1;  // E - e sin E is monotonic
      for (int i = 0; i < 200; ++i) {
        const double E = (lo + hi) / 2;
        (E - c.e * std::sin(E) < M ? lo : hi) = E;
      }
      r = a * (1 - c.e * std::cos(lo));
    } else {
      const double a = c.q / (c.e - 1), N = k * c.dt / std::pow(a, 1.5);
      double lo = -50, hi = 50;
      for (int i = 0; i < 200; ++i) {
        const double F = (lo + hi) / 2;
        (c.e * std::sinh(F) - F < N ? lo : hi) = F;
      }
      r = a * (c.e * std::cosh(lo) - 1);
    }
    EXPECT_NEAR(HeliocentricDistanceAt(c.dt, c.q, c.e), r, 1e-10 * r);
  }
  // Just outside the parabolic band |e - 1| < 1e-9, 821 years from perihelion, each conic's own
  // distance (worked out to 30 digits apart) lies 3.6e-5 AU from the parabola's.
  struct Near {
    double e, r;
  } nearParabolic[] = {{1.0 + 1.5e-9, 492.0312606287992}, {1.0 - 1.5e-9, 492.0311877042685}};
  for (const Near& c : nearParabolic)
    EXPECT_NEAR(HeliocentricDistanceAt(300000, 1.0, c.e), c.r, 1e-6) << c.e - 1.0;
  // So long before perihelion that Barker's cube root comes out 0: no distance.
  EXPECT_EQ(HeliocentricDistanceAt(-1e12, 1.0, 1.0), -1.0);
  EXPECT_EQ(HeliocentricDistanceAt(10, 0.0, 0.5), -1.0);
  EXPECT_EQ(HeliocentricDistanceAt(10, std::nan(""), 0.5), -1.0);
}
