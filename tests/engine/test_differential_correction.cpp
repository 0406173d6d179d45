// The improvement with perturbations, call by call, on the short arc of
// 2015 AB (37 observations, 2009-2015): where the first call puts the epoch,
// the split passes, the residuals-only call, failures that leave the orbit
// and the calculation state as they were, and the covariance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "astro/angle_units.h"
#include "astro/time_scales.h"
#include "determination/determination_host.h"
#include "determination/view_epoch_fields.h"
#include "engine/differential_correction.h"
#include "engine/fit_run.h"
#include "engine/improvement_covariance.h"
#include "engine/improvement_epoch.h"
#include "engine/engine_parts.h"
#include "platform/numbers.h"
#include "tests/engine/test_improvement_support.h"

namespace {

class DifferentialCorrectionTest : public RealObservationTest {
protected:
  // 2015 AB improved in two-body motion from three picks of 2015.
  void SetUp() override {
    RealObservationTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_GT(Load(m_view, "obs/mpc80/orbfit_2015AB.obs"), 30);
    ASSERT_TRUE(PickAndDetermine(m_view, CalendarToJd(2015, 1, 1), CalendarToJd(2015, 2, 28)));
    ASSERT_EQ(ImproveTwoBody(m_view, 20), 0);
    m_engine.fit.m_bPerturbations = 1;
  }
  // An Epoch far before the default one, so that the first call moves the
  // orbit by integration.
  void TypeEarlyEpoch() {
    m_view.SetEpochFields("2014", "1", "1.5");
  }
  double LastTT() const { return m_view.m_pDetClass->m_pOrbObs[m_view.m_pDetClass->m_nObsCount - 1].m_dJdTt; }

