// The orbit-determination view, its frame made small so that some controls
// lie out of sight, judges for every control whether it lies inside the visible area without
// asking the display server: a control it finds inside must be inside by the
// toolkit's own test on the screen positions, or the view would not scroll
// to a control that the focus reached out of sight (under xvfb-run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include <gtk/gtk.h>

#include <wx/app.h>

#include "determination/ui/determination_view.h"
#include "engine/engine_parts.h"
#include "platform/wx/wx_ui_services.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/determination_ui/view_session.h"

namespace {

struct Verdicts {
  int judgedInside = 0;    // the shortcut: no scrolling, no round trip
  int leftToToolkit = 0;   // outside, or not judged: the toolkit's test
  int outsideOnScreen = 0; // by the screen positions
  std::string wrong;       // judged inside but outside on the screen
};

// The toolkit's test: the control, or its parent when that fits the view,
// placed through the screen positions the display server gives.
bool InsideOnScreen(CDeterminationView* view, wxWindow* control)
{
  const wxRect client = view->GetClientRect();
  wxWindow* shown = control;
  if (wxWindow* parent = control->GetParent(); parent && parent != view) {
    const wxSize size = parent->GetSize();
    if (size.x <= client.width && size.y <= client.height)
      shown = parent;
  }
  return client.Contains(wxRect(view->ScreenToClient(shown->GetScreenPosition()), shown->GetSize()));
}

void Judge(CDeterminationView* view, wxWindow* parent, Verdicts& v)
{
  for (wxWindow* w : parent->GetChildren()) {
    if (w->IsTopLevel() || !w->IsShownOnScreen())
      continue;
    if (w->AcceptsFocus()) {
      const bool inside = InsideOnScreen(view, w);
      v.outsideOnScreen += !inside;
      if (view->ShouldScrollToChildOnFocus(w)) {
        ++v.leftToToolkit;
      } else {
        ++v.judgedInside;
        if (!inside)
          v.wrong += FromWx(w->GetClassInfo()->GetClassName()) + " " + std::to_string(w->GetId()) + "; ";
      }
    }
    Judge(view, w, v);
  }
}

} // namespace

TEST(FormViewFocus, ControlsJudgedInsideTheVisibleAreaAreInsideOnTheScreen)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("view_focus_scroll");
  auto view = [] { return ViewSession::View(); };
  Verdicts v;
  std::vector<ViewStep> steps = {
      {"loaded", nullptr, [view] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }},
      {"shrink the frame", [] { wxTheApp->GetTopWindow()->SetSize(100, 80, 520, 420); }, nullptr, 30, 1.0},
      {"judge", [&] { Judge(view(), view(), v); }, nullptr},
  };
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(v.wrong, "");
  // Both kinds of control are there: the shortcut serves some, the
  // toolkit's test the ones out of sight.
  EXPECT_GT(v.judgedInside, 5);
  EXPECT_GT(v.outsideOnScreen, 5);
  EXPECT_GE(v.leftToToolkit, v.outsideOnScreen);
}

namespace {

// Taken while the view lives: the windows are gone when the test looks.
struct ChildState {
  int id = 0;
  bool shown = false, mapped = false;
  wxPoint position;
};

std::map<wxWindow*, ChildState> ChildStates(CDeterminationView* view)
{
  std::map<wxWindow*, ChildState> states;
  for (wxWindow* w : view->GetChildren())
    if (!w->IsTopLevel())
      states[w] = {w->GetId(), w->IsShown(), gtk_widget_get_mapped(w->GetHandle()) != 0, w->GetPosition()};
  return states;
}

// What happened to the children between two looks: "" when every child
// kept its shown and mapped state and, unless pixels < 0, every shown child
// moved up by exactly that many pixels.
std::string CompareChildren(const std::map<wxWindow*, ChildState>& before,
                            const std::map<wxWindow*, ChildState>& after, int pixels)
{
  std::string wrong;
  for (const auto& [window, b] : before) {
    const auto found = after.find(window);
    const std::string id = std::to_string(b.id);
    if (found == after.end()) {
      wrong += "gone " + id + "; ";
      continue;
    }
    const ChildState& a = found->second;
    if (a.shown != b.shown || a.mapped != b.mapped)
      wrong += "state " + id + "; ";
    if (pixels >= 0 && b.shown && (a.position.x != b.position.x || a.position.y != b.position.y - pixels))
      wrong += "moved " + id + "; ";
  }
  return wrong;
}

} // namespace

// The view with hidden controls scrolls without GTK refusing to allocate
// them (the test fails on any Gtk-CRITICAL): the shown controls move with
// the scroll, the hidden ones stay hidden and unmapped.
TEST(FormViewScroll, ShownControlsMoveWithTheScrollAndHiddenOnesStayHidden)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("view_scroll");
  auto view = [] { return ViewSession::View(); };
  std::map<wxWindow*, ChildState> first, start, down, back;
  int pixels = 0;
  std::vector<ViewStep> steps = {
      {"loaded", nullptr, [view] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }},
      {"shrink the frame",
       [&] {
         first = ChildStates(view());
         wxTheApp->GetTopWindow()->SetSize(100, 80, 520, 420);
       },
       nullptr, 30, 1.0},
      {"scroll down",
       [&] {
         start = ChildStates(view());
         int unitX = 0, unitY = 0;
         view()->GetScrollPixelsPerUnit(&unitX, &unitY);
         view()->Scroll(0, 20);
         pixels = view()->GetViewStart().y * unitY;
       },
       nullptr, 30, 0.5},
      {"scroll back",
       [&] {
         down = ChildStates(view());
         view()->Scroll(0, 0);
       },
       nullptr, 30, 0.5},
      {"look", [&] { back = ChildStates(view()); }, nullptr},
  };
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  ASSERT_GT(pixels, 0);
  int hidden = 0;
  for (const auto& entry : first)
    hidden += entry.second.mapped ? 0 : 1;
  EXPECT_GT(hidden, 0);  // the case the toolkit got wrong is there
  // The frame's own scrolling as it shrank counts too.
  EXPECT_EQ(CompareChildren(first, back, -1), "");
  EXPECT_EQ(CompareChildren(start, down, pixels), "");
  EXPECT_EQ(CompareChildren(start, back, 0), "");
}
