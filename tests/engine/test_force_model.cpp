#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "astro/constants.h"
#include "astro/impact_tracker.h"
#include "astro/mpeph_store.h"
#include "astro/rotations.h"
#include "engine/integrator/close_approach.h"
#include "engine/integrator/force_model.h"
#include "engine/integrator/geo_track.h"
#include "engine/integrator/nongrav.h"
#include "engine/engine_parts.h"
#include "engine/run_preparation.h"
#include "platform/nongrav_settings.h"

namespace {

constexpr double kK2 = kGaussK * kGaussK;

// A hand-made configuration: the ten bodies on fixed points, the object at
// (1.2, 0.3, -0.1) AU moving at (0.002, 0.015, 0.001) AU/day.
struct Scene {
  EngineParts engine;
  std::unique_ptr<IntegrationState> state = std::make_unique<IntegrationState>();
  Scene()
  {
    engine.context.m_settings.m_nAsteroidSet = 0;
    engine.context.m_settings.m_bRelativity = 0;
    engine.context.m_settings.m_bEarthJ2 = 0;
    engine.context.m_settings.m_bNonGrav = 0;
    SetupIntegrationState(engine.context, engine.fit, state.get());
    state->m_nBodies = 1;
    state->m_dStep = 1.0;
    for (int i = 0; i < kPerturbers; ++i)
      for (int c = 0; c < 3; ++c)
        state->m_dPert[10][c][i] = (i < 10) ? (1.0 + i) * (c == 0 ? 1.0 : c == 1 ? -0.5 : 0.1) : 9999.9;
    const double r[3] = {1.2, 0.3, -0.1}, v[3] = {0.002, 0.015, 0.001};
    for (int c = 0; c < 3; ++c) {
      state->Pos()[10][c][0] = r[c];
      state->m_dVel[10][c][0] = v[c];
    }
  }
  void Evaluate(double t = 2460000.5)
  {
    ComputeAccelerations(&engine.context, state.get(), state->m_pszPerturberMask, state->m_nBodies, 10,
                         state->m_dMinusGM, state->m_dAcc, t, state->Pos(), state->m_dPert);
  }
  // Point k of the window at time t: the bodies where they stand at point
  // 10, the object at r and the Earth geo behind it.
  void EvaluatePoint(int k, const double r[3], const double geo[3], double t)
  {
    for (int x = 0; x < 3; ++x) {
      for (int i = 0; i < kPerturbers; ++i)
        state->m_dPert[k][x][i] = state->m_dPert[10][x][i];
      state->Pos()[k][x][0] = r[x];
      state->m_dPert[k][x][2] = r[x] - geo[x];
    }
    ComputeAccelerations(&engine.context, state.get(), state->m_pszPerturberMask, state->m_nBodies, k,
                         state->m_dMinusGM, state->m_dAcc, t, state->Pos(), state->m_dPert);
  }
  double Acc(int c, int body = 0) const { return state->m_dAcc[10][c][body]; }
  // The nominal orbit's non-gravitational terms on, A3 with them.
  void NonGrav(int model, double a1, double a2, double a3)
  {
    engine.context.m_settings.m_bNonGrav = 1;
    engine.context.m_settings.m_nNonGravModel = model;
    engine.context.m_settings.m_bNonGravA3 = 1;
    state->m_el.m_dA1 = a1;
    state->m_el.m_dA2 = a2;
    state->m_el.m_dA3 = a3;
  }
};

} // namespace

TEST(ForceModel, SunAndPlanetsAgreeWithADirectSum)
{
  Scene s;
  s.Evaluate();
  double expected[3] = {};
  const double r[3] = {1.2, 0.3, -0.1};
  const double rr = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  for (int c = 0; c < 3; ++c)
    expected[c] = -kK2 * r[c] / (rr * rr * rr);
  for (int i = 0; i < 10; ++i) {
    double rho[3], d[3];
    for (int c = 0; c < 3; ++c) {
      rho[c] = s.state->m_dPert[10][c][i];
      d[c] = r[c] - rho[c];
    }
    const double dn = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double pn = std::sqrt(rho[0] * rho[0] + rho[1] * rho[1] + rho[2] * rho[2]);
    const double gm = kBodyMasses[i] * kK2;
    for (int c = 0; c < 3; ++c)
      expected[c] += -gm * (d[c] / (dn * dn * dn) + rho[c] / (pn * pn * pn));
  }
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(s.Acc(c), expected[c], 1e-18);
  // Without an asteroid set the asteroid slots (here far-away markers) are neither read nor fed.
  EXPECT_EQ(s.state->m_dDistance[12], kNoDistance);
  EXPECT_EQ(s.state->m_dMinusGM[10], 0.0);
}

