// The help windows in the running program (under xvfb-run): the view's
// information marks open the three-observation page and the topics, the
// non-gravitational test dialog opens its page; the pages are scrolled by
// keys and the wheel, measured and drawn alike at several widths, and saved
// as screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/uiaction.h>

#include "app/help_pages.h"
#include "app/registry/window_registry.h"
#include "data/ui/info_help.h"
#include "data/ui/info_mark.h"
#include "determination/det_form.h"
#include "determination/ui/determination_view.h"
#include "determination/ui/fit_diagnostics_dlgs.h"
#include "determination/determination_host.h"
#include "engine/engine_parts.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/determination_ids.h"
#include "resources/info_topics.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/determination_ui/view_session.h"
#include "tests/views_ui/x_wheel.h"

namespace {

// Windows of the kind still open (a closed one is hidden at once and deleted
// when the loop is next idle).
template <class T>
int OpenWindows()
{
  // A window counts when it is of type T, shown, and not already queued for deletion.
  int n = 0;
  for (wxWindow* w : wxTopLevelWindows)
    if (dynamic_cast<T*>(w) && w->IsShown() && !w->IsBeingDeleted())
      ++n;
  return n;
}

// Windows of the kind that exist at all, shown or not.
template <class T>
int AllWindows()
{
  // Hidden and closing windows count too. The tests use this after a dialog closes to show that
  // its page was destroyed, not just hidden.
  int n = 0;
  for (wxWindow* w : wxTopLevelWindows)
    n += dynamic_cast<T*>(w) != nullptr;
  return n;
}

template <class T>
T* Shown()
{
  // When several windows qualify, the first one in wxTopLevelWindows order is returned. When none
  // does, null is returned.
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* d = dynamic_cast<T*>(w); d && d->IsShownOnScreen() && !d->IsBeingDeleted())
      return d;
  return nullptr;
}

// The steps in more are moved onto the end of steps, keeping their order.
void Add(std::vector<ViewStep>& steps, std::vector<ViewStep> more)
{
  for (ViewStep& s : more)
    steps.push_back(std::move(s));
}

CInfoMark* Mark(int id)
{
  // Null when the widget with this id is missing or is not an info mark.
  return dynamic_cast<CInfoMark*>(ViewSession::View()->Widget(id));
}

void MoveTo(const wxPoint& screen)
{
  // Only moves the pointer. The mark's hover state follows the pointer's position alone.
  wxUIActionSimulator sim;
  sim.MouseMove(screen);
}

// Clicks into the page's canvas (which takes the focus) and presses a key.
void PressOn(CHelpCanvas* canvas, int key)
{
  wxUIActionSimulator sim;
  // The click lands 30 px in from the canvas's right edge and 30 px down from its top. The key is
  // sent after the click so it goes to the focused canvas.
  sim.MouseMove(canvas->ClientToScreen(wxPoint(canvas->GetClientSize().x - 30, 30)));
  sim.MouseClick();
  sim.Char(key);
}

int LastPosition(CHelpCanvas* canvas)
{
  // The largest scroll position. It is negative when the content is shorter than the visible area.
  return canvas->m_nContentHeight - canvas->ClientHeight();
}

std::string TitleOf(const CHelpDlg* page)
{
  // A null page gives an empty title, so a condition can be tested before the window exists.
  return page ? page->m_strTitle : std::string();
}

// Measuring and drawing give the same height at each width; the heights of
// the four pages and a topic.
struct Measured {
  std::string name;
  // measured comes from a measuring pass and drawn from a drawing pass at the same width. The test
  // expects the two to be equal.
  int width, measured, drawn;
};

