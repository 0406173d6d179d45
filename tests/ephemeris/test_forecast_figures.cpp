// The forecast dialog's stated figures: the step combo's texts, the edges of
// the 1/a report's classification and the 1/a of an orbit of small
// perihelion distance.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "astro/jpl_eph.h"
#include "astro/time_scales.h"
#include "data/step_texts.h"
#include "engine/tool_sinks.h"
#include "ephemeris/forecast.h"
#include "ephemeris/test_observations.h"
#include "platform/app_services.h"
#include "tests/engine/test_improvement_support.h"
#include "tests/engine/test_integration_support.h"
#include "tests/ephemeris/forecast_form.h"

namespace {

// "自動", then 8 days halved 17 times down to the 5.3 seconds of the last
// choice; nothing past it.
TEST(ForecastFigures, StepComboTexts) {
  EXPECT_EQ(ForecastStepText(0), kStepAutomatic);
  EXPECT_EQ(ForecastStepText(1), "8日");
  EXPECT_EQ(ForecastStepText(kForecastStepCount - 1), "5.3秒");
  EXPECT_EQ(ForecastStepText(kForecastStepCount), "");
  for (int i = 1; i < kForecastStepCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(StepDaysOfText(ForecastStepText(i)), 8.0 / std::ldexp(1.0, i - 1));
  }
  EXPECT_NEAR(StepDaysOfText(ForecastStepText(kForecastStepCount - 1)) * 86400.0, 5.3, 0.05);
}

// The suffix after each value: an ellipse's a beyond 1e-9 AU^-1, the
// hyperbola's words below -1e-9, nothing in between, the edges included.
TEST(ForecastFigures, InverseASuffixEdges) {
  struct Case {
    double inverseA;
    const char* original;  // the line's text after "AU^-1"
    const char* future;
  };
  const Case cases[] = {
      {1.5e-9, "   (a = 666666667 AU)", "   (a = 666666667 AU)"},
      {1e-9, "", ""},
      {-1e-9, "", ""},
      {-1.5e-9, "   (双曲線)", "   (双曲線 = 太陽系から脱出)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inverseA);
    const std::string text = FormatInverseAReport(c.inverseA, c.inverseA);
    const std::string value = c.inverseA > 0 ? "+0.00000000" : "-0.00000000";
    EXPECT_NE(text.find("  原初 1/a = " + value + " AU^-1" + c.original + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  未来 1/a = " + value + " AU^-1" + c.future + "\r\n"), std::string::npos) << text;
  }
}

// A solution in the view's engine with the DE405 file of 1960-2060.
class ForecastFiguresOnSolution : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string de = TestDataPath("de/lnxp1960p2060.405");
    if (de.empty() || !TestDataFileExists(de)) GTEST_SKIP() << "reference data not found: de/lnxp1960p2060.405";
    m_jpl = std::make_unique<JplReaderScope>("", de);
    double p[3];
    JplPosition(2451545.0, 3, 11, p);  // opens the file: its span is known from here on
    m_form.SetText(kFcStep, kStepAutomatic);
    m_form.m_controls[kFcBody].m_nSelection = 0;
  }

  // The elements at epoch as the view's perturbed solution.
  void GiveSolution(const TestOrbitElements& in, double epoch) {
    EngineParts& e = m_view.m_session.Parts();
    PutTestElements(e.context.m_state.m_el, in, epoch);
    e.context.m_state.m_dEpoch = epoch;
    e.fit.m_bPerturbations = 1;
    e.fit.m_nCalcState = kCalcImprovedPerturbed;
  }

  HeadlessUiServices m_ui;
  ScopedUi m_scopedUi{m_ui};
  HeadlessToolSinks m_sinks;
  ScopedToolSinks m_scopedSinks{m_sinks};
  std::unique_ptr<JplReaderScope> m_jpl;
  CountingView m_view;
  TestForecastForm m_form;
};

// A sungrazer's hyperbola (q 0.05 AU, e 2) leaving the Sun: at 250 AU its
// 1/a is still the two-body (1 - e) / q = -20 AU^-1, the planets and the
// barycentre moving it by 0.02 % at 130 km/s.
TEST_F(ForecastFiguresOnSolution, FutureInverseAOfASmallPerihelionDistance) {
  const double perihelion = CalendarToJd(2030, 1, 1);
  TestOrbitElements in;
  in.dT = perihelion;
  in.dQ = 0.05;
  in.dE = 2.0;
  in.dPeri = 1.0;
  in.dNode = 2.0;
  in.dIncl = 0.5;
  GiveSolution(in, perihelion + 20);
  ForecastModel model(&m_view);
  std::string result, log, heading;
  double inverseA = 0;
  bool reached = false;
  ASSERT_EQ(model.RunForecastLeg(m_form, kForecastFuture, result, log, inverseA, reached, heading), kEngineDone)
      << result.substr(0, 600);
  EXPECT_TRUE(reached) << heading;
  EXPECT_EQ(heading, "(太陽系重心, 250 AU)");
  EXPECT_NEAR(inverseA, -20.0, 0.01);
}

}  // namespace