TEST(ForceModel, RelativityAndNonGravitationalTerms)
{
  Scene base;
  base.Evaluate();
  const double r[3] = {1.2, 0.3, -0.1}, v[3] = {0.002, 0.015, 0.001};
  const double rr = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);

  Scene rel;
  rel.engine.context.m_settings.m_bRelativity = 1;
  rel.Evaluate();
  const double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  const double rv = r[0] * v[0] + r[1] * v[1] + r[2] * v[2];
  // The heliocentric 1PN term k²/(c² r³) ((4 k²/r - v²) r + 4 (r·v) v), with c
  // from its SI value.
  const double light = 299792.458 * 86400.0 / kAstronomicalUnitKm;  // AU/day
  for (int k = 0; k < 3; ++k) {
    const double term = kK2 / (light * light * rr * rr * rr) * ((4.0 * kK2 / rr - v2) * r[k] + 4 * rv * v[k]);
    EXPECT_NEAR(rel.Acc(k) - base.Acc(k), term, 1e-18);  // a few ulp of the total acceleration
  }

  // Radiation pressure: only the radial term of the nominal parameters, even with A3 on.
  Scene ng;
  ng.NonGrav(kNonGravRadiation, 1e-8, 5e-9, 5e-9);
  ng.Evaluate();
  for (int c = 0; c < 3; ++c)
    EXPECT_NEAR(ng.Acc(c) - base.Acc(c), 1e-8 / (rr * rr) * r[c] / rr, 1e-18);  // a few ulp of the total acceleration

  // A varied orbit in A3 gets its normal term whatever the model and the switch.
  Scene varied;
  varied.state->m_nBodies = 10;
  for (int j = 1; j < 10; ++j)
    for (int c = 0; c < 3; ++c) {
      varied.state->Pos()[10][c][j] = r[c];
      varied.state->m_dVel[10][c][j] = v[c];
    }
  varied.engine.context.m_settings.m_nNonGravModel = kNonGravRadiation;
  varied.state->m_dVariation[8] = 2e-9;
  varied.state->m_nSolveMask = 1 << 9;
  varied.Evaluate();
  const double h[3] = {r[1] * v[2] - r[2] * v[1], r[2] * v[0] - r[0] * v[2], r[0] * v[1] - r[1] * v[0]};
  const double hn = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(varied.Acc(c, 9) - varied.Acc(c, 0), 2e-9 / (rr * rr) * h[c] / hn, 1e-18);  // a few ulp of the total acceleration
    EXPECT_EQ(varied.Acc(c, 8), varied.Acc(c, 0));  // bit 8 not set: no term
  }
}

// The activity shift: the terms take g(r(t - DT)) / g(r(t)) on the nominal
// orbit's two-body distances, for any DT but 0 (a tenth of a day too) and at
// any distance (a sungrazer's 0.05 AU, 2.5 AU where g is below 0.1), and so
// does the term of an orbit varied in A1 beside them; with the nominal terms
// off a varied orbit's term takes no ratio.
TEST(ForceModel, ActivityShiftScalesTheNonGravitationalTerm)
{
  const struct {
    double dt, q, e, sinceT;  // DT, the orbit, the time after T (days)
    bool nominal;             // the nominal terms on, else A1 varied alone
  } cases[] = {
      {20.0, 1.0, 0.5, 30.0, true}, {0.1, 1.0, 0.5, 30.0, true}, {20.0, 0.05, 0.9, 0.5, true},
      {-5.0, 1.0, 0.5, 30.0, true}, {20.0, 2.5, 0.1, 30.0, true},  {0.4, 0.05, 0.9, 0.5, true},
      {20.0, 1.0, 0.5, 30.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "DT " << c.dt << ", q " << c.q << (c.nominal ? "" : ", varied A1"));
    Scene plain, shifted, grav;
    for (Scene* s : {&plain, &shifted, &grav}) {
      s->engine.context.m_settings.m_nNonGravModel = kNonGravWater;
      s->state->m_el.m_dT = 2460000.5 - c.sinceT;
      s->state->m_el.m_dQ = c.q;
      s->state->m_el.m_dE = c.e;
      s->state->m_nBodies = 8;
      for (int j = 1; j < 8; ++j)
        for (int k = 0; k < 3; ++k) {
          s->state->Pos()[10][k][j] = s->state->Pos()[10][k][0];
          s->state->m_dVel[10][k][j] = s->state->m_dVel[10][k][0];
        }
      if (s == &grav)
        continue;
      s->engine.context.m_settings.m_bNonGrav = c.nominal ? 1 : 0;
      s->state->m_el.m_dA1 = 1e-8;
      s->state->m_nSolveMask = 1 << 7;
      s->state->m_dVariation[6] = 1e-8;
    }
    SetNonGravDt(0);
    plain.Evaluate();
    grav.Evaluate();
    SetNonGravDt(c.dt);
    shifted.Evaluate();
    SetNonGravDt(0);
    const double r1 = HeliocentricDistanceAt(c.sinceT, c.q, c.e), r2 = HeliocentricDistanceAt(c.sinceT - c.dt, c.q, c.e);
    const double ratio = c.nominal ? NonGravLaw(0, r2) / NonGravLaw(0, r1) : 1.0;
    for (const int body : c.nominal ? std::vector<int>{0, 7} : std::vector<int>{7}) {
      SCOPED_TRACE(body);
      ASSERT_NE(plain.Acc(0, body), grav.Acc(0, body));
      for (int k = 0; k < 3; ++k) {
        const double term = plain.Acc(k, body) - grav.Acc(k, body);
        EXPECT_NEAR(shifted.Acc(k, body) - grav.Acc(k, body), term * ratio, 1e-12 * std::fabs(term) + 1e-18);
      }
    }
  }
}

