// The bounds of the improvement with perturbations, each met on either side
// by a call on 2015 AB (37 observations, 2009-2015) or on an object made to
// measure that passes the Earth: how far the typed epoch must lie before the
// default one for the first call to move the orbit by integration, the
// tolerances within which a later call leaves the epoch where it is, how
// near its end a split pass goes without a step trial, and the step and the
// approach record of passes through an Earth pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "astro/jpl_eph.h"
#include "astro/time_scales.h"
#include "determination/determination_host.h"
#include "determination/view_fit_run.h"
#include "engine/differential_correction.h"
#include "engine/engine_parts.h"
#include "engine/integrator/close_approach.h"
#include "engine/integrator/geo_track.h"
#include "engine/integrator/integration_drivers.h"
#include "engine/integrator/run_observer.h"
#include "engine/step_setting.h"
#include "platform/numbers.h"
#include "tests/common/address_space.h"
#include "tests/engine/test_improvement_support.h"
#include "tests/engine/test_integration_support.h"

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

  // The elements el taken as osculating at from, carried to epoch by a
  // calculation run of the view's engine on the automatic step.
  static ElementBlock CarriedTo(CDetermination& view, const ElementBlock& el, double from, double epoch) {
    IntegrationContext& context = view.m_session.Context();
    auto state = std::make_unique<IntegrationState>();  // too large for the stack
    IntegrationState& s = *state;
    SetupIntegrationState(context, view.m_session.Fit(), &s);
    s.m_el = el;
    s.m_el.m_dEpoch = s.m_dEpoch = from;
    s.m_dEnd = epoch;
    s.m_dDirection = epoch > from ? 1.0 : -1.0;
    s.m_chMode = kModeCalculation;
    s.m_nBodies = 1;
    s.m_pGeoTrack = nullptr;
    s.m_pApproach = nullptr;
    ApplyStepDays(0.0, &s);
    EXPECT_EQ(IntegrateOrbit(&context, nullptr, nullptr, &s), 0);
    return s.m_el;
  }

  // An object made to measure in the view, two-body improved: it passes the
  // Earth at miss AU at pass, 10 km/s relative to it at right angles to the
  // line between them, and has its elements osculating at from; seen at the
  // times given from the Earth's centre.
  static void PassingObject(CDetermination& view, double pass, double from, double miss,
                            const std::vector<double>& seen) {
    double earth[6];
    int valid = 0;
    JplPleph(pass, kJplEarth, kJplSun, earth, valid);
    ASSERT_TRUE(valid);
    double r[3], v[3];
    for (int c = 0; c < 3; ++c) {
      r[c] = earth[c] + (c == 2 ? miss : 0.0);
      v[c] = earth[3 + c] + (c == 0 ? 10.0 * 86400.0 / 149597870.7 : 0.0);
    }
    TestRun object;
    object.Prepare(pass, r, v, from, 0.0, true);
    ASSERT_EQ(object.Run(), 0);

    DetClass* det = view.m_pDetClass;
    det->m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(seen.size() + 1, sizeof(ObservationRecord)));
    for (size_t i = 0; i < seen.size(); ++i) {
      ObservationRecord& o = det->m_pOrbObs[i];
      o.m_dJdTt = o.m_dJdUtc = seen[i];
      o.m_dWeight = 1.0;
      double e[6];
      JplPleph(seen[i], kJplEarth, kJplSun, e, valid);
      for (int c = 0; c < 3; ++c) o.m_dSun[c] = -e[c];
    }
    det->m_pOrbObs[seen.size()].m_dJdUtc = -1.0;
    det->m_nObsCount = static_cast<int>(seen.size());
    EngineParts& engine = view.m_session.Parts();
    SetupIntegrationState(engine.context, engine.fit, &engine.context.m_state);
    engine.context.m_state.m_el = object.state->m_el;
    engine.context.m_state.m_dEpoch = from;
    ASSERT_EQ(engine.context.m_state.m_el.m_dEpoch, from);
    engine.fit.m_nCalcState = kCalcImprovedTwoBody;
    engine.fit.m_bPerturbations = 1;
  }

  CDetermination m_view;
  EngineParts& m_engine = m_view.m_session.Parts();
  IntegrationState& m_state = m_view.m_session.Context().m_state;
};

