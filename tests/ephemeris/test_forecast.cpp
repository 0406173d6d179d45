// The forecast dialog without its window: the epoch fields and the range
// check, the standard dates, the 1/a report, the preparation (what it leaves
// of the view's engine and when it switches the view's state), the modes on
// a solution with the heading and class line of a leg that stopped short of
// 250 AU, and the error-growth measurement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "astro/constants.h"
#include "astro/frames.h"
#include "astro/jpl_eph.h"
#include "astro/impact_tracker.h"
#include "astro/time_scales.h"
#include "determination/determination_display.h"
#include "engine/integrator/close_approach.h"
#include "engine/integrator/integration_drivers.h"
#include "engine/tool_sinks.h"
#include "ephemeris/test_observations.h"
#include "platform/app_services.h"
#include "tests/engine/test_improvement_support.h"
#include "tests/engine/test_integration_support.h"
#include "tests/ephemeris/forecast_form.h"
#include "tests/ephemeris/forecast_on_solution.h"

namespace {

TEST(ForecastText, EpochDayAndStandardDate) {
  EXPECT_EQ(FormatEpochDay(21.5), "21.5");
  EXPECT_EQ(FormatEpochDay(21.0), "21.0");
  EXPECT_EQ(FormatEpochDay(1.25), "1.25");
  EXPECT_EQ(FormatEpochDay(3.123456), "3.12346");

  struct Case {
    const char *y, *m, *d;
    bool snapped;
    const char* result;
  };
  const Case cases[] = {
      {"2030", "1", "15", true, "2030/1/19.0"},  // between 2029/12/30 and 2030/1/19
      {"2030", "1", "19", true, "2030/1/19.0"},  // already a standard date
      {"2030", "13", "1", false, "2030/13/1"},
      {"2030", "1", "32", false, "2030/1/32"},
      {"2030", "", "1", false, "2030//1"},
  };
  for (const Case& c : cases) {
    std::string y = c.y, m = c.m, d = c.d;
    EXPECT_EQ(SnapToStandardDate(y, m, d, 1), c.snapped) << c.result;
    EXPECT_EQ(y + "/" + m + "/" + d, c.result);
  }
  // The grid itself: Julian days 20n + 0.5.
  std::string y = "2030", m = "1", d = "15";
  SnapToStandardDate(y, m, d, 1);
  const double jd = CalendarToJd(2030, 1, 19.0);
  EXPECT_DOUBLE_EQ(std::fmod(jd - 0.5, 20.0), 0.0);
}

TEST(ForecastText, InverseAReport) {
  const std::string equal = FormatInverseAReport(0.001, 0.001);
  EXPECT_NE(equal.find("  原初 1/a = +0.00100000 AU^-1   (a = 1000 AU)\r\n"), std::string::npos) << equal;
  EXPECT_NE(equal.find("惑星からエネルギーを受け取り、軌道が大きくなりました。"), std::string::npos);
  const std::string zero = FormatInverseAReport(5e-10, -0.5);
  EXPECT_NE(zero.find("  原初 1/a = +0.00000000 AU^-1\r\n"), std::string::npos) << zero;
  EXPECT_NE(zero.find("  未来 1/a = -0.50000000 AU^-1   (双曲線 = 太陽系から脱出)\r\n"), std::string::npos);
  EXPECT_NE(zero.find("  Δ(1/a) = -0.50000000 AU^-1\r\n"), std::string::npos);
  const std::string shrink = FormatInverseAReport(-0.1, 0.2);
  EXPECT_NE(shrink.find("  原初 1/a = -0.10000000 AU^-1   (双曲線)\r\n"), std::string::npos) << shrink;
  EXPECT_NE(shrink.find("惑星にエネルギーを奪われ、軌道が小さくなりました。"), std::string::npos);
  // An original orbit stopped at the planetary file's start (C/1998 P1 at 63 AU) classifies nothing.
  const std::string stopped = FormatInverseAReport(-0.0004, 0.0002, false, true);
  EXPECT_NE(stopped.find("  原初 1/a = -0.00040000 AU^-1   (250 AU に届く前の値: 軌道の分類には使えません)\r\n"),
            std::string::npos) << stopped;
  EXPECT_EQ(stopped.find("双曲線"), std::string::npos);
  EXPECT_EQ(stopped.find("エネルギー"), std::string::npos);
  EXPECT_NE(stopped.find("  未来 1/a = +0.00020000 AU^-1   (a = 5000 AU)\r\n"), std::string::npos);
}

TEST(ForecastText, CloneCount) {
  EXPECT_EQ(ForecastModel::CloneCount("1000"), 1000);
  EXPECT_EQ(ForecastModel::CloneCount("0"), 300);
  EXPECT_EQ(ForecastModel::CloneCount("abc"), 300);
}

// The developer's test observations of each target body: nights times
// observations a night over the body's arc, ending a day before the element
// epoch, the stations taken in turn by night.
TEST(ForecastText, TestObservationPlanOfEachBody) {
  const struct {
    const char* body;
    int count;
    double arcDays;
  } kBodies[] = {{"水星", 18, 12}, {"金星", 18, 12}, {"地球", 18, 4},   {"火星", 18, 16},  {"木星", 21, 60},
                 {"土星", 21, 90}, {"天王星", 24, 150}, {"海王星", 24, 150}, {"冥王星", 24, 150}, {"月", 18, 4}};
  const double impact = 2461234.25;
  for (int body = 0; body < 10; ++body) {
    SCOPED_TRACE(kBodies[body].body);
    TestObservationPlan plan;
    ASSERT_TRUE(PlanTestObservations(body, impact, plan));
    ASSERT_EQ(plan.nCount, kBodies[body].count);
    const double night = 12.0 / 1440, lastNightStart = plan.adTimes[plan.nCount - 3];
    EXPECT_NEAR(lastNightStart - plan.adTimes[0], kBodies[body].arcDays, 1e-9);
    EXPECT_NEAR(plan.adTimes[plan.nCount - 1], plan.dEpoch - 1, 1e-9);
    EXPECT_NEAR(plan.adTimes[2] - plan.adTimes[0], 2 * night, 1e-9);
    EXPECT_EQ(plan.anStations[plan.nCount - 1], (plan.nCount / 3 - 1) % 4);
  }
}

// A main-belt solution of 2023 Jan 22 in the view's engine, with the DE405
// file of 1960-2060.
class ForecastOnSolution : public ForecastFixture {
protected:
  void SetUp() override {
    ForecastFixture::SetUp();
    if (IsSkipped()) return;
    GiveBeltSolution();
  }
};

TEST_F(ForecastOnSolution, EpochRangeByMode) {
  ForecastModel model(&m_view);
  IntegrationState s{};
  s.m_dEpoch = kBeltT0;
  m_form.SetEpoch("2030", "1", "1");
  model.CheckEpochRange(m_form, s);
  EXPECT_EQ(s.m_dEnd, CalendarToJd(2030, 1, 1));
  EXPECT_EQ(m_form.Epoch(), "2030/1/1.0");
  EXPECT_EQ(s.m_dDirection, 1.0);
  EXPECT_TRUE(m_ui.m_messages.empty());

  // 40 days inside each end of the file's span.
  m_form.SetEpoch("2060", "1", "1");
  model.CheckEpochRange(m_form, s);
  EXPECT_EQ(s.m_dEnd, 0.0);
  ASSERT_EQ(m_ui.m_messages.size(), 1u);
  EXPECT_EQ(m_ui.m_messages[0].text.rfind("入力された元期は計算可能な範囲外です。\n", 0), 0u) << m_ui.m_messages[0].text;
  EXPECT_NE(m_ui.m_messages[0].text.find("  1960年"), std::string::npos) << m_ui.m_messages[0].text;

  m_form.SetEpoch("2030", "", "1");
  model.CheckEpochRange(m_form, s);
  EXPECT_EQ(s.m_dEnd, 0.0);
  EXPECT_EQ(m_ui.m_messages.size(), 1u);  // an empty field says nothing

  for (int mode : {kForecastOriginal, kForecastFuture}) {
    m_form.SetEpoch("2030", "1", "1");
    s.m_nOrbitKind = mode;
    model.CheckEpochRange(m_form, s);
    EXPECT_EQ(s.m_dEnd, mode == kForecastOriginal ? g_dJplStart + 40 : g_dJplEnd - 40);
    EXPECT_EQ(s.m_dDirection, mode == kForecastOriginal ? -1.0 : 1.0);
    EXPECT_EQ(m_form.Epoch(), "//");
  }
}

// The preparation copies the engine's state, whose attachments belong to the
// engine: they stay where they are and the dialog attaches its own.
TEST_F(ForecastOnSolution, PreparationLeavesTheEnginesAttachmentsAlone) {
  CloseApproachRecord engineRecord;
  engineRecord.Init(kBeltT0, kBeltT0 + 100, 1.0);
  ImpactTrackerSet engineTrackers;
  EngineParts& e = m_view.m_session.Parts();
  e.context.m_state.m_pApproach = &engineRecord;
  e.context.m_state.m_pImpacts = &engineTrackers;
  ForecastModel model(&m_view);
  m_form.SetEpoch("2030", "1", "1");
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(model.ComputeElementsAtEpoch(m_form));
    EXPECT_EQ(model.State().m_pApproach, model.Approach());
    EXPECT_NE(model.State().m_pApproach, &engineRecord);
    EXPECT_NE(model.State().m_pImpacts, &engineTrackers);
  }
  EXPECT_EQ(e.context.m_state.m_pApproach, &engineRecord);
  EXPECT_EQ(e.context.m_state.m_pImpacts, &engineTrackers);
  EXPECT_EQ(engineRecord.Step(), 1.0);  // still the engine's own window
  e.context.m_state.m_pApproach = nullptr;
  e.context.m_state.m_pImpacts = nullptr;
}

