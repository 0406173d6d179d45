// The force model: the accelerations of the nominal and varied orbits at
// one point of the window, and the preparation of a state for a run.
//
// Method: heliocentric equations of motion (J2000 equatorial, AU, days,
// Gauss's constant k), with the direct and indirect terms of each point
// mass m_i at r_i (Mercury to Pluto, the Moon, up to five asteroids):
//   a = -k² r / r³ - Σ k² m_i ((r - r_i) / |r - r_i|³ + r_i / r_i³),
// then, when switched on:
//  - the Sun's relativistic term, PPN with β = γ = 1:
//    k² / (c² r³) ((4 k² / r - v²) r + 4 (r·v) v);
//  - the Earth's J2 for an orbit within 0.05 AU of the Earth,
//    -(3/2) J2 k² m_E R² / d⁴ ((1 - 5u²) d/|d| + 2u p), p the pole of date by
//    the precession angles ζ and θ, u the sine of the latitude;
//  - the non-gravitational terms A1 g(r) radial, A2 g(r) transverse and
//    A3 g(r) normal to the orbit, g the activity law of nongrav.cpp, taken
//    at r(t - DT) when the activity is shifted.
//
// Sources: Danby, Fundamentals of Celestial Mechanics, 2nd ed. (1988), for
// the heliocentric equations; IERS Conventions (2010), IERS Technical Note
// 36, ch. 10, for the relativistic term; Montenbruck & Gill, Satellite
// Orbits (2000), ch. 3, for the J2 term; Lieske et al., A&A 58, 1 (1977),
// for ζ and θ; Marsden, Sekanina & Yeomans, AJ 78, 211 (1973), for A1-A3;
// Yeomans & Chodas, AJ 98, 1083 (1989), for the shifted law.
//
// Range of validity: the bodies are point masses at the planetary file's
// positions; of the Earth's figure only J2, and only within 0.05 AU (some
// 1200 Earth radii, where the higher terms are below it by orders); the pole
// without nutation, which moves it by some 10".
#include "engine/integrator/force_model.h"

#include <algorithm>
#include <cmath>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/impact_tracker.h"
#include "astro/mpeph_store.h"
#include "engine/integrator/close_approach.h"
#include "engine/integrator/geo_track.h"
#include "engine/integrator/nongrav.h"
#include "engine/integrator/orbit_columns.h"
#include "engine/integrator/integration_context.h"
#include "engine/integrator/perturber_ring.h"
#include "platform/nongrav_settings.h"

const double kBodyMasses[10] = {
    1.6601208268476147e-7,  // Mercury
    2.4478382857373332e-6,  // Venus
    3.0034896161241036e-6,  // Earth
    3.227156037857755e-7,   // Mars
    9.547918983127075e-4,   // Jupiter
    2.8588567008942334e-4,  // Saturn
    4.3662440433515637e-5,  // Uranus
    5.151383713179197e-5,   // Neptune
    7.35048038697045e-9,    // Pluto
    3.6943033572546987e-8,  // Moon
};

