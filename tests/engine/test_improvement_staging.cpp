// Staging by a jump of the residuals, solution snapshots, their display of
// the non-gravitational verdicts, and re-enabling the observations, on small
// fixtures made here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "astro/time_scales.h"
#include "determination/determination_host.h"
#include "engine/improvement_staging.h"
#include "determination/view_fit_run.h"
#include "engine/engine_parts.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"

namespace {

// Residuals are stored in radians, so each fixture residual in arcseconds is multiplied by this
// factor.
constexpr double kArcsec = M_PI / 180.0 / 3600.0;

// Describes one fixture observation. `rejected` alone marks an automatic rejection. Setting
// `byHand` or `unknownStation` as well marks a rejection that the staging and enabling calls keep.
struct Obs {
  double residualArcsec;
  int rejected = 0, byHand = 0, unknownStation = 0;
};

// One observation a month from 2001 January on, with the given residuals and flags.
void MakeObservations(CDetermination& view, const std::vector<Obs>& list) {
  // Replaces any earlier list, so a test can call this again on the same view to load a different
  // set of observations.
  DetClass* det = view.m_pDetClass;
  std::free(det->m_pOrbObs);
  // One record more than needed; calloc zeroes every field the loop does not set.
  det->m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(list.size() + 1, sizeof(ObservationRecord)));
  for (size_t i = 0; i < list.size(); ++i) {
    ObservationRecord& o = det->m_pOrbObs[i];
    o.m_dJdTt = o.m_dJdUtc = CalendarToJd(2001, 1 + static_cast<double>(i), 15);
    o.m_dResRa = list[i].residualArcsec * kArcsec;
    // The declination residual is minus half the right-ascension one. For 5000" that gives -2500".
    o.m_dResDec = -0.5 * list[i].residualArcsec * kArcsec;
    o.m_bRejected = static_cast<unsigned char>(list[i].rejected);
    o.m_bByHand = static_cast<unsigned char>(list[i].byHand);
    o.m_nUnknownStation = list[i].unknownStation;
  }
  // Closes the list with a record whose UTC date is -1.
  det->m_pOrbObs[list.size()].m_dJdUtc = -1.0;
  det->m_nObsCount = static_cast<int>(list.size());
}

// Gives the m_bRejected byte of each loaded observation, in list order, for comparison with the
// expected vectors.
std::vector<int> RejectedFlags(const CDetermination& view) {
  std::vector<int> flags;
  for (int i = 0; i < view.m_pDetClass->m_nObsCount; ++i) flags.push_back(view.m_pDetClass->m_pOrbObs[i].m_bRejected);
  return flags;
}

// Counts calls to RepaintNonGravLabels, so a test can check how often the verdict labels were
// redrawn.
class RepaintCountingView : public CDetermination {
public:
  void RepaintNonGravLabels() override { ++m_nRepaints; }
  int m_nRepaints = 0;
};