template <class Canvas>
void MeasureAndDraw(std::vector<Measured>& out, const std::string& name, Canvas& canvas)
{
  // The bitmap is 1300 px wide, enough for the widest width of 1200 plus the 20 px offset. At only
  // 200 px tall, most of each page is clipped, so the comparison rests on the returned heights,
  // not on pixels.
  wxBitmap bitmap(1300, 200);
  wxMemoryDC dc(bitmap);
  // Four widths give each canvas four entries, twenty entries in all for the five canvases.
  for (const int width : {240, 560, 700, 1200}) {
    // The text font is set again before each pair, so every width starts from the same DC font.
    dc.SetFont(canvas.m_fontText);
    // The last argument selects measuring (true) or drawing (false). Both calls return a height.
    const int measured = canvas.Draw(dc, 20, 0, width, true);
    const int drawn = canvas.Draw(dc, 20, 20, width, false);
    out.push_back({name, width, measured, drawn});
  }
}

} // namespace

TEST(HelpWindowsDisplay, ViewMarksOpenThePageAndTheTopicsAndPagesScroll)
{
  // The test is skipped when there is no display. The observation file must be present before the
  // session starts.
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("help_windows");
  std::vector<Measured> measured;
  std::vector<int> figureHeights;
  // The -1 starting values show that a step never recorded its value. After a successful run each
  // of these ends at 0 or 1.
  int hoverBefore = -1, hoverOn = -1, hoverAfter = -1;
  int prepareWindows = 0, infoWindows = 0, endPosition = -1, spare = -1, shortHeight = 0, prepareHeight = 0;
  CPrepareHelp* firstPrepare = nullptr;
  CPrepareHelp* secondPrepare = nullptr;
  CInfoHelp* firstTopic = nullptr;
  CInfoHelp* sameTopic = nullptr;
  std::vector<std::string> titles;

  std::vector<ViewStep> steps = {
      {"loaded", nullptr, [] { return ViewSession::View() && ViewSession::View()->m_session.Fit().m_nCalcState == 1; }},
      {"measure and draw", [&] {
         CImpactHelpCanvas impact;
         COrgFutHelpCanvas orgFut;
         CPrepareHelpCanvas prepare;
         CNgHelpCanvas ng;
         CInfoHelpCanvas topic(kTopicNonGrav.text);
         MeasureAndDraw(measured, "impact", impact);
         MeasureAndDraw(measured, "orgfut", orgFut);
         MeasureAndDraw(measured, "prepare", prepare);
         MeasureAndDraw(measured, "ng", ng);
         MeasureAndDraw(measured, "topic", topic);
         wxBitmap bitmap(1300, 300);
         wxMemoryDC dc(bitmap);
         // Three widths × three figures × (measure, draw) give the 18 heights checked below. There
         // figure 2 is 226 px and the others are 214 px at every width.
         for (const int width : {240, 700, 1200})
           for (int figure = 0; figure < 3; ++figure) {
             figureHeights.push_back(ng.DrawFigure(dc, 20, 0, width, figure, true));
             figureHeights.push_back(ng.DrawFigure(dc, 20, 0, width, figure, false));
           }
       },
       nullptr},
      // The mark is grey until the pointer is over it, blue while it is.
      {"mark at rest", [&] {
         // Recorded before the pointer has reached the mark, and expected to be 0.
         hoverBefore = Mark(kIdMarkOrbit)->m_bHover;
         ViewSession::SaveScreenshot(Mark(kIdMarkOrbit), "info_mark_rest");
       },
       nullptr},
      {"hover", [] { MoveTo(Mark(kIdMarkOrbit)->ClientToScreen(wxPoint(8, 8))); },
       [] { return Mark(kIdMarkOrbit)->m_bHover == 1; }, 30, 0.5},
      {"mark hovered", [&] {
         hoverOn = Mark(kIdMarkOrbit)->m_bHover;
         ViewSession::SaveScreenshot(Mark(kIdMarkOrbit), "info_mark_hover");
       },
       nullptr},
      {"leave", [] { MoveTo(Mark(kIdMarkOrbit)->ClientToScreen(wxPoint(60, 60))); },
       [] { return Mark(kIdMarkOrbit)->m_bHover == 0; }, 30, 0.3},
      {"left", [&] { hoverAfter = Mark(kIdMarkOrbit)->m_bHover; }, nullptr},
  };
  // The three-observation page: opened, scrolled, opened again.
  Add(steps, ViewSession::ClickControlSteps(kIdMarkPick, [] { return g_pPrepareHelp && g_pPrepareHelp->IsShownOnScreen(); }));
  steps.push_back({"page top", [&] {
                     // The pointer is kept so the second click can be shown to reuse the same
                     // window.
                     firstPrepare = g_pPrepareHelp;
                     prepareHeight = g_pPrepareHelp->GetSize().y;
                     ViewSession::SaveScreenshot(g_pPrepareHelp, "help_prepare_top");
                   },
                   nullptr, 30, 0.5});
  // The page fits: End leaves it where it is.
  steps.push_back({"End", [] { PressOn(g_pPrepareHelp->GetCanvas(), WXK_END); }, nullptr, 30, 0.5});
  steps.push_back({"page end", [&] {
                     // The page fits its window, so End must leave the scroll position at 0. spare
                     // is the empty space below the content, expected from 0 to 59 px.
                     endPosition = g_pPrepareHelp->GetCanvas()->m_nScrollPos;
                     spare = g_pPrepareHelp->GetCanvas()->ClientHeight() - g_pPrepareHelp->GetCanvas()->m_nContentHeight;
                   },
                   nullptr});
  // The second click only has to make the existing page active. The count taken next shows that no
  // second page was made.
  Add(steps, ViewSession::ClickControlSteps(kIdMarkPick, [] { return g_pPrepareHelp && g_pPrepareHelp->IsActive(); }));
  steps.push_back({"again", [&] {
                     secondPrepare = g_pPrepareHelp;
                     prepareWindows = OpenWindows<CPrepareHelp>();
                   },
                   nullptr, 30, 0.3});
  // Topics: the same mark twice keeps its window, another mark replaces it.
  Add(steps, ViewSession::ClickControlSteps(kIdMarkOrbit, [] { return g_pInfoHelp && g_pInfoHelp->IsShownOnScreen(); }));
  steps.push_back({"topic 1", [&] {
                     // Kept for comparison with the window that the same mark gives on its second
                     // click.
                     firstTopic = g_pInfoHelp;
                     titles.push_back(TitleOf(g_pInfoHelp));
                     ViewSession::SaveScreenshot(g_pInfoHelp, "help_topic_orbit");
                   },
                   nullptr, 30, 0.5});
  Add(steps, ViewSession::ClickControlSteps(kIdMarkOrbit, [] { return g_pInfoHelp && g_pInfoHelp->IsActive(); }));
  steps.push_back({"topic 1 again", [&] { sameTopic = g_pInfoHelp; }, nullptr, 30, 0.3});
  // A different mark is expected to reuse the topic window and show its own title, leaving one
  // topic window open.
  Add(steps, ViewSession::ClickControlSteps(
                 kIdMarkFixE, [] { return TitleOf(g_pInfoHelp) == kTopicFixEcc.title && g_pInfoHelp->IsShownOnScreen(); }));
  steps.push_back({"topic 2", [&] {
                     titles.push_back(TitleOf(g_pInfoHelp));
                     infoWindows = OpenWindows<CInfoHelp>();
                     // The fix-e topic is short and is expected to open at 420 px.
                     shortHeight = g_pInfoHelp->GetSize().y;
                     ViewSession::SaveScreenshot(g_pInfoHelp, "help_topic_fix_e");
                   },
                   nullptr, 30, 0.5});
  Add(steps, ViewSession::ClickControlSteps(kIdMarkNonGrav, [] {
    return TitleOf(g_pInfoHelp) == kTopicNonGrav.title && g_pInfoHelp->IsShownOnScreen();
  }));
  steps.push_back({"topic 3", [&] {
                     titles.push_back(TitleOf(g_pInfoHelp));
                     ViewSession::SaveScreenshot(g_pInfoHelp, "help_topic_nongrav");
                   },
                   nullptr, 30, 0.5});
  // Esc on the topic's canvas must both clear the global pointer and leave no topic window shown.
  steps.push_back({"Esc closes the topic", [] { PressOn(g_pInfoHelp->GetCanvas(), WXK_ESCAPE); },
                   [] { return g_pInfoHelp == nullptr && OpenWindows<CInfoHelp>() == 0; }});
  // The page's wxID_OK button closes it the same way, clearing g_pPrepareHelp.
  steps.push_back({"閉じる closes the page", [] { ViewSession::ClickButtonOf(g_pPrepareHelp, wxID_OK); },
                   [] { return g_pPrepareHelp == nullptr && OpenWindows<CPrepareHelp>() == 0; }});

  // The steps are passed by copy here, so the vector stays intact until the test returns.
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  for (const Measured& m : measured) {
    SCOPED_TRACE(m.name + " at " + std::to_string(m.width));
    EXPECT_EQ(m.measured, m.drawn);
    EXPECT_GT(m.measured, 100);
  }
  // The heights depend only on the figure, not on the width.
  EXPECT_EQ(figureHeights, (std::vector<int>{214, 214, 214, 214, 226, 226, 214, 214, 214, 214, 226, 226, 214, 214,
                                             214, 214, 226, 226}));
  EXPECT_EQ(hoverBefore, 0);
  EXPECT_EQ(hoverOn, 1);
  EXPECT_EQ(hoverAfter, 0);
  // A page shorter than the largest height gets a window fitted to it.
  EXPECT_EQ(endPosition, 0);
  EXPECT_GE(spare, 0);
  EXPECT_LT(spare, 60);
  // The page's height falls between the 420 px of a short topic and the 860 px largest height.
  EXPECT_GT(prepareHeight, 420);
  EXPECT_LT(prepareHeight, 860);
  EXPECT_EQ(firstPrepare, secondPrepare);
  EXPECT_EQ(prepareWindows, 1);
  EXPECT_EQ(firstTopic, sameTopic);
  EXPECT_EQ(titles, (std::vector<std::string>{kTopicOrbitImprovement.title, kTopicFixEcc.title, kTopicNonGrav.title}));
  EXPECT_EQ(infoWindows, 1);
  // A short topic opens at 420.
  EXPECT_EQ(shortHeight, 420);
}

