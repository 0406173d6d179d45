// The Väisälä solvers against known orbits, the rules that pick a distance,
// the texts, and the view's state after each kind of calculation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/tool_sinks.h"
#include "ephemeris/ephemerides.h"
#include "ephemeris/ephemeris_fields.h"
#include "ephemeris/ephemeris_form.h"
#include "ephemeris/vaisala.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"
#include "tests/common/test_data.h"
#include "tests/ephemeris/ephemeris_test_support.h"
#include "tests/ephemeris/vaisala_test_support.h"

TEST(VaisalaSolvers, EllipseFindsTheOrbitAtItsTrueDistance) {
  // A main-belt-like orbit at perihelion, seen over 30 minutes, a day and
  // four days, where the cubic term of the series for the velocity moves a
  // by 4e-4 of itself (the method's own error stays below 1e-5).
  const KnownOrbit truth{2.2, 0.12, 150.0, 80.0, 12.0};
  for (double dt : {30.0 / 1440.0, 1.0, 4.0}) {
    const SyntheticPair s = MakePair(truth, 1.4, dt);
    const VaisalaOrbit o = VaisalaEllipse(1.4, s.in);
    ASSERT_FALSE(o.Failed()) << dt;
    const double a = truth.q / (1 - truth.e);
    EXPECT_NEAR(o.a, a, 3e-5 * a) << dt;
    EXPECT_NEAR(o.e, truth.e, 3e-5) << dt;
    EXPECT_NEAR(o.q, truth.q, 1e-4) << dt;
    EXPECT_NEAR(o.incl * kDegPerRad, truth.incl, 2e-3) << dt;
    EXPECT_NEAR(o.node * kDegPerRad, truth.node, 2e-3) << dt;
    EXPECT_NEAR(o.peri * kDegPerRad, truth.peri, 2e-2) << dt;
    // T is the nearer perihelion passage, the one the truth was built on.
    EXPECT_NEAR(o.T, s.T, 0.02) << dt;
    // M at the epoch agrees with the epoch and T.
    const double n = kGaussK / std::pow(o.a, 1.5) * kDegPerRad;
    EXPECT_NEAR(o.M, std::fmod(n * (o.epoch - o.T) + 360.0, 360.0), 1e-6);
  }
}

TEST(VaisalaSolvers, ParabolaFindsTheParabolaAtItsTrueDistance) {
  // Inside and beyond 2 AU, where the parabolic speed drops below one (AU per 1/k days).
  for (const KnownOrbit& truth : {KnownOrbit{0.8, 1.0, 30.0, 200.0, 110.0}, KnownOrbit{2.6, 1.0, 30.0, 200.0, 110.0}}) {
    SCOPED_TRACE(truth.q);
    const SyntheticPair s = MakePair(truth, 0.6, 0.5);
    const VaisalaOrbit o = VaisalaParabola(0.6, s.in);
    ASSERT_FALSE(o.Failed());
    EXPECT_EQ(o.e, 1.0);
    EXPECT_NEAR(o.q, truth.q, 1e-4);
    EXPECT_NEAR(o.incl * kDegPerRad, truth.incl, 2e-3);
    EXPECT_NEAR(o.node * kDegPerRad, truth.node, 2e-3);
    EXPECT_NEAR(o.peri * kDegPerRad, truth.peri, 2e-2);
    EXPECT_DOUBLE_EQ(o.T, s.in.t2 - 0.6 * kLightTimeDaysPerAu);
  }
}

TEST(VaisalaSolvers, ParabolaTakesTheLightTimeOfTheSettledFirstDistance) {
  // Half a day before, the object stood 0.014 AU nearer than the trial
  // distance: the first pass, timed with the light time of the trial
  // distance, misses by more than 0.01 AU, and the pass timed with its own
  // distance gives the orbit (the first pass's is up to 5e-4 degree off).
  const KnownOrbit truth{0.8, 1.0, 60.0, 180.0, 120.0};
  const SyntheticPair s = MakePair(truth, 0.6, 0.5);
  const VaisalaOrbit o = VaisalaParabola(0.6, s.in);
  ASSERT_FALSE(o.Failed());
  EXPECT_NEAR(o.incl * kDegPerRad, truth.incl, 1.5e-4);
  EXPECT_NEAR(o.node * kDegPerRad, truth.node, 1.5e-4);
  EXPECT_NEAR(o.peri * kDegPerRad, truth.peri, 1.5e-4);
}

// The first pass whose distance comes within 0.01 AU of its guess is the
// one kept: the first observation placed where the parabola stood the trial
// distance's light time (0.6 AU) earlier is found by that pass, 0.594 AU
// from its guess, within 1e-6 degree; passes taken on to the light time of
// 0.594 AU would turn the plane by 9e-6 degree.
TEST(VaisalaSolvers, ParabolaKeepsThePassWithinAHundredthOfItsGuess) {
  const KnownOrbit truth{0.8, 1.0, 30.0, 200.0, 110.0};
  SyntheticPair s = MakePair(truth, 0.6, 0.3);
  double P[3], Q[3], r1[3], g[3];
  OrbitOrientationVectors(truth.peri * kRadPerDeg, truth.node * kRadPerDeg, truth.incl * kRadPerDeg, P, Q);
  ASSERT_EQ(TwoBodyStateLightTime(s.in.t1, s.T, truth.q, 1.0, P, Q, 0.6, r1, nullptr), 0);
  for (int i = 0; i < 3; ++i) g[i] = r1[i] + s.in.sun1[i];
  s.in.ra1 = std::fmod(std::atan2(g[1], g[0]) + kTwoPi, kTwoPi);
  s.in.dec1 = std::atan2(g[2], std::hypot(g[0], g[1]));
  const VaisalaOrbit o = VaisalaParabola(0.6, s.in);
  ASSERT_FALSE(o.Failed());
  EXPECT_NEAR(o.incl * kDegPerRad, truth.incl, 2.5e-6);
  EXPECT_NEAR(o.node * kDegPerRad, truth.node, 2.5e-6);
}

