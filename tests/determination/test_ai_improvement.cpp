// The AI improvement from raw observation files, opened as the view opens
// them (no picks, no settings): its own preliminary orbit, the staged
// re-admission, the comet's non-gravitational comparison and the rejection
// passes; the short tracklet it must refuse; the busy guard and the caller's
// cancel in batch mode; the epoch option of developer mode on Apophis. Eros
// runs in the benchmark.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "determination/ai_session_run.h"
#include "determination/improvement_commands.h"
#include "determination/obs_loading.h"
#include "determination/session_obs_loading.h"
#include "determination/view_fit_run.h"
#include "engine/orbit_session.h"
#include "engine/ai_improvement.h"
#include "engine/improvement_procedures.h"
#include "platform/numbers.h"
#include "tests/determination/determination_test_support.h"
#include "tests/determination/quiet_session_hosts.h"
#include "tests/engine/solution_hash.h"

namespace {

// Every pumped event: the engine's guard as the window system would find it,
// a click on 手動(&I), and from the n-th event on the caller's cancel.
class WatchingUi : public HeadlessUiServices {
public:
  bool PumpOneEvent() override {
    HeadlessUiServices::PumpOneEvent();
    if (!m_pView) return false;
    EngineParts* engine = &m_pView->m_session.Parts();
    m_bGuardHeld = m_bGuardHeld && engine->busy.m_bBusy == 1;
    OnManualImprove(*m_pView);  // ignored while the run holds the engine
    m_bNonGravWithFixedE = m_bNonGravWithFixedE || (engine->context.m_settings.m_bNonGrav && m_pView->m_pDetClass->m_bFixEcc);
    if (m_nCancelAt > 0 && m_pumps >= m_nCancelAt) engine->busy.m_nCancel = 1;
    return false;
  }
  CDetermination* m_pView = nullptr;
  bool m_bGuardHeld = true;
  bool m_bNonGravWithFixedE = false;
  int m_nCancelAt = 0;
};

class AiImprovement : public DeterminationTest {
protected:
  void SetUp() override {
    DeterminationTest::SetUp();
    if (IsSkipped()) return;
    SetUi(&m_watching);
    SetCancelDialogs(&m_dialogs);
  }
  void TearDown() override {
    SetCancelDialogs(nullptr);
    SetUi(nullptr);
    DeterminationTest::TearDown();
  }
  // Opens the file's observations of 1960-2060 (the planetary file's span)
  // as the view does; false when the file is absent.
  bool Open(const std::string& relative) {
    const std::string path = TestDataPath(relative);
    if (path.empty() || !TestDataFileExists(path)) return false;
    m_view = std::make_unique<CDeterminationDisplay>();
    OpenObsFile(*m_view, File("ai.obs", ObservationLinesBetween(ReadTestFile(path), 1960, 2060)));
    m_view->m_nAiResult = -100;
    m_watching.m_pView = m_view.get();
    return m_view->m_session.Fit().m_nCalcState == kCalcLoaded;
  }
  // Thresholds of the rejection lines, in order ("6.0/5.0 2" with the iterations).
  std::vector<std::string> RejectionRounds() const {
    std::vector<std::string> rounds;
    const std::string& log = m_view->m_strCalcLog;
    const std::string head = "リジェクト 閾値";
    for (size_t p = log.find(head); p != std::string::npos; p = log.find(head, p + 1)) {
      double k = 0, j = 0;
      int n = 0;
      const std::string line = log.substr(p + head.size(), log.find('\n', p) - p - head.size());
      if (std::sscanf(line.c_str(), "%lf\"/%lf\"", &k, &j) == 2 && std::sscanf(line.substr(line.find("→ ")).c_str(),
                                                                              "→ %d", &n) == 1)
        rounds.push_back(FormatC("%.1f/%.1f %d", k, j, n));
    }
    return rounds;
  }

