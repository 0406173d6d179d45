// The button "AI軌道改良(&A)" of the orbit-determination view in developer
// mode, clicked in the running program on a freshly opened file: the run
// finds its own orbit and shows it, the calculation log keeps what it chose;
// on raw impactor files it fits them as the headless run does; the button
// "自動(&A)" on three picks of such a file improves as it does headless; the
// view refuses to close while the button's run goes on (under xvfb-run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <wx/uiaction.h>

#include "app/child_frame.h"
#include "determination/calc_log.h"
#include "determination/determination_display.h"
#include "determination/improvement_commands.h"
#include "determination/obs_loading.h"
#include "determination/ui/determination_view.h"
#include "engine/ai_improvement.h"
#include "engine/improvement_procedures.h"
#include "engine/observation_picking.h"
#include "engine/engine_parts.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/determination_ui/menu_open_steps.h"
#include "tests/determination_ui/view_session.h"

TEST(AiButton, ClickedOnAFreshFileFindsTheOrbitAndShowsIt)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("ai_button");
  session.m_ui.m_bRealEvents = true;
  auto view = [] { return ViewSession::View(); };
  bool enabledBefore = false, enabledAfter = false, resultShown = false;
  int state = -1, result = -100, tab = -1;
  double mean = -1;
  std::string log, paneLog, resultText, screenshot;
  std::vector<ViewStep> steps = {{"loaded", [view] { view()->m_nAiResult = -100; },
                                  [view] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }}};
  steps.push_back({"read before", [&] { enabledBefore = view()->Widget(kIdAiImprove)->IsEnabled(); }, nullptr});
  for (ViewStep& s : ViewSession::ClickControlSteps(kIdAiImprove, [view] { return view()->m_nAiResult != -100; }))
    steps.push_back(std::move(s));
  steps.push_back({"settled", nullptr, [view] { return !EngineBusy(&view()->m_session.Busy()); }, 30, 0.5});
  steps.push_back({"read", [&] {
                     const EngineParts& engine = view()->m_session.Parts();
                     state = engine.fit.m_nCalcState;
                     mean = engine.fit.m_dMeanResidual;
                     result = view()->m_nAiResult;
                     log = view()->m_strCalcLog;
                     paneLog = view()->GetItemText(kIdCalcLogEdit);
                     resultText = view()->GetItemText(kIdResultEdit);
                     resultShown = view()->Widget(kIdResultEdit)->IsShown();
                     tab = view()->GetSelection(kIdTabs);
                     enabledAfter = view()->Widget(kIdAiImprove)->IsEnabled();
                     screenshot = ViewSession::SaveScreenshot(view()->GetParent(), "ai_button");
                   },
                   nullptr});
  ASSERT_TRUE(session.Run({"dev", obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_TRUE(enabledBefore);
  EXPECT_EQ(result, 0) << log;
  EXPECT_EQ(state, kCalcImprovedPerturbed);
  EXPECT_GT(mean, 0.0);
  EXPECT_LT(mean, 1.0) << log;
  EXPECT_NE(log.find("【AI自動改良の経過】\r\n暫定軌道決定: "), std::string::npos) << log;
  EXPECT_NE(log.find("リジェクト完了: "), std::string::npos) << log;
  // The pane, whose progress end was replaced in place during the run,
  // holds the log exactly, its long lines broken to its width.
  EXPECT_EQ(paneLog, CalcLogPaneText(log));
  EXPECT_NE(paneLog, log) << "a line past the pane's edge";
  EXPECT_FALSE(resultText.empty());
  EXPECT_TRUE(resultShown);
  EXPECT_EQ(tab, 0);
  EXPECT_TRUE(enabledAfter);
  std::printf("screenshot: %s\n", screenshot.c_str());
}

// Raw impactor files, opened through the menu on a developer-mode start and
// run by the button: developer mode turns on "元期をEpoch欄で指定する", and the
// run's own triplet wrote its proposed epoch (after the approach) into those
// fields and then held itself to it; TC3 ended at 13,121" and 2018 LA at
// 16,092", both failures. The reference is the headless run of the same file
// with the same controls (its epoch option off), in the same process. One
// program start per test: the toolkit's renderer does not survive a restart
// within a process.
namespace {

// A run shorter than a few tenths of a second shows only its end.
void RawImpactorFitsAsHeadless(const char* relative, double expectedEpoch, bool longRun)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(file, relative);
  const std::string path = std::filesystem::canonical(file).string();
  ViewSession session("ai_impactor");
  session.m_ui.m_bRealEvents = true;
  DialogWatch<wxFileDialog> watch;
  watch.Register();
  bool chosen = false;
  auto view = [] { return ViewSession::View(); };
  int result = -100, state = -1, headlessResult = -100;
  double mean = -1, epoch = 0, headlessMean = -2;
  std::string log;
  std::vector<ViewStep> steps = OpenObsFileThroughMenuSteps(watch, path, chosen);
  steps.push_back({"mark", [view] { view()->m_nAiResult = -100; }, nullptr});
  // Looked at whenever the run serves the window's events: the pane shows
  // the run's progress while it runs, not only at its end. (Asked from the
  // steps' timer alone, a run shorter than a few of its ticks went unseen.)
  bool progressShown = false;
  session.m_ui.m_onPump = [view, &progressShown] {
    if (view() && EngineBusy(&view()->m_session.Busy()) &&
        view()->GetItemText(kIdCalcLogEdit).find("【AI自動改良の経過】") != std::string::npos)
      progressShown = true;
  };
  auto ended = [view] { return view()->m_nAiResult != -100; };
  // The run takes from 10 s to a minute on a loaded machine: the steps wait
  // long for its end, lest the results be read in the middle of it, but
  // the waits of the button's readiness, the click and the settling
  // together stay below the test's own limit of ten minutes, so that a run
  // that never ends fails with the name of the step that waited for it
  // rather than as a bare time-out.
  for (ViewStep& s : ViewSession::ClickControlSteps(kIdAiImprove, ended)) {
    s.timeoutSeconds = 180;
    steps.push_back(std::move(s));
  }
  steps.push_back({"settled", nullptr, [view] { return !EngineBusy(&view()->m_session.Busy()); }, 180, 0.3});
  steps.push_back({"read", [&] {
                     const EngineParts& engine = view()->m_session.Parts();
                     result = view()->m_nAiResult;
                     state = engine.fit.m_nCalcState;
                     mean = engine.fit.m_dMeanResidual;
                     epoch = engine.context.m_state.m_dEpoch;
                     log = view()->m_strCalcLog;
                   },
                   nullptr});
  // The headless view gets the controls the window's run read.
  steps.push_back({"headless", [&] {
                     CDeterminationDisplay headless;
                     OpenObsFile(headless, path);
                     headless.SetItemText(kIdStepCombo, view()->GetItemText(kIdStepCombo));
                     headless.SetCheck(kIdAutoStopCheck, view()->IsChecked(kIdAutoStopCheck));
                     headless.m_session.Fit().m_bPerturbations = 1;
                     OnAiImprove(headless);
                     headlessResult = headless.m_nAiResult;
                     headlessMean = headless.m_session.Fit().m_dMeanResidual;
                   },
                   nullptr});
  ASSERT_TRUE(session.Run({"dev"}, steps));
  session.m_ui.m_onPump = nullptr;
  watch.Unregister();
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(result, 0) << log;
  EXPECT_EQ(state, kCalcImprovedPerturbed);
  EXPECT_EQ(epoch, expectedEpoch);
  if (longRun) {
    EXPECT_TRUE(progressShown);
  }
  EXPECT_LT(mean, 1.0) << log;
  EXPECT_EQ(headlessResult, 0);
  EXPECT_NEAR(mean, headlessMean, 0.002);
  std::printf("window %.3f\" headless %.3f\"\n", mean, headlessMean);
}

} // namespace

// Its arc ends within five Earth radii: the epoch goes to 0h TT of its last day.
TEST(AiButton, RawTc3OpenedThroughTheMenuFitsAsHeadless)
{
  RawImpactorFitsAsHeadless("obs/mpc80/neosjl_2008TC3.txt", 2454746.5, false);
}

// Its arc ends 21 Earth radii away, where the Earth pulls harder than the
// Sun: the epoch goes to 0h TT of its last day too, and the run is short
// (from the grid point a month before it, it took seconds and cut 8 of the
// 18 observations).
TEST(AiButton, Raw2018LaOpenedThroughTheMenuFitsAsHeadless)
{
  RawImpactorFitsAsHeadless("obs/mpc80/neosjl_2018LA.txt", 2458271.5, false);
}

// Its arc ends within five Earth radii; its 328 observations make a run long
// enough to show its progress.
TEST(AiButton, RawBx1OpenedThroughTheMenuFitsAsHeadless)
{
  RawImpactorFitsAsHeadless("obs/mpc80/neosjl_2024BX1.txt", 2460330.5, true);
}

// The "自動" button, pressed three times in the running program on three
// picks of the raw 2008 TC3 file (its first observation, the 26th and the
// 790th) with the view's own settings ("自動" step, perturbations, auto-stop):
// each press keeps the epoch at 0h TT of the last observation's day and
// lowers the mean residual as the same picks and presses do without a
// window (measured 748.3", 91.7", 2.004"; with partials against the
// elements they crawled: 748.3", 223.4", 205.2").
TEST(AutoButton, RawTc3PicksImproveAsHeadless)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(file, "obs/mpc80/neosjl_2008TC3.txt");
  const std::string path = std::filesystem::canonical(file).string();
  ViewSession session("auto_impactor");
  session.m_ui.m_bRealEvents = true;
  DialogWatch<wxFileDialog> watch;
  watch.Register();
  bool chosen = false;
  auto view = [] { return ViewSession::View(); };
  constexpr int kRows[3] = {0, 25, 789};
  constexpr int kPresses = 3;
  std::vector<double> window, headless, epochs, headlessEpochs;
  std::string settings;
  std::vector<ViewStep> steps = OpenObsFileThroughMenuSteps(watch, path, chosen);
  for (int k = 0; k < 3; ++k) {
    const std::function<bool()> picked = [view, k] {
      return k < 2 ? view()->m_nPicked == k + 1 : view()->m_session.Fit().m_nCalcState == kCalcPreliminary;
    };
    for (ViewStep& s : ViewSession::ClickObsRowSteps(kRows[k], picked))
      steps.push_back(std::move(s));
  }
  steps.push_back({"settings", [&] {
                     settings = view()->GetItemText(kIdStepCombo) + " " +
                                std::to_string(view()->IsChecked(kIdPerturbationsCheck)) +
                                std::to_string(view()->IsChecked(kIdAutoStopCheck));
                   },
                   nullptr});
  for (int press = 0; press < kPresses; ++press) {
    // Each auto-stop lowers the stop value to the residual it stopped at.
    for (ViewStep& s : ViewSession::ClickControlSteps(kIdAutoImprove, [view, &window] {
           const EngineParts& engine = view()->m_session.Parts();
           return !EngineBusy(&engine.busy) && engine.fit.m_dStopResidual < (window.empty() ? 1e9 : window.back());
         }))
      steps.push_back(std::move(s));
    steps.push_back({"read", [&] {
                       window.push_back(view()->m_session.Fit().m_dMeanResidual);
                       epochs.push_back(view()->m_session.Context().m_state.m_dEpoch);
                     },
                     nullptr});
  }
  // The same picks and presses on a view without a window, with the window's controls.
  steps.push_back({"headless", [&] {
                     CDeterminationDisplay plain;
                     OpenObsFile(plain, path);
                     for (int row : kRows)
                       OnObsListClick(plain, row, nullptr);
                     plain.SetItemText(kIdStepCombo, view()->GetItemText(kIdStepCombo));
                     plain.SetCheck(kIdAutoStopCheck, view()->IsChecked(kIdAutoStopCheck));
                     plain.m_session.Fit().m_bAutoStop = view()->m_session.Fit().m_bAutoStop;
                     plain.m_session.Fit().m_bPerturbations = view()->m_session.Fit().m_bPerturbations;
                     for (int press = 0; press < kPresses; ++press) {
                       OnAutoImprove(plain);
                       headless.push_back(plain.m_session.Fit().m_dMeanResidual);
                       headlessEpochs.push_back(plain.m_session.Context().m_state.m_dEpoch);
                     }
                   },
                   nullptr});
  ASSERT_TRUE(session.Run({}, steps));
  watch.Unregister();
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(settings, "自動 11");
  ASSERT_EQ(window.size(), size_t(kPresses));
  ASSERT_EQ(headless.size(), size_t(kPresses));
  for (int press = 0; press < kPresses; ++press) {
    SCOPED_TRACE(press);
    EXPECT_EQ(epochs[press], 2454746.5);
    EXPECT_EQ(headlessEpochs[press], 2454746.5);
    EXPECT_NEAR(window[press], headless[press], 0.002);
    if (press > 0) {
      EXPECT_LT(window[press], window[press - 1]);
    }
  }
  EXPECT_LT(window.back(), 2.1);
}

