// The forecast dialog's stated figures: the step combo's texts, the standard
// dates' grid, the edges of the 1/a report's classification, the 1/a of an
// orbit of small perihelion distance, the preparation's refusals and the
// error-growth measurement's intervals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "astro/angle_units.h"
#include "astro/jpl_eph.h"
#include "astro/time_scales.h"
#include "data/step_texts.h"
#include "determination/determination_display.h"
#include "engine/impact_probability.h"
#include "engine/move_epoch.h"
#include "engine/tool_sinks.h"
#include "ephemeris/forecast.h"
#include "ephemeris/test_observations.h"
#include "platform/app_services.h"
#include "tests/engine/test_improvement_support.h"
#include "tests/engine/test_integration_support.h"
#include "tests/ephemeris/forecast_form.h"
#include "tests/ephemeris/forecast_on_solution.h"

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

// "基準日に修正": the nearer Julian day 20n + 0.5, the later on a tie, day 1
// and month 12 taken. 2029/12/30 and 2030/1/19 are neighbours on the grid.
TEST(ForecastFigures, StandardDateGrid) {
  struct Case {
    const char *y, *m, *d;
    const char* result;
  };
  const Case cases[] = {
      {"2030", "1", "1", "2029/12/30.0"},   // two days after the earlier
      {"2030", "1", "9", "2030/1/19.0"},    // ten days from each: the later
      {"2030", "1", "8.9", "2029/12/30.0"}, // just nearer the earlier
      {"2030", "12", "20", "2030/12/25.0"},
  };
  for (const Case& c : cases) {
    std::string y = c.y, m = c.m, d = c.d;
    EXPECT_TRUE(SnapToStandardDate(y, m, d, 1)) << c.result;
    EXPECT_EQ(y + "/" + m + "/" + d, c.result);
  }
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

// The change is the future value less the original one; the clone count's
// text below 1 is the default 300; the body combo's first entry lists the
// closest approach of every body, the others body 0 (Mercury) on.
TEST(ForecastFigures, ChangeOfInverseACloneCountAndBody) {
  const std::string text = FormatInverseAReport(-0.00003, 0.00005);
  EXPECT_NE(text.find("  Δ(1/a) = +0.00008000 AU^-1\r\n"), std::string::npos) << text;
  for (const auto& [typed, count] : {std::pair{"1", 1}, std::pair{"0", 300}, std::pair{"-5", 300}}) {
    EXPECT_EQ(ForecastModel::CloneCount(typed), count) << typed;
  }
  CDetermination view;
  ForecastModel model(&view);
  TestForecastForm form;
  for (const auto& [selection, body] : {std::pair{0, kApproachAllBodies}, std::pair{1, 0}, std::pair{10, 9}}) {
    form.m_controls[kFcBody].m_nSelection = selection;
    EXPECT_EQ(model.BodyIndex(form), body) << selection;
  }
}

// A solution in the view's engine with the DE405 file of 1960-2060.
class ForecastFiguresOnSolution : public ForecastFixture {
protected:
  // The elements at epoch as the view's perturbed solution.
  void GiveSolution(const TestOrbitElements& in, double epoch) {
    EngineParts& e = m_view.m_session.Parts();
    PutTestElements(e.context.m_state.m_el, in, epoch);
    e.context.m_state.m_dEpoch = epoch;
    e.fit.m_bPerturbations = 1;
    e.fit.m_nCalcState = kCalcImprovedPerturbed;
  }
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

// The preparation runs nothing for an epoch outside the file's span less 40
// days, an empty field, or an end five steps or less from the solution's
// epoch; the view's state stays as it was. Five and a half steps run, and
// so do the edges of the elements it takes: a circle, a zero perihelion
// distance, an inclination of 180 degrees.
TEST_F(ForecastFiguresOnSolution, PreparationRefusals) {
  GiveBeltSolution();
  EngineParts& e = m_view.m_session.Parts();
  const ElementBlock belt = e.context.m_state.m_el;
  struct Case {
    const char* what;
    const char* step;
    double days;  // from the solution's epoch; 0: the fields below
    const char *y, *m, *d;
    bool runs;
    bool outside = false;  // refused with the range message
    double ElementBlock::*element = nullptr;  // set to value before the preparation
    double value = 0;
  };
  const Case cases[] = {
      {"beyond the file's end less 40 days", "1日", 0, "2059", "12", "21.5", false, true},
      {"an empty month", "1日", 0, "2030", "", "1", false},
      {"a year of '.'", "1日", 0, ".", "1", "1", false},
      {"the file's first day plus 40", "1日", g_dJplStart + 40 - kBeltT0, nullptr, nullptr, nullptr, true},
      {"the file's last day less 40", "1日", g_dJplEnd - 40 - kBeltT0, nullptr, nullptr, nullptr, true},
      {"five steps ahead", "1日", 5.0, nullptr, nullptr, nullptr, false},
      {"five steps back", "1日", -5.0, nullptr, nullptr, nullptr, false},
      {"five and a half steps", "1日", 5.5, nullptr, nullptr, nullptr, true},
      {"five steps of 2 days", "2日", 10.0, nullptr, nullptr, nullptr, false},
      {"five and a half steps of 2 days", "2日", 11.0, nullptr, nullptr, nullptr, true},
      {"e 0", "1日", 30.0, nullptr, nullptr, nullptr, true, false, &ElementBlock::m_dE, 0.0},
      {"q 0", "1日", 30.0, nullptr, nullptr, nullptr, true, false, &ElementBlock::m_dQ, 0.0},
      {"i 180 degrees", "1日", 30.0, nullptr, nullptr, nullptr, true, false, &ElementBlock::m_dIncl, kPi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e.context.m_state.m_el = belt;
    if (c.element) e.context.m_state.m_el.*c.element = c.value;
    m_form.SetText(kFcStep, c.step);
    m_form.SetText(kFcResult, "");
    if (c.days != 0) {
      TypeEpoch(kBeltT0 + c.days);
    } else {
      m_form.SetEpoch(c.y, c.m, c.d);
    }
    const std::string typed = m_form.Epoch();
    m_ui.m_messages.clear();
    ForecastModel model(&m_view);
    EXPECT_EQ(model.ComputeElementsAtEpoch(m_form), c.runs);
    EXPECT_EQ(e.fit.m_nCalcState, c.runs ? kCalcImprovedPerturbed : kCalcImprovedTwoBody);
    EXPECT_EQ(m_form.Text(kFcResult), "");
    if (!c.runs) {
      EXPECT_EQ(m_form.Epoch(), typed);  // a refused epoch stays as typed
    }
    int outside = 0;
    for (const auto& message : m_ui.m_messages) outside += message.text.find("計算可能な範囲外") != std::string::npos;
    EXPECT_EQ(outside, c.outside ? 1 : 0);
    e.fit.m_nCalcState = kCalcImprovedTwoBody;
  }
  e.context.m_state.m_el = belt;
}

// "衝突確率(&P)" refuses as the preparation does, with -1 and the same words,
// and with no observations at all says nothing; what passes reaches the
// clones' own refusal here (no covariance).
TEST_F(ForecastFiguresOnSolution, ImpactProbabilityRefusals) {
  GiveBeltSolution();
  EngineParts& e = m_view.m_session.Parts();
  const ElementBlock belt = e.context.m_state.m_el;
  DetClass* det = m_view.m_pDetClass;
  ASSERT_NE(det, nullptr);
  ASSERT_EQ(det->m_pOrbObs, nullptr);
  struct Case {
    const char* what;
    int observations;
    const char* step;
    double days;  // from the solution's epoch; 0: an epoch outside the file
    const char* message;  // the warning; null: none
    bool refused;
    int systematic = 0;  // the check box "系統誤差を見込む"
    double ElementBlock::*element = nullptr;
    double value = 0;
  };
  const Case cases[] = {
      {"no observations", 0, "1日", 30.0, nullptr, true},
      {"one observation", 1, "1日", 30.0, kMsgNoCovariance, false},
      {"systematic error", 1, "1日", 30.0, kMsgNoCovariance, false, 1},
      {"e below 0", 1, "1日", 30.0, nullptr, true, 0, &ElementBlock::m_dE, -0.1},
      {"beyond the file", 1, "1日", 0, "入力された元期は計算可能な範囲外です。", true},
      {"five steps", 1, "1日", 5.0, kMsgEpochTooNear, true},
      {"five steps of 2 days", 1, "2日", 10.0, kMsgEpochTooNear, true},
      {"five and a half steps", 1, "1日", 5.5, kMsgNoCovariance, false},
      {"e 0", 1, "1日", 30.0, kMsgNoCovariance, false, 0, &ElementBlock::m_dE, 0.0},
      {"q 0", 1, "1日", 30.0, kMsgNoCovariance, false, 0, &ElementBlock::m_dQ, 0.0},
      {"i 180 degrees", 1, "1日", 30.0, kMsgNoCovariance, false, 0, &ElementBlock::m_dIncl, kPi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    det->m_nObsCount = c.observations;
    e.context.m_state.m_el = belt;
    if (c.element) e.context.m_state.m_el.*c.element = c.value;
    m_form.SetText(kFcStep, c.step);
    m_form.SetText(kFcResult, "");
    if (c.days != 0) {
      TypeEpoch(kBeltT0 + c.days);
    } else {
      m_form.SetEpoch("2060", "1", "1");
    }
    m_form.m_controls[kFcSystematic].m_nChecked = c.systematic;
    e.fit.m_bAddSystematicError = 1 - c.systematic;
    m_ui.m_messages.clear();
    ForecastModel model(&m_view);
    const int r = model.ImpactProbability(m_form);
    if (!c.refused) {
      EXPECT_EQ(e.fit.m_bAddSystematicError, c.systematic);  // what the clones are drawn with
    }
    if (c.refused) {
      EXPECT_EQ(r, -1);
    } else {
      EXPECT_EQ(r, kEngineFailed);
    }
    const bool unsolved = c.element && c.value < 0;
    EXPECT_EQ(m_form.Text(kFcResult) == kMsgNoSolution, unsolved) << m_form.Text(kFcResult);
    if (c.message) {
      ASSERT_EQ(m_ui.m_messages.size(), 1u);
      EXPECT_EQ(m_ui.m_messages[0].text.rfind(c.message, 0), 0u) << m_ui.m_messages[0].text;
    } else {
      EXPECT_TRUE(m_ui.m_messages.empty()) << m_ui.m_messages[0].text;
    }
  }
  det->m_nObsCount = 0;
  e.context.m_state.m_el = belt;
}

// The measurement's intervals are 1/16, 1/8, 1/4, 1/2 and the whole of the
// span, in Julian years of 365.25 days to a decimal: 15.8502 years print as
// 15.9 in the heading and the last row. Each row has the small changes of
// the round trip, and a run that completes every stage ends as done with the
// table in front and no word of a stage left unfinished.
TEST_F(ForecastFiguresOnSolution, ErrorGrowthIntervals) {
  GiveBeltSolution();
  ForecastModel model(&m_view);
  TypeEpoch(kBeltT0 + 15.8502 * 365.25);
  ASSERT_EQ(model.MeasureErrorGrowth(m_form, nullptr), 0) << m_form.Text(kFcResult);
  const std::string text = m_form.Text(kFcResult);
  EXPECT_NE(text.find("(15.9 年)\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("立上げ直し\r\n  " + std::string(75, '-') + "\r\n"), std::string::npos) << text;
  size_t at = 0;
  for (const char* years : {"       1.0  ", "       2.0  ", "       4.0  ", "       7.9  ", "      15.9  "}) {
    at = text.find(std::string("\r\n") + years, at);
    ASSERT_NE(at, std::string::npos) << years << "\n" << text;
    // The round trip brings the orbit back: T within 0.01 day, q within
    // 2e-6 AU, e within 2e-7 and the inclination within 0.001".
    double interval, dT, dq, de, di;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "%lf %lf %lf %lf %lf", &interval, &dT, &dq, &de, &di), 5) << text;
    EXPECT_LT(std::fabs(dT), 0.03) << text;
    EXPECT_LT(std::fabs(dq), 5e-6) << text;
    EXPECT_LT(std::fabs(de), 6e-7) << text;
    EXPECT_LT(std::fabs(di), 0.003) << text;
  }
  EXPECT_EQ(text.find("※"), std::string::npos) << text;
  EXPECT_EQ(m_form.Text(kFcStatus), "計算完了");
  EXPECT_EQ(m_form.m_nTab, 0);
}

// With a step of 8 days a stage runs only beyond twelve steps (96 days): a
// target 90 days ahead measures none, one 192 days ahead only the whole (its
// half is twelve steps), one 200 days ahead the half (100 days) and the whole. Either is a finished measurement with too few intervals to judge.
TEST_F(ForecastFiguresOnSolution, ErrorGrowthWithTooFewStages) {
  GiveBeltSolution();
  for (const auto& [days, stages] : {std::pair{90.0, 0}, std::pair{192.0, 1}, std::pair{200.0, 2}}) {
    SCOPED_TRACE(days);
    ForecastModel model(&m_view);
    m_form.SetText(kFcStep, "8日");
    TypeEpoch(kBeltT0 + days);
    ASSERT_EQ(model.MeasureErrorGrowth(m_form, nullptr), 0) << m_form.Text(kFcResult);
    const std::string text = m_form.Text(kFcResult);
    int rows = 0;
    for (size_t at = text.find("\r\n     "); at != std::string::npos; at = text.find("\r\n     ", at + 2)) ++rows;
    EXPECT_EQ(rows, stages) << text;
    EXPECT_NE(text.find("測定できた区間が少ないため、伸び方を判定できませんでした。"), std::string::npos) << text;
    EXPECT_EQ(text.find("※"), std::string::npos) << text;
    EXPECT_EQ(m_form.Text(kFcStatus), "計算完了");
  }
}

// A sungrazer's hyperbola (q 0.05 AU, e 2) passes 250 AU in the last stage:
// the measurement carries the heliocentric orbit there and back like any
// other (the boundary is the original and future orbits' business), so the
// orbit comes back to within a small Δq. The heading's days are those of
// the end of a month to two decimals, which carry into the next.
TEST_F(ForecastFiguresOnSolution, ErrorGrowthOfAHyperbolaBeyond250Au) {
  const double epoch = CalendarToJd(2030, 1, 31.996);
  TestOrbitElements in;
  in.dT = epoch - 20;
  in.dQ = 0.05;
  in.dE = 2.0;
  in.dPeri = 1.0;
  in.dNode = 2.0;
  in.dIncl = 0.5;
  GiveSolution(in, epoch);
  ForecastModel model(&m_view);
  m_form.SetEpoch("2039", "12", "31.996");
  ASSERT_EQ(model.MeasureErrorGrowth(m_form, nullptr), 0) << m_form.Text(kFcResult);
  const std::string text = m_form.Text(kFcResult);
  EXPECT_EQ(text.rfind("【積分誤差の伸び】\r\n起点 2030/02/01.00  →  目標 2040/01/01.00  (", 0), 0u) << text;
  int rows = 0;
  for (size_t at = text.find("\r\n     "); at != std::string::npos; at = text.find("\r\n     ", at + 2)) {
    double interval, dT, dq;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "%lf %lf %lf", &interval, &dT, &dq), 3) << text;
    EXPECT_LT(std::fabs(dq), 1e-6) << text;
    ++rows;
  }
  EXPECT_EQ(rows, 5) << text;
}

// The form's tabs in the order they were brought to the front.
class TabRecordingForm : public TestForecastForm {
public:
  void ShowTab(int tab) override {
    m_tabs.push_back(tab);
    TestForecastForm::ShowTab(tab);
  }
  std::vector<int> m_tabs;
};

// 計算 shows the log while it runs and the result after; the error block of
// the round trip comes only with its check box, in a single mode as in
// both legs of mode 3.
TEST_F(ForecastFiguresOnSolution, LogTabWhileRunningAndRoundTripOnlyWhenChecked) {
  CDeterminationDisplay view;  // the view's own element report
  GiveBeltSolution(view);
  for (const int mode : {kForecastEpoch, kForecastBoth}) {
    for (const int roundTrip : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " round trip " << roundTrip);
      TabRecordingForm form;
      form.SetText(kFcStep, kStepAutomatic);
      form.m_controls[kFcBody].m_nSelection = 0;
      form.m_controls[kFcRoundTrip].m_nChecked = roundTrip;
      form.SetEpoch("2030", "1", "1");
      ForecastModel model(&view);
      model.State().m_nOrbitKind = mode;
      ASSERT_EQ(model.Calculate(form), kEngineDone) << form.Text(kFcResult).substr(0, 600);
      EXPECT_EQ(form.m_tabs, (std::vector<int>{1, 0}));
      const std::string text = form.Text(kFcResult);
      int blocks = 0;
      for (size_t at = text.find("【積分誤差"); at != std::string::npos; at = text.find("【積分誤差", at + 1)) ++blocks;
      EXPECT_EQ(blocks, roundTrip * (mode == kForecastBoth ? 2 : 1)) << text.substr(0, 2000);
    }
  }
}

// The "最接近" list of the last run: the ten bodies and one entry for each
// member of the view's perturbing-asteroid set, no slot past them.
TEST_F(ForecastFiguresOnSolution, ClosestApproachListHasTheSetsMembers) {
  GiveBeltSolution();
  ForecastModel model(&m_view);
  m_form.SetEpoch("2030", "1", "1");
  ASSERT_EQ(model.Calculate(m_form), kEngineDone) << m_form.Text(kFcResult).substr(0, 600);
  int& set = m_view.m_session.Parts().context.m_settings.m_nAsteroidSet;
  const int kept = set;
  for (const auto& [chosen, entries] : {std::pair{0, 10}, std::pair{1, 13}}) {  // none; Ceres, Pallas and Vesta
    SCOPED_TRACE(chosen);
    set = chosen;
    m_form.SetText(kFcApproach, "");
    model.ShowBodyApproaches(m_form);
    const std::string text = m_form.Text(kFcApproach);
    int listed = 0;
    for (size_t at = text.find(" AU\r\n"); at != std::string::npos; at = text.find(" AU\r\n", at + 1)) ++listed;
    EXPECT_EQ(listed, entries) << text;
  }
  set = kept;
}

// A measurement refused by the preparation or by the question runs nothing
// and says -1.
TEST_F(ForecastFiguresOnSolution, ErrorGrowthRefusals) {
  GiveBeltSolution();
  ForecastModel model(&m_view);
  m_form.SetEpoch("2038", "", "1");
  EXPECT_EQ(model.MeasureErrorGrowth(m_form, nullptr), -1);
  m_form.SetEpoch("2038", "12", "1");
  EXPECT_EQ(model.MeasureErrorGrowth(m_form, [](CDetermination*) { return false; }), -1);
  EXPECT_EQ(m_form.Text(kFcResult), "");
  EXPECT_EQ(m_form.Text(kFcStatus), "");
}

// A leg whose preparation refuses (no solution) says -1.
TEST_F(ForecastFiguresOnSolution, LegRefused) {
  GiveBeltSolution();
  m_view.m_session.Parts().fit.m_nCalcState = kCalcPreliminaryFailed;
  ForecastModel model(&m_view);
  std::string result, log, heading;
  double inverseA = 0;
  bool reached = false;
  EXPECT_EQ(model.RunForecastLeg(m_form, kForecastOriginal, result, log, inverseA, reached, heading), -1);
  EXPECT_EQ(m_form.Text(kFcResult), kMsgNoSolution);
}

}  // namespace
