// A long calculation in the running program: after three seconds the cancel
// dialog of the busy guard comes up, the main window refuses to close, and a
// click on "中止(&C)" stops the calculation; the open and redo buttons do
// nothing meanwhile (under xvfb-run and a window manager).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include <gtk/gtk.h>

#include <wx/modalhook.h>

#include "app/main_frame.h"
#include "app/tessarune_wx_app.h"
#include "determination/ui/determination_view.h"
#include "engine/engine_parts.h"
#include "engine/ui/cancel_dlg.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_resource_ids.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/determination_ui/dialog_watch.h"
#include "tests/determination_ui/view_session.h"

namespace {

CCancelDlg* ShownCancelDialog()
{
  return ShownTopLevel<CCancelDlg>();
}

// The window manager's frame around a top-level window, as the display
// server has it.
wxRect OuterRect(wxWindow* window)
{
  GdkWindow* gdk = gtk_widget_get_window(static_cast<GtkWidget*>(window->GetHandle()));
  GdkRectangle r{};
  if (gdk)
    gdk_window_get_frame_extents(gdk, &r);
  return wxRect(r.x, r.y, r.width, r.height);
}

} // namespace

TEST(CancelDialog, StopButtonEndsALongImprovementAndTheFrameStaysOpenMeanwhile)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("cancel_dialog");
  session.m_ui.m_bRealEvents = true;
  auto view = [] { return ViewSession::View(); };
  auto busy = [view] { return EngineBusy(&view()->m_session.Busy()); };
  std::string title, result, screenshot, refusalShot;
  bool closeRefused = false, stillBusy = false;
  wxRect dialogFrame, refusalBox;
  int titleBar = 0, titleWidth = 0;
  int stateBefore = -1, stateWhileBusy = -2;
  ModalCounter dialogs;
  dialogs.Register();
  size_t messagesBefore = 0;
  std::chrono::steady_clock::time_point clicked;
  double stopSeconds = -1;
  std::vector<ViewStep> steps = ViewSession::LongImprovementSteps();
  steps.push_back({"dialog shown", nullptr, [] { return ShownCancelDialog() != nullptr; }, 30, 0.5});
  steps.push_back({"close refused", [&] {
                     CCancelDlg* dlg = ShownCancelDialog();
                     if (!dlg)
                       return;
                     title = FromWx(dlg->GetTitle());
                     screenshot = ViewSession::SaveScreenshot(dlg, "cancel_dialog");
                     dialogFrame = OuterRect(dlg);
                     titleBar = dlg->ClientToScreen(wxPoint(0, 0)).y - dialogFrame.y;
                     // The window manager writes titles in a bold face.
                     const wxFont bold = dlg->GetFont().Bold();
                     dlg->GetTextExtent(dlg->GetTitle(), &titleWidth, nullptr, nullptr, nullptr, &bold);
                     messagesBefore = session.m_ui.m_messages.size();
                     // The refusal in the program's own box, beside the dialog
                     // (the counter of file dialogs keeps no box closed meanwhile).
                     dialogs.Unregister();
                     session.m_ui.m_realBoxText = kMsgOtherCalculationRunning;
                     session.m_ui.m_onRealBox = [&](wxDialog* box) {
                       refusalBox = OuterRect(box);
                       refusalShot = ViewSession::SaveScreen("cancel_dialog_refusal");
                     };
                     closeRefused = !wxGetApp().MainFrame()->Close(false) && wxGetApp().MainFrame()->IsShown();
                     session.m_ui.m_onRealBox = nullptr;
                     dialogs.Register();
                     stateBefore = view()->m_session.Fit().m_nCalcState;
                   },
                   nullptr});
  // The loading commands would replace the observations under the
  // calculation: their toolbar buttons do nothing meanwhile.
  steps.push_back({"open button", [] { ViewSession::ClickTool(ID_OPEN_OBS_FILE); }, nullptr, 30, 0.3});
  steps.push_back({"redo button", [] { ViewSession::ClickTool(ID_REDO_CALC); }, nullptr, 30, 0.3});
  steps.push_back({"commands refused", [&] {
                     stateWhileBusy = view()->m_session.Fit().m_nCalcState;
                     stillBusy = busy();
                   },
                   nullptr});
  steps.push_back({"press 中止", [&] {
                     ViewSession::ClickButtonOf(ShownCancelDialog(), CCancelDlg::IDC_STOP);
                     clicked = std::chrono::steady_clock::now();
                   },
                   [busy] { return !busy(); }, 30});
  steps.push_back({"read", [&] {
                     stopSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
                     result = view()->m_session.Context().m_strMessage;
                   },
                   nullptr});

  ASSERT_TRUE(session.Run({obsFile}, steps));
  dialogs.Unregister();
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_TRUE(stillBusy);
  EXPECT_EQ(stateWhileBusy, stateBefore);
  EXPECT_EQ(dialogs.m_nShown, 0);  // no file dialog
  EXPECT_EQ(title, "計算中");
  EXPECT_TRUE(closeRefused);
  ASSERT_GT(session.m_ui.m_messages.size(), messagesBefore);
  EXPECT_EQ(session.m_ui.m_messages[messagesBefore].text, kMsgOtherCalculationRunning);
  // The title bar holds the window manager's icon and buttons beside the
  // title, with their spacing some five times as wide as the bar is high: as
  // wide as its button (119 pixels with its borders), the dialog left about
  // 20 of them to its title, which showed as "...".
  EXPECT_GT(titleBar, 0);
  EXPECT_GE(dialogFrame.width - 5 * titleBar, titleWidth) << "frame " << dialogFrame.width << ", bar " << titleBar;
  // The refusal's box is not covered by the dialog, which stays on top.
  ASSERT_FALSE(refusalBox.IsEmpty()) << "the refusal's box was not seen";
  EXPECT_FALSE(refusalBox.Intersects(dialogFrame))
      << "box " << refusalBox.x << "," << refusalBox.y << " " << refusalBox.width << "x" << refusalBox.height << "; dialog "
      << dialogFrame.x << "," << dialogFrame.y << " " << dialogFrame.width << "x" << dialogFrame.height;
  EXPECT_EQ(result, kMsgCancelledByButton);
  EXPECT_GE(stopSeconds, 0.0);
  EXPECT_LT(stopSeconds, 5.0);
}

