// Two-body solvers against an independent exact solution: Newton's method on
// Kepler's equation, the hyperbolic Kepler equation and Barker's equation,
// written here in long double in forms free of cancellation near e = 1.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "astro/constants.h"
#include "astro/two_body.h"

namespace {

using LD = long double;
constexpr LD kPiL = 3.141592653589793238462643383279502884L;

// Positions must agree with the exact solution to 1e-10 AU, or to 1e-13 of
// the distance where that is larger (a few units in the last place of a
// double far out on a hyperbola); velocities to 1e-13 AU/day.
constexpr double kPosTolAu = 1e-10;
constexpr double kPosTolRelative = 1e-13;
constexpr double kVelTolAuPerDay = 1e-13;

double PosTolerance(double rAu) { return std::max(kPosTolAu, kPosTolRelative * rAu); }

// E - sin E and sinh H - H by their series where they cancel.
LD EMinusSinE(LD E) {
  if (fabsl(E) >= 0.5L) return E - sinl(E);
  LD term = E * E * E / 6, sum = term;
  for (int k = 1; k < 20; ++k) {
    term *= -E * E / ((2 * k + 2) * (2 * k + 3));
    sum += term;
  }
  return sum;
}
LD SinhHMinusH(LD H) {
  if (fabsl(H) >= 0.5L) return sinhl(H) - H;
  LD term = H * H * H / 6, sum = term;
  for (int k = 1; k < 20; ++k) {
    term *= H * H / ((2 * k + 2) * (2 * k + 3));
    sum += term;
  }
  return sum;
}

// Exact position and velocity dt days after perihelion in the orbit plane
// (x towards perihelion, y 90 degrees ahead).
struct PlaneState {
  LD x, y, vx, vy;
};

PlaneState ExactPlaneState(LD q, LD e, LD dt) {
  const LD k = 0.01720209895L;
  PlaneState s{};
  if (e < 1) {
    const LD a = q / (1 - e), n = k / powl(a, 1.5L);
    LD M = fmodl(n * dt, 2 * kPiL);
    if (M > kPiL) M -= 2 * kPiL;
    if (M < -kPiL) M += 2 * kPiL;
    LD lo = -kPiL, hi = kPiL, E = M;
    for (int i = 0; i < 300; ++i) {
      const LD f = (1 - e) * sinl(E) + EMinusSinE(E) - M;  // E - e sin E - M
      if (f > 0) hi = E; else lo = E;
      LD next = E - f / (1 - e * cosl(E));
      if (!(next > lo && next < hi)) next = (lo + hi) / 2;
      if (next == E) break;
      E = next;
    }
    const LD h = sinl(E / 2), b = sqrtl(a * q * (1 + e));
    s.x = q - 2 * a * h * h;
    s.y = b * sinl(E);
    const LD dE = n / (1 - e * cosl(E));
    s.vx = -a * sinl(E) * dE;
    s.vy = b * cosl(E) * dE;
  } else if (e > 1) {
    const LD a = q / (e - 1), n = k / powl(a, 1.5L), M = n * dt;
    LD hi = asinhl(fabsl(M) / (e - 1)) + 1, lo = -hi, H = 0;
    for (int i = 0; i < 500; ++i) {
      const LD f = (e - 1) * sinhl(H) + SinhHMinusH(H) - M;  // e sinh H - H - M
      if (f > 0) hi = H; else lo = H;
      LD next = H - f / (e * coshl(H) - 1);
      if (!(next > lo && next < hi)) next = (lo + hi) / 2;
      if (next == H) break;
      H = next;
    }
    const LD h = sinhl(H / 2), b = sqrtl(a * q * (e + 1));
    s.x = q - 2 * a * h * h;
    s.y = b * sinhl(H);
    const LD dH = n / (e * coshl(H) - 1);
    s.vx = -a * sinhl(H) * dH;
    s.vy = b * coshl(H) * dH;
  } else {
    // Barker: D + D^3/3 = W, D = tan(nu/2).
    const LD c = k / sqrtl(2 * q * q * q), W = c * dt;
    LD D = fabsl(W) < 1 ? W : cbrtl(3 * W);
    for (int i = 0; i < 300; ++i) {
      const LD next = D - (D + D * D * D / 3 - W) / (1 + D * D);
      if (next == D) break;
      D = next;
    }
    s.x = q * (1 - D * D);
    s.y = 2 * q * D;
    const LD dD = c / (1 + D * D);
    s.vx = -2 * q * D * dD;
    s.vy = 2 * q * dD;
  }
  return s;
}

// A tilted orbit plane: orthonormal P, Q (J2000 equatorial).
const double kP[3] = {0.36, 0.48, 0.8};
const double kQ[3] = {-0.8, 0.6, 0.0};

void ExactState(double q, double e, double dt, double pos[3], double vel[3]) {
  const PlaneState s = ExactPlaneState(q, e, dt);
  for (int i = 0; i < 3; ++i) {
    pos[i] = static_cast<double>(s.x * kP[i] + s.y * kQ[i]);
    vel[i] = static_cast<double>(s.vx * kP[i] + s.vy * kQ[i]);
  }
}

double Distance(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}
double Length(const double a[3]) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

struct Orbit {
  double q, e;
};

// Eccentricities across every branch and both sides of each boundary. The
// states and the trial orbits try the series for every e up to 1.2: on the
// ellipse of e = 0.1 it answers near perihelion. The last two sit just past
// a boundary where the other branch would show: at q = 8 AU just above
// e = 0.97 Kepler's equation, stopped at 1e-13, would leave 3e-10 AU where
// the series is exact; on a Sun-grazer just above e = 1.2 the series' light
// time, stopped at 1e-6 AU, would leave 2e-10 AU where universal variables
// are exact.
const std::vector<Orbit> kOrbits = {
    {1.0, 0.0},    {1.0, 0.1},    {0.7, 0.3},     {2.5, 0.7},    {0.3, 0.9},    {1.0, 0.97},  {0.3, 0.9700001},
    {0.3, 0.975},  {0.5, 0.99},    {1.0, 0.999},  {0.3, 0.9999}, {1.0, 1.0},   {0.3, 1.0},
    {4.0, 1.0},    {1.0, 1.0001},  {0.3, 1.001},  {0.5, 1.01},   {0.5, 1.1},   {1.0, 1.2},
    {1.0, 1.2000001}, {0.8, 2.0},  {0.3, 5.0},   {8.0, 0.975}, {0.05, 1.25},
};
const std::vector<double> kTimesDays = {0.0,   0.3,    -0.3,   5.0,    -5.0,   40.0,   -40.0,  200.0,
                                        -200.0, 730.5, -730.5, 3652.5, -3652.5, 36525.0, -36525.0};

std::string Label(const Orbit& o, double dt) {
  return "q=" + std::to_string(o.q) + " e=" + std::to_string(o.e) + " t-T=" + std::to_string(dt);
}

TEST(TwoBody, StatesAgreeWithExactKeplerOverWholeOrbit) {
  const double T = 2460000.5;
  for (const Orbit& o : kOrbits) {
    for (double dt : kTimesDays) {
      SCOPED_TRACE(Label(o, dt));
      const double tau = (T + dt) - T;  // the time the solvers see
      double ref[3], refVel[3];
      ExactState(o.q, o.e, tau, ref, refVel);
      const double tol = PosTolerance(Length(ref));
      const double velTol = std::max(kVelTolAuPerDay, kPosTolRelative * Length(refVel));

      double pos[3], vel[3];
      ASSERT_EQ(ElementsToState(T + dt, T, o.q, o.e, kP, kQ, pos, vel), 0);
      EXPECT_LE(Distance(pos, ref), tol);
      EXPECT_LE(Distance(vel, refVel), velTol);

      ASSERT_EQ(TwoBodyStateLightTime(T + dt, T, o.q, o.e, kP, kQ, 0.0, pos, vel), 0);
      EXPECT_LE(Distance(pos, ref), tol);
      EXPECT_LE(Distance(vel, refVel), velTol);

      ASSERT_EQ(PropagateUniversal(tau, o.q, o.e, kP, kQ, pos, vel), 0);
      EXPECT_LE(Distance(pos, ref), tol);
      EXPECT_LE(Distance(vel, refVel), velTol);
    }
  }
}

// Universal variables on small, low-eccentricity orbits a day either side of
// perihelion: there F rises from zero by under 0.1 over the first bracket, so
// the bracket must stop growing at the first sign change, however small F is.
TEST(TwoBody, UniversalVariablesNearTheSunOnSmallEllipses) {
  const Orbit orbits[] = {{0.05, 0.3}, {0.03, 0.1}, {0.08, 0.0}};
  for (const Orbit& o : orbits) {
    for (double dt : {-1.0, -0.3, 0.3, 1.0}) {
      SCOPED_TRACE(Label(o, dt));
      double ref[3], refVel[3], pos[3], vel[3];
      ExactState(o.q, o.e, dt, ref, refVel);
      ASSERT_EQ(PropagateUniversal(dt, o.q, o.e, kP, kQ, pos, vel), 0);
      EXPECT_LE(Distance(pos, ref), kPosTolAu);
      EXPECT_LE(Distance(vel, refVel), kVelTolAuPerDay);
    }
  }
}

// Near aphelion for e above 0.96 rounding keeps the fixed-point iteration
// circling about the root (at e 0.965 and 0.97 it never settles for 14 and
// 24 of these 60 days): the solver must still find E, to the root of the
// long-double equation, and keep the fixed point's own answer wherever that
// settles.
TEST(TwoBody, KeplerSettlesNearAphelionForEveryEllipticE) {
  for (const double e : {0.3, 0.9, 0.965, 0.97}) {
    const double q = 0.586, a = q / (1.0 - e), n = kGaussK / std::pow(a, 1.5);
    for (int day = -30; day < 30; ++day) {
      SCOPED_TRACE("e=" + std::to_string(e) + " day " + std::to_string(day));
      const double M = std::remainder((kPiL / n + day) * n, 2.0 * static_cast<double>(kPiL));
      double x = 0.0;
      ASSERT_TRUE(SolveKepler(M, e, 1e-14, 10000, x));
      LD E = M;  // E - e sin E = M in long double, by Newton's method
      for (int i = 0; i < 50; ++i) E -= (E - e * sinl(E) - M) / (1 - e * cosl(E));
      EXPECT_NEAR(M + x, static_cast<double>(E), 1e-14);
      double fixedPoint = 0.0;
      if (SolveKeplerFixedPoint(M, e, 1e-14, 10000, fixedPoint)) {
        EXPECT_EQ(x, fixedPoint);
      }
    }
  }
}

// The series about the parabola settles on a wrong answer far from perihelion
// (0.76 AU for the first case, 0.015 AU for the second); the solvers must
// hand over to universal variables there. The last case lies just past the
// reach of the series (its truncation bound a little over 1e-11 AU at 9 AU
// from the Sun), where the light-time solution's looser stops would leave
// 3e-10 AU.
TEST(TwoBody, NearParabolicFarFromPerihelionIsExact) {
  struct Case {
    double q, e, dt;
  } cases[] = {{0.3, 0.975, 3652.5}, {0.5, 1.1, 730.5}, {0.3, 0.975, -3652.5}, {0.5, 1.1, -730.5},
               {3.0, 1.01, 1000.0}};
  const double T = 2451545.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(Label({c.q, c.e}, c.dt));
    double ref[3], refVel[3], pos[3], vel[3];
    ExactState(c.q, c.e, (T + c.dt) - T, ref, refVel);
    ASSERT_EQ(ElementsToState(T + c.dt, T, c.q, c.e, kP, kQ, pos, vel), 0);
    EXPECT_LE(Distance(pos, ref), kPosTolAu);

    // Seen from the Sun itself (S = 0) the light-time solutions must match
    // the exact position at t - light time.
    const double sun[3] = {0.0, 0.0, 0.0};
    double ra, dec, delta, r, nu;
    ASSERT_EQ(TwoBodyGeocentricPosition(T, c.q, c.e, kP, kQ, T + c.dt, sun, ra, dec, delta, r, nu), 0);
    ExactState(c.q, c.e, (T + c.dt) - T - kLightTimeDaysPerAu * delta, ref, refVel);
    EXPECT_NEAR(r, Length(ref), kPosTolAu);
  }
}

