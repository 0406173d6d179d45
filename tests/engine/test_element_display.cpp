// The element texts of an integration run go to the display its engine
// names (its view, or whatever a run's caller set); a bare engine's and a
// quiet run's nowhere, not even to the current view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/registry/window_registry.h"
#include "astro/jpl_eph.h"
#include "determination/determination_host.h"
#include "engine/run_panes.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_integration_support.h"

namespace {

// A headless view that keeps what the integrator shows.
class RecordingView : public CDetermination {
public:
  RecordingView() : CDetermination(false) {}
  struct Shown {
    EngineWindow* edit;
    int mode;
    double epoch, e;
  };
  std::vector<Shown> shown;
  std::vector<double> blockEpochs;
  void ShowElementText(EngineWindow* edit, IntegrationState* state, int mode) override {
    shown.push_back({edit, mode, state->m_el.m_dEpoch, state->m_el.m_dE});
    if (edit) edit->SetText(ReportOf(mode, state->m_el.m_dEpoch));
  }
  static std::string ReportOf(int mode, double epoch) { return "mode " + std::to_string(mode) + " at " + std::to_string(epoch); }
  void FormatElementBlock(int, double epoch, const OrbitElements&, double, double, const double*,
                          const double*) override {
    blockEpochs.push_back(epoch);
  }
};

enum class Hook { Set, Bare };

}  // namespace

TEST(ElementDisplay, RunShowsItsElementsOnTheDisplayItsCallerSet)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const double t0 = 2451545.0, t1 = t0 + 200.0;
  const double r0[3] = {0.6, 0.0, 0.0}, v0[3] = {0.0, 0.027, 0.004};
  HostControl pane;
  struct Case {
    const char* name;
    Hook hook;
    EngineWindow* window;
    bool sink;
    bool quiet;
  } const cases[] = {
      {"own pane", Hook::Set, &pane, true, false},
      {"no sink: display's result pane", Hook::Set, nullptr, false, false},
      {"sink without a pane: display's result pane", Hook::Set, nullptr, true, false},
      {"bare engine", Hook::Bare, &pane, true, false},
      {"quiet run", Hook::Set, &pane, true, true},
  };
  // A view that is not the run's: current, and never shown anything.
  RecordingView bystander;
  OpenWindows().m_pDetermination = &bystander;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingView view;
    pane.SetText("before");
    TestRun run;
    run.engine.context.m_settings.m_bRelativity = 0;
    run.engine.busy.m_bAutoRunning = c.quiet ? 1 : 0;
    run.engine.context.m_pObserver = c.hook == Hook::Set ? &view.m_engineObserver : nullptr;
    run.Prepare(t0, r0, v0, t1, 1.0, false);
    PaneRunSink sink(&run.engine.context, c.window);
    ASSERT_EQ(IntegrateOrbit(&run.engine.context, c.sink ? &sink : nullptr, nullptr, run.state.get()), 0)
        << run.engine.context.m_strMessage;
    EXPECT_TRUE(bystander.shown.empty());
    EXPECT_TRUE(bystander.blockEpochs.empty());
    RecordingView& target = view;
    if (c.quiet || c.hook == Hook::Bare) {
      EXPECT_TRUE(target.shown.empty());
      EXPECT_TRUE(target.blockEpochs.empty());
      EXPECT_EQ(pane.GetText(), "before");
      continue;
    }
    // One report at the end, of the end elements, in the run's pane or else
    // the display's own; the last block listed is the end's.
    ASSERT_EQ(target.shown.size(), 1u);
    const std::string report = RecordingView::ReportOf(4, t1);
    EXPECT_EQ(pane.GetText(), c.window ? report : "before");
    EXPECT_EQ(target.ResultWindow()->GetText(), c.window ? "" : report);
    EXPECT_EQ(target.shown[0].mode, 4);
    EXPECT_EQ(target.shown[0].epoch, t1);
    EXPECT_EQ(target.shown[0].e, run.state->m_el.m_dE);
    ASSERT_FALSE(target.blockEpochs.empty());
    EXPECT_EQ(target.blockEpochs.back(), t1);
  }
  OpenWindows().m_pDetermination = nullptr;
}

// A view's own observer is built before the view's engine: what it shows of
// the engine is the view's engine at the call.
TEST(ElementDisplay, TheViewsOwnObserverShowsTheViewsEngine)
{
  RecordingView view;
  EngineParts& engine = view.m_session.Parts();
  engine.context.m_settings.m_bNonGrav = 1;
  engine.context.m_settings.m_bNonGravA3 = 1;
  ASSERT_EQ(engine.context.m_pObserver, &view.m_engineObserver);
  view.m_engineObserver.NonGravChanged();
  EXPECT_EQ(view.NonGravChecked(), 1);
  EXPECT_EQ(view.NonGravA3Checked(), 1);
  view.shown.clear();
  view.m_engineObserver.PreliminaryOrbitFound();
  ASSERT_EQ(view.shown.size(), 1u);
  EXPECT_EQ(view.shown[0].epoch, engine.context.m_state.m_el.m_dEpoch);
}
