// The forecast dialog on solutions of the orbit-determination view from real
// observations: the original and future orbits of 1I/ʻOumuamua.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "astro/time_scales.h"
#include "determination/determination_display.h"
#include "determination/improvement_commands.h"
#include "engine/tool_sinks.h"
#include "platform/numbers.h"
#include "tests/engine/test_improvement_support.h"
#include "tests/ephemeris/forecast_form.h"

namespace {

double ValueAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + label.size(), nullptr);
}

// The text between a heading's line and the next heading of the report.
std::string LegSection(const std::string& report, const std::string& heading, const std::string& next) {
  const size_t at = report.find(heading);
  if (at == std::string::npos) return "(no " + heading + ")";
  const size_t from = report.find(" =====\r\n", at) + 8;
  return report.substr(from, report.find(next, from) - from);
}

class ForecastReal : public RealObservationTest {
protected:
  // The view's solution with perturbations.
  void Determine(CDetermination& view, const char* file, double pickFrom, double pickTo) {
    if (Load(view, file) < 0) GTEST_SKIP() << MissingDataMessage(file);
    ASSERT_TRUE(PickAndDetermine(view, pickFrom, pickTo));
    ASSERT_EQ(ImproveTwoBody(view, 20), 0) << view.m_pDetClass->m_strError;
    ASSERT_EQ(ImproveToConvergence(view, 30), 0) << view.m_session.Context().m_strMessage;
    view.m_session.Fit().m_nCalcState = kCalcImprovedPerturbed;
  }
  void DetermineOumuamua(CDetermination& view) {
    Determine(view, "obs/mpc80/orbitfinder_1I.txt", CalendarToJd(2017, 10, 19), CalendarToJd(2017, 11, 24));
  }
  // 2008 TC3 from its observations, with perturbations: the epoch at the
  // start of the arc's first day and a fine step, outliers clipped.
  void DetermineTc3(CDetermination& view) {
    const char* file = "obs/mpc80/neosjl_2008TC3.txt";
    const int count = Load(view, file);
    if (count < 0) GTEST_SKIP() << MissingDataMessage(file);
    EngineParts& engine = view.m_session.Parts();
    const ObservationRecord* obs = view.m_pDetClass->m_pOrbObs;
    const double first = obs[0].m_dJdTt, last = obs[count - 1].m_dJdTt;
    ASSERT_TRUE(PickAndDetermine(view, first, last - 0.05 * (last - first)));
    ASSERT_EQ(ImproveTwoBody(view, 20), 0);
    view.SetStepText("5分37.5秒");
    engine.fit.m_bPerturbations = 1;
    view.m_epochRequest.field = std::floor(first - 0.5) + 0.5;
    for (int k = 1; k <= 400; ++k) {
      if (k % 40 == 0) ClipOutliers(view, 3.0, 2.0, first, last);
      ASSERT_EQ(ImprovementStep(view), 0) << engine.context.m_strMessage;
    }
    ASSERT_EQ(engine.fit.m_bCovarianceValid, 1);
  }

  HeadlessToolSinks m_sinks;
  ScopedToolSinks m_scopedSinks{m_sinks};
};