// Close to the Sun the series about the parabola must keep the 1e-11 AU its
// error bound is built for (here it agrees with the exact solution to 3e-12
// AU): a term of Z with its sign turned moves these places by up to 8e-11
// AU, which the 1e-10 AU of the tests above lets through.
TEST(TwoBody, SeriesStatesNearTheSunKeepTheirBound) {
  const double T = 2451545.0;
  for (double q : {0.005, 0.01, 0.02, 0.05, 0.1}) {
    for (double e : {0.98, 0.99, 1.01, 1.05, 1.1, 1.15}) {
      for (double dt : {-3.0, -1.0, -0.3, -0.1, 0.1, 0.3, 1.0, 3.0}) {
        SCOPED_TRACE(Label({q, e}, dt));
        double ref[3], refVel[3], pos[3];
        ExactState(q, e, (T + dt) - T, ref, refVel);
        ASSERT_EQ(ElementsToState(T + dt, T, q, e, kP, kQ, pos, nullptr), 0);
        EXPECT_LE(Distance(pos, ref), 1e-11);
        ASSERT_EQ(TwoBodyStateLightTime(T + dt, T, q, e, kP, kQ, 0.0, pos, nullptr), 0);
        EXPECT_LE(Distance(pos, ref), 1e-11);
      }
    }
  }
}