// The closed dialog is kept hidden and comes up again for the next long
// calculation, where it was centred (the frame has not moved) and where its
// button stops that one and hides it again.
TEST(CancelDialog, TheNextCalculationShowsTheKeptDialogAndItsButtonStopsItToo)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("cancel_dialog_kept");
  session.m_ui.m_bRealEvents = true;
  auto busy = [] { return EngineBusy(&ViewSession::View()->m_session.Busy()); };
  // The first run's dialog carries a name of its own (a pointer could be a
  // new dialog's at the freed address).
  const wxString mark = "first run's dialog";
  std::string names[2];
  bool hiddenAfter[2] = {false, false};
  std::string results[2];
  wxPoint onScreen[2];
  CCancelDlg* kept = nullptr;
  bool engineTouched = true;
  std::vector<ViewStep> steps = ViewSession::LongImprovementSteps();
  for (int run = 0; run < 2; ++run) {
    if (run == 1)
      for (ViewStep& s : ViewSession::ClickControlSteps(kIdAutoImprove, busy))
        steps.push_back(std::move(s));
    steps.push_back({"dialog shown", nullptr, [] { return ShownCancelDialog() != nullptr; }, 30, 0.3});
    steps.push_back({"press 中止", [&names, &kept, &onScreen, mark, run] {
                       CCancelDlg* dlg = ShownCancelDialog();
                       if (!dlg)
                         return;
                       // Where the display server has it, not where the toolkit last placed it.
                       onScreen[run] = dlg->ClientToScreen(wxPoint(0, 0));
                       if (run == 0)
                         dlg->SetName(mark);
                       names[run] = FromWx(dlg->GetName());
                       kept = dlg;
                       ViewSession::ClickButtonOf(dlg, CCancelDlg::IDC_STOP);
                     },
                     [busy] { return !busy(); }, 30});
    steps.push_back({"read", [&, run] {
                       hiddenAfter[run] = ShownCancelDialog() == nullptr;
                       results[run] = ViewSession::View()->m_session.Context().m_strMessage;
                     },
                     nullptr, 30, 0.3});
  }
  // The kept dialog outlives the run, and its engine may go with its view
  // first: destroyed now, it must not write into the engine of its last run
  // (the engine's handle, set here as a freed engine's memory could hold it).
  steps.push_back({"destroy the kept dialog", [&] {
                     EngineParts* engine = &ViewSession::View()->m_session.Parts();
                     engine->busy.m_hCancelDlg = kept;
                     delete kept;
                     engineTouched = engine->busy.m_hCancelDlg != kept;
                     engine->busy.m_hCancelDlg = nullptr;
                   },
                   nullptr, 30, 0.3});

  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_FALSE(engineTouched);
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(names[0], FromWx(mark));
  EXPECT_EQ(names[1], FromWx(mark));
  EXPECT_EQ(onScreen[1], onScreen[0]);
  for (int run = 0; run < 2; ++run) {
    EXPECT_TRUE(hiddenAfter[run]) << run;
    EXPECT_EQ(results[run], kMsgCancelledByButton) << run;
  }
}