// Every impact tracker learns the run's direction from the step's sign:
// +1 forward, -1 backward (its report says so), none from a step of 0; and
// each, Mercury's first, takes the step's sample of its own body.
TEST(ForceModel, ImpactTrackersLearnTheDirectionFromTheStep)
{
  const struct {
    double step;
    int direction;
  } cases[] = {{1.0, 1}, {0.1, 1}, {1.0 / 64, 1}, {-1.0, -1}, {-0.1, -1}, {0.0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    Scene s;
    ImpactTrackerSet impacts;
    s.state->m_pImpacts = &impacts;
    s.state->m_dStep = c.step;
    s.Evaluate();
    for (const ImpactTracker& tr : impacts.m_trackers)
      EXPECT_EQ(tr.m_nDirection, c.direction);
    const double r[3] = {1.2, 0.3, -0.1};
    for (int i = 0; i < kBodyCount; ++i) {
      const ImpactTracker& tr = impacts.m_trackers[i];
      double d2 = 0.0;
      for (int x = 0; x < 3; ++x)
        d2 += (r[x] - s.state->m_dPert[10][x][i]) * (r[x] - s.state->m_dPert[10][x][i]);
      ASSERT_EQ(tr.m_last.present, 1) << i;
      EXPECT_EQ(tr.m_last.jdTT, 2460000.5) << i;
      EXPECT_NEAR(tr.m_last.distAu, std::sqrt(d2), 1e-14) << i;
    }
  }
}

// A run with the asteroids has fifteen perturbers but a tracker for each
// of the ten bodies only: the asteroid slots feed none, and nothing past
// the ten trackers is written (here a tracker laid right after them).
TEST(ForceModel, TheAsteroidSlotsFeedNoImpactTracker)
{
  struct {
    ImpactTrackerSet impacts;
    ImpactTracker after;
  } laid;
  static_assert(sizeof laid == sizeof(ImpactTracker) * (kBodyCount + 1));
  Scene s;
  s.engine.context.m_settings.m_nAsteroidSet = 1;
  for (int i = 10; i < kPerturbers; ++i)
    for (int c = 0; c < 3; ++c)
      s.state->m_dPert[10][c][i] = 2.0 + 0.1 * i + c;
  s.state->m_pImpacts = &laid.impacts;
  s.Evaluate();
  EXPECT_EQ(laid.impacts.m_trackers[kBodyCount - 1].m_last.present, 1);
  EXPECT_EQ(laid.after.m_last.present, 0);
}

// The start-up feeds the impact trackers with the time of each of its
// points, epoch + (k - 5) h: the newest point (k = 10) as a step, giving the
// tracker its first sample; the others only as track points, from above
// the Earth's capture distance (its radius and 100 km) up to and with
// 60.268 Earth radii.
TEST(ForceModel, StartUpPointsFeedTheImpactTrackersAtTheirOwnTimes)
{
  constexpr double kAu = 149597870.7;
  const double window = 60.268 * 6378.137 / kAu, capture = (6378.137 + 100.0) / kAu;
  const double inf = INFINITY, epoch = 2460000.5, h = 0.5;
  const struct {
    const char* what;
    int k;
    double dist;  // from the Earth, AU
    bool tracked;
  } cases[] = {
      {"point 3 at the window's edge", 3, window, true},
      {"point 3 just outside the window", 3, std::nextafter(window, inf), false},
      {"point 0 on the capture sphere", 0, capture, false},
      {"point 0 just above the capture sphere", 0, std::nextafter(capture, inf), true},
      {"point 9 inside the window", 9, 0.001, true},
      {"point 10 inside the window", 10, 0.001, true},
      {"point 10 beyond the window", 10, 0.01, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    ImpactTrackerSet impacts;
    s.state->m_pImpacts = &impacts;
    s.state->m_bStartup = 1;
    s.state->m_dStep = h;
    // The object at x = 0 and the Earth c.dist behind it in x: the distance
    // comes out to the last bit.
    const double r[3] = {0.0, 0.3, -0.1}, geo[3] = {c.dist, 0.0, 0.0};
    s.EvaluatePoint(c.k, r, geo, epoch);
    const ImpactTracker& earth = impacts.m_trackers[2];
    const double tk = epoch + (c.k - 5) * h;
    ASSERT_EQ(earth.m_track.size(), c.tracked ? 1u : 0u);
    if (c.tracked) {
      EXPECT_EQ(earth.m_track[0].jdTT, tk);
      EXPECT_NEAR(earth.m_track[0].distKm, c.dist * kAu, 1e-6);
    }
    EXPECT_EQ(earth.m_last.present, c.k == 10 ? 1 : 0);
    if (c.k == 10) {
      EXPECT_EQ(earth.m_last.jdTT, tk);
      EXPECT_EQ(earth.m_last.distAu, c.dist);
    }
  }
}

TEST(ForceModel, FeedsTheApproachRecordAndTheEarthBookkeeping)
{
  Scene s;
  CloseApproachRecord rec;
  rec.Init(2460000, 2460100, 1);
  s.state->m_pApproach = &rec;
  // The Earth 0.001 AU away.
  for (int c = 0; c < 3; ++c)
    s.state->m_dPert[10][c][2] = s.state->Pos()[10][c][0] - (c == 0 ? 0.001 : 0.0);
  s.Evaluate(2460000.5);
  EXPECT_NEAR(rec.Closest(2).distance, 0.001, 1e-15);
  EXPECT_EQ(rec.Closest(2).time, 2460000.5);
  EXPECT_EQ(rec.Closest(12).time, 0.0);  // an asteroid slot without mass is not fed
  EXPECT_NEAR(s.state->m_dMinEarthDistance, 0.001, 1e-15);
  EXPECT_EQ(s.state->m_dPrevEarthTime, 2460000.5);

  // Moving 1e-5 AU/day relative to the Earth at 0.001 AU is bound to the Earth-Moon pair.
  s.state->Pos()[10][0][0] += 1e-5;
  s.Evaluate(2460001.5);
  EXPECT_EQ(s.state->m_bEarthBound, 1);
}

// The approach record hears of a body only when it pulls and stands
// somewhere: a body the planetary file does not cover stands at 9999.9 in
// all three coordinates (one or two of them there is a place like any
// other), and an asteroid of the set pulls only with a mass.
TEST(ForceModel, ApproachRecordHearsOfTheBodiesWithAMassAndAPlace)
{
  constexpr double kNowhere = 9999.9;
  const struct {
    const char* what;
    int slot;
    int nowhere;  // coordinates at 9999.9: bit c for coordinate c
    double mass;  // of an asteroid slot
    bool heard;
    int elsewhere = -1;  // a planet the file gives no place, -1 none
  } cases[] = {
      {"Jupiter where the file gives no place", 4, 7, 0.0, false},
      {"Jupiter with x alone at 9999.9", 4, 1, 0.0, true},
      {"Jupiter with x and y at 9999.9", 4, 3, 0.0, true},
      {"Jupiter with z alone at 9999.9", 4, 4, 0.0, true},
      {"Jupiter with x and z at 9999.9", 4, 5, 0.0, true},
      {"Jupiter with y and z at 9999.9, Uranus without a place", 4, 6, 0.0, true, 6},
      {"an asteroid with a mass and a place", 11, 0, 1e-10, true},
      {"the set's first asteroid with a mass and a place", 10, 0, 1e-10, true},
      {"an asteroid with a mass and no place", 11, 7, 1e-10, false},
      {"an asteroid without a mass", 11, 0, 0.0, false},
      {"an asteroid with a mass and a place, Jupiter without one", 11, 0, 1e-10, true, 4},
      {"an asteroid without a mass, Jupiter without a place", 11, 0, 0.0, false, 4},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Scene s;
    s.engine.context.m_settings.m_nAsteroidSet = 1;
    CloseApproachRecord rec;
    rec.Init(2460000, 2460100, 1);
    s.state->m_pApproach = &rec;
    for (int i = 10; i < kPerturbers; ++i)
      for (int c = 0; c < 3; ++c)
        s.state->m_dPert[10][c][i] = 2.0 + 0.1 * i + c;
    if (k.slot >= 10) {
      s.state->m_dMass[k.slot] = k.mass;
      s.state->m_dMinusGM[k.slot] = -k.mass * kK2;
    }
    for (int c = 0; c < 3; ++c)
      if (k.nowhere & (1 << c))
        s.state->m_dPert[10][c][k.slot] = kNowhere;
    for (int c = 0; c < 3 && k.elsewhere >= 0; ++c)
      s.state->m_dPert[10][c][k.elsewhere] = kNowhere;
    s.Evaluate(2460000.5);
    EXPECT_EQ(rec.Closest(k.slot).time, k.heard ? 2460000.5 : 0.0);
    EXPECT_EQ(rec.Closest(0).time, 2460000.5);  // Mercury stays heard of
    EXPECT_EQ(rec.Closest(12).time, 0.0);       // a slot of the set without a mass
    if (k.slot != 10) {
      EXPECT_EQ(rec.Closest(10).time, 0.0);  // the first slot of the set, without a mass too
    }
  }
}

// The geocentric track takes the object's place from the Earth at the
// newest point of a step only: not at the other points of the window, and
// not in the start-up, whose driver records its eleven points itself. Of
// several orbits it takes the nominal one's, not a varied orbit's beside it.
TEST(ForceModel, GeocentricTrackTakesTheNewestPointOfAStep)
{
  const struct {
    const char* what;
    int k;
    int startup;
    bool recorded;
    int orbits;
  } cases[] = {
      {"a step's newest point", 10, 0, true, 1},
      {"a step's point 9", 9, 0, false, 1},
      {"the start-up's newest point", 10, 1, false, 1},
      {"a step's newest point, six varied orbits beside", 10, 0, true, 7},
  };
  const double geo[3] = {0.003, -0.004, 0.012};  // inside the recording radius of 0.05 AU
  const double t = 2460000.5;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    GeoTrackBuffer track;
    s.state->m_pGeoTrack = &track;
    s.state->m_bStartup = c.startup;
    s.state->m_nBodies = c.orbits;
    const double r[3] = {1.2, 0.3, -0.1};
    for (int j = 1; j < c.orbits; ++j)  // each varied orbit 0.001 AU further out along every axis
      for (int x = 0; x < 3; ++x)
        s.state->Pos()[c.k][x][j] = r[x] + 0.001 * j;
    s.EvaluatePoint(c.k, r, geo, t);
    ASSERT_EQ(track.m_nCount, c.recorded ? 1 : 0);
    if (c.recorded) {
      EXPECT_EQ(track.m_pTimes[0], t);
      for (int x = 0; x < 3; ++x)
        EXPECT_NEAR(track.m_pPositions[0][x], geo[x], 1e-15) << x;
    }
  }
}

TEST(ForceModel, EarthBookkeepingOfSeveralOrbitsTakesTheirMinimumAndTheLastOrbitsSample)
{
  // The orbits lie offset[j] AU from the Earth along one axis.
  const struct {
    int bodies;
    int axis;
    double offset[3];
  } cases[] = {{3, 1, {0.5, 0.0005, 0.001}}, {2, 0, {0.5, 0.001}}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.bodies << " orbits, axis " << k.axis);
    Scene s;
    s.state->m_nBodies = k.bodies;
    const double earth[3] = {2.0, -1.0, 0.3}, last = k.offset[k.bodies - 1];
    for (int c = 0; c < 3; ++c) {
      s.state->m_dPert[10][c][2] = earth[c];
      for (int j = 0; j < k.bodies; ++j) {
        s.state->Pos()[10][c][j] = earth[c] + (c == k.axis ? k.offset[j] : 0.0);
        s.state->m_dVel[10][c][j] = 0.0;
      }
    }
    s.Evaluate(2460000.5);
    EXPECT_NEAR(s.state->m_dMinEarthDistance, *std::min_element(k.offset, k.offset + k.bodies), 1e-15);
    EXPECT_EQ(s.state->m_dMinEarthTime, 2460000.5);
    // The sample the next evaluation compares with is the last orbit's.
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(s.state->m_dPrevGeo[c], c == k.axis ? last : 0.0, 1e-15) << c;
    EXPECT_EQ(s.state->m_bEarthBound, 0);

    // A day later orbit 0 lies 1e-5 AU from that sample: bound to the
    // Earth-Moon pair (against orbit 0's own earlier place, 0.5 AU away, not).
    for (int c = 0; c < 3; ++c)
      s.state->Pos()[10][c][0] = earth[c] + (c == k.axis ? last + 1e-5 : 0.0);
    s.Evaluate(2460001.5);
    EXPECT_EQ(s.state->m_bEarthBound, 1);
  }
}

