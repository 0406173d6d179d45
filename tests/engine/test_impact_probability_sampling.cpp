// The impact probability's own numbers: how often the status line is
// refreshed, where σ0 makes the result untrustworthy, the names of the bodies
// the clones reach, and how the clones are drawn from the covariance and
// weighed. The clones are checked one by one on an object falling onto
// Mercury, each against the same orbit moved by as much and run on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "astro/angle_units.h"
#include "astro/impact_tracker.h"
#include "astro/jpl_eph.h"
#include "engine/differential_correction.h"
#include "engine/impact_probability.h"
#include "engine/integrator/engine_clock.h"
#include "engine/matrix_fit.h"
#include "engine/tool_sinks.h"
#include "platform/controls_by_id.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_impact_probability_support.h"
#include "tests/engine/test_integration_support.h"

namespace {

constexpr double kKmPerSecondInAuPerDay = 86400.0 / kTestKmPerAu;

// A clock that moves only when the test moves it.
class StepClock : public EngineClock {
public:
  uint32_t TickMs() override { return m_now; }
  void SleepMs(uint32_t ms) override { m_now += ms; }
  uint32_t m_now = 1000;
};

// The loop reads the key once per orbit, after its refresh and its event:
// the clock moves there, and what the panes show is noted.
class SteppingUi : public HeadlessUiServices {
public:
  bool IsKeyDown(UiKey) override {
    if (m_statusPane) m_seen.push_back(m_statusPane->m_strText + FormatC(" [%d]", m_progressBar->m_nProgress));
    if (m_clock) m_clock->m_now += m_stepMs;
    return false;
  }
  StepClock* m_clock = nullptr;
  uint32_t m_stepMs = 0;
  const HostControl* m_statusPane = nullptr;
  const HostControl* m_progressBar = nullptr;
  std::vector<std::string> m_seen;  // the status and progress at each orbit's poll
};

class ImpactSampling : public ImpactProbabilityFixture<SteppingUi> {
protected:
  void SetUp() override {
    ImpactProbabilityFixture::SetUp();
    if (IsSkipped()) return;
    Prepare(kBeltT0, kBeltR, kBeltV, 60.0);
  }

