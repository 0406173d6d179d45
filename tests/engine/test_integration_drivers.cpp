// The drivers of integration runs: initial states, residuals at the
// observation times, calculation runs with their restarts, stops and report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <limits>
#include <numbers>
#include <vector>

#include "astro/constants.h"
#include "astro/frames.h"
#include "astro/impact_tracker.h"
#include "astro/jpl_eph.h"
#include "astro/mpeph_store.h"
#include "astro/two_body.h"
#include "data/observation_record.h"
#include "data/run_notes.h"
#include "determination/determination_host.h"
#include "engine/integrator/geo_track.h"
#include "engine/integrator/nongrav.h"
#include "engine/integrator/parallel_integration.h"
#include "engine/integrator/stormer_cowell.h"
#include "engine/run_panes.h"
#include "engine/run_preparation.h"
#include "platform/threads.h"
#include "platform/ui_services.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_integration_support.h"

namespace {

constexpr double kPi = std::numbers::pi;


// Sky position of a Kepler orbit seen from an observer (light time iterated).
void KeplerRaDec(const ElementBlock& el, double tt, const double sun[3], double& ra, double& dec)
{
  double P[3], Q[3], delta, r, nu;
  OrbitOrientationVectors(el.m_dPeri, el.m_dNode, el.m_dIncl, P, Q);
  ASSERT_EQ(TwoBodyGeocentricPosition(el.m_dT, el.m_dQ, el.m_dE, P, Q, tt, sun, ra, dec, delta, r, nu), 0);
}

// An observation array of n records at the given times, seen from
// observer-to-Sun vectors that turn with the Earth's year.
ObservationRecord* MakeObservations(const ElementBlock& el, const std::vector<double>& times)
{
  auto* obs = static_cast<ObservationRecord*>(std::calloc(times.size() + 1, sizeof(ObservationRecord)));
  for (size_t i = 0; i < times.size(); ++i) {
    const double lon = 2.0 * kPi * (times[i] - 2451545.0) / 365.25;
    obs[i].m_dJdTt = times[i];
    obs[i].m_dJdUtc = times[i];
    obs[i].m_dSun[0] = -std::cos(lon);
    obs[i].m_dSun[1] = -std::sin(lon) * 0.917;
    obs[i].m_dSun[2] = -std::sin(lon) * 0.398;
    KeplerRaDec(el, times[i], obs[i].m_dSun, obs[i].m_dRa, obs[i].m_dDec);
    obs[i].m_dResRa = obs[i].m_dResDec = 99.0;  // untouched marker
  }
  obs[times.size()].m_dJdUtc = -1.0;
  return obs;
}

// The belt orbit among massless planets, seen at `times` from observers
// that turn with the Earth's year.
struct MasslessBelt {
  CDetermination view;
  EngineParts& engine = view.m_session.Parts();
  std::unique_ptr<IntegrationState> holder = std::make_unique<IntegrationState>();
  IntegrationState& state = *holder;
  DetClass& det = *view.m_pDetClass;

  explicit MasslessBelt(const std::vector<double>& times)
  {
    engine.context.m_settings.m_bRelativity = 0;
    SetupIntegrationState(engine.context, engine.fit, &state);
    TestRun helper;
    helper.SetElementsFromState(kBeltT0, kBeltR, kBeltV);
    state.m_el = helper.state->m_el;
    det.m_pOrbObs = MakeObservations(state.m_el, times);
    det.m_nObsCount = static_cast<int>(times.size());
  }

  // An improvement pass forward from kBeltT0 at a quarter-day step, of the
  // nominal orbit and those varied in T and in the argument of perihelion.
  void PreparePass()
  {
    for (int i = 0; i < det.m_nObsCount; ++i)
      det.m_pOrbObs[i].m_dResRa = det.m_pOrbObs[i].m_dResDec = 99.0;
    SetupIntegrationState(engine.context, engine.fit, &state);
    for (int b = 0; b < 10; ++b)
      state.m_dMass[b] = 0.0;
    state.m_dEpoch = kBeltT0;
    state.m_dDirection = 1.0;
    state.m_dStep = 0.25;
    state.m_dStep2 = 0.0625;
    state.m_chMode = kModeImprovement;
    state.m_nBodies = 3;
    state.m_nSolveMask = 0x7;
    state.m_pGeoTrack = nullptr;
  }

  // Observations first..last have the Kepler orbit's residuals (none) and
  // the varied orbits' (but for `rejected`, which the fit does not read);
  // the others are untouched.
  void ExpectWritten(const std::vector<double>& output, int first, int last, int rejected = -1) const
  {
    for (int i = 0; i < det.m_nObsCount; ++i) {
      const ObservationRecord& o = det.m_pOrbObs[i];
      const double* out = &output[kVariedResidualStride * i];
      if (i < first || i > last) {
        EXPECT_EQ(o.m_dResRa, 99.0) << i;
        EXPECT_EQ(out[0], 0.0) << i;
        continue;
      }
      EXPECT_NEAR(o.m_dResRa, 0.0, 1e-10) << i;
      EXPECT_NEAR(o.m_dResDec, 0.0, 1e-10) << i;
      if (i == rejected) {
        EXPECT_EQ(out[0], 0.0) << i;
        continue;
      }
      EXPECT_GT(std::fabs(out[0]) + std::fabs(out[10]), 1e-9) << i;  // T varied
      EXPECT_GT(std::fabs(out[1]) + std::fabs(out[11]), 1e-9) << i;  // perihelion varied
      EXPECT_EQ(out[2], 0.0);
    }
  }
};

// What a run hands its sink, recorded.
class RecordingSink : public RunSink {
public:
  void StepNoted(const RunNote& note) override { notes.push_back(note); }
  void Collided(const CollisionNote&) override { ++collisions; }
  void Stopped(const std::string& message) override { stops.push_back(message); }
  void Ended(IntegrationState* state) override { ends.push_back(state); }
  std::vector<RunNote> notes;
  std::vector<std::string> stops;
  std::vector<IntegrationState*> ends;
  int collisions = 0;
};

}  // namespace

TEST(IntegrationDrivers, InitialStatesVaryOneElementPerOrbit)
{
  const double elements[6] = {2460000.5, 1.2, 0.7, 0.3, 0.9, 0.4};  // T, peri, node, incl, q, e
  const double variations[6] = {1.0, 0.01, 0.02, 0.03, 0.04, 0.05};
  double pos[3][kColumnStride], vel[3][kColumnStride];
  ASSERT_EQ(ComputeInitialStates(2460100.5, 10, elements, variations, pos, vel), 0);
  for (int i = 0; i < 10; ++i) {
    double el[6];
    for (int m = 0; m < 6; ++m)
      el[m] = elements[m] + (i >= 1 && i <= 6 && m == i - 1 ? variations[m] : 0.0);
    double P[3], Q[3], x[3], v[3];
    OrbitOrientationVectors(el[1], el[2], el[3], P, Q);
    ASSERT_EQ(ElementsToState(2460100.5, el[0], el[4], el[5], P, Q, x, v), 0);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(pos[c][i], x[c], 1e-12) << "orbit " << i;
      EXPECT_NEAR(vel[c][i], v[c], 1e-14) << "orbit " << i;
    }
  }
  // Near-parabolic elements take the other solver.
  const double comet[6] = {2460000.5, 1.2, 0.7, 0.3, 0.9, 0.995};
  ASSERT_EQ(ComputeInitialStates(2460030.5, 1, comet, variations, pos, vel), 0);
  double P[3], Q[3], x[3], v[3];
  OrbitOrientationVectors(1.2, 0.7, 0.3, P, Q);
  ASSERT_EQ(ElementsToState(2460030.5, 2460000.5, 0.9, 0.995, P, Q, x, v), 0);
  EXPECT_NEAR(pos[0][0], x[0], 1e-13);
  // Just above e = 0.97 that solver already, to the bit (days from perihelion).
  const double justAbove[6] = {2460000.5, 1.2, 0.7, 0.3, 0.9, 0.9705};
  for (const double t : {2460000.7, 2460030.5, 2460400.5}) {
    ASSERT_EQ(ComputeInitialStates(t, 1, justAbove, variations, pos, vel), 0);
    ASSERT_EQ(ElementsToState(t, 2460000.5, 0.9, 0.9705, P, Q, x, v), 0);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(pos[c][0], x[c]) << t;
      EXPECT_EQ(vel[c][0], v[c]) << t;
    }
  }

  // Ten orbits together start bit for bit where each starts alone with its
  // element varied by hand (orbits 7-9, the non-gravitational parameters',
  // where the nominal orbit does), for both solvers.
  for (const double* set : {elements, comet}) {
    ASSERT_EQ(ComputeInitialStates(2460030.5, 10, set, variations, pos, vel), 0);
    for (int i = 0; i < 10; ++i) {
      double el[6], alonePos[3][kColumnStride], aloneVel[3][kColumnStride];
      for (int m = 0; m < 6; ++m)
        el[m] = set[m] + (i >= 1 && i <= 6 && m == i - 1 ? variations[m] : 0.0);
      ASSERT_EQ(ComputeInitialStates(2460030.5, 1, el, variations, alonePos, aloneVel), 0);
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(pos[c][i], alonePos[c][0]) << "e " << set[5] << ", orbit " << i;
        EXPECT_EQ(vel[c][i], aloneVel[c][0]) << "e " << set[5] << ", orbit " << i;
      }
    }
  }
}

// A Halley-like orbit starts at any day about its 2023 aphelion: rounding
// kept Kepler's fixed-point iteration from settling on 13 of these 60, and
// the run failed (-3). The states agree with the universal-variable solution.
TEST(IntegrationDrivers, InitialStatesAtTheAphelionOfAHalleyLikeOrbit)
{
  const double elements[6] = {2446470.5, 1.9512, 1.0193, 2.8327, 0.5871, 0.9671};  // T, peri, node, incl, q, e
  const double variations[6] = {};
  const double a = elements[4] / (1.0 - elements[5]);
  const double aphelion = elements[0] + std::numbers::pi * std::pow(a, 1.5) / kGaussK;
  double P[3], Q[3];
  OrbitOrientationVectors(elements[1], elements[2], elements[3], P, Q);
  for (int day = -30; day < 30; ++day) {
    const double t = aphelion + day;
    double pos[3][kColumnStride], vel[3][kColumnStride], x[3], v[3];
    ASSERT_EQ(ComputeInitialStates(t, 1, elements, variations, pos, vel), 0) << "day " << day;
    ASSERT_EQ(PropagateUniversal(t - elements[0], elements[4], elements[5], P, Q, x, v), 0);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(pos[c][0], x[c], 1e-12) << "day " << day;
      EXPECT_NEAR(vel[c][0], v[c], 1e-16) << "day " << day;
    }
  }
}

