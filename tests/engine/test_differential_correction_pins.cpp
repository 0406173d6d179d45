// The bounds of the improvement with perturbations, each met on either side
// by a call on 2015 AB (37 observations, 2009-2015): how far the typed epoch
// must lie before the default one for the first call to move the orbit by
// integration, the tolerances within which a later call leaves the epoch
// where it is, and how near its end a split pass goes without a step trial.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "astro/time_scales.h"
#include "determination/determination_host.h"
#include "determination/view_fit_run.h"
#include "engine/differential_correction.h"
#include "engine/engine_parts.h"
#include "platform/numbers.h"
#include "tests/engine/test_improvement_support.h"

namespace {

class DifferentialCorrectionBoundsTest : public RealObservationTest {
protected:
  // 2015 AB improved in two-body motion from three picks of 2015.
  void SetUp() override {
    RealObservationTest::SetUp();
    if (IsSkipped()) return;
    ImprovedTwoBody(m_view);
  }
  void ImprovedTwoBody(CDetermination& view) {
    ASSERT_GT(Load(view, "obs/mpc80/orbfit_2015AB.obs"), 30);
    ASSERT_TRUE(PickAndDetermine(view, CalendarToJd(2015, 1, 1), CalendarToJd(2015, 2, 28)));
    ASSERT_EQ(ImproveTwoBody(view, 20), 0);
    view.m_session.Fit().m_bPerturbations = 1;
  }
  const ObservationRecord* Obs() const { return m_view.m_pDetClass->m_pOrbObs; }
  double FirstTT() const { return Obs()[0].m_dJdTt; }
  double LastTT() const { return Obs()[m_view.m_pDetClass->m_nObsCount - 1].m_dJdTt; }
  // The 40-day grid point after the last observation: 2015/2/27.0.
  double DefaultEpoch() const { return (std::trunc(LastTT() / 40.0) + 1.0) * 40.0 + 0.5; }