// Both legs of 1I: the original orbit reaches 250 AU before 1960, the future
// one meets the end of the 1960-2060 file first, near 242 AU, and says so;
// 1/a is hyperbolic on both sides, classified only for the leg that reached
// 250 AU, and so is the class line. Each leg run alone shows, byte for byte,
// what the report shows for it; the leg that stopped short with its heading.
TEST_F(ForecastReal, OumuamuaOriginalAndFutureOrbits) {
  CDeterminationDisplay view;  // the view's own element report, class line included
  DetermineOumuamua(view);
  if (HasFatalFailure() || IsSkipped()) return;
  std::printf("1I: mean residual %.3f\" e %.5f\n", view.m_session.Fit().m_dMeanResidual,
      view.m_session.Context().m_state.m_el.m_dE);
  TestForecastForm form;
  form.SetText(kFcStep, kStepAutomatic);
  ForecastModel model(&view);
  model.State().m_nOrbitKind = kForecastBoth;
  ASSERT_EQ(model.Calculate(form), kEngineDone) << form.Text(kFcResult);
  const std::string text = form.Text(kFcResult);
  std::printf("%s\n", text.substr(text.find("===== 惑星摂動")).c_str());
  EXPECT_EQ(form.m_nTab, 0);
  EXPECT_EQ(model.State().m_nOrbitKind, kForecastBoth);
  EXPECT_EQ(text.rfind("===== 原初軌道 (太陽系重心, 250 AU) =====\r\n", 0), 0u) << text.substr(0, 200);
  const size_t future = text.find("===== 未来軌道 (日心: 250 AU に届く前に 2059/");
  ASSERT_NE(future, std::string::npos) << text;
  EXPECT_NE(text.find("で惑星暦の範囲の端に達して停止, 太陽から ", future), std::string::npos);
  const double r = ValueAfter(text.substr(future), "太陽から ");
  EXPECT_NEAR(r, 242.0, 3.0);
  const double original = ValueAfter(text, "  原初 1/a = "), fut = ValueAfter(text, "  未来 1/a = ");
  EXPECT_NEAR(original, -0.786, 0.02 * 0.786);
  EXPECT_NEAR(fut, -0.786, 0.02 * 0.786);
  EXPECT_NE(text.find("AU^-1   (双曲線)\r\n"), std::string::npos);
  // The future leg stopped at 242 AU: its 1/a is not called the future orbit's.
  EXPECT_NE(text.find("  未来 1/a = -0."), std::string::npos);
  EXPECT_NE(text.find("AU^-1   (250 AU に届く前の値: 軌道の分類には使えません)\r\n"), std::string::npos);
  const std::string log = form.Text(kFcLog);
  EXPECT_EQ(log.rfind("===== 原初軌道(時間を遡る) =====\r\n", 0), 0u) << log.substr(0, 200);
  EXPECT_NE(log.find("\r\n===== 未来軌道(時間を進める) =====\r\n"), std::string::npos);

  struct Leg {
    int mode;
    const char* heading;
    const char* next;
    const char* classLine;
    bool headedAlone;  // run alone, the result starts with the report's heading line
  };
  const Leg legs[] = {
      {kForecastOriginal, "===== 原初軌道 (太陽系重心, 250 AU)", "\r\n\r\n===== 未来軌道 ",
       "軌道分類: 双曲線軌道の彗星(非周期)\r\n", false},
      {kForecastFuture, "===== 未来軌道 (日心: 250 AU に届く前に", "\r\n\r\n===== 惑星摂動による変化",
       "軌道分類: 双曲線軌道の彗星(非周期)   (250 AU に届く前の軌道による分類: 未来軌道の分類ではありません)\r\n",
       true},
  };
  for (const Leg& leg : legs) {
    SCOPED_TRACE(leg.heading);
    const std::string section = LegSection(text, leg.heading, leg.next);
    EXPECT_NE(section.find(leg.classLine), std::string::npos) << section;
    const size_t head = text.find(leg.heading);
    const std::string headingLine = text.substr(head, text.find("\r\n", head) + 2 - head);
    model.State().m_nOrbitKind = leg.mode;
    ASSERT_EQ(model.Calculate(form), kEngineDone) << form.Text(kFcResult);
    EXPECT_EQ(form.Text(kFcResult), leg.headedAlone ? headingLine + section : section);
  }
}