  // An object 20000 km out from Mercury, falling straight onto it at 10 km/s
  // (it hits some 40 minutes later); the run ends half a day on.
  void PrepareMercuryImpactor() {
    double mercury[6];
    int valid = 0;
    JplPleph(kBeltT0, kJplMercury, kJplSun, mercury, valid);
    ASSERT_TRUE(valid);
    const double out = std::hypot(mercury[0], mercury[1], mercury[2]);
    const double startKm = 20000.0, speed = 10.0 * kKmPerSecondInAuPerDay;
    for (int k = 0; k < 3; ++k) {
      m_r[k] = mercury[k] * (1.0 + startKm / kTestKmPerAu / out);
      m_v[k] = mercury[3 + k] - speed * mercury[k] / out;
    }
    Prepare(kBeltT0, m_r, m_v, 0.5);
  }
  // Where and when (JD TT) the prepared orbit, with T, peri, node, incl, q
  // and e moved by delta and run on its own, hits Mercury; false when it
  // does not.
  struct Hit {
    double jd, latDeg, lonDeg;
  };
  bool MercuryImpact(const double delta[6], Hit& hit) {
    TestRun run;
    run.Prepare(kBeltT0, m_r, m_v, kBeltT0 + 0.5, 0.0, true);
    ElementBlock& el = run.state->m_el;
    el.m_dT += delta[0];
    el.m_dPeri += delta[1];
    el.m_dNode += delta[2];
    el.m_dIncl += delta[3];
    el.m_dQ += delta[4];
    el.m_dE += delta[5];
    ImpactTrackerSet set;
    run.state->m_pImpacts = &set;
    run.Run();
    const ImpactTracker& t = set.m_trackers[0];
    hit = {t.m_dHitJd, t.m_dLat * kDegPerRad, t.m_dLon * kDegPerRad};
    return t.m_bHit;
  }
  // Each clone's impact point on the globe against that of its own run;
  // 1e-4° is 4 m on Mercury, where the two differ by up to 3e-5°.
  void ExpectCloneImpact(int i, const double delta[6]) {
    SCOPED_TRACE(testing::Message() << "clone " << i);
    Hit hit;
    ASSERT_TRUE(MercuryImpact(delta, hit));
    const std::vector<HeadlessGlobe::PathPoint>& points = m_sinks.m_globe.m_cloneImpacts;
    ASSERT_LE(static_cast<size_t>(i), points.size());
    EXPECT_NEAR(points[i - 1].latDeg, hit.latDeg, 1e-4);
    EXPECT_NEAR(points[i - 1].lonDeg, hit.lonDeg, 1e-4);
    m_earliest = std::min(m_earliest, hit.jd);
    m_latest = std::max(m_latest, hit.jd);
  }
  // The first and last clone impact times of the report, as seconds of the day (UTC).
  bool ImpactWindow(double& first, double& last) const {
    const size_t at = m_result.m_strText.find("衝突時刻    : ");
    if (at == std::string::npos) return false;
    int y1, mo1, d1, h1, m1, y2, mo2, d2, h2, m2;
    double s1, s2;
    if (std::sscanf(m_result.m_strText.c_str() + at, "衝突時刻    : %d/%d/%d %d:%d:%lf UTC ～ %d/%d/%d %d:%d:%lf UTC",
                    &y1, &mo1, &d1, &h1, &m1, &s1, &y2, &mo2, &d2, &h2, &m2, &s2) != 12)
      return false;
    first = h1 * 3600.0 + m1 * 60.0 + s1;
    last = h2 * 3600.0 + m2 * 60.0 + s2;
    return true;
  }
  // The same instant as seconds of its UTC day.
  static double UtcSecondsOfDay(double jdTT) {
    std::string text;
    FormatTtAsUtc(jdTT, text);
    int y, mo, d, h, m;
    double sec;
    EXPECT_EQ(std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%lf", &y, &mo, &d, &h, &m, &sec), 6) << text;
    return h * 3600.0 + m * 60.0 + sec;
  }

  double m_r[3] = {}, m_v[3] = {};           // the Mercury impactor's state
  double m_earliest = 9e9, m_latest = -9e9;  // impact times of the own runs (JD TT)
};

constexpr double kSmall[6] = {1e-3, 1e-6, 1e-6, 1e-6, 1e-7, 1e-7};

}  // namespace

// The status line and the progress bar follow the loop when more than 200 ms
// have passed since they last did: every orbit when orbits take 201 ms, every
// second one when they take 200 ms exactly.
TEST_F(ImpactSampling, StatusIsRefreshedWhenMoreThan200MsHavePassed) {
  StepClock clock;
  m_run.engine.context.m_pClock = &clock;
  m_ui.m_clock = &clock;
  m_ui.m_statusPane = &m_status;
  m_ui.m_progressBar = &m_progress;
  const auto status = [](int i) {
    return FormatC("衝突確率計算中: %4d/   4   衝突    0   [ESC]で中止 [%d]", i, 25 * i);
  };
  const struct {
    uint32_t stepMs;
    std::vector<std::string> seen;  // at the dispatch of the nominal orbit and of clones 1-4
  } cases[] = {
      {201, {" [0]", status(1), status(2), status(3), status(4)}},
      {200, {" [0]", " [0]", status(2), status(2), status(4)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stepMs);
    SetCovariance(kSmall, 0.0, 0.4);
    m_status.m_strText.clear();
    m_ui.m_seen.clear();
    m_ui.m_stepMs = c.stepMs;
    ASSERT_EQ(Compute(4), 0);
    EXPECT_EQ(m_ui.m_seen, c.seen);
    EXPECT_EQ(m_status.m_strText, "計算完了");
  }
}

// σ0 above 10″ makes the probability untrustworthy; 10″ itself does not.
TEST_F(ImpactSampling, Sigma0Above10ArcsecMarksTheResultUnreliable) {
  const struct {
    double sigma0;
    bool unreliable;
  } cases[] = {{10.0, false}, {10.01, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sigma0);
    SetCovariance(kSmall, 0.0, c.sigma0);
    ASSERT_EQ(Compute(2), 0);
    EXPECT_EQ(Has("クローン数  : 2 (有効 2, 不成立 0)\r\n※この確率は信用できません: 観測誤差σ0が10.0\"もあり、"),
              c.unreliable)
        << m_result.m_strText;
    EXPECT_EQ(Has("信用できません"), c.unreliable) << m_result.m_strText;
  }
}

// Every clone of an object falling onto Mercury hits it too (body 0): named
// in the report and on the globe.
TEST_F(ImpactSampling, ImpactsOnMercuryAreNamed) {
  PrepareMercuryImpactor();
  const double sigma[6] = {1e-7, 1e-10, 1e-10, 1e-10, 1e-12, 1e-12};
  SetCovariance(sigma, 0.0, 0.4);
  ASSERT_EQ(Compute(3), 0);
  EXPECT_TRUE(Has("衝突確率    : 100.00 %  (3 / 3)  対象: 水星\r\n")) << m_result.m_strText;
  EXPECT_TRUE(Has("名目軌道    : 水星に衝突する (")) << m_result.m_strText;
  EXPECT_EQ(m_sinks.m_globe.m_nBody, 0);
  EXPECT_EQ(m_sinks.m_globe.m_strSubCaption, "水星衝突確率 100.00%  (3/3)");
}

// Along the line of variations the clones sit at c = (i - 0.5) 6 / N - 3
// standard deviations. With T and peri tied (ρ = 0.9999) the line is almost
// T alone: clone i hits Mercury where and when the orbit moved by c σ in
// both, run on its own, does (a move in T shifts the path sideways, 430 km
// or 10° on Mercury per σ, and delays the impact on the curved surface).
// A systematic error of 0.5" widens σ by √(σ0² + 0.5²) / σ0.
TEST_F(ImpactSampling, LineOfVariationsClonesSitEvenlyWithinThreeSigma) {
  PrepareMercuryImpactor();
  const double sigmaT = 1e-4, sigmaPeri = 1e-12;  // 8.6 s in T
  const double two[2] = {sigmaT, sigmaPeri};
  // T and peri of like size, where neither alone sets the line's σ (per σ
  // 4 km and 60 km sideways).
  const double even[2] = {1e-6, 1e-6};
  // Nine parameters.
  const double nine[9] = {sigmaT, sigmaPeri, 1e-12, 1e-12, 1e-14, 1e-13, 1e-12, 1e-12, 1e-12};
  // Tied all but completely (ρ = 1 - 1e-12), the line moves each by c σ.
  const double tied = 1.0 - 1e-12;
  // σ0 = 1.091089451179961" makes the factor 1.1 to the last bit: it is
  // applied whatever its value.
  const struct {
    int N;
    bool systematic;
    double sigma0;
    const double* sigma;
    int n;
    double rho;
  } cases[] = {{2, false, 0.4, two, 2, 0.9999},  {3, false, 0.4, two, 2, 0.9999},
               {3, true, 0.4, two, 2, 0.9999},   {3, true, 1.091089451179961, two, 2, 0.9999},
               {10, false, 0.4, two, 2, 0.9999}, {10, false, 0.4, even, 2, tied},
               {10, false, 0.4, nine, 9, tied}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "N " << c.N << (c.systematic ? " with the systematic error on σ0 " : "")
                                    << (c.systematic ? c.sigma0 : 0) << ", " << c.n << " parameters, σ "
                                    << c.sigma[0] << " " << c.sigma[1] << ", ρ " << c.rho);
    double sigma[9] = {};
    std::copy(c.sigma, c.sigma + c.n, sigma);
    SetCovariance(sigma, 0.0, c.sigma0, c.n);
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j)
        if (i != j) m_run.engine.fit.m_covariance[i][j] = c.rho * sigma[i] * sigma[j];
    m_run.engine.fit.m_bAddSystematicError = c.systematic;
    ASSERT_EQ(Compute(c.N), 0);
    ASSERT_TRUE(Has("散らばらせ方: LOV(いちばん決まっていない方向の線に沿って±3σを等間隔)\r\n")) << m_result.m_strText;
    ASSERT_TRUE(Has(FormatC("衝突確率    : 100.00 %%  (%d / %d)  対象: 水星\r\n", c.N, c.N))) << m_result.m_strText;
    ASSERT_EQ(m_sinks.m_globe.m_cloneImpacts.size(), static_cast<size_t>(c.N));
    const double k = c.systematic ? std::sqrt(c.sigma0 * c.sigma0 + 0.5 * 0.5) / c.sigma0 : 1.0;
    m_earliest = 9e9, m_latest = -9e9;
    for (int i = 1; i <= c.N; ++i) {
      const double at = -3.0 + 6.0 * (i - 0.5) / c.N;
      double delta[6];
      for (int r = 0; r < 6; ++r) delta[r] = at * k * sigma[r];
      ExpectCloneImpact(i, delta);
    }
    // The report's window, to its milliseconds.
    double first = 0, last = 0;
    ASSERT_TRUE(ImpactWindow(first, last)) << m_result.m_strText;
    EXPECT_NEAR(first, UtcSecondsOfDay(m_earliest), 0.0015) << m_result.m_strText;
    EXPECT_NEAR(last, UtcSecondsOfDay(m_latest), 0.0015) << m_result.m_strText;
  }
}