namespace {

constexpr double kGaussK2 = kGaussK * kGaussK;
constexpr double kRelativityFactor = 9.870628716888345e-09;  // k^2 / c^2, c in AU/day
constexpr double kRelativity4K2 = 0.0011836488331423646;     // 4 k^2
constexpr double kEarthJ2Factor = 0.001623938085;            // 1.5 J2
constexpr double kMissingPosition = 9999.9;

// The Earth's pole of date in J2000 axes, by the precession angles zeta and theta.
void EarthPoleOfDate(double t, double pole[3])
{
  const double J = (t - kJdJ2000) / 36525.0;
  const double zeta = (2306.2181 * J + 0.30188 * J * J + 0.017998 * J * J * J) * kRadPerArcsec;
  const double theta = (2004.3109 * J - 0.42665 * J * J - 0.041833 * J * J * J) * kRadPerArcsec;
  pole[0] = std::cos(zeta) * std::sin(theta);
  pole[1] = -std::sin(zeta) * std::sin(theta);
  pole[2] = std::cos(theta);
}

// The activity-shift ratio g(r(t - DT)) / g(r(t)) of the nominal orbit.
double ActivityRatio(const IntegrationContext* engine, const IntegrationState* state, double t)
{
  if (engine->m_settings.m_bNonGrav != 1 || g_dNonGravDt == 0.0)
    return 1.0;
  const ElementBlock& el = state->m_el;
  const double r1 = HeliocentricDistanceAt(t - el.m_dT, el.m_dQ, el.m_dE);
  const double r2 = HeliocentricDistanceAt(t - g_dNonGravDt - el.m_dT, el.m_dQ, el.m_dE);
  if (r1 > 0.0 && r2 > 0.0) {
    const double g1 = NonGravG(engine, r1);
    if (g1 > 0.0)
      return NonGravG(engine, r2) / g1;
  }
  return 1.0;
}

// Whether the Earth and Moon hold the object: a negative two-body energy
// about their common mass between two close evaluations.
void EarthMinimum(IntegrationState* state, double t, double dist)
{
  if (dist < state->m_dMinEarthDistance) {
    state->m_dMinEarthDistance = dist;
    state->m_dMinEarthTime = t;
  }
}

void EarthBookkeeping(IntegrationState* state, const double* minusGM, double t, const double d[3], double dist)
{
  EarthMinimum(state, t, dist);
  if (state->m_bStartup) {
    state->m_dPrevEarthTime = 0.0;
    return;
  }
  if (state->m_dPrevEarthTime != 0.0 && state->m_dPrevEarthTime != t && dist < 0.01) {
    const double dt = t - state->m_dPrevEarthTime;
    double v2 = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double dv = (d[c] - state->m_dPrevGeo[c]) / dt;
      v2 += dv * dv;
    }
    const double prev = std::sqrt(state->m_dPrevGeo[0] * state->m_dPrevGeo[0] +
                                  state->m_dPrevGeo[1] * state->m_dPrevGeo[1] +
                                  state->m_dPrevGeo[2] * state->m_dPrevGeo[2]);
    if ((minusGM[2] + minusGM[9]) / ((prev + dist) / 2.0) + v2 / 2.0 < 0.0)
      state->m_bEarthBound = 1;
  }
  state->m_dPrevEarthTime = t;
  for (int c = 0; c < 3; ++c)
    state->m_dPrevGeo[c] = d[c];
}

// Every tracker learns the direction of the run from the step's sign.
void FeedImpactDirection(IntegrationState* state, double h)
{
  if (!state->m_pImpacts || h == 0.0)
    return;
  for (ImpactTracker& tr : state->m_pImpacts->m_trackers)
    tr.m_nDirection = h > 0.0 ? 1 : -1;
}

// The slots of the first N perturbers that have a mass (the major bodies
// always) and a position: a body the planetary file does not cover stands
// at kMissingPosition in all three coordinates. The x coordinates are
// looked at together first, and nearly always none is there: tested body by
// body with a branch for each test, this took 2.6 % of the instructions of
// an improvement of 2009 FD's whole file (at every step of the nominal orbit).
template <int N>
unsigned PresentSlots(const IntegrationState* state, const double pert[3][kPerturberStride])
{
  bool anyAtMissing = false;
#pragma GCC unroll 15
  for (int i = 0; i < N; ++i)
    anyAtMissing |= pert[0][i] == kMissingPosition;
  unsigned slots = 0;
  if (!anyAtMissing) {
    slots = (1u << (N < 10 ? N : 10)) - 1;
    for (int i = 10; i < N; ++i)
      if (state->m_dMass[i] > 0.0)
        slots |= 1u << i;
    return slots;
  }
  for (int i = 0; i < N; ++i)
    if ((i < 10 || state->m_dMass[i] > 0.0) &&
        !(pert[0][i] == kMissingPosition && pert[1][i] == kMissingPosition && pert[2][i] == kMissingPosition))
      slots |= 1u << i;
  return slots;
}