TEST(Staging, RejectsTheObservationsBeforeAJumpOnlyWhenMoreThanFourStayAfterIt) {
  // Big residuals are 5000" and small ones 1". auto_ is rejected with no other flag, hand is
  // rejected by hand, and unknown is rejected at an unknown station.
  const Obs big{5000}, small{1}, auto_{5000, 1}, hand{5000, 1, 1}, unknown{5000, 1, 0, 1};
  // Just either side of the 1000" that makes a residual large.
  const Obs atBound{1000.001}, belowBound{999.999};
  // `result` is what StageByResidualJump returns, and the log names the month of the last
  // observation it rejects. First case traced: large residuals sit at indices 0 to 3. The last of
  // the run (April) is kept and the three before it are rejected, leaving 7 observations, more
  // than four. So the result is 3 and the log names March.
  struct Case {
    const char* what;
    std::vector<Obs> obs;
    int result;
    std::vector<int> rejected;
    const char* log;
  };
  const Case cases[] = {
      {"jump at the third, seven after it",
       {big, big, big, big, small, small, small, small, small, small},
       3,
       {1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
       "段階改良: 残差が急増する2001年3月以前の3観測を一時除外し、最新側の7観測から改良します\r\n"},
      {"by hand and unknown stations neither make nor break the run nor count",
       {auto_, big, big, hand, unknown, big, small, small, small, small, small, hand},
       2,
       {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1},
       "段階改良: 残差が急増する2001年3月以前の2観測を一時除外し、最新側の6観測から改良します\r\n"},
      {"four after the jump: undone, earlier automatic rejections taken back too",
       {auto_, big, big, big, big, small, small, small, hand},
       0,
       {0, 0, 0, 0, 0, 0, 0, 0, 1},
       ""},
      {"single large residuals make no jump", {big, small, big, small, small, small, small, small}, 0,
       {0, 0, 0, 0, 0, 0, 0, 0}, ""},
      {"two residuals at 1000\" make a jump",
       {atBound, atBound, small, small, small, small, small},
       1,
       {1, 0, 0, 0, 0, 0, 0},
       "段階改良: 残差が急増する2001年1月以前の1観測を一時除外し、最新側の6観測から改良します\r\n"},
      {"two residuals just below 1000\" make none", {belowBound, belowBound, small, small, small, small, small}, 0,
       {0, 0, 0, 0, 0, 0, 0}, ""},
  };
  // Each case gets a fresh view so no flags carry over. SCOPED_TRACE tags any failure with the
  // case's description.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDetermination view;
    MakeObservations(view, c.obs);
    std::string log;
    // The fit run built from the view's session writes its rejections back into the view's
    // observations. That is why RejectedFlags can read them afterwards.
    EXPECT_EQ(StageByResidualJump(ViewFitRun(view).Run(), log), c.result);
    EXPECT_EQ(RejectedFlags(view), c.rejected);
    EXPECT_EQ(log, c.log);
  }
}

// From the four fixtures (automatic, by hand, unknown station, plain), only the automatic
// rejection is undone. Indices 0 and 3 end up usable, so the log reports 2.
TEST(Staging, EnableAllKeepsOnlyHandAndUnknownStationRejections) {
  CDetermination view;
  MakeObservations(view, {{1, 1}, {1, 1, 1}, {1, 1, 0, 1}, {1}});
  std::string log;
  EnableAllObservations(ViewFitRun(view).Run(), log);
  EXPECT_EQ(RejectedFlags(view), (std::vector<int>{0, 1, 1, 0}));
  EXPECT_EQ(log, "  全観測を有効化: 有効2個\r\n");
}

