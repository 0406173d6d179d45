// The multistep integrator: start-up weights, a pure two-body run, step
// level choice and its hysteresis, the 40-day element output, the spheres
// of influence.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "astro/constants.h"
#include "astro/frames.h"
#include "astro/jpl_eph.h"
#include "astro/perturber_positions.h"
#include "astro/perturber_row_table.h"
#include "engine/integrator/orbit_columns.h"
#include "engine/integrator/stormer_cowell.h"
#include "engine/run_preparation.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_integration_support.h"

namespace {

// A state for ChooseStepLevel alone: no bodies near, base step 8 days.
std::unique_ptr<IntegrationState> LevelState(EngineParts& engine, char mode, double base)
{
  auto state = std::make_unique<IntegrationState>();
  SetupIntegrationState(engine.context, engine.fit, state.get());
  state->m_chMode = mode;
  state->m_dBaseStep = base;
  state->m_dSunDistance10 = 30.0;  // far enough that the Sun never limits
  return state;
}

// Puts the Earth at distance d (AU) with no previous distance.
void EarthAt(IntegrationState* state, double d)
{
  state->m_dDistance[kBodyEarth] = d;
}

// A main-belt state far from perihelion for the grid output, at step 1 day
// in an improvement's quiet run, logging into log; with zero differences
// the velocity is ΔX / h.
const double kGridR[3] = {-2.1, 1.4, 0.5}, kGridV[3] = {-0.0066, -0.0071, -0.0031};
std::unique_ptr<IntegrationState> GridState(EngineParts& engine, ElementLog& log)
{
  engine.busy.m_bAutoRunning = engine.fit.m_bAutoStop = 1;
  auto state = std::make_unique<IntegrationState>();
  SetupIntegrationState(engine.context, engine.fit, state.get());
  state->m_chMode = kModeImprovement;
  state->m_dStep = 1.0;
  for (int c = 0; c < 3; ++c) {
    state->Pos()[10][c][0] = kGridR[c];
    state->m_dDeltaX[c][0] = kGridV[c];
  }
  state->m_pElementLog = &log;
  return state;
}

// The grid output after a step to each of the times in turn.
void StepsTo(EngineParts& engine, IntegrationState* state, const std::vector<double>& times)
{
  for (double t : times) {
    state->m_dTime = t;
    OutputGridElements(&engine.context, state, kModeImprovement);
  }
}

}  // namespace

// Each radius is Laplace's a (m / M)^(2/5), recomputed here from masses and
// distances written out independently: the Sun's mass over each body's from
// the IAU 2009 system (Pluto's own mass, GM 869.6 km^3/s^2 of Brozovic et
// al. 2015, without Charon), the Moon's over the Earth's 1 / 81.30057, the
// J2000 mean distances of Standish's table and the Moon's 384400 km. The
// rows are rounded to three or four digits, at most 0.2 % off.
TEST(StormerCowell, SphereOfInfluenceRadiiFollowLaplacesFormula)
{
  struct Body {
    const char* name;
    double massRatio;  // M / m
    double aAu;
  };
  const Body bodies[10] = {
      {"Mercury", 6023600.0, 0.38709927},   {"Venus", 408523.71, 0.72333566},
      {"Earth", 332946.0487, 1.00000261},   {"Mars", 3098703.59, 1.52371034},
      {"Jupiter", 1047.348644, 5.20288700}, {"Saturn", 3497.9018, 9.53667594},
      {"Uranus", 22902.98, 19.18916464},    {"Neptune", 19412.26, 30.06992276},
      {"Pluto", 1.32712440041e11 / 869.6, 39.48211675},
      {"Moon", 81.30057, 384400.0 / 149597870.7},
  };
  constexpr double kRelativeTolerance = 3e-3;
  for (int b = 0; b < 10; ++b) {
    SCOPED_TRACE(bodies[b].name);
    const double r = bodies[b].aAu * std::pow(1.0 / bodies[b].massRatio, 0.4);
    EXPECT_NEAR(kSoiRadiusAu[b] / r, 1.0, kRelativeTolerance) << kSoiRadiusAu[b] << " AU against " << r;
  }
}

