// Preliminary orbits at the edges of their element formulas: a hyperbola
// long past perihelion close to the parabola, the element epoch just before
// a grid point, the picks' residuals of one determination after another,
// and the angles of an orientation that come out zero or small.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine_parts.h"
#include "engine/preliminary_orbit.h"
#include "tests/engine/test_preliminary_sky.h"

namespace {

constexpr double kMasPerRad = 180.0 / M_PI * 3600.0 * 1000.0;

void PickRows(CDetermination& view, std::initializer_list<int> rows) {
  for (int i = 0; i < view.m_pDetClass->m_nObsCount; ++i) view.m_pDetClass->m_pOrbObs[i].m_bPicked = 0;
  for (int i : rows) view.m_pDetClass->m_pOrbObs[i].m_bPicked = 1;
}

// A hyperbola's mean anomaly is no angle: past π it is not brought back by a
// turn as an ellipse's is. Just above e = 1 and 600 days after perihelion
// (M = 3.6 at the first pick) a turn taken off would move T by 2π/n, 1033
// days.
TEST(GaussMertonEdges, HyperbolaJustAboveTheParabolaLongPastPerihelion) {
  const SkyOrbit orbit = {2460000.5, 0.1, 1.05, 120, 75, 35};
  CDetermination view(false);
  std::vector<double> times;
  for (double d : {600.0, 615.0, 630.0, 645.0, 660.0}) times.push_back(orbit.T + d);
  LoadSkyObservations(view, orbit, times);
  PickRows(view, {0, 2, 4});
  const ElementBlock& el = view.m_session.Context().m_state.m_el;
  ASSERT_EQ(DetermineInitialOrbit(view.m_pDetClass, &view.m_session.Context(), &view.m_session.Busy()), 0)
      << view.m_pDetClass->m_strError;
  EXPECT_NEAR(el.m_dE, orbit.e, 1e-7);
  EXPECT_NEAR(el.m_dQ / orbit.q, 1.0, 1e-7);
  EXPECT_NEAR(el.m_dT - orbit.T, 0.0, 1e-6);  // days
  const ObservationRecord* obs = view.m_pDetClass->m_pOrbObs;
  for (int i = 0; i < 5; ++i) EXPECT_LT(std::hypot(obs[i].m_dResRa, obs[i].m_dResDec) * kMasPerRad, 0.5) << i;
}

// A minor planet's element epoch is the 40-day grid point after its last
// observation, also when that observation lies a day and a half before the
// point (t/40 has a fraction of 0.96 there): the point after it is 2460120.5,
// not the one 40 days on.
TEST(GaussMertonEdges, MinorPlanetEpochJustBeforeAGridPoint) {
  const SkyOrbit orbit = {2460000.5, 1.2, 0.3, 60, 110, 20};
  CDetermination view(false);
  LoadSkyObservations(view, orbit, {2460040.5, 2460070.5, 2460100.5, 2460119.0});
  PickRows(view, {0, 1, 2});
  view.m_session.Context().m_state.m_bAsteroid = 1;
  ASSERT_EQ(DetermineInitialOrbit(view.m_pDetClass, &view.m_session.Context(), &view.m_session.Busy()), 0);
  EXPECT_EQ(view.m_session.Context().m_state.m_el.m_dEpoch, 2460120.5);
}

// Each determination writes every pick's residual pair anew: the triplet
// search reads all three to drop an orbit that misses its own picks, so a
// pair left from the determination before (here the parabolic method's,
// off by Olbers' first approximation) would refuse an orbit that fits.
TEST(GaussMertonEdges, EveryPicksResidualIsWrittenAnew) {
  CDetermination view(false);
  DetClass* det = view.m_pDetClass;
  LoadSkyObservations(view, {2460000.5, 1.5, 1.0, 10, 250, 100}, {2459980.5, 2460000.5, 2460020.5});
  PickRows(view, {0, 1, 2});
  det->m_bParabolicMethod = 1;
  ASSERT_EQ(DetermineInitialOrbit(det, &view.m_session.Context(), &view.m_session.Busy()), 0) << det->m_strError;
  for (int n = 0; n < 3; ++n) {
    ASSERT_GT(std::hypot(det->m_dPickResRa[n], det->m_dPickResDec[n]) * kMasPerRad, 10.0) << n;
  }

  LoadSkyObservations(view, {2460000.5, 1.2, 0.3, 60, 110, 20}, {2460040.5, 2460070.5, 2460100.5});
  PickRows(view, {0, 1, 2});
  det->m_bParabolicMethod = 0;
  ASSERT_EQ(DetermineInitialOrbit(det, &view.m_session.Context(), &view.m_session.Busy()), 0);
  for (int n = 0; n < 3; ++n) {
    EXPECT_LT(std::hypot(det->m_dPickResRa[n], det->m_dPickResDec[n]) * kMasPerRad, 0.5) << n;
    EXPECT_EQ(det->m_aPick[n].m_dResRa, det->m_dPickResRa[n]) << n;
    EXPECT_EQ(det->m_aPick[n].m_dResDec, det->m_dPickResDec[n]) << n;
  }
}

// Angles of exactly zero stay zero, and those below a radian are not turned
// by a full circle: a perihelion on the node and a node on the equinox (P
// along x), and an orbit in the ecliptic (both z components 0, every angle
// 0), would otherwise show 360° where 0° is meant. The directions are built
// from the ecliptic angles by the textbook's rotation.
TEST(OrbitOrientation, ZeroAndSmallAnglesStayInTheirFirstTurn) {
  const double ce = std::cos(kObliquityJ2000Rad), se = std::sin(kObliquityJ2000Rad);
  struct Case {
    double w, node, incl;  // rad
  } const cases[] = {
      {0.0, 0.0, 0.4}, {0.0, 0.0, 0.0}, {0.5, 0.3, 1.2}, {2.5, 0.7, 0.9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "w " << c.w << " node " << c.node << " i " << c.incl);
    const double cw = std::cos(c.w), sw = std::sin(c.w), cn = std::cos(c.node), sn = std::sin(c.node);
    const double ci = std::cos(c.incl), si = std::sin(c.incl);
    const double pe[3] = {cw * cn - sw * sn * ci, cw * sn + sw * cn * ci, sw * si};
    const double qe[3] = {-sw * cn - cw * sn * ci, -sw * sn + cw * cn * ci, cw * si};
    const double P[3] = {pe[0], pe[1] * ce - pe[2] * se, pe[1] * se + pe[2] * ce};
    const double Q[3] = {qe[0], qe[1] * ce - qe[2] * se, qe[1] * se + qe[2] * ce};
    // The first position at its perihelion, 2 AU out; the third's part
    // normal to it half an AU long (lengths of powers of two, so that the
    // directions come back to the bit).
    double r1[3], r0[3];
    for (int k = 0; k < 3; ++k) {
      r1[k] = 2.0 * P[k];
      r0[k] = 0.5 * Q[k];
    }
    ElementBlock el{};
    OrientationFromPositions(el, r1, r0, 0.0, 2.0, 0.5);
    EXPECT_NEAR(el.m_dPeri, c.w, 1e-13);
    EXPECT_NEAR(el.m_dNode, c.node, 1e-13);
    EXPECT_NEAR(el.m_dIncl, c.incl, 1e-13);
  }
}

// The parabolic method scans Euler's equation from ρ1 = 0.1 AU in steps of
// 1 AU, ten evaluations a step: a first distance up to 9.1 AU is bracketed,
// one beyond is not (the method then fails with [2]). Each parabola is seen
// at opposition at its perihelion, 8.5 and 9.5 AU from the observer.
TEST(BanachiewiczEdges, TheScanOfEulersEquationReachesNineAU) {
  constexpr double T = 2460000.5;
  const double lonDeg = std::fmod((2.0 * M_PI * (T - kJdJ2000) / 365.25636 + 1.75) * 180.0 / M_PI, 360.0);
  struct Case {
    double q, rho1;
    int result;
  } const cases[] = {{9.5, 8.5, 0}, {10.5, 9.5, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.q);
    CDetermination view(false);
    DetClass* det = view.m_pDetClass;
    LoadSkyObservations(view, {T, c.q, 1.0, 0, lonDeg, 90}, {T - 20, T, T + 20});
    PickRows(view, {0, 1, 2});
    det->m_bParabolicMethod = 1;
    ASSERT_EQ(DetermineInitialOrbit(det, &view.m_session.Context(), &view.m_session.Busy()), c.result)
        << det->m_strError;
    if (c.result == 0) {
      EXPECT_NEAR(det->m_dRho[0], c.rho1, 0.1);
      EXPECT_NEAR(view.m_session.Context().m_state.m_el.m_dQ / c.q, 1.0, 1e-2);
    } else {
      EXPECT_EQ(det->m_strError, PrelimFailureText(kPrelimFailParabolaRoot));
    }
  }
}

}  // namespace