// A parameter with no spread (σ = 0) leaves no correlation to measure, and
// two parameters tied completely (ρ = 1, the second eigenvalue 0) or past
// that (ρ > 1, no covariance at all) leave no second direction to compare
// with: the clones form a cloud with the ratio 0, from the diagonal where
// the covariance has no Cholesky factor, which the report says. Tied
// completely, whether the factor's last pivot comes out 0 or a few units of
// the last place is the rounding's (a fused multiply-add makes it positive):
// there only the ratio is held.
TEST_F(ImpactSampling, DegenerateCovarianceGivesTheCloudWithRatioZero) {
  const struct {
    const char* name;
    double sigma[6];
    double rho01;
    int n;
    bool noFactor;  // the covariance has no Cholesky factor whatever the rounding
  } cases[] = {
      {"T without spread", {0, 1e-6, 1e-6, 1e-6, 1e-7, 1e-7}, 0.9999, 6, true},
      {"peri without spread", {1e-3, 0, 1e-6, 1e-6, 1e-7, 1e-7}, 0.9999, 6, true},
      {"e without spread", {1e-3, 1e-6, 1e-6, 1e-6, 1e-7, 0}, 0.9999, 6, true},
      {"T and peri tied completely", {1e-3, 1e-6}, 1.0, 2, false},
      {"T and peri past tied", {1e-3, 1e-6}, 1.2, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetCovariance(c.sigma, c.rho01, 0.4, c.n);
    ASSERT_EQ(Compute(2), 0);
    EXPECT_TRUE(Has("散らばらせ方: 点群(共分散にもとづく正規分布)  偏り 0.0倍 (100倍でLOVへ切替)\r\n")) << m_result.m_strText;
    if (c.noFactor) {
      EXPECT_TRUE(Has("※共分散が正定値でないため、要素間の相関を無視してクローンを生成しました。\r\n")) << m_result.m_strText;
    }
  }
}

// Without the line of variations clone i is the nominal orbit moved by L z:
// n standard normal deviates z per clone, in turn from the mt19937 of the
// seed and the standard library's normal distribution, and L the Cholesky
// factor of the covariance (for T and peri with correlation ρ:
// L = [σT 0; ρ σp σp √(1 - ρ²)]); when the covariance is not positive
// definite, its diagonal alone; all times √(σ0² + 0.5²) / σ0 with the
// systematic error. Each clone hits Mercury where its own run does.
TEST_F(ImpactSampling, CloudClonesAreTheFactorTimesNormalDeviates) {
  PrepareMercuryImpactor();
  // 10° on Mercury per σ in T, 0.03° per σ in each of the others.
  const double sT = 1e-4, sPeri = 2e-8, sNode = 2e-8, sIncl = 2e-8, sQ = 1e-8, sE = 1e-8;
  constexpr int N = 6;
  constexpr uint32_t seed = 7;
  // A1-A3 are drawn too; without the non-gravitational terms in the force
  // model they move no orbit.
  const double sA = 1e-9;
  const struct {
    const char* name;
    int n;
    double sigma[9];
    double rho01;
    bool systematic;
    bool diagonal;  // not positive definite
  } cases[] = {
      {"T and peri correlated", 2, {sT, sPeri}, 0.6, false, false},
      {"all six", 6, {sT, sPeri, sNode, sIncl, sQ, sE}, 0.0, false, false},
      {"incl without spread", 4, {sT, sPeri, sNode, 0}, 0.6, false, true},
      {"nine with the systematic error", 9, {sT, sPeri, sNode, sIncl, sQ, sE, sA, sA, sA}, 0.6, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetCovariance(c.sigma, c.rho01, 0.4, c.n);
    m_run.engine.fit.m_bAddSystematicError = c.systematic;
    const double k = c.systematic ? std::sqrt(0.4 * 0.4 + 0.5 * 0.5) / 0.4 : 1.0;
    ASSERT_EQ(Compute(N, seed), 0);
    ASSERT_TRUE(Has("散らばらせ方: 点群(")) << m_result.m_strText;
    ASSERT_EQ(Has("※共分散が正定値でないため"), c.diagonal) << m_result.m_strText;
    if (c.systematic) {
      EXPECT_TRUE(Has("観測の誤差  : σ0 0.400\" に系統誤差 0.5\" を見込んで 0.640\" として計算\r\n")) << m_result.m_strText;
    }
    ASSERT_TRUE(Has(FormatC("衝突確率    : 100.00 %%  (%d / %d)  対象: 水星\r\n", N, N))) << m_result.m_strText;
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int i = 1; i <= N; ++i) {
      double z[9] = {};
      for (int r = 0; r < c.n; ++r) z[r] = normal(gen);
      double delta[6] = {};
      for (int r = 0; r < std::min(c.n, 6); ++r) delta[r] = k * c.sigma[r] * z[r];
      if (!c.diagonal) delta[1] = k * c.sigma[1] * (c.rho01 * z[0] + std::sqrt(1.0 - c.rho01 * c.rho01) * z[1]);
      ExpectCloneImpact(i, delta);
    }
  }
}

// Along the line the clones weigh exp(-c²/2), and the probability is the
// weighted share of those that hit. With σT = 3e-4 d the path sweeps 3900 km
// either way, past Mercury's radius of 2440 km: the middle clones hit and the
// outer ones miss, each as the orbit moved by c σ run on its own does. The globe's line
// counts the clones unweighted.
TEST_F(ImpactSampling, LineOfVariationsWeighsEachCloneByItsPlace) {
  PrepareMercuryImpactor();
  const double sigmaT = 3e-4, sigmaPeri = 1e-12;
  constexpr int N = 20;
  const double sigma[6] = {sigmaT, sigmaPeri, 0, 0, 0, 0};
  SetCovariance(sigma, 0.9999, 0.4, 2);
  ASSERT_EQ(Compute(N), 0);
  int hits = 0;
  double all = 0.0, hit = 0.0;
  for (int i = 1; i <= N; ++i) {
    const double at = -3.0 + 6.0 * (i - 0.5) / N;
    const double w = std::exp(-at * at / 2.0);
    const double delta[6] = {at * sigmaT, at * sigmaPeri, 0, 0, 0, 0};
    Hit own;
    all += w;
    if (MercuryImpact(delta, own)) ++hits, hit += w;
  }
  ASSERT_GT(hits, 2);
  ASSERT_LT(hits, N - 2);
  const double p = hit / all;
  const std::string& text = m_result.m_strText;
  const size_t at = text.find("衝突確率    : ");
  ASSERT_NE(at, std::string::npos) << text;
  char* rest = nullptr;
  // Two decimals of a percentage.
  EXPECT_NEAR(std::strtod(text.c_str() + at + std::strlen("衝突確率    : "), &rest), 100.0 * p, 0.005 + 1e-9) << text;
  EXPECT_EQ(std::string(rest).rfind(FormatC(" %%  (%d / %d)  対象: 水星\r\n", hits, N), 0), 0u) << text;
  const size_t interval = text.find("95%信頼区間 : ±");
  ASSERT_NE(interval, std::string::npos) << text;
  EXPECT_NEAR(std::strtod(text.c_str() + interval + std::strlen("95%信頼区間 : ±"), nullptr),
              100.0 * 1.96 * std::sqrt(p * (1.0 - p) / N), 0.005 + 1e-9)
      << text;
  EXPECT_EQ(m_sinks.m_globe.m_strSubCaption, FormatC("水星衝突確率 %.2f%%  (%d/%d)", 100.0 * hits / N, hits, N));
}

// The systematic error of 0.5" goes in quadrature onto a positive σ0 only:
// σ0 = 0.05" is taken as 0.502"; σ0 = 0 is left alone and its clones drawn
// from the covariance as it is.
TEST_F(ImpactSampling, SystematicErrorGoesOntoAPositiveSigma0) {
  const struct {
    double sigma0;
    const char* line;
  } cases[] = {
      {0.05, "観測の誤差  : σ0 0.050\" に系統誤差 0.5\" を見込んで 0.502\" として計算\r\n"},
      {0.0, "観測の誤差  : 残差から求めたσ0 0.000\" のみ(系統誤差は見込んでいない)\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sigma0);
    SetCovariance(kSmall, 0.0, c.sigma0);
    m_run.engine.fit.m_bAddSystematicError = 1;
    ASSERT_EQ(Compute(3), 0);
    EXPECT_TRUE(Has(c.line)) << m_result.m_strText;
    EXPECT_TRUE(Has("クローン数  : 3 (有効 3, 不成立 0)\r\n")) << m_result.m_strText;
  }
}

// Without the line of variations every clone weighs the same, and the
// probability is exactly the share of the valid clones that hit. With 32
// clones an odd share can sit on the rounding edge of its two decimals
// (15/32 = 46.875 %): the exact ratio prints as printf rounds it ("46.88"),
// a ratio off in its last bit the other way.
TEST_F(ImpactSampling, CloudProbabilityIsExactlyTheShareOfClonesThatHit) {
  PrepareMercuryImpactor();
  const double sigma[6] = {1e-3, 0, 0, 0, 0, 0};  // T alone: 4300 km sideways per σ
  SetCovariance(sigma, 0.0, 0.4, 1);
  constexpr int N = 32;
  constexpr uint32_t seed = 7;
  ASSERT_EQ(Compute(N, seed), 0);
  std::mt19937 gen(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  int hits = 0;
  for (int i = 1; i <= N; ++i) {
    const double delta[6] = {sigma[0] * normal(gen), 0, 0, 0, 0, 0};
    Hit own;
    if (MercuryImpact(delta, own)) ++hits;
  }
  ASSERT_EQ(std::fmod(10000.0 * hits / N, 1.0), 0.5) << hits << " of " << N << " is not on a rounding edge";
  EXPECT_TRUE(Has(FormatC("衝突確率    : %.2f %%  (%d / %d)  対象: 水星\r\n", 100.0 * hits / N, hits, N)))
      << m_result.m_strText;
}

// A clone whose T is the epoch itself (T not solved, the epoch chosen at
// perihelion) has the mean anomaly 0, taken as a full turn: a valid orbit.
TEST_F(ImpactSampling, CloneAtPerihelionAtTheEpochIsValid) {
  m_run.state->m_el.m_dT = m_run.state->m_dEpoch;
  const double sigma[6] = {0, 1e-6, 1e-6, 1e-6, 1e-7, 1e-7};
  SetCovariance(sigma, 0.0, 0.4);
  ASSERT_EQ(Compute(3), 0);
  EXPECT_TRUE(Has("クローン数  : 3 (有効 3, 不成立 0)\r\n")) << m_result.m_strText;
}