// x(c) for a(s) = s^p is c^(p+2) / ((p+1)(p+2)): the weights reproduce it
// for every degree up to 10 and every point of the window.
TEST(StormerCowell, StartupWeightsIntegratePolynomialsExactly)
{
  EXPECT_DOUBLE_EQ(StartupWeight(1, 0), -7.722834328737106e-05);
  EXPECT_DOUBLE_EQ(StartupWeight(1, 1), 0.0009479822196836085);
  EXPECT_DOUBLE_EQ(StartupWeight(1, 5), 0.3945024776535193);
  for (int c = -5; c <= 5; ++c) {
    if (c == 0)
      continue;
    for (int m = 0; m <= 10; ++m)
      EXPECT_EQ(StartupWeight(-c, m), StartupWeight(c, 10 - m));
    for (int p = 0; p <= 10; ++p) {
      double sum = 0.0;
      for (int m = 0; m <= 10; ++m)
        sum += StartupWeight(c, m) * std::pow(m - 5.0, p);
      const double exact = std::pow(c, p + 2) / ((p + 1.0) * (p + 2.0));
      EXPECT_NEAR(sum, exact, 1e-11 * std::fmax(1.0, std::fabs(exact))) << "c " << c << " p " << p;
    }
  }
  double sum = 0.0;
  for (int m = 0; m <= 10; ++m)
    sum += StartupWeight(5, m) - StartupWeight(4, m);
  EXPECT_NEAR(sum, 4.5, 1e-13);
}

// The window's weights at any point: exact on polynomials of degree up to
// 10 for position and velocity, and the table's values at its nodes.
TEST(StormerCowell, WindowWeightsAtAnyPointIntegratePolynomialsExactly)
{
  for (const double c : {-4.6, -0.3, 0.0, 1e-7, 2.5, 4.99, 5.0}) {
    double w[kWindowPoints], wv[kWindowPoints];
    StartupWindowWeights(c, w, wv);
    for (int p = 0; p <= 10; ++p) {
      double sw = 0.0, sv = 0.0;
      for (int m = 0; m <= 10; ++m) {
        sw += w[m] * std::pow(m - 5.0, p);
        sv += wv[m] * std::pow(m - 5.0, p);
      }
      const double exactW = std::pow(c, p + 2) / ((p + 1.0) * (p + 2.0));
      const double exactV = std::pow(c, p + 1) / (p + 1.0);
      EXPECT_NEAR(sw, exactW, 1e-11 * std::fmax(1.0, std::fabs(exactW))) << "c " << c << " p " << p;
      EXPECT_NEAR(sv, exactV, 1e-11 * std::fmax(1.0, std::fabs(exactV))) << "c " << c << " p " << p;
    }
  }
  for (const int c : {-5, -2, 1, 4}) {
    double w[kWindowPoints], wv[kWindowPoints];
    StartupWindowWeights(c, w, wv);
    for (int m = 0; m <= 10; ++m)
      EXPECT_NEAR(w[m], StartupWeight(c, m), 2e-14) << "c " << c << " m " << m;
  }
}

