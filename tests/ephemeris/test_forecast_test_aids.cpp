// The forecast dialog's developer aids: the 80-column lines of generated
// observations, their noise, the plan of an Earth impactor's observations,
// and the whole generator on the Earth case, whose observations, solved
// again and carried past the impact, hit the Earth.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "astro/time_scales.h"
#include "engine/tool_sinks.h"
#include "ephemeris/test_observations.h"
#include "platform/app_services.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_improvement_support.h"
#include "tests/ephemeris/forecast_form.h"

namespace {

constexpr double kDeg = 3.14159265358979323846 / 180;
constexpr double kHour = 3.14159265358979323846 / 12;

// Columns first..last (1-based) of a line.
std::string Cols(const std::string& line, int first, int last) { return line.substr(first - 1, last - first + 1); }

}  // namespace

TEST(ForecastTestAids, Obs80LineFieldsSignsAndCarries) {
  struct Case {
    double ra, dec;
    const char* raText;
    const char* decText;
  };
  const Case cases[] = {
      {(1 + 59.0 / 60 + 59.996 / 3600) * kHour, -0.5 * kDeg, "02 00 00.00", "-00 30 00.0"},
      {(23 + 59.0 / 60 + 59.999 / 3600) * kHour, (10 + 59.0 / 60 + 59.96 / 3600) * kDeg, "00 00 00.00", "+11 00 00.0"},
      {-1 * kHour, 45.25 * kDeg, "23 00 00.00", "+45 15 00.0"},
      {(12 + 34.0 / 60 + 56.784 / 3600) * kHour, -(5 + 6.0 / 60 + 7.84 / 3600) * kDeg, "12 34 56.78", "-05 06 07.8"},
  };
  const double jd = CalendarToJd(2029, 12, 4) + (23 * 60 + 36) / 1440.0;
  for (const Case& c : cases) {
    const std::string line = FormatObs80Line("K29Z99C", jd, c.ra, c.dec, "G96");
    ASSERT_EQ(line.size(), 80u);
    EXPECT_EQ(Cols(line, 1, 15), "     K29Z99C  C");
    EXPECT_EQ(Cols(line, 16, 32), "2029 12 04.98333 ");
    EXPECT_EQ(Cols(line, 33, 44), std::string(c.raText) + " ") << c.ra;
    EXPECT_EQ(Cols(line, 45, 56), std::string(c.decText) + " ") << c.dec;
    EXPECT_EQ(Cols(line, 57, 77), std::string(21, ' '));
    EXPECT_EQ(Cols(line, 78, 80), "G96");
  }
}

// The first deviate of seed 1 worked out by hand from the recurrence
// (x1 = 1103527590, x2 = 2524885223), then the moments of many.
TEST(ForecastTestAids, GaussianDeviates) {
  uint32_t seed = 1;
  EXPECT_NEAR(GaussianRandom(seed), -1.4036484226235468, 1e-15);
  EXPECT_EQ(seed, 2524885223u);
  double sum = 0, sum2 = 0;
  const int n = 200000;
  for (int i = 0; i < n; ++i) {
    const double g = GaussianRandom(seed);
    sum += g;
    sum2 += g * g;
  }
  EXPECT_NEAR(sum / n, 0, 0.01);
  EXPECT_NEAR(sum2 / n, 1, 0.015);
}

// The Earth case with the impact on 2030/1/1.0: epoch 2029/12/10.0, six
// nights of three 12 minutes apart from 2029/12/4 23:36 to 2029/12/9 0:00.
TEST(ForecastTestAids, EarthImpactorPlanAndDesignations) {
  const double t = CalendarToJd(2030, 1, 1);
  TestObservationPlan plan;
  ASSERT_TRUE(PlanTestObservations(2, t, plan));
  EXPECT_EQ(plan.dEpoch, CalendarToJd(2029, 12, 10));
  ASSERT_EQ(plan.nCount, 18);
  EXPECT_NEAR(plan.adTimes[0], CalendarToJd(2029, 12, 4) + (23 * 60 + 36) / 1440.0, 1e-9);
  EXPECT_NEAR(plan.adTimes[17], CalendarToJd(2029, 12, 9), 1e-9);
  EXPECT_NEAR(plan.adTimes[3] - plan.adTimes[0], 0.8, 1e-9);
  EXPECT_NEAR(plan.adTimes[1] - plan.adTimes[0], 12 / 1440.0, 1e-9);
  const char* expected[6] = {"F51", "G96", "950", "Q62", "F51", "G96"};
  for (int i = 0; i < 18; ++i) EXPECT_STREQ(kTestStations[plan.anStations[i]], expected[i / 3]) << i;
  EXPECT_NEAR(t - plan.dFirst, 27.0, 0.05);
  EXPECT_EQ(t - (plan.dEpoch - 1), 23.0);
  EXPECT_EQ(TestReadableDesignation(2029, 2), "2029 ZC99");
  EXPECT_EQ(TestPackedDesignation(2029, 2), "K29Z99C");
  EXPECT_EQ(TestPackedDesignation(1999, 9), "J99Z99K");
  // No grid epoch before an impact within the first 40 days of the calendar.
  EXPECT_FALSE(PlanTestObservations(2, 1.0, plan));
}