// Observer-centred positions with light time: an exact reference iterated
// to convergence in the test.
struct ObserverReference {
  double helio[3], rho[3], delta;
};

ObserverReference ExactWithLightTime(const Orbit& o, double dt, const double sun[3]) {
  ObserverReference ref{};
  LD delta = 0;
  for (int i = 0; i < 50; ++i) {
    double vel[3];
    ExactState(o.q, o.e, static_cast<double>(dt - 0.005775518308L * delta), ref.helio, vel);
    LD d2 = 0;
    for (int c = 0; c < 3; ++c) {
      ref.rho[c] = ref.helio[c] + sun[c];
      d2 += static_cast<LD>(ref.rho[c]) * ref.rho[c];
    }
    delta = sqrtl(d2);
  }
  ref.delta = static_cast<double>(delta);
  return ref;
}

TEST(TwoBody, ObserverPositionsWithLightTimeAgreeWithExact) {
  const double T = 2460000.5;
  const double sun[3] = {0.21, -0.88, -0.38};  // an Earth-like observer
  for (const Orbit& o : kOrbits) {
    for (double dt : kTimesDays) {
      if (std::fabs(dt) > 4000.0) continue;
      SCOPED_TRACE(Label(o, dt));
      const ObserverReference ref = ExactWithLightTime(o, (T + dt) - T, sun);
      const double tol = PosTolerance(Length(ref.helio));

      double ra, dec, delta, r, nu;
      ASSERT_EQ(TwoBodyGeocentricPosition(T, o.q, o.e, kP, kQ, T + dt, sun, ra, dec, delta, r, nu), 0);
      EXPECT_NEAR(delta, ref.delta, tol);
      EXPECT_NEAR(r, Length(ref.helio), tol);
      const double refRa = std::atan2(ref.rho[1], ref.rho[0]);
      const double refDec = std::asin(ref.rho[2] / ref.delta);
      EXPECT_GE(ra, 0.0);
      EXPECT_LT(ra, 2.0 * M_PI);
      EXPECT_NEAR(std::remainder(ra - refRa, 2.0 * M_PI), 0.0, tol / ref.delta);
      EXPECT_NEAR(dec, refDec, tol / ref.delta);
      // The true anomaly from the position in the orbit plane.
      const double px = ref.helio[0] * kP[0] + ref.helio[1] * kP[1] + ref.helio[2] * kP[2];
      const double py = ref.helio[0] * kQ[0] + ref.helio[1] * kQ[1] + ref.helio[2] * kQ[2];
      EXPECT_NEAR(std::remainder(nu - std::atan2(py, px), 2.0 * M_PI), 0.0, tol / Length(ref.helio));

      // Trial orbit 3 of a table of ten, seen from one observation's Sun vector.
      struct Observation {
        double m_dSun[3];
      } observations[2] = {{{0, 0, 0}}, {{sun[0], sun[1], sun[2]}}};
      TrialOrbitVectors Ptab = {}, Qtab = {};
      for (int c = 0; c < 3; ++c) {
        Ptab[c][3] = kP[c];
        Qtab[c][3] = kQ[c];
      }
      double helio[3], observer[3];
      ASSERT_EQ(TwoBodyPositionAtObservation(1, 3, T + dt, T, o.q, o.e, Ptab, Qtab, observations, helio, observer), 0);
      EXPECT_LE(Distance(helio, ref.helio), tol);
      EXPECT_LE(Distance(observer, ref.rho), tol);
      ASSERT_EQ(TwoBodyPositionAtObservationUniversal(1, 3, T + dt, T, o.q, o.e, Ptab, Qtab, observations, helio,
                                                      observer),
                0);
      EXPECT_LE(Distance(helio, ref.helio), tol);

      double rho[3], deltaU, nuU;
      ASSERT_EQ(TwoBodyGeocentricPositionUniversal(T + dt, T, o.q, o.e, kP, kQ, sun, helio, rho, deltaU, nuU), 0);
      EXPECT_NEAR(deltaU, ref.delta, tol);

      // The state at the converged light time is the same position.
      ASSERT_EQ(TwoBodyGeocentricPositionEx(T + dt, T, o.q, o.e, kP, kQ, ref.delta, helio, nullptr), 0);
      EXPECT_LE(Distance(helio, ref.helio), tol);
    }
  }
}