// With every planet massless the run is a two-body problem: an eccentric
// orbit comes back on its Kepler ellipse after 1000 days, whatever the
// step; the error falls steeply as the step shrinks (order 12).
TEST(StormerCowell, TwoBodyRunFollowsTheKeplerOrbit)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const double t0 = 2451545.0;
  const double r0[3] = {0.6, 0.0, 0.0};
  const double v0[3] = {0.0, 0.027, 0.004};  // e about 0.5
  double errors[3];
  const double steps[3] = {2.0, 1.0, 0.5};
  for (int i = 0; i < 3; ++i) {
    TestRun run;
    run.engine.context.m_settings.m_bRelativity = 0;
    run.Prepare(t0, r0, v0, t0 + 1000.0, steps[i], false);
    for (int b = 0; b < 10; ++b)
      run.state->m_dMass[b] = 0.0;
    const ElementBlock start = run.state->m_el;
    ASSERT_EQ(run.Run(), 0) << run.engine.context.m_strMessage;
    EXPECT_EQ(run.state->m_el.m_dEpoch, t0 + 1000.0);
    // The position agrees with the Kepler orbit of the start elements.
    const double elements[6] = {start.m_dT, start.m_dPeri, start.m_dNode, start.m_dIncl, start.m_dQ, start.m_dE};
    const double zero[6] = {};
    double pos[3][kColumnStride], vel[3][kColumnStride], r[3], v[3], kepler[3];
    ASSERT_EQ(ComputeInitialStates(t0 + 1000.0, 1, elements, zero, pos, vel), 0);
    for (int c = 0; c < 3; ++c)
      kepler[c] = pos[c][0];
    run.EndState(r, v);
    errors[i] = DistanceKm(r, kepler);
  }
  // km after 1000 days (two revolutions): 230, 0.07, and below a metre,
  // where the element conversion's own rounding sets the floor.
  EXPECT_LT(errors[0], 500.0);
  EXPECT_LT(errors[1], 0.2);
  EXPECT_LT(errors[2], 0.002);
  EXPECT_LT(errors[1], errors[0] / 1000.0);  // order 12: about 4096 per halving
}

TEST(StormerCowell, StepLevelFollowsTheApproachAndTheFloorOfEachMode)
{
  EngineParts engine;
  // Far from everything the base step stays.
  auto far = LevelState(engine, kModeCalculation, 8.0);
  EXPECT_EQ(ChooseStepLevel(&engine.context, far.get()), 0);
  // Deep inside the Earth's reach: level 13 (84 s from 8 days) in mode 'C';
  // in other modes halving stops before 5 s (12 from a quarter day), also
  // in mode 'C' when the minimum step is kept.
  struct Row {
    char mode;
    int keepMin;
    double base;
    int level;
  } rows[] = {{kModeCalculation, 0, 8.0, 13},
              {kModeCalculation, 0, 0.25, 13},
              {kModeImprovement, 0, 0.25, 12},
              {kModeCalculation, 1, 0.25, 12},
              {kModeImprovement, 0, 8.0, 13}};
  for (const Row& row : rows) {
    auto s = LevelState(engine, row.mode, row.base);
    s->m_bKeepMinStep = row.keepMin;
    EarthAt(s.get(), 1e-6);
    EXPECT_EQ(ChooseStepLevel(&engine.context, s.get()), row.level) << row.mode << " " << row.base;
  }
  // The limit is 0.02 of the Earth-centric time √(d³/GM): at 0.01 AU it is
  // 0.02 × 33.5 = 0.67 day, so 8 days need four halvings (0.5 day).
  auto mid = LevelState(engine, kModeCalculation, 8.0);
  EarthAt(mid.get(), 0.01);
  EXPECT_EQ(ChooseStepLevel(&engine.context, mid.get()), 4);
}

