// Esc closes the tool windows of the orbit-determination view's "表示(&V)"
// menu as their close box does: the observing-season chart and the search
// range go, the perturber-approach graph is hidden (under xvfb-run). Each is
// opened through the menu, clicked into so that the key is its own, and
// shown in a screenshot first.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/registry/window_registry.h"
#include "determination/ui/mp_dis_graph_dlg.h"
#include "resources/app_resource_ids.h"
#include "tests/determination_ui/view_session.h"
#include "views/ui/search_range_wnd.h"
#include "views/ui/visibility_chart_wnd.h"

namespace {

CSearchRangeWnd* SearchRange() { return dynamic_cast<CSearchRangeWnd*>(OpenWindows().m_pSearchRangeDlg); }
CMpDisGraphWnd* ApproachGraph() { return dynamic_cast<CMpDisGraphWnd*>(OpenWindows().m_pMpDisGraphDlg); }
wxWindow* Chart() { return VisibilityChartWindow(); }

struct ToolWindowCase {
  const char* name;
  int command;
  std::function<wxWindow*()> window;
  // A spot inside the window that a click leaves as it was.
  std::function<wxWindow*()> clickTarget;
};

} // namespace

TEST(ToolWindowKeys, EscClosesTheChartTheSearchRangeAndTheApproachGraph)
{
  ViewSession session("tool_window_keys");
  const ToolWindowCase cases[] = {
      {"observing_season_chart", ID_VISIBILITY_CHART, Chart, Chart},
      {"search_range", ID_SEARCH_RANGE, SearchRange, [] { return static_cast<wxWindow*>(SearchRange()->Table()); }},
      {"approach_graph", ID_MP_DIS_GRAPH, ApproachGraph,
       [] { return ApproachGraph()->FindWindow(CMpDisGraphWnd::IDC_READOUT); }},
  };
  std::vector<ViewStep> steps = {{"view open", nullptr, [] { return ViewSession::View() != nullptr; }}};
  std::vector<std::string> shots;
  for (const ToolWindowCase& c : cases) {
    auto shown = [c] { return c.window() && c.window()->IsShownOnScreen(); };
    steps.push_back(ViewSession::OpenMenuStep(1, c.command));
    steps.push_back({std::string("open ") + c.name, [c] { ViewSession::ClickMenuItem(c.command); }, shown});
    steps.push_back({std::string("click into ") + c.name, [c, &shots] {
                       shots.push_back(ViewSession::SaveScreenshot(c.window(), std::string("esc_") + c.name));
                       wxWindow* target = c.clickTarget();
                       wxUIActionSimulator sim;
                       sim.MouseMove(target->ClientToScreen(wxPoint(target->GetClientSize().x / 2, target->GetClientSize().y / 2)));
                       sim.MouseClick();
                     },
                     nullptr, 30, 0.5});
    steps.push_back({std::string("Esc on ") + c.name, [] { wxUIActionSimulator().Char(WXK_ESCAPE); },
                     [c] { return !c.window() || !c.window()->IsShown(); }, 10});
  }
  ASSERT_TRUE(session.Run({}, std::move(steps)));
  EXPECT_EQ(session.FailedSteps(), "");
  for (const std::string& shot : shots)
    std::printf("screenshot: %s\n", shot.c_str());
}
