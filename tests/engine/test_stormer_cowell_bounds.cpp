// The integrator's bounds: when the start-up's passes count as settled, how
// many it may take, and when the run report notes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/jpl_eph.h"
#include "engine/integrator/run_heartbeat.h"
#include "engine/integrator/run_observer.h"
#include "engine/integrator/state_elements.h"
#include "engine/integrator/stormer_cowell.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_integration_support.h"

namespace {

constexpr double kT0 = 2451545.0;

// The window of an orbit from r, v at kT0 with the step h (its sign the
// run's direction), after the second-order start (before any start-up pass).
void PrepareWindow(TestRun& run, const double r[3], const double v[3], double h, bool stepControl)
{
  run.engine.context.m_settings.m_bRelativity = 0;
  run.Prepare(kT0, r, v, kT0 + (h > 0.0 ? 100.0 : -100.0), std::fabs(h), stepControl);
  IntegrationState& s = *run.state;
  s.m_bStepControl = stepControl ? 1 : 0;
  s.m_dBaseStep = std::fabs(h);
  const ElementBlock& el = s.m_el;
  const double start[6] = {el.m_dT, el.m_dPeri, el.m_dNode, el.m_dIncl, el.m_dQ, el.m_dE};
  ASSERT_EQ(ComputeInitialStates(kT0, 1, start, s.m_dVariation, s.Pos()[5], s.m_dStartVel), 0);
  ASSERT_EQ(WindowPerturberPositions(&run.engine.context, &s, kT0 - 5.0 * h, h, kT0), 0);
  s.m_bStartup = 1;
  TaylorStart(&run.engine.context, &s);
}

// The window of an orbit 0.5 AU from the Sun, a day a step.
void StartWindow(TestRun& run)
{
  const double r[3] = {0.5, 0.0, 0.0}, v[3] = {0.0, 0.0218, 0.0036};
  PrepareWindow(run, r, v, 1.0, false);
}

// The passes of one start-up, counted by its force evaluations (ten a pass:
// every point but the middle one).
int StartupPasses(TestRun& run, int& result)
{
  const long long before = ThreadIntegratorCounters().forceEvaluations;
  result = IterateStartup(&run.engine.context, run.state.get());
  const long long evaluations = ThreadIntegratorCounters().forceEvaluations - before;
  EXPECT_EQ(evaluations % 10, 0);
  return static_cast<int>(evaluations / 10);
}

using Accelerations = double[kWindowPoints][3][kColumnStride];

// The settled accelerations of the window: the start-up run to its end, then
// once more, so that another pass moves none by more than its rounding.
void SettledAccelerations(Accelerations& acc)
{
  TestRun run;
  StartWindow(run);
  int result;
  StartupPasses(run, result);
  ASSERT_EQ(result, 0);
  ASSERT_EQ(StartupPasses(run, result), 1);
  std::memcpy(acc, run.state->m_dAcc, sizeof(Accelerations));
}

// One acceleration of the window moved off its settled value by a share of
// one of the two bounds of a settled change.
struct Nudge {
  int point, coordinate;
  bool relative;  // 5e-14 of the acceleration, else 1e-17 AU/day²
  double share;   // of the bound; 0: none
};

void NudgeAcceleration(IntegrationState& s, const Nudge& n)
{
  double& a = s.m_dAcc[n.point][n.coordinate][0];
  a += n.share * (n.relative ? 5e-14 * std::fabs(a) : 1e-17);
}

// A heartbeat that, at its given poll (the start-up polls before its passes
// 200, 400, ...), puts the settled window, nudged, in place of the one the
// passes cannot settle; it cancels nothing.
class SettlingHeartbeat : public RunHeartbeat {
public:
  SettlingHeartbeat(IntegrationState& state, const Accelerations& settled, int poll, Nudge nudge)
      : m_state(state), m_settled(settled), m_poll(poll), m_nudge(nudge)
  {
  }
  int PollCancel() override
  {
    if (++m_polls == m_poll) {
      std::memcpy(m_state.m_dAcc, m_settled, sizeof(Accelerations));
      NudgeAcceleration(m_state, m_nudge);
    }
    return 0;
  }
  void PumpBetweenObservations() override {}
  const char* CancelText() const override { return ""; }
  bool RunsQuiet() const override { return true; }

private:
  IntegrationState& m_state;
  const Accelerations& m_settled;
  int m_poll, m_polls = 0;
  Nudge m_nudge;
};

}  // namespace