// A refused preparation leaves the view's state as it was; an accepted one
// switches it to 5 and has the view follow.
TEST_F(ForecastOnSolution, ViewStateChangesOnlyWhenARunStarts) {
  EngineParts& e = m_view.m_session.Parts();
  ForecastModel model(&m_view);
  int y, m;
  double d, yy, mm;
  JdToCalendar(kBeltT0 + 2, yy, mm, d);
  y = static_cast<int>(yy), m = static_cast<int>(mm);
  m_form.SetEpoch(std::to_string(y), std::to_string(m), FormatEpochDay(d));
  m_form.SetText(kFcStep, "1日");  // five steps exceed the two days
  EXPECT_FALSE(model.ComputeElementsAtEpoch(m_form));
  m_form.SetText(kFcStep, kStepAutomatic);
  ASSERT_EQ(m_ui.m_messages.size(), 1u);
  EXPECT_EQ(m_ui.m_messages[0].text, kMsgEpochTooNear);
  EXPECT_EQ(e.fit.m_nCalcState, kCalcImprovedTwoBody);
  EXPECT_EQ(m_view.m_nUpdates, 0);

  e.context.m_state.m_el.m_dE = -0.1;
  m_form.SetEpoch("2030", "1", "1");
  EXPECT_FALSE(model.ComputeElementsAtEpoch(m_form));
  EXPECT_EQ(m_form.Text(kFcResult), kMsgNoSolution);
  EXPECT_EQ(e.fit.m_nCalcState, kCalcImprovedTwoBody);
  EXPECT_EQ(m_view.m_nUpdates, 0);

  e.context.m_state.m_el.m_dE = std::fabs(e.context.m_state.m_el.m_dE);
  // A failed determination's last orbit is no solution either, though the
  // dialog was open before the determination failed.
  e.fit.m_nCalcState = kCalcPreliminaryFailed;
  m_form.SetText(kFcResult, "");
  EXPECT_FALSE(model.ComputeElementsAtEpoch(m_form));
  EXPECT_EQ(m_form.Text(kFcResult), kMsgNoSolution);
  EXPECT_EQ(e.fit.m_nCalcState, kCalcPreliminaryFailed);
  EXPECT_EQ(m_view.m_nUpdates, 0);
  e.fit.m_nCalcState = kCalcImprovedTwoBody;

  EXPECT_TRUE(model.ComputeElementsAtEpoch(m_form));
  EXPECT_EQ(e.fit.m_nCalcState, kCalcImprovedPerturbed);
  EXPECT_EQ(m_view.m_nUpdates, 1);
  EXPECT_EQ(m_view.m_nLastState, kCalcImprovedPerturbed);
}