// What one evaluation of the nominal orbit gives the attachments, for the
// perturbers 0..n-1 in order (d, di: the orbit's vector from each and its
// length; pert: their positions): the close-approach record and the
// geocentric track at the newest point, the impact trackers at every point
// of the start-up and at the newest point. Each attachment sees its samples
// in the perturbers' order, as when it was fed inside the perturber loop.
void FeedAttachments(IntegrationState* state, int n, int k, double t, const double d[][3], const double di[],
                     const double pert[3][kPerturberStride])
{
  if (state->m_pApproach && k == 10)
    state->m_pApproach->UpdateSlots(t, n == kPerturbers ? PresentSlots<kPerturbers>(state, pert)
                                                          : PresentSlots<10>(state, pert),
                                    di);
  if (state->m_pImpacts)
    for (int i = 0; i < n && i < kBodyCount; ++i) {
      ImpactTracker& tr = state->m_pImpacts->m_trackers[i];
      if (!state->m_bStartup) {
        if (k == 10)
          tr.Step(t, di[i], d[i]);
      } else {
        const double tk = t + (k - 5) * state->m_dStep;
        if (k == 10)
          tr.Step(tk, di[i], d[i]);
        else if (!tr.m_bHit && di[i] <= tr.TrackWindowAu() && di[i] > tr.CaptureDistanceAu())
          tr.AddTrackPoint(tk, d[i]);
      }
    }
  if (state->m_pGeoTrack && k == 10 && n > 2 && !state->m_bStartup)
    state->m_pGeoTrack->Append(t, d[2]);
}

// The Earth's terms of every body: its bookkeeping, then the J2 term of a
// body within 0.05 AU, before the point-mass term is added. The block's
// column jj is orbit base + jj.
template <int W>
void EarthTerms(const IntegrationContext* engine, IntegrationState* state, const double* minusGM, double t, int first,
                int end, int base, const double d[3][W], const double di[W], double a[3][W])
{
  // After the first body the previous sample is this evaluation's own (of
  // time t, or none in the start-up), which the binding test skips: the
  // later bodies only move the minimum and, the last one, the sample.
  const double d0[3] = {d[0][first - base], d[1][first - base], d[2][first - base]};
  EarthBookkeeping(state, minusGM, t, d0, di[first - base]);
  double nearest = state->m_dMinEarthDistance;
  for (int jj = first + 1 - base; jj < end - base; ++jj)
    nearest = di[jj] < nearest ? di[jj] : nearest;
  EarthMinimum(state, t, nearest);
  if (!state->m_bStartup && end - 1 > first)
    for (int c = 0; c < 3; ++c)
      state->m_dPrevGeo[c] = d[c][end - 1 - base];
  // Whether any of the bodies is near enough for J2, seen on the way: far
  // from the Earth, testing each body again at every evaluation was a fifth
  // of the instructions of these terms.
  bool anyNear = false;
  for (int j = first; j < end; ++j) {
    if (di[j - base] < state->m_dSlotMinEarth[j]) {
      state->m_dSlotMinEarth[j] = di[j - base];
      state->m_dSlotMinEarthTime[j] = t;
    }
    anyNear |= di[j - base] < 0.05;
  }
  if (engine->m_settings.m_bEarthJ2 != 1 || !anyNear)
    return;
  bool poleReady = false;
  double pole[3];
  for (int j = first; j < end; ++j) {
    const int jj = j - base;
    if (!(di[jj] < 0.05))
      continue;
    if (!poleReady) {
      EarthPoleOfDate(t, pole);
      poleReady = true;
    }
    const double dj[3] = {d[0][jj], d[1][jj], d[2][jj]};
    const double u = (pole[0] * dj[0] + pole[1] * dj[1] + pole[2] * dj[2]) / di[jj];
    const double d2 = di[jj] * di[jj];
    const double C = minusGM[2] * kEarthJ2Factor * kEarthEquatorialRadiusAu * kEarthEquatorialRadiusAu / (d2 * d2);
    for (int c = 0; c < 3; ++c)
      a[c][jj] += C * (2.0 * u * pole[c] + (1.0 - 5.0 * u * u) * dj[c] / di[jj]);
  }
}