// The round trip of 1I's original orbit, which stops at 250 AU with
// barycentric elements, starts back from the heliocentric elements of that
// point: its error block is the one of a run to the same moment typed as an
// epoch. (From the barycentric elements taken as heliocentric the block said
// ΔT +5 days and ΔNode 3.3°, an integration error of 1e-5 days.)
TEST_F(ForecastReal, RoundTripOfALegThatReachedTheBoundary) {
  CDeterminationDisplay view;
  DetermineOumuamua(view);
  if (HasFatalFailure() || IsSkipped()) return;
  TestForecastForm form;
  form.SetText(kFcStep, kStepAutomatic);
  form.m_controls[kFcRoundTrip].m_nChecked = 1;
  ForecastModel model(&view);
  model.State().m_nOrbitKind = kForecastOriginal;
  ASSERT_EQ(model.Calculate(form), kEngineDone) << form.Text(kFcResult);
  ASSERT_GE(model.State().m_dSunDistance, 250.0);
  const std::string leg = form.Text(kFcResult);
  double y = 0, m = 0, d = 0;
  JdToCalendar(model.State().m_el.m_dEpoch, y, m, d);
  model.State().m_nOrbitKind = kForecastEpoch;
  form.SetEpoch(std::to_string(static_cast<int>(y)), std::to_string(static_cast<int>(m)), FormatEpochDay(d));
  ASSERT_EQ(model.Calculate(form), kEngineDone) << form.Text(kFcResult);
  const std::string typed = form.Text(kFcResult);
  std::printf("%s\n%s\n", leg.substr(leg.find("【積分誤差")).c_str(), typed.substr(typed.find("【積分誤差")).c_str());
  struct Line {
    const char* label;
    double tolerance;
  };
  // About three times the typed run's own error (ΔT 4.6e-6 days, ΔPeri. 0.017").
  for (const Line& line : {Line{"  ΔT    : ", 1.5e-5}, Line{"  ΔPeri.: ", 0.05}, Line{"  ΔNode : ", 0.05},
                           Line{"  ΔIncl.: ", 0.05}, Line{"  Δq    : ", 2e-7}}) {
    const double typedValue = ValueAfter(typed, line.label);
    ASSERT_FALSE(std::isnan(typedValue)) << line.label << typed;
    EXPECT_NEAR(ValueAfter(leg, line.label), typedValue, line.tolerance) << line.label;
  }
}

}  // namespace