// The frame moved and shrunk between two calculations: the second run's
// dialog comes up in the lower right corner of the frame where it now stands.
TEST(CancelDialog, TheNextCalculationsDialogIsInTheCornerOfTheMovedFrame)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("cancel_dialog_moved_frame");
  session.m_ui.m_bRealEvents = true;
  auto busy = [] { return EngineBusy(&ViewSession::View()->m_session.Busy()); };
  wxPoint offset[2];
  std::vector<ViewStep> steps = ViewSession::LongImprovementSteps();
  for (int run = 0; run < 2; ++run) {
    if (run == 1) {
      steps.push_back({"move the frame", [] { wxTheApp->GetTopWindow()->SetSize(201, 170, 900, 600); }, nullptr, 30,
                       1.0});
      for (ViewStep& s : ViewSession::ClickControlSteps(kIdAutoImprove, busy))
        steps.push_back(std::move(s));
    }
    steps.push_back({"dialog shown", nullptr, [] { return ShownCancelDialog() != nullptr; }, 30, 0.5});
    steps.push_back({"measure and press 中止", [&offset, run] {
                       CCancelDlg* dlg = ShownCancelDialog();
                       if (!dlg)
                         return;
                       wxWindow* frame = wxTheApp->GetTopWindow();
                       const wxPoint clientEnd = frame->ClientToScreen(wxPoint(0, 0)) + frame->GetClientSize();
                       const wxRect box = OuterRect(dlg);
                       offset[run] = clientEnd - (box.GetPosition() + box.GetSize());
                       ViewSession::ClickButtonOf(dlg, CCancelDlg::IDC_STOP);
                     },
                     [busy] { return !busy(); }, 30});
  }
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  // Within the frame's client area, a small margin from its lower right
  // corner, the same after the move.
  for (int run = 0; run < 2; ++run) {
    EXPECT_GE(offset[run].x, 0) << run;
    EXPECT_GE(offset[run].y, 0) << run;
    EXPECT_LE(offset[run].x, 40) << run;
    EXPECT_LE(offset[run].y, 40) << run;
  }
  EXPECT_EQ(offset[1], offset[0]);
}

// The dialog is published at once (Esc and its button act on it) but comes
// up only after a tenth of a second: mapping it cost a short run on a busy
// machine more than its calculation, and a run that short never shows it.
TEST(CancelDialog, ComesUpAfterATenthOfASecondButActsAtOnce)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  ViewSession session("cancel_dialog_soon");
  bool shownAtOnce = true, published = false;
  int cancelFlag = -2;
  double shownAfter = -1;
  std::chrono::steady_clock::time_point opened;
  std::vector<ViewStep> steps = {
      {"settle", nullptr, nullptr, 30, 0.3},
      {"open", [&] {
         EngineParts& engine = ViewSession::View()->m_session.Parts();
         opened = std::chrono::steady_clock::now();
         CancelDialogs().Open(engine.busy, nullptr);
         shownAtOnce = ShownCancelDialog() != nullptr || (engine.busy.m_pCancelDlg
             && engine.busy.m_pCancelDlg->IsShown());
         published = engine.busy.m_pCancelDlg != nullptr && engine.busy.m_hCancelDlg == engine.busy.m_pCancelDlg;
         cancelFlag = engine.busy.m_nCancel;
       },
       [&] {
         if (!ShownCancelDialog())
           return false;
         shownAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
         return true;
       },
       10},
      {"close", [] { CloseCancelDialog(&ViewSession::View()->m_session.Busy()); },
       [] { return ShownCancelDialog() == nullptr; }, 10},
  };
  ASSERT_TRUE(session.Run({}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_FALSE(shownAtOnce);
  EXPECT_TRUE(published);
  EXPECT_EQ(cancelFlag, 0);
  EXPECT_GE(shownAfter, 0.09);
}
