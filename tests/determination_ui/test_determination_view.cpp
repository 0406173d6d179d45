// The orbit-determination view in the running program (under xvfb-run).
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <set>
#include <sstream>

#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/image.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/child_frame.h"
#include "app/main_frame.h"
#include "app/tessarune_wx_app.h"
#include "determination/fit_texts.h"
#include "determination/ui/determination_view.h"
#include "determination/ui/obs_list_ctrl.h"
#include "engine/engine_parts.h"
#include "platform/app_services.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_resource_ids.h"
#include "resources/determination_ids.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/data/test_observation_support.h"
#include "tests/determination_ui/view_session.h"

namespace {

void Append(std::vector<ViewStep>& steps, std::vector<ViewStep> more)
{
  for (ViewStep& s : more)
    steps.push_back(std::move(s));
}

std::string Joined(const std::vector<std::string>& texts)
{
  std::string all;
  for (const std::string& t : texts)
    all += (all.empty() ? "" : ", ") + t;
  return all;
}

// The lines of text that keep takes, each ended by a line feed.
std::string LinesWhere(const std::string& text, const std::function<bool(const std::string&)>& keep)
{
  // std::getline drops each line feed, so one is added back to every kept line, including a last
  // line that had none; text with no kept lines gives "".
  std::istringstream in(text);
  std::string line, lines;
  while (std::getline(in, line))
    if (keep(line))
      lines += line + "\n";
  return lines;
}

// Glyphs in a screenshot: runs of at least three neighbouring pixel columns
// that hold a pixel darker than the corner's background (a one-pixel border
// or separator is no glyph).
int GlyphColumnRuns(const std::string& png)
{
  // A PNG that cannot be loaded gives -1, so a failed screenshot cannot pass as an image with no
  // glyphs.
  wxImage image;
  if (!image.LoadFile(png, wxBITMAP_TYPE_PNG))
    return -1;
  auto sum = [&](int x, int y) { return image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y); };
  // The top-left pixel's summed red, green and blue is taken as the background colour, so the
  // control must not have ink in that corner.
  const int background = sum(0, 0);
  int runs = 0, width = 0;
  // The column loop runs one step past the last column; on that step the inner guard fails at
  // once, so the column counts as blank.
  for (int x = 0; x <= image.GetWidth(); ++x) {
    bool ink = false;
    for (int y = 0; x < image.GetWidth() && y < image.GetHeight() && !ink; ++y)
      ink = sum(x, y) < background - 60;
    width = ink ? width + 1 : 0;
    // A run is counted once, at the moment its width reaches exactly 3, so a run of ten columns
    // adds 1 while runs of one or two columns add 0; a "-" beside a "+" therefore gives 2.
    runs += width == 3;
  }
  return runs;
}

} // namespace