namespace {

// 2008 TC3 from its observations: "衝突確率(&P)" with 300 clones to the day
// after the entry finds them all hitting the Earth; the dialog's own state
// and approach record stay as they were.
TEST_F(ForecastReal, TC3ImpactProbabilityWith300Clones) {
  CDetermination view;
  DetermineTc3(view);
  if (IsSkipped() || HasFatalFailure()) return;
  TestForecastForm form;
  form.SetText(kFcStep, kStepAutomatic);
  form.SetText(kFcClones, "300");
  form.SetEpoch("2008", "10", "8");
  ForecastModel model(&view);
  ASSERT_EQ(model.ImpactProbability(form), 0) << form.Text(kFcResult);
  const std::string text = form.Text(kFcResult);
  std::printf("%s\n", text.substr(0, 400).c_str());
  EXPECT_EQ(text.rfind("【惑星衝突確率(モンテカルロ法)】\r\n", 0), 0u);
  const size_t at = text.find("衝突確率    : ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_GE(std::strtod(text.c_str() + at + std::string("衝突確率    : ").size(), nullptr), 99.0) << text;
  // Its 19-hour arc holds the entry that follows it.
  EXPECT_EQ(text.find("信用できません"), std::string::npos) << text;
  EXPECT_EQ(model.State().m_pApproach, nullptr);
}

// 2008 TC3: the impact probability's nominal orbit is the one orbit 計算
// integrates to the same date, alone: it meets the Earth at the same minute
// and with the same detection sample interval (10.5 s with the automatic
// step), whatever the clones do.
TEST_F(ForecastReal, TC3NominalImpactAsTheCalculationFindsIt) {
  CDetermination view;
  DetermineTc3(view);
  if (IsSkipped() || HasFatalFailure()) return;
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

// 2014 AA, seven observations over 69 minutes and an impact 19 hours later:
// right after the AI run, "衝突確率(&P)" works on the orbit it kept,
// and the report and the globe say that the clones' window cannot be
// trusted (their entries spread over two or three minutes, while orbits that
// fit the arc as well enter tens of minutes apart).
TEST_F(ForecastReal, ShortArcImpactRightAfterTheAiRunSaysItCannotBeTrusted) {
  CDeterminationDisplay view;
  const int count = Load(view, "obs/mpc80/neosjl_2014AA.txt");
  if (count < 0) GTEST_SKIP() << MissingDataMessage("obs/mpc80/neosjl_2014AA.txt");
  ASSERT_EQ(count, 7);
  const ObservationRecord* obs = view.m_pDetClass->m_pOrbObs;
  const double arcMinutes = (obs[count - 1].m_dJdTt - obs[0].m_dJdTt) * 1440.0;
  OnAiImprove(view);
  // One night decides no orbit here: the starts fit as well some way apart
  // along the arc's weak direction, and the run says so, keeping its orbit.
  ASSERT_EQ(view.m_nAiResult, -5) << view.m_strCalcLog;
  ASSERT_EQ(view.m_session.Fit().m_nCalcState, kCalcImprovedPerturbed);
  ASSERT_EQ(view.m_session.Fit().m_bCovarianceValid, 1);
  ASSERT_EQ(view.m_session.Fit().m_nUsedObs, 7);
  TestForecastForm form;
  form.SetText(kFcStep, kStepAutomatic);
  form.SetText(kFcClones, "100");
  form.SetEpoch("2014", "1", "3");
  ForecastModel model(&view);
  ASSERT_EQ(model.ImpactProbability(form), 0) << (m_ui.m_messages.empty() ? "" : m_ui.m_messages.back().text);
  const std::string text = form.Text(kFcResult);
  std::printf("%s\n", text.substr(0, text.find("※クローンは")).c_str());
  EXPECT_NE(text.find(FormatC("※この確率は信用できません: 7個の観測・%.0f分の弧だけで決めた軌道の", arcMinutes)),
            std::string::npos)
      << text;
  // The numbers that would be quoted carry the mark on their own lines.
  EXPECT_NE(text.find("衝突確率    : 100.00 %  (100 / 100)  対象: 地球  ※信用できません\r\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("95%信頼区間 : ±0.00 %  ※信用できません\r\n"), std::string::npos) << text;
  EXPECT_NE(m_sinks.m_globe.m_strSubCaption.find("※信用できません"), std::string::npos) << m_sinks.m_globe.m_strSubCaption;
  // 計算 to the same date meets the Earth on the nominal orbit (within
  // minutes of the entry the atmospheric detections put near 3:05 UTC): its
  // impact line carries the same warning, right under the time.
  ASSERT_EQ(model.Calculate(form), kEngineImpact) << form.Text(kFcResult).substr(0, 600);
  const std::string run = form.Text(kFcResult);
  const size_t line = run.find("【地球衝突を検出】 2014/ 1/ 2  3:0");
  ASSERT_NE(line, std::string::npos) << run.substr(0, 800);
  const std::string warned = FormatC(" UTC  ※信用できません\r\n※この衝突時刻・場所は信用できません: 7個の観測・%.0f分の弧",
                                     arcMinutes);
  EXPECT_EQ(run.find(warned, line), run.find(" UTC", line)) << run.substr(0, 800);
  // The report goes on whole under the warning.
  EXPECT_NE(run.find("観測を増やしてください。\r\n  衝突点の緯度: ", line), std::string::npos) << run.substr(0, 1200);
  // Both read the same orbit to the same impact, so they name the same
  // reach: the hours from the last observation to the time the impact line
  // prints (to its minute), not to the earliest of the clones' impacts.
  auto hours = [](const std::string& t) {
    const std::string lead = "弧だけで決めた軌道の";
    const size_t at = t.find(lead);
    return at == std::string::npos ? -1.0 : std::strtod(t.c_str() + at + lead.size(), nullptr);
  };
  int hh = 0, mm = 0;
  ASSERT_EQ(std::sscanf(run.c_str() + line, "【地球衝突を検出】 2014/ 1/ 2 %d:%d UTC", &hh, &mm), 2);
  const double printedImpact = CalendarToJd(2014, 1, 2 + (hh + mm / 60.0) / 24.0);
  EXPECT_NEAR(hours(text), (printedImpact - obs[count - 1].m_dJdUtc) * 24.0, 0.07) << text;
  EXPECT_EQ(hours(text), hours(run)) << run.substr(0, 800);
}

}  // namespace