TEST(ForceModel, EarthOblatenessActsOnlyNearTheEarth)
{
  Scene near, far;
  for (Scene* s : {&near, &far}) {
    s->engine.context.m_settings.m_bEarthJ2 = 1;
    for (int c = 0; c < 3; ++c)
      s->state->m_dPert[10][c][2] = s->state->Pos()[10][c][0] - (c == 2 ? (s == &near ? 0.0001 : 0.06) : 0.0);
  }
  Scene nearOff, farOff;
  for (Scene* s : {&nearOff, &farOff})
    for (int c = 0; c < 3; ++c)
      s->state->m_dPert[10][c][2] = s->state->Pos()[10][c][0] - (c == 2 ? (s == &nearOff ? 0.0001 : 0.06) : 0.0);
  for (Scene* s : {&near, &far, &nearOff, &farOff})
    s->Evaluate(kJdJ2000);
  // Over the pole at J2000: the extra pull is along the pole, 3 J2 GM R² / d⁴,
  // with the Earth's J2 = 1.0826254e-3 (EGM96) and its equatorial radius.
  const double gm = kBodyMasses[2] * kK2;
  const double R = kEarthEquatorialRadiusKm / kAstronomicalUnitKm, d = 0.0001;
  const double pull = 3.0 * 1.0826254e-3 * gm * R * R / (d * d * d * d);
  EXPECT_NEAR(near.Acc(2) - nearOff.Acc(2), pull, 1e-6 * pull);
  EXPECT_EQ(far.Acc(2), farOff.Acc(2));

  // Orbits evaluated together: the one near the Earth takes the term,
  // wherever it stands among them, and the far ones do not, orbit 0 (when
  // far) just beyond the reach.
  for (int nearOrbit : {0, 2, 4}) {
    SCOPED_TRACE(testing::Message() << "orbit " << nearOrbit << " near the Earth");
    Scene on, off;
    on.engine.context.m_settings.m_bEarthJ2 = 1;
    for (Scene* s : {&on, &off}) {
      s->state->m_nBodies = 5;
      for (int j = 0; j < 5; ++j)
        for (int c = 0; c < 3; ++c) {
          const double height = j == nearOrbit ? 0.0001 : 0.0501 + 0.01 * j;
          s->state->Pos()[10][c][j] = s->state->m_dPert[10][c][2] + (c == 2 ? height : 0.0);
          s->state->m_dVel[10][c][j] = s->state->m_dVel[10][c][0];
        }
      s->Evaluate(kJdJ2000);
    }
    for (int j = 0; j < 5; ++j)
      if (j == nearOrbit)
        EXPECT_NEAR(on.Acc(2, j) - off.Acc(2, j), pull, 1e-6 * pull);
      else
        EXPECT_EQ(on.Acc(2, j), off.Acc(2, j)) << "orbit " << j;
  }
}