// A pass settles the window when it changes every acceleration by less than
// 1e-17 AU/day² or less than 5e-14 of its value: a settled window with one
// acceleration moved by just under either bound takes one pass more to
// check, by just over it two (the second finds the first's change undone).
// The x of point 6 (1.2e-3 AU/day²) is held by the relative bound, its z
// (under 2e-4) by the absolute one. Every point of the window counts, its
// first and last too.
TEST(StormerCowellBounds, StartupSettlesWhenEveryChangeIsUnderEitherBound)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  static Accelerations settled;
  SettledAccelerations(settled);
  ASSERT_GT(std::fabs(settled[6][0][0]) * 5e-14, 2e-17);
  ASSERT_LT(std::fabs(settled[6][2][0]) * 5e-14, 0.5e-17);
  const struct {
    Nudge nudge;
    int passes;
  } rows[] = {
      {{6, 2, false, 0.0}, 1},  {{6, 2, false, 0.9}, 1}, {{6, 2, false, 1.1}, 2},
      {{6, 2, false, 1.9}, 2},  {{6, 0, true, 0.9}, 1},  {{6, 0, true, 1.1}, 2},
      {{6, 0, false, 1.9}, 1},  // far under 5e-14 of the x
      {{2, 0, true, -1.1}, 2},  // a change down, at another point
      {{0, 0, true, 1.1}, 2},   // at the window's first point
      {{10, 0, true, 1.1}, 2},  // and at its last
  };
  for (const auto& row : rows) {
    const Nudge& n = row.nudge;
    SCOPED_TRACE(testing::Message() << "point " << n.point << " coordinate " << n.coordinate
                                    << (n.relative ? " relative " : " absolute ") << n.share);
    TestRun run;
    StartWindow(run);
    std::memcpy(run.state->m_dAcc, settled, sizeof(Accelerations));
    NudgeAcceleration(*run.state, n);
    int result;
    EXPECT_EQ(StartupPasses(run, result), row.passes);
    EXPECT_EQ(result, 0);
  }
}

// A start-up that has not settled in 10000 passes fails with the message
// [11]; one that settles on its 10000th pass, or on any after its 1000th,
// notes its passes in the run report (and none before). The window's passes
// go nowhere (an acceleration that is not a number) until the heartbeat puts
// the settled window in before a chosen pass: the pass after 1000 failed
// ones (poll 5) or after 9999 (poll 50); nudged over the bound, it takes
// one pass more.
TEST(StormerCowellBounds, StartupGivesUpAfter10000PassesAndNotesThoseOver1000)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  static Accelerations settled;
  SettledAccelerations(settled);
  const Nudge none{6, 2, false, 0.0}, over{6, 2, false, 1.5};
  const struct {
    int poll;  // 0: none
    Nudge nudge;
    int passes, result, noted;  // noted: the note's count, 0 for none
  } rows[] = {
      {0, none, 10000, -2, 0},     {5, none, 1000, 0, 0},        {5, over, 1001, 0, 1001},
      {50, none, 10000, 0, 10000}, {50, over, 10000, -2, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "poll " << row.poll << " nudge " << row.nudge.share);
    TestRun run;
    StartWindow(run);
    run.state->m_dAcc[0][0][0] = std::numeric_limits<double>::quiet_NaN();
    SettlingHeartbeat heartbeat(*run.state, settled, row.poll, row.nudge);
    run.engine.context.m_pHeartbeat = &heartbeat;
    int result;
    EXPECT_EQ(StartupPasses(run, result), row.passes);
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(run.engine.context.m_strMessage, row.result == 0 ? "" : "解が求まらなかったので計算を中止しました[11]");
    const RunNote* note = FindNote(run.engine.context.m_runReport, RunNoteKind::StartupIterations);
    if (row.noted == 0) {
      EXPECT_EQ(note, nullptr);
    } else {
      ASSERT_NE(note, nullptr);
      EXPECT_EQ(note->count, row.noted);
      EXPECT_EQ(note->time, kT0);
    }
  }
}