// The block's columns of a coordinate table (positions or velocities); the
// columns outside [first, end) take the first orbit's values, so that their
// lanes compute on real numbers.
template <int W>
TSR_COLUMN_INLINE void BlockColumns(const double table[3][kColumnStride], int base, int first, int end, double out[3][W])
{
  for (int c = 0; c < 3; ++c) {
    for (int jj = 0; jj < W; ++jj)
      out[c][jj] = table[c][base + jj];
    if (first > base)
      out[c][0] = table[c][first];
    if (end < base + W)
      out[c][W - 1] = table[c][first];
  }
}

// The Sun's term and relativity of the block's columns at heliocentric
// distances rr, added in this order to their perturber sums a.
template <int W>
TSR_COLUMN_INLINE void SunTerms(bool relativity, const double r[3][W], const double v[3][W], const double rr[W],
                                double a[3][W])
{
  double r3[W];
  for (int jj = 0; jj < W; ++jj)
    r3[jj] = rr[jj] * rr[jj] * rr[jj];
  for (int c = 0; c < 3; ++c)
    for (int jj = 0; jj < W; ++jj)
      a[c][jj] -= kGaussK2 * r[c][jj] / r3[jj];
  if (!relativity)
    return;
  double f[W], q[W], rv[W];
  for (int jj = 0; jj < W; ++jj) {
    const double v2 = v[0][jj] * v[0][jj] + v[1][jj] * v[1][jj] + v[2][jj] * v[2][jj];
    rv[jj] = r[0][jj] * v[0][jj] + r[1][jj] * v[1][jj] + r[2][jj] * v[2][jj];
    f[jj] = kRelativityFactor / r3[jj];
    q[jj] = kRelativity4K2 / rr[jj] - v2;
  }
  for (int c = 0; c < 3; ++c)
    for (int jj = 0; jj < W; ++jj)
      a[c][jj] += f[jj] * (q[jj] * r[c][jj] + 4.0 * rv[jj] * v[c][jj]);
}

// The directions of the block's non-gravitational terms: the orbit normal h,
// its length hn and the transverse vector t = rr v - (r.v / rr) r, of every
// column at once.
template <int W>
struct NonGravFrames {
  double h[3][W], hn[W], t[3][W];

  TSR_COLUMN_INLINE NonGravFrames(const double r[3][W], const double v[3][W], const double rr[W])
  {
    for (int jj = 0; jj < W; ++jj) {
      h[0][jj] = r[1][jj] * v[2][jj] - r[2][jj] * v[1][jj];
      h[1][jj] = r[2][jj] * v[0][jj] - r[0][jj] * v[2][jj];
      h[2][jj] = r[0][jj] * v[1][jj] - r[1][jj] * v[0][jj];
    }
    for (int jj = 0; jj < W; ++jj)
      hn[jj] = std::sqrt(h[0][jj] * h[0][jj] + h[1][jj] * h[1][jj] + h[2][jj] * h[2][jj]);
    for (int jj = 0; jj < W; ++jj) {
      const double rdot = (r[0][jj] * v[0][jj] + r[1][jj] * v[1][jj] + r[2][jj] * v[2][jj]) / rr[jj];
      for (int c = 0; c < 3; ++c)
        t[c][jj] = rr[jj] * v[c][jj] - rdot * r[c][jj];
    }
  }

  // Adds gA along the radial (0), transverse (1) or normal (2) direction
  // of column jj; an orbit without a plane (hn 0) takes no sideways term.
  TSR_COLUMN_INLINE void Add(int dir, int jj, double gA, const double r[3][W], const double rr[W],
                             double a[3][W]) const
  {
    if (dir == 0) {
      for (int c = 0; c < 3; ++c)
        a[c][jj] += gA * r[c][jj] / rr[jj];
    } else if (hn[jj] != 0.0) {
      const double(&u)[3][W] = dir == 1 ? t : h;
      for (int c = 0; c < 3; ++c)
        a[c][jj] += gA * u[c][jj] / hn[jj];
    }
  }
};