TEST(DeterminationView, OpensAtStartUpWithTheFileOfTheCommandLine)
{
  // Without a display the test is skipped rather than failed, since every step drives real
  // windows.
  TSR_SKIP_WITHOUT_DISPLAY();
  // The observation file is resolved from the test data; when it is missing the test does not run.
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("detview_start");
  std::string title, menu, cell, screenshot, fileItems, laterItems;
  bool epochFocused = true;
  std::string asteroidFlags;
  // The -1 starting values cannot match the expected counts, so a read step that never ran fails
  // the checks instead of passing by default.
  int rows = -1, state = -1;
  std::vector<int> spinGlyphs;
  std::vector<ViewStep> steps = {
      {"view shown with its menu", nullptr,
       [] {
         CDeterminationView* v = ViewSession::View();
         // The menu bar belongs to the view's parent frame, so the view is checked first; the
         // condition stays false until the view, its frame's bar and the view itself are all on
         // screen.
         wxMenuBar* bar = v ? dynamic_cast<wxFrame*>(v->GetParent())->GetMenuBar() : nullptr;
         return v && v->IsShownOnScreen() && bar && bar->IsShown();
       }},
      {"read", [&] {
         CDeterminationView* v = ViewSession::View();
         title = FromWx(static_cast<wxWindow*>(v->GetParent())->GetLabel());
         wxMenuBar* bar = dynamic_cast<wxFrame*>(v->GetParent())->GetMenuBar();
         menu = bar ? FromWx(bar->GetMenuLabel(0)) : "";
         // After loading, every observation of the file is expected as one list row (37 for this
         // file).
         rows = v->ObsList()->GetItemCount();
         // Calculation state 1 is what a freshly loaded file with no picks reports.
         state = v->m_session.Fit().m_nCalcState;
         cell = v->ObsCellText(0, 0);
         screenshot = ViewSession::SaveScreenshot(wxGetApp().MainFrame(), "determination_start");
         // The rejection spins draw their "-" and "+" and nothing else: no counter of their own.
         for (int id : {kIdRejectOldSpin, kIdRejectNewSpin})
           spinGlyphs.push_back(GlyphColumnRuns(
               ViewSession::SaveScreenshot(v->Widget(id), "determination_reject_spin_" + std::to_string(id))));
       },
       nullptr},
      // The menus as the user opens them: the loading commands are offered,
      // the diagnostics of later work are not.
      ViewSession::OpenMenuStep(0, ID_OPEN_OBS_FILE),
      {"read ﾌｧｲﾙ", [&] {
         wxMenuBar* bar = ViewSession::ShownMenuBar();
         // One character per command, in the order open file, fetch from MPC, fetch from NEOCP,
         // "1" for enabled; all three are expected enabled right after start-up.
         for (int id : {ID_OPEN_OBS_FILE, ID_FETCH_MPC_OBS, ID_FETCH_NEOCP_OBS})
           fileItems += bar->IsEnabled(id) ? "1" : "0";
         // Escape closes the menu that the preceding step opened, so the next step's clicks reach
         // the view.
         wxUIActionSimulator().Char(WXK_ESCAPE);
       },
       nullptr, 30, 0.4},
      // A click on a read-only Epoch field is swallowed: no caret in it.
      {"focus the list", [] { ViewSession::View()->ObsList()->SetFocus(); }, nullptr, 30, 0.3},
      {"click the Epoch month", [] {
         wxWindow* month = ViewSession::View()->Widget(kIdEpochMonth);
         wxUIActionSimulator sim;
         // The pointer goes to the centre of the month field, computed from its own size, before
         // the single click.
         sim.MouseMove(month->ClientToScreen(wxPoint(month->GetSize().x / 2, month->GetSize().y / 2)));
         sim.MouseClick();
       },
       nullptr, 30, 0.5},
      {"read the focus", [&] { epochFocused = ViewSession::View()->Widget(kIdEpochMonth)->HasFocus(); }, nullptr},
      // "小惑星" unchecked by a click: the engine and the tool windows take a comet.
      {"click 小惑星", [] {
         wxWindow* box = ViewSession::View()->Widget(kIdAsteroidCheck);
         wxUIActionSimulator sim;
         // The click lands 8 pixels in from the box's left edge, where the check mark is drawn,
         // halfway down.
         sim.MouseMove(box->ClientToScreen(wxPoint(8, box->GetSize().y / 2)));
         sim.MouseClick();
       },
       [] { return ViewSession::View()->IsChecked(kIdAsteroidCheck) == 0; }},
      {"read the asteroid flags", [&] {
         // The engine context's flag followed by the displayed orbit's flag; "00" shows that the
         // one click cleared both.
         asteroidFlags = std::to_string(ViewSession::View()->m_session.Context().m_state.m_bAsteroid) +
                         std::to_string(ViewSession::View()->m_displayOrbit.m_bAsteroid);
       },
       nullptr},
      ViewSession::OpenMenuStep(1, ID_STATION_STATS),
      {"read 表示", [&] {
         wxMenuBar* bar = ViewSession::ShownMenuBar();
         // These three diagnostics must all be disabled ("000") while no orbit has been improved.
         for (int id : {ID_STATION_STATS, ID_ERA_STATS, ID_NONGRAV_CHECK})
           laterItems += bar->IsEnabled(id) ? "1" : "0";
         ViewSession::SaveScreen("determination_view_menu");
         wxUIActionSimulator().Char(WXK_ESCAPE);
       },
       nullptr, 30, 0.4},
  };
  // The file path is passed as the program's command-line argument; a run that does not complete
  // stops the test here.
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_TRUE(session.m_failures.empty());
  EXPECT_EQ(title, obsFile);  // the loaded file is the frame's caption
  EXPECT_EQ(menu, "ﾌｧｲﾙ(&F)");
  EXPECT_EQ(rows, 37);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(cell.size(), 17u);  // "yyyy mm dd.dddddd"
  EXPECT_EQ(fileItems, "111");
  EXPECT_EQ(laterItems, "000");
  EXPECT_FALSE(epochFocused);
  EXPECT_EQ(asteroidFlags, "00");
  EXPECT_EQ(spinGlyphs, (std::vector<int>{2, 2}));
}

