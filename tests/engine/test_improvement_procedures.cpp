// The improvement procedures of the orbit-determination view run headless:
// the manual and automatic improvement with the busy guard and the cancel
// dialog, the staged iteration, the automatic triplet search and the distance
// scan on real tracklets and arcs cut from real files (2023 DW: one night,
// three nights, two weeks), and the staging and snapshot operations on small
// fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "determination/determination_display.h"
#include "determination/fit_texts.h"
#include "determination/improvement_commands.h"
#include "engine/differential_correction.h"
#include "engine/distance_scan.h"
#include "engine/fit_run.h"
#include "engine/improvement_epoch.h"
#include "engine/improvement_procedures.h"
#include "engine/improvement_staging.h"
#include "engine/observation_picking.h"
#include "engine/engine_parts.h"
#include "engine/triplet_search.h"
#include "determination/view_epoch_fields.h"
#include "determination/view_fit_run.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "data/run_notes.h"
#include "tests/engine/test_improvement_support.h"

namespace {

// The view with its operation-log blocks recorded.
class RecordingView : public CDetermination {
public:
  void WriteOpLogCalcStart(const char* title) override { m_ops.push_back(std::string("start ") + title); }
  void WriteOpLogCalcEnd(const char* title, int result) override {
    m_ops.push_back(FormatC("end %s %d", title, result));
  }
  void ScrollObsListTo(int index) override { m_scrolls.push_back(index); }
  std::vector<std::string> m_ops;
  std::vector<int> m_scrolls;
};

// Lines of an 80-column file dated from..to inclusive ("YYYY MM DD").
std::string LinesDated(const std::string& text, const std::string& from, const std::string& to) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.size() < 80) continue;
    const std::string date = line.substr(15, 10);
    if (date >= from && date <= to) out += line + "\n";
  }
  return out;
}

// Lines of one designation (columns 1-12).
std::string LinesOf(const std::string& text, const std::string& designation) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line))
    if (line.size() >= 80 && line.substr(0, 12) == designation) out += line + "\n";
  return out;
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

int PickedCount(const CDetermination& view) {
  int n = 0;
  for (int i = 0; i < view.m_pDetClass->m_nObsCount; ++i) n += view.m_pDetClass->m_pOrbObs[i].m_bPicked;
  return n;
}

// A headless window system that, from its n-th pumped event on, clicks the
// cancel dialog's button and the manual-improvement button.
class ClickingUi : public HeadlessUiServices {
public:
  bool PumpOneEvent() override {
    HeadlessUiServices::PumpOneEvent();
    if (m_pView && m_pumps == m_nClickAt) {
      m_dialogs.PressStop(m_pView->m_session.Busy());
      OnManualImprove(*m_pView);  // must be ignored while the run holds the engine
    }
    return true;
  }
  CDetermination* m_pView = nullptr;
  int m_nClickAt = -1;
  HeadlessCancelDialogs m_dialogs;
};

class Procedures : public RealObservationTest {
protected:
  void SetUp() override {
    RealObservationTest::SetUp();
    if (IsSkipped()) return;
    SetUi(&m_clicking);
    SetCancelDialogs(&m_clicking.m_dialogs);
    m_clicking.m_pView = &m_view;
  }
  void TearDown() override {
    SetCancelDialogs(nullptr);
    SetUi(nullptr);
  }

  // 2023 DW observed from..to; false when the file is absent.
  bool LoadDw(const std::string& from, const std::string& to) {
    const std::string path = TestDataPath("obs/mpc80/neosjl_2023DW.txt");
    if (!TestDataFileExists(path)) return false;
    const std::string file = WriteTestFile(s_dir, "cut.txt", LinesDated(ReadTestFile(path), from, to));
    return LoadSessionObservations(m_view, file, s_stationsFile) > 0;
  }
  bool LoadDwInto(CDetermination& view, const std::string& from, const std::string& to) {
    const std::string path = TestDataPath("obs/mpc80/neosjl_2023DW.txt");
    if (!TestDataFileExists(path)) return false;
    const std::string file = WriteTestFile(s_dir, "cut.txt", LinesDated(ReadTestFile(path), from, to));
    return LoadSessionObservations(view, file, s_stationsFile) > 0;
  }
  bool LoadTracklet(const std::string& designation) {
    return LoadNeocpLike("digest2_three-hr-tracklets.obs", designation);
  }
  // The lines of one designation (all lines when empty) of a file of
  // obs/neocp_like, at most `lines` of them.
  bool LoadNeocpLike(const std::string& name, const std::string& designation, int lines = 1000) {
    const std::string path = TestDataPath("obs/neocp_like/" + name);
    if (!TestDataFileExists(path)) return false;
    std::istringstream in(designation.empty() ? ReadTestFile(path) : LinesOf(ReadTestFile(path), designation));
    std::string line, text;
    for (int n = 0; n < lines && std::getline(in, line); ++n) text += line + "\n";
    const std::string file = WriteTestFile(s_dir, "tracklet.txt", text);
    return LoadSessionObservations(m_view, file, s_stationsFile) > 0;
  }
  // A preliminary orbit by the triplet search and the improvement with
  // perturbations set up.
  void PreliminaryFromSearch() {
    std::string log;
    ASSERT_EQ(SelectTripletAndDetermine(ViewFitRun(m_view).Run(), log, 0), 0) << log;
    m_view.m_session.Fit().m_bPerturbations = 1;
  }

  ClickingUi m_clicking;
  RecordingView m_view;
};

TEST_F(Procedures, TripletSearchOnOneNightThreeNightsAndTwoWeeksOfRealObservations) {
  struct Arc {
    const char* to;
    double maxMeanResidual;  // arcsec after the staged iteration
  };
  const Arc arcs[] = {{"2023 02 26", 1.5}, {"2023 02 28", 1.5}, {"2023 03 11", 1.5}};
  ElementBlock twoWeeks{};
  for (const Arc& arc : arcs) {
    SCOPED_TRACE(arc.to);
    if (!LoadDw("2023 02 26", arc.to)) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
    std::string log;
    ASSERT_EQ(SelectTripletAndDetermine(ViewFitRun(m_view).Run(), log, 0), 0) << log;
    EXPECT_EQ(m_view.m_session.Fit().m_nCalcState, kCalcPreliminary);
    EXPECT_EQ(PickedCount(m_view), 3);
    EXPECT_EQ(m_view.m_nPicked, 3);
    EXPECT_NE(log.find("暫定軌道決定: 2023/"), std::string::npos) << log;
    EXPECT_NE(log.find("一般軌道(ガウス・マートン法)"), std::string::npos) << log;
    EXPECT_FALSE(m_view.m_strEpochFields[0].empty());
    EXPECT_EQ(m_view.m_session.Context().m_state.m_el.m_dA1, 1e-10);

    // The staged iteration that the AI improvement runs on it.
    m_view.m_session.Fit().m_bPerturbations = 1;
    std::string stage;
    ASSERT_EQ(IterateImprovement(ViewFitRun(m_view).Run(), EpochFieldsJd(m_view), 20, stage, 0), 0) << stage;
    EXPECT_LT(m_view.m_session.Fit().m_dMeanResidual, arc.maxMeanResidual) << stage;
    EXPECT_NE(stage.find("  → この段階の改良を終了(反復"), std::string::npos) << stage;
    if (std::string(arc.to) == "2023 03 11") twoWeeks = m_view.m_session.Context().m_state.m_el;
  }
  // The whole arc to 2023 Mar 19 (123 observations) by hand: picks, two-body
  // and perturbed improvement; the two-week orbit of the search agrees.
  ASSERT_TRUE(LoadDw("2023 02 26", "2023 03 31"));
  ASSERT_TRUE(PickAndDetermine(m_view, m_view.m_pDetClass->m_pOrbObs[0].m_dJdTt,
                               m_view.m_pDetClass->m_pOrbObs[m_view.m_pDetClass->m_nObsCount - 1].m_dJdTt));
  ASSERT_EQ(ImproveTwoBody(m_view, 20), 0);
  ASSERT_EQ(ImproveToConvergence(m_view, 20), 0);
  const ElementBlock& full = m_view.m_session.Context().m_state.m_el;
  EXPECT_NEAR(twoWeeks.m_dQ / (1 - twoWeeks.m_dE), full.m_dQ / (1 - full.m_dE), 1e-4);
  EXPECT_NEAR(twoWeeks.m_dE, full.m_dE, 4e-4);
  EXPECT_NEAR(twoWeeks.m_dIncl * 180 / M_PI, full.m_dIncl * 180 / M_PI, 0.008);
  EXPECT_NEAR(twoWeeks.m_dT, full.m_dT, 0.04);
}

