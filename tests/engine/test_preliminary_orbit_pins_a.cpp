// The bounds of the preliminary orbit's methods: where one way of computing a
// place hands over to another, and how long an iteration may run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine/engine_parts.h"
#include "engine/preliminary_orbit.h"
#include "tests/engine/test_preliminary_sky.h"

namespace {

constexpr double kDeg = M_PI / 180.0;
constexpr double kMasPerRad = 180.0 / M_PI * 3600.0 * 1000.0;

// Gauss's near-parabolic series, cut after A⁷, is left for the exact solution
// beyond |A| = 0.1 (A = 5 (1 - e)/(1 + 9e) σ²). On a hyperbola of e = 1.2
// and q = 0.5 AU, 64 to 72 days from perihelion A runs from -0.17 to -0.19:
// the series would put the place 3 to 10 mas off there, the exact solution
// keeps it within 0.01 mas. Both sides of perihelion.
TEST(NearParabolicResidual, BeyondTheSeriesReachThePlaceIsExact) {
  const SkyOrbit orbit = {2460000.5, 0.5, 1.2, 30, 60, 50};
  CDetermination view(false);
  ElementBlock& el = view.m_session.Context().m_state.m_el;
  OrbitOrientationVectors(orbit.periDeg * kDeg, orbit.nodeDeg * kDeg, orbit.inclDeg * kDeg, el.m_dP, el.m_dQvec);
  for (double days : {-72.0, -64.0, 64.0, 68.0, 72.0}) {
    const ObservationRecord obs[2] = {ObserveOrbit(orbit, orbit.T + days), {}};
    double ra, dec, resRa, resDec;
    ASSERT_EQ(NearParabolicResidual(view.m_pDetClass, el, obs, 0, orbit.T, orbit.e, orbit.q, ra, dec, resRa, resDec), 0)
        << days;
    EXPECT_LT(std::hypot(resRa, resDec) * kMasPerRad, 0.1) << days;
  }
}

// The distance equation of the middle pick is iterated 500 times at most. An
// object 1 AU away, picked 22 hours apart: its second outer pass needs 500
// inner ones with the picks 0.919 days apart, 501 with 0.9166 days (each
// pass shrinks the change by about 3 %, so a pass more or less is a band of
// about 0.002 days; both lie mid-band). The first gives the orbit, the second
// fails and keeps the orbit from before.
TEST(GaussMerton, DistanceIterationStopsAfterFiveHundredPasses) {
  const SkyOrbit orbit = {2460000.5, 1.0242, 0.2567, 177.25, 24.012, 35.82};
  const double t0 = 2460119.0832;
  struct {
    double spacing;  // days
    int result;
  } const kCases[] = {{0.919, 0}, {0.9166, -1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.spacing);
    CDetermination view(false);
    LoadSkyObservations(view, orbit, {t0, t0 + c.spacing, t0 + 2 * c.spacing});
    for (int i = 0; i < 3; ++i) view.m_pDetClass->m_pOrbObs[i].m_bPicked = 1;
    ElementBlock& el = view.m_session.Context().m_state.m_el;
    el.m_dE = 0.5;
    ASSERT_EQ(DetermineInitialOrbit(view.m_pDetClass, &view.m_session.Context(), &view.m_session.Busy()), c.result);
    EXPECT_NEAR(el.m_dE, c.result == 0 ? orbit.e : 0.5, 1e-5);
  }
}

// An elliptic orbit whose place cannot be computed for the last observation
// (no observer position) fails after the residuals of the others were
// written: each observation gets back its own pair, right ascension and
// declination apart.
TEST(GaussMerton, FailedResidualsPutBackEachObservationsOwnPair) {
  const SkyOrbit orbit = {2460000.5, 1.2, 0.3, 60, 110, 20};
  CDetermination view(false);
  LoadSkyObservations(view, orbit, {2459980.5, 2459990.5, 2460000.5, 2460010.5, 2460020.5, 2460030.5});
  ObservationRecord* obs = view.m_pDetClass->m_pOrbObs;
  obs[5].m_dSun[0] = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < 6; ++i) {
    obs[i].m_dResRa = 1e-3 * (i + 1);
    obs[i].m_dResDec = -2e-5 * (i + 1);
  }
  for (int i : {0, 2, 4}) obs[i].m_bPicked = 1;
  ASSERT_EQ(DetermineInitialOrbit(view.m_pDetClass, &view.m_session.Context(), &view.m_session.Busy()), -1);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(obs[i].m_dResRa, 1e-3 * (i + 1)) << i;
    EXPECT_EQ(obs[i].m_dResDec, -2e-5 * (i + 1)) << i;
  }
}