TEST(StormerCowell, DoublingBackWaitsLongerEachTimeItIsUndone)
{
  EngineParts engine;
  auto s = LevelState(engine, kModeCalculation, 8.0);
  s->m_nStepLevel = 3;
  // Nothing near: the needed level is 0, but doubling back goes one level
  // at a time and only after 20 steps at the level.
  for (int n = 1; n < 20; ++n)
    ASSERT_EQ(ChooseStepLevel(&engine.context, s.get()), 3) << n;
  EXPECT_EQ(ChooseStepLevel(&engine.context, s.get()), 2);
  // Each undone doubling back to level 2 doubles the wait, up to 320.
  for (int undone = 1; undone <= 5; ++undone) {
    s->m_nStepLevel = 2;
    s->m_nReturnedLevel = 2;
    EarthAt(s.get(), 0.004);  // limit 0.17 day: level 6 at once
    EXPECT_EQ(ChooseStepLevel(&engine.context, s.get()), 6);
    EXPECT_EQ(s->m_nBackoff[2], std::min(undone, 4));
    s->m_nStepLevel = 3;
    s->m_nStepsAtLevel = 0;
    s->m_nReturnedLevel = -1;
    EarthAt(s.get(), kNoDistance);
    for (double& d : s->m_dPrevDistance)
      d = kNoDistance;
    const int wait = 20 << std::min(undone, 4);
    for (int n = 1; n < wait; ++n)
      ASSERT_EQ(ChooseStepLevel(&engine.context, s.get()), 3) << undone << " " << n;
    EXPECT_EQ(ChooseStepLevel(&engine.context, s.get()), 2);
  }
  EXPECT_EQ(s->m_nBackoff[2], 4);
}

TEST(StormerCowell, DoublingBackNeedsTwiceTheCoarserStepToSpare)
{
  EngineParts engine;
  auto s = LevelState(engine, kModeCalculation, 8.0);
  s->m_nStepLevel = 4;  // 0.5 day
  s->m_nStepsAtLevel = 100;
  // Limit 0.67 day (Earth at 0.01 AU): enough for the present 0.5 day, not
  // for twice the coarser 1 day.
  EarthAt(s.get(), 0.01);
  EXPECT_EQ(ChooseStepLevel(&engine.context, s.get()), 4);
  // Limit about 2.1 days (0.0216 AU) allows 1 day with a factor 2 to spare.
  s->m_dPrevDistance[kBodyEarth] = kNoDistance;
  EarthAt(s.get(), 0.0216);
  EXPECT_EQ(ChooseStepLevel(&engine.context, s.get()), 3);
}

// Going back from level 1 needs a limit of twice the base step, the largest
// the choice compares with: a limit just below it, from the time scale or
// the approach rate of a planet or from the Sun's time scale, keeps the
// level, one just above lets it go.
TEST(StormerCowell, DoublingBackToTheBaseStepWeighsLimitsAtTwiceIt)
{
  EngineParts engine;
  const double base = 8.0, edge = 2.0 * base;
  enum Source { EarthTime, EarthRate, SunTime };
  struct Row {
    double limit;  // of the source alone, days
    Source source;
    int level;
  } rows[] = {{edge * (1.0 - 4e-10), EarthTime, 1}, {edge * (1.0 + 4e-10), EarthTime, 0}, {edge * 0.75, EarthTime, 1},
              {edge * (1.0 - 4e-10), EarthRate, 1}, {edge * (1.0 + 4e-10), EarthRate, 0}, {edge * 0.75, EarthRate, 1},
              {edge * (1.0 - 4e-10), SunTime, 1},   {edge * (1.0 + 4e-10), SunTime, 0},   {edge * 0.75, SunTime, 1}};
  for (const Row& row : rows) {
    auto s = LevelState(engine, kModeCalculation, base);
    s->m_nStepLevel = 1;
    s->m_nStepsAtLevel = 100;
    // 0.02 √(d³ / GM) = limit
    const auto distance = [&](double gm) { return std::cbrt(gm * (row.limit / 0.02) * (row.limit / 0.02)); };
    if (row.source == EarthTime) {
      EarthAt(s.get(), distance(-s->m_dMinusGM[kBodyEarth]));
    } else if (row.source == EarthRate) {
      // Far in its own time scale (d = 5 AU: thousands of days), closing in
      // so that (d / 45) h / (p - d) = limit at h = 4 days.
      const double d = 5.0;
      EarthAt(s.get(), d);
      s->m_dPrevDistance[kBodyEarth] = d + d * 4.0 / (45.0 * row.limit);
    } else {
      s->m_dSunDistance10 = distance(kGaussK * kGaussK);
    }
    EXPECT_EQ(ChooseStepLevel(&engine.context, s.get()), row.level) << row.limit << " " << row.source;
  }
}