TEST_F(Procedures, TripletSearchAttemptsTakeLaterTripletsAndAnOneNightArcUsesTheFractionPhase) {
  if (!LoadDw("2023 02 26", "2023 03 11")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  std::vector<std::vector<int>> picks;
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string log;
    ASSERT_EQ(SelectTripletAndDetermine(ViewFitRun(m_view).Run(), log, attempt), 0) << log;
    std::vector<int> p;
    for (int i = 0; i < m_view.m_pDetClass->m_nObsCount; ++i)
      if (m_view.m_pDetClass->m_pOrbObs[i].m_bPicked) p.push_back(i);
    picks.push_back(p);
  }
  EXPECT_NE(picks[0], picks[1]);
  EXPECT_NE(picks[1], picks[2]);

  // One night: no spacing fits; the first, the middle and the last observation.
  ASSERT_TRUE(LoadDw("2023 02 26", "2023 02 26"));
  const int n = m_view.m_pDetClass->m_nObsCount;
  std::string log;
  ASSERT_EQ(SelectTripletAndDetermine(ViewFitRun(m_view).Run(), log, 0), 0) << log;
  const ObservationRecord* obs = m_view.m_pDetClass->m_pOrbObs;
  EXPECT_EQ(obs[0].m_bPicked, 1);
  EXPECT_EQ(obs[(n - 1) / 2].m_bPicked, 1);
  EXPECT_EQ(obs[n - 1].m_bPicked, 1);
  EXPECT_EQ(log.find("総当たり"), std::string::npos) << log;

  // An attempt beyond every acceptable triplet takes the last one stored again.
  log.clear();
  ASSERT_EQ(SelectTripletAndDetermine(ViewFitRun(m_view).Run(), log, 1000), 0) << log;
  EXPECT_NE(log.find("新しい3点の組が尽きたため、候補"), std::string::npos) << log;
  EXPECT_EQ(PickedCount(m_view), 3);
}

// NEOCP-style tracklets of one night, as the NEOCP scan and the AI
// improvement meet them: the search takes the first, middle and last
// observation (the fraction phase), the staged iteration starts from the
// orbit through them, stops after two iterations without a gain and leaves
// every observation, the picks included, within the tracklet's noise. The
// normal equations of three hours are nearly singular: corrections that
// went along their weak directions threw the first orbit off and the stages
// ended on it (65558 at 0.263", J6666 0.045", S1795 0.236", K21V32W
// 0.080"); held back there, the stages go on to 0.216", 0.034", 0.113" and
// 0.065" (99516 0.052" to 0.045").
// Tracklets without an acceptable orbit end with the picks cleared.
TEST_F(Procedures, TripletSearchAndIterationOnNeocpTracklets) {
  struct Tracklet {
    const char* file;
    const char* designation;
    std::vector<int> picks;  // empty: no orbit found
    double maxResidual;      // arcsec, every observation after the iteration
    double maxMean;          // arcsec, the mean residual the stage ends on
  };
  const Tracklet tracklets[] = {
      // Three observations over 22 minutes: the only orbit through them has e = 536.
      {"digest2_sample.obs", "", {}, 0, 0},
      // Three observations over five hours of a slow object: no preliminary orbit.
      {"digest2_0000000HwDxQ.obs", "", {}, 0, 0},
      // Three hours, six to eight observations (largest residual measured 0.11" to 0.94").
      {"digest2_three-hr-tracklets.obs", "65558       ", {0, 2, 5}, 2.0, 0.23},
      {"digest2_three-hr-tracklets.obs", "99516       ", {0, 2, 5}, 0.3, 0.05},
      {"digest2_three-hr-tracklets.obs", "J6666       ", {0, 2, 5}, 0.6, 0.04},
      {"digest2_three-hr-tracklets.obs", "S1795       ", {0, 3, 7}, 1.5, 0.13},
      {"digest2_three-hr-tracklets.obs", "     K21V32W", {0, 2, 4}, 0.5, 0.07},
  };
  for (const Tracklet& t : tracklets) {
    SCOPED_TRACE(std::string(t.file) + " " + t.designation);
    if (!LoadNeocpLike(t.file, t.designation)) GTEST_SKIP() << "obs/neocp_like not found";
    DetClass* det = m_view.m_pDetClass;
    std::string log;
    const int r = SelectTripletAndDetermine(ViewFitRun(m_view).Run(), log, 0);
    if (t.picks.empty()) {
      EXPECT_EQ(r, -1) << log;
      EXPECT_EQ(PickedCount(m_view), 0);
      EXPECT_EQ(m_view.m_session.Fit().m_nCalcState, kCalcPreliminaryFailed);
      EXPECT_TRUE(log.empty()) << log;
      continue;
    }
    ASSERT_EQ(r, 0) << log;
    std::vector<int> picks;
    for (int i = 0; i < det->m_nObsCount; ++i)
      if (det->m_pOrbObs[i].m_bPicked) picks.push_back(i);
    EXPECT_EQ(picks, t.picks);
    EXPECT_EQ(log, FormatC("暫定軌道決定: 2025/11/13・2025/11/13・2025/11/13 の3観測(全%d観測)から一般軌道(ガウス・マートン法)で決定\r\n",
                           det->m_nObsCount));

    m_view.m_session.Fit().m_bPerturbations = 1;
    std::string stage;
    ASSERT_EQ(IterateImprovement(ViewFitRun(m_view).Run(), EpochFieldsJd(m_view), 20, stage, 0), 0) << stage;
    const int iterations = CountOf(stage, ": 平均残差 ");
    EXPECT_GE(iterations, 3) << stage;
    EXPECT_NE(stage.find(FormatC("  → この段階の改良を終了(反復%d回, 平均残差 ", iterations)), std::string::npos) << stage;
    EXPECT_LT(m_view.m_session.Fit().m_dMeanResidual, t.maxMean) << stage;
    double worst = 0;
    for (int i = 0; i < det->m_nObsCount; ++i)
      worst = std::max({worst, std::fabs(det->m_pOrbObs[i].m_dResRa), std::fabs(det->m_pOrbObs[i].m_dResDec)});
    EXPECT_LT(worst * kSupportRadToArcsec, t.maxResidual) << stage;
  }
}

// The fraction phase tries its three fractions even when they give one
// triplet; an attempt beyond them takes the candidate min(L, count - 1).
TEST_F(Procedures, TripletSearchOnThreeObservationsCountsTheFractionsAndReusesTheLastCandidate) {
  // The first 28 minutes of a tracklet.
  if (!LoadNeocpLike("digest2_three-hr-tracklets.obs", "J6666       ", 3))
    GTEST_SKIP() << "obs/neocp_like/digest2_three-hr-tracklets.obs not found";
  struct Attempt {
    int limit;
    const char* reuse;  // the reuse line, or null
  };
  for (const Attempt& a : {Attempt{2, nullptr}, Attempt{5, "新しい3点の組が尽きたため、候補3組のうち3番目を再度使用(近傍の平均残差 "}}) {
    SCOPED_TRACE(a.limit);
    std::string log;
    ASSERT_EQ(SelectTripletAndDetermine(ViewFitRun(m_view).Run(), log, a.limit), 0) << log;
    EXPECT_EQ(PickedCount(m_view), 3);
    if (a.reuse)
      EXPECT_EQ(log.rfind(a.reuse, 0), 0u) << log;
    else
      EXPECT_EQ(log.find("新しい3点"), std::string::npos) << log;
  }
}