// The first call takes the two-body elements as osculating at the typed
// epoch and carries them to the default epoch by integration only when that
// lies more than 180 days after it; nearer, they are taken as they are. An
// epoch asked for (here the default one itself) is where they are taken,
// whatever the fields hold.
TEST_F(DifferentialCorrectionBoundsTest, FirstCallMovesTheOrbitOnlyFromMoreThan180DaysBefore) {
  const double E0 = DefaultEpoch();
  ASSERT_EQ(E0, CalendarToJd(2015, 2, 27));
  struct Case {
    const char *month, *day;  // of 2014
    double before;            // days before E0
    bool asked;               // E0 is asked for
    bool moved;
  } cases[] = {{"8", "31", 180.0, false, false}, {"8", "30.95", 180.05, false, true}, {"1", "1.5", 421.5, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.month) + "/" + c.day);
    CDetermination view;
    ImprovedTwoBody(view);
    const ElementBlock twoBody = view.m_session.Context().m_state.m_el;
    view.SetEpochFields("2014", c.month, c.day);
    const double x = EpochFieldsJd(view);
    ASSERT_NEAR(E0 - x, c.before, 1e-6);
    if (c.asked) view.m_epochRequest.field = E0;
    ASSERT_EQ(ImprovementStep(view, 0), 0) << view.m_session.Context().m_strMessage;
    const ElementBlock& el = view.m_session.Context().m_state.m_el;
    EXPECT_EQ(el.m_dEpoch, E0);
    // Half a year of the planets' pull moves q by 1.0e-5 AU and T by 0.024 day.
    EXPECT_EQ(std::fabs(el.m_dQ - twoBody.m_dQ) > 2e-6, c.moved) << el.m_dQ - twoBody.m_dQ;
    EXPECT_EQ(std::fabs(el.m_dT - twoBody.m_dT) > 5e-3, c.moved) << el.m_dT - twoBody.m_dT;
    if (c.moved) {
      // By a plain calculation run: no typed epoch asks for even steps
      // (they would put q 7.5e-9 AU and T 3.7e-6 day elsewhere).
      const ElementBlock carried = CarriedTo(view, twoBody, x, E0);
      EXPECT_NEAR(el.m_dQ, carried.m_dQ, 1e-12);
      EXPECT_NEAR(el.m_dT, carried.m_dT, 1e-9);
    }
  }
}