namespace {

class ForecastTestAidsReal : public RealObservationTest {
protected:
  void SetUp() override {
    RealObservationTest::SetUp();
    if (IsSkipped()) return;
    m_savedDataDir = TheApp().m_szDataDir;
    m_savedDeveloper = TheApp().m_bDeveloper;
    TheApp().m_szDataDir = s_dir.back() == '/' ? s_dir : s_dir + "/";
    TheApp().m_bDeveloper = 1;
  }
  void TearDown() override {
    if (IsSkipped()) return;
    TheApp().m_szDataDir = m_savedDataDir;
    TheApp().m_bDeveloper = m_savedDeveloper;
  }
  void Keys(bool control, bool shift) {
    m_ui.m_keys[static_cast<int>(UiKey::Control)] = control;
    m_ui.m_keys[static_cast<int>(UiKey::Shift)] = shift;
  }

  std::string m_savedDataDir;
  int m_savedDeveloper = 0;
  HeadlessToolSinks m_sinks;
  ScopedToolSinks m_scopedSinks{m_sinks};
};

}  // namespace

// Ctrl+Shift+計算 with the Earth chosen and 2030/1/1 typed: the file
// IMPTEST_地球_20300101.obs of 18 lines of K29Z99C in the data folder, loaded
// into the view with residuals of the given 0.4" noise; solved again from
// those lines and carried to 2030/1/2, the orbit hits the Earth on 2030/1/1.
TEST_F(ForecastTestAidsReal, EarthTestObservationsSolvedAgainHitTheEarth) {
  CDetermination view;
  EngineParts& engine = view.m_session.Parts();
  engine.fit.m_bPerturbations = 1;
  TestForecastForm form;
  form.SetText(kFcStep, kStepAutomatic);
  form.SetEpoch("2030", "1", "1");
  form.m_controls[kFcBody].m_nSelection = 3;  // 地球
  ForecastModel model(&view);
  model.m_openObsFile = [&](const std::string& path) {
    const int count = LoadSessionObservations(view, path, s_stationsFile);
    engine.context.m_state.m_bAsteroid = 1;  // as opening guesses from the designation "K29Z99C"
    return count;
  };
  Keys(true, true);
  m_ui.m_scriptedAnswers = {MsgAnswer::Ok, MsgAnswer::Ok};
  ASSERT_EQ(model.Calculate(form), 0);
  Keys(false, false);
  ASSERT_GE(m_ui.m_messages.size(), 2u);
  EXPECT_NE(m_ui.m_messages[0].text.find("観測期間    衝突の 27 日前 〜 23 日前"), std::string::npos)
      << m_ui.m_messages[0].text;
  const std::string& report = m_ui.m_messages.back().text;
  std::printf("%s\n", report.c_str());
  EXPECT_NE(report.find("観測        18 個 / 最終観測から衝突まで 23.0 日"), std::string::npos) << report;
  EXPECT_NE(report.find("元期        2029/12/10.0 (衝突の 22.0 日前。40日格子の上)"), std::string::npos);
  EXPECT_NE(report.find("天体        2029 ZC99 (地球 に衝突するテスト軌道)"), std::string::npos);

  const std::string path = TheApp().m_szDataDir + "IMPTEST_地球_20300101.obs";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    EXPECT_EQ(line.size(), 81u) << line;  // 80 columns and the CR
    EXPECT_EQ(line.substr(5, 7), "K29Z99C");
    ++lines;
  }
  EXPECT_EQ(lines, 18);
  ASSERT_EQ(view.m_pDetClass->m_nObsCount, 18);
  // "K29Z99C" reads as a minor planet; the test orbit is shown and improved in comet form.
  EXPECT_EQ(engine.context.m_state.m_bAsteroid, 0);
  // Noise of 0.4" per coordinate: the residuals of the true orbit show it.
  EXPECT_GT(engine.fit.m_dMeanResidual, 0.15);
  EXPECT_LT(engine.fit.m_dMeanResidual, 0.9);
  // Draw by draw: the deviates of the seed trunc(100 t) + 7919 × 2 (the
  // Earth), Dec then RA, within the rounding of the 80-column fields.
  const double t = CalendarToJd(2030, 1, 1);  // the impact typed
  uint32_t seed = static_cast<uint32_t>(static_cast<long long>(t * 100) + 7919LL * 2);
  constexpr double kArcsecPerRad = 206264.806247;
  const ObservationRecord* obs = view.m_pDetClass->m_pOrbObs;
  for (int i = 0; i < 18; ++i) {
    const double dDec = GaussianRandom(seed) * 0.4, dRa = GaussianRandom(seed) * 0.4;
    EXPECT_NEAR(obs[i].m_dResDec * kArcsecPerRad, dDec, 0.06) << i;
    EXPECT_NEAR(obs[i].m_dResRa * kArcsecPerRad, dRa, 0.09) << i;
  }

  ASSERT_EQ(ImproveToConvergence(view, 30), 0) << engine.context.m_strMessage;
  EXPECT_LT(engine.fit.m_dMeanResidual, 0.9);
  engine.fit.m_nCalcState = kCalcImprovedPerturbed;
  form.SetEpoch("2030", "1", "2");
  form.m_controls[kFcBody].m_nSelection = 0;
  const int r = model.Calculate(form);
  const std::string text = form.Text(kFcResult);
  EXPECT_EQ(r, kEngineImpact) << text.substr(0, 600);
  EXPECT_NE(text.find("地球"), std::string::npos) << text.substr(0, 600);
}