// Mode 0 to 2030: the elements at the epoch in the result pane, which comes
// back to the front; the approaches of another body without a new run.
TEST_F(ForecastOnSolution, ElementsAtTheTypedEpoch) {
  ForecastModel model(&m_view);
  m_form.SetEpoch("2030", "1", "1");
  ASSERT_EQ(model.Calculate(m_form), kEngineDone) << m_form.Text(kFcResult);
  EXPECT_EQ(m_form.m_nTab, 0);
  EXPECT_EQ(m_form.Text(kFcStatus), "計算完了");
  EXPECT_EQ(model.State().m_el.m_dEpoch, CalendarToJd(2030, 1, 1));
  EXPECT_NE(m_form.Text(kFcLog).find("【積分間隔のログ】"), std::string::npos) << m_form.Text(kFcLog);
  const std::string all = m_form.Text(kFcApproach);
  m_form.m_controls[kFcBody].m_nSelection = 5;  // 木星
  model.ShowBodyApproaches(m_form);
  EXPECT_NE(m_form.Text(kFcApproach), all);
  EXPECT_FALSE(m_form.Text(kFcApproach).empty());
}

// The forecast's run is a leg of its own on the geocentric track: the orbit
// diagram draws no line from the improvement's last point to its first.
TEST_F(ForecastOnSolution, RunStartsALegOfItsOwnOnTheGeocentricTrack) {
  GeoTrackBuffer& track = GeoTrackBuffer::Instance();
  const double radius = g_dGeoTrackRadius;
  g_dGeoTrackRadius = 5.0;  // the belt orbit stays within it
  track.Reset();
  const double improvementPoint[3] = {0.5, 0.5, 0.0};
  track.Append(kBeltT0, improvementPoint);
  ForecastModel model(&m_view);
  m_form.SetEpoch("2030", "1", "1");
  EXPECT_EQ(model.Calculate(m_form), kEngineDone) << m_form.Text(kFcResult);
  const int count = track.m_nCount;
  EXPECT_GT(count, 1);
  int joined = 0;
  for (int i = 1; i < count; ++i) joined += track.m_pSegments[i] == track.m_pSegments[0];
  EXPECT_EQ(joined, 0);
  track.Reset();
  g_dGeoTrackRadius = radius;
}