// Light time: the returned distance is a fixed point of delta = |x(t - c delta) + S|.
TEST(TwoBody, LightTimeConverges) {
  const double T = 2451000.5;
  const double sun[3] = {-0.5, 0.8, 0.35};
  const Orbit orbits[] = {{1.2, 0.5}, {0.4, 0.99}, {0.9, 1.05}, {2.0, 3.0}};
  for (const Orbit& o : orbits) {
    SCOPED_TRACE(Label(o, 120.0));
    double ra, dec, delta, r, nu;
    ASSERT_EQ(TwoBodyGeocentricPosition(T, o.q, o.e, kP, kQ, T + 120.0, sun, ra, dec, delta, r, nu), 0);
    double pos[3];
    ASSERT_EQ(TwoBodyStateLightTime(T + 120.0, T, o.q, o.e, kP, kQ, delta, pos, nullptr), 0);
    const double rho[3] = {pos[0] + sun[0], pos[1] + sun[1], pos[2] + sun[2]};
    EXPECT_NEAR(Length(rho), delta, 1e-10);
    // Without light time the object is seen elsewhere: the delay matters.
    ASSERT_EQ(TwoBodyStateLightTime(T + 120.0, T, o.q, o.e, kP, kQ, 0.0, pos, nullptr), 0);
    const double rho0[3] = {pos[0] + sun[0], pos[1] + sun[1], pos[2] + sun[2]};
    EXPECT_GT(std::fabs(Length(rho0) - delta), 1e-6);
  }
}

