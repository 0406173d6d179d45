// The forecast dialog in the running program (under xvfb-run): 2015 AB
// determined with perturbations, command 157 of the view's menu opens the
// dialog; an epoch typed and "計算(&C)" give the elements of 2030/1/1 with
// the result tab in front, in a fixed-width face (a day of "." alone is
// refused with a word); Enter in a field does nothing; "閉じる(&X)" hides
// the dialog and the command shows it again with its contents. While it
// shows, the view's twenty controls and its open and redo commands wait.
// A file that cannot be read, opened while the dialog is hidden, leaves the
// solution and so the dialog's typed epoch and result.
// C/1998 P1, whose original orbit stops at the planetary file's start, gets
// no classification from it.
#include <gtest/gtest.h>

#include <cstdlib>

#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "app/help_pages.h"
#include "app/main_frame.h"
#include "app/tessarune_wx_app.h"
#include "data/ui/info_help.h"
#include "determination/ui/determination_view.h"
#include "engine/engine_parts.h"
#include "ephemeris/ui/forecast_dlg.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_resource_ids.h"
#include "resources/determination_ids.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/data/test_observation_support.h"
#include "tests/determination_ui/dialog_watch.h"
#include "tests/determination_ui/view_session.h"

namespace {

void Append(std::vector<ViewStep>& steps, std::vector<ViewStep> more) {
  for (ViewStep& s : more) steps.push_back(std::move(s));
}

CForecastDlg* Shown() { return g_pForecastDlg && g_pForecastDlg->IsShownOnScreen() ? g_pForecastDlg : nullptr; }

void TypeInto(int id, const char* keys) {
  auto* edit = static_cast<wxTextCtrl*>(g_pForecastDlg->Control(id));
  edit->SetFocus();
  edit->SelectAll();
  wxUIActionSimulator().Text(keys);
}

std::string TextOf(int id) { return g_pForecastDlg->Text(id); }

// From the loaded file to its solution with perturbations: three rows
// picked, "摂動計算あり" checked, "自動(&A)" clicked until the improvement ends.
std::vector<ViewStep> ImprovedWithPerturbationsSteps(int row1, int row2, int row3) {
  auto view = [] { return ViewSession::View(); };
  auto idle = [view] { return !EngineBusy(&view()->m_session.Busy()) && !view()->m_session.Busy().m_bAutoRunning; };
  std::vector<ViewStep> steps = {
      {"loaded", nullptr, [view] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }},
  };
  Append(steps, ViewSession::ClickObsRowSteps(row1, [view] { return view()->m_session.Fit().m_nCalcState == 2; }));
  Append(steps, ViewSession::ClickObsRowSteps(row2, [view] { return view()->m_nPicked == 2; }));
  Append(steps, ViewSession::ClickObsRowSteps(row3, [view] { return view()->m_session.Fit().m_nCalcState == 3; }));
  steps.push_back({"perturbations", [view] {
                     if (!view()->IsChecked(kIdPerturbationsCheck))
                       ViewSession::ClickControlSteps(kIdPerturbationsCheck, nullptr)[1].run();
                   },
                   [view] { return view()->m_session.Fit().m_bPerturbations == 1; }, 30, 0.3});
  Append(steps, ViewSession::ClickControlSteps(kIdAutoImprove, [view, idle] {
           return view()->m_session.Fit().m_nCalcState == kCalcImprovedPerturbed && idle();
         }));
  return steps;
}

bool ToolEnabled(int id) {
  wxToolBar* bar = wxGetApp().MainFrame()->GetToolBar();
  return bar && bar->GetToolEnabled(id);
}

}  // namespace