// The pane's lines that begin with the class label.
std::vector<std::string> ClassLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = text.find("軌道分類: "); at != std::string::npos; at = text.find("軌道分類: ", at + 1))
    lines.push_back(text.substr(at, text.find("\r\n", at) - at));
  return lines;
}

// Each mode alone. The belt orbit's original and future legs meet the
// planetary file's ends (40 days inside 1959/12/10 and 2060/1/30), an
// impactor's future leg the Earth, all far inside 250 AU: the result is
// headed with where and why the leg stopped, as in the two-leg report, and
// the class line says it is not the original (future) orbit's class. A typed
// epoch's elements are the epoch's own: no heading or note there, not even
// after an impact.
TEST_F(ForecastOnSolution, SingleModeStoppedLegHeadingAndClassLine) {
  constexpr const char* kNotOriginal = "   (250 AU に届く前の軌道による分類: 原初軌道の分類ではありません)";
  constexpr const char* kNotFuture = "   (250 AU に届く前の軌道による分類: 未来軌道の分類ではありません)";
  struct Case {
    int mode;
    bool impactor;
    int code;
    const char* note;     // null: the line ends with the class itself
    const char* heading;  // the first line up to the distance; null: no heading
  };
  const Case cases[] = {
      {kForecastEpoch, false, kEngineDone, nullptr, nullptr},
      {kForecastOriginal, false, kEngineDone, kNotOriginal,
       "===== 原初軌道 (日心: 250 AU に届く前に 1960/1/19 で惑星暦の範囲の端に達して停止, 太陽から "},
      {kForecastFuture, false, kEngineDone, kNotFuture,
       "===== 未来軌道 (日心: 250 AU に届く前に 2059/12/21 で惑星暦の範囲の端に達して停止, 太陽から "},
      {kForecastFuture, true, kEngineImpact, kNotFuture, "===== 未来軌道 (日心: 250 AU に届く前に 2031/6/"},
      {kForecastEpoch, true, kEngineImpact, nullptr, nullptr},
  };
  const double impact = CalendarToJd(2031, 6, 15);
  CDeterminationDisplay view;  // the view's own element report, class line included
  EngineParts& e = view.m_session.Parts();
  GiveBeltSolution(e);
  ForecastModel model(&view);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.impactor ? " impactor" : ""));
    if (c.impactor) {  // the Earth hit on 2031/6/15, elements of ten days before
      TestOrbitElements in;
      std::string message;
      ASSERT_EQ(MakeTestImpactorElements(kBodyEarth, impact, in, message), 0) << message;
      PutTestElements(e.context.m_state.m_el, in, impact - 10);
      e.context.m_state.m_el.m_dM = NormalizeAngle((impact - 10 - in.dT) * e.context.m_state.m_el.m_dN);
      e.context.m_state.m_dEpoch = impact - 10;
    }
    model.State().m_nOrbitKind = c.mode;
    m_form.SetEpoch("2040", "1", "1");
    ASSERT_EQ(model.Calculate(m_form), c.code) << m_form.Text(kFcResult).substr(0, 600);
    EXPECT_EQ(model.State().m_nOrbitKind, c.mode);
    if (c.mode != kForecastEpoch) {
      ASSERT_LT(model.State().m_dSunDistance, 250.0);
    }
    const std::string text = m_form.Text(kFcResult);
    const std::string first = text.substr(0, text.find("\r\n"));
    if (c.heading) {
      EXPECT_EQ(first.rfind(c.heading, 0), 0u) << first;
      EXPECT_TRUE(first.ends_with(" AU) =====")) << first;
      if (c.impactor) {
        EXPECT_NE(first.find("で衝突により停止, 太陽から 1.0 AU)"), std::string::npos) << first;
      }
    } else {
      EXPECT_EQ(text.find("====="), std::string::npos) << first;
    }
    const std::vector<std::string> lines = ClassLines(text);
    ASSERT_EQ(lines.size(), 1u) << text;
    const std::string& line = lines[0];
    if (c.note) {
      EXPECT_TRUE(line.ends_with(c.note)) << line;
      EXPECT_EQ(line.find("250 AU"), line.rfind("250 AU")) << line;  // one note
    } else {
      EXPECT_EQ(line.find("250 AU"), std::string::npos) << line;
    }
  }
}