// The approach rate limits too: closing in by a tenth of the distance in one
// step allows at most 1/45 of the distance per approach rate.
TEST(StormerCowell, ApproachRateLimitsTheStep)
{
  EngineParts engine;
  auto s = LevelState(engine, kModeCalculation, 1.0);
  s->m_dPrevDistance[4] = 0.55;  // Jupiter, far in its own time scale
  s->m_dDistance[4] = 0.5;
  // (0.5 / 45) × 1 / 0.05 = 0.22 day: three halvings.
  EXPECT_EQ(ChooseStepLevel(&engine.context, s.get()), 3);
}

// Steps that pass a grid epoch by less than a millionth of a day find it,
// also right after steps that stayed in the 40 days before it; steps that
// end on one find it once.
TEST(StormerCowell, GridOutputFindsEpochsPassedByAFractionOfASecond)
{
  EngineParts engine;
  std::vector<double> entries(7 * 8);
  ElementLog log{entries.data(), 0, 8};
  auto state = GridState(engine, log);
  const double g = 2460040.5;  // a grid epoch: the next is g + 40
  StepsTo(engine, state.get(),
          {g - 39.0, g - 2e-6, g - 3e-7, g + 2e-7,            // g
           g + 20.0, g + 40.0 - 2e-6, g + 40.0 - 1e-8,         // none
           g + 40.0 + 1e-8, g + 40.0 - 4e-7, g + 40.0 + 5e-7,  // g + 40 once
           g + 79.0, g + 80.0});                               // g + 80, ending on it
  ASSERT_EQ(log.m_nCount, 3);
  EXPECT_EQ(entries[0], g);
  EXPECT_EQ(entries[7], g + 40.0);
  EXPECT_EQ(entries[14], g + 80.0);
}

// Only an epoch a step has reached is output: the epoch worked out for one
// run, kept for the steps that follow on its thread, serves no time before
// it. A run that passes g, then runs that end short of g, by a day or by a
// fraction of a second, and do not reach it: nothing for g from these; the
// run that then reaches g outputs it.
TEST(StormerCowell, GridOutputWaitsForTheStepThatReachesTheEpoch)
{
  EngineParts engine;
  const double g = 2460040.5;
  const struct {
    const char* name;
    std::vector<double> times;
    int entries;
  } runs[] = {
      {"passes g", {g - 39.0, g + 1.0}, 1},
      {"ends 5e-7 day short", {g - 39.0, g - 5e-7}, 0},
      {"ends 0.6 day short", {g - 39.0, g - 0.6}, 0},
      {"reaches g", {g - 39.0, g - 0.6, g}, 1},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    std::vector<double> entries(7 * 4);
    ElementLog log{entries.data(), 0, 4};
    auto state = GridState(engine, log);
    StepsTo(engine, state.get(), run.times);
    ASSERT_EQ(log.m_nCount, run.entries);
    if (run.entries) {
      EXPECT_EQ(entries[0], g);
    }
  }
}