// Whether slot j's orbit varies a non-gravitational parameter.
bool VariesNonGrav(const IntegrationState* state, int j)
{
  const int body = SlotBody(*state, j);
  return body >= 7 && (state->m_nSolveMask & (1 << body)) != 0;
}

// The non-gravitational terms of the block's columns [first, end), added
// after the Sun's term and relativity to their sums a: each column's radial
// A1, transverse A2 and normal A3 terms, then that of the parameter its
// orbit varies, in this order as for a column alone. g(r) once per column:
// the law's powers are the dearest part of the terms. The nominal terms of
// all columns go side by side; the columns outside [first, end) compute
// along with no law and are not kept.
template <int W>
TSR_COLUMN_INLINE void NonGravBlock(const IntegrationContext* engine, const IntegrationState* state, int first, int end,
                                    int base, const double r[3][W], const double v[3][W], const double rr[W],
                                    double ratio, double a[3][W])
{
  const bool nominal = engine->m_settings.m_bNonGrav == 1;
  double law[W] = {};
  for (int j = first; j < end; ++j)
    if (nominal || VariesNonGrav(state, j))
      law[j - base] = NonGravG(engine, rr[j - base]);
  const NonGravFrames<W> frames(r, v, rr);
  if (nominal) {
    const ElementBlock& el = state->m_el;
    double g[W];
    for (int jj = 0; jj < W; ++jj)
      g[jj] = law[jj] * ratio;
    for (int jj = 0; jj < W; ++jj)
      frames.Add(0, jj, g[jj] * el.m_dA1, r, rr, a);
    if (engine->m_settings.m_nNonGravModel != kNonGravRadiation) {
      for (int jj = 0; jj < W; ++jj)
        frames.Add(1, jj, g[jj] * el.m_dA2, r, rr, a);
      if (engine->m_settings.m_bNonGravA3 == 1)
        for (int jj = 0; jj < W; ++jj)
          frames.Add(2, jj, g[jj] * el.m_dA3, r, rr, a);
    }
  }
  for (int j = first; j < end; ++j)
    if (VariesNonGrav(state, j)) {
      const int body = SlotBody(*state, j), jj = j - base;
      frames.Add(body - 7, jj, law[jj] * ratio * state->m_dVariation[body - 1], r, rr, a);
    }
}

// The perturbers' terms of a block of W columns from orbit `base`, added
// to a with the Earth's terms at their place. The perturber loop runs
// outside the body loop, on local arrays that nothing else can alias, so
// that the bodies go through the square roots and divisions side by side;
// each body still sums its terms in the perturbers' order, so every sum is
// the one of a body-by-body loop. The nominal orbit's vectors (first == 0)
// go to nominal and nominalDistance for the attachments.
template <int W>
TSR_COLUMN_INLINE void PerturberSums(IntegrationContext* engine, IntegrationState* state, const double* minusGM, double t,
                                     int nPert, const double cube[], int first, int end, int base,
                                     const double p[3][W], const double pert[3][kPerturberStride], double a[3][W],
                                     double nominal[kPerturbers][3], double nominalDistance[kPerturbers])
{
  double d[3][W];
  double di[W];
  const int last = end - 1 - base;
  // The coordinate loops are unrolled: they run for every perturber of
  // every evaluation, and their counting cost as much as their work.
  for (int i = 0; i < nPert; ++i) {
    const double rho[3] = {pert[0][i], pert[1][i], pert[2][i]};
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
      for (int jj = 0; jj < W; ++jj)
        d[c][jj] = p[c][jj] - rho[c];
    for (int jj = 0; jj < W; ++jj)
      di[jj] = std::sqrt(d[0][jj] * d[0][jj] + d[1][jj] * d[1][jj] + d[2][jj] * d[2][jj]);
    if (first == 0) {
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c)
        nominal[i][c] = d[c][0];
      nominalDistance[i] = di[0];
    }
    if (i == 2)
      EarthTerms<W>(engine, state, minusGM, t, first, end, base, d, di, a);
    const double gm = minusGM[i], ci = cube[i];
    double di3[W];
    for (int jj = 0; jj < W; ++jj)
      di3[jj] = di[jj] * di[jj] * di[jj];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
      for (int jj = 0; jj < W; ++jj)
        a[c][jj] += gm * (ci * rho[c] + d[c][jj] / di3[jj]);
    // What the step-size and approach rules read: the last body's vectors.
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
      state->m_dRel[i][c] = d[c][last];
    state->m_dDistance[i] = di[last];
  }
}