  WatchingUi m_watching;
  HeadlessCancelDialogs m_dialogs;
};

TEST_F(AiImprovement, ReachesAnImprovedOrbitBelowOneArcsecondFromTheRawFiles) {
  struct Case {
    const char* file;
    int minUsed;                   // observations left in the fit
    std::vector<const char*> chose;  // lines that tell what it chose
  };
  const Case cases[] = {
      // 2009-2015: the old observations set aside at first, taken back at once.
      {"obs/mpc80/orbfit_2015AB.obs", 37, {"段階改良: 残差が急増する", "段階拡張第1回: 残差10.0\"未満の"}},
      // 1973-2015.
      {"obs/mpc80/orbfit_1862.obs", 1250, {"段階改良: 残差が急増する", "リジェクト完了: 1820年以前6.0\"/以後2.0\""}},
      // Its first triplet leads nowhere; the second does.
      {"obs/mpc80/orbitfinder_6489.txt", 900, {"見込みなしと判断します", "別の3点で試します(2/7回目)"}},
      // A comet: gravity alone leaves 4.7"; the most volatile ice wins.
      {"obs/mpc80/orbitfinder_C_1998_P1.txt", 380, {"残差の所見: 2\"超の観測が", "→ CO2 を採用("}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!Open(c.file)) GTEST_SKIP() << c.file << " not found";
    OnAiImprove(*m_view);
    const EngineParts& engine = m_view->m_session.Parts();
    const std::string& log = m_view->m_strCalcLog;
    EXPECT_EQ(m_view->m_nAiResult, 0) << log;
    EXPECT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
    EXPECT_LT(engine.fit.m_dMeanResidual, 1.0) << log;
    EXPECT_GE(engine.fit.m_nUsedObs, c.minUsed) << log;
    for (const char* line : c.chose) EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    EXPECT_NE(log.find(std::string(kAiLogHeading) + "暫定軌道決定: "), std::string::npos) << log;
    EXPECT_NE(log.find("完了\r\n"), std::string::npos);
    EXPECT_EQ(log.find("誤った解"), std::string::npos);
    // The result in front, the buttons back, the engine no longer driven.
    EXPECT_EQ(m_view->GetSelection(kIdTabs), 0);
    EXPECT_TRUE(m_view->IsItemVisible(kIdResultEdit));
    EXPECT_TRUE(m_view->IsItemEnabled(kIdAiImprove));
    EXPECT_FALSE(EngineBusy(&engine.busy));
    EXPECT_EQ(m_view->m_pCalcLogProgress, nullptr);
    EXPECT_TRUE(m_watching.m_bGuardHeld);
    EXPECT_GT(m_watching.m_pumps, 0);
  }
  // The comet's model stays chosen.
  EXPECT_EQ(m_view->m_session.Context().m_settings.m_bNonGrav, 1);
  EXPECT_EQ(m_view->m_session.Context().m_settings.m_nNonGravModel, 2);
  EXPECT_EQ(m_dialogs.m_nOpened, 4);
}

// Developer mode, the only one that shows the button, turns on
// "元期をEpoch欄で指定する". The run's own triplet writes its proposal into the
// Epoch fields, which no one chose: Apophis's run in the window was held to
// it and reached another orbit than the same run with the option off.
TEST_F(AiImprovement, TheEpochOptionOfDeveloperModeLeavesTheRunsOwnOrbitAlone) {
  const char* file = "obs/mpc80/neosjl_99942.dat";
  uint64_t hashes[2] = {};
  for (int option = 0; option < 2; ++option) {
    if (!Open(file)) GTEST_SKIP() << file << " not found";
    m_view->m_session.Fit().m_bEpochFromField = option;
    OnAiImprove(*m_view);
    ASSERT_EQ(m_view->m_nAiResult, 0) << m_view->m_strCalcLog;
  m_watching.m_pView = nullptr;  // its pumps would click the idle view's 手動 meanwhile
    EXPECT_EQ(m_view->m_session.Fit().m_bEpochFromField, option);  // the user's setting is given back
    hashes[option] = SolutionHash(m_view->m_session.Parts(), *m_view->m_pDetClass);
  }
  EXPECT_EQ(hashes[1], hashes[0]);
}

// The user's thresholds of 1.0": from max(6, 2.5 × mean) down by one arcsecond
// a round, two iterations each, then three at the final threshold.
TEST_F(AiImprovement, RejectionThresholdsShrinkToTheUsersOwn) {
  if (!Open("obs/mpc80/orbfit_2015AB.obs")) GTEST_SKIP() << "obs/mpc80/orbfit_2015AB.obs not found";
  m_view->SetItemText(kIdRejectOld, "1.0");
  m_view->SetItemText(kIdRejectNew, "1.0");
  OnAiImprove(*m_view);
  ASSERT_EQ(m_view->m_nAiResult, 0) << m_view->m_strCalcLog;
  m_watching.m_pView = nullptr;  // its pumps would click the idle view's 手動 meanwhile
  std::vector<std::string> rounds = RejectionRounds();
  ASSERT_GE(rounds.size(), 6u) << m_view->m_strCalcLog;
  const std::vector<std::string> first = {"6.0/6.0 2", "5.0/5.0 2", "4.0/4.0 2", "3.0/3.0 2", "2.0/2.0 2", "1.0/1.0 3"};
  EXPECT_EQ(std::vector<std::string>(rounds.begin(), rounds.begin() + 6), first) << m_view->m_strCalcLog;
  const bool unchanged = m_view->m_strCalcLog.find("(除外の変更なし)") != std::string::npos;
  EXPECT_EQ(rounds.size(), unchanged ? 6u : 7u) << m_view->m_strCalcLog;
  EXPECT_NE(m_view->m_strCalcLog.find("リジェクト完了: 1820年以前1.0\"/以後1.0\""), std::string::npos);
}

// Four observations over 48 minutes: the only orbit through three of them
// lies behind the observer. No orbit, and a message that says what to do:
// not three picks by hand, which are the search's own on one night (picked
// and improved, they found no orbit either), but another night or the
// ranging.
TEST_F(AiImprovement, AShortTrackletEndsWithAMessageInsteadOfAWrongOrbit) {
  if (!Open("obs/neocp_like/digest2_sample1.obs")) GTEST_SKIP() << "obs/neocp_like not found";
  OnAiImprove(*m_view);
  const std::string& log = m_view->m_strCalcLog;
  EXPECT_EQ(m_view->m_nAiResult, -1);
  EXPECT_EQ(m_view->m_session.Fit().m_nCalcState, kCalcPreliminaryFailed);
  EXPECT_NE(log.find(std::string(kAiLogHeading) + FormatC(kMsgAiNoPreliminaryOneNight, 4, 0.8)), std::string::npos)
      << log;
  EXPECT_EQ(log.find("観測を3個選んで"), std::string::npos) << log;
  EXPECT_EQ(m_view->GetItemText(kIdResultEdit), kMsgAiNotCompleted);
  EXPECT_EQ(m_view->GetSelection(kIdTabs), 1);
  EXPECT_FALSE(EngineBusy(&m_view->m_session.Busy()));
}

// The AI run on a session loaded and run without a view, on the options the
// view reads, reaches the view's own orbit bit for bit and gives the
// engine's switches and busy state back.
TEST_F(AiImprovement, ASessionWithoutAViewReachesTheViewsOrbit) {
  if (!Open("obs/mpc80/orbfit_2015AB.obs")) GTEST_SKIP() << "obs/mpc80/orbfit_2015AB.obs not found";
  const FitOptions options = ReadFitOptions(*m_view);
  OnAiImprove(*m_view);
  ASSERT_EQ(m_view->m_nAiResult, 0) << m_view->m_strCalcLog;
  m_watching.m_pView = nullptr;  // its pumps would click the idle view's 手動 meanwhile

  OrbitSession session;
  QuietLoadHost host;
  ObsLoadResult loaded;
  ASSERT_EQ(LoadObservationsIntoSession(session, m_view->m_szObsFile, host, loaded), kObsLoadTaken);
  EngineParts& engine = session.Parts();
  const int autoStop = engine.fit.m_bAutoStop;
  QuietObserver observer;
  FitRun run{&session, options, &observer};
  run.options.messagePolicy = MessagePolicy::Collect;
  run.options.quietRun = 1;
  std::string log = kAiLogHeading, undecided;
  ASSERT_EQ(BeginBusyCommand(&engine.busy), 0);
  EXPECT_EQ(RunAiImprovementOnSession(run, log, undecided), 0) << log;
  EXPECT_EQ(m_dialogs.m_nOpened, 1);  // the view's run only
  EXPECT_EQ(SolutionHash(engine, *session.Observations()),
            SolutionHash(m_view->m_session.Parts(), *m_view->m_pDetClass));
  EXPECT_EQ(engine.busy.m_bAutoRunning, 0);
  EXPECT_EQ(engine.fit.m_bAutoStop, autoStop);
  EXPECT_FALSE(EngineBusy(&engine.busy));
  const std::string closing = "\r\n完了\r\n";  // the outcome's closing line
  EXPECT_TRUE(log.size() > closing.size() && log.compare(log.size() - closing.size(), closing.size(), closing) == 0)
      << log;
}

// Without windows the cancel dialog is up as soon as it is opened: the run
// and its end wait for it not one slice.
TEST_F(AiImprovement, AHeadlessRunNeverWaitsForTheCancelDialog) {
  class CountingClock : public EngineClock {
  public:
    uint32_t TickMs() override { return SystemEngineClock().TickMs(); }
    void SleepMs(uint32_t) override { ++m_nSleeps; }
    int m_nSleeps = 0;
  } clock;
  if (!Open("obs/neocp_like/digest2_sample1.obs")) GTEST_SKIP() << "obs/neocp_like not found";
  m_view->m_session.SetClock(&clock);
  OnAiImprove(*m_view);
  m_view->m_session.SetClock(nullptr);
  EXPECT_EQ(m_dialogs.m_nOpened, 1);
  EXPECT_EQ(clock.m_nSleeps, 0);
  EXPECT_EQ(m_view->m_session.Busy().m_nCancel, 0);
}

TEST_F(AiImprovement, DoesNothingWithoutObservationsOrWhileTheEngineIsBusy) {
  m_view->m_nAiResult = -100;
  OnAiImprove(*m_view);  // nothing loaded
  EXPECT_EQ(m_view->m_nAiResult, -100);
  if (!Open("obs/mpc80/orbfit_2015AB.obs")) GTEST_SKIP() << "obs/mpc80/orbfit_2015AB.obs not found";
  EngineParts* engine = &m_view->m_session.Parts();
  for (int state : {int{kCalcNothing}, int{kCalcFatal}, -1}) {
    SCOPED_TRACE(state);
    engine->fit.m_nCalcState = state < 0 ? kCalcLoaded : state;
    if (state < 0) {
      ASSERT_EQ(BeginBusy(&engine->busy), 0);
    }
    OnAiImprove(*m_view);
    EXPECT_EQ(m_view->m_nAiResult, -100);
    EXPECT_EQ(m_view->m_strCalcLog, "");
    EXPECT_EQ(m_dialogs.m_nOpened, 0);
  }
  EndBusy(&engine->busy);
}

// In batch mode no dialog opens; the caller's cancel ends the run with -9
// and leaves the log in front.
TEST_F(AiImprovement, BatchRunStopsOnTheCallersCancel) {
  if (!Open("obs/mpc80/orbfit_1862.obs")) GTEST_SKIP() << "obs/mpc80/orbfit_1862.obs not found";
  EngineParts* engine = &m_view->m_session.Parts();
  engine->fit.m_bAutoStop = 0;
  m_view->m_messagePolicy = MessagePolicy::Collect;
  m_watching.m_nCancelAt = 3;
  OnAiImprove(*m_view);
  m_view->m_messagePolicy = MessagePolicy::Interactive;
  const std::string& log = m_view->m_strCalcLog;
  EXPECT_EQ(m_view->m_nAiResult, kEngineCancelled) << log;
  EXPECT_EQ(m_dialogs.m_nOpened, 0);
  EXPECT_NE(log.find("[中止]ボタンにより計算を中止しました。\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("完了\r\n"), std::string::npos) << log;
  EXPECT_EQ(m_view->GetSelection(kIdTabs), 1);
  EXPECT_EQ(engine->busy.m_bAutoRunning, 0);
  EXPECT_EQ(engine->fit.m_bAutoStop, 0);
  EXPECT_FALSE(EngineBusy(&engine->busy));
}

}  // namespace

namespace {

// A view whose cancel button is pressed as the comet's gravity-only
// improvement ends, between it and the first non-gravitational model.
class CancelAfterGravityView : public CDeterminationDisplay {
public:
  void ShowCalcLogProgress(const char* text) override {
    CDeterminationDisplay::ShowCalcLogProgress(text);
    const std::string* log = m_pCalcLogProgress;
    if (text || !log || log->find("非重力効果の検討") == std::string::npos) return;
    const std::string end = "  → この段階の改良を終了";
    const size_t last = log->rfind("\r\n", log->size() - 3);
    if (last != std::string::npos && log->compare(last + 2, end.size(), end) == 0) m_session.Busy().m_nCancel = 1;
  }
};

}  // namespace

// A cancel between the gravity-only solution and the first model: the model
// line carries the gravity solution again, the verdict keeps gravity only,
// and the run ends as finished.
TEST_F(AiImprovement, CancelBeforeTheModelsKeepsGravityAndSaysSo) {
  const std::string path = TestDataPath("obs/mpc80/orbitfinder_C_1998_P1.txt");
  if (path.empty() || !TestDataFileExists(path)) GTEST_SKIP() << "obs/mpc80/orbitfinder_C_1998_P1.txt not found";
  m_view = std::make_unique<CancelAfterGravityView>();
  OpenObsFile(*m_view, File("ai.obs", ObservationLinesBetween(ReadTestFile(path), 1960, 2060)));
  ASSERT_EQ(m_view->m_session.Fit().m_nCalcState, kCalcLoaded);
  m_view->m_messagePolicy = MessagePolicy::Collect;
  OnAiImprove(*m_view);
  m_view->m_messagePolicy = MessagePolicy::Interactive;
  const std::string& log = m_view->m_strCalcLog;
  EXPECT_EQ(m_view->m_nAiResult, 0) << log;
  double gravity = 0, model = 0, from = 0, to = 0;
  const size_t g = log.find("重力のみ: 平均残差"), m = log.find("マースデンTypeII(水氷): 平均残差"),
               v = log.find("→ 非重力効果を入れても残差が");
  ASSERT_NE(g, std::string::npos) << log;
  ASSERT_NE(m, std::string::npos) << log;
  ASSERT_NE(v, std::string::npos) << log;
  EXPECT_EQ(std::sscanf(log.c_str() + g, "重力のみ: 平均残差%lf", &gravity), 1);
  EXPECT_EQ(std::sscanf(log.c_str() + m, "マースデンTypeII(水氷): 平均残差%lf", &model), 1);
  EXPECT_EQ(std::sscanf(log.c_str() + v, "→ 非重力効果を入れても残差が%lf\"→%lf", &from, &to), 2);
  EXPECT_EQ(model, gravity);
  EXPECT_EQ(from, gravity);
  EXPECT_EQ(to, gravity);
  EXPECT_EQ(log.find("リジェクト"), std::string::npos) << log;
  EXPECT_EQ(m_view->m_session.Context().m_settings.m_bNonGrav, 0);
}

namespace {

// A view on which the recompute after the model choice fails: the verdict is
// written, then the cancel flag is raised as the chosen solution is put back
// (so the recompute's integration stops at once) and lowered again before
// the rejection passes start.
class FailingRecomputeView : public CDeterminationDisplay {
public:
  void ShowNonGravParams() override {
    const std::string* log = m_pCalcLogProgress;
    if (m_nStage != 0 || !log || log->find("を採用") == std::string::npos) return;
    m_session.Busy().m_nCancel = 1;
    m_nStage = 1;
  }
  void ShowCalcLogProgress(const char* text) override {
    CDeterminationDisplay::ShowCalcLogProgress(text);
    if (m_nStage != 1) return;
    m_session.Busy().m_nCancel = 0;
    m_nStage = 2;
  }
  int m_nStage = 0;
};

}  // namespace

// The recompute after the model choice fails: the run goes on to the
// rejection passes, which improve again, and ends with the comet's orbit.
TEST_F(AiImprovement, AFailedRecomputeAfterTheModelChoiceGoesOnToTheRejection) {
  const std::string path = TestDataPath("obs/mpc80/orbitfinder_C_1998_P1.txt");
  if (path.empty() || !TestDataFileExists(path)) GTEST_SKIP() << "obs/mpc80/orbitfinder_C_1998_P1.txt not found";
  auto view = std::make_unique<FailingRecomputeView>();
  FailingRecomputeView& v = *view;
  m_view = std::move(view);
  OpenObsFile(v, File("ai.obs", ObservationLinesBetween(ReadTestFile(path), 1960, 2060)));
  ASSERT_EQ(v.m_session.Fit().m_nCalcState, kCalcLoaded);
  v.m_messagePolicy = MessagePolicy::Collect;
  OnAiImprove(v);
  v.m_messagePolicy = MessagePolicy::Interactive;
  const std::string& log = v.m_strCalcLog;
  ASSERT_GE(v.m_nStage, 1) << "the verdict was never written\n" << log;
  EXPECT_EQ(v.m_nAiResult, 0) << log;
  EXPECT_FALSE(RejectionRounds().empty()) << log;
  EXPECT_NE(log.find("リジェクト完了"), std::string::npos) << log;
  EXPECT_EQ(v.m_session.Fit().m_nCalcState, kCalcImprovedPerturbed);
  EXPECT_LT(v.m_session.Fit().m_dMeanResidual, 1.0) << log;
}

// The comet's run with e held at its own value: the correction could not
// solve a model's coefficients with e fixed, so the terms are never switched
// on at any moment of the run, the log says why no model was tried, and the
// run goes on to its rejection passes with e as the user holds it.
TEST_F(AiImprovement, EHeldLeavesTheModelsUntriedAndSaysSo) {
  if (!Open("obs/mpc80/orbitfinder_C_1998_P1.txt")) GTEST_SKIP() << "obs/mpc80/orbitfinder_C_1998_P1.txt not found";
  m_view->m_pDetClass->m_bFixEcc = 1;
  m_view->SetFixedEccentricityText("0.9999");
  m_view->m_messagePolicy = MessagePolicy::Collect;
  OnAiImprove(*m_view);
  m_view->m_messagePolicy = MessagePolicy::Interactive;
  const std::string& log = m_view->m_strCalcLog;
  EXPECT_GT(m_watching.m_pumps, 0);
  EXPECT_FALSE(m_watching.m_bNonGravWithFixedE) << log;
  EXPECT_NE(log.find("非重力効果: [eを固定]中は係数を解けないため試しません"), std::string::npos) << log;
  EXPECT_EQ(log.find("の昇華を仮定して解いてみます"), std::string::npos) << log;
  EXPECT_NE(log.find("リジェクト完了"), std::string::npos) << log;
  const EngineParts& engine = m_view->m_session.Parts();
  EXPECT_EQ(engine.context.m_settings.m_bNonGrav, 0);
  EXPECT_EQ(m_view->m_pDetClass->m_bFixEcc, 1);
  EXPECT_EQ(engine.context.m_state.m_el.m_dE, 0.9999);
}