// A first observation two days before the last, far off the second's line
// (a pair of two objects): no pass of the hundred comes within 0.01 AU of
// its guess (the hundredth stands near 7900 AU), and that is no parabola.
TEST(VaisalaSolvers, ParabolaWhoseFirstDistanceNeverSettlesFails) {
  SyntheticPair s = MakePair(KnownOrbit{0.8, 1.0, 30.0, 200.0, 110.0}, 0.6, 2.0);
  s.in.ra1 = 2844 * kTwoPi / 4000;
  s.in.dec1 = -0.9375;
  const VaisalaOrbit o = VaisalaParabola(0.6, s.in);
  EXPECT_TRUE(o.Failed()) << o.q;
}

TEST(VaisalaSolvers, OrbitsTooOpenForAnEllipseFail) {
  // e above 0.99 and a hyperbola: both are failures marked by e and a of 999;
  // an ellipse of e 0.985 is still found.
  for (const KnownOrbit& truth :
       {KnownOrbit{1.0, 0.985, 10, 20, 30}, KnownOrbit{1.0, 0.995, 10, 20, 30}, KnownOrbit{1.0, 1.6, 10, 20, 30}}) {
    const SyntheticPair s = MakePair(truth, 0.5, 0.3);
    const VaisalaOrbit o = VaisalaEllipse(0.5, s.in);
    if (truth.e < 0.99) {
      EXPECT_NEAR(o.e, truth.e, 2e-4);
      continue;
    }
    EXPECT_EQ(o.e, 999) << truth.e;
    EXPECT_EQ(o.a, 999) << truth.e;
  }
}

TEST(VaisalaSolvers, EpochIsTheNextTwentyDayDate) {
  const double n20 = 20.0 * 122865;
  EXPECT_EQ(VaisalaEpoch(n20 + 0.3), n20 + 20.5);
  EXPECT_EQ(VaisalaEpoch(n20 + 0.7), n20 + 20.5);
  EXPECT_EQ(VaisalaEpoch(n20 + 19.9), n20 + 20.5);
  EXPECT_EQ(VaisalaEpoch(n20 + 20.1), n20 + 40.5);
}

// The light time of a residual is iterated from 1 AU until two passes'
// distances differ by at most 1e-6 AU. The observation lies where the object
// is seen with its light time settled, at a distance chosen so that the
// second pass moves the distance by 1.5e-6 AU: that pass is not the last,
// and the next one finds the observed place to 1e-12 rad. (The second pass's
// place, timed with a distance 1.5e-6 AU off, misses it by that light time
// times the motion across the line of sight: some 1e-10 rad.)
TEST(VaisalaSolvers, ResidualTakesPassesUntilTheDistanceMovesAMillionthOfAnAu) {
  const KnownOrbit truth{1.0, 0.5, 30.0, 200.0, 110.0};
  const double ra2 = 0.6, dec2 = 0.3;
  double P[3], Q[3], r[3], v[3];
  OrbitOrientationVectors(truth.peri * kRadPerDeg, truth.node * kRadPerDeg, truth.incl * kRadPerDeg, P, Q);
  ASSERT_EQ(ElementsToState(2457300.0, 2457300.0, truth.q, truth.e, P, Q, r, v), 0);  // at perihelion
  const double u[3] = {std::cos(dec2) * std::cos(ra2), std::cos(dec2) * std::sin(ra2), std::sin(dec2)};
  const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const double radial = v[0] * u[0] + v[1] * u[1] + v[2] * u[2];
  ASSERT_GT(std::fabs(radial), 0.2 * speed);
  ASSERT_LT(std::fabs(radial), 0.9 * speed);
  // A pass moves the distance by the last move times tau |radial| (tau: days of light per AU).
  const double tau = 149597870.7 / 299792.458 / 86400;
  const double delta = 1 + 1.5e-6 / (tau * std::fabs(radial));
  const SyntheticPair s = MakePair(truth, delta, 1.0, ra2, dec2);
  ObservationRecord* obs = PairObservations(s.in);
  double dRa = 1, dDec = 1;
  EXPECT_TRUE(VaisalaObservedMinusComputed(obs[1], s.T, truth.q, truth.e, P, Q, dRa, dDec));
  std::free(obs);
  EXPECT_NEAR(dRa, 0, 1e-12);
  EXPECT_NEAR(dDec, 0, 1e-12);
}