// Elements said to be osculating at their own epoch (typed elements) are
// carried to the default epoch on the first call only from more than 0.01
// day away, on either side; nearer, they are taken as they are.
TEST_F(DifferentialCorrectionBoundsTest, FirstCallMovesOsculatingElementsOnlyFromMoreThanAHundredthOfADay) {
  const double E0 = DefaultEpoch();
  struct Case {
    double before;  // days the elements' epoch lies before E0
    bool moved;
  } cases[] = {{0.005, false}, {-0.005, false}, {0.015, true}, {-0.015, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    CDetermination view;
    ImprovedTwoBody(view);
    const ElementBlock twoBody = view.m_session.Context().m_state.m_el;
    const double from = E0 - c.before;
    view.m_epochRequest.osculating = from;
    ASSERT_EQ(ImproveOrbitIteration(ViewFitRun(view).Run(), from, 0), 0) << view.m_session.Context().m_strMessage;
    const ElementBlock& el = view.m_session.Context().m_state.m_el;
    EXPECT_EQ(el.m_dEpoch, E0);
    if (c.moved) {
      // 0.015 day of the planets' pull moves q by 2.2e-9 AU and T by 1.1e-6
      // day.
      const ElementBlock carried = CarriedTo(view, twoBody, from, E0);
      EXPECT_NEAR(el.m_dQ, carried.m_dQ, 1e-13);
      EXPECT_NEAR(el.m_dT, carried.m_dT, 1e-10);
    } else {
      EXPECT_EQ(el.m_dQ, twoBody.m_dQ);
      EXPECT_EQ(el.m_dT, twoBody.m_dT);
    }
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
    const ElementBlock before = state.m_el;
    view.m_strCalcLog.clear();
    ASSERT_EQ(ImprovementStep(view, 0), 0) << view.m_session.Context().m_strMessage;
    EXPECT_EQ(state.m_dEpoch, c.moved ? E0 : E0 - c.away);
    EXPECT_EQ(state.m_el.m_dEpoch, state.m_dEpoch);
    EXPECT_EQ(EpochFieldsJd(view), state.m_dEpoch);
    // A move of the run's own, not the user's: no word of it or of the
    // fields in the log, and a plain calculation run.
    EXPECT_EQ(view.m_strCalcLog.find("計算者の指定により"), std::string::npos) << view.m_strCalcLog;
    EXPECT_EQ(view.m_strCalcLog.find("Epoch欄の"), std::string::npos) << view.m_strCalcLog;
    if (c.moved) {
      const ElementBlock carried = CarriedTo(view, before, E0 - c.away, E0);
      EXPECT_NEAR(state.m_el.m_dQ, carried.m_dQ, 1e-12);
      EXPECT_NEAR(state.m_el.m_dT, carried.m_dT, 1e-9);
    } else {
      EXPECT_EQ(state.m_el.m_dQ, before.m_dQ);
    }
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
    // Every observation is measured by one of the passes.
    ObservationRecord* obs = m_view.m_pDetClass->m_pOrbObs;
    for (int i = 0; i < m_view.m_pDetClass->m_nObsCount; ++i) obs[i].m_dResRa = obs[i].m_dResDec = NAN;
    ASSERT_EQ(ImprovementStep(m_view), 0) << m_engine.context.m_strMessage;
    for (int i = 0; i < m_view.m_pDetClass->m_nObsCount; ++i) {
      EXPECT_TRUE(std::isfinite(obs[i].m_dResRa) && std::isfinite(obs[i].m_dResDec)) << i;
    }
    ASSERT_EQ(std::fabs(m_state.m_dStep), 0.5);
    ASSERT_NE(m_engine.fit.m_strStepNotes.find("残差の積分を2回に分けました(元期より前の観測 14個を逆行"), std::string::npos)
        << m_engine.fit.m_strStepNotes;
    // The approach record covers both passes, five steps beyond.
    const CloseApproachRecord* record = m_state.m_pApproach;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->WindowStart(), FirstTT() - 2.5);
    EXPECT_EQ(record->WindowEnd(), LastTT() + 2.5);
    // The forward trial, and the backward one, on the passes' step; no
    // perturber near, no subdivision.
    EXPECT_EQ(m_engine.fit.m_strStepNotes.find("摂動天体への接近を検出"), std::string::npos) << m_engine.fit.m_strStepNotes;
    EXPECT_NE(m_engine.fit.m_strStepLog.find("→   2015/02/17.26   積分間隔 0.5日\r\n"), std::string::npos)
        << m_engine.fit.m_strStepLog;
    EXPECT_EQ(m_engine.fit.m_strStepLog.find("2009/09/15.23") != std::string::npos, c.trial) << m_engine.fit.m_strStepLog;
    if (c.trial) {
      EXPECT_NE(m_engine.fit.m_strStepLog.find("→   2009/09/15.23   積分間隔 0.5日\r\n"), std::string::npos)
          << m_engine.fit.m_strStepLog;
    }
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
// many, from an epoch after it or before it; a set without observations
// fails as one whose every observation is rejected.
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
  // The epoch moved to ten days before the one observation: the same orbit
  // is integrated forwards to it and leaves the same residuals.
  const double ra1 = o.m_dResRa, dec1 = o.m_dResDec;
  m_view.m_epochRequest.field = o.m_dJdTt - 10.0;
  ASSERT_EQ(ImprovementStep(m_view, 0), 0) << m_engine.context.m_strMessage;
  ASSERT_LT(m_state.m_dEpoch, o.m_dJdTt);
  EXPECT_NEAR(o.m_dResRa * kSupportRadToArcsec, ra1 * kSupportRadToArcsec, 5e-6);
  EXPECT_NEAR(o.m_dResDec * kSupportRadToArcsec, dec1 * kSupportRadToArcsec, 5e-6);

  CDetermination empty;
  ASSERT_EQ(empty.m_pDetClass->m_pOrbObs, nullptr);
  EXPECT_EQ(ImproveOrbitIteration(ViewFitRun(empty).Run(), 0.0, 1), kEngineFailed);
  EXPECT_EQ(empty.m_session.Context().m_strMessage, kMsgAllRejected);
}

// The first call's move from the typed epoch to the default one crossed the
// Earth at 0.007 AU: the epoch goes again, before the span (the grid point
// at or before its first observation), with the reason in the log; from
// beyond the approach the passes would cross it again. An object made to
// measure: it passes the Earth 180 days after the typed epoch, 5.2 days
// after its first observation.
TEST_F(DifferentialCorrectionBoundsTest, FirstCallsMoveAcrossTheEarthPlacesTheEpochBeforeTheSpan) {
  constexpr double kPass = 2459820.5, kFrom = kPass - 180.0, kMiss = 0.007;
  CDetermination view;
  PassingObject(view, kPass, kFrom, kMiss, {kPass - 5.2, kPass + 4.8, kPass + 14.8});
  EngineParts& engine = view.m_session.Parts();

  ASSERT_EQ(ImproveOrbitIteration(ViewFitRun(view).Run(), kFrom, 0), 0) << engine.context.m_strMessage;
  const double before = CalendarToJd(2022, 8, 9);  // the grid point at or before JD 2459815.3
  ASSERT_EQ(before, 2459800.5);
  EXPECT_EQ(engine.context.m_state.m_dEpoch, before);
  EXPECT_EQ(engine.context.m_state.m_el.m_dEpoch, before);
  EXPECT_NE(view.m_strCalcLog.find("元期の移動が地球への接近(地心距離 0.007"), std::string::npos) << view.m_strCalcLog;
  EXPECT_NE(view.m_strCalcLog.find("元期を観測期間の手前(2022/8/9.0)に置き直します。"), std::string::npos)
      << view.m_strCalcLog;
  // The passes go forwards from there: their trial runs to the last
  // observation and meets the Earth, whose approach halves the step.
  EXPECT_NE(engine.fit.m_strStepLog.find("積分開始:   2022/08/09.00 →   2022/09/12.80   積分間隔 1.5時間(0.0625日)\r\n"),
            std::string::npos)
      << engine.fit.m_strStepLog;
  EXPECT_NE(engine.fit.m_strStepNotes.find(
                "摂動天体への接近を検出: 改良の積分間隔を 1.5時間(0.0625日) から 45分(0.03125日) に細分化しました\r\n"),
            std::string::npos)
      << engine.fit.m_strStepNotes;
  EXPECT_EQ(engine.context.m_state.m_dStep, 0.03125);
  // The approach record follows the forward passes over all their days,
  // five steps beyond, and holds the pass.
  const CloseApproachRecord* record = engine.context.m_state.m_pApproach;
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Step(), 0.03125);
  EXPECT_EQ(record->WindowStart(), before - 5 * 0.03125);
  EXPECT_EQ(record->WindowEnd(), kPass + 14.8 + 5 * 0.03125);
  EXPECT_NEAR(record->Closest(2).distance, kMiss, 1e-5) << "Earth";
  EXPECT_NEAR(record->Closest(2).time, kPass, 0.03125);
  // The close-approach list shows its times to three decimals at such a step.
  EXPECT_EQ(engine.context.m_state.m_nStepClass, 3);

  // Asked for the grid point after the span, the orbit is carried across
  // the pass again, and the passes go backwards through it.
  const double after = CalendarToJd(2022, 9, 18);
  view.m_epochRequest.field = after;
  ASSERT_EQ(ImproveOrbitIteration(ViewFitRun(view).Run(), kFrom, 0), 0) << engine.context.m_strMessage;
  EXPECT_EQ(engine.context.m_state.m_dEpoch, after);
  const CloseApproachRecord* back = engine.context.m_state.m_pApproach;
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Step(), -0.03125);
  EXPECT_EQ(back->WindowStart(), kPass - 5.2 - 5 * 0.03125);
  EXPECT_EQ(back->WindowEnd(), after + 5 * 0.03125);
  EXPECT_NEAR(back->Closest(2).distance, kMiss, 1e-5) << "Earth";
  EXPECT_NEAR(back->Closest(2).time, kPass, 0.03125);
}