// Grid epochs 40n + 0.5: each is output once, with every element converted
// even far from perihelion, and logged.
TEST(StormerCowell, GridOutputLogsFullElementsOncePerGridEpoch)
{
  EngineParts engine;
  std::vector<double> entries(7 * 4);
  ElementLog log{entries.data(), 0, 4};
  auto state = GridState(engine, log);
  StepsTo(engine, state.get(), {2460000.0, 2460000.7, 2460001.0, 2460000.4, 2460001.2, 2460040.6});
  // 2460000.5 once (crossed three times), then 2460040.5.
  ASSERT_EQ(log.m_nCount, 2);
  EXPECT_EQ(entries[0], 2460000.5);
  EXPECT_EQ(entries[7], 2460040.5);
  OrbitElements orbit;
  double M = 0, a;
  StateToEclipticElements(2460040.6, kGridR, kGridV, orbit, M, a);
  ASSERT_GT(std::fabs(orbit.T - 2460040.6), 20.0);  // the case that used to skip the angles
  EXPECT_DOUBLE_EQ(entries[7 + 1], orbit.T);
  EXPECT_DOUBLE_EQ(entries[7 + 2], orbit.q);
  EXPECT_DOUBLE_EQ(entries[7 + 3], orbit.e);
  EXPECT_DOUBLE_EQ(entries[7 + 4], orbit.peri);
  EXPECT_DOUBLE_EQ(entries[7 + 5], orbit.node);
  EXPECT_DOUBLE_EQ(entries[7 + 6], orbit.incl);
  // M carried from the state's time back to the grid epoch on the two-body orbit.
  const double n = kGaussK / std::pow(a, 1.5);
  EXPECT_NEAR(state->m_dGridM, M - 0.1 * n, 1e-12);
  EXPECT_DOUBLE_EQ(state->m_dGridEpoch, 2460040.5);
}

namespace {

// A started window (as the drivers leave it) for an orbit 0.1 AU from the
// Sun, whose time scale asks for level 3 from a quarter-day base step.
void StartNearTheSun(TestRun& run, double end)
{
  const double t0 = 2451545.0;
  const double r[3] = {0.1, 0.0, 0.0}, v[3] = {0.0, 0.06, 0.01};
  run.engine.context.m_settings.m_bRelativity = 0;
  run.Prepare(t0, r, v, end, 0.25, true);
  IntegrationState& s = *run.state;
  s.m_bStepControl = 1;
  s.m_dBaseStep = 0.25;
  const ElementBlock& el = s.m_el;
  const double start[6] = {el.m_dT, el.m_dPeri, el.m_dNode, el.m_dIncl, el.m_dQ, el.m_dE};
  ASSERT_EQ(ComputeInitialStates(t0, 1, start, s.m_dVariation, s.Pos()[5], s.m_dStartVel), 0);
  ASSERT_EQ(WindowPerturberPositions(&run.engine.context, &s, t0 - 1.25, 0.25, t0), 0);
  s.m_bStartup = 1;
  TaylorStart(&run.engine.context, &s);
  ASSERT_EQ(IterateStartup(&run.engine.context, &s), 0);
  s.m_bStartup = 0;
  BuildDifferenceTables(&s);
  s.m_dTimeMid = t0;
  s.m_dTime = t0 + 1.25;
}

}  // namespace

// A step that asks for a finer level restarts the run from the elements at
// the current time, unless the end is within 5.5 of the new steps.
TEST(StormerCowell, StepChangeRestartsFromTheCurrentElementsExceptNearTheEnd)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  TestRun far;
  StartNearTheSun(far, 2451545.0 + 100.0);
  IntegrationState& s = *far.state;
  ASSERT_EQ(AdvanceStepBookkeeping(&far.engine.context, nullptr, &s), kEngineRestart);
  EXPECT_EQ(s.m_nStepLevel, 3);
  EXPECT_EQ(s.m_nMaxStepLevel, 3);
  EXPECT_EQ(s.m_nReturnedLevel, -1);
  EXPECT_EQ(s.m_dStep, 0.03125);
  EXPECT_EQ(s.m_dStep2, 0.03125 * 0.03125);
  EXPECT_EQ(s.m_dEpoch, 2451545.0 + 1.5);
  EXPECT_EQ(s.m_el.m_dEpoch, s.m_dEpoch);
  const RunNote* change = FindNote(far.engine.context.m_runReport, RunNoteKind::StepChanged);
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->step, 0.03125);
  // The new elements hold the state of the newest point.
  double r[3], v[3];
  far.EndState(r, v);
  double newest[3] = {s.Pos()[10][0][0], s.Pos()[10][1][0], s.Pos()[10][2][0]};
  EXPECT_LT(DistanceKm(r, newest), 0.001);

  // 5.5 × 0.03125 = 0.17 day: an end 0.15 day after the step keeps the level.
  TestRun near;
  StartNearTheSun(near, 2451545.0 + 1.5 + 0.15);
  EXPECT_EQ(AdvanceStepBookkeeping(&near.engine.context, nullptr, near.state.get()), kEngineContinue);
  EXPECT_EQ(near.state->m_nStepLevel, 0);
}