// The same command with a full disk over an earlier generation of the file:
// the earlier file stays whole, the failure is said and nothing is loaded.
TEST_F(ForecastTestAidsReal, FullDiskKeepsTheEarlierTestObservationFile) {
  const std::string path = TheApp().m_szDataDir + "IMPTEST_地球_20300101.obs";
  const std::string earlier = std::string(80, 'E') + "\r\n";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << earlier;
  }
  CDetermination view;
  view.m_session.Fit().m_bPerturbations = 1;
  TestForecastForm form;
  form.SetText(kFcStep, kStepAutomatic);
  form.SetEpoch("2030", "1", "1");
  form.m_controls[kFcBody].m_nSelection = 3;  // 地球
  ForecastModel model(&view);
  int loads = 0;
  model.m_openObsFile = [&](const std::string& p) {
    ++loads;
    return LoadSessionObservations(view, p, s_stationsFile);
  };
  Keys(true, true);
  m_ui.m_scriptedAnswers = {MsgAnswer::Ok, MsgAnswer::Ok};
  int result = 0;
  {
    // Room for 12 of the 18 lines of 82 bytes.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const sighandler_t handler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &small);
    result = model.Calculate(form);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, handler);
  }
  Keys(false, false);
  EXPECT_NE(result, 0);
  ASSERT_FALSE(m_ui.m_messages.empty());
  EXPECT_EQ(m_ui.m_messages.back().text, "観測ファイルを書けませんでした:\r\n" + path);
  EXPECT_EQ(loads, 0);
  std::ifstream in(path, std::ios::binary);
  const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(now, earlier);
  in.close();
  std::remove(path.c_str());
}

namespace {

bool Go(CDetermination*) { return true; }

}  // namespace

// "誤差の伸びを測る(&G)" on the solution of (99942) Apophis, to 2040: the 2029
// passage within 0.0003 AU of the Earth amplifies every difference, so the
// error grows exponentially and an e-folding interval comes out (stages of
// 1.2 to 19 years; the later ones cross 2029).
TEST_F(ForecastTestAidsReal, ApophisErrorGrowthTo2040) {
  CDetermination view;
  if (Load(view, "obs/mpc80/neosjl_99942.dat") < 0) GTEST_SKIP() << "no Apophis observations";
  ASSERT_EQ(SolveApophis(view), 0) << view.m_session.Context().m_strMessage;
  view.m_session.Fit().m_nCalcState = kCalcImprovedPerturbed;
  TestForecastForm form;
  form.SetText(kFcStep, kStepAutomatic);
  form.SetEpoch("2040", "1", "1");
  ForecastModel model(&view);
  ASSERT_EQ(model.MeasureErrorGrowth(form, Go), 0) << form.Text(kFcResult);
  const std::string text = form.Text(kFcResult);
  std::printf("%s\n", text.c_str());
  int rows = 0;
  for (size_t at = text.find("\r\n     "); at != std::string::npos; at = text.find("\r\n     ", at + 2)) ++rows;
  EXPECT_EQ(rows, 5) << text;
  // The stage across 2029 changes the step at the encounter and back: its
  // last column, the count of step changes, is not 0.
  const size_t lastRow = text.rfind("\r\n     ");
  const size_t rowEnd = text.find("\r\n", lastRow + 2);
  ASSERT_NE(rowEnd, std::string::npos) << text;
  const size_t lastColumn = text.find_last_of(' ', rowEnd) + 1;
  EXPECT_GT(std::atoi(text.substr(lastColumn, rowEnd - lastColumn).c_str()), 0) << text;
  const size_t at = text.find("誤差がe倍になる区間の目安: ");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_EQ(form.Text(kFcStatus), "計算完了");
}