  CDetermination m_view;
  EngineParts& m_engine = m_view.m_session.Parts();
  IntegrationState& m_state = m_view.m_session.Context().m_state;
};

// The first call moves the two-body orbit to the 40-day grid point after the
// last observation and integrates backwards through all observations. It
// takes its step and Epoch from its own view, not from a view made later
// (the current one) with a fixed step.
TEST_F(DifferentialCorrectionTest, FirstCallPlacesTheEpochAfterTheObservations) {
  TypeEarlyEpoch();
  CDetermination later;
  later.SetStepText("3時間");
  later.SetEpochFields("2016", "1", "1");
  const double x = EpochFieldsJd(m_view);
  ASSERT_EQ(ImprovementStep(m_view), 0) << m_engine.context.m_strMessage;
  const double E0 = (std::trunc(LastTT() / 40.0) + 1.0) * 40.0 + 0.5;
  ASSERT_GT(E0 - x, 180.0);  // far enough to be moved by integration
  EXPECT_EQ(m_engine.fit.m_nCalcState, kCalcImprovedPerturbed);
  EXPECT_EQ(m_state.m_dEpoch, E0);
  EXPECT_EQ(m_state.m_el.m_dEpoch, E0);
  EXPECT_NEAR(EpochFieldsJd(m_view), E0, 1e-9);
  EXPECT_EQ(m_state.m_dDirection, -1.0);
  EXPECT_EQ(m_state.m_nBodies, 7);
  EXPECT_EQ(m_state.m_nSolveMask, 0x7F);
  EXPECT_EQ(m_engine.fit.m_strStepNotes.find("残差の積分を2回に分けました"), std::string::npos);
  EXPECT_EQ(m_engine.fit.m_nUsedObs, 37);
  EXPECT_EQ(m_engine.fit.m_bCovarianceValid, 1);
  EXPECT_EQ(m_engine.fit.m_nCovarianceSize, 6);
  EXPECT_EQ(m_engine.fit.m_dCovarianceEpoch, E0);
  EXPECT_EQ(m_engine.fit.m_nCovarianceSignature, ComputeObservationSignature(&m_engine.context));
  EXPECT_EQ(m_engine.fit.m_bErrValid, 1);
  EXPECT_GT(m_engine.fit.m_dErrT, 0.0);
  EXPECT_NE(m_view.m_strCalcLog.find("【積分間隔のログ】\r\n"), std::string::npos);
  EXPECT_NE(m_engine.fit.m_strStepLog.find("改良本番の積分間隔: "), std::string::npos);
  ASSERT_EQ(ImproveToConvergence(m_view, 20), 0);
  EXPECT_LT(m_engine.fit.m_dMeanResidual, 0.5);
}

// The first call with perturbations takes the two-body elements as
// osculating at the typed epoch and carries them to the grid point by
// integration: more than a year of the planets' pull changes q, e and T
// there (taken as osculating at the grid point they would stay as they were).
TEST_F(DifferentialCorrectionTest, FirstCallCarriesTheTwoBodyOrbitToTheGridPoint) {
  const ElementBlock twoBody = m_state.m_el;
  TypeEarlyEpoch();
  ASSERT_EQ(ImprovementStep(m_view, 0), 0) << m_engine.context.m_strMessage;
  ASSERT_GT(m_state.m_dEpoch - CalendarToJd(2014, 1, 1.5), 180.0);
  const ElementBlock& moved = m_state.m_el;
  std::printf("moved by integration: dq %.3e AU, de %.3e, dT %.3e d\n", moved.m_dQ - twoBody.m_dQ,
              moved.m_dE - twoBody.m_dE, moved.m_dT - twoBody.m_dT);
  EXPECT_GT(std::fabs(moved.m_dQ - twoBody.m_dQ), 2e-6);  // measured 9.5e-6
  EXPECT_GT(std::fabs(moved.m_dE - twoBody.m_dE), 1e-6);  // 4.0e-6
  EXPECT_GT(std::fabs(moved.m_dT - twoBody.m_dT), 0.01);  // 0.064 day
}

// The manual command reads the Epoch fields as the improvement reads them: a
// number with text or blanks after it (a unit, a full-width space) is that
// number, and fields that name no date (one empty, or one that begins with
// no number) leave the two-body elements at their own epoch, the field that
// could not be read named in the calculation log. Each run must give the
// orbit of the fields typed plainly; none may start from JD 0.
TEST_F(DifferentialCorrectionTest, ManualCommandReadsTheEpochFieldsAsTheImprovement) {
  std::string ey, em, ed;
  EpochFieldTexts(m_state.m_el.m_dEpoch, ey, em, ed);
  ASSERT_EQ(EpochOfFieldTexts(ey, em, ed), m_state.m_el.m_dEpoch);
  // One manual step on a fresh two-body solution with these fields.
  const auto step = [this](const std::string& y, const std::string& m, const std::string& d, std::string& log) {
    CDetermination view;
    EXPECT_GT(Load(view, "obs/mpc80/orbfit_2015AB.obs"), 30);
    EXPECT_TRUE(PickAndDetermine(view, CalendarToJd(2015, 1, 1), CalendarToJd(2015, 2, 28)));
    EXPECT_EQ(ImproveTwoBody(view, 20), 0);
    view.m_session.Fit().m_bPerturbations = 1;
    view.SetEpochFields(y, m, d);
    view.m_strCalcLog.clear();
    OnManualImprove(view);
    EXPECT_EQ(view.m_session.Fit().m_nCalcState, kCalcImprovedPerturbed) << view.m_session.Context().m_strMessage;
    log = view.m_strCalcLog;
    return view.m_session.Context().m_state.m_el;
  };
  struct Case {
    const char* name;
    std::string fields[3], plain[3];
    const char* note;  // the log's line about the field, null: none
  };
  const Case cases[] = {
      {"a unit after the day", {"2014", "1", "1.5日"}, {"2014", "1", "1.5"}, nullptr},
      {"a full-width space after the year", {"2014\xE3\x80\x80", "1", "1.5"}, {"2014", "1", "1.5"}, nullptr},
      {"an empty day", {"2014", "1", ""}, {ey, em, ed}, "Epoch欄の日が空欄なので日付として使えず"},
      {"a month that begins with no number", {"2014", "一月", "1.5"}, {ey, em, ed}, "Epoch欄の月「一月」は数値として読めないので"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string log, plainLog;
    const ElementBlock got = step(c.fields[0], c.fields[1], c.fields[2], log);
    const ElementBlock want = step(c.plain[0], c.plain[1], c.plain[2], plainLog);
    EXPECT_EQ(got.m_dEpoch, want.m_dEpoch);
    EXPECT_EQ(got.m_dT, want.m_dT);
    EXPECT_EQ(got.m_dQ, want.m_dQ);
    EXPECT_EQ(got.m_dE, want.m_dE);
    EXPECT_EQ(got.m_dPeri, want.m_dPeri);
    EXPECT_EQ(got.m_dNode, want.m_dNode);
    EXPECT_EQ(got.m_dIncl, want.m_dIncl);
    EXPECT_EQ(log.find("を書き入れました。") != std::string::npos, c.note != nullptr) << log;
    if (c.note) {
      EXPECT_NE(log.find(c.note), std::string::npos) << log;
    }
  }

  // A later step, which places no epoch, with a field emptied or holding a
  // lone point: the fields show the epoch in force again, and the log names
  // the field, where they stayed as typed without a word.
  struct Later {
    std::string fields[3];
    const char* note;
  } later[] = {{{"2014", "1", ""}, "Epoch欄の日が空欄なので"},
               {{"2014", ".", "1.5"}, "Epoch欄の月「.」は数値として読めないので"},
               {{"", "1", "1.5"}, "Epoch欄の年が空欄なので"},
               {{"平成26", "1", "1.5"}, "Epoch欄の年「平成26」は数値として読めないので"}};
  for (const Later& c : later) {
    SCOPED_TRACE(c.note);
    CDetermination view;
    ASSERT_GT(Load(view, "obs/mpc80/orbfit_2015AB.obs"), 30);
    ASSERT_TRUE(PickAndDetermine(view, CalendarToJd(2015, 1, 1), CalendarToJd(2015, 2, 28)));
    ASSERT_EQ(ImproveTwoBody(view, 20), 0);
    view.m_session.Fit().m_bPerturbations = 1;
    OnManualImprove(view);
    ASSERT_EQ(view.m_session.Fit().m_nCalcState, kCalcImprovedPerturbed) << view.m_session.Context().m_strMessage;
    view.SetEpochFields(c.fields[0], c.fields[1], c.fields[2]);
    view.m_strCalcLog.clear();
    OnManualImprove(view);
    EXPECT_NE(view.m_strCalcLog.find(c.note), std::string::npos) << view.m_strCalcLog;
    std::string y, m, d, wy, wm, wd;
    view.GetEpochFields(y, m, d);
    EpochFieldTexts(view.m_session.Context().m_state.m_el.m_dEpoch, wy, wm, wd);
    EXPECT_EQ(y + "/" + m + "/" + d, wy + "/" + wm + "/" + wd);
  }
}

// An epoch typed inside the arc splits the passes; an observation exactly at
// the epoch goes forwards. The correction state is forgotten on the move.
TEST_F(DifferentialCorrectionTest, EpochInsideTheArcSplitsThePasses) {
  ASSERT_EQ(ImproveToConvergence(m_view, 20), 0);
  const ObservationRecord* obs = m_view.m_pDetClass->m_pOrbObs;
  int k = 0;
  while (obs[k].m_dJdTt < CalendarToJd(2015, 1, 1)) ++k;
  m_view.m_epochRequest.field = obs[k].m_dJdTt;
  ASSERT_EQ(ImprovementStep(m_view), 0) << m_engine.context.m_strMessage;
  EXPECT_EQ(m_state.m_dEpoch, obs[k].m_dJdTt);
  EXPECT_NE(m_engine.fit.m_strStepNotes.find(FormatC("(元期より前の観測 %d個を逆行、元期以後の観測 %d個を順行)", k, 37 - k)),
            std::string::npos)
      << m_engine.fit.m_strStepNotes;
  EXPECT_NE(m_view.m_strCalcLog.find("計算者の指定により、元期を "), std::string::npos);
  EXPECT_EQ(m_engine.context.m_pPass, nullptr);
  const double before = m_engine.fit.m_dMeanResidual;
  ASSERT_EQ(ImproveToConvergence(m_view, 20), 0);
  EXPECT_NEAR(m_engine.fit.m_dMeanResidual, before, 0.05);
}

// A residuals-only call keeps the covariance but marks the uncertainties
// invalid; the mean residual belongs to the orbit as it is.
TEST_F(DifferentialCorrectionTest, ResidualsOnlyCall) {
  ASSERT_EQ(ImproveToConvergence(m_view, 20), 0);
  const double covariance = m_engine.fit.m_covariance[0][0];
  const ElementBlock before = m_state.m_el;
  const double mean = m_engine.fit.m_dMeanResidual;
  ASSERT_EQ(ImprovementStep(m_view, 0), 0);
  EXPECT_EQ(m_state.m_nBodies, 1);
  EXPECT_EQ(m_engine.fit.m_bErrValid, 0);
  // Every uncertainty the element text prints and the solution file keeps.
  const FitState& f = m_engine.fit;
  const double errors[12] = {f.m_dErrT, f.m_dErrPeri, f.m_dErrNode, f.m_dErrIncl, f.m_dErrQ,  f.m_dErrE,
                             f.m_dErrA, f.m_dErrP,    f.m_dErrN,    f.m_dErrA1,   f.m_dErrA2, f.m_dErrA3};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(errors[k], 0.0) << k;
  EXPECT_EQ(m_engine.fit.m_bCovarianceValid, 1);
  EXPECT_EQ(m_engine.fit.m_covariance[0][0], covariance);
  EXPECT_EQ(m_state.m_el.m_dT, before.m_dT);
  EXPECT_NEAR(m_engine.fit.m_dMeanResidual, mean, 0.01);
  EXPECT_EQ(m_engine.fit.m_bHaveSaved, 0);
}

// The report's two means after a residuals-only call are those of the list's
// residuals: the signed mean of every RA and Dec residual in arcseconds and
// the root mean square, over the observations in the fit (one rejected here).
TEST_F(DifferentialCorrectionTest, ResidualsOnlyCallsMeansAreThoseOfTheListsResiduals) {
  ASSERT_EQ(ImproveToConvergence(m_view, 20), 0);
  ObservationRecord* obs = m_view.m_pDetClass->m_pOrbObs;
  obs[3].m_bRejected = 1;
  ASSERT_EQ(ImprovementStep(m_view, 0), 0);
  constexpr double kArcsec = 180.0 / M_PI * 3600.0;
  double sum = 0.0, squares = 0.0;
  int used = 0;
  for (int i = 0; i < m_view.m_pDetClass->m_nObsCount; ++i) {
    if (obs[i].m_bRejected || obs[i].m_nUnknownStation) continue;
    ++used;
    for (double r : {obs[i].m_dResRa * kArcsec, obs[i].m_dResDec * kArcsec}) {
      sum += r;
      squares += r * r;
    }
  }
  EXPECT_EQ(m_engine.fit.m_nUsedObs, used);
  EXPECT_LT(used, m_view.m_pDetClass->m_nObsCount);
  EXPECT_NEAR(m_engine.fit.m_dMeanSignedResidual, sum / (2.0 * used), 1e-12);
  EXPECT_NEAR(m_engine.fit.m_dMeanResidual, std::sqrt(squares / (2.0 * used)), 1e-12);
  EXPECT_GT(std::fabs(m_engine.fit.m_dMeanSignedResidual), 1e-4);  // a sign to lose
}

// A first call with perturbations that is cancelled, or that fails after it
// moved the orbit, leaves the two-body orbit, its epoch and the calculation
// state as they were, so that the next call starts afresh.
TEST_F(DifferentialCorrectionTest, FailedFirstCallPutsEverythingBack) {
  TypeEarlyEpoch();
  const ElementBlock before = m_state.m_el;
  const double epoch = m_state.m_dEpoch;
  const std::string day = m_view.m_strEpochFields[2];
  ObservationRecord& first = m_view.m_pDetClass->m_pOrbObs[0];
  const double firstTT = first.m_dJdTt;
  struct Case {
    const char* name;
    bool cancel;
    double firstTT;  // the first observation's time during the call
    int result;
    const char* message;
  };
  // Before the planetary file's span: the passes fail after the move.
  const Case cases[] = {{"cancelled", true, firstTT, kEngineCancelled, "[中止]ボタンにより計算を中止しました。"},
                        {"passes failed", false, CalendarToJd(1955, 1, 1), kEnginePerturbersFailed, kMsgPlanetaryData}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    first.m_dJdTt = c.firstTT;
    ASSERT_EQ(BeginBusy(&m_engine.busy), 0);
    if (c.cancel) m_engine.busy.m_nCancel = 1;
    EXPECT_EQ(ImproveOrbitIteration(ViewFitRun(m_view).Run(), EpochFieldsJd(m_view), 1), c.result);
    EndBusy(&m_engine.busy);
    first.m_dJdTt = firstTT;
    EXPECT_EQ(m_engine.context.m_strMessage, c.message);
    EXPECT_EQ(m_engine.fit.m_nCalcState, kCalcImprovedTwoBody);
    EXPECT_EQ(m_state.m_el.m_dT, before.m_dT);
    EXPECT_EQ(m_state.m_el.m_dQ, before.m_dQ);
    EXPECT_EQ(m_state.m_el.m_dPeri, before.m_dPeri);
    EXPECT_EQ(m_state.m_el.m_dEpoch, before.m_dEpoch);
    EXPECT_EQ(m_state.m_dEpoch, epoch);
    EXPECT_EQ(m_view.m_strEpochFields[2], day);
  }
  ASSERT_EQ(ImproveToConvergence(m_view, 20), 0) << m_engine.context.m_strMessage;
  EXPECT_LT(m_engine.fit.m_dMeanResidual, 0.5);
}

// What the calls of a run told the outside world.
class KeepingObserver : public FitObserver {
public:
  void ShowProgress(const char*) override {}
  void LogEntry(const std::string& text) override { m_log += text; }
  void ResidualsChanged(bool) override {}
  void ScrollTo(int) override {}
  void StepUsed(double) override {}
  void NonGravChanged() override {}
  void UncertaintiesChanged(const AreaToMassEstimate&, int) override {}
  void ImprovementResultChanged(int) override { ++m_results; }
  void PicksChanged(int) override {}
  void PreliminaryOrbitFound() override {}
  void EpochProposed(double) override {}
  void EpochFieldsChanged(std::optional<double> writtenFrom) override {
    std::string year, month, day;
    if (writtenFrom) EpochFieldTexts(*writtenFrom, year, month, day);
    m_fields = writtenFrom ? year + "/" + month + "/" + day : "put back";
  }
  void IntegrationStarted() override { ++m_cleared; }
  void CloseApproachesChanged(CloseApproachRecord*) override {}
  std::string m_log, m_fields;
  int m_results = 0, m_cleared = 0;
};

// The improvement on a run of plain settings, its engine owned by no view:
// step, Epoch fields and fixed e come from the run's options and what it
// shows goes to the run's observer. Step by step it reaches the bits of the
// view's own run with the same settings, and the controls of the object
// that holds its engine stay as they were.
TEST_F(DifferentialCorrectionTest, RunOnPlainSettingsMatchesTheViewsRunWithoutAView) {
  CDetermination holder(false);  // the same session; only holds the engine and the observations
  ASSERT_GT(Load(holder, "obs/mpc80/orbfit_2015AB.obs"), 30);
  ASSERT_TRUE(PickAndDetermine(holder, CalendarToJd(2015, 1, 1), CalendarToJd(2015, 2, 28)));
  ASSERT_EQ(ImproveTwoBody(holder, 20), 0);
  EngineParts& bare = holder.m_session.Parts();
  bare.fit.m_bPerturbations = 1;
  bare.context.m_pObserver = nullptr;
  ASSERT_EQ(bare.context.m_state.m_el.m_dE, m_state.m_el.m_dE);

  const std::string fixedE = FormatC("%.10f", m_state.m_el.m_dE);
  TypeEarlyEpoch();
  m_view.SetStepText("1日");
  m_view.m_pDetClass->m_bFixEcc = 1;
  m_view.SetFixedEccentricityText(fixedE);
  KeepingObserver observer;
  FitRun run{&holder.m_session, FitOptions{}, &observer};
  run.options.stepDays = 1.0;
  double e = 0.0;
  ASSERT_TRUE(ParseDouble(fixedE, e));
  run.options.fixedE = e;
  std::string typed[3];
  m_view.GetEpochFields(typed[0], typed[1], typed[2]);
  run.options.epochFields = ReadImprovementEpochFields(typed[0], typed[1], typed[2]);
  holder.m_pDetClass->m_bFixEcc = 1;
  holder.SetStepText("3時間");
  holder.SetFixedEccentricityText("0.9");
  holder.SetEpochFields("2016", "1", "1");

  const int kSteps = 3;
  for (int step = 0; step < kSteps; ++step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(ImprovementStep(m_view), 0) << m_engine.context.m_strMessage;
    int r = kEngineRedoStep;
    for (int i = 0; i < kImproveMaxRedo && r == kEngineRedoStep; ++i) {
      const double x = run.options.epochFields.jdTT;
      RoundFieldEpoch(run, x);
      r = ImproveOrbitIteration(run, x, 1);
    }
    ASSERT_EQ(r, 0) << bare.context.m_strMessage;
    const ElementBlock &a = bare.context.m_state.m_el, &b = m_state.m_el;
    const double ea[] = {a.m_dEpoch, a.m_dT, a.m_dPeri, a.m_dNode, a.m_dIncl, a.m_dQ, a.m_dE};
    const double eb[] = {b.m_dEpoch, b.m_dT, b.m_dPeri, b.m_dNode, b.m_dIncl, b.m_dQ, b.m_dE};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(ea[k], eb[k]) << k;
    EXPECT_EQ(bare.fit.m_dMeanResidual, m_engine.fit.m_dMeanResidual);
    const ObservationRecord *oa = holder.m_pDetClass->m_pOrbObs, *ob = m_view.m_pDetClass->m_pOrbObs;
    for (int i = 0; i < m_view.m_pDetClass->m_nObsCount; ++i) {
      EXPECT_EQ(oa[i].m_dResRa, ob[i].m_dResRa) << i;
      EXPECT_EQ(oa[i].m_dResDec, ob[i].m_dResDec) << i;
    }
    std::string year, month, day;
    m_view.GetEpochFields(year, month, day);
    EXPECT_EQ(observer.m_fields, year + "/" + month + "/" + day);
    EXPECT_EQ(run.options.epochFields.day, ReadImprovementEpochFields(year, month, day).day);
    EXPECT_EQ(run.options.epochFields.jdTT, EpochOfFieldTexts(year, month, day));
  }
  EXPECT_EQ(std::fabs(bare.context.m_state.m_dStep), 1.0);  // the automatic step would be half a day
  EXPECT_EQ(bare.context.m_state.m_el.m_dE, StringToDouble(fixedE));
  EXPECT_EQ(bare.context.m_state.m_nSolveMask, 0x3F);
  EXPECT_EQ(observer.m_results, kSteps);
  EXPECT_GE(observer.m_cleared, kSteps);
  EXPECT_EQ(holder.StepText(), "3時間");
  EXPECT_EQ(holder.FixedEccentricityText(), "0.9");
  EXPECT_EQ(holder.m_strEpochFields[0], "2016");
  EXPECT_EQ(holder.m_strEpochFields[2], "1");
}

// With every observation rejected the call fails and nothing moves; the
// mean residual is never reported as a number it is not.
TEST_F(DifferentialCorrectionTest, NoUsableObservationFails) {
  ASSERT_EQ(ImproveToConvergence(m_view, 20), 0);
  const ElementBlock before = m_state.m_el;
  const double mean = m_engine.fit.m_dMeanResidual;
  DetClass* det = m_view.m_pDetClass;
  for (int i = 0; i < det->m_nObsCount; ++i) det->m_pOrbObs[i].m_bRejected = 1;
  for (int correct : {1, 0}) {
    SCOPED_TRACE(correct);
    EXPECT_EQ(ImprovementStep(m_view, correct), kEngineFailed);
    EXPECT_EQ(m_engine.context.m_strMessage, kMsgAllRejected);
    EXPECT_EQ(m_state.m_el.m_dT, before.m_dT);
    EXPECT_EQ(m_state.m_el.m_dE, before.m_dE);
    EXPECT_EQ(m_engine.fit.m_dMeanResidual, mean);
  }
  m_engine.context.m_settings.m_bApophis = 1;
  EXPECT_EQ(ImprovementStep(m_view), kEngineFailed);
  EXPECT_EQ(m_engine.context.m_strMessage, kMsgApophisNoObservation);
}

// A first call that fails after it wrote the Epoch fields puts them back as
// they were typed, text after the number, blanks and a field that names no
// number included; the next call reads them as typed again.
TEST_F(DifferentialCorrectionTest, FailedFirstCallPutsTheTypedFieldsBack) {
  DetClass* det = m_view.m_pDetClass;
  for (int i = 0; i < det->m_nObsCount; ++i) det->m_pOrbObs[i].m_bRejected = 1;
  const std::string typed[][3] = {{"2014\xE3\x80\x80", " 1", "1.5日"}, {"2014", "一月", "1.5"}};
  for (const auto& t : typed) {
    SCOPED_TRACE(t[0] + "/" + t[1] + "/" + t[2]);
    m_view.SetEpochFields(t[0], t[1], t[2]);
    for (int call = 0; call < 2; ++call) {
      m_view.m_strCalcLog.clear();
      EXPECT_EQ(ImprovementStep(m_view), kEngineFailed);
      EXPECT_EQ(m_engine.context.m_strMessage, kMsgAllRejected);
      EXPECT_EQ(m_engine.fit.m_nCalcState, kCalcImprovedTwoBody);
      EXPECT_EQ(m_view.m_strEpochFields[0] + "/" + m_view.m_strEpochFields[1] + "/" + m_view.m_strEpochFields[2],
                t[0] + "/" + t[1] + "/" + t[2]);
      // The written fields were read from the typed ones: an unreadable one is named at each call.
      EXPECT_EQ(m_view.m_strCalcLog.find("Epoch欄の月「一月」は") != std::string::npos, t[1] == "一月")
          << m_view.m_strCalcLog;
    }
  }
}

// Elements that cannot be integrated are refused before the passes, and the
// elements of before the last correction come back.
TEST_F(DifferentialCorrectionTest, ImpossibleElementsAreRefused) {
  ASSERT_EQ(ImprovementStep(m_view), 0);
  ASSERT_EQ(m_engine.fit.m_bHaveSaved, 1);
  const double savedQ = m_engine.fit.m_savedElements[4];
  struct Case {
    const char* name;
    double q, e, incl;
    const char* message;
  };
  for (const Case& c : {Case{"not finite", NAN, 0.3, 0.1, kMsgElementsNotFinite},
                        Case{"q below 0", -1e-9, 0.3, 0.1, kMsgImpossibleElements},
                        Case{"e below 0", 1.0, -1e-9, 0.1, kMsgImpossibleElements},
                        Case{"incl beyond 180 deg", 1.0, 0.3, 3.2, kMsgImpossibleElements}}) {
    SCOPED_TRACE(c.name);
    m_engine.fit.m_bHaveSaved = 1;
    m_state.m_el.m_dQ = c.q;
    m_state.m_el.m_dE = c.e;
    m_state.m_el.m_dIncl = c.incl;
    EXPECT_EQ(ImproveOrbitIteration(ViewFitRun(m_view).Run(), EpochFieldsJd(m_view), 1), kEngineFailed);
    EXPECT_EQ(m_engine.context.m_strMessage, std::string(c.message) + "(軌道要素は直前の補正前の値へ戻しました)");
    EXPECT_EQ(m_state.m_el.m_dQ, savedQ);
    EXPECT_EQ(m_engine.fit.m_nCalcState, kCalcImprovedPerturbed);
  }
}

// Orbits at the edges of the possible go on to the passes: a circular one,
// a sungrazer's perihelion, one in the ecliptic run backwards (incl exactly
// 180 deg). A perihelion at the Sun's centre is no negative q either: its
// passes are what fail.
TEST_F(DifferentialCorrectionTest, ElementsAtTheEdgesOfThePossibleAreIntegrated) {
  ASSERT_EQ(ImprovementStep(m_view), 0);
  const ElementBlock improved = m_state.m_el;
  struct Case {
    const char* name;
    double q, e, incl;
    const char* message;  // null: the call goes through
  };
  for (const Case& c : {Case{"circular", improved.m_dQ, 0.0, improved.m_dIncl, nullptr},
                        Case{"sungrazer", 0.05, improved.m_dE, improved.m_dIncl, nullptr},
                        Case{"retrograde in the ecliptic", improved.m_dQ, improved.m_dE, kPi, nullptr},
                        Case{"q at the Sun's centre", 0.0, improved.m_dE, improved.m_dIncl, kMsgPassesFailed}}) {
    SCOPED_TRACE(c.name);
    m_state.m_el = improved;
    m_state.m_el.m_dQ = c.q;
    m_state.m_el.m_dE = c.e;
    m_state.m_el.m_dIncl = c.incl;
    m_engine.fit.m_bHaveSaved = 0;
    const int r = ImproveOrbitIteration(ViewFitRun(m_view).Run(), EpochFieldsJd(m_view), 1);
    if (c.message) {
      EXPECT_EQ(r, kEngineFailed);
      EXPECT_EQ(m_engine.context.m_strMessage, c.message);
    } else {
      EXPECT_TRUE(r == 0 || r == kEngineRedoStep) << r << " " << m_engine.context.m_strMessage;
      EXPECT_EQ(m_engine.context.m_strMessage, "");
    }
  }
}

// The solved parameters follow the settings: fixed e leaves e out, the
// non-gravitational models add A1 (radiation pressure), A1 and A2, or A1-A3;
// a change of the settings forgets the correction history.
TEST_F(DifferentialCorrectionTest, SolvedParametersFollowTheSettings) {
  ASSERT_EQ(ImproveToConvergence(m_view, 20), 0);
  struct Case {
    const char* name;
    int fixE, nonGrav, model, a3;
    int bodies, mask;
  };
  const Case cases[] = {
      {"fixed e", 1, 0, 0, 0, 6, 0x3F},       {"radiation pressure", 0, 1, 3, 0, 8, 0xFF},
      {"A1 and A2", 0, 1, 0, 0, 9, 0x1FF},    {"A1, A2 and A3", 0, 1, 0, 1, 10, 0x3FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_view.m_pDetClass->m_bFixEcc = c.fixE;
    m_view.SetFixedEccentricityText(FormatC("%.10f", m_state.m_el.m_dE));
    m_engine.context.m_settings.m_bNonGrav = c.nonGrav;
    m_engine.context.m_settings.m_nNonGravModel = c.model;
    m_engine.context.m_settings.m_bNonGravA3 = c.a3;
    m_engine.fit.m_bCorrectionStopped = 1;  // forgotten with the rest of the history
    m_engine.fit.m_nWorsenRetries = 3;      // left over, it lets a later worsening pass sooner
    const int r = ImprovementStep(m_view);
    ASSERT_TRUE(r == 0 || r == kEngineRedoStep) << m_engine.context.m_strMessage;
    EXPECT_EQ(m_state.m_nBodies, c.bodies);
    EXPECT_EQ(m_state.m_nSolveMask, c.mask);
    EXPECT_EQ(m_engine.fit.m_bCorrectionStopped, 0);
    EXPECT_EQ(m_engine.fit.m_nWorsenRetries, 0);
    EXPECT_EQ(m_engine.fit.m_nSnapFixE, c.fixE);
    if (r == 0 && m_engine.fit.m_bCovarianceValid) {
      EXPECT_EQ(m_engine.fit.m_nCovarianceSize, c.bodies - 1);
    }
  }
}

// The signature follows every input of the fit that the covariance depends on.
TEST(ObservationSignature, ChangesWithTheInputsOfTheFit) {
  CDetermination view;
  DetClass* det = view.m_pDetClass;
  EngineParts* engine = &view.m_session.Parts();
  const uint32_t settingsOnly = ComputeObservationSignature(&engine->context);
  det->m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(4, sizeof(ObservationRecord)));
  det->m_nObsCount = 3;
  for (int i = 0; i < 3; ++i) det->m_pOrbObs[i].m_dWeight = 1.0;
  det->m_pOrbObs[3].m_dJdUtc = -1.0;
  const uint32_t base = ComputeObservationSignature(&engine->context);
  EXPECT_NE(base, settingsOnly);
  ObservationRecord& o = det->m_pOrbObs[1];
  struct Change {
    const char* name;
    void (*apply)(ObservationRecord&, EngineParts&, DetClass&);
    bool changes;
  };
  const Change changes[] = {
      {"weight by 0.001", [](ObservationRecord& r, EngineParts&, DetClass&) { r.m_dWeight = 1.001; }, true},
      {"weight by 0.0001", [](ObservationRecord& r, EngineParts&, DetClass&) { r.m_dWeight = 1.0001; }, false},
      {"weight by 0.0004", [](ObservationRecord& r, EngineParts&, DetClass&) { r.m_dWeight = 1.0004; }, false},
      {"rejected", [](ObservationRecord& r, EngineParts&, DetClass&) { r.m_bRejected = 1; }, true},
      {"by hand", [](ObservationRecord& r, EngineParts&, DetClass&) { r.m_bByHand = 1; }, true},
      {"station excluded", [](ObservationRecord& r, EngineParts&, DetClass&) { r.m_bStationRejected = 1; }, true},
      {"unknown station", [](ObservationRecord& r, EngineParts&, DetClass&) { r.m_nUnknownStation = 1; }, true},
      {"residual", [](ObservationRecord& r, EngineParts&, DetClass&) { r.m_dResRa = 1.0; }, false},
      {"non-grav", [](ObservationRecord&, EngineParts& e, DetClass&) { e.context.m_settings.m_bNonGrav = 1; }, true},
      {"model", [](ObservationRecord&, EngineParts& e, DetClass&) { e.context.m_settings.m_nNonGravModel = 2; }, true},
      {"A3", [](ObservationRecord&, EngineParts& e, DetClass&) { e.context.m_settings.m_bNonGravA3 = 1; }, true},
      {"fix e", [](ObservationRecord&, EngineParts&, DetClass& d) { d.m_bFixEcc = 1; }, true},
      {"weight not a number", [](ObservationRecord& r, EngineParts&, DetClass&) { r.m_dWeight = NAN; }, true},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    const ObservationRecord saved = o;
    const int nonGrav = engine->context.m_settings.m_bNonGrav, model = engine->context.m_settings.m_nNonGravModel, a3 = engine->context.m_settings.m_bNonGravA3;
    const int fixE = det->m_bFixEcc;
    c.apply(o, *engine, *det);
    EXPECT_EQ(ComputeObservationSignature(&engine->context) != base, c.changes);
    o = saved;
    engine->context.m_settings.m_bNonGrav = nonGrav, engine->context.m_settings.m_nNonGravModel = model, engine->context.m_settings.m_bNonGravA3 = a3;
    det->m_bFixEcc = fixE;
  }
}

// The signature is the 32-bit FNV-1a of the stated words, so that a kept
// covariance is recognised across versions: the values below were worked
// out apart from the program, with and without observations.
TEST(ObservationSignature, KnownValues) {
  CDetermination view;
  DetClass* det = view.m_pDetClass;
  IntegrationContext& context = view.m_session.Context();
  context.m_settings.m_bNonGrav = 1;
  context.m_settings.m_bNonGravA3 = 1;
  context.m_settings.m_nNonGravModel = 2;
  det->m_bFixEcc = 1;
  EXPECT_EQ(ComputeObservationSignature(&context), 3981144810u);
  det->m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(4, sizeof(ObservationRecord)));
  det->m_nObsCount = 3;
  ObservationRecord* o = det->m_pOrbObs;
  o[0].m_dWeight = 1.0;
  o[1].m_dWeight = 0.003;  // 3.5 thousandths: 3
  o[1].m_nUnknownStation = 1;
  o[1].m_bRejected = 1;
  o[2].m_dWeight = 0.5;
  o[2].m_bStationRejected = o[2].m_bByHand = o[2].m_bRejected = 1;
  o[3].m_dJdUtc = -1.0;
  EXPECT_EQ(ComputeObservationSignature(&context), 1834580856u);
}

}  // namespace

