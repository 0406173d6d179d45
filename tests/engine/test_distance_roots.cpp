// The general method started on a chosen root of the middle distance's
// equation, for arcs of an object near the Earth where its own iteration
// settles on another root: observations made from a known orbit tell which
// root is the object's, and the roots come nearest first.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine_parts.h"
#include "engine/preliminary_orbit.h"
#include "tests/engine/test_preliminary_sky.h"

namespace {

constexpr double kDeg = M_PI / 180.0;

// The object's distance from the observer at jdTT, without light time.
double TrueDistance(const SkyOrbit& orbit, double jdTT) {
  double P[3], Q[3], pos[3], sun[3];
  OrbitOrientationVectors(orbit.periDeg * kDeg, orbit.nodeDeg * kDeg, orbit.inclDeg * kDeg, P, Q);
  PropagateUniversal(jdTT - orbit.T, orbit.q, orbit.e, P, Q, pos, nullptr);
  TestObserverSun(jdTT, sun);
  return std::hypot(pos[0] + sun[0], pos[1] + sun[1], pos[2] + sun[2]);
}

// Two arcs of four days, 0.7 AU from the observer, 40° on either side of
// it: the iteration puts the first on a hyperbola 2.8 AU away and the second
// at a negative distance. The nearest root is the object's; the second root
// of the first arc is the iteration's, farther; no other root is left.
TEST(GaussMerton, EachRootOfTheMiddleDistanceInTurn) {
  constexpr double T = 2460000.5;
  const double earthLonDeg = std::fmod((2.0 * M_PI * (T - kJdJ2000) / 365.25636 + 1.75) / kDeg, 360.0);
  struct Case {
    double q, offDeg;
    int roots;  // those that give an orbit
  } const cases[] = {{1.1, 40, 2}, {0.9, -40, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.q);
    const SkyOrbit orbit = {T, c.q, 0.4, 30, earthLonDeg + c.offDeg - 30, 10};
    CDetermination view(false);
    LoadSkyObservations(view, orbit, {T - 2, T - 1, T, T + 1, T + 2});
    for (int i = 0; i < 5; ++i) view.m_pDetClass->m_pOrbObs[i].m_bPicked = i % 2 == 0;
    DetClass* det = view.m_pDetClass;
    ElementBlock& el = view.m_session.Context().m_state.m_el;

    ASSERT_EQ(DetermineInitialOrbit(det, &view.m_session.Context(), &view.m_session.Busy(), 0), 0);
    EXPECT_NEAR(det->m_dRho[1], TrueDistance(orbit, T), 1e-3);  // the light time moves it by 1e-4
    EXPECT_NEAR(el.m_dQ, orbit.q, 1e-9);
    EXPECT_NEAR(el.m_dE, orbit.e, 1e-9);
    EXPECT_NEAR(el.m_dT, orbit.T, 1e-7);
    EXPECT_NEAR(el.m_dPeri / kDeg, orbit.periDeg, 1e-7);
    EXPECT_NEAR(el.m_dNode / kDeg, orbit.nodeDeg, 1e-7);
    EXPECT_NEAR(el.m_dIncl / kDeg, orbit.inclDeg, 1e-7);
    const double nearest = det->m_dRho[1];

    for (int root = 1; root < 3; ++root) {
      SCOPED_TRACE(root);
      const ElementBlock before = el;
      const int result = DetermineInitialOrbit(det, &view.m_session.Context(), &view.m_session.Busy(), root);
      if (root >= c.roots) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(el.m_dQ, before.m_dQ);  // the last orbit kept
        EXPECT_EQ(el.m_dIncl, before.m_dIncl);
        continue;
      }
      ASSERT_EQ(result, 0);
      EXPECT_GT(det->m_dRho[1], nearest + 1.0);
      EXPECT_GT(el.m_dE, 1.0);
      const double farther = det->m_dRho[1];
      ASSERT_EQ(DetermineInitialOrbit(det, &view.m_session.Context(), &view.m_session.Busy()), 0);  // the iteration's own root
      EXPECT_NEAR(det->m_dRho[1], farther, 1e-6);
    }
  }
}

}  // namespace