TEST(ForecastDialog, OpenedByTheViewsCommandMovesTheSolution) {
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("forecast_dialog");
  auto view = [] { return ViewSession::View(); };
  bool enabledAfter = false, shownAfterEnter = false, hidden = false, takenAfterRun = false;
  int tab = -1, progress = -1;
  std::string result, status, day, again;
  std::vector<std::string> helpTitles;
  std::vector<int> paneWidths;  // "MMMMMMMM" less "iiiiiiii" in the result and log panes
  const std::string unreadable = WriteTestFile(session.m_dir, "unreadable.obs", "no observation here\n");
  DialogWatch<wxFileDialog> watch;
  bool chosen = false;
  int stateAfterRefusal = -1;
  std::string keptYear, keptDay, keptResult, emptyFieldsAnswer, pointDayAnswer, pointDayResult;
  std::vector<ViewStep> steps = ImprovedWithPerturbationsSteps(14, 24, 36);
  std::vector<ViewStep> dialog = {
      // The "表示(&V)" menu opened from the keyboard is updated as it opens.
      {"Alt+V", [view] {
         view()->SetFocus();
         wxUIActionSimulator().Char('v', wxMOD_ALT);
       },
       nullptr, 30, 0.8},
      {"menu", [&] {
         wxMenuBar* bar = dynamic_cast<wxFrame*>(view()->GetParent())->GetMenuBar();
         enabledAfter = bar->IsEnabled(ID_FORECAST);
         wxUIActionSimulator().Char(WXK_ESCAPE);
       },
       nullptr, 30, 0.5},
      {"command 157", [] { ViewSession::PostCommand(ID_FORECAST); }, [] { return Shown() != nullptr; }, 30, 0.5},
      // The view's controls and its loading commands wait while the dialog shows.
      {"view taken", nullptr, [view] {
         return !view()->IsItemEnabled(kIdAutoImprove) && !view()->IsItemEnabled(kIdObsList) &&
                !ToolEnabled(ID_OPEN_OBS_FILE) && !ToolEnabled(ID_REDO_CALC);
       }},
      // 衝突確率 without an epoch says what it needs instead of doing nothing.
      {"衝突確率(&P) with the fields empty", [] { ViewSession::ClickButtonOf(g_pForecastDlg, kFcImpact); },
       [&] { return !session.m_ui.m_messages.empty(); }},
      {"told", [&] {
         if (!session.m_ui.m_messages.empty()) emptyFieldsAnswer = session.m_ui.m_messages.front().text;
         session.m_ui.m_messages.clear();
       },
       nullptr},
      {"year", [] { TypeInto(kFcEpochYear, "2030"); }, [] { return TextOf(kFcEpochYear) == "2030"; }},
      {"month", [] { TypeInto(kFcEpochMonth, "1"); }, [] { return TextOf(kFcEpochMonth) == "1"; }},
      // A day of "." alone names no day (it computed for 2029 Dec. 31.0 without a word).
      {"day .", [] { TypeInto(kFcEpochDay, "."); }, [] { return TextOf(kFcEpochDay) == "."; }, 30, 0.3},
      {"計算(&C) with the day \".\"", [] { ViewSession::ClickButtonOf(g_pForecastDlg, kFcCalc); },
       [&] { return !session.m_ui.m_messages.empty(); }},
      {"told of the day", [&] {
         if (!session.m_ui.m_messages.empty()) pointDayAnswer = session.m_ui.m_messages.front().text;
         pointDayResult = TextOf(kFcResult);
         session.m_ui.m_messages.clear();
       },
       nullptr},
      {"day", [] { TypeInto(kFcEpochDay, "1"); }, [] { return TextOf(kFcEpochDay) == "1"; }, 30, 0.3},
      {"Enter", [] { wxUIActionSimulator().Char(WXK_RETURN); }, nullptr, 30, 0.5},
      {"calculate", [&] {
         shownAfterEnter = Shown() != nullptr && TextOf(kFcStatus).empty();
         ViewSession::ClickButtonOf(g_pForecastDlg, kFcCalc);
       },
       [] { return TextOf(kFcStatus) == "計算完了" && !EngineBusy(&ViewSession::View()->m_session.Busy()); }, 120, 0.5},
      {"screenshot", [&] {
         result = TextOf(kFcResult);
         status = TextOf(kFcStatus);
         day = TextOf(kFcEpochDay);
         progress = static_cast<wxGauge*>(g_pForecastDlg->Control(kFcProgress))->GetValue();
         takenAfterRun = !view()->IsItemEnabled(kIdAutoImprove);
         tab = static_cast<wxNotebook*>(g_pForecastDlg->Control(kFcTabs))->GetSelection();
         // The element table's numbers stand under their headings only in a fixed-width face.
         for (int id : {kFcResult, kFcLog}) {
           wxWindow* pane = g_pForecastDlg->Control(id);
           paneWidths.push_back(pane->GetTextExtent("MMMMMMMM").x - pane->GetTextExtent("iiiiiiii").x);
         }
         ViewSession::SaveScreenshot(g_pForecastDlg, "forecast_dialog");
       },
       nullptr},
      // The three information marks: two illustrated pages and a topic.
      {"mark 1336", [] { ViewSession::ClickButtonOf(g_pForecastDlg, kFcOrgFutHelp); },
       [] { return g_pOrgFutHelp && g_pOrgFutHelp->IsShownOnScreen(); }, 30, 0.5},
      {"original and future", [&] {
         helpTitles.push_back(g_pOrgFutHelp->m_strTitle);
         ViewSession::SaveScreenshot(g_pOrgFutHelp, "help_org_fut");
         ViewSession::ClickButtonOf(g_pOrgFutHelp, wxID_OK);
       },
       [] { return g_pOrgFutHelp == nullptr; }},
      {"mark 1408", [] { ViewSession::ClickButtonOf(g_pForecastDlg, kFcImpactHelp); },
       [] { return g_pImpactHelp && g_pImpactHelp->IsShownOnScreen(); }, 30, 0.5},
      {"clone count", [&] {
         helpTitles.push_back(g_pImpactHelp->m_strTitle);
         ViewSession::SaveScreenshot(g_pImpactHelp, "help_impact");
         ViewSession::ClickButtonOf(g_pImpactHelp, wxID_OK);
       },
       [] { return g_pImpactHelp == nullptr; }},
      {"mark 1407", [] { ViewSession::ClickButtonOf(g_pForecastDlg, kFcStepHelp); },
       [] { return g_pInfoHelp && g_pInfoHelp->IsShownOnScreen(); }, 30, 0.5},
      {"step topic", [&] {
         helpTitles.push_back(g_pInfoHelp->m_strTitle);
         ViewSession::SaveScreenshot(g_pInfoHelp, "help_forecast_step");
         ViewSession::ClickButtonOf(g_pInfoHelp, wxID_OK);
       },
       [] { return g_pInfoHelp == nullptr; }},
      {"close", [] { ViewSession::ClickButtonOf(g_pForecastDlg, wxID_CLOSE); }, [] { return Shown() == nullptr; }},
      {"view given back", nullptr, [view] {
         return view()->IsItemEnabled(kIdAutoImprove) && view()->IsItemEnabled(kIdObsList) &&
                ToolEnabled(ID_OPEN_OBS_FILE) && ToolEnabled(ID_REDO_CALC);
       }},
      {"again", [&] {
         hidden = g_pForecastDlg != nullptr;
         ViewSession::PostCommand(ID_FORECAST);
       },
       // A pause as after the first opening: the window manager may still be
       // placing the dialog when the close button is clicked.
       [] { return Shown() != nullptr; }, 30, 0.5},
      {"contents", [&] { again = TextOf(kFcResult); }, nullptr},
      {"close again", [] { ViewSession::ClickButtonOf(g_pForecastDlg, wxID_CLOSE); },
       [] { return Shown() == nullptr; }},
      ViewSession::OpenMenuStep(0, ID_OPEN_OBS_FILE),
      {"open command", [] { ViewSession::ClickMenuItem(ID_OPEN_OBS_FILE); },
       [&] { return watch.m_pOpen != nullptr; }},
      {"unreadable file chosen", nullptr,
       [&] {
         AnswerFileChooser(watch.m_pOpen, ToWx(unreadable), chosen);
         return !session.m_ui.m_messages.empty();
       }},
      {"after the refusal", [] { ViewSession::PostCommand(ID_FORECAST); }, [] { return Shown() != nullptr; }},
      {"kept", [&] {
         stateAfterRefusal = view()->m_session.Fit().m_nCalcState;
         keptYear = TextOf(kFcEpochYear);
         keptDay = TextOf(kFcEpochDay);
         keptResult = TextOf(kFcResult);
       },
       nullptr},
  };
  Append(steps, std::move(dialog));
  watch.Register();
  const bool ran = session.Run({obsFile}, steps);
  watch.Unregister();
  ASSERT_TRUE(ran);
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_TRUE(enabledAfter);
  EXPECT_EQ(emptyFieldsAnswer, kMsgEpochFieldsEmpty);
  EXPECT_EQ(pointDayAnswer, std::string("Epoch欄の日「.」は数値として読めないので空欄として扱います。\n") +
                                kMsgEpochFieldsEmpty);
  EXPECT_EQ(pointDayResult, "");
  EXPECT_EQ(helpTitles, (std::vector<std::string>{"原初軌道・未来軌道とは", "クローン数とは", "積分間隔の自動調整とは"}));
  EXPECT_TRUE(shownAfterEnter);
  EXPECT_EQ(day, "1.0");
  EXPECT_EQ(tab, 0);
  EXPECT_EQ(paneWidths, (std::vector<int>{0, 0}));
  EXPECT_EQ(progress, 100);
  EXPECT_NE(result.find("2030"), std::string::npos) << result;
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(takenAfterRun) << "the run's state change gave the view's controls back";
  EXPECT_EQ(again, result);
  // The refused file changed nothing: the solution, the typed epoch and the result stay.
  ASSERT_FALSE(session.m_ui.m_messages.empty());
  for (const auto& m : session.m_ui.m_messages)
    EXPECT_EQ(m.text.rfind("観測ファイル", 0), 0u) << m.text;  // only the refusal's boxes
  EXPECT_EQ(stateAfterRefusal, kCalcImprovedPerturbed);
  EXPECT_EQ(keptYear, "2030");
  EXPECT_EQ(keptDay, "1.0");
  EXPECT_EQ(keptResult, result);
}