namespace {

// An improvement run's state (quiet) for the element output of a main-belt
// orbit far from perihelion at step 1 day, logging into log: the newest
// point with no differences, so its velocity is ΔX / h.
void BeltOutputState(EngineParts& engine, IntegrationState& state, ElementLog& log)
{
  engine.busy.m_bAutoRunning = engine.fit.m_bAutoStop = 1;
  SetupIntegrationState(engine.context, engine.fit, &state);
  state.m_chMode = kModeImprovement;
  state.m_dStep = 1.0;
  const double r[3] = {-2.1, 1.4, 0.5}, v[3] = {-0.0066, -0.0071, -0.0031};
  for (int c = 0; c < 3; ++c) {
    state.Pos()[10][c][0] = r[c];
    state.m_dDeltaX[c][0] = v[c];
  }
  state.m_pElementLog = &log;
}

// The elements of an orbit whose perihelion passes at kT0 (q 0.6 AU, i 0.3
// rad), from its state at t put into the newest point of a window with no
// differences (its velocity then ΔX / h), carried to the target epoch
// (0: none); M comes in as 1.25. With the mode letter given, in a run that
// is not quiet, the blocks listed go to observer.
struct CarriedElements {
  double epoch, M, a, P[3], Q[3];
};

// Keeps the element blocks a run lists.
class ListingObserver : public RunObserver {
public:
  void ElementsListed(const ListedElements& block) override { blocks.push_back(block); }
  std::vector<ListedElements> blocks;
};
CarriedElements ElementsOfNewestPoint(double e, double t, double target, char mode = 'R',
                                      RunObserver* observer = nullptr)
{
  EngineParts engine;
  engine.context.m_pObserver = observer;
  IntegrationState state;
  SetupIntegrationState(engine.context, engine.fit, &state);
  const double elements[6] = {kT0, 1.1, 0.7, 0.3, 0.6, e}, zero[6] = {};
  double pos[3][kColumnStride], vel[3][kColumnStride];
  EXPECT_EQ(ComputeInitialStates(t, 1, elements, zero, pos, vel), 0);
  const double h = 0.5;
  for (int c = 0; c < 3; ++c) {
    state.Pos()[10][c][0] = pos[c][0];
    state.m_dDeltaX[c][0] = vel[c][0] * h;
  }
  double T, q, ecc, peri, node, incl, M = 1.25, a, epoch, P[3], Q[3];
  ElementsFromDifferenceTables(&engine.context, mode, t, state.m_dDeltaX, h, &state, state.Pos()[10], T, q, ecc, peri,
                               node, incl, M, a, epoch, P, Q, target, nullptr);
  EXPECT_NEAR(T, kT0, 1e-8);
  EXPECT_NEAR(ecc, e, 1e-12);
  CarriedElements out{epoch, M, a, {}, {}};
  for (int c = 0; c < 3; ++c)
    out.P[c] = P[c], out.Q[c] = Q[c];
  return out;
}

}  // namespace

