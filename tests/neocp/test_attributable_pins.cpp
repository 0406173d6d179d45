// The attributable's stated numbers on small fixtures: the determinant below
// which the value-and-rate fit gives up, the at most 256 observations of the
// anchor's station, the anchor's choice between equal counts, the window
// that doubles from 0.06 day while fewer than three observations are in it
// and twice the window stays within the arc and a day, the count of records
// it is handed, the times scaled before the fit; the bound interval at its
// edge; the residual trend a trial orbit's re-fit starts from; a trial orbit
// on its own observations and the residual vector of the six numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "astro/frames.h"
#include "astro/two_body.h"
#include "data/observation_record.h"
#include "determination/determination_display.h"
#include "engine/attributable.h"
#include "engine/clone_record.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"
#include "engine/observation_set.h"
#include "tests/engine/test_improvement_support.h"
#include "tests/engine/test_preliminary_sky.h"
#include "tests/neocp/test_moving_observer.h"

namespace {

ObservationRecord Seen(double t, const char* station, double ra, double dec) {
  return SeenFromMovingObserver(t, station, ra, dec);
}

}  // namespace

// Fewer than 2 points or a normal determinant below 1e-12 gives no value and
// rate. Two points d apart have the determinant d², three at 0, 1 and 1 + d
// about (d (1 + d))².
TEST(AttributablePins, ValueAndRateFitGivesUpBelowItsDeterminant) {
  struct Case {
    const char* name;
    std::vector<double> t;
    int result;
  };
  const double above = std::sqrt(1.5e-12), below = std::sqrt(0.5e-12);
  const Case cases[] = {
      // One point leaves the parabola's normal matrix singular only in exact
      // arithmetic: at 100.3 its rounded determinant is about 2e-4.
      {"one point", {100.3}, -1},
      {"two points, determinant 1.5e-12", {0.0, above}, 0},
      {"two points, determinant exactly 1e-12", {0.0, 1e-6}, 0},  // 1e-6 squared rounds to 1e-12
      {"two points, determinant 0.5e-12", {0.0, below}, -1},
      {"three points, determinant 1.5e-12", {0.0, 1.0, 1.0 + above / (1.0 + above)}, 0},
      {"three points, determinant 0.5e-12", {0.0, 1.0, 1.0 + below / (1.0 + below)}, -1},
      // Three points whose determinant, as the fit rounds it, is 1e-12 to the
      // bit (found by a search over near-singular triples).
      {"three points, determinant exactly 1e-12",
       {0.013013582561409148, -0.00286061768767902, 0.005028955339938634},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> y(c.t.size(), 1.0);
    double value = 0, rate = 0;
    EXPECT_EQ(ranging::FitValueAndRate(c.t.data(), y.data(), static_cast<int>(c.t.size()), value, rate), c.result);
  }
}

// The anchor is the observation with most of its station's within 0.06 day,
// itself included; between equal counts the one nearer the middle of the arc,
// a later one only when strictly nearer. The window starts at 0.06 day and
// doubles while fewer than three are in it and twice the window is at most
// the arc plus a day.
TEST(AttributablePins, AnchorAndWindowFollowTheirCounts) {
  const double t = 2455000.5;
  struct Case {
    const char* name;
    std::vector<ObservationRecord> obs;
    int past;  // records at the end beyond the count handed over
    const char* station;
    double t0;
    int used;
    double window;
  };
  const Case cases[] = {
      // Both have one, both 0.25 day from the middle: the first stays.
      {"equal counts equally near the middle",
       {Seen(t, "G96", 1.0, 0.2), Seen(t + 0.5, "G96", 1.01, 0.19)}, 0, "G96", t, 2, 0.96},
      // Three of F51 at the start outweigh two of 703 at the middle.
      {"most neighbours before the middle",
       {Seen(t, "F51", 1.0, 0.2), Seen(t + 0.01, "F51", 1.0001, 0.2), Seen(t + 0.02, "F51", 1.0002, 0.2),
        Seen(t + 0.5, "703", 1.005, 0.2), Seen(t + 0.51, "703", 1.0051, 0.2), Seen(t + 1.0, "G96", 1.01, 0.2)},
       0, "F51", t + 0.02, 3, 0.06},
      // Two of G96, one of 703 0.9 day on: the window stops at 0.96 day
      // (1.92 > 1.9), and at 1.92 day once the arc is 0.95 day.
      {"arc 0.9 day", {Seen(t, "G96", 1.0, 0.2), Seen(t + 0.01, "G96", 1.0001, 0.2), Seen(t + 0.9, "703", 1.01, 0.2)},
       0, "G96", t + 0.01, 2, 0.96},
      {"arc 0.95 day", {Seen(t, "G96", 1.0, 0.2), Seen(t + 0.01, "G96", 1.0001, 0.2), Seen(t + 0.95, "703", 1.01, 0.2)},
       0, "G96", t + 0.01, 2, 1.92},
      // The arc runs from the earliest to the latest wherever they stand.
      {"arc 0.95 day, latest first",
       {Seen(t + 0.95, "703", 1.01, 0.2), Seen(t, "G96", 1.0, 0.2), Seen(t + 0.01, "G96", 1.0001, 0.2)}, 0, "G96",
       t + 0.01, 2, 1.92},
      // A record past the count is no observation: not a neighbour, not a
      // candidate, not collected, not in the arc.
      {"past the count: a neighbour of the first",
       {Seen(t, "G96", 1.0, 0.2), Seen(t + 0.5, "G96", 1.01, 0.19), Seen(t + 0.01, "G96", 1.0002, 0.2)}, 1, "G96", t,
       2, 0.96},
      {"past the count: a third of 703",
       {Seen(t, "F51", 1.0, 0.2), Seen(t + 0.05, "G96", 1.001, 0.2), Seen(t + 0.06, "G96", 1.0012, 0.2),
        Seen(t + 0.6, "703", 1.012, 0.2), Seen(t + 0.61, "703", 1.0122, 0.2), Seen(t + 0.62, "703", 1.0124, 0.2)},
       1, "G96", t + 0.06, 2, 0.96},
      {"past the count: the arc's end",
       {Seen(t, "G96", 1.0, 0.2), Seen(t + 0.5, "G96", 1.01, 0.19), Seen(t + 0.95, "703", 1.02, 0.2)}, 1, "G96", t, 2,
       0.96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Attributable a{};
    int used = 0;
    double window = 0;
    char station[4] = {};
    ASSERT_EQ(ComputeAttributable(c.obs.data(), static_cast<int>(c.obs.size()) - c.past, a, used, window, station), 1);
    EXPECT_STREQ(station, c.station);
    EXPECT_EQ(a.t0, c.t0);
    EXPECT_EQ(used, c.used);
    EXPECT_DOUBLE_EQ(window, c.window);
  }
}

// 301 observations of one station within 0.03 day: the anchor is the middle
// one and the attributable takes the first 256 in array order.
TEST(AttributablePins, AtMost256ObservationsOfTheAnchorsStation) {
  const double t = 2455000.5, rate = 0.02;  // rad/day
  std::vector<ObservationRecord> obs;
  for (int k = 0; k <= 300; ++k) obs.push_back(Seen(t + 1e-4 * k, "G96", 1.0 + rate * 1e-4 * k, 0.2));
  Attributable a{};
  int used = 0;
  double window = 0;
  char station[4] = {};
  ASSERT_EQ(ComputeAttributable(obs.data(), static_cast<int>(obs.size()), a, used, window, station), 1);
  EXPECT_EQ(used, 256);
  EXPECT_DOUBLE_EQ(window, 0.06);
  EXPECT_NEAR(a.t0, t + 0.015, 1e-9);
  EXPECT_NEAR(a.alphaDot, rate, 1e-9);
}

// The residual trend of a trial orbit over its used observations: each
// coordinate's least-squares line against time from t0 (arcsec, arcsec/day)
// when there are more than two and their times differ, the plain means when
// they do not, nothing with two; the sum of squares before and after.
TEST(AttributablePins, ResidualTrendOfTheUsedObservations) {
  constexpr double kArcsec = 1.0 / 206264.806;  // rad
  const double t0 = 2455000.5;
  struct Case {
    const char* name;
    std::vector<double> b, ra, dec;  // days from t0; arcsec
    ResidualTrend trend;
    double sumSq, detrended;
  };
  const Case cases[] = {
      // RA on the line 2" + 5"/day; Dec on −1" − 3"/day but 0.4" off at t0,
      // whose line by the centred sums is −0.917722" − 3.075949"/day.
      {"five",
       {-0.2, -0.1, 0.0, 0.15, 0.3},
       {1.0, 1.5, 2.0, 2.75, 3.5},
       {-0.4, -0.7, -0.6, -1.45, -1.9},
       {2.0, 5.0, -0.9177215189873416, -3.075949367088607},
       33.785,
       0.1270886075949367},
      {"three on a line", {-0.1, 0.0, 0.2}, {0.0, 1.0, 3.0}, {0.0, 0.0, 0.0}, {1.0, 10.0, 0.0, 0.0}, 10.0, 0.0},
      {"three at t0", {0.0, 0.0, 0.0}, {1.0, 2.0, 3.0}, {0.5, -0.5, 1.5}, {2.0, 0.0, 0.5, 0.0}, 16.75, 4.0},
      {"two", {0.0, 0.1}, {1.0, 2.0}, {0.0, 1.0}, {0.0, 0.0, 0.0, 0.0}, 6.0, 6.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ObservationRecord> obs;
    for (size_t i = 0; i < c.b.size(); ++i) {
      ObservationRecord o = Seen(t0 + c.b[i], "G96", 1.0, 0.2);
      o.m_dResRa = c.ra[i] * kArcsec;
      o.m_dResDec = c.dec[i] * kArcsec;
      obs.push_back(o);
    }
    // Neither a rejected observation nor one of an unknown station is used,
    // nor a record past the count.
    for (int k = 0; k < 3; ++k) {
      ObservationRecord o = Seen(t0 + 0.05, "G96", 1.0, 0.2);
      o.m_dResRa = o.m_dResDec = 30.0 * kArcsec;
      if (k == 0) {
        o.m_bRejected = 1;
      } else if (k == 1) {
        o.m_nUnknownStation = 1;
      }
      obs.insert(k == 2 ? obs.end() : obs.begin() + 1, o);
    }
    DetClass det;
    det.m_pOrbObs = obs.data();
    det.m_nObsCount = static_cast<int>(obs.size()) - 1;
    int count = -1;
    double sumSq = -1, detrended = -1;
    ResidualTrend trend{-1, -1, -1, -1};
    ComputeResidualTrend(&det, t0, count, sumSq, detrended, trend);
    det.m_pOrbObs = nullptr;
    EXPECT_EQ(count, static_cast<int>(c.b.size()));
    // The times are JDs, to 5e-10 day: rates to a few 1e-8"/day.
    EXPECT_NEAR(sumSq, c.sumSq, 1e-9);
    EXPECT_NEAR(detrended, c.detrended, 1e-8);
    EXPECT_NEAR(trend.raOffset, c.trend.raOffset, 1e-8);
    EXPECT_NEAR(trend.raRate, c.trend.raRate, 5e-8);
    EXPECT_NEAR(trend.decOffset, c.trend.decOffset, 1e-8);
    EXPECT_NEAR(trend.decRate, c.trend.decRate, 5e-8);
  }
}

// Observations reported for one instant give no rates: two at the anchor's
// time span no time at all, and three on two times leave the parabola
// singular; the attributable fails rather than take the line of some of them.
TEST(AttributablePins, ObservationsOnTooFewTimesGiveNoAttributable) {
  const double t = 2455000.5;
  const std::vector<ObservationRecord> cases[] = {
      {Seen(t, "G96", 1.0, 0.2), Seen(t, "G96", 1.0, 0.2)},
      {Seen(t, "G96", 1.0, 0.2), Seen(t, "G96", 1.0, 0.2), Seen(t + 0.02, "G96", 1.0004, 0.2)},
  };
  for (const std::vector<ObservationRecord>& obs : cases) {
    Attributable a{};
    int used = 0;
    double window = 0;
    char station[4] = {};
    EXPECT_EQ(ComputeAttributable(obs.data(), static_cast<int>(obs.size()), a, used, window, station), 0) << obs.size();
  }
}

// Right ascensions are taken into (α − π, α + π] about the anchor's α: a
// place exactly half a turn below it is counted a turn up, one exactly half
// a turn above it stays. Three places 0.01 day apart, the anchor in the
// middle: the rate is half the difference of the outer two over 0.01 day.
TEST(AttributablePins, RightAscensionsHalfATurnFromTheAnchor) {
  const double t = 2455000.5, pi = std::numbers::pi;
  struct Case {
    const char* name;
    double ra[3];
  };
  const Case cases[] = {
      {"half a turn below, taken a turn up", {0.0, pi, pi + 0.1}},
      {"half a turn above, kept", {pi, 0.0, 0.1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ObservationRecord obs[] = {Seen(t, "G96", c.ra[0], 0.2), Seen(t + 0.01, "G96", c.ra[1], 0.2),
                                     Seen(t + 0.02, "G96", c.ra[2], 0.2)};
    Attributable a{};
    int used = 0;
    double window = 0;
    char station[4] = {};
    ASSERT_EQ(ComputeAttributable(obs, 3, a, used, window, station), 1);
    ASSERT_EQ(a.t0, t + 0.01);
    // (π + 0.1 − 2π) / 2 and (0.1 − π) / 2 per 0.01 day; the times are JDs
    // to 5e-10 day.
    EXPECT_NEAR(a.alphaDot, (0.1 - pi) / 0.02, 1e-4);
  }
}

// The times are scaled so that the farthest from the anchor is at ±1 before
// the fit: the determinant test then measures how the points spread, not how
// long they span. Three places 3 seconds apart (their parabola's determinant
// would be about 1e-13 on times scaled by a tenth instead) give their rates.
TEST(AttributablePins, ATrackletOfSecondsGivesItsRates) {
  const double t = 2455000.5, dt = 3.5e-5;  // day
  const double raRate = 0.05, decRate = -0.02;  // rad/day
  ObservationRecord obs[3];
  for (int k = 0; k < 3; ++k) obs[k] = Seen(t + k * dt, "G96", 1.0 + raRate * k * dt, 0.2 + decRate * k * dt);
  Attributable a{};
  int used = 0;
  double window = 0;
  char station[4] = {};
  ASSERT_EQ(ComputeAttributable(obs, 3, a, used, window, station), 1);
  EXPECT_EQ(used, 3);
  EXPECT_EQ(a.t0, obs[1].m_dJdTt);
  // The times are JDs to 5e-10 day, 1.4e-5 of the spacing.
  EXPECT_NEAR(a.alphaDot, raRate, 3e-5 * raRate);
  EXPECT_NEAR(a.deltaDot, decRate, 3e-5 * std::fabs(decRate));
  EXPECT_NEAR(a.obsVel[0], 0.01, 3e-7);
}

// Bound orbits at ρ have range rates -H ± √J, J = H² - (|w|² - 2k²/r); at
// J = 0 only the parabola passes: no interval, and √J reads 0. An object 1 AU
// beyond an observer 1 AU from the Sun, seen still, the observer moving
// across the line of sight at k AU/day: w is k across r = 2 AU, k² = 2k²/r,
// so H = 0 and J = 0 to the bit.
TEST(AttributablePins, BoundIntervalNeedsJAboveZero) {
  constexpr double k = 0.01720209895;  // AU^1.5/day
  struct Case {
    const char* name;
    double across;  // AU/day
    int result;
    double sqrtJ;
  };
  const Case cases[] = {
      {"escape speed", k, 0, 0.0},
      {"0.9 of it", 0.9 * k, 1, std::sqrt(0.19) * k},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Attributable a{};
    a.t0 = 2455000.5;
    a.obsPos[0] = 1.0;
    a.obsVel[1] = c.across;
    double emission = 0, r[3], v[3], H = -1, sqrtJ = -1;
    EXPECT_EQ(AttributableToState(a, 1.0, 0.0, emission, r, v, &H, &sqrtJ), c.result);
    EXPECT_EQ(H, 0.0);
    EXPECT_NEAR(sqrtJ, c.sqrtJ, 1e-15);
  }
}

// A trial orbit measured on the very observations it makes: its mean
// residual is a milliarcsecond (the engine's reduction is not quite the
// fixture's), and it is kept; moved onto the places the engine computes,
// the observations leave a mean residual of 0 to the bit, and that orbit
// is kept too: only a mean residual that is negative or not a number
// fails. The covariance of the orbit the engine held before no longer
// describes it.
class AttributablePinsTrial : public RealObservationTest {};

TEST_F(AttributablePinsTrial, AnOrbitOnItsOwnObservationsIsKept) {
  constexpr double kDeg = std::numbers::pi / 180.0;
  const SkyOrbit orbit{2455001.5, 1.2, 0.25, 266.0, 0.0, 8.0};
  std::vector<double> times;
  for (int night = 0; night < 3; ++night)
    for (int k = 0; k < 3; ++k) times.push_back(2455000.5 + night + 0.012 * k);
  CDeterminationDisplay view;
  LoadSkyObservations(view, orbit, times);
  double P[3], Q[3], r[3], v[3];
  OrbitOrientationVectors(orbit.periDeg * kDeg, orbit.nodeDeg * kDeg, orbit.inclDeg * kDeg, P, Q);
  const double epoch = 2455001.5;
  ASSERT_EQ(PropagateUniversal(epoch - orbit.T, orbit.q, orbit.e, P, Q, r, v), 0);
  for (const bool onComputedPlaces : {false, true}) {
    SCOPED_TRACE(onComputedPlaces ? "on the computed places" : "on the fixture's places");
    view.m_session.Fit().m_bCovarianceValid = 1;
    CloneRecord rec{};
    double rms = -1;
    RangeSampleFailure failure{-1, -1};
    ASSERT_EQ(EvaluateRangeSample(ViewFitRun(view).Run(), epoch, r, v, 1, rec, rms, &failure), 1)
        << failure.reason << " " << view.m_session.Context().m_strMessage;
    EXPECT_EQ(failure.reason, 0);
    if (onComputedPlaces) {
      EXPECT_EQ(rms, 0.0);
    } else {
      EXPECT_GT(rms, 0.0);
      EXPECT_LT(rms, 0.004);  // arcsec
    }
    EXPECT_NEAR(rec.q, orbit.q, 2e-15);
    EXPECT_NEAR(rec.e, orbit.e, 2e-15);
    EXPECT_EQ(view.m_session.Fit().m_bCovarianceValid, 0);
    ObservationRecord* obs = view.m_pDetClass->m_pOrbObs;
    for (int i = 0; i < view.m_pDetClass->m_nObsCount; ++i) {
      obs[i].m_dRa -= obs[i].m_dResRa / std::cos(obs[i].m_dDec);
      obs[i].m_dDec -= obs[i].m_dResDec;
    }
  }
}

// The residual vector of six numbers on the same observations, one of them
// rejected: RA and Dec of each of the 8 used, so 16 values whose sum of
// squares is 2 × 8 times the square of the mean residual the engine gives
// the same orbit (each in its own arcseconds). ρ must be positive, the orbit is not held to be bound,
// and a length other than the expected one fails, as does an orbit that
// cannot be measured.
TEST_F(AttributablePinsTrial, ResidualVectorOfTheSixNumbers) {
  const SkyOrbit orbit{2455001.5, 1.2, 0.25, 266.0, 0.0, 8.0};
  std::vector<double> times;
  for (int night = 0; night < 3; ++night)
    for (int k = 0; k < 3; ++k) times.push_back(2455000.5 + night + 0.012 * k);
  CDeterminationDisplay view;
  LoadSkyObservations(view, orbit, times);
  DetClass* det = view.m_pDetClass;
  Attributable a{};
  int used = 0;
  double window = 0;
  char station[4] = {};
  ASSERT_EQ(ComputeAttributable(det->m_pOrbObs, det->m_nObsCount, a, used, window, station), 1);
  det->m_pOrbObs[1].m_bRejected = 1;
  struct Case {
    const char* name;
    double rho, rhoDot;  // AU, AU/day
    int length;
    bool allRejected;
    int result;
  };
  const Case cases[] = {
      {"at 0.05 AU", 0.05, 0.0, 16, false, 1},
      {"at 0.2 AU, receding", 0.2, 0.002, 16, false, 1},
      {"hyperbola", 0.2, 0.05, 16, false, 1},
      {"at 0 AU", 0.0, 0.0, 16, false, 0},
      {"two values short", 0.05, 0.0, 14, false, 0},
      {"two values long", 0.05, 0.0, 18, false, 0},
      {"nothing to measure", 0.05, 0.0, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < det->m_nObsCount; ++i) det->m_pOrbObs[i].m_bRejected = i == 1 || c.allRejected;
    const double params[6] = {a.alpha, a.delta, a.alphaDot, a.deltaDot, c.rho, c.rhoDot};
    std::vector<double> vector(20, 0.0);
    double sumSq = -1;
    ASSERT_EQ(ComputeResidualVector(ViewFitRun(view).Run(), det, a, params, vector.data(), c.length, sumSq), c.result);
    if (c.result != 1) continue;
    double emission = 0, r[3], v[3], rms = -1;
    AttributableToState(a, c.rho, c.rhoDot, emission, r, v);
    CloneRecord rec{};
    ASSERT_EQ(EvaluateRangeSample(ViewFitRun(view).Run(), emission, r, v, 0, rec, rms), 1);
    if (c.name == std::string("hyperbola")) {
      EXPECT_GT(rec.e, 1.0);
    }
    double squares = 0;
    for (int k = 0; k < 16; ++k) squares += vector[k] * vector[k];
    EXPECT_EQ(vector[16], 0.0);
    EXPECT_NEAR(sumSq, squares, 1e-13 * squares);
    // The vector takes 206264.806" to the radian, the engine's mean residual 648000/π.
    const double ratio = 206264.806 * std::numbers::pi / 648000.0;
    EXPECT_NEAR(sumSq, 16.0 * rms * rms * ratio * ratio, 1e-13 * sumSq);
  }
}