// Close approaches: the body stands 0.1, 0.5 or 1 AU from the observer at
// the time asked, before light time is applied. The first pass of a
// light-time loop sees exactly that distance, and must not take the place it
// gives for settled: the light time still moves the body by 1e-5 AU.
TEST(TwoBody, CloseApproachesKeepTheirLightTime) {
  const double T = 2460000.5, dt = 5.0;
  for (const Orbit& o : {Orbit{0.6, 0.5}, Orbit{0.4, 0.99}, Orbit{0.5, 1.1}, Orbit{0.7, 2.5}}) {
    for (double distance : {0.1, 0.5, 1.0}) {
      SCOPED_TRACE(Label(o, dt) + " distance " + std::to_string(distance));
      double at[3], vel[3];
      ExactState(o.q, o.e, dt, at, vel);
      const double toward[3] = {0.48, -0.6, 0.64};  // from the observer, a unit vector
      double sun[3];
      for (int c = 0; c < 3; ++c) sun[c] = distance * toward[c] - at[c];
      const ObserverReference ref = ExactWithLightTime(o, dt, sun);
      const double tol = PosTolerance(Length(ref.helio));
      double ra, dec, delta, r, nu;
      ASSERT_EQ(TwoBodyGeocentricPosition(T, o.q, o.e, kP, kQ, T + dt, sun, ra, dec, delta, r, nu), 0);
      EXPECT_NEAR(delta, ref.delta, tol);
      EXPECT_NEAR(r, Length(ref.helio), tol);
      EXPECT_NEAR(std::remainder(ra - std::atan2(ref.rho[1], ref.rho[0]), 2.0 * M_PI), 0.0, tol / ref.delta);
      EXPECT_NEAR(dec, std::asin(ref.rho[2] / ref.delta), tol / ref.delta);
    }
  }
}

