// Accuracy of calculation runs against an independent high-order integrator
// on the same planetary file and force model (Sun relativity with the Earth's
// oblateness, no asteroids), compared heliocentrically.
#include <gtest/gtest.h>

#include <cstdio>

#include "astro/jpl_eph.h"
#include "engine/integrator/nongrav.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_integration_support.h"

namespace {

struct Case {
  const char* name;
  double t0;
  double x0[6];       // start state, AU and AU/day
  bool barycentric0;  // the start state is barycentric
  double t1;
  double x1[6];       // reference final state, barycentric
  double a1, a2;      // non-gravitational parameters (g = 1/r²)
};

// Start states as published with the reference integrator's tests; final
// states of the reference integrator under Sun relativity + Earth harmonics.
const Case kCases[] = {
    {"Holman 30 d", 2459961.5,
     {-2.724183384883979E+00, -3.523994546329214E-02, 9.036596202793466E-02, -1.374545432301129E-04,
      -1.027075301472321E-02, -4.195690627695180E-03},
     true, 2459991.5,
     {-2.710320467564705e+00, -3.424507917530556e-01, -3.582442923734569e-02, 1.059254654416963e-03,
      -1.018748416202254e-02, -4.207712881368758e-03},
     0.0, 0.0},
    {"Parijskij 10 yr", 2449718.5,
     {-2.232847879711731E+00, 1.574146331186095E+00, 8.329414259670296E-01, -6.247432571575564E-03,
      -7.431073424167182E-03, -3.231725223736132E-03},
     true, 2453371.5,
     {-2.656434722222775e+00, 8.171214214739724e-01, 4.948539167389859e-01, -3.334225456624009e-03,
      -8.879887160633372e-03, -4.036257387801809e-03},
     0.0, 0.0},
    {"Apophis 2029", 2462138.5359989386,
     {-5.5946538550488512E-01, 8.5647564757574512E-01, 3.0415066217102493E-01, -1.3818324735921638E-02,
      -6.0088275597939191E-03, -2.5805044631309632E-03},
     false, 2462503.0372426095,
     {1.756472837887559e-02, 1.219665663473634e+00, 4.783931208729756e-01, -1.353931124562953e-02,
      5.354236421647191e-04, -1.512704938752974e-05},
     4.999999873689E-13, -2.901085508711E-14},
};

void SunBarycentric(double t, double sun[6])
{
  int valid = 0;
  JplPleph(t, kJplSun, kJplSolarSystemBarycentre, sun, valid);
  ASSERT_EQ(valid, 1);
}

// Runs one case; position difference in km. step 0: automatic step control.
// Heliocentric start state of a case.
void StartState(const Case& c, double r[3], double v[3])
{
  double sun[6] = {};
  if (c.barycentric0)
    SunBarycentric(c.t0, sun);
  for (int i = 0; i < 3; ++i) {
    r[i] = c.x0[i] - sun[i];
    v[i] = c.x0[3 + i] - sun[3 + i];
  }
}

// Runs one case with the automatic step and step control; the heliocentric
// position difference from the reference at its end, km.
double RunCase(const Case& c)
{
  TestRun run;
  run.engine.context.m_settings.m_bNonGrav = c.a1 != 0.0 ? 1 : 0;
  run.engine.context.m_settings.m_nNonGravModel = kNonGravRadiation;
  double r[3], v[3];
  StartState(c, r, v);
  run.Prepare(c.t0, r, v, c.t1, 0.0, true);
  run.state->m_el.m_dA1 = c.a1;
  run.state->m_el.m_dA2 = c.a2;
  if (run.Run() != 0) {
    ADD_FAILURE() << c.name << ": " << run.engine.context.m_strMessage;
    return 1e30;
  }
  EXPECT_DOUBLE_EQ(run.state->m_el.m_dEpoch, c.t1);
  double r1[3], v1[3], sun1[6], ref[3];
  run.EndState(r1, v1);
  SunBarycentric(c.t1, sun1);
  for (int i = 0; i < 3; ++i)
    ref[i] = c.x1[i] - sun1[i];
  return DistanceKm(r1, ref);
}

} // namespace

// What limits these cases is not the integration (halving the step moves
// Holman and Parijskij by centimetres) but the frame: the reference moves
// the Sun as the planetary file does, and the file's Sun is also pulled by
// the asteroids the file was built with (about 2e-14 AU/day², 1 m over
// Holman's 30 days, 9 km over Parijskij's 10 years), which a heliocentric
// model of the planets alone leaves out. For Apophis the 2029 encounter
// magnifies that and the small differences of masses and of the Earth's
// harmonics (J2 alone here); the radial-only radiation pressure leaves A2
// out, which accounts for a few km only.
TEST(IntegrationReference, CalculationRunsAgreeWithTheReferenceIntegrator)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  struct Row {
    const Case& c;
    double toleranceKm;
  };
  const Row rows[] = {{kCases[0], 0.002}, {kCases[1], 12.0}, {kCases[2], 100.0}};
  for (const Row& row : rows) {
    const double km = RunCase(row.c);
    EXPECT_LT(km, row.toleranceKm) << row.c.name;
    std::printf("%-16s %.6f km (tolerance %g km)\n", row.c.name, km, row.toleranceKm);
  }
}

// Forward 1000 days and back again with the automatic step: the start state
// comes back (the two runs restart at different times, so this measures the
// integration error rather than replaying one run).
TEST(IntegrationReference, ForwardThenBackReturnsToTheStart)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  // Parijskij forward from its start; Apophis backward from before its 2029 encounter.
  const struct {
    const Case& c;
    double days;
  } trips[] = {{kCases[1], 1000.0}, {kCases[2], -1000.0}};
  for (const auto& trip : trips) {
    double r0[3], v0[3];
    StartState(trip.c, r0, v0);
    TestRun out;
    out.Prepare(trip.c.t0, r0, v0, trip.c.t0 + trip.days, 0.0, true);
    ASSERT_EQ(out.Run(), 0) << out.engine.context.m_strMessage;
    double r1[3], v1[3];
    out.EndState(r1, v1);
    TestRun back;
    back.Prepare(out.state->m_el.m_dEpoch, r1, v1, trip.c.t0, 0.0, true);
    ASSERT_EQ(back.Run(), 0) << back.engine.context.m_strMessage;
    double r2[3], v2[3];
    back.EndState(r2, v2);
    const double km = DistanceKm(r2, r0);
    std::printf("%-16s round trip of %g days: %.6f km\n", trip.c.name, trip.days, km);
    EXPECT_LT(km, 1.0) << trip.c.name;
  }
}