// Elements no solver can place (a perihelion distance of 0, which the
// element checks let through, or an unset time) give -1, by either branch,
// also when only a varied orbit (orbit 5, q varied) has them.
TEST(IntegrationDrivers, InitialStatesRefuseElementsNoSolverPlaces)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double T, q, e, qVariation;
    int count;
  } cases[] = {
      {2460000.5, 0.0, 0.5, 0.0, 1},  {2460000.5, 0.9, 0.5, -0.9, 10}, {nan, 0.9, 0.5, 0.0, 1},
      {2460000.5, 0.0, 0.99, 0.0, 1}, {nan, 0.9, 0.99, 0.0, 1},
  };
  for (const auto& c : cases) {
    const double elements[6] = {c.T, 1.2, 0.7, 0.3, c.q, c.e};
    const double variations[6] = {0.0, 0.0, 0.0, 0.0, c.qVariation, 0.0};
    double pos[3][kColumnStride], vel[3][kColumnStride];
    EXPECT_EQ(ComputeInitialStates(2460100.5, c.count, elements, variations, pos, vel), -1)
        << "T " << c.T << ", q " << c.q << " + " << c.qVariation << ", e " << c.e;
  }
  // A run from such elements stops before its start-up with the initial
  // states' code, also when the velocities of the window (for relativity)
  // are asked for first.
  for (const int relativity : {0, 1}) {
    TestRun run;
    run.engine.context.m_settings.m_bRelativity = relativity;
    run.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 30.0, 0.5, true);
    run.state->m_el.m_dQ = 0.0;
    EXPECT_EQ(run.Run(), kEngineInitialStatesFailed) << "relativity " << relativity;
  }
}

// Positions on a polynomial of degree 5 are interpolated exactly; the light
// time is iterated; body 0 writes into the observation, the others into
// their two output slots.
TEST(IntegrationDrivers, InterpolationAtAnObservationSolvesTheLightTime)
{
  static double positions[kWindowPoints][3][kColumnStride];
  const double tMid = 2460000.5, h = 0.5;
  auto path = [&](int b, double t, int c) {
    const double u = (t - tMid) / h;
    return (1.0 + 0.1 * b) * (c == 0 ? 1.2 + 0.01 * u - 1e-4 * u * u * u * u * u
                                     : c == 1 ? 0.4 + 0.02 * u + 3e-4 * u * u : -0.1 + 1e-3 * u * u * u);
  };
  for (int k = 0; k < kWindowPoints; ++k)
    for (int c = 0; c < 3; ++c)
      for (int b = 0; b < 3; ++b)
        positions[k][c][b] = path(b, tMid + (k - 5) * h, c);
  ObservationRecord obs{};
  obs.m_dJdTt = tMid + 0.3;
  obs.m_dSun[0] = -0.3, obs.m_dSun[1] = 0.9, obs.m_dSun[2] = 0.4;
  // The observed direction: body 0 where the light left it.
  double rho = 1.0, d[3] = {};
  for (int pass = 0; pass < 50; ++pass) {
    for (int c = 0; c < 3; ++c)
      d[c] = path(0, obs.m_dJdTt - rho * kLightTimeDaysPerAu, c) + obs.m_dSun[c];
    rho = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  }
  obs.m_dRa = std::atan2(d[1], d[0]) + 1e-6;  // 1e-6 rad east of the computed place
  obs.m_dDec = std::atan(d[2] / std::hypot(d[0], d[1])) - 2e-6;
  double outputs[kVariedResidualStride] = {};
  ASSERT_EQ(InterpolateObservation(tMid, 0, 3, h, &obs, outputs, positions), 0);
  const double dec = obs.m_dDec + 2e-6;
  EXPECT_NEAR(obs.m_dResRa, 1e-6 * std::cos(dec), 1e-12);
  EXPECT_NEAR(obs.m_dResDec, -2e-6, 1e-12);
  double x[3];
  for (int c = 0; c < 3; ++c)
    x[c] = path(0, obs.m_dJdTt - rho * kLightTimeDaysPerAu, c);
  EXPECT_NEAR(obs.m_dHelioDist, std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]), 1e-12);
  EXPECT_NEAR(obs.m_dObserverDist, rho, 1e-12);
  for (int b = 1; b < 3; ++b) {
    EXPECT_NE(outputs[b - 1], 0.0);
    EXPECT_NE(outputs[b + 9], 0.0);
  }
  EXPECT_EQ(outputs[2], 0.0);
  EXPECT_EQ(outputs[12], 0.0);
}

namespace {

// One orbit's residuals as the light-time iteration finds them alone: from
// 1 AU, the degree-5 Lagrange basis of nodes -2..3 as a product loop, until
// the distance changes by less than 1e-10 AU. Its passes, or 0 when it does
// not settle.
int OneOrbitAlone(double tMid, int b, double h, const ObservationRecord& obs,
                  const double positions[kWindowPoints][3][kColumnStride], double res[3])
{
  auto wrap = [](double x) {
    x = std::fmod(x, 2.0 * kPi);
    return x > kPi ? x - 2.0 * kPi : x < -kPi ? x + 2.0 * kPi : x;
  };
  double rho = 1.0, x[3], d[3];
  int pass = 0;
  for (;; ++pass) {
    if (pass == 10000)
      return 0;
    const double u = (obs.m_dJdTt - rho * kLightTimeDaysPerAu - tMid) / h;
    double L[6];
    for (int n = 0; n < 6; ++n) {
      L[n] = 1.0;
      for (int m = 0; m < 6; ++m)
        if (m != n)
          L[n] *= (u - (m - 2)) / static_cast<double>(n - m);
    }
    for (int c = 0; c < 3; ++c) {
      double s = 0.0;
      for (int n = 0; n < 6; ++n)
        s += L[n] * positions[3 + n][c][b];
      x[c] = s;
      d[c] = s + obs.m_dSun[c];
    }
    const double dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (std::fabs(dist - rho) < 1e-10)
      break;
    rho = dist;
  }
  double ra = std::atan2(d[1], d[0]);
  if (ra < 0.0)
    ra += 2.0 * kPi;
  const double dec = std::atan(d[2] / std::sqrt(d[0] * d[0] + d[1] * d[1]));
  res[0] = wrap(obs.m_dRa - ra) * std::cos(dec);
  res[1] = wrap(obs.m_dDec - dec);
  res[2] = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  return pass + 1;
}

}  // namespace

// The orbits of one observation iterate their light times together, yet each
// ends with the bits it has alone: also an orbit 40 times as far and faster
// (more passes, while the settled ones must keep theirs), and one seen two
// whole turns off in RA. An orbit that moves faster
// than light never settles: the run fails, the orbits before it keep their
// residuals and those after it are not written.
TEST(IntegrationDrivers, OrbitsTogetherKeepTheBitsOfEachAlone)
{
  static double positions[kWindowPoints][3][kColumnStride];
  // Times near 0, not Julian dates: at a date's 40 µs resolution the last
  // passes reach the same time and change no bit, so a pass too many would
  // go unseen. Speeds near a tenth of light's make each pass count.
  const double tMid = 100.5, h = 0.5;
  const double scale[5] = {1.0, 1.0003, 40.0, 1.0, 0.6}, speed[5] = {8.0, 8.0, 1.0, 0.0, 5.0};
  for (int k = 0; k < kWindowPoints; ++k)
    for (int c = 0; c < 3; ++c)
      for (int b = 0; b < 5; ++b) {
        const double u = k - 5;
        positions[k][c][b] = scale[b] * (c == 0 ? 1.2 + 0.01 * u - 1e-4 * u * u * u : c == 1 ? 0.4 + speed[b] * u : -0.1);
        if (b == 3 && c == 0)
          positions[k][c][b] += 500.0 * u;  // 250 AU a day
      }
  for (const double raOffset : {0.0, 4.0 * kPi}) {
    ObservationRecord obs{};
    obs.m_dJdTt = tMid + 0.3;
    obs.m_dSun[0] = -0.3, obs.m_dSun[1] = 0.9, obs.m_dSun[2] = 0.4;
    obs.m_dRa = 0.45 + raOffset;
    obs.m_dDec = -0.2;
    double outputs[kVariedResidualStride];
    std::fill(outputs, outputs + kVariedResidualStride, 99.0);
    ObservationRecord together = obs;
    ASSERT_EQ(InterpolateObservation(tMid, 0, 3, h, &together, outputs, positions), 0);
    double alone[3];
    const int passes = OneOrbitAlone(tMid, 0, h, obs, positions, alone);
    ASSERT_GT(passes, 0);
    EXPECT_EQ(together.m_dResRa, alone[0]);
    EXPECT_EQ(together.m_dResDec, alone[1]);
    EXPECT_EQ(together.m_dHelioDist, alone[2]);
    EXPECT_LT(std::fabs(alone[0]), 1.0);  // the whole turn is taken off
    for (int b = 1; b < 3; ++b) {
      const int bPasses = OneOrbitAlone(tMid, b, h, obs, positions, alone);
      ASSERT_GT(bPasses, 0);
      if (b == 2) {
        EXPECT_GT(bPasses, passes + 2);
      }
      EXPECT_EQ(outputs[b - 1], alone[0]) << "orbit " << b;
      EXPECT_EQ(outputs[b + 9], alone[1]) << "orbit " << b;
    }
    // Orbits 1..4 without the nominal one; orbit 3 does not settle.
    std::fill(outputs, outputs + kVariedResidualStride, 99.0);
    together = obs;
    EXPECT_EQ(OneOrbitAlone(tMid, 3, h, obs, positions, alone), 0);
    EXPECT_EQ(InterpolateObservation(tMid, 1, 5, h, &together, outputs, positions), -1);
    EXPECT_EQ(together.m_dResRa, 0.0);
    for (int b = 1; b < 3; ++b) {
      ASSERT_GT(OneOrbitAlone(tMid, b, h, obs, positions, alone), 0);
      EXPECT_EQ(outputs[b - 1], alone[0]) << "orbit " << b;
    }
    for (const int slot : {2, 12, 3, 13})
      EXPECT_EQ(outputs[slot], 99.0) << slot;
  }
}