TEST(VaisalaRules, EllipsePreferenceOrder) {
  struct Row {
    const char* what;
    std::vector<std::vector<double>> orbits;  // a, e, M (degrees)
    int pick;
  };
  const std::vector<Row> rows = {
      {"near perihelion: first e < 0.15", {{2.5, 0.18, 5}, {2.6, 0.12, 10}, {2.7, 0.10, 350}}, 1},
      {"near perihelion: first e < 0.2", {{2.5, 0.25, 5}, {2.6, 0.18, 10}, {2.7, 0.19, 350}}, 1},
      {"near perihelion: last e < 0.3", {{2.5, 0.25, 5}, {2.6, 0.28, 10}, {2.7, 0.35, 350}}, 1},
      {"near perihelion: last of the class", {{2.5, 0.35, 5}, {2.6, 0.38, 10}, {2.7, 0.31, 100}}, 1},
      {"the near class wins", {{2.5, 0.10, 100}, {2.6, 0.35, 10}}, 1},
      {"else the other class", {{2.5, 0.35, 100}, {2.6, 0.12, 200}, {1.5, 0.05, 10}}, 1},
      {"else all: last e < 0.2", {{1.5, 0.10, 5}, {1.6, 0.15, 5}, {1.7, 0.30, 5}}, 1},
      {"else all: last e < 0.4", {{1.5, 0.50, 5}, {1.6, 0.35, 5}, {1.7, 0.45, 5}}, 1},
      {"else all: last e < 1.0", {{1.5, 0.70, 5}, {1.6, 0.95, 5}, {999, 999, -1}}, 1},
      {"nothing", {{999, 999, -1}, {999, 999, -1}}, -1},
      // The bounds, each just inside and just outside; an orbit X stands before a
      // fall-back Y and is picked only when it passes the bound under test.
      // The class: 2.15 < a < 3.4 and e < 0.4; Y (a 1.5) is the fall-back's last e < 0.2.
      {"a 2.16", {{2.16, 0.1, 5}, {1.5, 0.1, 5}}, 0},
      {"a 2.14", {{2.14, 0.1, 5}, {1.5, 0.1, 5}}, 1},
      {"a 3.39", {{3.39, 0.1, 5}, {1.5, 0.1, 5}}, 0},
      {"a 3.41", {{3.41, 0.1, 5}, {1.5, 0.1, 5}}, 1},
      {"e 0.399 in the class", {{2.5, 0.399, 5}, {1.5, 0.1, 5}}, 0},
      {"e 0.401 out of it", {{2.5, 0.401, 5}, {1.5, 0.1, 5}}, 1},
      {"a 2.15 out", {{2.15, 0.1, 5}, {1.5, 0.1, 5}}, 1},
      {"a 3.4 out", {{3.4, 0.1, 5}, {1.5, 0.1, 5}}, 1},
      {"e 0.4 out", {{2.5, 0.4, 5}, {1.5, 0.1, 5}}, 1},
      // Near perihelion: M below 20 or above 340 degrees; Y is of the other class with e 0.1.
      {"M 19.9", {{2.5, 0.35, 19.9}, {2.6, 0.1, 100}}, 0},
      {"M 20.1", {{2.5, 0.35, 20.1}, {2.6, 0.1, 100}}, 1},
      {"M 340.1", {{2.5, 0.35, 340.1}, {2.6, 0.1, 100}}, 0},
      {"M 339.9", {{2.5, 0.35, 339.9}, {2.6, 0.1, 100}}, 1},
      {"M 20", {{2.5, 0.35, 20}, {2.6, 0.1, 100}}, 1},
      {"M 340", {{2.5, 0.35, 340}, {2.6, 0.1, 100}}, 1},
      // The tiers within a class: first e < 0.15, first e < 0.2, last e < 0.3.
      {"e 0.149 first", {{2.5, 0.149, 5}, {2.6, 0.1, 5}}, 0},
      {"e 0.151 passed over", {{2.5, 0.151, 5}, {2.6, 0.1, 5}}, 1},
      {"e 0.199 first", {{2.5, 0.199, 5}, {2.6, 0.19, 5}}, 0},
      {"e 0.201 passed over", {{2.5, 0.201, 5}, {2.6, 0.19, 5}}, 1},
      {"e 0.299 last", {{2.5, 0.25, 5}, {2.6, 0.299, 5}}, 1},
      {"e 0.301 passed over", {{2.5, 0.25, 5}, {2.6, 0.301, 5}}, 0},
      {"e 0.15 passed over", {{2.5, 0.15, 5}, {2.6, 0.1, 5}}, 1},
      {"e 0.2 passed over", {{2.5, 0.2, 5}, {2.6, 0.19, 5}}, 1},
      {"e 0.3 passed over", {{2.5, 0.25, 5}, {2.6, 0.3, 5}}, 0},
      // Outside the classes: the last e < 0.2, else < 0.4, < 0.6, < 1.0.
      {"all: e 0.199", {{1.5, 0.1, 5}, {1.6, 0.199, 5}}, 1},
      {"all: e 0.201", {{1.5, 0.1, 5}, {1.6, 0.201, 5}}, 0},
      {"all: e 0.399", {{1.5, 0.3, 5}, {1.6, 0.399, 5}}, 1},
      {"all: e 0.401", {{1.5, 0.3, 5}, {1.6, 0.401, 5}}, 0},
      {"all: e 0.599", {{1.5, 0.5, 5}, {1.6, 0.599, 5}}, 1},
      {"all: e 0.601", {{1.5, 0.5, 5}, {1.6, 0.601, 5}}, 0},
      {"all: e 0.999", {{1.5, 0.9, 5}, {1.6, 0.999, 5}}, 1},
      {"all: e 1.001", {{1.5, 0.9, 5}, {1.6, 1.001, 5}}, 0},
      {"all: e 0.2", {{1.5, 0.1, 5}, {1.6, 0.2, 5}}, 0},
      {"all: e 0.4", {{1.5, 0.3, 5}, {1.6, 0.4, 5}}, 0},
      {"all: e 0.6", {{1.5, 0.5, 5}, {1.6, 0.6, 5}}, 0},
      {"all: e 1", {{1.5, 0.9, 5}, {1.6, 1.0, 5}}, 0},
  };
  for (const Row& row : rows) {
    std::vector<VaisalaOrbit> orbits;
    for (const auto& v : row.orbits) {
      VaisalaOrbit o;
      o.a = v[0], o.e = v[1], o.M = v[2];
      orbits.push_back(o);
    }
    EXPECT_EQ(PickEllipseIndex(orbits), row.pick) << row.what;
  }
}

TEST(VaisalaRules, ProbeTakesTheNearestAcceptedSemiMajorAxis) {
  auto orbit = [](double a, double e, double inclDeg) {
    VaisalaOrbit o;
    o.a = a, o.e = e, o.incl = inclDeg * kRadPerDeg;
    return o;
  };
  const VaisalaProbe& hungaria = kVaisalaProbes[0];
  // 1.95 is nearer 1.91 than 1.85; e or inclination outside the limits is passed over.
  EXPECT_EQ(PickProbeIndex(hungaria, {orbit(1.85, 0.1, 20), orbit(1.95, 0.1, 20), orbit(1.91, 0.3, 20)}), 1);
  EXPECT_EQ(PickProbeIndex(hungaria, {orbit(1.91, 0.1, 10), orbit(1.88, 0.1, 20)}), 1);
  // An exact tie keeps the first.
  EXPECT_EQ(PickProbeIndex(hungaria, {orbit(1.93, 0.1, 20), orbit(1.89, 0.1, 20)}), 0);
  EXPECT_EQ(PickProbeIndex(kVaisalaProbes[2], {orbit(5.5, 0.1, 10), VaisalaOrbit{}}), -1);
}