TEST(DeterminationView, PicksPreliminaryOrbitAndImprovementsThroughTheEventLoop)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("detview_picks");
  int state = -1;
  std::string flags, result, residualCell, log, enabledInState3;
  double twoBodyResidual = -1, perturbedResidual = -1;
  auto view = [] { return ViewSession::View(); };
  // stateIs builds a condition for a given state; it checks that the view exists first, because
  // the condition can be polled before the view is created.
  auto stateIs = [view](int s) { return [view, s] { return view() && view()->m_session.Fit().m_nCalcState == s; }; };
  std::vector<ViewStep> steps = {{"loaded", nullptr, stateIs(1)}};
  // The first pick (row 14) moves the state to 2; the second (row 24) leaves the state alone, so
  // its completion is read from the pick count; the third (row 36) yields the preliminary orbit,
  // state 3.
  Append(steps, ViewSession::ClickObsRowSteps(14, stateIs(2)));
  Append(steps, ViewSession::ClickObsRowSteps(24, [view] { return view()->m_nPicked == 2; }));
  Append(steps, ViewSession::ClickObsRowSteps(36, stateIs(3)));
  steps.push_back({"settle", nullptr, nullptr, 30, 0.5});
  steps.push_back(
      {"read the preliminary orbit", [&] {
         state = view()->m_session.Fit().m_nCalcState;
         // Five controls, each read as "1" or "0"; all are expected enabled ("11111") once a
         // preliminary orbit exists.
         for (int id : {kIdParabolicCheck, kIdStepCombo, kIdAutoImprove, kIdManualImprove, kIdRejectYear})
           enabledInState3 += view()->Widget(id)->IsEnabled() ? "1" : "0";
         // Column 6 holds the flags; each picked row is expected to read "*", so the three
         // together give "***".
         flags = view()->ObsCellText(14, 6) + view()->ObsCellText(24, 6) + view()->ObsCellText(36, 6);
         result = view()->GetItemText(kIdResultEdit);
         ViewSession::SaveScreenshot(wxGetApp().MainFrame(), "determination_preliminary");
       },
       nullptr});
  // Without perturbations: the box off, then two steps by hand.
  auto idleIn = [view](int s) {
    // Waiting for the state alone is not enough: the engine can report state 4 or 5 while a run is
    // still busy, and the residual read afterwards would be stale.
    return [view, s] { return view()->m_session.Fit().m_nCalcState == s && !EngineBusy(&view()->m_session.Busy()); };
  };
  // The perturbations box is clicked until the fit's flag reads off, so the two manual steps after
  // it fit a two-body orbit.
  Append(steps, ViewSession::ClickControlSteps(kIdPerturbationsCheck,
      [view] { return !view()->m_session.Fit().m_bPerturbations; }));
  Append(steps, ViewSession::ClickControlSteps(kIdManualImprove, idleIn(4)));
  // Each click waits for the engine to go idle again before the next one, so the two improvements
  // do not overlap.
  Append(steps, ViewSession::ClickControlSteps(kIdManualImprove, idleIn(4)));
  steps.push_back({"read the two-body orbit", [&] { twoBodyResidual = view()->m_session.Fit().m_dMeanResidual; },
      nullptr});
  // With perturbations.
  Append(steps, ViewSession::ClickControlSteps(kIdPerturbationsCheck,
      [view] { return view()->m_session.Fit().m_bPerturbations == 1; }));
  for (int i = 0; i < 3; ++i)
    Append(steps, ViewSession::ClickControlSteps(kIdManualImprove, idleIn(5)));
  steps.push_back({"settle", nullptr, nullptr, 30, 0.5});
  steps.push_back({"read the residuals", [&] {
                     perturbedResidual = view()->m_session.Fit().m_dMeanResidual;
                     // Row 20, column 4 is a residual cell; the check below only asks that it no
                     // longer shows the "----.- " placeholder.
                     residualCell = view()->ObsCellText(20, 4);
                     ViewSession::SaveScreenshot(view()->ObsList(), "determination_list");
                   },
                   nullptr});
  // Tab 0 holds the result text; the step is done once that edit control is visible.
  Append(steps, ViewSession::ClickTabSteps(0, [view] { return view()->IsItemVisible(kIdResultEdit); }));
  steps.push_back({"settle", nullptr, nullptr, 30, 0.5});
  steps.push_back({"read the result", [&] {
                     result = view()->GetItemText(kIdResultEdit);
                     ViewSession::SaveScreenshot(view()->Widget(kIdTabs), "determination_result");
                   },
                   nullptr});
  // Tab 1 holds the calculation log, which must be non-empty after the improvements.
  Append(steps, ViewSession::ClickTabSteps(1, [view] { return view()->IsItemVisible(kIdCalcLogEdit); }));
  steps.push_back({"settle", nullptr, nullptr, 30, 0.5});
  steps.push_back({"read the log", [&] {
                     log = view()->GetItemText(kIdCalcLogEdit);
                     ViewSession::SaveScreenshot(view()->Widget(kIdTabs), "determination_log");
                     ViewSession::SaveScreenshot(wxGetApp().MainFrame(), "determination_improved");
                   },
                   nullptr});

  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(Joined(session.m_failures), "");
  EXPECT_EQ(state, 3);
  EXPECT_EQ(enabledInState3, "11111");
  EXPECT_EQ(flags, "***");
  EXPECT_FALSE(result.empty());
  EXPECT_GT(twoBodyResidual, 0);
  EXPECT_GT(perturbedResidual, 0);
  EXPECT_LT(perturbedResidual, 0.5);  // arcsec: both oppositions fitted
  EXPECT_NE(residualCell, "----.- ");
  EXPECT_FALSE(log.empty());
}