// C/1998 P1's original orbit meets the start of the 1960-2060 planetary file
// (near 63 AU) before 250 AU: the window's report says that its class line
// and its 1/a are not the original orbit's, and draws no conclusion from them.
TEST(ForecastDialog, OriginalOrbitStoppedAtTheFilesStartIsNotClassified) {
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbitfinder_C_1998_P1.txt");
  ViewSession session("forecast_stopped");
  std::string result;
  std::vector<ViewStep> steps = ImprovedWithPerturbationsSteps(0, 235, 470);
  Append(steps, {
      {"command 157", [] { ViewSession::PostCommand(ID_FORECAST); }, [] { return Shown() != nullptr; }, 30, 0.5},
      {"原初・未来", [] { ViewSession::ClickButtonOf(g_pForecastDlg, kFcModeBoth); }, nullptr, 30, 0.5},
      {"calculate", [] { ViewSession::ClickButtonOf(g_pForecastDlg, kFcCalc); },
       [] { return TextOf(kFcStatus) == "計算完了" && !EngineBusy(&ViewSession::View()->m_session.Busy()); }, 300, 0.5},
      {"read", [&] {
         result = TextOf(kFcResult);
         ViewSession::SaveScreenshot(g_pForecastDlg, "forecast_stopped");
       },
       nullptr},
  });
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_NE(result.find("===== 原初軌道 (日心: 250 AU に届く前に 1960/1/19 で惑星暦の範囲の端に達して停止"),
            std::string::npos)
      << result;
  EXPECT_NE(result.find("軌道分類: 双曲線軌道の彗星(非周期)   (250 AU に届く前の軌道による分類: 原初軌道の分類ではありません)\r\n"),
            std::string::npos)
      << result;
  EXPECT_NE(result.find("AU^-1   (250 AU に届く前の値: 軌道の分類には使えません)\r\n  未来 1/a"), std::string::npos)
      << result;
  EXPECT_NE(result.find("原初軌道・未来軌道の分類と変化の向きは判定できません。"), std::string::npos) << result;
}

