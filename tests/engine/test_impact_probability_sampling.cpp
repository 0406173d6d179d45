// The impact probability's own numbers: how often the status line is
// refreshed, where σ0 makes the result untrustworthy, the names of the bodies
// the clones reach, and how the clones are drawn from the covariance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "astro/jpl_eph.h"
#include "engine/differential_correction.h"
#include "engine/impact_probability.h"
#include "engine/integrator/engine_clock.h"
#include "engine/tool_sinks.h"
#include "platform/controls_by_id.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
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
  std::vector<std::string> m_seen;  // the status and progress at each dispatch
};

class ImpactSampling : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string de = TestDataPath("de/lnxp1960p2060.405");
    if (de.empty() || !TestDataFileExists(de)) GTEST_SKIP() << "reference data not found: de/lnxp1960p2060.405";
    m_jpl = std::make_unique<JplReaderScope>(de);
    Prepare(kBeltT0, kBeltR, kBeltV, 60.0);
  }
  void Prepare(double t0, const double r[3], const double v[3], double days) {
    m_run.Prepare(t0, r, v, t0 + days, 0.0, true);
    m_run.engine.busy.m_bAutoRunning = m_run.engine.fit.m_bAutoStop = 0;
  }
  // Covariance of T (d), peri, node, incl (rad), q (AU), e with these sigmas
  // and one correlation between the first two.
  void SetCovariance(const double sigma[6], double rho01, double sigma0, int size = 6) {
    EngineParts& e = m_run.engine;
    std::memset(e.fit.m_covariance, 0, sizeof e.fit.m_covariance);
    for (int i = 0; i < 6; ++i) e.fit.m_covariance[i][i] = sigma[i] * sigma[i];
    e.fit.m_covariance[0][1] = e.fit.m_covariance[1][0] = rho01 * sigma[0] * sigma[1];
    e.fit.m_nCovarianceSize = size;
    e.fit.m_bCovarianceValid = 1;
    e.fit.m_dCovarianceEpoch = m_run.state->m_dEpoch;
    e.fit.m_nCovarianceSignature = ComputeObservationSignature(&e.context);
    e.fit.m_dSigma0 = sigma0;
  }
  int Compute(int N, uint32_t seed = 1) {
    return ComputeImpactProbability(m_run.engine.context, m_run.engine.fit, m_run.engine.busy, &m_result,
                                    m_run.state.get(), N, &m_progress, &m_status, seed);
  }
  bool Has(const std::string& line) const { return m_result.m_strText.find(line) != std::string::npos; }

  SteppingUi m_ui;
  ScopedUi m_scopedUi{m_ui};
  HeadlessToolSinks m_sinks;
  ScopedToolSinks m_scopedSinks{m_sinks};
  std::unique_ptr<JplReaderScope> m_jpl;
  TestRun m_run;
  HostControl m_result, m_progress, m_status;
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

// An object half an hour out from Mercury, falling straight onto it at
// 10 km/s: the nominal orbit and every clone hit Mercury (body 0), named in
// the report and on the globe.
TEST_F(ImpactSampling, ImpactsOnMercuryAreNamed) {
  const double t0 = kBeltT0;
  double mercury[6];
  int valid = 0;
  JplPleph(t0, kJplMercury, kJplSun, mercury, valid);
  ASSERT_TRUE(valid);
  const double out = std::hypot(mercury[0], mercury[1], mercury[2]);
  const double startKm = 20000.0, speed = 10.0 * kKmPerSecondInAuPerDay;
  double r[3], v[3];
  for (int k = 0; k < 3; ++k) {
    r[k] = mercury[k] * (1.0 + startKm / kTestKmPerAu / out);
    v[k] = mercury[3 + k] - speed * mercury[k] / out;
  }
  Prepare(t0, r, v, 0.5);
  const double sigma[6] = {1e-7, 1e-10, 1e-10, 1e-10, 1e-12, 1e-12};
  SetCovariance(sigma, 0.0, 0.4);
  ASSERT_EQ(Compute(3), 0);
  EXPECT_TRUE(Has("衝突確率    : 100.00 %  (3 / 3)  対象: 水星\r\n")) << m_result.m_strText;
  EXPECT_TRUE(Has("名目軌道    : 水星に衝突する (")) << m_result.m_strText;
  EXPECT_EQ(m_sinks.m_globe.m_nBody, 0);
  EXPECT_EQ(m_sinks.m_globe.m_strSubCaption, "水星衝突確率 100.00%  (3/3)");
}