bool Yes(CDetermination*) { return true; }

// Busy first: the measurement neither prepares nor touches the view's state.
TEST_F(ForecastOnSolution, ErrorGrowthRefusedWhileBusy) {
  EngineParts& e = m_view.m_session.Parts();
  ForecastModel model(&m_view);
  m_form.SetEpoch("2030", "1", "1");
  e.busy.m_bBusy = 1;
  EXPECT_EQ(model.MeasureErrorGrowth(m_form, Yes), -1);
  e.busy.m_bBusy = 0;
  EXPECT_EQ(model.State().m_pApproach, nullptr);
  EXPECT_EQ(e.fit.m_nCalcState, kCalcImprovedTwoBody);
  EXPECT_EQ(m_view.m_nUpdates, 0);
  EXPECT_TRUE(m_ui.m_messages.empty());
}

// Twenty years in five stages: a row each, the conclusion, and the dialog's
// state and the engine's flags as they were.
TEST_F(ForecastOnSolution, ErrorGrowthRowsAndRestoredState) {
  EngineParts& e = m_view.m_session.Parts();
  ForecastModel model(&m_view);
  m_form.SetEpoch("2043", "1", "1");
  e.fit.m_bAutoStop = 1;
  ASSERT_EQ(model.MeasureErrorGrowth(m_form, Yes), 0) << m_form.Text(kFcResult);
  const std::string text = m_form.Text(kFcResult);
  std::printf("%s\n", text.c_str());
  EXPECT_EQ(text.rfind("【積分誤差の伸び】\r\n起点 2023/01/17.00  →  目標 2043/01/01.00  (20.0 年)\r\n", 0), 0u) << text;
  int rows = 0;
  for (size_t at = text.find("\r\n     "); at != std::string::npos; at = text.find("\r\n     ", at + 2)) ++rows;
  EXPECT_EQ(rows, 5) << text;
  EXPECT_NE(text.find("「立上げ直し」は積分間隔の変更回数"), std::string::npos);
  EXPECT_EQ(m_form.Text(kFcStatus), "計算完了");
  const IntegrationState& s = model.State();
  EXPECT_EQ(s.m_pApproach, model.Approach());
  EXPECT_EQ(s.m_dEpoch, kBeltT0);
  EXPECT_EQ(s.m_dEnd, CalendarToJd(2043, 1, 1));
  EXPECT_EQ(s.m_el.m_dT, e.context.m_state.m_el.m_dT);
  EXPECT_EQ(e.busy.m_bAutoRunning, 0);
  EXPECT_EQ(e.fit.m_bAutoStop, 1);
  EXPECT_EQ(e.busy.m_bBusy, 0);
}