// An improvement run (mode 'N') in a world of massless planets: body 0's
// residuals against Kepler observations vanish, the orbits varied in T and
// in the argument of perihelion leave theirs in the output array, and the
// observation range follows the pass range, Apophis mode or all.
TEST(IntegrationDrivers, ImprovementRunWritesResidualsOverTheObservationRange)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const std::vector<double> times = {kBeltT0 + 3.2, kBeltT0 + 10.7, kBeltT0 + 25.1, kBeltT0 + 60.0, kBeltT0 + 91.4};
  MasslessBelt belt(times);
  EngineParts& engine = belt.engine;

  struct Row {
    int passFirst, passLast, apophis, firstObs, lastObs;
    int expectFirst, expectLast;
  } rows[] = {
      {0, -1, 0, 1, 3, 0, 4}, {0, -1, 1, 1, 3, 1, 3}, {2, 3, 1, 0, 4, 2, 3},
      {3, 3, 0, 0, 4, 3, 3},  // a pass over one observation
  };
  for (const Row& row : rows) {
    belt.PreparePass();
    PassRequest pass;
    pass.m_nPassFirst = row.passFirst;
    pass.m_nPassLast = row.passLast;
    engine.context.m_settings.m_bApophis = row.apophis;
    engine.context.m_settings.m_nFirstObs = row.firstObs;
    engine.context.m_settings.m_nLastObs = row.lastObs;
    std::vector<double> output(kVariedResidualStride * times.size(), 0.0);
    ASSERT_EQ(StartAndIntegrate(&engine.context, pass, nullptr, output.data(), &belt.state), 0)
        << engine.context.m_strMessage;
    belt.ExpectWritten(output, row.expectFirst, row.expectLast);
    EXPECT_EQ(belt.state.m_nPrevObsIndex, row.expectLast);
  }
}

// Observations close together fall in one step and have their light times
// settled side by side: each still gets its own residuals (those of its own
// time and observer), a rejected one only the nominal orbit's, and when one
// of them does not settle (an observer at no place) the run fails there,
// with the observations before it written and those after it untouched.
TEST(IntegrationDrivers, ObservationsOfOneStepKeepTheirOwnResiduals)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  // Seven observations within 0.12 day (RA moves some 1e-5 rad between
  // neighbours), between two farther ones.
  std::vector<double> times = {kBeltT0 + 3.2};
  for (int k = 0; k < 7; ++k)
    times.push_back(kBeltT0 + 10.31 + 0.02 * k);
  times.push_back(kBeltT0 + 25.1);
  const int n = static_cast<int>(times.size());
  MasslessBelt belt(times);
  // The loop of one thread: the threads of a parallel pass stop each other
  // at a failure wherever they are.
  belt.engine.context.m_bParallel = 0;
  constexpr int kRejected = 3, kNowhere = 5;
  ObservationRecord* obs = belt.det.m_pOrbObs;
  const double sunX = obs[kNowhere].m_dSun[0];
  obs[kRejected].m_bRejected = 1;

  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "an observer at no place" : "all settle");
    obs[kNowhere].m_dSun[0] = failing ? std::numeric_limits<double>::quiet_NaN() : sunX;
    belt.PreparePass();
    belt.engine.context.m_settings.m_nFirstObs = 0;
    belt.engine.context.m_settings.m_nLastObs = n - 1;
    std::vector<double> output(kVariedResidualStride * times.size(), 0.0);
    const int r = StartAndIntegrate(&belt.engine.context, nullptr, output.data(), &belt.state);
    ASSERT_EQ(r, failing ? kEngineFailed : 0) << belt.engine.context.m_strMessage;
    belt.ExpectWritten(output, 0, failing ? kNowhere - 1 : n - 1, kRejected);
    EXPECT_EQ(belt.state.m_nPrevObsIndex, failing ? kNowhere : n - 1);
    // Neighbours' varied residuals differ: each was worked out at its own time.
    EXPECT_NE(output[kVariedResidualStride * 1], output[kVariedResidualStride * 2]);
  }
}


// The improvement's fixed e acts on its passes only: a calculation run that
// borrows the engine meanwhile keeps its own e.
TEST(IntegrationDrivers, FixedEccentricityBelongsToTheImprovementOnly)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  CDetermination view;
  EngineParts& engine = view.m_session.Parts();
  engine.busy.m_bAutoRunning = engine.fit.m_bAutoStop = 1;
  view.m_pDetClass->m_bFixEcc = 1;
  PassRequest pass;
  pass.m_bPassFixedE = 1;
  pass.m_dPassFixedE = 0.25;
  engine.context.m_pPass = &pass;  // the borrowing run comes while the improvement's pass is held

  TestRun borrowed;
  borrowed.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 30.0, 0.0, true);
  const double e0 = borrowed.state->m_el.m_dE;
  ASSERT_GT(std::fabs(e0 - 0.25), 0.05);
  ASSERT_EQ(IntegrateOrbit(&engine.context, nullptr, nullptr, borrowed.state.get()), 0);
  EXPECT_NEAR(borrowed.state->m_el.m_dE, e0, 1e-4);
  engine.context.m_pPass = nullptr;

  // An improvement pass (with its output array) starts from the fixed e
  // only with the option on and a number in the field: the field's number
  // with the option off, or the option with an empty field, leave the
  // orbit's own e.
  const double orbitE = borrowed.state->m_el.m_dE;
  const struct {
    int option;
    int fieldHoldsNumber;
    double startE;
  } cases[] = {{1, 1, 0.25}, {0, 1, orbitE}, {1, 0, orbitE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "option " << c.option << ", number in the field " << c.fieldHoldsNumber);
    view.m_pDetClass->m_bFixEcc = c.option;
    pass.m_bPassFixedE = c.fieldHoldsNumber;
    pass.m_dPassFixedE = c.fieldHoldsNumber ? 0.25 : 0.0;
    IntegrationState& own = engine.context.m_state;
    SetupIntegrationState(engine.context, engine.fit, &own);
    own.m_el = borrowed.state->m_el;
    own.m_dEpoch = own.m_el.m_dEpoch;
    own.m_dStep = own.m_dDirection = 1.0;
    own.m_dStep2 = 1.0;
    own.m_chMode = kModeImprovement;
    own.m_nBodies = 1;
    own.m_nSolveMask = 1;
    own.m_pGeoTrack = nullptr;
    double output[kVariedResidualStride] = {};
    EXPECT_EQ(StartAndIntegrate(&engine.context, pass, nullptr, output, &own), 0);
    EXPECT_EQ(own.m_el.m_dE, c.startE);
    EXPECT_EQ(own.m_dStartElements[5], c.startE);
  }
}

// A state set up for a run takes the step control unless its caller turns
// it off (the generator of the asteroid table and the identifications'
// refinement leave it): through the 2029 encounter the step halves.
TEST(IntegrationDrivers, StateSetUpForARunTakesTheStepControl)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  for (const bool setUpAgain : {true, false}) {
    SCOPED_TRACE(setUpAgain ? "set up after the caller's fixed step" : "the caller's fixed step");
    TestRun run;
    run.Prepare(kApophisT0, kApophisR, kApophisV, kApophisT0 + 200.0, 0.5, false);
    if (setUpAgain)  // it keeps the elements, times and step the caller set
      SetupIntegrationState(run.engine.context, run.engine.fit, run.state.get());
    ASSERT_EQ(run.Run(), 0) << run.engine.context.m_strMessage;
    if (setUpAgain)
      EXPECT_GE(run.state->m_nMaxStepLevel, 7);
    else
      EXPECT_EQ(run.state->m_nMaxStepLevel, 0);
  }
}

// Through the 2029 encounter: the step halves down to minutes and back, the
// entry into the Earth's sphere of influence is recorded once, the report
// tells the smallest step, and the attached trackers see no impact.
TEST(IntegrationDrivers, CalculationRunThroughAnEncounterReportsItsSteps)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  HeadlessUiServices ui;
  ScopedUi scopedUi(ui);
  TestRun run;
  run.engine.busy.m_bAutoRunning = 0;  // not quiet: the report gets its summary
  run.Prepare(kApophisT0, kApophisR, kApophisV, kApophisT0 + 200.0, 0.5, true);
  ImpactTrackerSet trackers;
  run.state->m_pImpacts = &trackers;
  std::vector<double> entries(7 * 16);
  ElementLog log{entries.data(), 0, 16};
  run.state->m_pElementLog = &log;
  const ElementBlock start = run.state->m_el;
  ASSERT_EQ(run.Run(), 0) << run.engine.context.m_strMessage;
  const IntegrationState& s = *run.state;
  EXPECT_EQ(s.m_bStepControl, 0);
  EXPECT_GE(s.m_nMaxStepLevel, 7);
  EXPECT_EQ(s.m_bSoiEntered[kBodyEarth], 1);
  // Entered about two days before the closest approach of 2029 April 13.9.
  EXPECT_GT(s.m_dSoiEpoch[kBodyEarth], 2462237.5);
  EXPECT_LT(s.m_dSoiEpoch[kBodyEarth], 2462240.4);
  EXPECT_NEAR(s.m_dSoiQ[kBodyEarth], start.m_dQ, 0.01);
  EXPECT_LT(s.m_dMinEarthDistance, 0.0003);
  EXPECT_EQ(trackers.AnyHit(), 0);
  const RunReport& report = run.engine.context.m_runReport;
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report[0].kind, RunNoteKind::Start);
  EXPECT_NE(FindNote(report, RunNoteKind::StepChanged), nullptr);
  const RunNote* smallest = FindNote(report, RunNoteKind::SmallestStep);
  ASSERT_NE(smallest, nullptr);
  EXPECT_EQ(smallest->step, smallest->base / std::ldexp(1.0, s.m_nMaxStepLevel));
  EXPECT_TRUE(FindNote(report, RunNoteKind::FixedStepHint) || FindNote(report, RunNoteKind::StepTooFine));
  // The 40-day log holds the encounter's change of orbit, every entry whole.
  ASSERT_GE(log.m_nCount, 4);
  for (int i = 0; i < log.m_nCount; ++i) {
    const double* entry = &entries[7 * i];
    EXPECT_NEAR(std::fmod(entry[0] - 0.5, 40.0), 0.0, 1e-9);
    for (int m = 2; m <= 6; ++m)
      EXPECT_GT(entry[m], 0.0) << "entry " << i << " element " << m;
  }
  EXPECT_GT(std::fabs(entries[7 * (log.m_nCount - 1) + 2] - entries[2]), 0.05);  // q moved at the encounter
}