// Elements from a state, independently of the program: e from the
// eccentricity vector, q from the angular momentum, T from the anomaly.
struct Recovered {
  double q, e, T;
};

Recovered ElementsFromState(const double pos[3], const double vel[3], double t) {
  const LD mu = 0.01720209895L * 0.01720209895L;
  LD r[3], v[3];
  for (int i = 0; i < 3; ++i) {
    r[i] = pos[i];
    v[i] = vel[i];
  }
  const LD h[3] = {r[1] * v[2] - r[2] * v[1], r[2] * v[0] - r[0] * v[2], r[0] * v[1] - r[1] * v[0]};
  const LD h2 = h[0] * h[0] + h[1] * h[1] + h[2] * h[2];
  const LD rr = sqrtl(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const LD rv = r[0] * v[0] + r[1] * v[1] + r[2] * v[2];
  const LD vxh[3] = {v[1] * h[2] - v[2] * h[1], v[2] * h[0] - v[0] * h[2], v[0] * h[1] - v[1] * h[0]};
  LD ev[3];
  for (int i = 0; i < 3; ++i) ev[i] = vxh[i] / mu - r[i] / rr;
  const LD e = sqrtl(ev[0] * ev[0] + ev[1] * ev[1] + ev[2] * ev[2]);
  const LD p = h2 / mu, q = p / (1 + e);
  // True anomaly and the time since perihelion by the exact relations.
  // r' = sqrt(mu/p) e sin(nu) and r = p/(1 + e cos(nu)).
  const LD cosNu = (p / rr - 1) / e, sinNu = rv * sqrtl(p) / (rr * e * sqrtl(mu));
  const LD nu = atan2l(sinNu, cosNu);
  LD dt;
  if (e < 1) {
    const LD a = q / (1 - e);
    const LD E = 2 * atanl(sqrtl((1 - e) / (1 + e)) * tanl(nu / 2));
    dt = ((1 - e) * sinl(E) + EMinusSinE(E)) * powl(a, 1.5L) / sqrtl(mu);
  } else if (e > 1) {
    const LD a = q / (e - 1);
    const LD H = 2 * atanhl(sqrtl((e - 1) / (e + 1)) * tanl(nu / 2));
    dt = ((e - 1) * sinhl(H) + SinhHMinusH(H)) * powl(a, 1.5L) / sqrtl(mu);
  } else {
    const LD D = tanl(nu / 2);
    dt = sqrtl(2 * q * q * q / mu) * (D + D * D * D / 3);
  }
  return {static_cast<double>(q), static_cast<double>(e), static_cast<double>(t - dt)};
}

TEST(TwoBody, ElementsStateElementsRoundTrip) {
  const double T = 2455000.5;
  const Orbit orbits[] = {{0.7, 0.3},  {1.0, 0.97}, {0.3, 0.975}, {1.0, 0.999}, {0.3, 1.0},
                          {1.0, 1.001}, {0.5, 1.1}, {1.0, 1.2},   {0.3, 5.0}};
  const double times[] = {-300.0, -20.0, 7.0, 90.0, 700.0};
  for (const Orbit& o : orbits) {
    for (double dt : times) {
      SCOPED_TRACE(Label(o, dt));
      double pos[3], vel[3];
      ASSERT_EQ(ElementsToState(T + dt, T, o.q, o.e, kP, kQ, pos, vel), 0);
      const Recovered back = ElementsFromState(pos, vel, T + dt);
      EXPECT_NEAR(back.q, o.q, 1e-11 * o.q);
      EXPECT_NEAR(back.e, o.e, 1e-11);
      double dT = back.T - T;
      if (o.e < 1.0) dT = std::remainder(dT, 2.0 * M_PI * std::pow(o.q / (1.0 - o.e), 1.5) / kGaussK);
      EXPECT_NEAR(dT, 0.0, 1e-7);  // days
    }
  }
}

TEST(TwoBody, ExactValuesAtPerihelionAndZero) {
  double c2, c3;
  StumpffC2C3(0.0, c2, c3);
  EXPECT_EQ(c2, 0.5);
  EXPECT_EQ(c3, 1.0 / 6.0);

  // Stumpff functions on both sides of the series' limits against the closed forms in long double.
  for (double x : {-50.0, -1.0, -2e-6, -1e-6, -5e-7, 5e-7, 1e-6, 2e-6, 1e-3, 0.9, 1.0, 30.0}) {
    SCOPED_TRACE(x);
    StumpffC2C3(x, c2, c3);
    LD r2, r3;
    if (x > 0) {
      const LD s = sqrtl(x);
      r2 = (1 - cosl(s)) / x;
      r3 = (s - sinl(s)) / (x * s);
    } else {
      const LD s = sqrtl(-x);
      r2 = (coshl(s) - 1) / -x;
      r3 = (sinhl(s) - s) / (-x * s);
    }
    if (std::fabs(x) < 1e-3) {  // the closed forms cancel there: use their series
      r2 = 0.5L - x / 24.0L + x * (LD)x / 720.0L;
      r3 = 1.0L / 6 - x / 120.0L + x * (LD)x / 5040.0L;
    }
    EXPECT_NEAR(c2, static_cast<double>(r2), 1e-15 * static_cast<double>(r2));
    EXPECT_NEAR(c3, static_cast<double>(r3), 1e-15 * static_cast<double>(r3));
  }

  // At perihelion: q P and speed k (1 + e)/sqrt(q (1 + e)) along Q.
  for (const Orbit& o : {Orbit{0.6, 0.98}, Orbit{1.0, 1.0}, Orbit{0.6, 1.15}, Orbit{0.6, 2.0}}) {
    double pos[3], vel[3];
    ASSERT_EQ(ElementsToState(2450000.0, 2450000.0, o.q, o.e, kP, kQ, pos, vel), 0);
    const double speed = kGaussK * (1.0 + o.e) / std::sqrt(o.q * (1.0 + o.e));
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(pos[i], o.q * kP[i], 1e-15);
      EXPECT_NEAR(vel[i], speed * kQ[i], 1e-17);
    }
  }

  double pos[3];
  EXPECT_EQ(PropagateUniversal(10.0, 0.0, 1.0, kP, kQ, pos, nullptr), -1);
  EXPECT_EQ(PropagateUniversal(10.0, -1.0, 0.5, kP, kQ, pos, nullptr), -1);
  EXPECT_EQ(ElementsToState(2450010.0, 2450000.0, 0.0, 1.0, kP, kQ, pos, nullptr), -1);
  // A time that is not a number never converges: the same -1 on an ellipse and a hyperbola.
  EXPECT_EQ(PropagateUniversal(std::nan(""), 1.0, 0.5, kP, kQ, pos, nullptr), -1);
  EXPECT_EQ(PropagateUniversal(std::nan(""), 1.0, 1.5, kP, kQ, pos, nullptr), -1);
  // So does the observed place, through whichever solution tried last.
  const double sun[3] = {0.21, -0.88, -0.38};
  for (const double e : {1.0, 1.5}) {
    double ra, dec, delta, r, nu;
    EXPECT_EQ(TwoBodyGeocentricPosition(2450000.0, 1.0, e, kP, kQ, std::nan(""), sun, ra, dec, delta, r, nu), -1);
  }
}

