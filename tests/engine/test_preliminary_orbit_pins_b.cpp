// The general method's iteration limits and its parabola's branch, seen from
// outside: the verdict, the orbit and the window messages handed over while
// it runs.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "engine/engine_parts.h"
#include "engine/preliminary_orbit.h"
#include "platform/ui_services.h"
#include "tests/engine/test_preliminary_sky.h"

namespace {

void PickRows(CDetermination& view, std::initializer_list<int> rows) {
  for (int i = 0; i < view.m_pDetClass->m_nObsCount; ++i) view.m_pDetClass->m_pOrbObs[i].m_bPicked = 0;
  for (int i : rows) view.m_pDetClass->m_pOrbObs[i].m_bPicked = 1;
}

// Five days of an orbit 1.5 AU out, seen at perihelion: the method's passes
// never agree on the sector ratios. It hands one window message over per
// pass, and after the 500th gives up with the previous orbit kept.
TEST(GaussMertonLimits, GivesUpAfterFiveHundredPassesWithOneMessageEach) {
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  CDetermination view(false);
  const SkyOrbit orbit = {2460000.5, 1.5, 0.1, 60, 110, 60};
  LoadSkyObservations(view, orbit, {orbit.T, orbit.T + 2.5, orbit.T + 5.0});
  PickRows(view, {0, 1, 2});
  ElementBlock& el = view.m_session.Context().m_state.m_el;
  el.m_dQ = 7.0;
  el.m_dE = 0.5;
  view.m_pDetClass->m_strError = "before";
  EXPECT_EQ(DetermineInitialOrbit(view.m_pDetClass, &view.m_session.Context(), &view.m_session.Busy()), -1);
  EXPECT_EQ(ui.m_pumps, 500);
  EXPECT_EQ(el.m_dQ, 7.0);
  EXPECT_EQ(el.m_dE, 0.5);
  EXPECT_EQ(view.m_pDetClass->m_strError, "before");
}

// An arc of four days at perihelion (q = 0.9 AU), 20° from the observer's
// longitude and 0.35 AU from it: the first pass's equation for the middle
// distance has two roots, and the method, started on the second, follows it
// to the orbit the observations come from; a third root, which that equation
// lacks, fails in the first pass (one window message).
TEST(GaussMertonLimits, TheChosenRootIsTakenOnTheFirstPass) {
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  constexpr double kDeg = M_PI / 180.0, T = 2460000.5;
  const double earthLonDeg = std::fmod((2.0 * M_PI * (T - kJdJ2000) / 365.25636 + 1.75) / kDeg, 360.0);
  const SkyOrbit orbit = {T, 0.9, 0.2, 30, earthLonDeg - 20 - 30, 10};
  CDetermination view(false);
  LoadSkyObservations(view, orbit, {T - 2, T, T + 2});
  PickRows(view, {0, 1, 2});
  const ElementBlock& el = view.m_session.Context().m_state.m_el;
  ASSERT_EQ(DetermineInitialOrbit(view.m_pDetClass, &view.m_session.Context(), &view.m_session.Busy(), 1), 0);
  EXPECT_NEAR(el.m_dQ, orbit.q, 1e-7);
  EXPECT_NEAR(el.m_dE, orbit.e, 1e-7);
  EXPECT_NEAR(el.m_dT, orbit.T, 1e-5);
  EXPECT_NEAR(el.m_dIncl / kDeg, orbit.inclDeg, 1e-5);

  ui.m_pumps = 0;
  EXPECT_EQ(DetermineInitialOrbit(view.m_pDetClass, &view.m_session.Context(), &view.m_session.Busy(), 2), -1);
  EXPECT_EQ(ui.m_pumps, 1);
  EXPECT_NEAR(el.m_dQ, orbit.q, 1e-7);  // the orbit before kept
}

// Arcs of four days about a perihelion 0.8 AU from the observer, 37° ahead
// of it in longitude, where the iteration for the middle distance creeps: on
// the method's second pass it settles on its 500th step for q = 1.3061 AU,
// which gives the orbit the observations come from, and would need a 501st
// for q = 1.30609 AU, which fails in that pass with the orbit before kept.
TEST(GaussMertonLimits, TheMiddleDistanceSettlesWithinFiveHundredSteps) {
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  constexpr double kDeg = M_PI / 180.0, T = 2460000.5;
  const double earthLonDeg = std::fmod((2.0 * M_PI * (T - kJdJ2000) / 365.25636 + 1.75) / kDeg, 360.0);
  struct {
    double q;
    int result;
  } const cases[] = {{1.3061, 0}, {1.30609, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q);
    const SkyOrbit orbit = {T, c.q, 0.4, 30, earthLonDeg + 40 - 30, 30};
    CDetermination view(false);
    LoadSkyObservations(view, orbit, {T - 2, T, T + 2});
    PickRows(view, {0, 1, 2});
    ElementBlock& el = view.m_session.Context().m_state.m_el;
    el.m_dQ = 7.0;
    ui.m_pumps = 0;
    ASSERT_EQ(DetermineInitialOrbit(view.m_pDetClass, &view.m_session.Context(), &view.m_session.Busy()), c.result);
    if (c.result == 0) {
      EXPECT_NEAR(el.m_dQ, c.q, 1e-5);
      EXPECT_NEAR(el.m_dE, 0.4, 1e-5);
      EXPECT_NEAR(el.m_dT, T, 1e-3);
    } else {
      EXPECT_EQ(ui.m_pumps, 2);
      EXPECT_EQ(el.m_dQ, 7.0);
    }
  }
}

// Observations of a parabola 1.5 AU out, 40 to 60 days after perihelion:
// the method leaves e some 1.2e-11 below the orbit's, and among orbits a few
// roundings apart about e = 1 + 1.2e-11 one in a few thousand comes out at e
// of exactly 1. That one takes the parabola's branch: q and T from the two
// outer positions as a parabola's, a left as it was.
TEST(GaussMertonLimits, AnExactParabolaTakesTheParabolasBranch) {
  constexpr double T = 2460000.5;
  bool found = false;
  for (int k = 0; k < 400000 && !found; ++k) {
    const SkyOrbit orbit = {T, 1.5 * (1.0 + (k / 61) * 1e-13), 1.0 + 1.2e-11 + (k % 61 - 30) * 1e-14, 60, 110, 20};
    CDetermination view(false);
    LoadSkyObservations(view, orbit, {T + 40, T + 50, T + 60});
    PickRows(view, {0, 1, 2});
    ElementBlock& el = view.m_session.Context().m_state.m_el;
    el.m_dA = 3.0;
    if (DetermineInitialOrbit(view.m_pDetClass, &view.m_session.Context(), &view.m_session.Busy()) != 0 ||
        el.m_dE != 1.0)
      continue;
    found = true;
    SCOPED_TRACE(k);
    EXPECT_EQ(el.m_dA, 3.0);
    EXPECT_NEAR(el.m_dQ, orbit.q, 1e-10);
    EXPECT_NEAR(el.m_dT, T, 1e-8);
    EXPECT_EQ(el.m_dEpoch, 2460000.5);
  }
  EXPECT_TRUE(found);
}

}  // namespace