TEST(DeterminationView, ListCommandsSplitterAndReopeningByTheMenu)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("detview_list");
  auto view = [] { return ViewSession::View(); };
  // flags reads column 6 of a row, the column where picks show "*" and rejections "RF".
  auto flags = [view](int row) { return view()->ObsCellText(row, 6); };
  std::string afterDoubleClick, afterContextMenu, afterForce, afterReadmit, reopenedTitle;
  int selectedAfterForce = -1, listTopBefore = 0, listTopAfter = 0, tabChrome = 0, reopenedListTop = 0;
  CDeterminationView* first = nullptr;
  auto stateIs = [view](int s) { return [view, s] { return view() && view()->m_session.Fit().m_nCalcState == s; }; };
  std::vector<ViewStep> steps = {{"loaded", nullptr, stateIs(1)}};
  // With three picks a double click on another row rejects and forces it.
  Append(steps, ViewSession::ClickObsRowSteps(14, stateIs(2)));
  Append(steps, ViewSession::ClickObsRowSteps(24, [view] { return view()->m_nPicked == 2; }));
  Append(steps, ViewSession::ClickObsRowSteps(36, stateIs(3)));
  // The trailing 2 makes this a double click on row 3, which is not one of the three picks; the
  // step ends when the row reads "RF".
  Append(steps, ViewSession::ClickObsRowSteps(3, [flags] { return flags(3) == "RF"; }, 2));
  steps.push_back({"read", [&] { afterDoubleClick = flags(3); }, nullptr});
  // The context menu of a selected row, its item chosen by its access key.
  steps.push_back({"context menu", [view] {
                     CObsListCtrl* list = view()->ObsList();
                     // Row 8 is selected before the right click, so the context menu opens for a
                     // selected row; the click lands 60 pixels into the row at its vertical
                     // middle.
                     list->SetItemState(8, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
                     wxRect rect;
                     list->GetItemRect(8, rect);
                     wxUIActionSimulator sim;
                     sim.MouseMove(list->ClientToScreen(wxPoint(rect.x + 60, rect.y + rect.height / 2)));
                     sim.MouseClick(wxMOUSE_BTN_RIGHT);
                   },
                   nullptr, 30, 0.8});
  steps.push_back({"choose by key", [] {
                     wxUIActionSimulator sim;
                     // The 'r' key picks the menu item by its access key; the step allows 10 where
                     // the other steps pass 30.
                     sim.Char('r');
                   },
                   [flags] { return flags(8) == "RF"; }, 10});
  steps.push_back({"read", [&] { afterContextMenu = flags(8); }, nullptr});
  // The list's menu commands on the selected rows.
  steps.push_back({"select", [view] {
                     // Rows 5 and 6 are both selected before the force-reject command is posted,
                     // so one command acts on both rows.
                     for (long row : {5, 6})
                       view()->ObsList()->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
                     ViewSession::PostCommand(ID_OBS_FORCE_REJECT);
                   },
                   [flags] { return flags(5) == "RF" && flags(6) == "RF"; }});
  steps.push_back({"read", [&] {
                     afterForce = flags(5) + flags(6);
                     // Zero selected rows is expected: the force command leaves the list without a
                     // selection.
                     selectedAfterForce = view()->ObsList()->GetSelectedItemCount();
                     // Only row 5 is selected before the enable-all command, so "|RF" means row 5
                     // was readmitted and row 6 kept its forced rejection: the command acts on the
                     // selected rows.
                     view()->ObsList()->SetItemState(5, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
                     ViewSession::PostCommand(ID_OBS_ENABLE_ALL);
                   },
                   [flags] { return flags(5).empty(); }});
  steps.push_back({"read", [&] { afterReadmit = flags(5) + "|" + flags(6); }, nullptr});
  // The splitter dragged far up with the pointer: the tab area keeps 60 pixels.
  steps.push_back({"drag the splitter", [&] {
                     listTopBefore = view()->ObsList()->GetPosition().y;
                     auto* tabs = dynamic_cast<wxNotebook*>(view()->Widget(kIdTabs));
                     // The notebook's height minus its page's height is the height of the tab
                     // strip, which the expected move of the list has to subtract.
                     tabChrome = tabs->GetSize().y - tabs->GetCurrentPage()->GetSize().y;
                     wxWindow* line = view()->Widget(kIdSplitterLine);
                     // The drag starts 40 pixels in from the left and 1 pixel into the thin
                     // splitter line, then goes 800 pixels up, far past the limit, so the limit
                     // decides where it stops.
                     const wxPoint from = line->ClientToScreen(wxPoint(40, 1));
                     wxUIActionSimulator sim;
                     sim.MouseMove(from);
                     sim.MouseDown();
                     sim.MouseMove(from - wxPoint(0, 800));
                     sim.MouseUp();
                   },
                   [view] { return !view()->FormAnchors().IsDragging(); }, 30, 0.5});
  steps.push_back({"read", [&] {
                     listTopAfter = view()->ObsList()->GetPosition().y;
                     // A column width set here must come back as the OBSCOL0 setting, stored when
                     // the view closes.
                     view()->ObsList()->SetColumnWidth(0, 150);
                     first = view();
                     // Closing the view's frame, as its close box does.
                     first->GetParent()->Close();
                   },
                   [view] { return view() == nullptr; }});
  // The view is opened again through the menu command, this time without a file.
  steps.push_back({"reopen by the menu", [] { ViewSession::PostCommand(ID_DETERMINATION); },
                   [view] { return view() && view()->IsShownOnScreen(); }});
  steps.push_back({"read", [&] {
                     // Reopened from the menu, the frame carries "軌道計算" as its caption rather than
                     // a file path.
                     reopenedTitle = FromWx(view()->GetParent()->GetLabel());
                     reopenedListTop = view()->ObsList()->GetPosition().y;
                     ViewSession::SaveScreenshot(wxGetApp().MainFrame(), "determination_reopened");
                   },
                   nullptr});
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(Joined(session.m_failures), "");
  EXPECT_EQ(afterDoubleClick, "RF");
  EXPECT_EQ(afterContextMenu, "RF");
  EXPECT_EQ(afterForce, "RFRF");
  EXPECT_EQ(selectedAfterForce, 0);
  EXPECT_EQ(afterReadmit, "|RF");
  // The tab area shrank to 60 pixels of page below its tabs, and the list
  // moved up by as much.
  EXPECT_EQ(listTopBefore - listTopAfter, 330 - 60 - tabChrome);
  // OBSSPLIT is stored as the list's move, negative when it moved up: with a tab strip of 25
  // pixels the list moves up 330 - 60 - 25 = 245 pixels and the setting reads "-245".
  EXPECT_EQ(session.Setting("OBSSPLIT"), std::to_string(listTopAfter - listTopBefore));
  EXPECT_EQ(session.Setting("OBSCOL0"), "150");
  EXPECT_EQ(reopenedTitle, "軌道計算");
  EXPECT_EQ(reopenedListTop, listTopAfter);  // the stored splitter
}

TEST(DeterminationView, DeveloperModeShowsTheAiButtonAndOpensTheEpochFields)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  ViewSession session("detview_dev");
  auto view = [] { return ViewSession::View(); };
  // Each flag starts opposite to its expected value, so a read step that never ran fails the
  // checks.
  bool aiShown = false, aiEnabled = true, epochEditable = false;
  int autoY = -1, autoYAgain = -1, autoYNormal = -1;
  std::string month, day, dayAfterExponent = "?";
  std::vector<ViewStep> steps = {{"shown", nullptr, [view] { return view() && view()->IsShownOnScreen(); }}};
  steps.push_back({"read", [&] {
                     aiShown = view()->Widget(kIdAiImprove)->IsShown();
                     aiEnabled = view()->Widget(kIdAiImprove)->IsEnabled();
                     epochEditable = dynamic_cast<wxTextCtrl*>(view()->Widget(kIdEpochMonth))->IsEditable();
                     autoY = view()->Widget(kIdAutoImprove)->GetPosition().y;
                     // The layout for the current mode is applied a second time; the button must
                     // not move again.
                     view()->ApplyDeveloperLayout();
                     autoYAgain = view()->Widget(kIdAutoImprove)->GetPosition().y;
                     // Developer mode is switched off to measure the normal layout and then
                     // restored, so the remaining steps still run in developer mode.
                     TheApp().m_bDeveloper = 0;
                     view()->ApplyDeveloperLayout();
                     autoYNormal = view()->Widget(kIdAutoImprove)->GetPosition().y;
                     TheApp().m_bDeveloper = 1;
                     view()->ApplyDeveloperLayout();
                   },
                   nullptr});
  // Typing into the month field: letters, a sign and a third digit are refused.
  Append(steps, ViewSession::ClickControlSteps(kIdEpochMonth, [view] { return view()->Widget(kIdEpochMonth)->HasFocus(); }));
  steps.push_back({"type", [] {
                     wxUIActionSimulator sim;
                     // Of "1a-23" only "12" is expected to remain: the letter and the sign are
                     // refused, and so is the third digit.
                     sim.Text("1a-23");
                   },
                   nullptr, 30, 0.5});
  // Pasting: a number with an exponent is refused, blanks around digits pass.
  auto paste = [](const char* text) {
    return [text] {
      if (wxTheClipboard->Open()) {
        wxTheClipboard->SetData(new wxTextDataObject(text));
        wxTheClipboard->Close();
      }
      wxUIActionSimulator sim;
      sim.Char('v', wxMOD_CONTROL);
    };
  };
  Append(steps, ViewSession::ClickControlSteps(kIdEpochDay, [view] { return view()->Widget(kIdEpochDay)->HasFocus(); }));
  // A number with an exponent is refused as a whole, so the day field is expected to stay empty.
  steps.push_back({"paste an exponent", paste("1e5"), nullptr, 30, 0.5});
  steps.push_back({"read", [&] { dayAfterExponent = view()->GetItemText(kIdEpochDay); }, nullptr});
  // The step ends once the day field holds any text; the blanks around the digits are kept as
  // typed.
  steps.push_back({"paste with blanks", paste(" 12 "), [&] { return !view()->GetItemText(kIdEpochDay).empty(); }});
  steps.push_back({"read", [&] {
                     day = view()->GetItemText(kIdEpochDay);
                     month = view()->GetItemText(kIdEpochMonth);
                     ViewSession::SaveScreenshot(wxGetApp().MainFrame(), "determination_developer");
                   },
                   nullptr});
  // The single argument "dev" opens the program without an observation file, in the developer mode
  // the checks below expect.
  ASSERT_TRUE(session.Run({"dev"}, steps));
  EXPECT_EQ(Joined(session.m_failures), "");
  EXPECT_TRUE(aiShown);
  EXPECT_TRUE(aiEnabled);
  EXPECT_TRUE(epochEditable);
  EXPECT_EQ(autoY, autoYAgain);  // the same mode twice moves nothing
  // The normal layout places the automatic-improvement button higher than the developer layout
  // does.
  EXPECT_LT(autoYNormal, autoY);
  EXPECT_EQ(month, "12");
  EXPECT_EQ(dayAfterExponent, "");
  EXPECT_EQ(day, " 12 ");
}