TEST(HelpWindowsDisplay, NonGravTestDialogOpensItsPageAndTakesItAlong)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("ng_help");
  auto view = [] { return ViewSession::View(); };
  // idleIn(s) builds a condition that holds once the fit reaches state s and the engine is no
  // longer busy.
  auto idleIn = [view](int s) {
    return [view, s] { return view()->m_session.Fit().m_nCalcState == s && !EngineBusy(&view()->m_session.Busy()); };
  };
  // The page is reached through the dialog that is shown. While no dialog is on screen the result
  // is null.
  auto page = [] { return Shown<CNonGravCheck>() ? Shown<CNonGravCheck>()->m_pNgHelp : nullptr; };
  int pagesWhileOpen = -1, pagesAfterClose = -1, pagesAfterDialog = -1, pagesAfterEsc = -1, ngHeight = 0;
  // lastPosition starts at -2, so the final equality cannot pass if neither value was recorded.
  int endPosition = -1, lastPosition = -2, homePosition = -1, wheelPosition = -1;

  std::vector<ViewStep> steps = {{"loaded", nullptr, [view] { return view()
      && view()->m_session.Fit().m_nCalcState == 1; }}};
  // n = ++picks is evaluated as each lambda is made, giving 1, 2 and 3. Rows 14 and 24 wait for
  // the pick count to reach n. The third pick, row 36, waits for the fit to reach state 3 instead.
  int picks = 0;
  for (const int row : {14, 24, 36})
    Add(steps, ViewSession::ClickObsRowSteps(row, [view, row, n = ++picks] {
          return row == 36 ? view()->m_session.Fit().m_nCalcState == 3 : view()->m_nPicked == n;
        }));
  // The improvement is run once, the non-gravitational box is checked, and it is run again, each
  // time waiting for state 5 with the engine idle.
  Add(steps, ViewSession::ClickControlSteps(kIdManualImprove, idleIn(5)));
  Add(steps, ViewSession::ClickControlSteps(kIdNonGravCheck, [view] { return view()->IsChecked(kIdNonGravCheck) == 1; }));
  Add(steps, ViewSession::ClickControlSteps(kIdManualImprove, idleIn(5)));
  steps.push_back({"open the test", [] { ViewSession::PostCommand(ID_NONGRAV_CHECK); },
                   [] { return Shown<CNonGravCheck>() && Shown<CNonGravCheck>()->VerdictState() != -1; }, 60});
  steps.push_back({"settle", nullptr, nullptr, 30, 0.8});
  steps.push_back({"mark 1334", [] { ViewSession::ClickButtonOf(Shown<CNonGravCheck>(), CNonGravCheck::IDC_HELP); },
                   [page] { return page() && page()->IsShownOnScreen(); }});
  steps.push_back({"page top", [&, page] {
                     ngHeight = page()->GetSize().y;
                     ViewSession::SaveScreenshot(page(), "help_ng_top");
                   },
                   nullptr, 30, 0.5});
  // A single PageDown must move the page off its top before any screenshots are taken.
  steps.push_back({"PageDown", [page] { PressOn(page()->GetCanvas(), WXK_PAGEDOWN); },
                   [page] { return page()->GetCanvas()->m_nScrollPos > 0; }, 30, 0.5});
  steps.push_back({"page 2", [page] { ViewSession::SaveScreenshot(page(), "help_ng_page2"); }, nullptr});
  // Pages 3 to 6 have no condition, so a PageDown that is already at the end simply yields a
  // repeated screenshot.
  for (int i = 3; i <= 6; ++i) {
    steps.push_back({"PageDown " + std::to_string(i), [page] { PressOn(page()->GetCanvas(), WXK_PAGEDOWN); },
                     nullptr, 30, 0.4});
    steps.push_back({"page " + std::to_string(i),
                     [page, i] { ViewSession::SaveScreenshot(page(), "help_ng_page" + std::to_string(i)); }, nullptr});
  }
  steps.push_back({"End", [page] { PressOn(page()->GetCanvas(), WXK_END); },
                   [page] { return page()->GetCanvas()->m_nScrollPos == LastPosition(page()->GetCanvas()); }, 30,
                   0.5});
  steps.push_back({"page end", [&, page] {
                     endPosition = page()->GetCanvas()->m_nScrollPos;
                     lastPosition = LastPosition(page()->GetCanvas());
                     // Only one help page may exist while it is being scrolled.
                     pagesWhileOpen = OpenWindows<CNgHelp>();
                     ViewSession::SaveScreenshot(page(), "help_ng_end");
                   },
                   nullptr});
  steps.push_back({"Home", [page] { PressOn(page()->GetCanvas(), WXK_HOME); },
                   [page] { return page()->GetCanvas()->m_nScrollPos == 0; }, 30, 0.3});
  steps.push_back({"wheel", [&, page] {
                     homePosition = page()->GetCanvas()->m_nScrollPos;
                     // One notch of the wheel is expected to scroll the page from 0 to 72.
                     TurnWheel(false);
                   },
                   [page] { return page()->GetCanvas()->m_nScrollPos > 0; }, 30, 0.3});
  steps.push_back({"wheel turned", [&, page] { wheelPosition = page()->GetCanvas()->m_nScrollPos; }, nullptr});
  steps.push_back({"close the page", [page] { ViewSession::ClickButtonOf(page(), wxID_OK); },
                   [page] { return page() == nullptr && OpenWindows<CNgHelp>() == 0; }});
  steps.push_back({"reopen", [] { ViewSession::ClickButtonOf(Shown<CNonGravCheck>(), CNonGravCheck::IDC_HELP); },
                   [page] { return page() && page()->IsShownOnScreen() && page()->IsActive(); }});
  // Aside, so that the dialog's own button can be clicked.
  steps.push_back({"reopened", [&, page] {
                     // After a close and a reopen there is still exactly one page.
                     pagesAfterClose = OpenWindows<CNgHelp>();
                     page()->Move(0, 0);
                   },
                   nullptr, 30, 0.5});
  steps.push_back({"screen", [] { ViewSession::SaveScreen("help_ng_beside_test"); }, nullptr});
  // With the page open the dialog still takes its clicks and keys, and its
  // page goes with it: 閉じる, then Esc on a second opening.
  steps.push_back({"close the test", [] { ViewSession::ClickButtonOf(Shown<CNonGravCheck>(), wxID_OK); },
                   [] { return AllWindows<CNonGravCheck>() == 0; }});
  // AllWindows is used here, so a page that is merely hidden would still be counted. The expected
  // 0 means the page went with its dialog.
  steps.push_back({"after", [&] { pagesAfterDialog = AllWindows<CNgHelp>(); }, nullptr, 30, 0.3});
  steps.push_back({"open the test again", [] { ViewSession::PostCommand(ID_NONGRAV_CHECK); },
                   [] { return Shown<CNonGravCheck>() && Shown<CNonGravCheck>()->VerdictState() != -1; }, 60});
  steps.push_back({"mark 1334 again", [] { ViewSession::ClickButtonOf(Shown<CNonGravCheck>(), CNonGravCheck::IDC_HELP); },
                   [page] { return page() && page()->IsShownOnScreen() && page()->IsActive(); }, 30, 0.5});
  steps.push_back({"aside again", [page] { page()->Move(0, 0); }, nullptr, 30, 0.5});
  // Clicking a button of the dialog makes it active again, so the Esc that follows, sent without a
  // pointer move, reaches the dialog and not its page.
  steps.push_back({"back to the test", [] { ViewSession::ClickButtonOf(Shown<CNonGravCheck>(), CNonGravCheck::IDC_REPORT); },
                   [] { return Shown<CNonGravCheck>()->IsActive(); }, 10, 0.5});
  steps.push_back({"Esc on the test", [] { wxUIActionSimulator().Char(WXK_ESCAPE); },
                   [] { return AllWindows<CNonGravCheck>() == 0; }});
  steps.push_back({"after Esc", [&] { pagesAfterEsc = AllWindows<CNgHelp>(); }, nullptr, 30, 0.3});
  // The steps end with the dialog and its page up: the session's forced close
  // of the main frame ends the dialog first, and the frame closes after it.
  steps.push_back({"open the test for the close", [] { ViewSession::PostCommand(ID_NONGRAV_CHECK); },
                   [] { return Shown<CNonGravCheck>() && Shown<CNonGravCheck>()->VerdictState() != -1; }, 60});
  steps.push_back({"its page", [] { ViewSession::ClickButtonOf(Shown<CNonGravCheck>(), CNonGravCheck::IDC_HELP); },
                   [page] { return page() && page()->IsShownOnScreen(); }, 30, 0.5});

  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  // On a 1000-pixel work area a long page opens at the largest height, 860.
  EXPECT_EQ(ngHeight, 860);
  EXPECT_EQ(endPosition, lastPosition);
  // The page scrolls well beyond its 860 px window.
  EXPECT_GT(endPosition, 1000);
  EXPECT_EQ(homePosition, 0);
  EXPECT_EQ(wheelPosition, 72);  // one notch
  EXPECT_EQ(pagesWhileOpen, 1);
  EXPECT_EQ(pagesAfterClose, 1);
  EXPECT_EQ(pagesAfterDialog, 0);
  EXPECT_EQ(pagesAfterEsc, 0);
}