// Declination of directions on or next to the y-z plane (right ascension 6h
// or 18h), where x and cos(ra) both vanish and their ratio loses every digit.
TEST(TwoBody, DeclinationOnAndNextToTheYzPlane) {
  // Perihelion at 1 AU along +y (or -y), seen from a point on the x axis: the
  // direction's x component is the observer's offset alone. An offset of
  // 1e-9 AU or less turns the direction by 1e-9 rad at most, in right ascension.
  const double P[2][3] = {{0.0, 0.6, 0.8}, {0.0, -0.6, 0.8}}, Q[3] = {0.0, -0.8, 0.6};
  const auto Declination = [&](const double* p, double x) {
    const double sun[3] = {x, 0.0, 0.0};
    double ra, dec = 0, delta, r, nu;
    EXPECT_EQ(TwoBodyGeocentricPosition(2451545.0, 1.0, 0.5, p, Q, 2451545.0 + 0.0057755, sun, ra, dec, delta, r, nu),
              0);
    EXPECT_NEAR(ra, p[1] > 0 ? M_PI / 2 : 1.5 * M_PI, 1e-6);
    return dec;
  };
  for (const double* p : P) {
    const double onPlane = Declination(p, 0.0);
    EXPECT_NEAR(onPlane, std::atan2(0.8, 0.6), 1e-6);
    for (double x : {1e-13, -1e-13, 1e-9}) {
      SCOPED_TRACE(testing::Message() << "y " << p[1] << ", x " << x);
      EXPECT_NEAR(Declination(p, x), onPlane, 1e-12);
    }
  }
}