// Ten orbits evaluated together take the terms each takes alone, bit for
// bit: the comet's law at its own distance, its own radial, transverse and
// normal directions, and the term of the parameter it varies. Orbit 4
// moves straight out from the Sun (no orbit plane): it takes the radial
// term only, and its neighbours their full terms.
TEST(ForceModel, EveryOrbitTakesItsNonGravitationalTermsAsAlone)
{
  auto comet = [](Scene& s) {
    s.NonGrav(kNonGravWater, 1e-8, 5e-9, 2e-9);
    s.state->m_nBodies = 10;
    s.state->m_nSolveMask = 0x3ff;
    for (int k = 6; k < 9; ++k)
      s.state->m_dVariation[k] = 1e-9 * (k - 5);
    for (int j = 0; j < 10; ++j)
      for (int c = 0; c < 3; ++c) {
        const double r = s.state->Pos()[10][c][0] * (1.0 + 0.07 * j);
        s.state->Pos()[10][c][j] = r;
        s.state->m_dVel[10][c][j] = j == 4 ? 0.01 * r : s.state->m_dVel[10][c][0] * (1.0 - 0.05 * j);
      }
  };
  Scene all;
  comet(all);
  all.Evaluate();
  for (int j = 0; j < 10; ++j) {
    Scene alone;
    comet(alone);
    alone.state->m_nSingleBody = j + 1;
    alone.Evaluate();
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(alone.Acc(c, j), all.Acc(c, j)) << "orbit " << j << ", axis " << c;
  }

  Scene grav;
  comet(grav);
  grav.engine.context.m_settings.m_bNonGrav = 0;
  grav.state->m_nSolveMask = 0x7f;
  grav.Evaluate();
  for (int j : {0, 4, 8}) {
    double r[3], v[3];
    for (int c = 0; c < 3; ++c) {
      r[c] = all.state->Pos()[10][c][j];
      v[c] = all.state->m_dVel[10][c][j];
    }
    const double rr = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    const double g = NonGravLaw(kNonGravWater, rr);
    const double h[3] = {r[1] * v[2] - r[2] * v[1], r[2] * v[0] - r[0] * v[2], r[0] * v[1] - r[1] * v[0]};
    const double hn = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    const double rv = r[0] * v[0] + r[1] * v[1] + r[2] * v[2];
    // Orbit 8 varies A2 by 2e-9: its transverse term is that much larger.
    const double a2 = j == 8 ? 7e-9 : 5e-9;
    for (int c = 0; c < 3; ++c) {
      double term = g * 1e-8 * r[c] / rr;
      if (j != 4) {
        // The transverse unit vector (h × r) / (|h| r) = (r² v - (r·v) r) / (|h| r).
        term += g * a2 * (rr * rr * v[c] - rv * r[c]) / (hn * rr) + g * 2e-9 * h[c] / hn;
      }
      EXPECT_NEAR(all.Acc(c, j) - grav.Acc(c, j), term, 1e-18) << "orbit " << j << ", axis " << c;
    }
  }
}