// A pass of the Earth at 0.05 AU within a long arc halves the automatic
// half-day step once: the passes go on a quarter day, and the close-approach
// list shows its times to two decimals.
TEST_F(DifferentialCorrectionBoundsTest, AQuarterDaySubdividedStepKeepsItsClass) {
  constexpr double kPass = 2459820.5;
  CDetermination view;
  PassingObject(view, kPass, kPass - 180.0, 0.05, {kPass - 150.2, kPass - 60.0, kPass + 4.8, kPass + 14.8});
  EngineParts& engine = view.m_session.Parts();
  ASSERT_EQ(ImproveOrbitIteration(ViewFitRun(view).Run(), kPass - 180.0, 0), 0) << engine.context.m_strMessage;
  EXPECT_EQ(engine.context.m_state.m_dStep, -0.25);
  EXPECT_EQ(engine.context.m_state.m_nStepClass, 2);
  EXPECT_NE(engine.fit.m_strStepNotes.find("改良の積分間隔を 0.5日 から 0.25日 に細分化しました"), std::string::npos)
      << engine.fit.m_strStepNotes;
}

// With e fixed but the field holding no number, the passes keep the orbit's
// own e: the residuals are those of the orbit as it is.
TEST_F(DifferentialCorrectionBoundsTest, FixedEWithAnEmptyFieldKeepsTheOrbitsOwnE) {
  ASSERT_EQ(ImproveToConvergence(m_view, 20), 0) << m_engine.context.m_strMessage;
  const double mean = m_engine.fit.m_dMeanResidual;
  const double e = m_state.m_el.m_dE;
  m_view.m_pDetClass->m_bFixEcc = 1;
  m_view.SetFixedEccentricityText("");
  ASSERT_EQ(ImprovementStep(m_view, 0), 0) << m_engine.context.m_strMessage;
  EXPECT_EQ(m_state.m_el.m_dE, e);
  EXPECT_NEAR(m_engine.fit.m_dMeanResidual, mean, 1e-9);  // e forced to 0 puts it at 2e5"
}