// A step of a record that integrates some orbits of ten (a parallel run's
// thread, or a pass whose other columns hold reused orbits) gives those
// columns the bits the step of all ten gives them, and leaves every other
// column's differences and newest point as they were: the step's loops run
// over blocks of columns from an even one and must not write the block's ends.
TEST(StormerCowell, StepOfSomeOrbitsKeepsTheOtherColumns)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  TestRun all;
  all.engine.context.m_settings.m_bRelativity = 1;  // the step then also works out the velocities
  all.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 100.0, 1.0, false);
  IntegrationState& s = *all.state;
  s.m_nBodies = kMaxBodies;
  for (int j = 0; j < kMaxBodies; ++j)
    for (int c = 0; c < 3; ++c) {
      const double scale = 1.0 + 0.01 * j + 0.001 * c;
      for (int k = 0; k < kWindowPoints; ++k) {
        s.Pos()[k][c][j] = kBeltR[c] * scale + kBeltV[c] * (k - 10);
        s.m_dDiff[k][c][j] = 1e-7 * scale / (k + 1);
        s.m_dAcc[k][c][j] = -1e-5 * scale;
        s.m_dVel[k][c][j] = kBeltV[c] * scale;
      }
      s.m_dDeltaX[c][j] = kBeltV[c] * scale;
    }
  const IntegrationState before = s;
  ASSERT_EQ(StormerCowellStep(&all.engine.context, all.state.get()), 0);
  const IntegrationState& a = *all.state;
  // Records whose orbits start or end in the middle of a pair: orbits 3..6,
  // 1..4, 0..6 (a pass of the seven orbits of an asteroid); 0..1 (the
  // calling thread's share of two) and 9 alone.
  const struct {
    int singleBody, group;
  } records[] = {{4, 4}, {2, 4}, {1, 7}, {1, 2}, {10, 1}};
  for (const auto& r : records) {
    SCOPED_TRACE(testing::Message() << "orbits from " << r.singleBody - 1);
    const int first = r.singleBody - 1, last = first + r.group - 1;
    TestRun some;
    *some.state = before;
    some.state->m_nSingleBody = r.singleBody;
    some.state->m_nBodyGroup = r.group;
    ASSERT_EQ(StormerCowellStep(&all.engine.context, some.state.get()), 0);
    const IntegrationState& b = *some.state;
    for (int j = 0; j < kMaxBodies; ++j) {
      const bool integrated = j >= first && j <= last;
      const IntegrationState& want = integrated ? a : before;
      for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(testing::Message() << "column " << j << " coordinate " << c);
        // The other columns' older points are unread until the pass puts
        // them back: only the newest one must stay.
        for (int k = 0; k < kWindowPoints; ++k) {
          EXPECT_EQ(b.m_dDiff[k][c][j], want.m_dDiff[k][c][j]) << "difference " << k;
          if (k == 10 || integrated) {
            EXPECT_EQ(b.Pos()[k][c][j], want.Pos()[k][c][j]) << "point " << k;
          }
        }
        EXPECT_EQ(b.m_dDeltaX[c][j], want.m_dDeltaX[c][j]);
        EXPECT_EQ(b.m_dVel[10][c][j], want.m_dVel[10][c][j]);
        EXPECT_EQ(b.m_dAcc[10][c][j], want.m_dAcc[10][c][j]);
      }
    }
    // Where orbit 0 is not the record's, its distance from the Sun is the
    // one of its unadvanced newest point, as before the blocks.
    const double x = before.Pos()[10][0][0], y = before.Pos()[10][1][0], z = before.Pos()[10][2][0];
    EXPECT_EQ(b.m_dSunDistance, first > 0 ? std::sqrt(x * x + y * y + z * z) : a.m_dSunDistance);
  }
}