// Each family probe's limits just inside and just outside: the Hungarias
// (1.75 <= a <= 2.05, e <= 0.2, 15 to 35 degrees, |a - 1.91| < 0.15), the
// Hildas (3.8 to 4.1, e <= 0.3, up to 20 degrees, |a - 3.94| < 0.15) and the
// Trojans (4.8 to 5.4, e <= 0.2, up to 45 degrees, |a - 5.2| < 0.2).
TEST(VaisalaRules, FamilyProbeLimits) {
  const struct {
    int probe;
    double a, e, inclDeg;
    bool taken;
  } cases[] = {
      {0, 1.7601, 0.1, 20, true},  {0, 1.7599, 0.1, 20, false}, {0, 2.0499, 0.1, 20, true},
      {0, 2.0501, 0.1, 20, false}, {0, 1.91, 0.2, 20, true},    {0, 1.91, 0.2001, 20, false},
      {0, 1.91, 0.1, 15.01, true}, {0, 1.91, 0.1, 14.99, false}, {0, 1.91, 0.1, 34.99, true},
      {0, 1.91, 0.1, 35.01, false}, {1, 3.8001, 0.1, 10, true}, {1, 3.7999, 0.1, 10, false},
      {1, 4.0899, 0.1, 10, true},  {1, 4.0901, 0.1, 10, false}, {1, 3.94, 0.3, 10, true},
      {1, 3.94, 0.3001, 10, false}, {1, 3.94, 0.1, 19.99, true}, {1, 3.94, 0.1, 20.01, false},
      {1, 3.94, 0.1, 0.0, true},   {2, 5.0001, 0.1, 10, true},  {2, 4.9999, 0.1, 10, false},
      {2, 5.3999, 0.1, 10, true},  {2, 5.4001, 0.1, 10, false}, {2, 5.2, 0.2, 10, true},
      {2, 5.2, 0.2001, 10, false}, {2, 5.2, 0.1, 44.99, true},  {2, 5.2, 0.1, 45.01, false},
      // The limits of a, e and the inclination themselves belong to the family.
      {0, 2.05, 0.2, 20, true},    {1, 3.8, 0.3, 10, true},     {0, 1.91, 0.1, 35, true},
      {1, 3.94, 0.1, 20, true},    {2, 5.2, 0.1, 45, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "probe " << c.probe << ": a " << c.a << ", e " << c.e << ", i " << c.inclDeg);
    VaisalaOrbit o;
    o.a = c.a, o.e = c.e, o.incl = c.inclDeg * kRadPerDeg;
    EXPECT_EQ(PickProbeIndex(kVaisalaProbes[c.probe], {o}), c.taken ? 0 : -1);
  }
}

TEST(VaisalaTexts, ElementTextsOfBothForms) {
  const double rad = kRadPerDeg;
  EXPECT_EQ(FormatVaisalaElements("C/2020 A1", -1, 2459000.5, 0.5, 1.0, 10 * rad, 20 * rad, 30 * rad, -1),
            "Orbital elements:\r\nC/2020 A1\r\n"
            "T 2020 May  31.00000 TT\r\n"
            "q   0.500000             (2000.0)\r\n"
            "                   Peri.   10.0000\r\n"
            "                   Node    20.0000\r\n"
            "e   1.0            Incl.   30.0000\r\n");
  // A T that rounds to the next month's first day at five decimals is written as that day.
  EXPECT_NE(FormatVaisalaElements("C/2020 A1", -1, 2459001.5 - 3e-6, 0.5, 1.0, 10 * rad, 20 * rad, 30 * rad, -1)
                .find("\r\nT 2020 June 1.00000 TT\r\n"),
            std::string::npos);
  // a = 4: n = k / 8 rad/day; 10 days after T.
  const std::string text =
      FormatVaisalaElements("2015 XA", 2459000.5, 2458990.5, 3.6, 0.1, 10 * rad, 20 * rad, 30 * rad, 4.0);
  const double n = 0.01720209895 / 8 * 180 / M_PI;
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "Orbital elements:\r\n2015 XA\r\n"
                "Epoch 2020 May  31.0 TT = JDT 2459000.5\r\n"
                "M %9.5f              (2000.0)\r\n"
                "n %12.8f     Peri.   10.00000\r\n"
                "a   4.0000000      Node    20.00000\r\n"
                "e   0.1000000      Incl.   30.00000\r\n"
                "P   8.00\r\n",
                10 * n, n);
  EXPECT_EQ(text, expected);
}

TEST(VaisalaTexts, ResidualLineRoundsWithoutSixtySeconds) {
  // Each field rounded at its own decimals carries into the next unit: a
  // time 0.04 s before November, seconds of time and of arc just short of 60.
  const struct {
    double jdUtc, raHours, decDeg;
    const char* line;
  } cases[] = {
      {2457305.81408, 2 + 9.0 / 60 + 59.99996 / 3600, -(18 + 26.0 / 60 + 59.999 / 3600),
       "2015 10 10.314080 02 10 00.000 -18 27 00.00 G45 (    .       .  )"},
      {2457327.5 - 4e-7, 2 + 9.0 / 60 + 59.9997 / 3600, 10.0, "2015 11 01.000000 02 10 00.000 +10 00 00.00 G45 (    .       .  )"},
      {2457305.81408, 2.0, 0.0, "2015 10 10.314080 02 00 00.000 +00 00 00.00 G45 (    .       .  )"},
  };
  for (const auto& c : cases) {
    ObservationRecord o{};
    std::snprintf(o.m_szStation, sizeof o.m_szStation, "G45");
    o.m_chQuality = ' ';
    o.m_dJdUtc = c.jdUtc;
    o.m_dJdTt = o.m_dJdUtc + 68.0 / 86400.0;
    o.m_dRa = c.raHours * 15 * kRadPerDeg;
    o.m_dDec = c.decDeg * kRadPerDeg;
    o.m_nUnknownStation = 1;
    EXPECT_EQ(VaisalaResidualLine(o, 0, 1, 1, 0, 0, 0), c.line);
  }
}