// The observation of the orbit at jdTT from an observer on an orbit of the
// Earth's eccentricity (0.0167), whose distance from the Sun changes from
// pick to pick (the sky's test observer keeps 1 AU).
ObservationRecord ObserveFromEccentricOrbit(const SkyOrbit& orbit, double jdTT) {
  constexpr double kEcc = 0.0167;
  const double M = 2.0 * M_PI * (jdTT - kJdJ2000) / 365.25636 + 1.75;
  double E = M;
  for (int i = 0; i < 50; ++i) E = M + kEcc * std::sin(E);
  const double x = std::cos(E) - kEcc, y = std::sqrt(1.0 - kEcc * kEcc) * std::sin(E);
  const double sun[3] = {-x, -y * std::cos(kObliquityJ2000Rad), -y * std::sin(kObliquityJ2000Rad)};
  return ObserveOrbitFrom(orbit, jdTT, sun);
}

// A chosen root of the middle pick's distance equation (nearest first, from
// 0.001 AU out) starts the general method, which then follows the root nearest
// its last distance. For each triplet here the root named leads to the orbit
// the observations come from; the last two are seen from an eccentric orbit.
TEST(GaussMerton, ChosenDistanceRootLeadsToTheOrbit) {
  struct {
    SkyOrbit orbit;
    double t0, spacing;  // JD TT of the first pick, days between picks
    int root;
    bool eccentricObserver;
  } const kCases[] = {
      {{2460000.5, 0.8683, 0.2233, 352.1602, 164.0106, 12.3205}, 2459953.2742, 4.6023, 0, false},
      {{2460000.5, 0.8683, 0.2233, 352.1602, 164.0106, 12.3205}, 2459953.2742, 4.6023, 1, false},
      {{2460000.5, 1.4163, 0.6705, 64.6477, 51.3777, 3.3403}, 2460009.9470, 11.3063, 2, false},
      {{2460000.5, 0.3154, 0.5189, 161.8936, 314.8972, 15.4782}, 2459901.3320, 6.4013, 1, false},
      {{2460000.5, 0.9823, 0.3899, 336.4400, 281.7590, 2.6487}, 2459976.4201, 5.8545, 0, false},
      {{2460000.5, 1.6509, 0.0573, 196.5667, 169.8071, 25.9156}, 2459934.5033, 7.4922, 1, false},
      {{2460000.5, 0.5675, 0.5199, 256.3016, 229.3550, 11.4736}, 2459988.8758, 8.4501, 0, true},
      {{2460000.5, 0.7554, 0.4244, 63.6433, 331.3865, 13.6463}, 2459941.0660, 8.7871, 1, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "q " << c.orbit.q << " root " << c.root);
    CDetermination view(false);
    const std::vector<double> times = {c.t0, c.t0 + c.spacing, c.t0 + 2 * c.spacing};
    LoadSkyObservations(view, c.orbit, times);
    for (int i = 0; i < 3; ++i) {
      if (c.eccentricObserver) view.m_pDetClass->m_pOrbObs[i] = ObserveFromEccentricOrbit(c.orbit, times[i]);
      view.m_pDetClass->m_pOrbObs[i].m_bPicked = 1;
    }
    ASSERT_EQ(DetermineInitialOrbit(view.m_pDetClass, &view.m_session.Context(), &view.m_session.Busy(), c.root), 0);
    const ElementBlock& el = view.m_session.Context().m_state.m_el;
    EXPECT_NEAR(el.m_dE, c.orbit.e, 1e-6);
    EXPECT_NEAR(el.m_dQ / c.orbit.q, 1.0, 1e-6);
  }
}