// A cancel pressed in the first stage: the run's own reason reaches the
// result pane, under the heading and over the conclusion.
TEST_F(ForecastOnSolution, ErrorGrowthCancelledShowsTheRunsReason) {
  struct CancellingUi : HeadlessUiServices {
    bool PumpOneEvent() override {
      if (++m_pumps == 50) m_engine->busy.m_nCancel = 1;
      return false;
    }
    EngineParts* m_engine = nullptr;
  } ui;
  ui.m_engine = &m_view.m_session.Parts();
  ScopedUi scoped(ui);
  ForecastModel model(&m_view);
  m_form.SetEpoch("2043", "1", "1");
  EXPECT_EQ(model.MeasureErrorGrowth(m_form, Yes), kEngineCancelled);
  const std::string text = m_form.Text(kFcResult);
  const size_t heading = text.find("【積分誤差の伸び】"), reason = text.find(kMsgCancelledByButton),
               conclusion = text.find("※[中止]ボタンにより途中で打ち切りました。");
  EXPECT_EQ(heading, 0u) << text;
  ASSERT_NE(reason, std::string::npos) << text;
  EXPECT_LT(reason, conclusion) << text;
  EXPECT_NE(conclusion, std::string::npos) << text;
}

// Original and future orbits with a cancel pressed in the first leg: the run
// ends there, cancelled, its log in front, and no future leg or comparison
// is shown as if both legs had been run. The busy guard's clock moves one
// pump interval at each of its first reads, so the first pump (the cancel)
// comes in the first leg's first steps, however fast the machine.
TEST_F(ForecastOnSolution, BothOrbitsCancelledInTheFirstLegStopThere) {
  struct CancellingUi : HeadlessUiServices {
    bool PumpOneEvent() override {
      if (++m_pumps == 1) m_engine->busy.m_nCancel = 1;
      return false;
    }
    EngineParts* m_engine = nullptr;
  } ui;
  struct FirstReadsClock : EngineClock {
    uint32_t TickMs() override { return m_reads < 8 ? (++m_reads) * 100u : m_reads * 100u; }
    void SleepMs(uint32_t) override {}
    uint32_t m_reads = 0;
  } clock;
  ui.m_engine = &m_view.m_session.Parts();
  m_view.m_session.Parts().SetClock(&clock);
  ScopedUi scoped(ui);
  ForecastModel model(&m_view);
  model.State().m_nOrbitKind = kForecastBoth;
  EXPECT_EQ(model.Calculate(m_form), kEngineCancelled);
  const std::string text = m_form.Text(kFcResult);
  EXPECT_EQ(text.find("===== 未来軌道"), std::string::npos) << text;
  EXPECT_EQ(text.find("===== 惑星摂動による変化"), std::string::npos) << text;
  EXPECT_EQ(m_form.m_nTab, 1);
  EXPECT_EQ(model.State().m_nOrbitKind, kForecastBoth);
  m_view.m_session.Parts().SetClock(nullptr);
}