// Observed minus computed with its sign: the last observation of a known
// parabola moved 0.5" east (on the sky) and 0.3" north of it, then as far
// west and south; at 69 degrees north, where an arcsecond on the sky is
// nearly three of right ascension; and across 0h, the object 0.2" west of
// it and the observation east.
TEST(VaisalaTexts, ResidualLineSignsItsOffsets) {
  const KnownOrbit truth{0.8, 1.0, 30.0, 200.0, 110.0};
  const struct {
    double ra2, dec2, sign;
    const char* tail;
  } cases[] = {
      {0.6, 0.3, 1.0, "    0.5+    0.3+ "},
      {0.6, 0.3, -1.0, "    0.5-    0.3- "},
      {0.6, 1.2, 1.0, "    0.5+    0.3+ "},
      {kTwoPi - 1e-6, 0.3, 1.0, "    0.5+    0.3+ "},
  };
  for (const auto& c : cases) {
    const SyntheticPair s = MakePair(truth, 0.6, 0.5, c.ra2, c.dec2);
    ObservationRecord o{};
    std::snprintf(o.m_szStation, sizeof o.m_szStation, "G45");
    o.m_dJdUtc = o.m_dJdTt = s.in.t2;
    for (int i = 0; i < 3; ++i) o.m_dSun[i] = s.in.sun2[i];
    o.m_dRa = std::fmod(s.in.ra2 + c.sign * 0.5 / kArcsecPerRad / std::cos(s.in.dec2), kTwoPi);
    o.m_dDec = s.in.dec2 + c.sign * 0.3 / kArcsecPerRad;
    const std::string line = VaisalaResidualLine(o, s.T, truth.q, 1.0, truth.peri * kRadPerDeg, truth.node * kRadPerDeg,
                                                 truth.incl * kRadPerDeg);
    EXPECT_EQ(line.substr(line.size() - std::strlen(c.tail)), c.tail) << line;
  }
}

// The pair with a third record between them (the view's "second" observation).
static void LoadWithMiddle(CVaisala& view, const VaisalaObservations& pair, const ObservationRecord& middle) {
  LoadPair(view, pair);
  auto* obs = static_cast<ObservationRecord*>(std::calloc(4, sizeof(ObservationRecord)));
  obs[0] = view.m_pOrbObs[0];
  obs[1] = middle;
  obs[2] = view.m_pOrbObs[1];
  obs[3].m_dJdUtc = -1.0;
  std::free(view.m_pOrbObs);
  view.m_pOrbObs = obs;
  view.m_nObs = 3;
  view.m_nLast = 2;
}

class VaisalaView : public ::testing::Test {
protected:
  HeadlessUiServices m_ui;
  ScopedUi m_scopedUi{m_ui};
  HeadlessToolSinks m_sinks;
  ScopedToolSinks m_scopedSinks{m_sinks};
  CVaisala m_view;
};

// A file that cannot be read: the reader's box says why, and no second box
// follows it; the view keeps no path.
TEST_F(VaisalaView, AFileThatCannotBeReadShowsOneBox) {
  const std::string dir = MakeTempDir("vaisala_read");
  EXPECT_FALSE(m_view.OpenObsFile(dir + "absent.obs"));
  ASSERT_EQ(m_ui.m_messages.size(), 1u) << m_ui.m_messages.back().text;
  EXPECT_EQ(m_ui.m_messages[0].text, "観測ファイルを読み込めませんでした。");
  EXPECT_TRUE(m_view.szObsFile.empty());
}

TEST_F(VaisalaView, ParabolicModeOverThirtyMinutes) {
  const SyntheticPair s = MakePair({0.9, 1.0, 40, 120, 60}, 0.7, 30.0 / 1440.0);
  LoadPair(m_view, s.in);
  m_view.OnParabolic();
  EXPECT_LE(m_view.m_candidateLines.size(), 197u);
  EXPECT_GT(m_view.m_candidateLines.size(), 150u);
  EXPECT_EQ(m_view.m_nCandidates, 50);  // every fourth from 0.1 AU
  EXPECT_EQ(m_view.m_candidates[0].dDelta, 0.1);
  EXPECT_EQ(m_view.m_candidates[1].dDelta, 0.2);
  for (int i = 0; i < m_view.m_nCandidates; ++i) EXPECT_EQ(m_view.m_candidates[i].e, 1.0) << i;  // parabolas, as handed on
  EXPECT_EQ(Marked(m_view.m_candidateLines), 1);
  ASSERT_GE(m_view.m_nCandidateSel, 0);
  EXPECT_EQ(m_view.m_nCandidateTop, m_view.m_nCandidateSel < 5 ? 0 : m_view.m_nCandidateSel - 4);
  // The family's chosen member: the last candidate (every 0.1 AU) at or below the best line's distance.
  ASSERT_GE(m_view.m_nChosen, 0);
  const double bestDelta = m_view.m_distances[m_view.m_nCandidateSel];
  EXPECT_LE(m_view.m_candidates[m_view.m_nChosen].dDelta, bestDelta);
  EXPECT_GT(m_view.m_candidates[m_view.m_nChosen].dDelta, bestDelta - 0.09);
  EXPECT_EQ(m_view.m_chosen[2], 1.0);
  EXPECT_EQ(m_view.m_chosen[8], -1.0);
  // The chosen orbit is the parabola of the best line's distance, its angles kept.
  const VaisalaOrbit best = VaisalaParabola(m_view.m_distances[m_view.m_nCandidateSel], s.in);
  EXPECT_EQ(m_view.m_chosen[0], best.T);
  EXPECT_EQ(m_view.m_chosen[1], best.q);
  EXPECT_EQ(m_view.m_chosen[3], best.peri);
  EXPECT_EQ(m_view.m_chosen[4], best.node);
  EXPECT_EQ(m_view.m_chosen[5], best.incl);
  EXPECT_TRUE(m_view.m_strEpochField.empty());
  EXPECT_EQ(m_view.m_residualLines.size(), 2u);
  // The pane: elements, residuals, then the candidate lines.
  EXPECT_EQ(m_view.m_strText.find("Orbital elements:\r\n2015 XA\r\nT "), 0u);
  EXPECT_NE(m_view.m_strText.find(m_view.m_strCandidates), std::string::npos);
}