namespace {

// Covariance from a normal matrix made to measure: σ0² N⁻¹ with σ0 from the
// weighted residuals, the uncertainties by position, a and the period by
// first-order propagation; a matrix without a usable inverse is refused.
TEST(ImprovementCovariance, ScaledInverseOfTheNormalMatrix) {
  CDetermination view;
  EngineParts& engine = view.m_session.Parts();
  IntegrationState& state = engine.context.m_state;
  state.m_nBodies = 7;
  state.m_dEpoch = 2460000.5;
  state.m_el.m_dQ = 1.2;
  state.m_el.m_dE = 0.4;
  // N = D (I + 0.1 off-diagonal) D with scales in the units' ranges.
  const double scale[6] = {1e3, 1e5, 1e5, 1e5, 1e6, 1e6};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) state.m_dNormal[i][j] = scale[i] * scale[j] * (i == j ? 1.0 : 0.1);
  engine.fit.m_dSumWeights = 50.0;
  engine.fit.m_dWeightedSumSq = 47.0;  // σ0 = √(47 / (100 - 6)) = √0.5
  ComputeImprovementCovariance(engine.context, engine.fit, &state);
  ASSERT_EQ(engine.fit.m_bCovarianceValid, 1);
  ASSERT_EQ(engine.fit.m_bErrValid, 1);
  EXPECT_NEAR(engine.fit.m_dSigma0, std::sqrt(0.5), 1e-15);
  EXPECT_EQ(engine.fit.m_nCovarianceSize, 6);
  EXPECT_EQ(engine.fit.m_dCovarianceEpoch, 2460000.5);
  // C N = σ0² I (σ0 in radians).
  const double s2 = 0.5 / (206264.80624709636 * 206264.80624709636);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      double cn = 0;
      for (int k = 0; k < 6; ++k) cn += engine.fit.m_covariance[i][k] * state.m_dNormal[k][j];
      EXPECT_NEAR(cn / s2, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
    }
  EXPECT_NEAR(engine.fit.m_dErrT, std::sqrt(engine.fit.m_covariance[0][0]), 1e-20);
  EXPECT_NEAR(engine.fit.m_dErrIncl, std::sqrt(engine.fit.m_covariance[3][3]) * 180.0 / M_PI, 1e-18);
  // σ(a) for a = q / (1 - e) with the q-e covariance.
  const double dq = 1.0 / 0.6, de = 1.2 / 0.36;
  const double va = dq * dq * engine.fit.m_covariance[4][4] + 2 * dq * de * engine.fit.m_covariance[4][5] +
                    de * de * engine.fit.m_covariance[5][5];
  EXPECT_NEAR(engine.fit.m_dErrA, std::sqrt(va), 1e-12 * std::sqrt(va));
  EXPECT_NEAR(engine.fit.m_dErrP, 1.5 * std::sqrt(2.0) * engine.fit.m_dErrA, 1e-20);
  EXPECT_EQ(engine.fit.m_covariance[6][6], 0.0);

  struct Case {
    const char* name;
    double value;
  };
  for (const Case& c : {Case{"not a number", NAN}, Case{"singular", 0.0}}) {
    SCOPED_TRACE(c.name);
    engine.fit.m_bCovarianceValid = engine.fit.m_bErrValid = 1;
    for (int j = 0; j < 6; ++j) state.m_dNormal[2][j] = state.m_dNormal[j][2] = c.value;
    ComputeImprovementCovariance(engine.context, engine.fit, &state);
    EXPECT_EQ(engine.fit.m_bCovarianceValid, 0);
    EXPECT_EQ(engine.fit.m_bErrValid, 0);
  }
}

}  // namespace