// The perturbers' terms of a block of one or two columns, side by side
// across the N perturbers: one or two orbits leave most lanes of the vector
// unit empty, and each orbit's N square roots and divisions fill them
// instead. Each term takes the operations of a column of a wider block, and
// the terms go into the sums one by one in the perturbers' order with the
// Earth's terms before the Earth's own, so every sum keeps its bits. N is a
// constant so that the loops have no remainder to count.
template <int W, int N>
TSR_COLUMN_INLINE void AcrossPerturberSums(IntegrationContext* engine, IntegrationState* state, const double* minusGM,
                                           double t, const double cube[], int first, int end, int base,
                                           const double p[3][W], const double pert[3][kPerturberStride], double a[3][W],
                                           double nominal[kPerturbers][3], double nominalDistance[kPerturbers])
{
  double d[W][3][N], di[W][N], term[W][3][N];
  for (int jj = 0; jj < W; ++jj) {
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < N; ++i)
        d[jj][c][i] = p[c][jj] - pert[c][i];
    for (int i = 0; i < N; ++i)
      di[jj][i] = std::sqrt(d[jj][0][i] * d[jj][0][i] + d[jj][1][i] * d[jj][1][i] + d[jj][2][i] * d[jj][2][i]);
    double di3[N];
    for (int i = 0; i < N; ++i)
      di3[i] = di[jj][i] * di[jj][i] * di[jj][i];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < N; ++i)
        term[jj][c][i] = minusGM[i] * (cube[i] * pert[c][i] + d[jj][c][i] / di3[i]);
  }
  // The sums stay in registers: only the Earth's terms see them in memory.
  double sum[3][W];
  for (int c = 0; c < 3; ++c)
    for (int jj = 0; jj < W; ++jj)
      sum[c][jj] = a[c][jj];
  const auto addTerms = [&](int from, int to) TSR_COLUMN_LAMBDA_INLINE {
    for (int i = from; i < to; ++i)
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c)
        for (int jj = 0; jj < W; ++jj)
          sum[c][jj] += term[jj][c][i];
  };
  addTerms(0, 2);
  double earth[3][W], earthDistance[W];
  for (int jj = 0; jj < W; ++jj) {
    for (int c = 0; c < 3; ++c) {
      a[c][jj] = sum[c][jj];
      earth[c][jj] = d[jj][c][2];
    }
    earthDistance[jj] = di[jj][2];
  }
  EarthTerms<W>(engine, state, minusGM, t, first, end, base, earth, earthDistance, a);
  for (int c = 0; c < 3; ++c)
    for (int jj = 0; jj < W; ++jj)
      sum[c][jj] = a[c][jj];
  addTerms(2, N);
  for (int c = 0; c < 3; ++c)
    for (int jj = 0; jj < W; ++jj)
      a[c][jj] = sum[c][jj];
  // What the step-size and approach rules read: the last orbit's vectors.
  const int last = W == 1 ? 0 : end - 1 - base;
  for (int i = 0; i < N; ++i) {
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
      state->m_dRel[i][c] = d[last][c][i];
    state->m_dDistance[i] = di[last][i];
  }
  if (first == 0)
    for (int i = 0; i < N; ++i) {
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c)
        nominal[i][c] = d[0][c][i];
      nominalDistance[i] = di[0][i];
    }
}

