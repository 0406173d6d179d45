// The perturber-approach graph opened through the view's menu after the run
// it is for: it draws the run's track, and gives it up when the view's orbit
// is cleared by the file opened again (under xvfb-run).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/filedlg.h>

#include "app/registry/window_registry.h"
#include "determination/ui/determination_view.h"
#include "determination/ui/mp_dis_graph_dlg.h"
#include "engine/fit_state.h"
#include "engine/integrator/close_approach.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/determination_ui/dialog_watch.h"
#include "tests/determination_ui/menu_open_steps.h"
#include "tests/determination_ui/view_session.h"

namespace {

// Casts the registry's graph slot to the graph window; dynamic_cast gives null while the slot is
// empty, so the wait steps can poll this before the window exists.
CMpDisGraphWnd* Graph() { return dynamic_cast<CMpDisGraphWnd*>(OpenWindows().m_pMpDisGraphDlg); }

std::vector<ViewStep> OpenGraphSteps(const std::string& name)
{
  // Two steps: the first opens the menu at index 1, and the second clicks the graph item and waits
  // until the window exists and is shown on screen; the name only labels the step.
  return {ViewSession::OpenMenuStep(1, ID_MP_DIS_GRAPH),
          {"open graph " + name, [] { ViewSession::ClickMenuItem(ID_MP_DIS_GRAPH); },
           [] { return Graph() && Graph()->IsShownOnScreen(); }, 30, 0.5}};
}

} // namespace

TEST(ApproachGraphAfterRun, OpenedAfterTheAiRunDrawsItsTrackUntilTheOrbitIsCleared)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015TF202.obs");
  ViewSession session("approach_graph_after_run");
  session.m_ui.m_bRealEvents = true;
  DialogWatch<wxFileDialog> watch;
  watch.Register();
  bool chosen = false;
  auto view = [] { return ViewSession::View(); };
  // Every reading starts at -1, so a step that never ran fails its check: a reload row count left
  // at -1 is not equal to 0.
  int state = -1, rowsAfterRun = -1, recordRows = -1, rowsAfterReload = -1, rowsReopened = -1;
  bool recordTrackShown = false;
  std::string screenshot;
  // Once the file is loaded, the AI result is set to -100 as a marker, and the improve click's
  // wait ends only when the run writes a result over it.
  std::vector<ViewStep> steps = {{"loaded", [view] { view()->m_nAiResult = -100; },
                                  [view] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }}};
  for (ViewStep& s : ViewSession::ClickControlSteps(kIdAiImprove, [view] { return view()->m_nAiResult != -100; })) {
    // The AI run can be long, so each of its steps gets 180 seconds instead of the default.
    s.timeoutSeconds = 180;
    steps.push_back(std::move(s));
  }
  // Waits until the busy guard is released, so the graph is opened after the run and not during
  // it.
  steps.push_back({"settled", nullptr, [view] { return !EngineBusy(&view()->m_session.Busy()); }, 180, 0.3});
  for (ViewStep& s : OpenGraphSteps("after the run")) steps.push_back(std::move(s));
  steps.push_back({"read after the run", [&] {
                     state = view()->m_session.Fit().m_nCalcState;
                     // Without an approach record, recordRows stays -1 and recordTrackShown stays
                     // false, which fails both checks below.
                     CloseApproachRecord* record = view()->m_session.Context().m_state.m_pApproach;
                     recordRows = record ? record->TrackRows() : -1;
                     rowsAfterRun = Graph()->m_nTrackRows;
                     // Compares the track the graph shows with the record's own track.
                     recordTrackShown = record && Graph()->ShownTrack() == record->ShownTrack();
                     screenshot = ViewSession::SaveScreenshot(Graph(), "approach_graph_after_run");
                   },
                   nullptr});
  // Reopening the same file through the menu and its file dialog brings the state back to loaded,
  // which clears the view's orbit.
  for (ViewStep& s : OpenObsFileThroughMenuSteps(watch, obsFile, chosen,
                                                  [view] { return view()->m_session.Fit().m_nCalcState == kCalcLoaded; }))
    steps.push_back(std::move(s));
  // Read from the graph still open from the run, before it is opened again.
  steps.push_back({"read after the reload", [&] { rowsAfterReload = Graph()->m_nTrackRows; }, nullptr});
  for (ViewStep& s : OpenGraphSteps("after the reload")) steps.push_back(std::move(s));
  steps.push_back({"read reopened", [&] { rowsReopened = Graph()->m_nTrackRows; }, nullptr});
  ASSERT_TRUE(session.Run({"dev", obsFile}, steps));
  watch.Unregister();
  EXPECT_EQ(session.FailedSteps(), "");
  // An assertion, because the row checks below mean nothing unless the run reached the improved,
  // perturbed state.
  ASSERT_EQ(state, kCalcImprovedPerturbed);
  EXPECT_GT(recordRows, 0);
  EXPECT_EQ(rowsAfterRun, recordRows);
  EXPECT_TRUE(recordTrackShown);
  EXPECT_EQ(rowsAfterReload, 0);
  EXPECT_EQ(rowsReopened, 0);
  std::printf("screenshot: %s\n", screenshot.c_str());
}