// The snapshot is saved with six observations, rejected at indices 0, 2 and 4. It is then restored
// over a different solution with four observations loaded. Only the first four saved flags come
// back: {1, 0, 1, 0}.
TEST(Snapshots, RestoreBringsTheSolutionBackAndOnlyTheFlagsOfLoadedObservations) {
  CDetermination view;
  EngineParts& engine = view.m_session.Parts();
  MakeObservations(view, {{1, 1}, {1}, {1, 1}, {1}, {1, 1}, {1}});
  ElementBlock& el = engine.context.m_state.m_el;
  el.m_dT = 2451900.5, el.m_dPeri = 1.0, el.m_dNode = 2.0, el.m_dIncl = 0.3, el.m_dQ = 0.9, el.m_dE = 0.2;
  el.m_dA1 = 2e-9, el.m_dA2 = 1e-10, el.m_dA3 = 0;
  engine.context.m_state.m_dEpoch = 2451980.5;
  engine.fit.m_dMeanResidual = 0.7;
  engine.fit.m_nUsedObs = 3;
  engine.context.m_settings.m_bNonGrav = 1, engine.context.m_settings.m_nNonGravModel = 2, engine.context.m_settings.m_bNonGravA3 = 0;
  engine.fit.m_dErrT = 0.01, engine.fit.m_dErrN = 1e-6, engine.fit.m_bErrValid = 1;
  SolutionSnapshot snap;
  SaveSolution(ViewFitRun(view).Run(), snap);
  EXPECT_EQ(snap.valid, 1);
  EXPECT_EQ(snap.usableCount, 3);
  EXPECT_EQ(snap.flagCount, 6);

  // Another solution, with fewer observations loaded.
  MakeObservations(view, {{1}, {1, 1}, {1}, {1, 1}});
  // Every element is cleared so that the asserts below can only pass if the restore rewrote them.
  el = ElementBlock{};
  engine.fit.m_dMeanResidual = 9, engine.fit.m_nUsedObs = 1, engine.context.m_settings.m_bNonGrav = 0, engine.context.m_settings.m_nNonGravModel = 0;
  engine.fit.m_dErrT = 0, engine.fit.m_bErrValid = 0, engine.fit.m_bHaveSaved = 1, engine.fit.m_bCorrectionStopped = 1;
  engine.fit.m_nWorsenRetries = 2;
  RestoreSolution(ViewFitRun(view).Run(), snap);
  EXPECT_EQ(RejectedFlags(view), (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(el.m_dT, 2451900.5);
  EXPECT_EQ(el.m_dA1, 2e-9);
  // The restore derives the remaining elements from q and e. a = q/(1-e) = 0.9/0.8 = 1.125. n =
  // k/a^1.5 with the Gaussian constant k. M = n times the 80 days from T (2451900.5) to the epoch
  // (2451980.5).
  const double a = 0.9 / 0.8, n = 0.01720209895 / std::pow(a, 1.5);
  EXPECT_DOUBLE_EQ(el.m_dA, a);
  EXPECT_DOUBLE_EQ(el.m_dN, n);
  EXPECT_NEAR(el.m_dM, 80.0 * n, 1e-12);
  EXPECT_EQ(engine.fit.m_dMeanResidual, 0.7);
  EXPECT_EQ(engine.fit.m_nUsedObs, 3);
  EXPECT_EQ(engine.context.m_settings.m_nNonGravModel, 2);
  // The non-gravitational checkbox and model selection on the view follow the restored settings,
  // not only the engine.
  EXPECT_EQ(view.NonGravChecked(), 1);
  EXPECT_EQ(view.m_nNonGravModelSelection, 2);
  EXPECT_EQ(engine.fit.m_dErrT, 0.01);
  EXPECT_EQ(engine.fit.m_bErrValid, 1);
  // Restoring clears the saved-step flag, the stopped-correction flag and the worsen-retry count.
  EXPECT_EQ(engine.fit.m_bHaveSaved + engine.fit.m_bCorrectionStopped + engine.fit.m_nWorsenRetries, 0);
  // The snapshot stays valid, so the same solution can be restored again.
  EXPECT_EQ(snap.valid, 1);  // restoring keeps it

  // A default snapshot is not valid, and restoring it leaves the current elements as they were.
  SolutionSnapshot never;
  el.m_dT = 1;
  RestoreSolution(ViewFitRun(view).Run(), never);
  EXPECT_EQ(el.m_dT, 1);
}

TEST(Snapshots, RadiationPressureShowsTheAreaToMassRatioAndItsVerdict) {
  // 1 AU/day² in m/s² over the solar radiation pressure at 1 AU (N/m²).
  const double perA1 = 1.495978707e11 / (86400.0 * 86400.0) / 4.53980733564685e-6;
  // With model 3, A1 is shown as an area-to-mass ratio: A1 times perA1. Each case sets A1 and its
  // error by dividing by perA1.
  struct Case {
    double am, sigmaAm;  // m²/kg; sigma 0: no valid uncertainty
    const char* text;
    const char* verdict;
  };
  // The pairs around 0.01 and 0.001 m²/kg check the verdict bounds. A negative ratio, or a sigma
  // larger than the value, gets the same verdict whether or not it is judged. Values are printed
  // to three significant digits, so 0.01001 shows as 0.01.
  const Case cases[] = {
      {0.02, 0.002, "0.02±0.002", "人工物"},  {0.0005, 0.00025, "0.0005±0.00025", "天然?"},
      {0.005, 0.001, "0.005±0.001", "中間"},  {-0.004, 0.001, "-0.004±0.001", "不定"},
      {0.02, 0.05, "0.02±0.05", "未判定"},    {0.02, 0, "0.02", "未判定"},
      {0.01001, 0.001, "0.01±0.001", "人工物"}, {0.00999, 0.001, "0.00999±0.001", "中間"},
      {0.001001, 0.0001, "0.001±0.0001", "中間"}, {0.000999, 0.0001, "0.000999±0.0001", "天然"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CDetermination view;
    EngineParts& engine = view.m_session.Parts();
    engine.fit.m_nCalcState = kCalcImprovedPerturbed;
    engine.context.m_settings.m_bNonGrav = 1;
    engine.context.m_settings.m_nNonGravModel = 3;
    engine.context.m_state.m_el.m_dA1 = c.am / perA1;
    SolutionSnapshot snap;
    engine.fit.m_dErrA1 = c.sigmaAm / perA1;
    engine.fit.m_bErrValid = c.sigmaAm > 0 ? 1 : 0;
    SaveSolution(ViewFitRun(view).Run(), snap);
    RestoreSolutionDisplay(ViewFitRun(view).Run(), snap);
    EXPECT_EQ(view.m_strAreaToMass, c.text);
    EXPECT_EQ(view.m_strAreaToMassVerdict, c.verdict);
    EXPECT_EQ(view.m_nNonGravControlsModel, 3);
  }
}

// Colour 2 is significant and cometary, 1 is significant but failing one of the cometary checks,
// and 0 is not significant.
TEST(Snapshots, VerdictColourOfCometaryForces) {
  // Observed over perihelion (q = 1 AU) out to about 2.4 AU unless a case
  // says otherwise: g(r) of the water-ice law falls by far more than 3 over
  // that range.
  struct Case {
    const char* what;
    double a1, errA1, a2;
    int colour;
    // The defaults place the first and last observations 250 days either side of perihelion.
    double first = -250, last = 250;  // days from T of the first and last observations
  };
  // A1 of 2e-8 with error 1e-9 is 20 sigma, while 2e-9 with the same error is only 2. An A1 of
  // 1e-6 still counts as cometary but 2e-6 does not, and A2 larger than A1 fails.
  const Case cases[] = {
      {"significant and cometary", 2e-8, 1e-9, 1e-9, 2},
      {"significant, at a comet's largest A1", 1e-6, 1e-8, 0, 2},
      // 1.74 to 1.98 AU after perihelion: the law's g(r) falls by 1.8 only.
      {"significant, over too short a range of r", 2e-8, 1e-9, 1e-9, 1, 120, 150},
      {"significant, pushed sunwards", -2e-8, 1e-9, 1e-9, 1},
      {"significant, transverse larger", 2e-8, 1e-9, 3e-8, 1},
      {"significant, too large for a comet", 2e-6, 1e-8, 0, 1},
      {"not significant", 2e-9, 1e-9, 0, 0},
      {"no uncertainty of A1", 2e-8, 0.0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RepaintCountingView view;
    // Three observations, whose times are then moved relative to T: the first, the midpoint and
    // the last of the case's range.
    MakeObservations(view, {{1}, {1}, {1}});
    ObservationRecord* obs = view.m_pDetClass->m_pOrbObs;
    EngineParts& engine = view.m_session.Parts();
    ElementBlock& el = engine.context.m_state.m_el;
    // With q = 1 and e = 0.6, the observed distances are set by the first and last offsets alone.
    el.m_dQ = 1.0, el.m_dE = 0.6, el.m_dT = obs[1].m_dJdTt;
    obs[0].m_dJdTt = el.m_dT + c.first, obs[2].m_dJdTt = el.m_dT + c.last;
    obs[1].m_dJdTt = el.m_dT + 0.5 * (c.first + c.last);
    el.m_dA1 = c.a1, el.m_dA2 = c.a2;
    engine.fit.m_dErrA1 = c.errA1;
    engine.fit.m_bErrValid = 1, engine.context.m_settings.m_bNonGrav = 1, engine.fit.m_nCalcState = kCalcImprovedPerturbed;
    engine.fit.m_nUsedObs = 3;
    SolutionSnapshot snap;
    SaveSolution(ViewFitRun(view).Run(), snap);
    RestoreSolutionDisplay(ViewFitRun(view).Run(), snap);
    EXPECT_EQ(view.m_nNonGravVerdictColour, c.colour);
    // A fresh view starts at colour 0, so only colours 1 and 2 are a change that triggers a
    // repaint.
    EXPECT_EQ(view.m_nRepaints, c.colour != 0 ? 1 : 0);  // repainted only when it changed
    // Restoring the same snapshot again leaves the colour unchanged, so the count must not grow.
    RestoreSolutionDisplay(ViewFitRun(view).Run(), snap);
    EXPECT_EQ(view.m_nRepaints, c.colour != 0 ? 1 : 0);
  }
}

}  // namespace