// A correction can leave a good orbit of a short tracklet worse (L7488:
// 0.086", then 0.107" and 0.087"): the stage ends on the best orbit it measured,
// its residuals recomputed, and says so. That orbit keeps the covariance of
// the normal equations formed at it, those of the step that measured it,
// as that one step from it leaves them: the snapshot taken before the
// stage's first step (a preliminary orbit's) had none, and the orbit was
// kept without uncertainties.
TEST_F(Procedures, IterationEndsOnTheBestOrbitItMeasured) {
  if (!LoadTracklet("L7488       ")) GTEST_SKIP() << "obs/neocp_like/digest2_three-hr-tracklets.obs not found";
  const EngineParts& engine = m_view.m_session.Parts();
  PreliminaryFromSearch();
  double amounts[9];
  std::memcpy(amounts, engine.context.m_settings.m_dVariation, sizeof amounts);
  std::string stage;
  ASSERT_EQ(IterateImprovement(ViewFitRun(m_view).Run(), EpochFieldsJd(m_view), 20, stage, 0), 0) << stage;
  // Measured 0.086" at the first iteration, 0.087" at the last one.
  double first = 0, last = 0;
  ASSERT_EQ(std::sscanf(stage.substr(stage.find("  反復 1: ")).c_str(), "  反復 1: 平均残差 %lf", &first), 1) << stage;
  const size_t lastLine = stage.rfind("  反復 ");
  ASSERT_EQ(std::sscanf(stage.substr(stage.find(':', lastLine) + 1).c_str(), " 平均残差 %lf", &last), 1) << stage;
  ASSERT_GT(last, first) << stage;
  EXPECT_NE(stage.find(FormatC("  → 反復1の解が最良(平均残差 %.3f\")だったため、その解に戻しました\r\n", first)),
            std::string::npos)
      << stage;
  EXPECT_NEAR(engine.fit.m_dMeanResidual, first, 0.0005);  // the same orbit measured again
  EXPECT_NE(stage.find(FormatC("  → この段階の改良を終了(反復3回, 平均残差 %.3f\")", first)), std::string::npos) << stage;
  ASSERT_TRUE(engine.fit.m_bCovarianceValid);
  const double sigma0 = engine.fit.m_dSigma0;
  double kept[9][9];
  std::memcpy(kept, engine.fit.m_covariance, sizeof kept);

  ASSERT_TRUE(LoadTracklet("L7488       "));
  PreliminaryFromSearch();
  // The step as the stage's first: the calibration starts afresh, from the same amounts.
  std::memcpy(m_view.m_session.Context().m_settings.m_dVariation, amounts, sizeof amounts);
  m_view.m_session.Fit().m_nCalibrationRounds = 0;
  m_view.m_session.Fit().m_bAutoCalibrate = 1;
  m_view.m_session.Fit().m_bNonlinearReduced = 0;
  ASSERT_EQ(ImproveStepWithRedo(ViewFitRun(m_view).Run(), EpochFieldsJd(m_view)), 0);
  ASSERT_EQ(FormatC("%.3f", engine.fit.m_dMeanResidual), FormatC("%.3f", first));
  ASSERT_TRUE(engine.fit.m_bCovarianceValid);
  EXPECT_EQ(engine.fit.m_dSigma0, sigma0);
  for (int j = 0; j < 6; ++j)
    for (int k = 0; k < 6; ++k) EXPECT_EQ(engine.fit.m_covariance[j][k], kept[j][k]) << j << " " << k;
}

// A stage ends on the orbit its last correction left, measured there; its
// uncertainties are that orbit's too, not those of the orbit the last step
// started from (the step forms its normal equations where it starts). Two
// iterations from the preliminary orbit of 2023 DW's three nights end
// before the fit settles: the covariance the stage keeps is the one a
// correcting step from the kept orbit forms, bit for bit, σ0 included.
TEST_F(Procedures, AStageKeepsTheCovarianceOfTheOrbitItEndsOn) {
  if (!LoadDw("2023 02 26", "2023 02 28")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  const EngineParts& engine = m_view.m_session.Parts();
  PreliminaryFromSearch();
  const double x = EpochFieldsJd(m_view);
  std::string stage;
  ASSERT_EQ(IterateImprovement(ViewFitRun(m_view).Run(), x, 2, stage, 1), 0) << stage;
  ASSERT_EQ(stage.find("その解に戻しました"), std::string::npos) << stage;
  ASSERT_TRUE(engine.fit.m_bCovarianceValid);
  const double sigma0 = engine.fit.m_dSigma0, mean = engine.fit.m_dMeanResidual;
  double kept[9][9];
  std::memcpy(kept, engine.fit.m_covariance, sizeof kept);

  ASSERT_EQ(ImproveOrbitIteration(ViewFitRun(m_view).Run(), x, 1), 0) << engine.fit.m_strPendingNote;
  ASSERT_EQ(engine.fit.m_dMeanResidual, mean);  // the step measured the kept orbit
  EXPECT_EQ(engine.fit.m_dSigma0, sigma0);
  for (int j = 0; j < 6; ++j)
    for (int k = 0; k < 6; ++k) EXPECT_EQ(engine.fit.m_covariance[j][k], kept[j][k]) << j << " " << k;
}

TEST(IterationGain, ABestResidualGivesWayOnlyToAGainOfATenthOfAPercentAndAThousandthArcsecond) {
  struct Case {
    double best, mean;
    bool gains;
  };
  const Case cases[] = {
      {1.0, 0.99799, true},   {1.0, 0.99801, false},   {100.0, 99.8989, true}, {100.0, 99.8991, false},
      {0.1, 0.09889, true},   {0.1, 0.09891, false},   {9e18, 1e6, true},      {1.0, NAN, false},
  };
  for (const Case& c : cases) EXPECT_EQ(GainsOnBestResidual(c.mean, c.best), c.gains) << c.best << " -> " << c.mean;
}

// The general method can converge on a root that puts the object behind the
// observer: its orbit misses its own picks by more than 160°. Such an orbit
// is no candidate, so these short tracklets end without any.
TEST_F(Procedures, TripletSearchRefusesAnOrbitBehindTheObserver) {
  struct Case {
    const char* file;
    const char* designation;
    int lines;
  };
  for (const Case& c : {Case{"digest2_three-hr-tracklets.obs", "65558       ", 3},  // 28 minutes
                        Case{"digest2_sample1.obs", "", 1000}}) {                  // 30 minutes from F51
    SCOPED_TRACE(c.file);
    if (!LoadNeocpLike(c.file, c.designation, c.lines)) GTEST_SKIP() << "obs/neocp_like not found";
    std::string log;
    EXPECT_EQ(SelectTripletAndDetermine(ViewFitRun(m_view).Run(), log, 0), -1) << log;
    EXPECT_EQ(PickedCount(m_view), 0);
    EXPECT_EQ(m_view.m_session.Fit().m_nCalcState, kCalcPreliminaryFailed);
  }
}

TEST(TripletScore, ImpossibleOrbitsAreNeitherKeptNorCountedAndTheScoreIsTheNeighboursMeanResidual) {
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  CDetermination view;
  DetClass* det = view.m_pDetClass;
  // Nightly observations, residuals (RA, Dec) in arcsec; picks 1, 3, 5.
  const double res[8][2] = {{9, 0}, {0, 0}, {1, -2}, {0, 0}, {3, 1}, {0, 0}, {-4, 0}, {50, 50}};
  det->m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(9, sizeof(ObservationRecord)));
  det->m_nObsCount = 8;
  for (int i = 0; i < 8; ++i) {
    ObservationRecord& o = det->m_pOrbObs[i];
    o.m_dJdTt = o.m_dJdUtc = 2460000.5 + (i < 7 ? 2.0 * i : 14.5);
    o.m_dResRa = res[i][0] / kSupportRadToArcsec;
    o.m_dResDec = res[i][1] / kSupportRadToArcsec;
    o.m_bPicked = (i == 1 || i == 3 || i == 5) ? 1 : 0;
  }
  det->m_pOrbObs[8].m_dJdUtc = -1.0;
  det->m_pOrbObs[6].m_bByHand = det->m_pOrbObs[6].m_bRejected = 1;  // not counted
  struct Case {
    double q, e, T;
    int asteroidForm;
    int accepted;
  };
  const Case cases[] = {
      {0.004, 0.5, 2460000, 0, 0},  {1.0, 120, 2460000, 0, 0},  {0.5, 0.9998, 2460000, 0, 0},  // a = 2500 AU
      {1.0, 0.5, -1, 0, 0},         {1.0, 1.2, 2460000, 1, 0},  {1.0, 1.2, 2460000, 0, 1},
      {1.0, 0.5, 2460000, 0, 1},
  };
  for (const Case& c : cases) {
    ElementBlock& el = view.m_session.Context().m_state.m_el;
    el.m_dQ = c.q, el.m_dE = c.e, el.m_dT = c.T;
    view.m_session.Context().m_state.m_bAsteroid = c.asteroidForm;
    TripletCandidate candidates[kTripletCandidatesMax];
    int stored = 0, accepted = 0;
    EXPECT_EQ(ScoreTriplet(ViewFitRun(view).Run(), 1, 3, 5, 0, candidates, stored, accepted), c.accepted);
    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(stored, c.accepted);
    // Window: picks at days 2..10, half-width 4: observations 0, 2, 4 (6 by hand, 7 at day 14.5 outside).
    if (c.accepted) {
      EXPECT_DOUBLE_EQ(candidates[0].score, (9.0 + 2.0 + 3.0) / 3.0);
    }
  }
}