TEST(DeterminationView, ErosOpensQuicklyScrollsAndShowsTheHoveredObservation)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(eros, "obs/mpc80/neosjl_433.txt");
  ViewSession session("detview_eros");
  // The observations inside the test planetary file's span (1960-2060).
  const std::string lines = LinesWhere(ReadTestFile(eros), [](const std::string& line) {
    // Columns 15 to 18 hold the year; lines shorter than 19 characters are dropped, and std::atoi
    // gives 0 for text that is not a number, so such lines are dropped too.
    return line.size() >= 19 && std::atoi(line.substr(15, 4).c_str()) >= 1960;
  });
  // The filtered lines are written into the session's own directory and that file is opened in
  // place of the full one.
  const std::string obsFile = WriteTestFile(session.m_dir, "eros.obs", lines);

  auto view = [] { return ViewSession::View(); };
  int rows = 0, lastVisible = -1, middleTop = -1, page = 0;
  std::string status;
  std::vector<ViewStep> steps = {
      {"listed", nullptr, [&] { return view() && view()->ObsList()->GetItemCount() > 0; }},
      {"go to the end", [&] {
         rows = view()->ObsList()->GetItemCount();
         view()->ObsList()->SetFocus();
         wxUIActionSimulator sim;
         // The End key on the focused list moves it to its last row; the condition waits until the
         // last page is in view.
         sim.Char(WXK_END);
       },
       [&] { return view()->ObsList()->GetTopItem() + view()->ObsList()->GetCountPerPage() >= rows; }},
      {"hover a row", [&] {
         CObsListCtrl* list = view()->ObsList();
         // The pointer goes to the third row of the visible page, 40 pixels in from its left.
         lastVisible = list->GetTopItem() + 2;
         wxRect rect;
         list->GetItemRect(lastVisible, rect);
         wxUIActionSimulator sim;
         sim.MouseMove(list->ClientToScreen(wxPoint(rect.x + 40, rect.y + rect.height / 2)));
       },
       [&] {
         // The program's status texts go through its UiServices, here the session's.
         status = session.m_ui.m_status;
         // rfind at position 0 tests whether the status text begins with "観測番号".
         return status.rfind("観測番号", 0) == 0;
       }},
      {"screenshot", [] { ViewSession::SaveScreenshot(wxGetApp().MainFrame(), "determination_eros"); }, nullptr},
      // The engine's scroll to a row being worked on: near the middle of the page.
      {"scroll to a row", [&] { view()->ScrollObsListTo(5000); },
       [&] {
         CObsListCtrl* list = view()->ObsList();
         middleTop = list->GetTopItem();
         page = list->GetCountPerPage();
         return middleTop <= 5000 && 5000 < middleTop + page;
       }},
      {"scroll beyond the end", [&] { view()->ScrollObsListTo(rows + 50); },
       [&] { return view()->ObsList()->GetTopItem() + view()->ObsList()->GetCountPerPage() >= rows; }},
  };
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(Joined(session.m_failures), "");
  EXPECT_GT(rows, 12000);
  // The status line's part before its first three blanks must name the hovered row counted from 1,
  // which is why one is added to the row index.
  EXPECT_EQ(status.substr(0, status.find("   ")), "観測番号 " + std::to_string(lastVisible + 1));
  EXPECT_NE(status.find("観測所 "), std::string::npos);
  EXPECT_NEAR(middleTop, 5000 - page / 2, 1);
}

