// The move-epoch view in the running program (under xvfb-run): "入力して元期を
// 移動(&M)" from the function menu once the orbit-determination frame is
// closed, "入力例(&S)", a new-epoch day typed as 24.5 and "計算(&C)" move the
// sample back to 1985 on the never-shown object's engine; "摂動体接近グラフ(&G)" shows
// the run's approaches, and closing the view takes the graph with it.
#include <gtest/gtest.h>

#include <cstdlib>

#include <wx/uiaction.h>

#include "app/child_frame.h"
#include "app/main_frame.h"
#include "app/registry/window_registry.h"
#include "app/tessarune_wx_app.h"
#include "determination/approach_graph_window.h"
#include "determination/ui/determination_view.h"
#include "engine/approach_graph.h"
#include "engine/engine_parts.h"
#include "ephemeris/ui/move_epoch_view.h"
#include "platform/app_services.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_resource_ids.h"
#include "tests/common/display_check.h"
#include "tests/determination_ui/view_session.h"

namespace {

// Finds the move-epoch view through the main frame; null before the frame exists, when no such
// view is open, or when the found view is not a CMoveEpochDlg.
CMoveEpochDlg* View() {
  CMainFrame* main = wxGetApp().MainFrame();
  return main ? dynamic_cast<CMoveEpochDlg*>(main->FindFunctionView(FunctionView::MoveEpoch)) : nullptr;
}

// Empty while no view is open, so a wait can poll it before the view appears.
std::string Text(int id) { return View() ? View()->Text(id) : std::string(); }

// Moves the real pointer to the control's centre and clicks there; the view must be open, since
// View() is used without a check.
void Click(int id) {
  wxWindow* w = View()->Control(id);
  wxUIActionSimulator sim;
  sim.MouseMove(w->ClientToScreen(wxPoint(w->GetSize().x / 2, w->GetSize().y / 2)));
  sim.MouseClick();
}

// The click gives the field focus and Ctrl+A selects its text, so the typed text replaces it:
// after 入力例, "24.5" becomes the whole day field.
void TypeInto(int id, const char* text) {
  Click(id);
  wxUIActionSimulator sim;
  sim.Char('a', wxMOD_CONTROL);
  sim.Text(text);
}

// Null while no approach graph is open.
wxWindow* Graph() { return dynamic_cast<wxWindow*>(OpenWindows().m_pMpDisGraphDlg); }

}  // namespace

TEST(MoveEpochView, MenuSampleCalculationAndApproachGraph) {
  TSR_SKIP_WITHOUT_DISPLAY();
  ViewSession session("move_epoch_view");
  std::string title, result, newEpoch, status, busyAnswer, ownRunAnswer;
  bool graphShown = false, graphGone = false;
  int graphRows = 0;
  auto shown = [] { return View() && View()->IsShownOnScreen(); };
  // Pressed again during its own run, 計算 says so as the other commands do.
  session.m_ui.m_bRealEvents = true;
  bool pressedAgain = false;
  // Called on each pump of events: the first time the engine is busy with the view open, it
  // presses 計算 once more, inside the view's own run; pressedAgain keeps it to one press.
  session.m_ui.m_onPump = [&pressedAgain] {
    if (pressedAgain || !View() || !EngineBusy(&CurrentDetermination()->m_session.Busy())) return;
    pressedAgain = true;
    Click(kMeCalc);
  };
  std::vector<ViewStep> steps = {
      ViewSession::CloseStartUpViewStep(),
      ViewSession::OpenMenuStep(2, ID_MOVE_EPOCH),
      {"入力して元期を移動(&M)", [] { ViewSession::ClickMenuItem(ID_MOVE_EPOCH); }, shown},
      {"settle", nullptr, nullptr, 30, 0.4},
      {"入力例(&S)", [] { Click(kMeSample); }, [] { return Text(kMeEpochYear) == "1991"; }},
      {"new day 24.5", [] { TypeInto(kMeNewDay, "24.5"); }, [] { return Text(kMeNewDay) == "24.5"; }},
      // A short step keeps the run going long enough to be pressed again.
      {"step 0.001", [] { TypeInto(kMeStep, "0.001"); }, [] { return Text(kMeStep) == "0.001"; }},
      // While another command holds the engine, 計算 says so and runs nothing.
      {"計算(&C) while busy", [] {
         // The busy flag is set by hand so that 計算 meets an engine held by another command.
         CurrentDetermination()->m_session.Busy().m_bBusy = 1;
         Click(kMeCalc);
       },
       [&] { return !session.m_ui.m_messages.empty(); }},
      {"engine free", [&] {
         // Cleared before the real run, which would otherwise be refused too; clearing the
         // messages also leaves only the second press's answer to be read later.
         CurrentDetermination()->m_session.Busy().m_bBusy = 0;
         if (!session.m_ui.m_messages.empty()) busyAnswer = session.m_ui.m_messages.front().text;
         session.m_ui.m_messages.clear();
       },
       nullptr},
      {"計算(&C)", [] { Click(kMeCalc); },
       [] { return Text(kMeStatus) == "計算完了" && !EngineBusy(&CurrentDetermination()->m_session.Busy()); }, 120},
      {"pressed again during the run", [&] {
         // No more presses once the run has ended.
         session.m_ui.m_onPump = nullptr;
         if (!session.m_ui.m_messages.empty()) ownRunAnswer = session.m_ui.m_messages.front().text;
         session.m_ui.m_messages.clear();
       },
       nullptr},
      {"settle", nullptr, nullptr, 30, 0.4},
      {"read", [&] {
         // The title is that of the child frame holding the view.
         title = FromWx(View()->GetParent()->GetLabel());
         result = Text(kMeResult);
         status = Text(kMeStatus);
         // Read as year/month/day, e.g. "1985/6/24" once day 24.5 is taken back from the 1991
         // sample.
         newEpoch = Text(kMeNewYear) + "/" + Text(kMeNewMonth) + "/" + Text(kMeNewDay);
         ViewSession::SaveScreenshot(wxGetApp().MainFrame(), "move_epoch_view");
       },
       nullptr},
      {"摂動体接近グラフ(&G)", [] { ViewSession::PostCommand(ID_MP_DIS_GRAPH); },
       [] { return Graph() && Graph()->IsShownOnScreen(); }},
      {"settle", nullptr, nullptr, 30, 0.5},
      {"graph", [&] {
         graphShown = true;
         graphRows = OpenWindows().m_pMpDisGraphDlg->m_nTrackRows;
         ViewSession::SaveScreenshot(Graph(), "move_epoch_graph");
       },
       nullptr},
      {"close the view", [] { dynamic_cast<CChildFrame*>(View()->GetParent())->Close(true); },
       [] { return !View(); }},
      {"graph gone", [&] { graphGone = OpenWindows().m_pMpDisGraphDlg == nullptr; }, nullptr},
  };
  ASSERT_TRUE(session.Run({}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(busyAnswer, kMsgOtherCalculationRunning);
  EXPECT_TRUE(pressedAgain);
  EXPECT_EQ(ownRunAnswer, kMsgOtherCalculationRunning);
  EXPECT_EQ(title, "入力して元期を移動");
  EXPECT_EQ(newEpoch, "1985/6/24");
  EXPECT_NE(result.find("1985"), std::string::npos) << result;
  EXPECT_TRUE(graphShown);
  EXPECT_GT(graphRows, 0);
  EXPECT_TRUE(graphGone);
  // The streamed text is built only when the check fails, that is, when a message is left.
  EXPECT_TRUE(session.m_ui.m_messages.empty()) << session.m_ui.m_messages[0].text;
}