// Records the progress texts the search shows.
class ProgressView : public CDetermination {
public:
  void ShowCalcLogProgress(const char* text) override {
    if (text) m_texts.push_back(text);
  }
  std::vector<std::string> m_texts;
};

TEST(TripletSearch, AnArcWithoutAnyOrbitTriesNarrowSpacingsAndEndsWithNoPicks) {
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  ProgressView view;
  // Three nights, and three more ten weeks later, of a point that never
  // moves while the observer goes round the Sun: no preliminary orbit
  // through any three of them, and no wide spacing to try.
  const double days[] = {0, 1, 2, 70, 71, 72};
  const int n = 6;
  DetClass* det = view.m_pDetClass;
  det->m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(n + 1, sizeof(ObservationRecord)));
  det->m_nObsCount = n;
  for (int i = 0; i < n; ++i) {
    ObservationRecord& o = det->m_pOrbObs[i];
    o.m_dJdTt = o.m_dJdUtc = 2460000.5 + days[i];
    o.m_dRa = 1.0;
    o.m_dDec = 0.3;
    const double l = 0.0172 * days[i];
    o.m_dSun[0] = -std::cos(l), o.m_dSun[1] = -std::sin(l) * 0.917, o.m_dSun[2] = -std::sin(l) * 0.398;
  }
  det->m_pOrbObs[n].m_dJdUtc = -1.0;
  det->m_pOrbObs[4].m_bPicked = 1;
  view.m_nPicked = 1;
  std::string log;
  EXPECT_EQ(SelectTripletAndDetermine(ViewFitRun(view).Run(), log, 0), -1);
  EXPECT_EQ(view.m_session.Fit().m_nCalcState, kCalcPreliminaryFailed);
  EXPECT_EQ(PickedCount(view), 0);
  EXPECT_EQ(view.m_nPicked, 0);
  EXPECT_TRUE(log.empty()) << log;
  ASSERT_FALSE(view.m_texts.empty());
  EXPECT_EQ(view.m_texts.front(), "3観測を選定して暫定軌道を決定中…");
  auto shown = [&view](const std::string& text) {
    return std::find(view.m_texts.begin(), view.m_texts.end(), text) != view.m_texts.end();
  };
  EXPECT_TRUE(shown("広い間隔の3点が作れないため、狭い間隔で探索中…"));
  // Two clusters, each its middle, first and last member: 20 triplets.
  EXPECT_TRUE(shown("3観測の組み合わせを総当たりで探索中… 1/20"));
  EXPECT_TRUE(shown("3観測の組み合わせを総当たりで探索中… 17/20"));
}