// The mean anomaly of the elements of the newest point: at its own time
// without a target epoch (a sphere of influence entered), else carried to
// the target (the 40-day grid) and kept in [0, 2π) just after and just
// before a perihelion passage; an orbit of e above 0.97 has none (M stays as
// it came in). Each expected M is n (epoch - T) of the orbit's own elements.
TEST(StormerCowellBounds, ElementsOfTheNewestPointCarryMToTheTargetUpToEccentricity097)
{
  const struct {
    double e, t, target;  // t, target: days from the perihelion passage; target NaN: none
    double M;            // expected, as a share of n days; NaN: M kept (1.25)
  } rows[] = {
      {0.5, 30.0, NAN, 30.0},     {0.5, 30.0, 0.05, 0.05},  {0.5, 30.0, -0.05, -0.05},
      {0.5, -20.0, 70.0, 70.0},   {0.969, 10.0, 25.0, 25.0}, {0.971, 10.0, 25.0, NAN},
      {0.971, 10.0, NAN, NAN},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "e " << row.e << " t " << row.t << " target " << row.target);
    const double target = std::isnan(row.target) ? 0.0 : kT0 + row.target;
    const CarriedElements el = ElementsOfNewestPoint(row.e, kT0 + row.t, target);
    EXPECT_EQ(el.epoch, std::isnan(row.target) ? kT0 + row.t : target);
    if (std::isnan(row.M)) {
      EXPECT_EQ(el.M, 1.25);
      continue;
    }
    const double a = 0.6 / (1.0 - row.e), n = kGaussK / std::pow(a, 1.5);
    EXPECT_NEAR(el.a, a, 1e-9 * a);
    const double expected = row.M < 0.0 ? kTwoPi + row.M * n : row.M * n;
    EXPECT_NEAR(el.M, expected, 1e-9);
    EXPECT_GE(el.M, 0.0);
    EXPECT_LT(el.M, kTwoPi);
  }
}

// The elements the conversion lists, in a run that is not quiet: always
// with the letter '-', never with 'R', with the run's own letter within 20
// days of perihelion only; the block listed is the one converted, its P and
// Q vectors whole.
TEST(StormerCowellBounds, ListedElementsAreTheBlockConvertedNearPerihelion)
{
  const struct {
    char mode;
    double t;  // days from the perihelion passage
    bool listed;
  } rows[] = {{'-', 60.0, true}, {'R', 0.5, false}, {kModeImprovement, 19.0, true}, {kModeImprovement, -19.0, true},
              {kModeImprovement, 21.0, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.mode << " " << row.t);
    ListingObserver observer;
    const CarriedElements el = ElementsOfNewestPoint(0.5, kT0 + row.t, 0.0, row.mode, &observer);
    ASSERT_EQ(observer.blocks.size(), row.listed ? 1u : 0u);
    if (!row.listed)
      continue;
    const ListedElements& block = observer.blocks[0];
    EXPECT_EQ(block.epoch, el.epoch);
    EXPECT_NEAR(block.orbit.T, kT0, 1e-8);
    EXPECT_EQ(block.M, el.M);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(block.P[c], el.P[c]) << c;
      EXPECT_EQ(block.Q[c], el.Q[c]) << c;
    }
  }
}

// The 40-day grid output logs while its log has room and then no more: a
// log of two takes the first two grid epochs of three and writes nothing
// past its room.
TEST(StormerCowellBounds, GridOutputLogsNoMoreThanItsRoom)
{
  EngineParts engine;
  std::vector<double> entries(7 * 3, -1.0);
  ElementLog log{entries.data(), 0, 2};
  IntegrationState state;
  BeltOutputState(engine, state, log);
  for (const double t : {2460000.0, 2460001.0, 2460041.0, 2460081.0}) {
    state.m_dTime = t;
    OutputGridElements(&engine.context, &state, kModeImprovement);
  }
  EXPECT_EQ(log.m_nCount, 2);
  EXPECT_EQ(entries[0], 2460000.5);
  EXPECT_EQ(entries[7], 2460040.5);
  EXPECT_EQ(state.m_dLastGridEpoch, 2460080.5);  // the third was worked out, not logged
  for (int i = 14; i < 21; ++i)
    EXPECT_EQ(entries[i], -1.0) << i;
}