// What a run shows leaves as values: every step change of the encounter
// reaches the run's sink as a note, in the report's order, and the end once;
// a quiet run hands its sink nothing.
TEST(IntegrationDrivers, RunHandsItsStepNotesAndItsEndToItsSink)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "shown");
    TestRun run;
    run.engine.busy.m_bAutoRunning = quiet ? 1 : 0;
    run.Prepare(kApophisT0, kApophisR, kApophisV, kApophisT0 + 200.0, 0.5, true);
    RecordingSink sink;
    ASSERT_EQ(IntegrateOrbit(&run.engine.context, &sink, nullptr, run.state.get()), 0)
        << run.engine.context.m_strMessage;
    EXPECT_TRUE(sink.stops.empty());
    EXPECT_EQ(sink.collisions, 0);
    if (quiet) {
      EXPECT_TRUE(sink.notes.empty());
      EXPECT_TRUE(sink.ends.empty());
      continue;
    }
    // The sink gets the report's step changes, the same values in the same order.
    std::vector<RunNote> changes;
    for (const RunNote& note : run.engine.context.m_runReport)
      if (note.kind == RunNoteKind::StepChanged || note.kind == RunNoteKind::StartupNearPerturber ||
          note.kind == RunNoteKind::StartupNotSettling)
        changes.push_back(note);
    ASSERT_GE(changes.size(), 2u);
    ASSERT_EQ(sink.notes.size(), changes.size());
    for (size_t i = 0; i < changes.size(); ++i) {
      EXPECT_EQ(sink.notes[i].kind, changes[i].kind) << i;
      EXPECT_EQ(sink.notes[i].time, changes[i].time) << i;
      EXPECT_EQ(sink.notes[i].step, changes[i].step) << i;
    }
    ASSERT_EQ(sink.ends.size(), 1u);
    EXPECT_EQ(sink.ends[0], run.state.get());
  }
}

// 72,000 km from the Earth, falling at 12 km/s towards a point 3,000 km off
// its centre.
struct EarthFall {
  double t0 = 2460330.46;
  double r[3] = {}, v[3] = {};
  int valid = 0;
  EarthFall()
  {
    double earth[6];
    JplPleph(t0, kJplEarth, kJplSun, earth, valid);
    const double kmPerDay = 86400.0 / kTestKmPerAu;
    const double out[3] = {72000.0 / kTestKmPerAu, 0.0, 0.0};
    const double fallDir[3] = {-0.9991, 0.0417, 0.0};
    for (int k = 0; k < 3; ++k) {
      r[k] = earth[k] + out[k];
      v[k] = earth[3 + k] + 12.0 * kmPerDay * fallDir[k];
    }
  }
};

// The Earth's and the Moon's states on a day away from any encounter: the
// heliocentric Earth, the geocentric Moon (AU, AU/day).
struct QuietDay {
  double t0 = 2460330.5;
  double earth[6] = {}, moon[6] = {};
  int valid = 0, moonValid = 0;
  QuietDay()
  {
    JplPleph(t0, kJplEarth, kJplSun, earth, valid);
    JplPleph(t0, kJplMoon, kJplEarth, moon, moonValid);
    valid = valid && moonValid;
  }

  // A heliocentric state `out` AU from the Earth along x, closing on it at
  // `closing` AU/day.
  void BesideTheEarth(double out, double closing, double r[3], double v[3]) const
  {
    for (int c = 0; c < 3; ++c)
      r[c] = earth[c], v[c] = earth[3 + c];
    r[0] += out;
    v[0] -= closing;
  }
};

// The perturbing-asteroid store for a run on the quiet day: Ceres from the
// catalogue's elements (a 2.7676569 AU, e 0.0775571, mean anomaly
// 162.68631° at 2020 May 31.0, n 0.21406009°/day) at three epochs 100 days
// apart about the day; the other six asteroids without elements. Emptied
// again at the end.
struct CeresStore {
  static constexpr double kA = 2.7676569, kE = 0.0775571;
  double T = 2459000.5 - 162.68631 / 0.21406009;
  double P[3] = {}, Q[3] = {};
  MpephStore& store = GetPerturberTable();

  explicit CeresStore(double t0)
  {
    const double peri = 73.73161 * kPi / 180.0, node = 80.28698 * kPi / 180.0, incl = 10.58862 * kPi / 180.0;
    OrbitOrientationVectors(peri, node, incl, P, Q);
    store.Clear();
    MpephHeader& h = store.m_header;
    std::memcpy(h.magic, kMpephMagic, sizeof h.magic);
    h.nAsteroids = kMpephMaxAsteroids;
    h.nEpochs = 3;
    h.firstEpoch = t0 - 100.0;
    h.step = 100.0;
    for (int a = 0; a < kMpephMaxAsteroids; ++a) {
      h.numbers[a] = kMpephAsteroidNumbers[a];
      h.masses[a] = kMpephAsteroidMasses[a];
      for (int k = 0; k < h.nEpochs; ++k) {
        const double epoch = h.firstEpoch + k * h.step;
        store.m_records.push_back(a == 0 ? MpephRecord{epoch, T, kA * (1.0 - kE), kE, peri, node, incl}
                                         : MpephRecord{epoch, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0});
      }
    }
    store.m_bLoaded = 1;
  }
  ~CeresStore() { store.Clear(); }

  // Ceres's heliocentric state at t: position, velocity.
  void State(double t, double x[6]) const
  {
    ASSERT_EQ(ElementsToState(t, T, kA * (1.0 - kE), kE, P, Q, x, x + 3), 0);
  }
};

// With the relativity off the non-gravitational terms still need the
// velocities of the start-up window: Apophis's orbit with a transverse A2 of
// 1e-7 AU/day² for 60 days comes to the same place on a step of 0.25 and of
// 0.125 days (the two-body velocities of the window seed the terms; without
// them the start-up misses the term and the two steps part by some 500 km).
TEST(IntegrationDrivers, NonGravitationalRunWithoutRelativityAgreesOnHalfTheStep)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  double end[2][3], v[3];
  for (int i = 0; i < 2; ++i) {
    TestRun run;
    run.engine.context.m_settings.m_bRelativity = 0;
    run.engine.context.m_settings.m_bNonGrav = 1;
    run.engine.context.m_settings.m_nNonGravModel = kNonGravWater;
    run.Prepare(kApophisT0, kApophisR, kApophisV, kApophisT0 + 60.0, 0.25 / (1 + i), false);
    run.state->m_el.m_dA2 = 1e-7;
    ASSERT_EQ(run.Run(), 0) << run.engine.context.m_strMessage;
    run.EndState(end[i], v);
  }
  EXPECT_LT(DistanceKm(end[0], end[1]), 1e-4);  // measured 3.4 cm
}

// The first step of a run is tested against the distance at the run's own
// start: a run that starts inside the Earth's sphere of influence, moving
// with the Earth, has not entered it (0.87 of the radius out along x, where
// the start-up window's next point or the Earth a step later lie outside);
// one that starts just outside, closing at 0.93 km/s, entered it in its
// first step after the start-up window.
// Each run on a state left inside every sphere by an earlier one starts
// afresh: no body's entry or distance stays from that run.
TEST(IntegrationDrivers, FirstStepEntersASphereOnlyFromOutside)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const QuietDay day;
  ASSERT_TRUE(day.valid);
  const double radius = kSoiRadiusAu[kBodyEarth], h = 0.25;
  struct Case {
    double out, closing;
    int entered;
  } cases[] = {{0.87, 0.0, 0}, {1.03, 0.00054, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    double r[3], v[3];
    day.BesideTheEarth(c.out * radius, c.closing, r, v);
    TestRun run;
    run.Prepare(day.t0, r, v, day.t0 + 4.0, h, false);
    for (int b = 0; b < kBodyCount; ++b) {
      run.state->m_bSoiEntered[b] = 1;
      run.state->m_dSoiPrevDistance[b] = 1e-9;
    }
    ASSERT_EQ(run.Run(), 0) << run.engine.context.m_strMessage;
    EXPECT_LT(run.state->m_dSoiPrevDistance[kBodyEarth], radius);  // inside at the end
    EXPECT_EQ(run.state->m_bSoiEntered[kBodyEarth], c.entered);
    for (int b = 0; b < kBodyCount; ++b)
      if (b != kBodyEarth) {
        EXPECT_EQ(run.state->m_bSoiEntered[b], 0) << b;
        EXPECT_GT(run.state->m_dSoiPrevDistance[b], kSoiRadiusAu[b]) << b;
      }
    EXPECT_EQ(run.state->m_dSoiEpoch[kBodyEarth], c.entered ? day.t0 + 6 * h : 0.0);
  }
}

// The orbit diagram's track gets the start-up window's eleven points at their
// own times, geocentric, then a point a step: an object 0.005 AU from the
// Earth along x, moving with it.
TEST(IntegrationDrivers, StartupWindowGoesIntoTheGeocentricTrack)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const QuietDay day;
  ASSERT_TRUE(day.valid);
  const double h = 0.25, out = 0.005;
  double r[3], v[3];
  day.BesideTheEarth(out, 0.0, r, v);
  TestRun run;
  run.Prepare(day.t0, r, v, day.t0 + 4.0, h, false);
  GeoTrackBuffer track;
  run.state->m_pGeoTrack = &track;
  ASSERT_EQ(run.Run(), 0) << run.engine.context.m_strMessage;
  ASSERT_EQ(track.m_nCount, 11 + 11);  // the window to t0 + 5h, then the steps to t0 + 16h
  for (int k = 0; k < track.m_nCount; ++k)
    EXPECT_NEAR(track.m_pTimes[k], day.t0 + (k - 5) * h, 1e-9) << k;
  for (int k = 0; k < 11; ++k) {
    SCOPED_TRACE(k);
    // Within 1.25 days of the start the Earth's pull moves it by 2e-5 AU at most.
    const double drift = k == 5 ? 5e-12 : 3e-5;  // at the start: the state to elements and back
    const double* p = track.m_pPositions[k];
    EXPECT_NEAR(p[0], out, drift);
    EXPECT_NEAR(p[1], 0.0, drift);
    EXPECT_NEAR(p[2], 0.0, drift);
  }
}