// The bodies' accelerations at point k over a block of W columns from
// orbit `base`: the perturbers' terms, the Sun's, relativity and the
// non-gravitational terms, in this order.
template <int W>
TSR_COLUMN_INLINE void BodyAccelerations(IntegrationContext* engine, IntegrationState* state, const double* minusGM, int k,
                                         double t, int nPert, const double cube[], double ratio, int first, int end,
                                         int base, double (*acc)[3][kColumnStride], double (*pos)[3][kColumnStride],
                                         double (*pert)[3][kPerturberStride])
{
  double p[3][W];
  BlockColumns<W>(pos[k], base, first, end, p);
  double a[3][W] = {};
  double nominal[kPerturbers][3], nominalDistance[kPerturbers];
  if constexpr (W <= 2) {
    if (nPert == kPerturbers)
      AcrossPerturberSums<W, kPerturbers>(engine, state, minusGM, t, cube, first, end, base, p, pert[k], a,
                                          nominal, nominalDistance);
    else
      AcrossPerturberSums<W, 10>(engine, state, minusGM, t, cube, first, end, base, p, pert[k], a, nominal,
                                 nominalDistance);
  } else {
    PerturberSums<W>(engine, state, minusGM, t, nPert, cube, first, end, base, p, pert[k], a, nominal,
                     nominalDistance);
  }
  if (first == 0)
    FeedAttachments(state, nPert, k, t, nominal, nominalDistance, pert[k]);
  double v[3][W], rr[W];
  BlockColumns<W>(state->m_dVel[k], base, first, end, v);
  for (int jj = 0; jj < W; ++jj)
    rr[jj] = std::sqrt(p[0][jj] * p[0][jj] + p[1][jj] * p[1][jj] + p[2][jj] * p[2][jj]);
  if (first == 0 && k == 10)
    state->m_dSunDistance10 = rr[0];
  SunTerms<W>(engine->m_settings.m_bRelativity == 1, p, v, rr, a);
  // Only varied orbits 7..9 vary a non-gravitational parameter.
  const bool nonGrav = engine->m_settings.m_bNonGrav == 1 || (state->m_nSolveMask & 0x380) != 0;
  if (nonGrav)
    NonGravBlock<W>(engine, state, first, end, base, p, v, rr, ratio, a);
  for (int j = first; j < end; ++j)
    for (int c = 0; c < 3; ++c)
      acc[k][c][j] = a[c][j - base];
}

// 1/ρ³ of the first N perturbers at their heliocentric positions. One loop
// of a constant count without a branch, so that the perturbers go through
// the square roots and divisions side by side (each its own operations).
template <int N>
TSR_COLUMN_INLINE void PerturberCubes(const double pert[3][kPerturberStride], double cube[])
{
  for (int i = 0; i < N; ++i) {
    const double x = pert[0][i], y = pert[1][i], z = pert[2][i];
    const double rho = std::sqrt(x * x + y * y + z * z);
    cube[i] = 1.0 / (rho * rho * rho);
  }
}

} // namespace

double NonGravG(const IntegrationContext* engine, double r)
{
  return NonGravLaw(engine->m_settings.m_nNonGravModel, r);
}

void SetAsteroidMasses(IntegrationContext* engine, IntegrationState* state)
{
  for (int s = 10; s < kPerturbers; ++s)
    state->m_dMass[s] = 0.0;
  const MpephStore& store = GetPerturberTable();
  int members[kPerturberSetMaxMembers];
  const int n = GetPerturberSetMembers(engine->m_settings.m_nAsteroidSet, members);
  for (int m = 0; m < n; ++m) {
    const int index = members[m];
    if (store.m_bLoaded && index >= 0 && index < store.m_header.nAsteroids && index < kMpephMaxAsteroids)
      state->m_dMass[10 + m] = store.m_header.masses[index];
  }
  for (int i = 0; i < kPerturbers; ++i)
    state->m_dMinusGM[i] = -(state->m_dMass[i] * kGaussK2);
}