// The level a step of base 1 day in mode 'C' needs from one source of the
// limit alone, nothing else near: Mercury (the first body weighed) 0.001 AU
// away, 0.02 √(d³/GM) = 0.090 day: level 4; the Sun 0.05 AU away, 0.013
// day: level 7; an asteroid slot of the set closing in from 0.55 to 0.5 AU
// in a step, (0.5 / 45) / 0.05 = 0.22 day: level 3 when it has a mass, none
// when the set left it empty.
TEST(StormerCowellBounds, StepLevelWeighsTheFirstPlanetTheSunCloseInAndNoMasslessSlot)
{
  enum Source { Mercury, Sun, Slot, EmptySlot };
  const struct {
    Source source;
    int level;
  } rows[] = {{Mercury, 4}, {Sun, 7}, {Slot, 3}, {EmptySlot, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.source);
    EngineParts engine;
    engine.context.m_settings.m_nAsteroidSet = 1;
    IntegrationState state;
    SetupIntegrationState(engine.context, engine.fit, &state);
    state.m_chMode = kModeCalculation;
    state.m_dBaseStep = 1.0;
    state.m_dSunDistance10 = 30.0;
    const int slot = kPerturbers - 1;
    state.m_dMinusGM[slot] = row.source == EmptySlot ? 0.0 : -1e-14;
    if (row.source == Mercury) {
      state.m_dMinusGM[0] = -kGaussK * kGaussK / 6023600.0;
      state.m_dDistance[0] = 0.001;
    } else if (row.source == Sun) {
      state.m_dSunDistance10 = 0.05;
    } else {
      state.m_dDistance[slot] = 0.5;
      state.m_dPrevDistance[slot] = 0.55;
    }
    state.m_nMaxStepLevel = 5;
    EXPECT_EQ(ChooseStepLevel(&engine.context, &state), row.level);
    EXPECT_EQ(state.m_nMaxStepLevel, 5);  // the previous distances kept, of the 15 slots and nothing past them
  }
}

namespace {

// A started window, as the drivers leave it after the start-up, of an orbit
// 0.1 AU from the Sun whose time scale asks for level 3 (0.03125 day) from
// a quarter-day base step; the run ends at end, forward or backward.
void StartNearTheSun(TestRun& run, double end, bool stepControl)
{
  const double h = end >= kT0 ? 0.25 : -0.25;
  const double r[3] = {0.1, 0.0, 0.0}, v[3] = {0.0, 0.06, 0.01};
  PrepareWindow(run, r, v, h, stepControl);
  IntegrationState& s = *run.state;
  s.m_dEnd = end;
  ASSERT_EQ(IterateStartup(&run.engine.context, &s), 0);
  s.m_bStartup = 0;
  BuildDifferenceTables(&s);
  s.m_dTimeMid = kT0;
  s.m_dTime = kT0 + 5.0 * h;
}

}  // namespace

// A calculation run steps on while its end lies more than half a step ahead
// (else it finishes there), and changes its step only while the end lies
// more than 5.5 of the new steps ahead of the step just made: the end just
// inside and just outside each distance, and on it. Times in steps from the
// newest point: a quarter day, or 0.03125 day after the step to the end.
TEST(StormerCowellBounds, RunStepsAndChangesItsStepOnlyFarEnoughFromTheEnd)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const double h = 0.25, hNew = 0.03125;
  const struct {
    bool stepControl;
    double end;  // days after the newest point, in the run's direction
    int result;
  } rows[] = {
      {false, 0.45 * h, kEngineRunFinished},         {false, 0.5 * h, kEngineRunFinished},
      {false, 0.55 * h, kEngineContinue},            {true, h + 5.45 * hNew, kEngineContinue},
      {true, h + 5.5 * hNew, kEngineContinue},       {true, h + 5.55 * hNew, kEngineRestart},
  };
  for (const double dir : {1.0, -1.0})
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message() << "direction " << dir << " step control " << row.stepControl << " end "
                                      << row.end);
      TestRun run;
      StartNearTheSun(run, kT0 + dir * (5.0 * h + row.end), row.stepControl);
      const long long steps = ThreadIntegratorCounters().steps;
      EXPECT_EQ(AdvanceStepBookkeeping(&run.engine.context, nullptr, run.state.get()), row.result);
      EXPECT_EQ(ThreadIntegratorCounters().steps - steps, row.result == kEngineRunFinished ? 0 : 1);
      EXPECT_EQ(run.state->m_nStepLevel, row.result == kEngineRestart ? 3 : 0);
    }
}