// A run that starts next to the Earth on a coarse step throws its first
// start-up away (the approach check) and starts again on a fine one: the
// impact trackers must forget what the thrown-away window fed them, so that
// the hit is where a run started on a fine step finds it (a sample of the
// coarse window once made a chord through the Earth: a hit 37 s early,
// 3,900 km inside the capture sphere and 7,400 km away).
TEST(IntegrationDrivers, ThrownAwayStartupLeavesNoHitBehind)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const EarthFall fall;
  ASSERT_TRUE(fall.valid);
  const double t0 = fall.t0;
  const double* r = fall.r;
  const double* v = fall.v;
  ImpactTrackerSet fine, coarse;
  TestRun a, b;
  a.Prepare(t0, r, v, t0 + 0.2, 0.0, true);
  b.Prepare(t0, r, v, t0 + 60.0, 0.0, true);
  ASSERT_GE(std::fabs(b.state->m_dStep), 0.25);
  ASSERT_LE(std::fabs(a.state->m_dStep), 0.01);
  a.state->m_pImpacts = &fine;
  b.state->m_pImpacts = &coarse;
  EXPECT_EQ(a.Run(), 4) << a.engine.context.m_strMessage;
  EXPECT_EQ(b.Run(), 4) << b.engine.context.m_strMessage;
  EXPECT_NE(FindNote(b.engine.context.m_runReport, RunNoteKind::StartupNearPerturber), nullptr);
  const ImpactTracker& hitA = fine.m_trackers[kBodyEarth];
  const ImpactTracker& hitB = coarse.m_trackers[kBodyEarth];
  ASSERT_EQ(hitA.m_bHit, 1);
  ASSERT_EQ(hitB.m_bHit, 1);
  EXPECT_NEAR((hitB.m_dHitJd - hitA.m_dHitJd) * 86400.0, 0.0, 2.0);
  EXPECT_NEAR(hitB.m_dHitDistKm, hitA.m_dHitDistKm, 1.0);
  EXPECT_NEAR(hitB.m_dLat * 6378.0, hitA.m_dLat * 6378.0, 20.0);
  EXPECT_NEAR(hitB.m_dLon * 6378.0 * std::cos(hitA.m_dLat), hitA.m_dLon * 6378.0 * std::cos(hitA.m_dLat), 20.0);
}

// The same fall with the step fixed at first to values whose start-up window
// reaches through the Earth: such a start-up does not settle, and with the
// step control on it begins again on half the step (it failed with [11]).
// Without the step control it still fails.
TEST(IntegrationDrivers, StartupThatDoesNotSettleHalvesTheStep)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const EarthFall fall;
  ASSERT_TRUE(fall.valid);
  const double t0 = fall.t0;
  const double* r = fall.r;
  const double* v = fall.v;
  ImpactTrackerSet fine;
  TestRun a;
  a.Prepare(t0, r, v, t0 + 0.2, 0.0, true);
  a.state->m_pImpacts = &fine;
  ASSERT_EQ(a.Run(), 4) << a.engine.context.m_strMessage;
  const ImpactTracker& hitA = fine.m_trackers[kBodyEarth];
  ASSERT_EQ(hitA.m_bHit, 1);
  int unsettled = 0;
  for (const double h : {0.0625, 0.125, 0.25, 0.5}) {
    ImpactTrackerSet trackers;
    TestRun b;
    b.Prepare(t0, r, v, t0 + 60.0, h, true);
    b.state->m_pImpacts = &trackers;
    EXPECT_EQ(b.Run(), 4) << h << " " << b.engine.context.m_strMessage;
    const ImpactTracker& hitB = trackers.m_trackers[kBodyEarth];
    ASSERT_EQ(hitB.m_bHit, 1) << h;
    EXPECT_NEAR((hitB.m_dHitJd - hitA.m_dHitJd) * 86400.0, 0.0, 2.0) << h;
    EXPECT_NEAR(hitB.m_dHitDistKm, hitA.m_dHitDistKm, 1.0) << h;
    const RunNote* halved = FindNote(b.engine.context.m_runReport, RunNoteKind::StartupNotSettling);
    if (!halved)
      continue;
    ++unsettled;
    EXPECT_EQ(halved->step, h / 2) << h;
    EXPECT_EQ(b.engine.context.m_strMessage, "") << h;
    TestRun fixed;
    fixed.Prepare(t0, r, v, t0 + 60.0, h, false);
    EXPECT_EQ(fixed.Run(), kEngineFailed) << h;
    EXPECT_EQ(fixed.engine.context.m_strMessage, "解が求まらなかったので計算を中止しました[11]") << h;
  }
  EXPECT_GE(unsettled, 1);
}

// A start-up that does not settle (800 km from the Earth's centre, falling
// at 15 km/s) begins again on half the step while that is no finer than the
// last level, 1/8192 of the base step, or than the 5-second floor where the
// run keeps it; else it is not halved (it fails, or settles after all in
// its 10000 passes). The start is made at the level the run has reached.
TEST(IntegrationDrivers, UnsettledStartupHalvesDownToTheLastStep)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const QuietDay day;
  ASSERT_TRUE(day.valid);
  const double fiveSeconds = 5.0 / 86400.0;
  const struct {
    double base;
    int keep;     // the 5-second floor kept
    int level;    // of the start-up
    double next;  // the step it begins again on; 0: not halved
  } cases[] = {
      {0.5, 0, 12, 0.5 / 8192},
      {0.5, 0, 13, 0.0},
      {1024 * fiveSeconds, 1, 9, fiveSeconds},
      {1024 * fiveSeconds * (1.0 - 1e-9), 1, 9, 0.0},
  };
  const double kmPerDay = 86400.0 / kTestKmPerAu;
  const double r[3] = {day.earth[0] + 800.0 / kTestKmPerAu, day.earth[1], day.earth[2]};
  const double v[3] = {day.earth[3] - 15.0 * kmPerDay, day.earth[4], day.earth[5]};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "base " << c.base << " keep " << c.keep << " level " << c.level);
    TestRun run;
    run.Prepare(day.t0, r, v, day.t0 + 60.0, c.base, true);
    IntegrationState& state = *run.state;
    ResetRunBookkeeping(&state);
    state.m_bStepControl = 1;
    state.m_bKeepMinStep = c.keep;
    state.m_dBaseStep = c.base;
    state.m_nStepLevel = state.m_nMaxStepLevel = c.level;
    state.m_dStep = std::ldexp(c.base, -c.level);
    state.m_dStep2 = state.m_dStep * state.m_dStep;
    const int result = StartAndIntegrate(&run.engine.context, nullptr, nullptr, &state);
    const RunNote* halved = FindNote(run.engine.context.m_runReport, RunNoteKind::StartupNotSettling);
    if (c.next == 0.0) {
      EXPECT_EQ(halved, nullptr);
      continue;
    }
    EXPECT_EQ(result, kEngineRestart);
    ASSERT_NE(halved, nullptr);
    EXPECT_EQ(halved->step, c.next);
    EXPECT_EQ(state.m_nStepLevel, c.level + 1);
  }
}

// An end inside the start-up window (less than five steps from the epoch)
// gives the state at the end itself, as a run with a step small enough to
// step onto the end does: to a millimetre with a 1-day step, to the start-up's
// own accuracy (tens of metres for an NEO) with 8 days.
TEST(IntegrationDrivers, EndInsideTheStartupWindowMatchesAConvergedRun)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const struct {
    const double* r;
    const double* v;
    double t0, span, step, referenceStep;
    double toleranceM, toleranceMPerDay;
  } cases[] = {
      {kBeltR, kBeltV, kBeltT0, 0.3, 1.0, 0.0125, 0.002, 1e-5},
      {kBeltR, kBeltV, kBeltT0, 3.0, 1.0, 0.125, 0.002, 1e-5},
      {kBeltR, kBeltV, kBeltT0, -4.9, 1.0, 0.1225, 0.002, 1e-5},
      {kApophisR, kApophisV, kApophisT0, 20.0, 8.0, 0.5, 150.0, 10.0},
      {kApophisR, kApophisV, kApophisT0, -37.0, 8.0, 0.925, 250.0, 200.0},
      {kApophisR, kApophisV, kApophisT0, 0.0, 8.0, 0.0, 0.3, 0.005},  // the starting state, through its elements
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "span " << c.span << " step " << c.step);
    const double t1 = c.t0 + c.span;
    double r[3], v[3], rRef[3], vRef[3];
    TestRun run;
    run.Prepare(c.t0, c.r, c.v, t1, c.step, false);
    ASSERT_EQ(run.Run(), 0) << run.engine.context.m_strMessage;
    EXPECT_EQ(run.state->m_el.m_dEpoch, t1);
    run.EndState(r, v);
    if (c.referenceStep == 0.0) {
      for (int k = 0; k < 3; ++k)
        rRef[k] = c.r[k], vRef[k] = c.v[k];
    } else {
      TestRun reference;
      reference.Prepare(c.t0, c.r, c.v, t1, c.referenceStep, false);
      ASSERT_EQ(reference.Run(), 0) << reference.engine.context.m_strMessage;
      reference.EndState(rRef, vRef);
    }
    EXPECT_LT(DistanceKm(r, rRef) * 1000.0, c.toleranceM);
    EXPECT_LT(DistanceKm(v, vRef) * 1000.0, c.toleranceMPerDay);
  }
}

// The clock counts steps: a step that is not a power of two ends where a
// power-of-two step does, to a centimetre after 1000 days (a sum of the steps
// drifts by kilometres).
TEST(IntegrationDrivers, TypedStepKeepsTheClock)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  double r[2][3], v[2][3];
  const double steps[2] = {0.1, 0.125};
  for (int i = 0; i < 2; ++i) {
    TestRun run;
    run.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 1000.0, steps[i], false);
    ASSERT_EQ(run.Run(), 0) << run.engine.context.m_strMessage;
    EXPECT_EQ(run.state->m_dTime, kBeltT0 + 1000.0);
    run.EndState(r[i], v[i]);
  }
  EXPECT_LT(DistanceKm(r[0], r[1]) * 1000.0, 0.03);
}

// A step of 0 or one that is not finite never starts a run (it would never end).
TEST(IntegrationDrivers, UnusableStepIsRefused)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  for (const double h : {0.0, -0.0, std::nan(""), HUGE_VAL}) {
    SCOPED_TRACE(h);
    HostControl window;
    TestRun run;
    run.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 100.0, 1.0, false);
    run.state->m_dStep = h;
    PaneRunSink sink(&run.engine.context, &window);
    EXPECT_EQ(IntegrateOrbit(&run.engine.context, &sink, nullptr, run.state.get()), kEngineFailed);
    EXPECT_EQ(run.engine.context.m_strMessage, kMsgUnusableStep);
    EXPECT_EQ(window.m_strText, kMsgUnusableStep);
  }
}