void ResetApproachBookkeeping(IntegrationState* state)
{
  for (int i = 0; i < kPerturbers; ++i) {
    state->m_dDistance[i] = kNoDistance;
    state->m_dPrevDistance[i] = kNoDistance;
    state->m_dCollPrevDistance[i] = kNoDistance;
    state->m_dCollMinDistance[i] = kNoDistance;
    state->m_dCollMinTime[i] = 0.0;
    state->m_bCollided[i] = 0;
  }
  state->m_dMinEarthDistance = kNoDistance;
  state->m_dMinEarthTime = 0.0;
  state->m_bEarthBound = 0;
  state->m_dPrevEarthTime = 0.0;
  state->m_dSunPrevDistance = kNoDistance;
  state->m_bSunReached = 0;
}

void ResetRunBookkeeping(IntegrationState* state)
{
  ResetApproachBookkeeping(state);
  state->m_nStepLevel = 0;
  state->m_nMaxStepLevel = 0;
  state->m_dSunDistance10 = kNoDistance;
  state->m_dPrevSunDistance = kNoDistance;
  state->m_nStepsAtLevel = 0;
  for (int& b : state->m_nBackoff)
    b = 0;
  state->m_nReturnedLevel = -1;
  for (int i = 0; i < 10; ++i) {
    state->m_bSoiEntered[i] = 0;
    state->m_dSoiPrevDistance[i] = kNoDistance;
  }
  state->m_dLastGridEpoch = 0.0;
  state->m_dPrevStepTime = 0.0;
}

void PrepareRunState(IntegrationContext* engine, IntegrationState* state)
{
  for (int i = 0; i < 10; ++i)
    state->m_dMass[i] = kBodyMasses[i];
  SetAsteroidMasses(engine, state);
  state->m_pszPerturberMask = "111111111111111";
  for (int i = 0; i < 9; ++i)
    state->m_dVariation[i] = engine->m_settings.m_dVariation[i];
  state->m_bStepControl = 0;
  state->m_bStepControlWanted = 1;
  state->m_dBaseStep = 0.0;
  ResetRunBookkeeping(state);
  state->m_pProgress = nullptr;
  state->m_dProgressStart = 0.0;
  state->m_dwProgressTick = 0;
}

TSR_COLUMN_CLONES
void ComputeAccelerations(IntegrationContext* engine, IntegrationState* state, const char* /*mask*/, int bodies, int k,
                          const double* minusGM, double (*acc)[3][kColumnStride], double t,
                          double (*pos)[3][kColumnStride], double (*pert)[3][kPerturberStride])
{
  const double ratio = ActivityRatio(engine, state, t);
  const int nPert = engine->m_settings.m_nAsteroidSet != 0 ? kPerturbers : 10;
  // A parallel run's threads take the newest point's 1/ρ³ from the ring: the
  // producer computes them once for all threads. They are read where the
  // ring holds them: a copy of a count known only at run time became a
  // string move, a few per cent of every thread's step.
  const double* ringCube = k == 10 ? RingPerturberCubes(state) : nullptr;
  double own[kPerturbers];
  if (!ringCube) {
    if (nPert == kPerturbers)
      PerturberCubes<kPerturbers>(pert[k], own);
    else
      PerturberCubes<10>(pert[k], own);
  }
  const double* cube = ringCube ? ringCube : own;
  const double h = state->m_dStep;
  FeedImpactDirection(state, h);

  int first, end;
  IntegratedBodies(*state, first, end);
  if (state->m_nSingleBody < 1)
    end = bodies;
  if (end <= first)
    return;
  WithColumnBlockOrSingle(first, end, [&]<int W>(int base) TSR_COLUMN_LAMBDA_INLINE {
    BodyAccelerations<W>(engine, state, minusGM, k, t, nPert, cube, ratio, first, end, base, acc, pos, pert);
  });
}