// An epoch between the last two observations still splits the passes: the
// last one alone goes forwards.
TEST_F(DifferentialCorrectionBoundsTest, EpochBeforeTheLastObservationSplitsThePasses) {
  ASSERT_EQ(ImprovementStep(m_view), 0) << m_engine.context.m_strMessage;
  const int n = m_view.m_pDetClass->m_nObsCount;
  m_view.m_epochRequest.field = 0.5 * (Obs()[n - 2].m_dJdTt + Obs()[n - 1].m_dJdTt);
  ASSERT_EQ(ImprovementStep(m_view, 0), 0) << m_engine.context.m_strMessage;
  EXPECT_NE(m_engine.fit.m_strStepNotes.find(FormatC("(元期より前の観測 %d個を逆行、元期以後の観測 1個を順行)", n - 1)),
            std::string::npos)
      << m_engine.fit.m_strStepNotes;
  // A first line from an unknown station lies outside the span the passes
  // reach, and the note does not count it.
  m_view.m_pDetClass->m_pOrbObs[0].m_nUnknownStation = 1;
  ASSERT_EQ(ImprovementStep(m_view, 0), 0) << m_engine.context.m_strMessage;
  EXPECT_NE(m_engine.fit.m_strStepNotes.find(FormatC("(元期より前の観測 %d個を逆行、元期以後の観測 1個を順行)", n - 2)),
            std::string::npos)
      << m_engine.fit.m_strStepNotes;
}