// The parabolic best line must come below 10000": a middle observation at
// the last one's time, moved in declination so that the smallest residual of
// the list is 10000.5" or 9999.5", gives no best line or one.
TEST_F(VaisalaView, ParabolicBestLineBelowTenThousandArcseconds) {
  const SyntheticPair s = MakePair({0.9, 1.0, 40, 120, 60}, 0.7, 30.0 / 1440.0);
  const auto smallest = [&](double moved) {
    LoadPair(m_view, s.in);
    ObservationRecord middle = m_view.m_pOrbObs[1];
    middle.m_dDec += moved / kArcsecPerRad;
    LoadWithMiddle(m_view, s.in, middle);
    m_view.OnParabolic();
    double least = 1e300;
    for (const std::string& l : m_view.m_candidateLines)
      least = std::min(least, std::atof(l.c_str() + l.find("Residual = ") + 11));
    return least;
  };
  for (const double target : {10000.5, 9999.5}) {
    SCOPED_TRACE(target);
    double moved = target, least = 0;
    for (int i = 0; i < 4; ++i) moved += target - (least = smallest(moved));
    least = smallest(moved);
    ASSERT_NEAR(least, target, 0.2);
    EXPECT_EQ(Marked(m_view.m_candidateLines), target < 10000 ? 1 : 0);
    EXPECT_EQ(m_view.HasChosenOrbit(), target < 10000);
    if (target > 10000) {
      EXPECT_EQ(m_view.m_strText, kVaisalaNoBestLine);
    }
  }
}

// A parabola seen at 0.1, 0.2 or 0.225 AU, with a middle observation on it:
// the best line is the list's first, fifth or sixth, and the list is shown
// from its first line while the best one is among the first five, else from
// four lines above it.
TEST_F(VaisalaView, ParabolicBestLineAndTheListsTop) {
  const KnownOrbit truth{0.9, 1.0, 40, 120, 60};
  const struct {
    double delta;
    int line, top, chosen;
  } cases[] = {{0.1, 0, 0, 0}, {0.2, 4, 0, 1}, {0.225, 5, 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delta);
    const SyntheticPair s = MakePair(truth, c.delta, 0.2), half = MakePair(truth, c.delta, 0.1);
    LoadPair(m_view, half.in);
    const ObservationRecord middle = m_view.m_pOrbObs[0];
    LoadWithMiddle(m_view, s.in, middle);
    m_view.OnParabolic();
    ASSERT_GT(m_view.m_candidateLines.size(), 5u);
    EXPECT_EQ(m_view.m_candidateLines[0].rfind("Delta =  0.100", 0), 0u) << m_view.m_candidateLines[0];
    EXPECT_EQ(m_view.m_nCandidateSel, c.line);
    EXPECT_EQ(m_view.m_nCandidateTop, c.top);
    EXPECT_EQ(Marked(m_view.m_candidateLines), 1);
    ASSERT_TRUE(m_view.HasChosenOrbit());
    EXPECT_EQ(m_view.m_nChosen, c.chosen);
    EXPECT_EQ(m_view.m_chosen[1], VaisalaParabola(m_view.m_distances[c.line], s.in).q);
  }
}

TEST_F(VaisalaView, FamilyProbeHitLeavesNothingOfTheLastCalculation) {
  // The edge case of the rules: at 0.9 AU a = 1.9, e = 0.1, inclination 20 degrees.
  const SyntheticPair s = MakePair({1.71, 0.1, 70, 40, 20}, 0.9, 0.03);
  LoadPair(m_view, s.in);
  m_sinks.m_bSearchRangeOpen = true;
  m_view.OnParabolic();
  ASSERT_GT(m_view.m_nCandidates, 0);
  ASSERT_EQ(m_sinks.m_searchRange.m_nFamilies, 1);
  m_view.OnElliptic();
  // The open search range keeps the parabolic family: a hit hands over none.
  EXPECT_EQ(m_sinks.m_searchRange.m_nFamilies, 1);
  EXPECT_TRUE(m_view.m_candidateLines.empty());
  EXPECT_TRUE(m_view.m_strCandidates.empty());
  EXPECT_EQ(m_view.m_nCandidates, 0);
  EXPECT_EQ(m_view.m_nDistances, 0);
  EXPECT_EQ(m_view.m_nChosen, -1);
  // The chosen orbit is the ellipse at 0.9 AU.
  const VaisalaOrbit at09 = VaisalaEllipse(0.9, s.in);
  EXPECT_NEAR(at09.a, 1.9, 1e-3);
  EXPECT_EQ(m_view.m_chosen[7], at09.a);
  EXPECT_EQ(m_view.m_chosen[8], at09.epoch);
  EXPECT_EQ(at09.epoch, 2457320.5);  // 2015 October 25.0
  EXPECT_EQ(m_view.m_strEpochField, "2015 Oct. 25.0\r\nTT = JDT 2457320.5");
  // No family: the search range has nothing to take, and keeps the one it has.
  m_view.OnSearchRange();
  ASSERT_EQ(m_ui.m_messages.size(), 1u);
  EXPECT_EQ(m_ui.m_messages[0].text, kVaisalaNoFamily);
  EXPECT_EQ(m_sinks.m_searchRange.m_nFamilies, 1);
}

// The Hungaria probe looks at its six distances 0.7 ... 1.2 AU, the first
// included: a Hungaria seen at 0.7 AU, accepted there alone, is a family hit
// at 0.7; one seen at 1.3 AU, whose ellipses at the six have a below 1.65,
// is none, and the run lists the fourteen distances instead.
TEST_F(VaisalaView, FamilyProbeLooksOnlyAtItsOwnDistances) {
  const struct {
    double peri, delta;
    bool hit;
  } cases[] = {{70, 0.7, true}, {300, 1.3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delta);
    const SyntheticPair s = MakePair({1.71, 0.1, c.peri, 40, 20}, c.delta, 0.1);
    const VaisalaOrbit truth = VaisalaEllipse(c.delta, s.in);
    ASSERT_NEAR(truth.a, 1.9, 1e-3);
    ASSERT_EQ(PickProbeIndex(kVaisalaProbes[0], {truth}), 0);
    LoadPair(m_view, s.in);
    m_view.OnElliptic();
    EXPECT_EQ(m_view.m_nCandidates > 0, !c.hit);
    EXPECT_EQ(m_view.m_candidateLines.size(), static_cast<size_t>(m_view.m_nDistances));
    EXPECT_EQ(m_view.m_chosen[7] == truth.a, c.hit);
  }
}