// The bookkeeping of a step is the whole record's, or that of the share
// with orbit 0 in a parallel run; a worker's copy (orbits from 1 on) keeps
// none: a step over a grid epoch logs its elements only in the first two.
TEST(StormerCowellBounds, WorkerCopiesKeepNoBookkeeping)
{
  for (const int singleBody : {0, 1, 2, 3}) {
    SCOPED_TRACE(singleBody);
    EngineParts engine;
    std::vector<double> entries(7);
    ElementLog log{entries.data(), 0, 1};
    IntegrationState state;
    BeltOutputState(engine, state, log);
    state.m_nSingleBody = singleBody;
    state.m_dPrevStepTime = 2460000.0;
    state.m_dTime = 2460001.0;
    EXPECT_EQ(AdvanceStepBookkeeping(&engine.context, nullptr, &state), 0);
    EXPECT_EQ(log.m_nCount, singleBody <= 1 ? 1 : 0);
  }
}

// A run of an orbit leaving the planetary system stops at the boundary
// distance with barycentric elements while the planetary file covers the
// step's time, from its first day up to (not including) its last, its M
// that of the step's time; beyond it the run fails with the message of the
// missing barycentre.
TEST(StormerCowellBounds, BarycentricStopNeedsTheStepInsideThePlanetaryFile)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const double start = g_dJplStart, end = g_dJplEnd;
  const struct {
    double t;
    int result;
  } rows[] = {{start, kEngineRunFinished}, {start + 1.0, kEngineRunFinished}, {end - 1.0, kEngineRunFinished},
              {end, -1}, {start - 1.0, -1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << std::fixed << row.t);
    TestRun run;
    IntegrationState& s = *run.state;
    SetupIntegrationState(run.engine.context, run.engine.fit, &s);
    s.m_chMode = kModeCalculation;
    s.m_nOrbitKind = 1;
    s.m_dStopDistance = 100.0;
    s.m_dSunDistance = 100.0;
    s.m_dStep = 8.0;
    const double r[3] = {80.0, 50.0, 40.0}, v[3] = {0.0005, -0.0008, 0.0};
    for (int c = 0; c < 3; ++c) {
      s.Pos()[10][c][0] = r[c];
      s.m_dDeltaX[c][0] = v[c] * s.m_dStep;
    }
    s.m_dTime = row.t;
    EXPECT_EQ(AdvanceStepBookkeeping(&run.engine.context, nullptr, &s), row.result);
    if (row.result == -1) {
      EXPECT_EQ(run.engine.context.m_strMessage, kMsgNoBarycentre);
    } else {
      EXPECT_EQ(s.m_el.m_dEpoch, row.t);
      EXPECT_EQ(run.engine.context.m_strMessage, "");
      // M of the elements' own T at the step's time: n (t - T), carried nowhere.
      const ElementBlock& el = s.m_el;
      ASSERT_LT(el.m_dE, 0.97);
      const double M = std::remainder(kGaussK / std::pow(el.m_dA, 1.5) * (row.t - el.m_dT) - el.m_dM, kTwoPi);
      EXPECT_NEAR(M, 0.0, 1e-9);
      // The elements of the state about the barycentre: the Sun's own place
      // and velocity about it added to the step's (its velocity alone moves
      // e by some 4e-3 here).
      double sun[6];
      int valid = 0;
      JplPleph(row.t, kJplSun, kJplSolarSystemBarycentre, sun, valid);
      ASSERT_EQ(valid, 1);
      double rb[3], vb[3];
      for (int c = 0; c < 3; ++c) {
        rb[c] = r[c] + sun[c];
        vb[c] = v[c] + sun[3 + c];
      }
      OrbitElements orbit;
      double Mb = 0.0, ab = 0.0;
      StateToEclipticElements(row.t, rb, vb, orbit, Mb, ab);
      EXPECT_NEAR(el.m_dQ, orbit.q, 1e-9 * orbit.q);
      EXPECT_NEAR(el.m_dE, orbit.e, 1e-9);
      EXPECT_NEAR(el.m_dA, ab, 1e-9 * ab);
    }
  }
}