TEST(TwoBody, GaussSectorTriangleRatio) {
  // The exact ratio of an orbit: sector / triangle = k sqrt(p) (t2 - t1) / |r1 x r2|.
  // Arcs well below half a turn, as the preliminary orbit uses them.
  const Orbit orbits[] = {{1.0, 0.2}, {2.5, 0.1}, {0.5, 0.9}, {1.3, 1.0}, {0.8, 1.5}};
  for (const Orbit& o : orbits) {
    for (double span : {1.0, 10.0, 40.0, o.q > 1.0 ? 120.0 : 60.0}) {
      SCOPED_TRACE(Label(o, span));
      double r1[3], r2[3], vel[3];
      ExactState(o.q, o.e, -0.4 * span, r1, vel);
      ExactState(o.q, o.e, 0.6 * span, r2, vel);
      const double d1 = Length(r1), d2 = Length(r2);
      const double dot = r1[0] * r2[0] + r1[1] * r2[1] + r1[2] * r2[2];
      const double cross[3] = {r1[1] * r2[2] - r1[2] * r2[1], r1[2] * r2[0] - r1[0] * r2[2],
                               r1[0] * r2[1] - r1[1] * r2[0]};
      const double exact = kGaussK * std::sqrt(o.q * (1.0 + o.e)) * span / Length(cross);
      double y = 0.0;
      ASSERT_EQ(GaussSectorTriangleRatio(d1, d2, std::sqrt(2.0 * (d1 * d2 + dot)), kGaussK * span, y), 0);
      EXPECT_NEAR(y, exact, 1e-7);
    }
  }
  double y = 0.0;
  ASSERT_EQ(GaussSectorTriangleRatio(1.0, 1.0, 2.0, 1e-9, y), 0);
  EXPECT_NEAR(y, 1.0, 1e-12);
}

}  // namespace
