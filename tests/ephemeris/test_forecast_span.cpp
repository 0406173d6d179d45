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

class ForecastSpanReal : public RealObservationTest {
protected:
  HeadlessToolSinks m_sinks;
  ScopedToolSinks m_scopedSinks{m_sinks};
};

// 2008 TC3: the impact probability's nominal orbit is the one orbit 計算
// integrates to the same date, alone: it meets the Earth at the same minute
// and with the same detection sample interval (10.5 s with the automatic
// step), whatever the clones do.
TEST_F(ForecastSpanReal, TC3NominalImpactAsTheCalculationFindsIt) {
  CDetermination view;
  const int count = Load(view, "obs/mpc80/neosjl_2008TC3.txt");
  if (count < 0)
    GTEST_SKIP() << MissingDataMessage("obs/mpc80/neosjl_2008TC3.txt");
  EngineParts &engine = view.m_session.Parts();
  const ObservationRecord *obs = view.m_pDetClass->m_pOrbObs;
  const double first = obs[0].m_dJdTt, last = obs[count - 1].m_dJdTt;
  ASSERT_TRUE(PickAndDetermine(view, first, last - 0.05 * (last - first)));
  ASSERT_EQ(ImproveTwoBody(view, 20), 0);
  // With perturbations, the epoch at the start of the arc's first day and a
  // fine step.
  view.SetStepText("5分37.5秒");
  engine.fit.m_bPerturbations = 1;
  view.m_epochRequest.field = std::floor(first - 0.5) + 0.5;
  for (int k = 1; k <= 400; ++k) {
    if (k % 40 == 0)
      ClipOutliers(view, 3.0, 2.0, first, last);
    ASSERT_EQ(ImprovementStep(view), 0) << engine.context.m_strMessage;
  }
  ASSERT_EQ(engine.fit.m_bCovarianceValid, 1);
  TestForecastForm form;
  form.SetText(kFcStep, kStepAutomatic);
  form.SetText(kFcClones, "5");
  form.SetEpoch("2008", "10", "8");
  ForecastModel model(&view);
  ASSERT_EQ(model.ImpactProbability(form), 0) << form.Text(kFcResult);
  const std::string cloud = form.Text(kFcResult);
  ASSERT_EQ(model.Calculate(form), kEngineImpact)
      << form.Text(kFcResult).substr(0, 600);
  const std::string run = form.Text(kFcResult);

  char when[32] = {};
  double cloudInterval = 0, runInterval = 0;
  const size_t nominal = cloud.find("名目軌道    : ");
  ASSERT_NE(nominal, std::string::npos) << cloud;
  ASSERT_EQ(
      std::sscanf(
          cloud.c_str() + nominal,
          "名目軌道    : 地球に衝突する (%31[^)])  [検出サンプル間隔 %lf 秒]",
          when, &cloudInterval),
      2)
      << cloud;
  const size_t method = run.find("(サンプル間隔 ");
  ASSERT_NE(method, std::string::npos) << run;
  ASSERT_EQ(
      std::sscanf(run.c_str() + method, "(サンプル間隔 %lf 秒)", &runInterval),
      1)
      << run;
  EXPECT_EQ(run.rfind(std::string("【地球衝突を検出】 ") + when + "\r\n", 0),
            0u)
      << when << "\n"
      << run;
  EXPECT_EQ(cloudInterval, runInterval) << cloud << run;
  EXPECT_EQ(runInterval, 10.5) << run;
}

} // namespace