// A run of orbit kinds 1 and 2 stops at the distance and gives barycentric
// elements at that time; one that starts beyond it stops at the first point
// after its start-up (the epoch and five steps), before any step.
TEST(IntegrationDrivers, DistanceStopGivesBarycentricElements)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  // The distance at the start-up's newest point, five steps on.
  TestRun first;
  first.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 5.0, 1.0, false);
  ASSERT_EQ(first.Run(), 0);
  double r5[3], v5[3];
  first.EndState(r5, v5);
  const double start = std::hypot(r5[0], r5[1], r5[2]);
  const struct {
    const char* name;
    double stopAu;
    bool atStartUp;
  } kCases[] = {
      {"reached on the way out", 2.75, false},
      {"beyond it from the start (2.72 AU)", 2.70, true},
      {"just inside the start-up's newest point", start * (1.0 - 1e-9), true},
      {"just beyond the start-up's newest point", start * (1.0 + 1e-9), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TestRun run;
    run.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 3000.0, 1.0, true);
    run.state->m_nOrbitKind = 1;
    run.state->m_dStopDistance = c.stopAu;
    ASSERT_EQ(run.Run(), 0) << run.engine.context.m_strMessage;
    const IntegrationState& s = *run.state;
    EXPECT_LT(s.m_el.m_dEpoch, kBeltT0 + 3000.0);
    EXPECT_EQ(s.m_el.m_dEpoch == kBeltT0 + 5.0, c.atStartUp) << s.m_el.m_dEpoch - kBeltT0;
    EXPECT_EQ(s.m_el.m_dEpoch, s.m_dTime);
    EXPECT_GE(s.m_dSunDistance, c.stopAu);
    // Barycentric: the Sun's motion is in the elements.
    double helio[3], v[3], sun[6];
    int valid = 0;
    JplPleph(s.m_dTime, kJplSun, kJplSolarSystemBarycentre, sun, valid);
    ASSERT_EQ(valid, 1);
    run.EndState(helio, v);
    double pos10[3];
    for (int k = 0; k < 3; ++k)
      pos10[k] = s.Pos()[10][k][0] + sun[k];
    EXPECT_LT(DistanceKm(helio, pos10), 1.0);
  }
}

// A calculation run's end elements give back its own end position, for a
// hyperbolic comet far from perihelion (13.7 AU) as for an ellipse: the
// series about the parabola put the e 1.10 comet's perihelion 0.23 days
// early there, and its end elements 296,000 km from where it had been
// integrated to.
TEST(IntegrationDrivers, CalculationRunEndElementsGiveItsEndPosition)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  for (const double e : {0.90, 1.10}) {
    SCOPED_TRACE("e " + std::to_string(e));
    double P[3], Q[3], r[3], v[3];
    OrbitOrientationVectors(1.9, 0.4, 0.8, P, Q);
    ASSERT_EQ(ElementsToState(kBeltT0, kBeltT0 + 20.0, 1.0, e, P, Q, r, v), 0);
    TestRun run;
    run.Prepare(kBeltT0, r, v, kBeltT0 + 1300.0, 0.0, true);
    ASSERT_EQ(run.Run(), 0) << run.engine.context.m_strMessage;
    ASSERT_EQ(run.state->m_el.m_dEpoch, run.state->m_dTime);
    double end[3], endVel[3], integrated[3];
    run.EndState(end, endVel);
    for (int c = 0; c < 3; ++c)
      integrated[c] = run.state->Pos()[10][c][0];
    EXPECT_LT(DistanceKm(end, integrated), 1e-3);
  }
}

TEST(IntegrationDrivers, CancelAndMissingPlanetaryFileEndTheRun)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  HostControl window;
  {
    JplReaderScope scope(de);
    TestRun run;
    run.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 100.0, 0.5, true);
    ASSERT_EQ(BeginBusy(&run.engine.busy), 0);
    run.engine.busy.m_nCancel = 1;
    PaneRunSink sink(&run.engine.context, &window);
    EXPECT_EQ(IntegrateOrbit(&run.engine.context, &sink, nullptr, run.state.get()), kEngineCancelled);
    EXPECT_EQ(window.m_strText, kMsgCancelledByButton);
    EXPECT_EQ(run.engine.context.m_strMessage, kMsgCancelledByButton);
    EndBusy(&run.engine.busy);
  }
  {
    // An engine whose perturber cache could not be allocated has no
    // positions either: the run fails at its start, writing nowhere.
    JplReaderScope scope(de);
    TestRun run;
    std::free(run.engine.context.m_pPerturberCache);
    run.engine.context.m_pPerturberCache = nullptr;
    run.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 100.0, 0.5, true);
    EXPECT_EQ(run.Run(), kEnginePerturbersFailed);
  }
  JplReaderScope none("");
  TestRun run;
  run.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 100.0, 0.5, true);
  EXPECT_EQ(run.Run(), kEnginePerturbersFailed);
}

// A cancel asked for while a start-up restarts is taken at that restart:
// the run ends cancelled, telling its sink once, and its report holds the
// one restart and no later start-up. Falling past the Earth on a 1-day
// step, the next start-up would restart once more; 800 km from the
// Earth's centre it would not settle and the run would fail instead.
TEST(IntegrationDrivers, CancelDuringARestartingStartupEndsTheRunThere)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const EarthFall fall;
  const QuietDay day;
  ASSERT_TRUE(fall.valid && day.valid);
  const double kmPerDay = 86400.0 / kTestKmPerAu;
  const double inside[3] = {day.earth[0] + 800.0 / kTestKmPerAu, day.earth[1], day.earth[2]};
  const double falling[3] = {day.earth[3] - 15.0 * kmPerDay, day.earth[4], day.earth[5]};
  const struct {
    double t0, base;
    const double *r, *v;
  } cases[] = {{fall.t0, 1.0, fall.r, fall.v}, {day.t0, 0.5, inside, falling}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    TestRun run;
    run.Prepare(c.t0, c.r, c.v, c.t0 + 60.0, c.base, true);
    ASSERT_EQ(BeginBusy(&run.engine.busy), 0);
    run.engine.busy.m_nCancel = 1;
    RecordingSink sink;
    const int result = IntegrateOrbit(&run.engine.context, &sink, nullptr, run.state.get());
    EndBusy(&run.engine.busy);
    EXPECT_EQ(result, kEngineCancelled);
    EXPECT_EQ(run.engine.context.m_strMessage, kMsgCancelledByButton);
    EXPECT_EQ(sink.stops, std::vector<std::string>{kMsgCancelledByButton});
    const RunReport& report = run.engine.context.m_runReport;
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[1].kind, RunNoteKind::StartupNearPerturber);
  }
}

// The rule's count of free processors comes from the kernel's runnable
// threads, the test's own among them.
TEST(IntegrationDrivers, FreeProcessorsCountTheSystemsRunnableThreads)
{
  EXPECT_GE(RunnableThreads(), 1);
  EngineParts engine;
  const int free = FreeProcessors(&engine.context);
  EXPECT_GE(free, 0);
  EXPECT_LT(free, ProcessorCount());
  engine.context.m_options.m_nFreeProcessors = 3;
  EXPECT_EQ(FreeProcessors(&engine.context), 3);
}

// A count that cannot be read (no /proc, an unexpected format) must not make
// a busy machine look idle: the rule then keeps the passes serial.
TEST(IntegrationDrivers, UnreadRunnableCountLeavesNoProcessorFree)
{
  const struct {
    int processors, runnable, free;
  } cases[] = {
      {8, -1, 0}, {8, 0, 0}, {8, 1, 7}, {8, 3, 5}, {8, 8, 0}, {8, 40, 0}, {1, 1, 0}, {1, -1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FreeProcessorsOf(c.processors, c.runnable), c.free) << c.processors << " " << c.runnable;
}

// Passes of 5,000 steps or more go to the parallel integration when two
// processors besides the caller's are free: shorter passes pay more for the
// threads than they share out, and on processors busy with other work the
// lock-stepped threads wait for one another.
TEST(IntegrationDrivers, ParallelRuleTakesLongPassesWithFreeProcessors)
{
  if (ProcessorCount() < 2)
    GTEST_SKIP() << "one processor: every run is serial";
  EngineParts engine;
  DetClass det;
  det.m_nObsCount = 12000;
  engine.context.m_pObservations = &det;
  auto state = std::make_unique<IntegrationState>();
  state->m_chMode = kModeImprovement;
  state->m_nBodies = 7;
  state->m_dStep = 0.5;
  state->m_dEpoch = 2460000.5;
  double output[1];
  const struct {
    double before, after;  // days of observations before and after the epoch
    int free;              // processors free of other work
    bool parallel;
  } cases[] = {
      {2499.5, 100.0, 7, false},  // 4,999 steps
      {2500.0, 100.0, 7, true},   // 5,000
      {100.0, 2500.0, 7, true},   // the longer side counts
      {2500.0, 100.0, 2, true},
      {2500.0, 100.0, 1, false},  // the producer would share a processor
      {50000.0, 100.0, 0, false}, // no pass is long enough on a busy machine
  };
  for (const auto& c : cases) {
    state->m_dObsFirst = state->m_dEpoch - c.before;
    state->m_dObsLast = state->m_dEpoch + c.after;
    engine.context.m_options.m_nFreeProcessors = c.free;
    EXPECT_EQ(WantsParallelRun(&engine.context, state.get(), output), c.parallel) << c.before << " " << c.after
        << " " << c.free;
  }
  engine.context.m_options.m_nFreeProcessors = 7;
  EXPECT_FALSE(WantsParallelRun(&engine.context, state.get(), nullptr));
  engine.context.m_bParallel = 0;
  EXPECT_FALSE(WantsParallelRun(&engine.context, state.get(), output));
  engine.context.m_bParallel = 1;
  state->m_bWorker = 1;
  EXPECT_FALSE(WantsParallelRun(&engine.context, state.get(), output));
  state->m_bWorker = 0;
  state->m_chMode = kModeCalculation;
  EXPECT_FALSE(WantsParallelRun(&engine.context, state.get(), output));
  state->m_chMode = kModeImprovement;
  state->m_nBodies = 1;  // the nominal orbit alone: the producer still takes the rows off the calling thread
  EXPECT_TRUE(WantsParallelRun(&engine.context, state.get(), output));
  state->m_nBodies = 0;
  EXPECT_FALSE(WantsParallelRun(&engine.context, state.get(), output));
  state->m_nBodies = 7;
  state->m_dObsFirst = state->m_dEpoch - 10.0;  // 20 steps, with the tests' length
  state->m_dObsLast = state->m_dEpoch + 5.0;
  EXPECT_FALSE(WantsParallelRun(&engine.context, state.get(), output));
  engine.context.m_options.m_dParallelFromSteps = 20.0;
  engine.context.m_options.m_nFreeProcessors = 0;  // the tests' own length goes parallel whatever the load
  EXPECT_TRUE(WantsParallelRun(&engine.context, state.get(), output));
}

// A long pass whose planets' rows the row table already holds, at its first
// step and at its farthest observation's, stays serial with every processor
// free: the passes of "自動" after the first call. A pass that has to
// compute them, or one whose far rows are missing, still goes parallel.
TEST(IntegrationDrivers, PassWhoseRowsTheTableHoldsStaysSerial)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  if (ProcessorCount() < 2)
    GTEST_SKIP() << "one processor: every run is serial";
  EngineParts engine;
  engine.context.m_bRowTableActive = 1;
  engine.context.m_bReuseWork = 1;
  engine.context.m_pRowTable = std::make_unique<PerturberRowTable>();
  engine.context.m_options.m_nFreeProcessors = 7;
  const double epoch = 2455000.5, h = 0.125;
  std::vector<ObservationRecord> obs(3);
  obs[0].m_dJdTt = epoch - 1000.0;
  obs[1].m_dJdTt = epoch + 250.0;  // the forward pass's farthest: 2,000 steps out
  obs[2].m_dJdUtc = -1.0;
  DetClass det;
  det.m_nObsCount = 2;
  det.m_pOrbObs = obs.data();
  engine.context.m_pObservations = &det;  // the passes read the observations through it
  auto state = std::make_unique<IntegrationState>();
  state->m_chMode = kModeImprovement;
  state->m_nBodies = 7;
  state->m_dStep = h;
  state->m_dEpoch = epoch;
  state->m_dObsFirst = obs[0].m_dJdTt;  // 8,000 steps the other way: a long pass
  state->m_dObsLast = obs[1].m_dJdTt;
  double output[1];
  EXPECT_TRUE(WantsParallelRun(&engine.context, state.get(), output));  // nothing kept yet

  double row[kPerturberRowCoordinates];
  const auto keep = [&](int n) {
    ASSERT_EQ(engine.context.m_pRowTable->Rows(epoch, h, NewestPointTime(epoch, n, h), 0.0, 1, row, nullptr, true), 0);
  };
  keep(1);
  EXPECT_TRUE(WantsParallelRun(&engine.context, state.get(), output));  // the far rows still to compute
  keep(2000);
  EXPECT_FALSE(WantsParallelRun(&engine.context, state.get(), output));
  engine.context.m_bReuseWork = 0;  // no table in use: the producer computes every row
  EXPECT_TRUE(WantsParallelRun(&engine.context, state.get(), output));
  engine.context.m_bReuseWork = 1;
  state->m_dStep = h / 2.0;  // another grid, whose rows nobody kept
  EXPECT_TRUE(WantsParallelRun(&engine.context, state.get(), output));
  det.m_pOrbObs = nullptr;
}