  CDetermination m_view;
  EngineParts& m_engine = m_view.m_session.Parts();
  IntegrationState& m_state = m_view.m_session.Context().m_state;
};

// The first call takes the two-body elements as osculating at the typed
// epoch and carries them to the default epoch by integration only when that
// lies more than 180 days after it; nearer, they are taken as they are.
TEST_F(DifferentialCorrectionBoundsTest, FirstCallMovesTheOrbitOnlyFromMoreThan180DaysBefore) {
  const double E0 = DefaultEpoch();
  ASSERT_EQ(E0, CalendarToJd(2015, 2, 27));
  struct Case {
    const char* day;  // of 2014 August
    double before;    // days before E0
    bool moved;
  } cases[] = {{"31", 180.0, false}, {"30.95", 180.05, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    CDetermination view;
    ImprovedTwoBody(view);
    const ElementBlock twoBody = view.m_session.Context().m_state.m_el;
    view.SetEpochFields("2014", "8", c.day);
    ASSERT_NEAR(E0 - EpochFieldsJd(view), c.before, 1e-6);
    ASSERT_EQ(ImprovementStep(view, 0), 0) << view.m_session.Context().m_strMessage;
    const ElementBlock& el = view.m_session.Context().m_state.m_el;
    EXPECT_EQ(el.m_dEpoch, E0);
    // Half a year of the planets' pull moves q by 1.0e-5 AU and T by 0.024 day.
    EXPECT_EQ(std::fabs(el.m_dQ - twoBody.m_dQ) > 2e-6, c.moved) << el.m_dQ - twoBody.m_dQ;
    EXPECT_EQ(std::fabs(el.m_dT - twoBody.m_dT) > 5e-3, c.moved) << el.m_dT - twoBody.m_dT;
  }
}

// In Apophis mode a later call places the epoch again, but leaves an
// epoch within 60 days of the default one where it is: each call of a run
// would otherwise move the orbit as the span's end moves.
TEST_F(DifferentialCorrectionBoundsTest, ApophisModeMovesTheEpochOnlyFromMoreThan60DaysAway) {
  const double E0 = DefaultEpoch();
  struct Case {
    double away;  // days the epoch lies before E0
    bool moved;
  } cases[] = {{60.0, false}, {60.05, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.away);
    CDetermination view;
    ImprovedTwoBody(view);
    view.m_session.Context().m_settings.m_bApophis = 1;
    view.m_epochRequest.field = E0 - c.away;
    ASSERT_EQ(ImprovementStep(view), 0) << view.m_session.Context().m_strMessage;
    const IntegrationState& state = view.m_session.Context().m_state;
    ASSERT_EQ(state.m_dEpoch, E0 - c.away);
    ASSERT_EQ(ImprovementStep(view), 0) << view.m_session.Context().m_strMessage;
    EXPECT_EQ(state.m_dEpoch, c.moved ? E0 : E0 - c.away);
    EXPECT_EQ(state.m_el.m_dEpoch, state.m_dEpoch);
  }
}

// An epoch asked for from the Epoch fields within 0.01 day of the elements'
// own takes them as they are; from further away they are carried there by
// integration, the log says so and the correction history is forgotten.
TEST_F(DifferentialCorrectionBoundsTest, FieldEpochMovesTheOrbitOnlyFromMoreThanAHundredthOfADay) {
  ASSERT_EQ(ImprovementStep(m_view), 0) << m_engine.context.m_strMessage;
  struct Case {
    double away;
    bool moved;
  } cases[] = {{0.0099, false}, {0.015, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.away);
    const double target = m_state.m_el.m_dEpoch + c.away;
    m_view.m_epochRequest.field = target;
    m_view.m_strCalcLog.clear();
    ASSERT_EQ(ImprovementStep(m_view), 0) << m_engine.context.m_strMessage;
    EXPECT_EQ(m_state.m_el.m_dEpoch, target);
    EXPECT_EQ(m_view.m_strCalcLog.find("計算者の指定により、元期を ") != std::string::npos, c.moved)
        << m_view.m_strCalcLog;
  }
}

// With the automatic step each split pass first runs a trial towards its end
// to measure the step near perturbers, unless the end lies within 5.5 steps
// of the epoch; the trial's run report is in the step log.
TEST_F(DifferentialCorrectionBoundsTest, SplitPassSkipsItsTrialWithinFiveAndAHalfSteps) {
  ASSERT_EQ(ImprovementStep(m_view), 0) << m_engine.context.m_strMessage;
  ASSERT_EQ(std::fabs(m_state.m_dStep), 0.5);
  struct Case {
    double after;  // days the epoch lies after the first observation (2009/09/15.23)
    bool trial;
  } cases[] = {{2.75, false}, {2.78, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    m_view.m_epochRequest.field = FirstTT() + c.after;
    ASSERT_EQ(ImprovementStep(m_view), 0) << m_engine.context.m_strMessage;
    ASSERT_EQ(std::fabs(m_state.m_dStep), 0.5);
    ASSERT_NE(m_engine.fit.m_strStepNotes.find("残差の積分を2回に分けました(元期より前の観測 14個を逆行"), std::string::npos)
        << m_engine.fit.m_strStepNotes;
    EXPECT_EQ(m_engine.fit.m_strStepLog.find("2009/09/15.23") != std::string::npos, c.trial) << m_engine.fit.m_strStepLog;
  }
}

// A batch run takes no epoch from the Epoch fields (its inner runs would
// each move the orbit to whatever the fields held): only an interactive
// step moves the orbit to the epoch asked for.
TEST_F(DifferentialCorrectionBoundsTest, OnlyAnInteractiveStepTakesTheFieldsEpoch) {
  ASSERT_EQ(ImprovementStep(m_view), 0) << m_engine.context.m_strMessage;
  const double E0 = DefaultEpoch(), asked = E0 - 20.0;
  ASSERT_EQ(m_state.m_dEpoch, E0);
  struct Case {
    const char* name;
    MessagePolicy policy;
    double epoch;  // after the call
  } cases[] = {{"batch", MessagePolicy::Collect, E0},
               {"batch's inner run", MessagePolicy::CollectWithoutLog, E0},
               {"interactive", MessagePolicy::Interactive, asked}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewFitRun fit(m_view);
    FitRun& run = fit.Run();
    run.options.messagePolicy = c.policy;
    run.options.epochRequest.field = asked;
    ASSERT_EQ(ImproveOrbitIteration(run, run.options.epochJdTT, 1), 0) << m_engine.context.m_strMessage;
    EXPECT_EQ(m_state.m_dEpoch, c.epoch);
    EXPECT_EQ(m_state.m_el.m_dEpoch, c.epoch);
  }
}

// The residuals of a set of one observation are measured like those of
// many; a set without observations fails as one whose every observation is
// rejected.
TEST_F(DifferentialCorrectionBoundsTest, SetsOfOneObservationAndOfNone) {
  ASSERT_EQ(ImprovementStep(m_view), 0) << m_engine.context.m_strMessage;
  DetClass* det = m_view.m_pDetClass;
  det->m_nObsCount = 1;  // the first of 2009 September
  ASSERT_EQ(ImprovementStep(m_view, 0), 0) << m_engine.context.m_strMessage;
  const ObservationRecord& o = det->m_pOrbObs[0];
  const double ra = o.m_dResRa * kSupportRadToArcsec, dec = o.m_dResDec * kSupportRadToArcsec;
  EXPECT_EQ(m_engine.fit.m_nUsedObs, 1);
  EXPECT_NEAR(m_engine.fit.m_dMeanResidual, std::sqrt((ra * ra + dec * dec) / 2.0), 1e-12);
  EXPECT_NEAR(m_engine.fit.m_dMeanSignedResidual, (ra + dec) / 2.0, 1e-12);
  EXPECT_GT(m_engine.fit.m_dMeanResidual, 0.01);  // a figure to lose

  CDetermination empty;
  ASSERT_EQ(empty.m_pDetClass->m_pOrbObs, nullptr);
  EXPECT_EQ(ImproveOrbitIteration(ViewFitRun(empty).Run(), 0.0, 1), kEngineFailed);
  EXPECT_EQ(empty.m_session.Context().m_strMessage, kMsgAllRejected);
}

}  // namespace