// 2014 AA, seven observations over 69 minutes: "AI軌道改良(&A)" fits them,
// undetermined as its starts fit them as well far beyond the orbit's
// covariance, the orbit kept; "衝突確率(&P)" of the dialog works right after
// it on the orbit the run ended with, its report saying that the short
// arc's window cannot be trusted.
TEST(ForecastDialog, ImpactProbabilityRightAfterTheAiRun) {
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/neosjl_2014AA.txt");
  ViewSession session("forecast_impact_ai");
  session.m_ui.m_bRealEvents = true;
  auto view = [] { return ViewSession::View(); };
  int aiResult = -100;
  std::string result, run;
  std::vector<ViewStep> steps = {
      {"loaded", [view] { view()->m_nAiResult = -100; },
       [view] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }},
  };
  Append(steps, ViewSession::ClickControlSteps(kIdAiImprove, [view] { return view()->m_nAiResult != -100; }));
  Append(steps, {
      {"settled", [&] { aiResult = view()->m_nAiResult; }, [view] { return !EngineBusy(&view()->m_session.Busy()); },
          30, 0.5},
      {"command 157", [] { ViewSession::PostCommand(ID_FORECAST); }, [] { return Shown() != nullptr; }, 30, 0.5},
      {"year", [] { TypeInto(kFcEpochYear, "2014"); }, [] { return TextOf(kFcEpochYear) == "2014"; }},
      {"month", [] { TypeInto(kFcEpochMonth, "1"); }, [] { return TextOf(kFcEpochMonth) == "1"; }},
      {"day", [] { TypeInto(kFcEpochDay, "3"); }, [] { return TextOf(kFcEpochDay) == "3"; }, 30, 0.3},
      {"衝突確率", [] { ViewSession::ClickButtonOf(g_pForecastDlg, kFcImpact); },
       [&] {
         return !session.m_ui.m_messages.empty() ||
                (TextOf(kFcStatus) == "計算完了" && !EngineBusy(&ViewSession::View()->m_session.Busy()));
       },
       300, 0.5},
      {"read", [&] {
         result = TextOf(kFcResult);
         ViewSession::SaveScreenshot(g_pForecastDlg, "forecast_impact_ai");
       },
       nullptr},
      {"計算", [] { ViewSession::ClickButtonOf(g_pForecastDlg, kFcCalc); },
       [] {
         return !EngineBusy(&ViewSession::View()->m_session.Busy()) &&
                TextOf(kFcResult).find("【地球衝突を検出】") != std::string::npos;
       },
       300, 0.5},
      {"read the run", [&] {
         run = TextOf(kFcResult);
         ViewSession::SaveScreenshot(g_pForecastDlg, "forecast_impact_ai_run");
       },
       nullptr},
  });
  ASSERT_TRUE(session.Run({"dev", obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(aiResult, kEngineUndeterminedOrbit);
  for (const HeadlessUiServices::Message& m : session.m_ui.m_messages) ADD_FAILURE() << m.text;
  EXPECT_EQ(result.rfind("【惑星衝突確率(モンテカルロ法)】\r\n", 0), 0u) << result;
  EXPECT_NE(result.find("※この確率は信用できません: 7個の観測・69分の弧だけで決めた軌道の"), std::string::npos)
      << result;
  EXPECT_NE(result.find("対象: 地球  ※信用できません\r\n95%信頼区間 : ±0.00 %  ※信用できません\r\n"),
            std::string::npos)
      << result;
  // 計算 then meets the Earth on the nominal orbit, with the warning at the time.
  EXPECT_NE(run.find(" UTC  ※信用できません\r\n※この衝突時刻・場所は信用できません: 7個の観測・69分の弧"),
            std::string::npos)
      << run;
}