// Four picks are refused before anything is computed: the picks are copied
// into the set's three places only, and the work area after them (the
// parabolic refinement's anchor among it) keeps what it held.
TEST(DetermineInitialOrbit, FourPicksLeaveTheWorkAreaAsItWas) {
  CDetermination view(false);
  const SkyOrbit orbit = {2460000.5, 1.2, 0.3, 60, 110, 20};
  // The first three alone give the orbit.
  LoadSkyObservations(view, orbit, {2460040.5, 2460070.5, 2460100.5, 2460130.5});
  DetClass* det = view.m_pDetClass;
  for (int i = 0; i < 4; ++i) det->m_pOrbObs[i].m_bPicked = 1;
  StationRecord* const stations = det->m_pStations;
  det->m_dOlbersRatio = 0.5;
  det->m_dTimeRatio = 1.5;
  det->m_dRatioAnchor = 2.5;
  det->m_dRho3Factor = 3.5;
  for (int n = 0; n < 3; ++n) det->m_dPickResRa[n] = det->m_dPickResDec[n] = 4.5 + n;
  det->m_dAnchorResRa = det->m_dAnchorResDec = 7.5;
  det->m_dSunChord2 = 8.5;
  ASSERT_EQ(DetermineInitialOrbit(det, &view.m_session.Context(), &view.m_session.Busy()), -1);
  EXPECT_EQ(det->m_strError, kMsgWrongPicks);
  EXPECT_EQ(det->m_pStations, stations);
  EXPECT_EQ(det->m_dOlbersRatio, 0.5);
  EXPECT_EQ(det->m_dTimeRatio, 1.5);
  EXPECT_EQ(det->m_dRatioAnchor, 2.5);
  EXPECT_EQ(det->m_dRho3Factor, 3.5);
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(det->m_dPickResRa[n], 4.5 + n);
    EXPECT_EQ(det->m_dPickResDec[n], 4.5 + n);
  }
  EXPECT_EQ(det->m_dAnchorResRa, 7.5);
  EXPECT_EQ(det->m_dAnchorResDec, 7.5);
  EXPECT_EQ(det->m_dSunChord2, 8.5);
  // The three places hold the first three picks in time order.
  for (int n = 0; n < 3; ++n) EXPECT_EQ(det->m_aPick[n].m_dJdTt, det->m_pOrbObs[n].m_dJdTt);
}

// No observations at all (no file read): the wrong-pick message, not a read
// through the missing array.
TEST(DetermineInitialOrbit, NoObservationArray) {
  CDetermination view(false);
  DetClass* det = view.m_pDetClass;
  std::free(det->m_pOrbObs);
  det->m_pOrbObs = nullptr;
  det->m_nObsCount = 0;
  EXPECT_EQ(DetermineInitialOrbit(det, &view.m_session.Context(), &view.m_session.Busy()), -1);
  EXPECT_EQ(det->m_strError, kMsgWrongPicks);
}

// A residual pair: the right ascension's difference reduced into -π..π
// whichever side of 0h either place lies, times the cosine of the computed
// declination.
TEST(ResidualPair, RightAscensionDifferenceTakenTheShortWayRound) {
  struct {
    double obsRa, ra, dec, resRa;  // rad
  } const kCases[] = {
      {0.1, 2 * M_PI - 0.1, 0.0, 0.2},     // across 0h, the computed place just before it
      {2 * M_PI - 0.1, 0.1, 0.0, -0.2},    // across 0h, the observed place just before it
      {0.1, -0.1, M_PI / 3, 0.1},          // a computed place given from -π
      {3.0, -3.0, 0.0, 6.0 - 2 * M_PI},    // across 12h
      {1.0, 0.5, M_PI / 3, 0.25},
  };
  for (const auto& c : kCases) {
    double resRa = 0, resDec = 0;
    ResidualPair(c.obsRa, 0.2, c.ra, c.dec, resRa, resDec);
    EXPECT_NEAR(resRa, c.resRa, 1e-15) << c.obsRa << " " << c.ra;
    EXPECT_NEAR(resDec, 0.2 - c.dec, 1e-15);
  }
}

}  // namespace