// One orbit evaluated alone, or two together, go through their perturbers
// side by side; each must take, bit for bit, what the same orbit takes as a
// column of the ten orbits' block: every term in the perturbers' order, the Earth's
// oblateness before the Earth's own pull. Random configurations, with the
// ten bodies and with five asteroids of mass; half the orbits lie 0.0005 to 0.05 AU
// from the Earth (J2 on), where the Earth's pull outweighs the Sun's and a
// small term's place in the sum shows in the total's last bits.
TEST(ForceModel, OneOrTwoOrbitsTakeTheirColumnsOfTheBlockBitForBit)
{
  std::mt19937_64 rng(63);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  for (int asteroidSet : {0, 6})
    for (int trial = 0; trial < 100; ++trial) {
      double pert[3][kPerturbers], pos[3][kColumnStride], vel[3][kColumnStride];
      for (int i = 0; i < kPerturbers; ++i)
        for (int c = 0; c < 3; ++c)
          pert[c][i] = (i == 4 ? 5.2 : 2.0) * unit(rng);
      for (int c = 0; c < 3; ++c)
        pert[c][9] = pert[c][2] + 0.0015 * unit(rng);
      for (int j = 0; j < kMaxBodies; ++j) {
        const bool nearEarth = j % 2 == 0;
        const double reach = nearEarth ? 0.05 * std::pow(10.0, unit(rng) - 1.0) / std::sqrt(3.0) : 1.5;
        for (int c = 0; c < 3; ++c) {
          pos[c][j] = (nearEarth ? pert[c][2] : 0.0) + reach * unit(rng);
          vel[c][j] = 0.02 * unit(rng);
        }
      }
      const double t = 2451545.0 + 20000.0 * unit(rng);
      // Asteroids of 1e-12 to 1e-3 solar masses: from the heavier ones on,
      // their terms move the sums across binary orders, where a misplaced
      // term shows.
      double asteroidGM[5];
      for (double& gm : asteroidGM)
        gm = -std::pow(10.0, -7.5 + 4.5 * unit(rng)) * kK2;
      const auto setUp = [&](Scene& s) {
        s.engine.context.m_settings.m_nAsteroidSet = asteroidSet;
        s.engine.context.m_settings.m_bEarthJ2 = 1;
        s.engine.context.m_settings.m_bRelativity = 1;
        s.state->m_nBodies = kMaxBodies;
        for (int m = 10; m < kPerturbers; ++m)
          s.state->m_dMinusGM[m] = asteroidGM[m - 10];
        for (int c = 0; c < 3; ++c) {
          for (int i = 0; i < kPerturbers; ++i)
            s.state->m_dPert[10][c][i] = pert[c][i];
          for (int j = 0; j < kMaxBodies; ++j) {
            s.state->Pos()[10][c][j] = pos[c][j];
            s.state->m_dVel[10][c][j] = vel[c][j];
          }
        }
      };
      Scene block;
      setUp(block);
      block.Evaluate(t);
      const int nPert = asteroidSet != 0 ? kPerturbers : 10;
      // Each orbit alone, and each pair of orbits (a block of two columns).
      for (int group : {1, 2})
        for (int j = 0; j < kMaxBodies; j += group) {
          Scene few;
          setUp(few);
          few.state->m_nSingleBody = j + 1;
          few.state->m_nBodyGroup = group;
          few.Evaluate(t);
          for (int jj = j; jj < j + group; ++jj)
            for (int c = 0; c < 3; ++c)
              ASSERT_EQ(bits(few.Acc(c, jj)), bits(block.Acc(c, jj)))
                  << "set " << asteroidSet << ", trial " << trial << ", orbit " << jj << " of " << group
                  << ", axis " << c;
          if (j + group == kMaxBodies)  // the last orbit leaves its vectors for the step rules
            for (int i = 0; i < nPert; ++i) {
              ASSERT_EQ(bits(few.state->m_dDistance[i]), bits(block.state->m_dDistance[i])) << i;
              for (int c = 0; c < 3; ++c)
                ASSERT_EQ(bits(few.state->m_dRel[i][c]), bits(block.state->m_dRel[i][c])) << i;
            }
        }
    }
}