// The list's line at the true distance gives the orbit: q, e and a in AU,
// the three angles in degrees.
TEST_F(VaisalaView, EllipticLineGivesTheOrbitInDegrees) {
  const KnownOrbit truth{2.2, 0.12, 150.0, 80.0, 12.0};
  const SyntheticPair s = MakePair(truth, 1.5, 30.0 / 1440.0);
  LoadPair(m_view, s.in);
  m_view.OnElliptic();
  const auto line = std::find_if(m_view.m_candidateLines.begin(), m_view.m_candidateLines.end(),
                                 [](const std::string& l) { return l.rfind("delta:1.50 ", 0) == 0; });
  ASSERT_NE(line, m_view.m_candidateLines.end());
  double delta, M, q, e, peri, node, incl, a;
  ASSERT_EQ(std::sscanf(line->c_str(), "delta:%lf M:%lf q:%lf e:%lf peri:%lf node:%lf inc:%lf a:%lf", &delta, &M, &q,
                        &e, &peri, &node, &incl, &a),
            8)
      << *line;
  EXPECT_NEAR(q, truth.q, 0.006) << *line;
  EXPECT_NEAR(e, truth.e, 0.006) << *line;
  EXPECT_NEAR(a, truth.q / (1 - truth.e), 0.006) << *line;
  EXPECT_NEAR(peri, truth.peri, 0.03) << *line;
  EXPECT_NEAR(node, truth.node, 0.01) << *line;
  EXPECT_NEAR(incl, truth.incl, 0.01) << *line;
}

TEST_F(VaisalaView, EllipticRunThatFindsNothingClearsTheChoice) {
  const SyntheticPair good = MakePair({0.9, 1.0, 40, 120, 60}, 0.7, 30.0 / 1440.0);
  LoadPair(m_view, good.in);
  m_view.OnParabolic();
  ASSERT_TRUE(m_view.HasChosenOrbit());
  // A fast hyperbola: no distance gives an ellipse.
  const SyntheticPair fast = MakePair({0.3, 4.0, 10, 20, 30}, 0.05, 0.2);
  for (int i = 0; i < 14; ++i) ASSERT_TRUE(VaisalaEllipse(0.25 * (i + 1), fast.in).Failed()) << i;
  LoadPair(m_view, fast.in);
  m_view.m_bParabolic = 0;
  m_view.ComputeVaisalaCandidates();
  EXPECT_FALSE(m_view.HasChosenOrbit());
  EXPECT_EQ(m_view.m_nCandidates, 0);
  EXPECT_EQ(m_view.m_nCandidateSel, -1);  // no line selected
  EXPECT_TRUE(m_view.m_strCandidates.empty());
  EXPECT_TRUE(m_view.m_strText.empty());
  EXPECT_TRUE(m_view.m_strEpochField.empty());
}

// A fast object near the Earth: only the nearest distance, 0.25 AU, gives an
// ellipse; the run keeps that one (the first of the list) and finds the truth.
TEST_F(VaisalaView, NearestDistanceAloneGivesTheOrbit) {
  const KnownOrbit truth{0.9, 0.95, 40, 120, 60};
  const SyntheticPair s = MakePair(truth, 0.25, 0.2);
  for (int i = 1; i < 14; ++i) {
    const VaisalaOrbit o = VaisalaEllipse(0.25 * (i + 1), s.in);
    ASSERT_TRUE(o.Failed() || o.e >= 1.0) << i << " e " << o.e;
  }
  LoadPair(m_view, s.in);
  m_view.m_bParabolic = 0;
  m_sinks.m_bSearchRangeOpen = true;
  m_view.ComputeVaisalaCandidates();
  ASSERT_TRUE(m_view.HasChosenOrbit());
  ASSERT_GE(m_view.m_nChosen, 0);
  EXPECT_EQ(m_view.m_candidates[m_view.m_nChosen].dDelta, 0.25);
  // A family of that one orbit goes to the open search range.
  EXPECT_EQ(m_sinks.m_searchRange.m_nFamilies, 1);
  EXPECT_EQ(m_sinks.m_searchRange.m_family.m_family.size(), 1u);
  EXPECT_NEAR(m_view.m_chosen[1], truth.q, 1e-4);
  EXPECT_EQ(Marked(m_view.m_candidateLines), 1);
  // The command hands the family of one over too.
  m_view.OnSearchRange();
  EXPECT_TRUE(m_ui.m_messages.empty());
  EXPECT_EQ(m_sinks.m_searchRange.m_nFamilies, 2);
}

TEST_F(VaisalaView, FirstAndLastAtOneInstantComputeNothing) {
  SyntheticPair s = MakePair({0.9, 1.0, 40, 120, 60}, 0.7, 30.0 / 1440.0);
  s.in.t1 = s.in.t2;
  LoadPair(m_view, s.in);
  for (int mode : {0, 1}) {
    m_view.m_bParabolic = mode;
    m_view.ComputeVaisalaCandidates();
    EXPECT_EQ(m_view.m_strText, kVaisalaSameInstant);
    EXPECT_FALSE(m_view.HasChosenOrbit());
    EXPECT_EQ(m_view.m_nCandidates, 0);
    EXPECT_TRUE(m_view.m_candidateLines.empty());
  }
}

TEST_F(VaisalaView, SearchRangeTakesTheFamilyAndSelectionChangesOnlyTheChosenOrbit) {
  const SyntheticPair s = MakePair({0.9, 1.0, 40, 120, 60}, 0.7, 30.0 / 1440.0);
  LoadPair(m_view, s.in);
  m_view.OnParabolic();
  EXPECT_EQ(m_sinks.m_searchRange.m_nFamilies, 0);  // not open: nothing handed over
  m_view.OnSearchRange();
  const SearchRangeFamily& f = m_sinks.m_searchRange.m_family;
  EXPECT_TRUE(m_sinks.m_bSearchRangeOpen);
  EXPECT_EQ(f.m_family.size(), 50u);
  EXPECT_EQ(f.m_nBest, m_view.m_nChosen);
  EXPECT_EQ(f.m_nMode, 1);
  EXPECT_EQ(f.m_bValid, 1);
  EXPECT_EQ(f.m_dK, 10.0);
  EXPECT_EQ(f.m_strName, "2015 XA");
  // The day after the last observation (2015 Oct. 5.3 TT).
  EXPECT_EQ(f.m_nYear * 10000 + f.m_nMonth * 100 + f.m_nDay, 20151006);

  const int computed = m_sinks.m_searchRange.m_nFamilies;
  const double before = m_view.m_chosen[1];
  m_view.OnCandidateSelect(0);
  EXPECT_EQ(m_sinks.m_searchRange.m_nFamilies, computed);
  EXPECT_NE(m_view.m_chosen[1], before);
  EXPECT_EQ(m_view.m_chosen[1], VaisalaParabola(0.1, s.in).q);
  // With the window open a new calculation hands the family over itself.
  m_view.OnElliptic();
  m_view.OnParabolic();
  EXPECT_GT(m_sinks.m_searchRange.m_nFamilies, computed);
}