TEST(DeterminationView, TheAutomaticStepReadsWholeBesideItsCaption)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(bx1, "obs/mpc80/neosjl_2024BX1.txt");
  ViewSession session("detview_step_used");
  // 2024 BX1's first night, 235 observations over two hours before the
  // impact: the automatic step comes down to 2^-12 day (21.09375 s).
  const std::string lines = LinesWhere(ReadTestFile(bx1), [](const std::string& line) {
    // Columns 15 to 24 hold the date; only observations dated "2024 01 20" are kept.
    return line.size() >= 25 && line.substr(15, 10) == "2024 01 20";
  });
  const std::string obsFile = WriteTestFile(session.m_dir, "bx1_night.obs", lines);

  auto view = [] { return ViewSession::View(); };
  std::vector<ViewStep> steps = {{"loaded", nullptr, [view] { return view()
      && view()->m_session.Fit().m_nCalcState == 1; }}};
  // Rows 0, 117 and 234 are the first, middle and last of the 235 observations, so the three picks
  // span the whole night.
  Append(steps, ViewSession::ClickObsRowSteps(0, [view] { return view()->m_nPicked == 1; }));
  Append(steps, ViewSession::ClickObsRowSteps(117, [view] { return view()->m_nPicked == 2; }));
  Append(steps, ViewSession::ClickObsRowSteps(234, [view] { return view()->m_session.Fit().m_nCalcState == 3; }));
  // The first automatic run stops after its first step.
  Append(steps, ViewSession::ClickControlSteps(kIdAutoImprove, [view] {
           return view()->m_session.Fit().m_nCalcState == 5 && !EngineBusy(&view()->m_session.Busy());
         }));
  std::string shown;
  double step = 0;
  int width = 0, shownWidth = 0;
  std::vector<std::string> wide;  // texts of automatic steps wider than the label
  steps.push_back({"read the label", [&] {
                     wxWindow* label = view()->Widget(kIdStepUsedLabel);
                     shown = view()->GetItemText(kIdStepUsedLabel);
                     // The magnitude is taken so that the check does not depend on the step's
                     // sign.
                     step = std::fabs(view()->m_session.Context().m_state.m_dStep);
                     width = label->GetSize().x;
                     shownWidth = label->GetTextExtent(ToWx(shown)).x;
                     // Every step the automatic rule and its halvings near a perturber can take.
                     for (double days = 8; days > 1e-5; days /= 2) {
                       const std::string text = StepUsedLabelText(days);
                       if (label->GetTextExtent(ToWx(text)).x > width)
                         wide.push_back(text);
                     }
                     ViewSession::SaveScreenshot(wxGetApp().MainFrame(), "determination_step_used");
                   },
                   nullptr, 30, 0.5});
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(Joined(session.m_failures), "");
  // A power of two is exact in a double, so exact equality is safe here: 2^-12 day is 86400 / 4096
  // = 21.09375 s.
  EXPECT_EQ(step, std::ldexp(1.0, -12));
  // Shown with one decimal, 21.09375 s becomes "21.1秒".
  EXPECT_EQ(shown, "21.1秒");
  EXPECT_LE(shownWidth, width) << shown;
  EXPECT_EQ(Joined(wide), "");
}