// The masses of the bodies against the published Sun/body mass ratios of
// the planetary ephemeris they come from (the Moon's against the Earth's),
// to 1e-8 (the digits they are published with); -GM is the mass times the
// Sun's GM, k² = 0.00029591220828559115.
TEST(ForceModel, TheBodiesPullWithThePublishedMassRatios)
{
  constexpr double kSunGM = 0.00029591220828559115;
  const struct {
    const char* body;
    double sunOverBody;
  } ratios[] = {
      {"Mercury", 6023657.94}, {"Venus", 408523.719}, {"Earth", 332946.0487}, {"Mars", 3098703.59},
      {"Jupiter", 1047.348644}, {"Saturn", 3497.9018}, {"Uranus", 22902.98},  {"Neptune", 19412.26},
      {"Pluto", 136045530.0},   {"Moon", 332946.0487 * 81.3005682},
  };
  Scene s;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(ratios[i].body);
    EXPECT_NEAR(s.state->m_dMass[i] * ratios[i].sunOverBody, 1.0, 1e-8);
    EXPECT_NEAR(s.state->m_dMinusGM[i] * ratios[i].sunOverBody / -kSunGM, 1.0, 1e-8);
  }
}

// The five asteroid slots take the masses of the set's members from the
// store's header, in the set's order, and 0 for an empty slot, a member the
// store does not hold (one past its count is the edge) or a store not
// loaded; whatever an earlier run of another set left in them goes.
TEST(ForceModel, TheAsteroidSlotsTakeTheirMembersMassesFromTheStore)
{
  const double* m = kMpephAsteroidMasses;
  const struct {
    const char* what;
    int set;
    int count;  // asteroids in the store, 0 for none loaded
    double mass[5];
  } cases[] = {
      {"the old set (1)(2)(4)(7)(324), all seven held", 6, 7, {m[0], m[1], m[2], m[3], m[4]}},
      {"the old set, only (1)(2)(4) held", 6, 3, {m[0], m[1], m[2], 0.0, 0.0}},
      {"+(15), six held: Eunomia one past them", 4, 6, {m[0], m[1], m[2], 0.0, 0.0}},
      {"(1) alone, no store", 2, 0, {0.0, 0.0, 0.0, 0.0, 0.0}},
      {"no asteroids", 0, 7, {0.0, 0.0, 0.0, 0.0, 0.0}},
  };
  MpephStore& store = GetPerturberTable();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    store.Clear();
    store.m_header.nAsteroids = k.count;
    for (int a = 0; a < kMpephMaxAsteroids; ++a)
      store.m_header.masses[a] = m[a];
    store.m_bLoaded = k.count > 0;
    Scene s;
    for (int slot = 10; slot < kPerturbers; ++slot)
      s.state->m_dMass[slot] = 1e-9;  // left by a run of another set
    s.engine.context.m_settings.m_nAsteroidSet = k.set;
    SetAsteroidMasses(&s.engine.context, s.state.get());
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(s.state->m_dMass[10 + i], k.mass[i]) << "slot " << 10 + i;
      EXPECT_EQ(s.state->m_dMinusGM[10 + i], -k.mass[i] * kK2) << "slot " << 10 + i;
    }
  }
  store.Clear();
}