// A target so near that only the whole interval exceeds twelve steps of 8 days.
TEST_F(ForecastOnSolution, ErrorGrowthWithOneRow) {
  ForecastModel model(&m_view);
  m_form.SetText(kFcStep, "8日");
  int y, m;
  double d, yy, mm;
  JdToCalendar(kBeltT0 + 150, yy, mm, d);
  y = static_cast<int>(yy), m = static_cast<int>(mm);
  m_form.SetEpoch(std::to_string(y), std::to_string(m), FormatEpochDay(d));
  ASSERT_EQ(model.MeasureErrorGrowth(m_form, Yes), 0);
  const std::string text = m_form.Text(kFcResult);
  EXPECT_NE(text.find("測定できた区間が少ないため、伸び方を判定できませんでした。"), std::string::npos) << text;
  EXPECT_EQ(text.find("\r\n       0.2 "), std::string::npos) << text;
}

// Ctrl+計算 in developer mode replaces the solution by an orbit that meets the
// chosen body at the typed epoch: the run from ten days before ends in the
// collision; without a body chosen the preparation refuses with its message.
// The impactor's epoch run leaves the dialog's mode as the user chose it.
TEST_F(ForecastOnSolution, CtrlCalcRunsTheTestImpactor) {
  const int developer = TheApp().m_bDeveloper;
  TheApp().m_bDeveloper = 1;
  m_ui.m_keys[static_cast<int>(UiKey::Control)] = true;
  ForecastModel model(&m_view);
  m_form.SetEpoch("2031", "6", "15");
  EXPECT_EQ(model.Calculate(m_form), -1);
  ASSERT_FALSE(m_ui.m_messages.empty());
  EXPECT_NE(m_ui.m_messages.back().text.find("衝突テストでは"), std::string::npos);
  // The Earth's pull brings its impact half an hour early, Mars's minutes.
  const char* detected[2] = {"【地球衝突を検出】 2031/ 6/14 23:", "【火星衝突を検出】 2031/ 6/14 23:"};
  for (int sel : {3, 4}) {  // the Earth, Mars
    m_form.m_controls[kFcBody].m_nSelection = sel;
    EXPECT_EQ(model.Calculate(m_form), kEngineImpact) << sel;
    const std::string text = m_form.Text(kFcResult);
    EXPECT_NE(text.find(detected[sel - 3]), std::string::npos) << text.substr(0, 400);
    EXPECT_NE(text.find("※指定元期(2031/6/25.0)の軌道要素は"), std::string::npos) << text.substr(0, 600);
  }
  // The epoch in the note to its tenth of a day: June 30.96 is July 1.0.
  // Mercury, the first body, gets the elements before its sphere of influence.
  m_form.SetEpoch("2031", "6", "20.96");
  m_form.m_controls[kFcBody].m_nSelection = 1;
  EXPECT_EQ(model.Calculate(m_form), kEngineImpact);
  EXPECT_NE(m_form.Text(kFcResult).find("※指定元期(2031/7/1.0)の軌道要素は、その前に水星へ衝突したため表示しません。\r\n"
                                        "※以下は水星の影響圏(半径 0.001 AU)に入る直前の軌道要素です。"),
            std::string::npos)
      << m_form.Text(kFcResult).substr(0, 600);
  // The block belongs to that moment whole: its P and Q are those of its angles.
  const ElementBlock& before = model.State().m_el;
  double P[3], Q[3];
  OrbitOrientationVectors(before.m_dPeri, before.m_dNode, before.m_dIncl, P, Q);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(before.m_dP[c], P[c], 1e-12) << c;
    EXPECT_NEAR(before.m_dQvec[c], Q[c], 1e-12) << c;
  }
  // Its mean motion is Kepler's for its a: n² a³ = k².
  ASSERT_GT(before.m_dA, 0.0);
  EXPECT_NEAR(before.m_dN, std::sqrt(kGaussK * kGaussK / (before.m_dA * before.m_dA * before.m_dA)), 1e-15);
  m_form.SetEpoch("2031", "6", "15");
  // With the future orbit chosen the impactor hits 40 days before the file's
  // end; the next 計算 without Ctrl computes the future orbit again.
  model.State().m_nOrbitKind = kForecastFuture;
  m_form.m_controls[kFcBody].m_nSelection = 3;
  EXPECT_EQ(model.Calculate(m_form), kEngineImpact) << m_form.Text(kFcResult).substr(0, 400);
  EXPECT_EQ(model.State().m_nOrbitKind, kForecastFuture);
  m_ui.m_keys[static_cast<int>(UiKey::Control)] = false;
  EXPECT_EQ(model.Calculate(m_form), kEngineDone) << m_form.Text(kFcResult).substr(0, 400);
  EXPECT_EQ(model.State().m_el.m_dEpoch, g_dJplEnd - 40);
  TheApp().m_bDeveloper = developer;
}

}  // namespace