TEST_F(Procedures, TripletSearchWithTwoUsableObservationsChangesNothing) {
  if (!LoadDw("2023 02 26", "2023 02 26")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  DetClass* det = m_view.m_pDetClass;
  for (int i = 2; i < det->m_nObsCount; ++i) det->m_pOrbObs[i].m_bByHand = det->m_pOrbObs[i].m_bRejected = 1;
  det->m_pOrbObs[0].m_bPicked = 1;
  const int state = m_view.m_session.Fit().m_nCalcState;
  std::string log;
  EXPECT_EQ(SelectTripletAndDetermine(ViewFitRun(m_view).Run(), log, 0), -1);
  EXPECT_EQ(det->m_pOrbObs[0].m_bPicked, 1);
  EXPECT_EQ(m_view.m_session.Fit().m_nCalcState, state);
  EXPECT_TRUE(log.empty());
}

// The first, middle and last observation of 2023 DW's first three nights
// (the object 0.07 AU away) give the Gauss iteration no distance: the click
// on the third runs the automatic search of picks, whose orbit fits the
// three nights; with no other usable observation the search finds none
// either, and the user's picks stay with the advice in the log.
TEST_F(Procedures, ThirdPickWithoutAnOrbitIsChosenAgainBySearch) {
  struct Case {
    const char* name;
    bool othersUsable;
    int state;
    const char* logged;
  };
  const Case cases[] = {
      {"other observations usable", true, kCalcPreliminary, kLogPicksRepicked},
      {"only the picks usable", false, kCalcPreliminaryFailed, kLogPicksWithoutOrbit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!LoadDw("2023 02 26", "2023 02 28")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
    DetClass* det = m_view.m_pDetClass;
    ASSERT_EQ(det->m_nObsCount, 43);
    const std::vector<int> mine = {0, 21, 42};
    for (int i = 0; i < det->m_nObsCount && !c.othersUsable; ++i)
      if (std::find(mine.begin(), mine.end(), i) == mine.end()) det->m_pOrbObs[i].m_bByHand = det->m_pOrbObs[i].m_bRejected = 1;
    m_view.m_strCalcLog.clear();
    for (int i : mine) OnObsListClick(m_view, i, nullptr);
    EXPECT_EQ(m_view.m_session.Fit().m_nCalcState, c.state);
    EXPECT_EQ(m_view.m_nPicked, 3);
    std::vector<int> picked;
    for (int i = 0; i < det->m_nObsCount; ++i)
      if (det->m_pOrbObs[i].m_bPicked) picked.push_back(i);
    ASSERT_EQ(picked.size(), 3u);
    EXPECT_NE(m_view.m_strCalcLog.find(c.logged), std::string::npos) << m_view.m_strCalcLog;
    if (c.state == kCalcPreliminaryFailed) {
      EXPECT_EQ(picked, mine);
      EXPECT_EQ(m_view.ResultWindow()->GetText(), kMsgPickFailed);
      continue;
    }
    EXPECT_NE(picked, mine);
    EXPECT_NE(m_view.m_strCalcLog.find("暫定軌道決定: 2023/"), std::string::npos) << m_view.m_strCalcLog;
    // The element pane says, under the elements, whose three observations they are.
    const std::string pane = m_view.ResultWindow()->GetText();
    const std::string notice = std::string("\r\n") + kLogPicksRepicked;
    ASSERT_GE(pane.size(), notice.size());
    EXPECT_EQ(pane.substr(pane.size() - notice.size()), notice);
    // Two-body, from three of them: every observation of the three nights within 10".
    double worst = 0;
    for (int i = 0; i < det->m_nObsCount; ++i) worst = std::max(worst, LargerResidualArcsec(det->m_pOrbObs[i]));
    std::printf("repicked %d %d %d: worst residual %.2f\"\n", picked[0], picked[1], picked[2], worst);
    EXPECT_LT(worst, 10.0);
  }
}

TEST_F(Procedures, AutomaticImprovementStopsAfterItsFirstStepWhenAutoStopIsSwitchedOn) {
  if (!LoadDw("2023 02 26", "2023 03 11")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  PreliminaryFromSearch();
  EngineParts* engine = &m_view.m_session.Parts();
  m_view.SetAutoStopCheck(1);
  OnAutoImprove(m_view);
  EXPECT_EQ(m_view.m_ops, (std::vector<std::string>{"start [自動]改良 開始", "end [自動]改良 終了(自動停止) 0"}));
  EXPECT_EQ(m_clicking.m_dialogs.m_nOpened, 1);
  EXPECT_EQ(engine->busy.m_hCancelDlg, nullptr);  // closed with the run
  EXPECT_EQ(engine->fit.m_dStopResidual, engine->fit.m_dMeanResidual);
  EXPECT_EQ(engine->busy.m_bBusy, 0);
  EXPECT_EQ(engine->busy.m_bAutoRunning, 0);
  EXPECT_EQ(engine->busy.m_nCancel, 0);
  EXPECT_EQ(m_view.m_bImproveButtonsEnabled, 1);

  // The next run goes on until the mean residual falls below the last stop.
  const double firstStop = engine->fit.m_dStopResidual;
  m_view.m_ops.clear();
  OnAutoImprove(m_view);
  EXPECT_EQ(m_view.m_ops.back(), "end [自動]改良 終了(自動停止) 0");
  EXPECT_LT(engine->fit.m_dStopResidual, firstStop);
}

TEST_F(Procedures, CancelInsideAStepEndsTheAutomaticRunAndOtherCommandsWaitForIt) {
  if (!LoadDw("2023 02 26", "2023 03 11")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  PreliminaryFromSearch();
  EngineParts* engine = &m_view.m_session.Parts();
  m_clicking.m_nClickAt = m_clicking.m_pumps + 5;  // inside the first step's integration
  OnAutoImprove(m_view);
  EXPECT_EQ(m_view.m_ops, (std::vector<std::string>{"start [自動]改良 開始", "end [自動]改良 終了(中止) 0"}));
  EXPECT_EQ(engine->context.m_strMessage, kMsgCancelledByButton);
  // The stopped run's message is what the view's result pane shows.
  EXPECT_EQ(m_view.ResultWindow()->GetText(), kMsgCancelledByButton);
  EXPECT_EQ(engine->busy.m_bBusy, 0);
  EXPECT_EQ(engine->busy.m_bAutoRunning, 0);
  EXPECT_EQ(engine->busy.m_nCancel, 0);
  EXPECT_EQ(m_view.m_bImproveButtonsEnabled, 1);

  // Afterwards the manual command runs.
  m_view.m_ops.clear();
  OnManualImprove(m_view);
  EXPECT_EQ(m_view.m_ops, (std::vector<std::string>{"start [手動]改良 開始", "end [手動]改良 終了 0"}));
  EXPECT_EQ(engine->fit.m_nCalcState, kCalcImprovedPerturbed);
}

TEST_F(Procedures, AFailedStepEndsTheRunAsAnErrorAndLeavesNoCancelBehind) {
  if (!LoadDw("2023 02 26", "2023 03 11")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  PreliminaryFromSearch();
  DetClass* det = m_view.m_pDetClass;
  for (int i = 0; i < det->m_nObsCount; ++i) det->m_pOrbObs[i].m_bByHand = det->m_pOrbObs[i].m_bRejected = 1;
  OnAutoImprove(m_view);
  ASSERT_EQ(m_view.m_ops.size(), 2u);
  EXPECT_EQ(m_view.m_ops[1].rfind("end [自動]改良 終了(エラー) -", 0), 0u) << m_view.m_ops[1];
  EXPECT_EQ(m_view.ResultWindow()->GetText(), m_view.m_session.Context().m_strMessage);
  EXPECT_FALSE(m_view.m_session.Context().m_strMessage.empty());
  EXPECT_EQ(m_view.m_session.Busy().m_nCancel, 0);

  // The next caller that holds no guard of its own is not cancelled at once.
  for (int i = 0; i < det->m_nObsCount; ++i) det->m_pOrbObs[i].m_bByHand = 0;
  std::string log;
  EnableAllObservations(ViewFitRun(m_view).Run(), log);
  EXPECT_EQ(log, FormatC("  全観測を有効化: 有効%d個\r\n", det->m_nObsCount));
  EXPECT_EQ(IterateImprovement(ViewFitRun(m_view).Run(), EpochFieldsJd(m_view), 2, log, 1), 0) << log;
}

// The most display columns of a line (a character outside ASCII two), and
// the text without its line ends.
size_t WidestLineColumns(const std::string& text) {
  size_t most = 0, columns = 0;
  for (unsigned char c : text) {
    if (c == '\n') columns = 0;
    else if (c < 0x80) columns += c == '\r' ? 0 : 1;
    else if ((c & 0xC0) != 0x80) columns += 2;
    most = std::max(most, columns);
  }
  return most;
}

std::string WithoutLineEnds(std::string text) {
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

// A failed step's message goes to the result pane in lines of its width (80
// columns, a kanji two): the repeated restarts' first line is some 100, the
// longest message a step ends with. The engine's message keeps its lines.
TEST(StepFailure, TheMessageIsBrokenToTheResultPanesWidth) {
  RunNote repeated;
  repeated.kind = RunNoteKind::RestartsRepeated;
  repeated.time = 2461234.25;
  const std::string message = RunNoteText(repeated);
  const std::string shown = StepFailurePaneText(message);
  EXPECT_GT(WidestLineColumns(message), 80u) << message;
  EXPECT_LE(WidestLineColumns(shown), 80u) << shown;
  EXPECT_EQ(WithoutLineEnds(shown), WithoutLineEnds(message));
}

// The same through the manual command: a step refused for elements that are
// no numbers shows its message of some 130 columns in the pane in lines of
// at most 80, the words as the engine's message has them.
TEST_F(Procedures, AManualStepsFailureIsShownInThePanesWidth) {
  if (!LoadDw("2023 02 26", "2023 03 11")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  PreliminaryFromSearch();
  m_view.m_session.Context().m_state.m_el.m_dQ = std::nan("");
  OnManualImprove(m_view);
  const std::string& message = m_view.m_session.Context().m_strMessage;
  ASSERT_EQ(message.rfind(kMsgElementsNotFinite, 0), 0u) << message;
  const std::string shown = m_view.ResultWindow()->GetText();
  EXPECT_GT(WidestLineColumns(message), 80u) << message;
  EXPECT_LE(WidestLineColumns(shown), 80u) << shown;
  EXPECT_EQ(WithoutLineEnds(shown), WithoutLineEnds(message));
  EXPECT_EQ(m_view.m_session.Busy().m_bBusy, 0);
}

TEST_F(Procedures, IterationKeepsGoingOnlyWhenAskedTo) {
  if (!LoadDw("2023 02 26", "2023 03 11")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  PreliminaryFromSearch();
  const double x = EpochFieldsJd(m_view);
  std::string log;
  ASSERT_EQ(IterateImprovement(ViewFitRun(m_view).Run(), x, 12, log, 0), 0) << log;
  const int early = CountOf(log, "  反復 ");
  EXPECT_LT(early, 12) << log;  // converged, then two iterations without a gain
  log.clear();
  ASSERT_EQ(IterateImprovement(ViewFitRun(m_view).Run(), x, 4, log, 1), 0) << log;
  EXPECT_EQ(CountOf(log, ": 平均残差 "), 4) << log;
  EXPECT_NE(log.find("(反復4回, 平均残差 "), std::string::npos) << log;

  m_view.m_session.Busy().m_nCancel = 1;
  EXPECT_EQ(IterateImprovement(ViewFitRun(m_view).Run(), x, 4, log, 1), kEngineCancelled);
  m_view.m_session.Busy().m_nCancel = 0;
}

// An observer that keeps what a run told it.
class RecordingObserver : public FitObserver {
public:
  void ShowProgress(const char*) override { ++m_progress; }
  void LogEntry(const std::string& text) override { m_log += text; }
  void ResidualsChanged(bool) override { ++m_residuals; }
  void ScrollTo(int) override {}
  void StepUsed(double) override {}
  void NonGravChanged() override {}
  void UncertaintiesChanged(const AreaToMassEstimate&, int) override {}
  void ImprovementResultChanged(int) override {}
  void PicksChanged(int count) override { m_picks = count; }
  void PreliminaryOrbitFound() override {}
  void EpochProposed(double jdTT) override { m_proposed = jdTT; }
  void EpochFieldsChanged(std::optional<double>) override {}
  void IntegrationStarted() override {}
  void CloseApproachesChanged(CloseApproachRecord*) override {}
  void Warning(const std::string& text) override { m_warnings.push_back(text); }
  int m_progress = 0, m_residuals = 0, m_picks = -1;
  double m_proposed = 0;
  std::string m_log;
  std::vector<std::string> m_warnings;
};

// The search and the staged iteration on plain options and an observer of
// their own leave the view's controls alone and reach the bits the view's
// own run reaches, the epoch read back from the Epoch fields included.
TEST_F(Procedures, RunOnPlainOptionsMatchesTheViewsRunBitForBit) {
  if (!LoadDw("2023 02 26", "2023 03 11")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  RecordingObserver observer;
  FitRun run{&m_view.m_session, FitOptions{}, &observer};
  run.options.quietRun = 1;
  run.options.automaticStep = 1;  // as the view's step combo box on "自動"
  run.options.stepDays = 0.0;
  std::string log;
  ASSERT_EQ(SelectTripletAndDetermine(run, log, 0), 0) << log;
  EXPECT_EQ(observer.m_picks, 3);
  EXPECT_EQ(run.options.epochJdTT, EpochFieldsWrittenFrom(observer.m_proposed).jdTT);
  std::string year, month, day;  // the run's fields show what the view's would: a failed first step puts them back
  EpochFieldTexts(observer.m_proposed, year, month, day);
  const EpochFieldValues read = ReadImprovementEpochFields(year, month, day);
  EXPECT_EQ(run.options.epochFields.year, read.year);
  EXPECT_EQ(run.options.epochFields.day, read.day);
  EXPECT_EQ(m_view.m_nPicked, 0);
  EXPECT_EQ(m_view.m_strEpochFields[2], "");
  run.session->Fit().m_bPerturbations = 1;
  ASSERT_EQ(IterateImprovement(run, run.options.epochJdTT, 4, log, 1), 0) << log;
  EXPECT_GT(observer.m_progress, 4);
  EXPECT_EQ(observer.m_residuals, 0);  // quiet

  CDetermination view(false);
  ASSERT_GT(LoadSessionObservations(view, s_dir + "cut.txt", s_stationsFile), 0);
  std::string viewLog;
  ASSERT_EQ(SelectTripletAndDetermine(ViewFitRun(view).Run(), viewLog, 0), 0) << viewLog;
  const double x = EpochFieldsJd(view);
  EXPECT_EQ(x, run.options.epochJdTT);
  view.m_session.Fit().m_bPerturbations = 1;
  view.m_bQuietRun = 1;
  ASSERT_EQ(IterateImprovement(ViewFitRun(view).Run(), x, 4, viewLog, 1), 0) << viewLog;
  EXPECT_EQ(viewLog, log);
  const ElementBlock& a = run.session->Context().m_state.m_el;
  const ElementBlock& b = view.m_session.Context().m_state.m_el;
  const double ea[] = {a.m_dEpoch, a.m_dT, a.m_dPeri, a.m_dNode, a.m_dIncl, a.m_dQ, a.m_dE};
  const double eb[] = {b.m_dEpoch, b.m_dT, b.m_dPeri, b.m_dNode, b.m_dIncl, b.m_dQ, b.m_dE};
  for (int k = 0; k < 7; ++k) EXPECT_EQ(ea[k], eb[k]) << k;
  EXPECT_EQ(run.session->Fit().m_dMeanResidual, view.m_session.Fit().m_dMeanResidual);
}

TEST_F(Procedures, IterationShowsItsStepAndTheWorstObservationUnlessQuiet) {
  if (!LoadDw("2023 02 26", "2023 03 11")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  PreliminaryFromSearch();
  const double x = EpochFieldsJd(m_view);
  const DetClass* det = m_view.m_pDetClass;
  // The engine itself shows nothing, as in the automatic procedures.
  m_view.m_session.Busy().m_bAutoRunning = m_view.m_session.Fit().m_bAutoStop = 1;
  for (const int quiet : {1, 0}) {
    SCOPED_TRACE(quiet);
    m_view.m_bQuietRun = quiet;
    m_view.m_bResidualsShown = 0;
    m_view.m_scrolls.clear();
    m_view.SetStepUsedText("");
    std::string log;
    ASSERT_EQ(IterateImprovement(ViewFitRun(m_view).Run(), x, 2, log, 1), 0) << log;
    if (quiet) {
      EXPECT_TRUE(m_view.m_scrolls.empty());
      EXPECT_EQ(m_view.StepUsedText(), "");
      EXPECT_EQ(m_view.m_bResidualsShown, 0);
      continue;
    }
    EXPECT_EQ(m_view.m_bResidualsShown, 1);
    EXPECT_EQ(m_view.StepUsedText(), StepUsedLabelText(m_view.m_session.Context().m_state.m_dStep));
    // Scrolled to the used observation with the largest residual component after each iteration.
    int worst = -1;
    double largest = 0;
    for (int i = 0; i < det->m_nObsCount; ++i) {
      const ObservationRecord& o = det->m_pOrbObs[i];
      const double d = std::max(std::fabs(o.m_dResRa), std::fabs(o.m_dResDec));
      if (!o.m_bRejected && !o.m_nUnknownStation && d > largest) largest = d, worst = i;
    }
    ASSERT_EQ(m_view.m_scrolls.size(), 2u);
    EXPECT_EQ(m_view.m_scrolls.back(), worst);
  }
  m_view.m_session.Busy().m_bAutoRunning = m_view.m_session.Fit().m_bAutoStop = 0;
}

// An observation the correction cannot use makes every step ask to be redone.
TEST_F(Procedures, ManualImprovementExplainsTwelveRedoneStepsInTheLog) {
  if (!LoadDw("2023 02 26", "2023 03 11")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  PreliminaryFromSearch();
  m_view.m_pDetClass->m_pOrbObs[5].m_dRa = std::nan("");
  OnManualImprove(m_view);
  const std::string& log = m_view.m_strCalcLog;
  EXPECT_NE(log.find(m_view.m_session.Fit().m_strPendingNote + kMsgPressManualAgain), std::string::npos) << log;
  EXPECT_EQ(m_view.m_nResultPage, 1);
  EXPECT_NE(m_view.m_nResultPage, 0);
  EXPECT_EQ(m_view.m_ops.back(), FormatC("end [手動]改良 終了 %d", kEngineRedoStep));
  EXPECT_EQ(m_view.m_session.Busy().m_bBusy, 0);
}

TEST_F(Procedures, IterationGivesUpOnAnOrbitThatStaysDegreesOff) {
  if (!LoadDw("2023 02 26", "2023 03 11")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  PreliminaryFromSearch();
  ElementBlock& el = m_view.m_session.Context().m_state.m_el;
  el.m_dNode += 2.0;
  el.m_dPeri -= 1.0;
  const ElementBlock wrong = el;
  std::string log;
  ASSERT_EQ(IterateImprovement(ViewFitRun(m_view).Run(), EpochFieldsJd(m_view), 40, log, 0), 0) << log;
  EXPECT_EQ(CountOf(log, ": 平均残差 "), 3) << log;
  EXPECT_NE(log.find("  → 3反復しても平均残差が"), std::string::npos) << log;
  // The orbit the last correction left is measured, and may be put back
  // for a better one, before the closing line.
  const size_t hopeless = log.find("度のままなので、この3点は見込みなしと判断します\r\n");
  ASSERT_NE(hopeless, std::string::npos) << log;
  EXPECT_NE(log.find("  → この段階の改良を終了(反復3回, ", hopeless), std::string::npos) << log;

  // Keeping going, it does not give up.
  el = wrong;
  log.clear();
  ASSERT_EQ(IterateImprovement(ViewFitRun(m_view).Run(), EpochFieldsJd(m_view), 4, log, 1), 0) << log;
  EXPECT_EQ(CountOf(log, ": 平均残差 "), 4) << log;
  EXPECT_EQ(log.find("見込みなし"), std::string::npos) << log;
}

TEST_F(Procedures, ManualImprovementTwoBodyAndWithAStoppedCorrection) {
  if (!LoadDw("2023 02 26", "2023 03 11")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  PreliminaryFromSearch();
  EngineParts* engine = &m_view.m_session.Parts();
  engine->fit.m_bPerturbations = 0;
  OnManualImprove(m_view);
  EXPECT_EQ(engine->fit.m_nCalcState, kCalcImprovedTwoBody);
  EXPECT_EQ(m_view.m_ops, (std::vector<std::string>{"start [手動]改良 開始", "end [手動]改良 終了 0"}));
  EXPECT_EQ(engine->busy.m_bBusy, 0);

  engine->fit.m_bPerturbations = 1;
  OnManualImprove(m_view);
  engine->fit.m_bCorrectionStopped = 1;
  OnManualImprove(m_view);
  EXPECT_EQ(engine->fit.m_nCalcState, kCalcImprovedPerturbed);
  EXPECT_NE(m_view.m_strCalcLog.find(kMsgCorrectionStopped), std::string::npos);
  EXPECT_EQ(m_view.m_nResultPage, 1);
  EXPECT_NE(m_view.m_nResultPage, 0);
  EXPECT_NE(m_view.m_nResultPage, 0);
}

TEST_F(Procedures, ManualImprovementIsIgnoredWhileTheEngineIsBusy) {
  if (!LoadDw("2023 02 26", "2023 03 11")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  PreliminaryFromSearch();
  const ElementBlock before = m_view.m_session.Context().m_state.m_el;
  for (int* flag : {&m_view.m_session.Busy().m_bBusy, &m_view.m_session.Busy().m_bAutoRunning}) {
    *flag = 1;
    OnManualImprove(m_view);
    OnAutoImprove(m_view);
    *flag = 0;
  }
  EXPECT_TRUE(m_view.m_ops.empty());
  EXPECT_EQ(m_view.m_session.Context().m_state.m_el.m_dT, before.m_dT);
}

// A clock that moves one millisecond each time it is read.
class CreepingClock : public EngineClock {
public:
  uint32_t TickMs() override { return m_now++; }
  void SleepMs(uint32_t ms) override { m_now += ms; }
  uint32_t m_now = 1000;
};

class DialogThatNeverComesUp : public CancelDialogService {
public:
  void Open(BusyState&, int*) override { ++m_nOpened; }
  void PostClose(BusyState&, void*) override {}
  bool IsLiveWindow(void*) const override { return false; }
  int m_nOpened = 0;
};

TEST_F(Procedures, AutomaticImprovementWaitsForTheCancelDialogAtMostTwoSeconds) {
  if (!LoadDw("2023 02 26", "2023 03 11")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  PreliminaryFromSearch();
  DialogThatNeverComesUp dialogs;
  SetCancelDialogs(&dialogs);
  CreepingClock clock;
  m_view.m_session.SetClock(&clock);
  m_view.SetAutoStopCheck(1);
  OnAutoImprove(m_view);
  m_view.m_session.SetClock(nullptr);
  EXPECT_EQ(dialogs.m_nOpened, 1);
  EXPECT_EQ(m_view.m_ops.back(), "end [自動]改良 終了(自動停止) 0");
  EXPECT_GE(clock.m_now, 1000u + 2000u);
  EXPECT_LT(clock.m_now, 1000u + 2000u + 2000u);  // the wait, and about 1200 reads of the step itself
}

TEST_F(Procedures, NonGravitationalTrialStartsFromTheSnapshotAndTheSnapshotBringsTheOrbitBack) {
  if (!LoadDw("2023 02 26", "2023 03 11")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  PreliminaryFromSearch();
  const double x = EpochFieldsJd(m_view);
  std::string log;
  ASSERT_EQ(IterateImprovement(ViewFitRun(m_view).Run(), x, 20, log, 0), 0);
  EngineParts& engine = m_view.m_session.Parts();
  SolutionSnapshot snap;
  SaveSolution(ViewFitRun(m_view).Run(), snap);
  const ElementBlock gravityOnly = engine.context.m_state.m_el;

  log.clear();
  const int r = TryNonGravModel(ViewFitRun(m_view).Run(), 1, snap, x, log);
  EXPECT_EQ(log.rfind("── 薮下理論(CO・N2) の昇華を仮定して解いてみます ──\r\n", 0), 0u) << log;
  EXPECT_EQ(r, 0) << log;
  EXPECT_NE(log.find("  反復 1: 平均残差 "), std::string::npos) << log;
  EXPECT_EQ(engine.context.m_settings.m_bNonGrav, 1);
  EXPECT_EQ(engine.context.m_settings.m_bNonGravA3, 0);
  EXPECT_EQ(engine.context.m_settings.m_nNonGravModel, 1);
  EXPECT_EQ(m_view.NonGravChecked(), 1);
  EXPECT_EQ(m_view.m_nNonGravModelSelection, 1);

  RestoreSolution(ViewFitRun(m_view).Run(), snap);
  EXPECT_EQ(engine.context.m_settings.m_bNonGrav, 0);
  EXPECT_EQ(m_view.NonGravChecked(), 0);
  EXPECT_EQ(engine.context.m_state.m_el.m_dT, gravityOnly.m_dT);
  EXPECT_EQ(engine.context.m_state.m_el.m_dQ, gravityOnly.m_dQ);
  EXPECT_EQ(engine.fit.m_dMeanResidual, snap.meanResidual);
}

// ---- distance scan ----

TEST_F(Procedures, DistanceScanFindsAnOrbitForAThreeHourTracklet) {
  if (!LoadTracklet("     K21V32W")) GTEST_SKIP() << "obs/neocp_like/digest2_three-hr-tracklets.obs not found";
  TheApp().m_bDeveloper = 1;
  m_clicking.m_keys[static_cast<int>(UiKey::Shift)] = true;
  OnManualImprove(m_view);  // Shift in developer mode: the scan
  TheApp().m_bDeveloper = 0;
  m_clicking.m_keys[static_cast<int>(UiKey::Shift)] = false;
  const std::string& log = m_view.m_strCalcLog;
  EXPECT_NE(log.find("【距離走査による初期軌道決定(試作)】\r\n  有効観測 5個 / 弧 0.1日"), std::string::npos) << log;
  EXPECT_NE(log.find("(あてはめ 5個・窓±0.3日)"), std::string::npos) << log;
  EXPECT_NE(log.find("この解を画面に設定しました。"), std::string::npos) << log;
  // Twelve distances of the coarse grid from 0.002 AU to 0.032 AU, seven of
  // the fine one; every trial of the 12 × 13 + 7 × 7 counted once; the
  // trials themselves write nothing into the log.
  EXPECT_EQ(CountOf(log, "  [1段] ρ="), 12);
  EXPECT_EQ(CountOf(log, "  [2段] ρ="), 7);
  EXPECT_NE(log.find("  [1段] ρ=0.00200 AU : "), std::string::npos);
  EXPECT_NE(log.find("  [1段] ρ=0.03200 AU : "), std::string::npos);
  int evaluated = 0, skipped = 0;
  const size_t result = log.find("【距離走査の結果】評価 ");
  ASSERT_NE(result, std::string::npos);
  ASSERT_EQ(std::sscanf(log.c_str() + result + std::strlen("【距離走査の結果】評価 "), "%d候補(場違いで省略 %d)", &evaluated,
                        &skipped),
            2);
  EXPECT_EQ(evaluated + skipped, 12 * 13 + 7 * 7);
  EXPECT_EQ(CountOf(log, "元期を観測期間の手前"), 0);
  EXPECT_EQ(m_view.m_ops, (std::vector<std::string>{"start [距離走査]開始", "end [距離走査]終了 0"}));
  const EngineParts& engine = m_view.m_session.Parts();
  const size_t at = log.find("平均残差 ", log.find("【距離走査の結果】"));
  ASSERT_NE(at, std::string::npos);
  EXPECT_NEAR(engine.fit.m_dMeanResidual, std::atof(log.c_str() + at + std::strlen("平均残差 ")), 0.001);
  EXPECT_GE(engine.context.m_state.m_el.m_dQ, 0.2);
  EXPECT_LE(engine.context.m_state.m_el.m_dE, 0.9);
  EXPECT_EQ(engine.busy.m_bBusy, 0);
  EXPECT_EQ(engine.busy.m_bAutoRunning, 0);
  // The best trial is a start the improvement takes to the tracklet's noise.
  m_view.m_session.Fit().m_bPerturbations = 1;
  std::string stage;
  WriteEpochFields(&m_view, engine.context.m_state.m_el.m_dEpoch);
  ASSERT_EQ(IterateImprovement(ViewFitRun(m_view).Run(), EpochFieldsJd(m_view), 20, stage, 1), 0) << stage
      << engine.context.m_strMessage;
  EXPECT_LT(engine.fit.m_dMeanResidual, 2.0) << stage;  // 1.28" measured
}

TEST_F(Procedures, DistanceScanStoppedByEscKeepsTheUsersOrbit) {
  if (!LoadDw("2023 02 26", "2023 02 26")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  PreliminaryFromSearch();
  DetClass* det = m_view.m_pDetClass;
  // A file that gives every observation one observer position: the Earth's
  // velocity stands in for the observer's.
  for (int i = 1; i < det->m_nObsCount; ++i)
    for (int k = 0; k < 3; ++k) det->m_pOrbObs[i].m_dSun[k] = det->m_pOrbObs[0].m_dSun[k];
  const ElementBlock before = m_view.m_session.Context().m_state.m_el;
  const double resRa = det->m_pOrbObs[3].m_dResRa;
  m_clicking.m_keys[static_cast<int>(UiKey::Escape)] = true;
  RunDistanceScan(m_view);
  m_clicking.m_keys[static_cast<int>(UiKey::Escape)] = false;
  const std::string& log = m_view.m_strCalcLog;
  EXPECT_NE(log.find("  ※観測者速度は地球中心の暦で代用しました(トラックレットが短すぎる)\r\n"), std::string::npos);
  EXPECT_NE(log.find("  [1段] ρ=0.00200 AU : 候補なし\r\n  --- Escキーにより中止しました ---\r\n"
                     "【距離走査の結果】格子内に評価できる候補がありませんでした。\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(m_view.m_ops.back(), "end [距離走査]終了 -1");
  EXPECT_EQ(m_view.m_session.Context().m_state.m_el.m_dT, before.m_dT);
  EXPECT_EQ(m_view.m_session.Context().m_state.m_el.m_dQ, before.m_dQ);
  EXPECT_EQ(det->m_pOrbObs[3].m_dResRa, resRa);
  EXPECT_EQ(m_view.m_session.Fit().m_nCalcState, kCalcPreliminary);
}

// Observations for the refusals of the scan: times (days) and station codes.
void MakeObservations(CDetermination& view, const std::vector<std::pair<double, const char*>>& obs) {
  DetClass* det = view.m_pDetClass;
  std::free(det->m_pOrbObs);
  det->m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(obs.size() + 1, sizeof(ObservationRecord)));
  for (size_t i = 0; i < obs.size(); ++i) {
    ObservationRecord& o = det->m_pOrbObs[i];
    o.m_dJdTt = o.m_dJdUtc = 2460000.5 + obs[i].first;
    o.m_dRa = 1.0 + 0.01 * obs[i].first;
    o.m_dDec = 0.2;
    std::snprintf(o.m_szStation, sizeof o.m_szStation, "%s", obs[i].second);
    o.m_dSun[0] = -1.0 + 0.017 * obs[i].first;
    o.m_dSun[1] = 0.1;
  }
  det->m_pOrbObs[obs.size()].m_dJdUtc = -1.0;
  det->m_nObsCount = static_cast<int>(obs.size());
}

TEST(DistanceScan, RefusesTooFewObservationsAndAMiddleObservationWithoutCompanions) {
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  RecordingView view;
  struct Case {
    std::vector<std::pair<double, const char*>> obs;
    const char* message;
  };
  const Case cases[] = {
      {{}, kMsgScanNoObservations},
      {{{0, "G96"}}, kMsgScanTooFew},
      {{{0, "G96"}, {0.01, "G96"}, {0.02, "G96"}, {0.03, "G96"}}, kMsgScanTooFew},
      {{{0, "G96"}, {0.01, "G96"}, {2, "F51"}, {4, "G96"}, {4.01, "G96"}}, kMsgScanFitFailed},
  };
  for (const Case& c : cases) {
    ui.m_messages.clear();
    MakeObservations(view, c.obs);
    RunDistanceScan(view);
    ASSERT_EQ(ui.m_messages.size(), 1u);
    EXPECT_EQ(ui.m_messages[0].text, c.message);
    EXPECT_TRUE(view.m_ops.empty());
    // The scan's own steps tell a run's observer, not the view that owns the engine.
    ui.m_messages.clear();
    RecordingObserver observer;
    FitRun run{&view.m_session, FitOptions{}, &observer};
    ScanGeometry g;
    EXPECT_FALSE(PrepareScanGeometry(run, g));
    EXPECT_EQ(observer.m_warnings, std::vector<std::string>{c.message});
    EXPECT_TRUE(ui.m_messages.empty());
  }
}

TEST(DistanceScan, FitsValueAndRateOfMinuteAndDayTracklets) {
  struct Case {
    std::vector<double> x;
    double p0, p1, p2;  // y = p0 + p1 x + p2 x²
    int result;
  };
  const Case cases[] = {
      {{-0.2, 0.0, 0.3}, 1.5, -0.25, 0.0, 0},                            // line, days
      {{-0.006, -0.003, 0.0, 0.003, 0.006}, 0.7, 0.021, 0.4, 0},        // parabola over 15 minutes
      {{-0.0104, -0.0052, 0.0, 0.0052, 0.0104, 0.0156}, 2.0, -1.3, 3.0, 0},
      {{0.5}, 1.0, 0.0, 0.0, -1},                                         // one point
      {{0.1, 0.1, 0.1, 0.1, 0.1}, 1.0, 0.0, 0.0, -1},                     // one time
      {{0.0, 0.0, 0.0}, 1.0, 0.0, 0.0, -1},                               // all at the middle time
      {{-0.0004, -0.0002, 0.0, 0.0002, 0.0004}, 0.9, 0.03, 2.0, 0},        // parabola over one minute
  };
  for (const Case& c : cases) {
    std::vector<double> y;
    for (double x : c.x) y.push_back(c.p0 + c.p1 * x + c.p2 * x * x);
    double value = 0, rate = 0;
    ASSERT_EQ(FitValueAndRate(c.x.data(), y.data(), static_cast<int>(c.x.size()), value, rate), c.result);
    if (c.result != 0) continue;
    EXPECT_NEAR(value, c.p0, 1e-12);
    EXPECT_NEAR(rate, c.p1, 1e-9);
  }
}

TEST(DistanceScan, TrialsOutsideTheAcceptedOrbitsAreRejectedWithoutAnIntegration) {
  OrbitSession session;
  FitRun run;
  run.session = &session;
  const double q0 = session.Context().m_state.m_el.m_dQ;
  const double k = 0.01720209895;
  struct Case {
    double r, speedFactor;  // perihelion distance, speed over the circular speed
  };
  // q = 2.1 AU (circular); e = 0.95 (perihelion speed √(1 + e) circular).
  for (const Case& c : {Case{2.1, 1.0}, Case{0.5, std::sqrt(1.95)}}) {
    const double pos[3] = {c.r, 0, 0}, vel[3] = {0, c.speedFactor * k / std::sqrt(c.r), 0};
    EXPECT_EQ(DistanceScanCost(run, 2460000.5, pos, vel), kScanRejected);
    EXPECT_EQ(session.Context().m_state.m_el.m_dQ, q0);  // nothing written
  }
}

}  // namespace

// The view's own operation log on 2023 DW: an automatic run whose first
// step re-scales the variation amounts and whose second (the last) does not
// lists that change in its end block, where the last step's notes no longer
// hold it; the manual step after it, which changes nothing, lists none.
TEST_F(Procedures, EndBlockListsTheAutomaticVariationChangesOfTheWholeRun) {
  CDeterminationDisplay view(false);
  if (!LoadDwInto(view, "2023 02 26", "2023 03 11")) GTEST_SKIP() << "obs/mpc80/neosjl_2023DW.txt not found";
  const std::string savedDataDir = TheApp().m_szDataDir;
  TheApp().m_szDataDir = s_dir;
  std::string log;
  ASSERT_EQ(SelectTripletAndDetermine(ViewFitRun(view).Run(), log, 0), 0) << log;
  view.m_session.Fit().m_bPerturbations = 1;
  view.OnOpLogToggle();
  // As a run that stopped at 2.0" leaves it: this one goes on below that.
  view.SetAutoStopCheck(1);
  view.m_session.Fit().m_bAutoStop = 1;
  view.m_session.Fit().m_dStopResidual = 2.0;
  OnAutoImprove(view);
  OnManualImprove(view);
  std::string text;
  EXPECT_TRUE(ReadWholeFile(view.m_strOpLogPath, text));
  view.OnOpLogToggle();
  TheApp().m_szDataDir = savedDataDir;

  const size_t autoEnd = text.find("=== [自動]改良 終了(自動停止) (result=0) ===\r\n");
  const size_t manualStart = text.find("=== [手動]改良 開始 ===", autoEnd);
  ASSERT_NE(manualStart, std::string::npos) << text;
  const std::string autoBlock = text.substr(autoEnd, manualStart - autoEnd);
  const std::string manualBlock = text.substr(text.find("=== [手動]改良 終了", manualStart));
  EXPECT_NE(autoBlock.find("\r\n変化量の自動変更: ※変分軌道が観測位置に与える変位が適正範囲(0.5\"〜20.0\")を外れていた(最大 "),
            std::string::npos)
      << autoBlock;
  EXPECT_NE(autoBlock.find("要素変化量を自動調整しました(3要素)。改良をやり直します\r\n"), std::string::npos);
  EXPECT_EQ(autoBlock.find("注記: "), std::string::npos) << "the last step had no note";
  EXPECT_EQ(CountOf(text, "要素変化量を自動調整しました"), 1);
  EXPECT_EQ(manualBlock.find("変化量の自動変更"), std::string::npos) << manualBlock;
}
