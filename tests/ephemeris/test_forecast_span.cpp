// The error-growth measurement when another calculation starts while its
// question is open: the question's dialog pumps events, so a command can
// take the engine between the busy check and the measurement's own start.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "astro/jpl_eph.h"
#include "engine/tool_sinks.h"
#include "platform/app_services.h"
#include "tests/engine/test_improvement_support.h"
#include "tests/engine/test_integration_support.h"
#include "tests/ephemeris/forecast_form.h"

namespace {

class ForecastSpanOnSolution : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string de = TestDataPath("de/lnxp1960p2060.405");
    if (de.empty() || !TestDataFileExists(de)) GTEST_SKIP() << "reference data not found: de/lnxp1960p2060.405";
    m_jpl = std::make_unique<JplReaderScope>("", de);
    double p[3];
    JplPosition(2451545.0, 3, 11, p);  // opens the file: its span is known from here on
    EngineParts& e = m_view.m_session.Parts();
    TestRun run;
    run.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 1, 0.0, true);
    e.context.m_state.m_el = run.state->m_el;
    e.context.m_state.m_dEpoch = kBeltT0;
    e.fit.m_bPerturbations = 1;
    e.fit.m_nCalcState = kCalcImprovedTwoBody;
    m_form.SetText(kFcStep, kStepAutomatic);
    m_form.m_controls[kFcBody].m_nSelection = 0;
  }

  HeadlessUiServices m_ui;
  ScopedUi m_scopedUi{m_ui};
  HeadlessToolSinks m_sinks;
  ScopedToolSinks m_scopedSinks{m_sinks};
  std::unique_ptr<JplReaderScope> m_jpl;
  CountingView m_view;
  TestForecastForm m_form;
};

// A calculation begun while "続けますか" was open keeps the engine: the
// measurement is refused with -1 (a refusal, not an interruption), writes no
// table and leaves the other run's busy state as it found it.
TEST_F(ForecastSpanOnSolution, ErrorGrowthRefusedWhenARunStartedDuringTheQuestion) {
  EngineParts& e = m_view.m_session.Parts();
  ForecastModel model(&m_view);
  m_form.SetEpoch("2030", "1", "1");
  m_form.SetText(kFcResult, "");
  const auto startOther = [](CDetermination* view) {
    view->m_session.Busy().m_bBusy = 1;
    return true;
  };
  EXPECT_EQ(model.MeasureErrorGrowth(m_form, startOther), -1);
  EXPECT_EQ(e.busy.m_bBusy, 1);
  EXPECT_EQ(e.busy.m_bAutoRunning, 0);
  EXPECT_EQ(m_form.Text(kFcResult), "");
  e.busy.m_bBusy = 0;
}

}  // namespace
