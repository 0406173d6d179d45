// The integrator's bounds: when the start-up's passes count as settled, how
// many it may take, and when the run report notes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "astro/constants.h"
#include "engine/integrator/run_heartbeat.h"
#include "engine/integrator/stormer_cowell.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_integration_support.h"

namespace {

constexpr double kT0 = 2451545.0;

// The window of an orbit 0.5 AU from the Sun, a day a step, after the
// second-order start (before any start-up pass).
void StartWindow(TestRun& run)
{
  const double h = 1.0;
  const double r[3] = {0.5, 0.0, 0.0}, v[3] = {0.0, 0.0218, 0.0036};
  run.engine.context.m_settings.m_bRelativity = 0;
  run.Prepare(kT0, r, v, kT0 + 100.0, h, false);
  IntegrationState& s = *run.state;
  const ElementBlock& el = s.m_el;
  const double start[6] = {el.m_dT, el.m_dPeri, el.m_dNode, el.m_dIncl, el.m_dQ, el.m_dE};
  ASSERT_EQ(ComputeInitialStates(kT0, 1, start, s.m_dVariation, s.Pos()[5], s.m_dStartVel), 0);
  ASSERT_EQ(WindowPerturberPositions(&run.engine.context, &s, kT0 - 5.0 * h, h, kT0), 0);
  s.m_bStartup = 1;
  TaylorStart(&run.engine.context, &s);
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
// (under 2e-4) by the absolute one.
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
