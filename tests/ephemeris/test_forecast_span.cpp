// The error-growth measurement when another calculation starts while its
// question is open: the question's dialog pumps events, so a command can
// take the engine between the busy check and the measurement's own start.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "astro/jpl_eph.h"
#include "determination/improvement_commands.h"
#include "engine/tool_sinks.h"
#include "platform/app_services.h"
#include "tests/engine/test_improvement_support.h"
#include "tests/engine/test_integration_support.h"
#include "tests/ephemeris/forecast_form.h"
#include "tests/ephemeris/forecast_on_solution.h"

namespace {

class ForecastSpanOnSolution : public ForecastFixture {
protected:
  void SetUp() override {
    ForecastFixture::SetUp();
    if (IsSkipped()) return;
    GiveBeltSolution();
  }
};

// A calculation begun while "続けますか" was open keeps the engine: the
// measurement is refused with -1 (a refusal, not an interruption), writes no
// table and leaves the other run's busy state as it found it.
TEST_F(ForecastSpanOnSolution,
       ErrorGrowthRefusedWhenARunStartedDuringTheQuestion) {
  EngineParts &e = m_view.m_session.Parts();
  ForecastModel model(&m_view);
  m_form.SetEpoch("2030", "1", "1");
  m_form.SetText(kFcResult, "");
  const auto startOther = [](CDetermination *view) {
    view->m_session.Busy().m_bBusy = 1;
    return true;
  };
  EXPECT_EQ(model.MeasureErrorGrowth(m_form, startOther), -1);
  EXPECT_EQ(e.busy.m_bBusy, 1);
  EXPECT_EQ(e.busy.m_bAutoRunning, 0);
  EXPECT_EQ(m_form.Text(kFcResult), "");
  e.busy.m_bBusy = 0;
}

} // namespace