// A step that takes the orbit from outside a body's sphere of influence
// into it records the elements of the entry, for the first body weighed
// (Mercury, radius 0.000752 AU) as for the others; a step that stays inside
// records none. The elements are those of the step's new point; with the
// asteroid set on, the slots past the ten bodies have no sphere and the
// state beside the ten bodies' entries stays as it was. The newest point is
// put so that the step (no differences: the point before plus ΔX) lands
// 0.0005 AU from Mercury.
TEST(StormerCowellBounds, SphereOfInfluenceEntryOfMercuryIsRecorded)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const double t = 2460000.5, h = 0.25;
  double row[kPerturberRowCoordinates];
  ASSERT_EQ(JplBodiesForIntegrator(t + h, 0.0, 1, "111111111100000", row, 0), 0);
  for (const double before : {0.001, 0.0006}) {
    SCOPED_TRACE(before);
    TestRun run;
    run.engine.context.m_settings.m_nAsteroidSet = 1;  // the slots past the ten bodies weighed too
    IntegrationState& s = *run.state;
    SetupIntegrationState(run.engine.context, run.engine.fit, &s);
    s.m_bAsteroid = 1;
    s.m_chMode = kModeCalculation;
    s.m_nBodies = 1;
    s.m_dStep = h;
    s.m_dEpoch = t - 5.0 * h;
    s.m_dTime = t;
    s.m_dEnd = t + 100.0;
    const double v[3] = {0.0, 0.02, 0.0};
    const double offset[3] = {0.0003, 0.0004, 0.0};
    for (int c = 0; c < 3; ++c) {
      s.m_dDeltaX[c][0] = v[c] * h;
      s.Pos()[10][c][0] = row[c] + offset[c] - v[c] * h;
    }
    s.m_dSoiPrevDistance[0] = before;
    EXPECT_EQ(AdvanceStepBookkeeping(&run.engine.context, nullptr, &s), kEngineContinue);
    EXPECT_NEAR(s.m_dDistance[0], 0.0005, 1e-12);
    EXPECT_EQ(s.m_bSoiEntered[0], before > kSoiRadiusAu[0] ? 1 : 0);
    EXPECT_EQ(s.m_dSoiEpoch[0], before > kSoiRadiusAu[0] ? t + h : 0.0);
    EXPECT_EQ(s.m_dSoiPrevDistance[0], s.m_dDistance[0]);
    EXPECT_EQ(s.m_bAsteroid, 1);  // the spheres are the ten bodies' only: nothing past them is written
    EXPECT_EQ(s.m_bStartup, 0);
    if (before > kSoiRadiusAu[0]) {
      // The elements of the orbit's state at the entry, the step's new point.
      // Every difference of the new point is its acceleration (the old ones
      // were 0), so its velocity is ΔX / h + h a Σ ρₘ.
      double rhoSum = 0.0;
      for (int m = 0; m <= 10; ++m)
        rhoSum += VelocityRho(m);
      double r[3], vNew[3];
      for (int c = 0; c < 3; ++c) {
        r[c] = row[c] + offset[c];
        vNew[c] = v[c] + h * s.m_dAcc[10][c][0] * rhoSum;
      }
      OrbitElements orbit;
      double M = 0, a;
      StateToEclipticElements(t + h, r, vNew, orbit, M, a);
      EXPECT_NEAR(s.m_dSoiT[0], orbit.T, 1e-9);
      EXPECT_NEAR(s.m_dSoiQ[0], orbit.q, 1e-12);
      EXPECT_NEAR(s.m_dSoiE[0], orbit.e, 1e-12);
      EXPECT_NEAR(s.m_dSoiIncl[0], orbit.incl, 1e-10);
    }
  }
}

// A calculation run whose steps leave the planetary file fails as the
// planetary data's failure (-2), which its callers report as such.
TEST(StormerCowellBounds, RunPastThePlanetaryFileFailsAsItsData)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const double t0 = std::floor(g_dJplEnd) - 20.5;
  TestRun run;
  run.engine.context.m_settings.m_bRelativity = 0;
  run.Prepare(t0, kBeltR, kBeltV, t0 + 40.0, 1.0, false);
  EXPECT_EQ(run.Run(), kEnginePerturbersFailed);
}