// The Earth's oblateness: taken within 0.05 AU of the Earth and not beyond,
// about the pole of date. Over that pole the extra pull lies along it; the
// pole here comes from the precession of the equator (IAU 1976) that turns
// frames elsewhere, so that the angles' coefficients show a millennium away,
// where a wrong one moves the pole by 1e-9 rad or more.
TEST(ForceModel, EarthOblatenessWithinItsReachAboutThePoleOfDate)
{
  const double R = kEarthEquatorialRadiusKm / kAstronomicalUnitKm;
  const struct {
    double centuries;  // from J2000
    double height;     // AU above the pole of date
    bool taken;
  } cases[] = {
      {0.0, 0.0499, true}, {0.0, 0.0501, false}, {-10.0, 0.0001, true}, {3.0, 0.0001, true}, {10.0, 0.0001, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.centuries << " centuries, " << k.height << " AU");
    double pole[3] = {0.0, 0.0, 1.0};
    PrecessToJ2000(pole, k.centuries);
    Scene on, off;
    on.engine.context.m_settings.m_bEarthJ2 = 1;
    for (Scene* s : {&on, &off}) {
      for (int c = 0; c < 3; ++c)
        s->state->m_dPert[10][c][2] = s->state->Pos()[10][c][0] - k.height * pole[c];
      s->Evaluate(kJdJ2000 + 36525.0 * k.centuries);
    }
    double extra[3];
    for (int c = 0; c < 3; ++c)
      extra[c] = on.Acc(c) - off.Acc(c);
    if (!k.taken) {
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(extra[c], 0.0) << c;
      continue;
    }
    // 3 J2 GM R² / d⁴ along the pole, J2 = 1.0826254e-3.
    const double gm = kBodyMasses[2] * kK2, d = k.height;
    const double pull = 3.0 * 1.0826254e-3 * gm * R * R / (d * d * d * d);
    const double along = extra[0] * pole[0] + extra[1] * pole[1] + extra[2] * pole[2];
    EXPECT_NEAR(along, pull, 1e-6 * pull);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(extra[c] - along * pole[c], 0.0, 1e-11 * pull) << c;
  }
}

// Bound to the Earth-Moon pair: two samples within 0.01 AU of the Earth,
// moving slower than the escape speed of their mean distance. The object
// keeps its distance r and turns about the Earth by the chord that gives
// the speed asked (a fraction of escape, GM of the pair from the published
// Sun/(Earth+Moon) ratio 328900.5596), in the plane of two axes, so that
// each coordinate of the geocentric vector plays its part. A sample of the
// start-up, whose points all carry the epoch, is none: the next evaluation
// only records.
TEST(ForceModel, EarthBoundBelowEscapeSpeedWithinAHundredthOfAnAU)
{
  const double gmPair = 0.00029591220828559115 / 328900.5596;
  const struct {
    double r;         // AU
    double ofEscape;  // speed over the escape speed at r
    bool bound;
    bool startupFirst = false;
    int axes[2] = {0, 1};  // the plane of the turn
  } cases[] = {
      {0.0099, 0.5, true}, {0.0101, 0.5, false}, {0.005, 0.999, true}, {0.005, 1.001, false}, {0.0001, 0.999, true},
      {0.005, 0.5, false, true}, {0.005, 1.001, false, false, {0, 2}}, {0.005, 0.999, true, false, {1, 2}},
      {0.005, 1.001, false, false, {2, 1}}, {0.005, 1.001, false, false, {1, 0}}, {0.005, 0.999, true, false, {2, 0}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.r << " AU, " << k.ofEscape << " of escape, axes " << k.axes[0] << k.axes[1]);
    const double dt = 0.01;
    const double chord = k.ofEscape * std::sqrt(2.0 * gmPair / k.r) * dt;
    const double turn = 2.0 * std::asin(chord / (2.0 * k.r));
    Scene s;
    const double earth[3] = {1.0, 0.2, -0.05};
    for (int c = 0; c < 3; ++c)
      s.state->m_dPert[10][c][2] = earth[c];
    for (int sample = 0; sample < 2; ++sample) {
      double offset[3] = {};
      offset[k.axes[0]] = k.r * std::cos(sample * turn);
      offset[k.axes[1]] = k.r * std::sin(sample * turn);
      for (int c = 0; c < 3; ++c)
        s.state->Pos()[10][c][0] = earth[c] + offset[c];
      s.state->m_bStartup = k.startupFirst && sample == 0 ? 1 : 0;
      s.Evaluate(2460000.5 + sample * dt);
    }
    EXPECT_EQ(s.state->m_bEarthBound, k.bound ? 1 : 0);
  }
}