// A start-up near a perturber takes the step that fits 0.02 of the free-fall
// time sqrt(d^3 / GM) at the nearest point of its window: halved from the
// base step until it does, 10% either side of a level's step (an object
// keeping the Earth's or Mercury's pace at that distance, the Moon beyond
// the Earth), down to level 13 in a calculation run, or to 5 seconds where the run keeps
// that limit (exactly 5 seconds taken, a hair under refused).
TEST(IntegrationDrivers, ApproachCheckFitsTheStepToTheNearestPerturber)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const QuietDay day;
  ASSERT_TRUE(day.valid);
  double mercury[6];
  int valid = 0;
  JplPleph(day.t0, kJplMercury, kJplSun, mercury, valid);
  ASSERT_TRUE(valid);
  const CeresStore asteroids(day.t0);
  double ceres[6];
  asteroids.State(day.t0, ceres);
  const double fiveSeconds = 5.0 / 86400.0;
  enum Near { kNearEarth, kNearMercury, kNearCeres };  // Ceres in the set of (1), (2) and (4)
  const struct {
    Near body;
    double freeFall;  // 0.02 sqrt(d^3 / GM) at the epoch, days; 0: the object at the Earth's centre
    double base;
    int keep;          // the 5-second limit kept
    double step;       // the start-up's new step; 0: none
  } cases[] = {
      {kNearEarth, 1.1 * 0.5, 1.0, 0, 0.5},
      {kNearEarth, 0.9 * 0.5, 1.0, 0, 0.25},
      {kNearEarth, 1.1 * 0.5, 0.5, 0, 0.0},
      {kNearEarth, 1.1 * 0.0625, 0.125, 0, 0.0625},
      {kNearEarth, 0.9 * 0.0625, 0.125, 0, 0.03125},
      {kNearMercury, 1.1 * 0.125, 0.25, 0, 0.125},
      {kNearMercury, 0.9 * 0.125, 0.25, 0, 0.0625},
      {kNearCeres, 1.1 * 0.5, 1.0, 0, 0.5},
      {kNearCeres, 0.9 * 0.5, 1.0, 0, 0.25},
      {kNearEarth, 0.0, 0.0625, 0, 0.0625 / 8192},
      {kNearEarth, 0.0, 0.0625, 1, 0.0625 / 1024},
      {kNearEarth, 0.0, 1024 * fiveSeconds, 1, fiveSeconds},
      {kNearEarth, 0.0, 1024 * fiveSeconds * (1.0 - 1e-9), 1, fiveSeconds * (1.0 - 1e-9) * 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "free fall " << c.freeFall << " base " << c.base << " keep " << c.keep);
    // Off the Earth on the side away from the Moon, or off Mercury or Ceres
    // out of its plane, keeping the body's pace.
    const double* planet = c.body == kNearEarth ? day.earth : c.body == kNearMercury ? mercury : ceres;
    const double mass = c.body == kNearEarth ? 1.0 / 332946.05 : c.body == kNearMercury ? 1.0 / 6023600.0 : 4.719142e-10;
    const double gm = kGaussK * kGaussK * mass;
    const double d = std::cbrt(std::pow(c.freeFall / 0.02, 2.0) * gm);
    double away[3] = {-day.moon[0], -day.moon[1], -day.moon[2]};
    if (c.body != kNearEarth)
      for (int k = 0; k < 3; ++k)
        away[k] = planet[(k + 1) % 3] * planet[3 + (k + 2) % 3] - planet[(k + 2) % 3] * planet[3 + (k + 1) % 3];
    const double length = std::hypot(away[0], away[1], away[2]);
    double r[3];
    for (int k = 0; k < 3; ++k)
      r[k] = planet[k] + d * away[k] / length;
    TestRun run;
    run.engine.context.m_settings.m_nAsteroidSet = c.body == kNearCeres ? 1 : 0;
    run.Prepare(day.t0, r, planet + 3, day.t0 + 60.0, c.base, true);
    run.state->m_bKeepMinStep = c.keep;
    run.Run();
    const RunNote* near = FindNote(run.engine.context.m_runReport, RunNoteKind::StartupNearPerturber);
    if (c.step == 0.0) {
      EXPECT_EQ(near, nullptr);
      continue;
    }
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(near->step, c.step);
  }
}

// A run with an asteroid set names the set's members in its report, their
// numbers from the store's header, with the planetary file's number; a set
// of Ceres alone too. Steps at which a member has no place are counted and
// the store's reach told (from its first epoch less half its 100 days to its
// last plus half). Without the store the run says it adds no asteroid.
TEST(IntegrationDrivers, RunReportNamesTheAsteroidSetAndItsMisses)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const QuietDay day;
  ASSERT_TRUE(day.valid);
  CeresStore asteroids(day.t0);
  double ceres[6];
  asteroids.State(day.t0, ceres);
  // The store serves up to, not including, its last epoch plus half a step
  // (the day 150 days on): a run of 150 days misses Ceres at its end alone.
  const struct {
    int set;
    bool loaded;
    std::vector<int> numbers;  // of the members named
    double days;               // the run's length
    long misses;               // places without an asteroid; -1: some
  } cases[] = {
      {2, true, {1}, 20.0, 0},
      {2, true, {1}, 150.0, 1},
      {6, true, {1, 2, 4, 7, 324}, 20.0, -1},
      {2, false, {}, 20.0, -1},
      {1, false, {}, 20.0, -1},
  };
  // 0.05 AU off Ceres, at its pace.
  const double r[3] = {ceres[0] + 0.05, ceres[1], ceres[2]};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "set " << c.set << (c.loaded ? " with" : " without") << " the store, "
                                    << c.days << " days");
    asteroids.store.m_bLoaded = c.loaded ? 1 : 0;
    TestRun run;
    run.engine.context.m_settings.m_nAsteroidSet = c.set;
    run.Prepare(day.t0, r, ceres + 3, day.t0 + c.days, 1.0, true);
    ASSERT_EQ(run.Run(), 0) << run.engine.context.m_strMessage;
    const RunReport& report = run.engine.context.m_runReport;
    const RunNote* named = FindNote(report, RunNoteKind::AsteroidPerturbers);
    EXPECT_EQ(FindNote(report, RunNoteKind::NoAsteroidEphemeris) != nullptr, !c.loaded);
    ASSERT_EQ(named != nullptr, c.loaded);
    if (named) {
      EXPECT_EQ(named->set, c.set);
      EXPECT_EQ(named->de, 405);
      ASSERT_EQ(named->count, static_cast<int>(c.numbers.size()));
      for (int m = 0; m < named->count; ++m)
        EXPECT_EQ(named->numbers[m], c.numbers[m]) << m;
    }
    const bool misses = c.misses != 0;
    EXPECT_EQ(run.engine.context.m_nAsteroidMisses > 0, misses);
    if (c.misses >= 0) {
      EXPECT_EQ(run.engine.context.m_nAsteroidMisses, c.misses);
    }
    const RunNote* missed = FindNote(report, RunNoteKind::AsteroidMisses);
    EXPECT_EQ(FindNote(report, RunNoteKind::AsteroidsLeftOut) != nullptr, misses && !c.loaded);
    ASSERT_EQ(missed != nullptr, misses && c.loaded);
    if (missed) {
      EXPECT_EQ(missed->count, run.engine.context.m_nAsteroidMisses);
      EXPECT_EQ(missed->time, day.t0 - 150.0);
      EXPECT_EQ(missed->span, day.t0 + 150.0);
    }
  }
}

// The start-up's new step is taken only with more than 5.5 of its steps
// left to the end: a fall towards the Earth that asks for 1/1024 day.
TEST(IntegrationDrivers, StartupStepTakenWithMoreThanFiveAndAHalfStepsLeft)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const EarthFall fall;
  ASSERT_TRUE(fall.valid);
  const double s = 1.0 / 1024;
  for (const double left : {5.5 * s - 1e-7, 5.5 * s, 5.5 * s + 1e-7, 60.0}) {
    SCOPED_TRACE(left / s);
    TestRun run;
    run.Prepare(fall.t0, fall.r, fall.v, fall.t0 + left, 0.25, true);
    run.Run();
    const RunNote* near = FindNote(run.engine.context.m_runReport, RunNoteKind::StartupNearPerturber);
    ASSERT_EQ(near != nullptr, left > 5.5 * s);
    if (near) {
      EXPECT_EQ(near->step, s);
    }
  }
}