// Raw 2024 MK with a half-day step chosen, a run whose orbit ended "完了" at
// 117" with 583 of 843 observations (as headless with the same step): the
// button's run ends as failed, and the result pane says why and what to try;
// the calculation log has no "完了".
TEST(AiButton, ADoubtfulOrbitSaysSoInTheResultPane)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/neosjl_2024MK.txt");
  ViewSession session("ai_doubtful");
  session.m_ui.m_bRealEvents = true;
  auto view = [] { return ViewSession::View(); };
  int state = -1, result = -100;
  std::string log, message, resultText, screenshot, step;
  std::vector<ViewStep> steps = {{"loaded",
                                  [view] {
                                    view()->m_nAiResult = -100;
                                    view()->SetItemText(kIdStepCombo, "0.5日");
                                  },
                                  [view] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }}};
  for (ViewStep& s : ViewSession::ClickControlSteps(kIdAiImprove, [view] { return view()->m_nAiResult != -100; })) {
    s.timeoutSeconds = 300;
    steps.push_back(std::move(s));
  }
  steps.push_back({"settled", nullptr, [view] { return !EngineBusy(&view()->m_session.Busy()); }, 300, 0.5});
  steps.push_back({"read", [&] {
                     state = view()->m_session.Fit().m_nCalcState;
                     result = view()->m_nAiResult;
                     log = view()->m_strCalcLog;
                     message = view()->m_session.Context().m_strMessage;
                     step = view()->GetItemText(kIdStepCombo);
                     resultText = view()->GetItemText(kIdResultEdit);
                     screenshot = ViewSession::SaveScreenshot(view()->GetParent(), "ai_doubtful");
                   },
                   nullptr});
  ASSERT_TRUE(session.Run({"dev", obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(step, "0.5日");
  EXPECT_EQ(result, kEngineDoubtfulOrbit) << log;
  EXPECT_EQ(state, kCalcPreliminaryFailed);
  EXPECT_EQ(message.rfind("※求めた軌道は疑わしいため", 0), 0u) << message;
  // The pane breaks the reason into lines of its width.
  const auto words = [](std::string text) {
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
  };
  EXPECT_EQ(words(resultText), words(std::string(kMsgAiNotCompleted) + message));
  EXPECT_NE(resultText, std::string(kMsgAiNotCompleted) + message) << "one line past the pane's edge";
  EXPECT_NE(log.find(message), std::string::npos) << log;
  EXPECT_EQ(log.find("完了\r\n"), std::string::npos) << log;
  std::printf("screenshot: %s\n", screenshot.c_str());
}

// Ctrl+W and the tab's close control while the button's run goes on (2015
// AB opened through the menu, a step of 21.1 seconds typed and one processor
// for a run of many seconds): each is refused with the box the frame's own
// close gives during a calculation, and the view keeps its observations and
// its run, which Esc then stops.
TEST(AiButton, CloseKeyAndTabCloseAreRefusedWhileTheRunGoesOn)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(file, "obs/mpc80/orbfit_2015AB.obs");
  const std::string path = std::filesystem::canonical(file).string();
  ViewSession session("ai_close_refused");
  session.m_ui.m_bRealEvents = true;
  DialogWatch<wxFileDialog> watch;
  watch.Register();
  bool chosen = false;
  auto view = [] { return ViewSession::View(); };
  auto frame = [view] { return view() ? dynamic_cast<CChildFrame*>(view()->GetParent()) : nullptr; };
  auto busy = [view] { return view() && EngineBusy(&view()->m_session.Busy()); };
  struct Attempt {
    const char* by;
    std::function<void()> send;
    std::vector<HeadlessUiServices::Message> messages;
    bool viewKept = false, runKept = false;
  };
  std::vector<Attempt> attempts = {
      {"Ctrl+W", [] { wxUIActionSimulator().Char('W', wxMOD_CONTROL); }, {}},
      {"tab close", [frame] {
         if (frame())
           ViewSession::ClickGtkWidget(frame()->TabCloseButton());
       },
       {}},
  };
  int observations = 0, result = -100;
  std::string screenshot;
  std::vector<ViewStep> steps = OpenObsFileThroughMenuSteps(watch, path, chosen);
  steps.push_back({"mark", [view] {
                     view()->m_nAiResult = -100;
                     view()->SetItemText(kIdStepCombo, "21.1秒");
                     view()->m_session.Context().m_options.m_nFreeProcessors = 0;
                   },
                   nullptr});
  for (ViewStep& s : ViewSession::ClickControlSteps(kIdAiImprove, busy))
    steps.push_back(std::move(s));
  for (Attempt& a : attempts) {
    steps.push_back({std::string("pause before ") + a.by, nullptr, nullptr, 30, 0.4});
    steps.push_back({a.by, [&session, &a] {
                       session.m_ui.m_messages.clear();
                       a.send();
                     },
                     [&session, view] { return !session.m_ui.m_messages.empty() || !view(); }, 10, 0.3});
    steps.push_back({std::string("read ") + a.by, [&session, &a, view, frame, busy] {
                       a.messages = session.m_ui.m_messages;
                       a.viewKept = view() && frame() && frame()->IsShown();
                       a.runKept = busy();
                     },
                     nullptr});
  }
  steps.push_back({"screenshot", [&] {
                     if (frame())
                       screenshot = ViewSession::SaveScreenshot(frame(), "ai_close_refused");
                   },
                   nullptr});
  steps.push_back({"Esc", [] { wxUIActionSimulator().Char(WXK_ESCAPE); },
                   [view, busy] { return !view() || (!busy() && view()->m_nAiResult != -100); }, 60});
  steps.push_back({"read", [&] {
                     if (!view())
                       return;
                     observations = view()->m_pDetClass->m_nObsCount;
                     result = view()->m_nAiResult;
                   },
                   nullptr});
  ASSERT_TRUE(session.Run({"dev"}, steps));
  watch.Unregister();
  EXPECT_EQ(session.FailedSteps(), "");
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.by);
    EXPECT_TRUE(a.viewKept);
    EXPECT_TRUE(a.runKept);
    ASSERT_EQ(a.messages.size(), 1u);
    EXPECT_EQ(a.messages[0].text, kMsgOtherCalculationRunning);
    EXPECT_EQ(a.messages[0].icon, MsgIcon::Warning);
  }
  EXPECT_GT(observations, 0);
  EXPECT_EQ(result, kEngineCancelled);
  std::printf("screenshot: %s\n", screenshot.c_str());
}