// The test impactor (Ctrl+計算) of a planet: arriving at 12 km/s from
// infinity along the body's line away from the Sun, it falls onto the night
// side at the antisolar point with the speed that energy gives at the
// surface, √(12² + 2GM/R), with the bodies' published GM (km³/s²).
TEST_F(ForecastOnSolution, TestImpactorsReachThePlanetsAtTheirEscapeSpeed) {
  const struct {
    int body;
    double gm, toleranceKmS;  // the trackers' chord over a sample at Jupiter's 61 km/s
  } kPlanets[] = {{kBodyVenus, 324858.59, 0.02}, {kBodyMars, 42828.37, 0.02}, {kBodyJupiter, 126686534.0, 0.2}};
  const double impact = CalendarToJd(2031, 6, 15);
  for (const auto& p : kPlanets) {
    SCOPED_TRACE(kImpactBodyNames[p.body]);
    CDeterminationDisplay view;
    EngineParts& e = view.m_session.Parts();
    GiveBeltSolution(e);
    ForecastModel model(&view);
    TestOrbitElements in;
    std::string message;
    ASSERT_EQ(MakeTestImpactorElements(p.body, impact, in, message), 0) << message;
    PutTestElements(e.context.m_state.m_el, in, impact - 10);
    e.context.m_state.m_el.m_dM = NormalizeAngle((impact - 10 - in.dT) * e.context.m_state.m_el.m_dN);
    e.context.m_state.m_dEpoch = impact - 10;
    model.State().m_nOrbitKind = kForecastEpoch;
    m_form.SetEpoch("2031", "6", "25");
    ASSERT_EQ(model.Calculate(m_form), kEngineImpact);
    const std::string text = m_form.Text(kFcResult);
    ASSERT_NE(model.State().m_pImpacts, nullptr);
    const ImpactTracker& t = model.State().m_pImpacts->m_trackers[p.body];
    ASSERT_EQ(t.m_bHit, 1) << text.substr(0, 600);
    const double radius = kImpactBodyRadiusKm[p.body];
    EXPECT_NEAR(t.m_dSpeedKmS, std::sqrt(144.0 + 2.0 * p.gm / radius), p.toleranceKmS);
    const size_t sun = text.find("衝突点は太陽の当たる夜側 (太陽方向との中心角 ");
    ASSERT_NE(sun, std::string::npos) << text.substr(0, 600);
    EXPECT_GE(std::atoi(text.c_str() + sun + std::strlen("衝突点は太陽の当たる夜側 (太陽方向との中心角 ")), 175);
  }
}