// A run that ends within its start-up window takes its elements from the
// window's own polynomial at the end (up to point 10, five steps after the
// epoch); one that ends past point 10, before any step, carries point 10 to
// the end on the two-body orbit, whose q, e and i are point 10's: an end
// just past it gives the elements of an end on it, an end just before it
// others (the perturbations of the tenth of a day between them).
TEST(StormerCowellBounds, EndPastPointTenIsCarriedFromItOnTheTwoBodyOrbit)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const double h = 8.0;
  const auto endElements = [&](double steps) {
    TestRun run;
    run.engine.context.m_settings.m_bRelativity = 0;
    run.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + steps * h, h, false);
    EXPECT_EQ(run.Run(), 0) << run.engine.context.m_strMessage;
    EXPECT_EQ(run.state->m_el.m_dEpoch, kBeltT0 + steps * h);
    return run.state->m_el;
  };
  const ElementBlock on = endElements(5.0), past = endElements(5.05), before = endElements(4.95);
  EXPECT_NEAR(past.m_dQ, on.m_dQ, 1e-14);
  EXPECT_NEAR(past.m_dE, on.m_dE, 1e-14);
  EXPECT_NEAR(past.m_dIncl, on.m_dIncl, 1e-14);
  EXPECT_GT(std::fabs(before.m_dQ - on.m_dQ), 1e-8);  // 1.6e-7
}

// A start-up that the step control may begin again with a smaller step is
// checked every 100 passes: one whose accelerations still change by more
// than a thousandth fails there with [11]; one that changes by less goes on
// to settle. Without the step control, or at its finest level, nothing can
// shrink and the start-up goes on to its 10000 passes. A circular orbit
// 2 AU from the Sun (a period of 1033 days) with steps of 224 days settles
// slowly (in some 180 passes, changing by 1e-7 at the 100th); with 236 days
// the passes swing between two windows whose accelerations differ by some
// of their own size, for ever.
TEST(StormerCowellBounds, StartupThatMayShrinkIsCheckedEveryHundredPasses)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const struct {
    double h;
    bool stepControl;
    int level;
    int passes;  // 0: settles after more than 100
    int result;
  } rows[] = {
      {224.0, true, 0, 0, 0},
      {236.0, true, 0, 100, -2},
      {236.0, true, kMaxStepLevel, 10000, -2},
      {236.0, false, 0, 10000, -2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "step " << row.h << " step control " << row.stepControl << " level "
                                    << row.level);
    TestRun run;
    const double r[3] = {2.0, 0.0, 0.0}, v[3] = {0.0, kGaussK / std::sqrt(2.0), 0.0};
    PrepareWindow(run, r, v, row.h, row.stepControl);
    run.state->m_nStepLevel = row.level;
    int result;
    const int passes = StartupPasses(run, result);
    if (row.passes == 0) {
      EXPECT_GT(passes, 100);
    } else {
      EXPECT_EQ(passes, row.passes);
    }
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(run.engine.context.m_strMessage, row.result == 0 ? "" : "解が求まらなかったので計算を中止しました[11]");
  }
}

namespace {

// A heartbeat whose every poll finds the run cancelled.
class CancellingHeartbeat : public RunHeartbeat {
public:
  int PollCancel() override { return 1; }
  void PumpBetweenObservations() override {}
  const char* CancelText() const override { return "[中止]"; }
  bool RunsQuiet() const override { return true; }
};

}  // namespace

// A start-up polls the cancel before its passes 200, 400, ...: a cancel
// found at the first poll ends it there, after 199 passes that did not
// settle the window, with the heartbeat's text and no further pass.
TEST(StormerCowellBounds, StartupEndsAtACancelledPoll)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  TestRun run;
  StartWindow(run);
  run.state->m_dAcc[0][0][0] = std::numeric_limits<double>::quiet_NaN();
  CancellingHeartbeat heartbeat;
  run.engine.context.m_pHeartbeat = &heartbeat;
  int result;
  EXPECT_EQ(StartupPasses(run, result), 199);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(run.engine.context.m_strMessage, "[中止]");
}