TEST(DeterminationView, RadiationPressureShowsItsAreaToMassAndClassInsteadOfA2AndA3)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("detview_area_to_mass");
  auto view = [] { return ViewSession::View(); };
  auto stateIs = [view](int s) { return [view, s] { return view() && view()->m_session.Fit().m_nCalcState == s; }; };
  auto idleIn = [view](int s) {
    return [view, s] { return view()->m_session.Fit().m_nCalcState == s && !EngineBusy(&view()->m_session.Busy()); };
  };
  // The model chosen in the drop-down list, as the list tells its choice.
  auto choose = [view](int model) {
    return [view, model] {
      auto* list = dynamic_cast<wxChoice*>(view()->Widget(kIdNonGravModelCombo));
      list->SetSelection(model);
      wxCommandEvent chosen(wxEVT_CHOICE, kIdNonGravModelCombo);
      chosen.SetEventObject(list);
      chosen.SetInt(model);
      list->GetEventHandler()->ProcessEvent(chosen);
    };
  };
  auto shown = [view](int id) {
    wxWindow* w = view()->Widget(id);
    // A widget the view cannot find counts as not shown.
    return w && w->IsShownOnScreen();
  };
  std::vector<ViewStep> steps = {{"loaded", nullptr, stateIs(1)}};
  Append(steps, ViewSession::ClickObsRowSteps(14, stateIs(2)));
  Append(steps, ViewSession::ClickObsRowSteps(24, [view] { return view()->m_nPicked == 2; }));
  Append(steps, ViewSession::ClickObsRowSteps(36, stateIs(3)));
  // Model 3 is chosen under the step name 太陽光圧; the step ends when the engine's settings hold that
  // model.
  steps.push_back({"太陽光圧", choose(3), [view] { return view()->m_session.Context().m_settings.m_nNonGravModel == 3; }});
  // The non-gravitational box is clicked on, and two manual improvements follow, each waiting for
  // state 5 with the engine idle.
  Append(steps, ViewSession::ClickControlSteps(kIdNonGravCheck, [view] { return view()->IsChecked(kIdNonGravCheck) == 1; }));
  for (int i = 0; i < 2; ++i)
    Append(steps, ViewSession::ClickControlSteps(kIdManualImprove, idleIn(5)));
  // Which of these stand on screen: A/M's label and value, the class's label and value, A2, A3.
  static const int kModelFields[] = {kIdAreaToMassLabel, kIdAreaToMassValue, kIdAreaToMassClassLabel,
                                     kIdAreaToMassClass, kIdA2Value,         kIdA3Value};
  std::string shownForPressure, areaToMass, areaClass, shownForIce;
  steps.push_back({"read", [&] {
                     for (int id : kModelFields)
                       shownForPressure += shown(id) ? "1" : "0";
                     areaToMass = view()->GetItemText(kIdAreaToMassValue);
                     areaClass = view()->GetItemText(kIdAreaToMassClass);
                     ViewSession::SaveScreenshot(wxGetApp().MainFrame(), "determination_area_to_mass");
                   },
                   nullptr, 30, 0.5});
  // Going back to model 0 under the name 水氷 is expected to hide the four A/M fields and show A2
  // and A3, giving "000011".
  steps.push_back({"水氷", choose(0), [view] { return view()->m_session.Context().m_settings.m_nNonGravModel == 0; },
      30, 0.5});
  steps.push_back({"read again", [&] {
                     for (int id : kModelFields)
                       shownForIce += shown(id) ? "1" : "0";
                   },
                   nullptr});
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(Joined(session.m_failures), "");
  EXPECT_EQ(shownForPressure, "111100");
  EXPECT_EQ(shownForIce, "000011");
  // A/M from A1 with its uncertainty, and a class of the listed ones.
  EXPECT_NE(areaToMass.find("±"), std::string::npos) << areaToMass;
  // The class must be exactly one of these nine texts.
  const std::set<std::string> classes = {"未判定", "不定", "人工物", "天然", "中間", "不定?", "人工物?", "天然?", "中間?"};
  EXPECT_TRUE(classes.count(areaClass)) << areaClass;
}