// An object bound to the Earth (perigee 10,000 km, apogee 150,000 km, 2.6
// days round) restarts at each change of step about each perigee, 50 times
// in the first 11.82 days: on a base step of 0.6 day or more they all lie
// within 20 base steps of the first restart, and the 50th ends the run with
// its message; on 9679/16384 day the 50th lies exactly 20 base steps on and
// ends it too; on 0.59 day it lies just past them (20.03 base steps) and
// begins a new series, as do earlier ones on 0.57 day (11.4 days) or less,
// and the run goes on.
TEST(IntegrationDrivers, FiftiethRestartOfASeriesEndsTheRun)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const QuietDay day;
  ASSERT_TRUE(day.valid);
  const double kmPerDay = 86400.0 / kTestKmPerAu;
  const double apogee = 150000.0, a = (apogee + 10000.0) / 2.0;
  const double speed = std::sqrt(398600.4 * (2.0 / apogee - 1.0 / a)) * kmPerDay;
  const double r[3] = {day.earth[0] + apogee / kTestKmPerAu, day.earth[1], day.earth[2]};
  const double v[3] = {day.earth[3], day.earth[4] + speed, day.earth[5]};
  const struct {
    double base;
    bool ends;
    double fiftieth;  // base steps from the first restart to the 50th; 0: not looked at
  } cases[] = {
      {4.0, true, 0.0}, {0.6, true, 0.0}, {9679.0 / 16384, true, 20.0}, {0.59, false, 20.03}, {0.57, false, 0.0},
      {1.0 / 64, false, 0.0},
  };
  for (const auto& c : cases) {
    const double base = c.base;
    SCOPED_TRACE(base);
    TestRun run;
    run.Prepare(day.t0, r, v, day.t0 + 40.0, base, true);
    const int result = run.Run();
    std::vector<double> times;
    for (const RunNote& note : run.engine.context.m_runReport)
      if (note.kind == RunNoteKind::StepChanged || note.kind == RunNoteKind::StartupNearPerturber ||
          note.kind == RunNoteKind::StartupNotSettling)
        times.push_back(note.time);
    const int restarts = static_cast<int>(times.size());
    if (c.fiftieth == 20.0) {
      ASSERT_GE(restarts, 50);
      EXPECT_EQ(times[49] - times[0], 20.0 * base);
    } else if (c.fiftieth > 0.0) {
      ASSERT_GE(restarts, 50);
      EXPECT_NEAR((times[49] - times[0]) / base, c.fiftieth, 0.005);
    }
    const RunNote* repeated = FindNote(run.engine.context.m_runReport, RunNoteKind::RestartsRepeated);
    if (c.ends) {
      EXPECT_EQ(result, kEngineFailed);
      ASSERT_NE(repeated, nullptr);
      EXPECT_EQ(run.engine.context.m_strMessage, RunNoteText(*repeated));
      EXPECT_EQ(restarts, 50);
    } else {
      EXPECT_EQ(result, 0) << run.engine.context.m_strMessage;
      EXPECT_EQ(repeated, nullptr);
      EXPECT_GT(restarts, 100);
    }
  }
}

namespace {

// A heartbeat that, at each restart's look at the cancel flag, puts the run
// back on its base step, so that the next start-up restarts again, and
// tells the restart loop a time alternately 21 base steps on and back, so
// that each restart begins a series of its own. It cancels at its look
// `cancelAt`, which ends the run should nothing else.
class RewindingHeartbeat : public RunHeartbeat {
public:
  RewindingHeartbeat(IntegrationState& state, long cancelAt) : m_state(state), m_cancelAt(cancelAt) {}
  int PollCancel() override
  {
    ++polls;
    const double base = m_state.m_dBaseStep;
    m_state.m_nStepLevel = 0;
    m_state.m_dStep = base;
    m_state.m_dStep2 = base * base;
    m_state.m_dTime = m_state.m_dEpoch + (polls % 2 == 1 ? 21.0 * base : 0.0);
    return polls >= m_cancelAt ? 1 : 0;
  }
  void PumpBetweenObservations() override {}
  const char* CancelText() const override { return "cancelled"; }
  bool RunsQuiet() const override { return true; }
  long polls = 0;

private:
  IntegrationState& m_state;
  long m_cancelAt;
};

}  // namespace

// A run whose start-ups keep restarting, each restart far from the last,
// ends with the restart code after 100000 restarts in all, however many
// series they make: 0.01 AU from the Earth a 1-day step restarts every
// start-up for the approach, and the heartbeat stands in for the thousands
// of days a real run would take to restart so often.
TEST(IntegrationDrivers, HundredThousandRestartsEndTheRun)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const QuietDay day;
  ASSERT_TRUE(day.valid);
  double r[3], v[3];
  day.BesideTheEarth(0.01, 0.0, r, v);
  TestRun run;
  run.engine.context.m_settings.m_bRelativity = 0;
  run.Prepare(day.t0, r, v, day.t0 + 60.0, 1.0, true);
  RewindingHeartbeat heartbeat(*run.state, 100010);
  run.engine.context.m_pHeartbeat = &heartbeat;
  EXPECT_EQ(run.Run(), kEngineRestart) << run.engine.context.m_strMessage;
  EXPECT_EQ(heartbeat.polls, 100000);
  const RunReport& report = run.engine.context.m_runReport;
  EXPECT_EQ(std::count_if(report.begin(), report.end(),
                          [](const RunNote& note) { return note.kind == RunNoteKind::StartupNearPerturber; }),
            100000);
  EXPECT_EQ(FindNote(report, RunNoteKind::RestartsRepeated), nullptr);
}

// The end of a run with step control tells its smallest step and which entry
// of the step list would take the whole run at it: the entry equal to the
// smallest step within a billionth of it, else none; the steps counted over
// the run at that step. A run that never left its base step tells none.
TEST(IntegrationDrivers, SmallestStepNamesItsEntryOfTheStepList)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  HeadlessUiServices ui;
  ScopedUi scopedUi(ui);
  const std::pair<const char*, double> list[] = {
      {"8日", 8},        {"4日", 4},           {"2日", 2},         {"1日", 1},
      {"0.5日", 0.5},    {"0.25日", 0.25},     {"3時間", 0.125},   {"1.5時間", 0.0625},
      {"45分", 0.03125}, {"22分30秒", 0.015625}, {"11分15秒", 0.0078125}, {"5分37.5秒", 0.00390625},
      {"2分48.75秒", 0.001953125}, {"1分24.375秒", 0.0009765625}, {"42.2秒", 0.00048828125},
      {"21.1秒", 0.000244140625}, {"10.5秒", 0.0001220703125}, {"5.3秒", 6.103515625e-05},
  };
  for (const double base : {0.5, 0.5 * (1.0 + 0.5e-9), 0.5 * (1.0 + 1.5e-9), 0.3}) {
    SCOPED_TRACE(testing::Message() << std::setprecision(17) << base);
    TestRun run;
    run.engine.busy.m_bAutoRunning = 0;  // not quiet: the report gets its summary
    run.Prepare(kApophisT0, kApophisR, kApophisV, kApophisT0 + 200.0, base, true);
    ASSERT_EQ(run.Run(), 0) << run.engine.context.m_strMessage;
    const double w = std::ldexp(1.0, run.state->m_nMaxStepLevel);
    const double smallest = base / w;
    const char* entry = nullptr;
    for (const auto& [text, days] : list)
      if (std::fabs(days - smallest) <= smallest * 1e-9)
        entry = text;
    EXPECT_EQ(entry != nullptr, base >= 0.5 && base < 0.5 * (1.0 + 1e-9));
    const RunReport& report = run.engine.context.m_runReport;
    const RunNote* hint = FindNote(report, entry ? RunNoteKind::FixedStepHint : RunNoteKind::StepTooFine);
    ASSERT_NE(hint, nullptr);
    EXPECT_STREQ(hint->choice, entry ? entry : "");
    EXPECT_DOUBLE_EQ(hint->steps, 200.0 / smallest);
    EXPECT_EQ(hint->ratio, w);
    const RunNote* note = FindNote(report, RunNoteKind::SmallestStep);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->step, smallest);
    EXPECT_EQ(note->base, base);
    EXPECT_EQ(note->ratio, w);
  }
  // A run that keeps its base step all the way has no summary.
  TestRun belt;
  belt.engine.busy.m_bAutoRunning = 0;
  belt.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 100.0, 1.0, true);
  ASSERT_EQ(belt.Run(), 0) << belt.engine.context.m_strMessage;
  ASSERT_EQ(belt.state->m_nMaxStepLevel, 0);
  EXPECT_EQ(FindNote(belt.engine.context.m_runReport, RunNoteKind::SmallestStep), nullptr);
}

// A start-up closing on a perturber fast also takes a step that the closing
// speed needs 45 of to cover the distance: an object coming straight at
// Pluto at 20 km/s (where Pluto's pull and the Sun's tides bend nothing),
// its window's nearest point 0.1% beyond the distance for a level's step
// and 0.1% within it.
TEST(IntegrationDrivers, ApproachCheckKeepsTheClosingSpeedInStep)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const QuietDay day;
  double pluto[6];
  int valid = 0;
  JplPleph(day.t0, kJplPluto, kJplSun, pluto, valid);
  ASSERT_TRUE(valid);
  const double speed = 20.0 * 86400.0 / kTestKmPerAu, base = 0.125, step = base / 8;
  for (const double margin : {1.001, 0.999}) {
    SCOPED_TRACE(margin);
    // Nearest at the window's last point, five base steps on.
    const double d0 = 45.0 * speed * step * margin + 5.0 * speed * base;
    double r[3], v[3];
    for (int k = 0; k < 3; ++k) {
      r[k] = pluto[k] + (k == 0 ? d0 : 0.0);
      v[k] = pluto[3 + k] - (k == 0 ? speed : 0.0);
    }
    TestRun run;
    run.Prepare(day.t0, r, v, day.t0 + 60.0, base, true);
    run.Run();
    const RunNote* near = FindNote(run.engine.context.m_runReport, RunNoteKind::StartupNearPerturber);
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(near->step, margin > 1.0 ? step : step / 2);
  }
}