// A serial step takes its new point's perturbers from the planetary file,
// directly or through the improvement's row table (computed there the first
// time, kept the second), and writes them, with their time, into the
// engine's cache row 10 in the cache's coordinate-major layout (x of every
// body, then y, then z).
TEST(StormerCowell, StepWritesItsPerturberRowIntoTheCache)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass == 0 ? "from the reader" : pass == 1 ? "row table, computed" : "row table, kept");
    TestRun run;
    run.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 100.0, 1.0, false);
    ASSERT_NE(run.engine.context.m_pPerturberCache, nullptr);
    if (pass > 0) {
      run.engine.context.m_pRowTable.reset(new PerturberRowTable);
      run.engine.context.m_bRowTableActive = 1;
      run.engine.context.m_bReuseWork = 1;
      run.engine.context.m_settings.m_nAsteroidSet = 0;
      ASSERT_EQ(ActiveRowTable(&run.engine.context), run.engine.context.m_pRowTable.get());
      if (pass == 2) {  // the same step once before: its row is kept
        TestRun earlier;
        earlier.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 100.0, 1.0, false);
        earlier.engine.context.m_pRowTable = std::move(run.engine.context.m_pRowTable);
        earlier.engine.context.m_bRowTableActive = 1;
        earlier.engine.context.m_bReuseWork = 1;
        earlier.engine.context.m_settings.m_nAsteroidSet = 0;
        ASSERT_EQ(StormerCowellStep(&earlier.engine.context, earlier.state.get()), 0);
        run.engine.context.m_pRowTable = std::move(earlier.engine.context.m_pRowTable);
      }
    }
    const long long served = pass > 0 ? run.engine.context.m_pRowTable->Served() : 0;
    ASSERT_EQ(StormerCowellStep(&run.engine.context, run.state.get()), 0);
    if (pass > 0) {
      EXPECT_EQ(run.engine.context.m_pRowTable->Served() - served, pass - 1);
    }
    const double t = run.state->m_dTime;
    double row[kPerturberRowCoordinates];
    ASSERT_EQ(JplBodiesForIntegrator(t, 0.0, 1, "111111111100000", row, 0), 0);
    const double* cache = run.engine.context.m_pPerturberCache + 10 * kPerturberRowDoubles;
    EXPECT_EQ(cache[0], t);
    for (int i = 0; i < 10; ++i)
      for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(testing::Message() << "body " << i << " coordinate " << c);
        EXPECT_EQ(run.state->m_dPert[10][c][i], row[i * 3 + c]);
        EXPECT_EQ(cache[1 + c * kPerturbers + i], row[i * 3 + c]);
      }
  }
}

// Every range of orbit columns gets one even block inside the arrays that
// holds it; no columns, no block.
TEST(StormerCowell, ColumnBlocksStayInsideTheArrays)
{
  for (int first = 0; first <= kMaxBodies; ++first)
    for (int end = 0; end <= kMaxBodies; ++end) {
      SCOPED_TRACE(testing::Message() << "columns " << first << " to " << end);
      int calls = 0, base = -1, width = 0;
      WithColumnBlock(first, end, [&]<int W>(int b) {
        ++calls;
        base = b;
        width = W;
      });
      if (end <= first) {
        EXPECT_EQ(calls, 0);
        continue;
      }
      ASSERT_EQ(calls, 1);
      EXPECT_EQ(base % 2, 0);
      EXPECT_LE(base, first);
      EXPECT_GE(base + width, end);
      EXPECT_LE(base + width, kMaxBodies);
    }
}