// Split passes list the element blocks of the 40-day grid epochs they
// cross within 20 days of a perihelion, each once. The forward pass starts
// its grid afresh at the epoch: the grid epoch just before it is the
// backward pass's, which crossed it 24 days before the perihelion of 2012
// June 26 and so did not list it. The epoch: 2012/6/22.
TEST_F(DifferentialCorrectionBoundsTest, SplitPassesListEachGridEpochOnce) {
  ASSERT_EQ(ImprovementStep(m_view), 0) << m_engine.context.m_strMessage;
  m_view.m_epochRequest.field = 2456100.5;
  ASSERT_EQ(ImprovementStep(m_view, 0), 0) << m_engine.context.m_strMessage;  // moves the orbit there

  struct Lister : RunObserver {
    void ElementsListed(const ListedElements& block) override { listed.push_back(block.epoch); }
    std::vector<double> listed;
  } lister;
  RunObserver* const shown = m_engine.context.m_pObserver;
  m_engine.context.m_pObserver = &lister;
  const int r = ImprovementStep(m_view, 0);
  m_engine.context.m_pObserver = shown;
  ASSERT_EQ(r, 0) << m_engine.context.m_strMessage;
  ASSERT_NE(m_engine.fit.m_strStepNotes.find("残差の積分を2回に分けました"), std::string::npos) << m_engine.fit.m_strStepNotes;

  std::vector<double> listed = lister.listed;
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end()) << testing::PrintToString(listed);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), 2456120.5), 1);  // 2012/7/12
  EXPECT_EQ(std::count(listed.begin(), listed.end(), 2456080.5), 0);  // 2012/6/2
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A residual table that cannot be had ends the call with -2 and no message,
// before any observation is read: 2^31 - 1 observations' rows (343 GB) do
// not fit in 256 MB more than the process holds.
TEST_F(DifferentialCorrectionBoundsTest, WithoutMemoryForTheResidualTableTheCallFailsAtOnce) {
  DetClass* det = m_view.m_pDetClass;
  const int count = det->m_nObsCount;
  const ElementBlock before = m_state.m_el;
  struct rlimit old;
  ASSERT_TRUE(LimitAddressSpace(256, &old));
  det->m_nObsCount = std::numeric_limits<int>::max();
  m_engine.context.m_strMessage = "前の文";
  const int r = ImproveOrbitIteration(ViewFitRun(m_view).Run(), EpochFieldsJd(m_view), 1);
  det->m_nObsCount = count;
  setrlimit(RLIMIT_AS, &old);
  EXPECT_EQ(r, kEnginePerturbersFailed);
  EXPECT_EQ(m_engine.context.m_strMessage, "");
  EXPECT_EQ(m_state.m_el.m_dQ, before.m_dQ);
  EXPECT_EQ(m_state.m_el.m_dT, before.m_dT);
}
#endif

// With the track kept across calls, a call's passes start lines of their
// own: the first observation's station became known between two calls, and
// the second call's forward pass starts 6.5 days before where the first
// call's path ended (its backward pass stays beyond the recording radius),
// near enough in time to be drawn on from it were its points numbered as
// that path's.
TEST_F(DifferentialCorrectionBoundsTest, KeptTrackStartsANewLineAtEachCall) {
  constexpr double kPass = 2459820.5, kEpoch = kPass - 10.0;
  CDetermination view;
  PassingObject(view, kPass, kEpoch, 0.007, {kPass - 30.0, kPass - 4.0, kPass - 2.0});
  EngineParts& engine = view.m_session.Parts();
  GeoTrackBuffer& track = GeoTrackBuffer::Instance();
  ASSERT_EQ(engine.context.m_state.m_pGeoTrack, &track);
  const int kept = g_bKeepGeoTrack;
  const double radius = g_dGeoTrackRadius;
  g_bKeepGeoTrack = 1;
  g_dGeoTrackRadius = 0.05;
  track.Reset();

  ObservationRecord* obs = view.m_pDetClass->m_pOrbObs;
  obs[0].m_nUnknownStation = 1;  // the span starts after the epoch: one forward pass
  view.m_epochRequest.field = kEpoch;
  const int first = ImproveOrbitIteration(ViewFitRun(view).Run(), kEpoch, 0);
  const int afterFirst = track.m_nCount;
  obs[0].m_nUnknownStation = 0;  // the epoch now lies inside the span: split passes
  const int second = first == 0 ? ImproveOrbitIteration(ViewFitRun(view).Run(), kEpoch, 0) : first;
  g_bKeepGeoTrack = kept;
  g_dGeoTrackRadius = radius;
  ASSERT_EQ(first, 0) << engine.context.m_strMessage;
  ASSERT_EQ(second, 0) << engine.context.m_strMessage;
  ASSERT_NE(engine.fit.m_strStepNotes.find("残差の積分を2回に分けました"), std::string::npos) << engine.fit.m_strStepNotes;

  ASSERT_GT(afterFirst, 1);
  ASSERT_GT(track.m_nCount, afterFirst + 1);
  EXPECT_NEAR(track.m_pTimes[afterFirst - 1], kPass - 2.0, 0.5);
  EXPECT_NEAR(track.m_pTimes[afterFirst], kPass - 8.6, 0.5);
  EXPECT_FALSE(track.Joined(afterFirst));
  // Each call's path is drawn as one line.
  for (int i = 1; i < track.m_nCount; ++i) {
    if (i != afterFirst) {
      EXPECT_TRUE(track.Joined(i)) << i;
    }
  }
  track.Reset();
}

}  // namespace