TEST_F(VaisalaView, ChosenOrbitFillsTheEphemerisForm) {
  const SyntheticPair s = MakePair({2.2, 0.12, 150.0, 80.0, 12.0}, 1.4, 0.02);
  LoadPair(m_view, s.in);
  EphForm form;
  EXPECT_FALSE(FillFromVaisala(form, &m_view));  // nothing computed yet
  m_view.OnElliptic();
  ASSERT_TRUE(m_view.HasChosenOrbit());
  ASSERT_TRUE(FillFromVaisala(form, &m_view));
  EXPECT_EQ(form.m_nElementForm, 1);  // an ellipse at its epoch: the asteroid form
  EXPECT_EQ(form.GetItemText(kEphObject), "2015 XA");
  EXPECT_EQ(form.GetItemText(kEphQ), FormatC("%.7f", m_view.m_chosen[1]));
  EXPECT_EQ(form.GetItemText(kEphIncl), FormatC("%.5f", m_view.m_chosen[5] * kDegPerRad));
  m_view.OnParabolic();
  ASSERT_TRUE(FillFromVaisala(form, &m_view));
  EXPECT_EQ(form.m_nElementForm, 0);
  EXPECT_EQ(form.GetItemText(kEphE), "1.0000000");
}

// A perihelion time within half the last digit of a month's end fills the T
// fields with the next month's first, which the form reads back as the same
// instant; "32.00000" was refused by the form's own date check.
TEST_F(VaisalaView, PerihelionAtAMonthsEndFillsTheNextMonthsFirst) {
  const SyntheticPair s = MakePair({0.9, 1.0, 40, 120, 60}, 0.7, 30.0 / 1440.0);
  LoadPair(m_view, s.in);
  m_view.OnParabolic();
  ASSERT_TRUE(m_view.HasChosenOrbit());
  struct Case {
    double jd;  // 2460341.5 is 2024 February 1.0, 2460310.5 2024 January 1.0
    const char *year, *month, *day;
  } const cases[] = {
      {2460341.5 - 3e-6, "2024", " 2", "1.00000"},
      {2460310.5 - 4e-6, "2024", " 1", "1.00000"},
      {2460341.5 - 6e-6, "2024", " 1", "31.99999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jd);
    m_view.m_chosen[0] = c.jd;
    EphForm form;
    ASSERT_TRUE(FillFromVaisala(form, &m_view));
    EXPECT_EQ(form.GetItemText(kEphTYear), c.year);
    EXPECT_EQ(form.GetItemText(kEphTMonth), c.month);
    EXPECT_EQ(form.GetItemText(kEphTDay), c.day);
    double jd = 0;
    ASSERT_TRUE(ReadDateFields(form.GetItemText(kEphTYear), form.GetItemText(kEphTMonth),
                               form.GetItemText(kEphTDay), jd));
    EXPECT_NEAR(jd, c.jd, 5e-6);
  }
}

// The elliptic list: one line for each of the 14 distances 0.25, 0.50 ...
// 3.50 AU whose ellipse is accepted, in that order, and none beyond 3.50
// even where the next step would give an ellipse.
TEST_F(VaisalaView, EllipticListStepsAQuarterAuUpToThreeAndAHalf) {
  const SyntheticPair s = MakePair({2.2, 0.12, 150.0, 80.0, 12.0}, 1.4, 0.02);
  ASSERT_FALSE(VaisalaEllipse(3.75, s.in).Failed());
  LoadPair(m_view, s.in);
  m_view.OnElliptic();
  std::vector<double> expected;
  for (int i = 1; i <= 14; ++i) {
    const VaisalaOrbit o = VaisalaEllipse(0.25 * i, s.in);
    if (!o.Failed() && o.q > 0 && o.q < 100) expected.push_back(0.25 * i);
  }
  ASSERT_GE(expected.size(), 10u);
  EXPECT_EQ(std::vector<double>(m_view.m_distances, m_view.m_distances + m_view.m_nDistances), expected);
  ASSERT_EQ(m_view.m_candidateLines.size(), expected.size());
  // Each line's mean anomaly, taken back from T at the epoch, is the ellipse's own.
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(m_view.m_candidateLines[i].rfind(
                  FormatC("delta:%4.2f M:%6.2f", expected[i], VaisalaEllipse(expected[i], s.in).M), 0),
              0u)
        << m_view.m_candidateLines[i];
  EXPECT_EQ(m_view.m_nCandidates, static_cast<int>(expected.size()));
  EXPECT_EQ(m_view.m_nCandidateTop, 0);  // the list shown from its first line

  // Nor is 3.75 chosen: an object at 3.75 AU on a Jupiter-like orbit inclined
  // 60 degrees (no family, no ellipse of the classes) takes the last of the
  // fourteen with e below 0.2, 3.50 AU, marked in the list.
  const SyntheticPair far = MakePair({4.68, 0.1, 200.0, 40.0, 60.0}, 3.75, 0.1);
  ASSERT_LT(VaisalaEllipse(3.75, far.in).e, 0.2);
  LoadPair(m_view, far.in);
  m_view.OnElliptic();
  ASSERT_GE(m_view.m_nChosen, 0);
  EXPECT_EQ(m_view.m_candidates[m_view.m_nChosen].dDelta, 3.5);
  EXPECT_EQ(m_view.m_chosen[7], VaisalaEllipse(3.5, far.in).a);
  EXPECT_EQ(Marked(m_view.m_candidateLines), 1);
}
