// The impact probability's globe: the body it shows when two bodies tie for
// the most clone impacts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "astro/frames.h"
#include "astro/jpl_eph.h"
#include "determination/determination_host.h"
#include "engine/differential_correction.h"
#include "engine/impact_probability.h"
#include "engine/tool_sinks.h"
#include "platform/ui_services.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/stepping_clock.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_impact_probability_support.h"
#include "tests/engine/test_integration_support.h"

namespace {

// Sets the cancel flag, as the cancel dialog's stop button does, while the
// given event (1 the first) is dispatched.
class StoppingUi : public HeadlessUiServices {
public:
  bool PumpOneEvent() override {
    if (++m_pumps == m_stopAt && m_busy) m_busy->m_nCancel = 1;
    return false;
  }
  BusyState* m_busy = nullptr;
  int m_stopAt = 0;
};

class ImpactProbabilityRun : public ImpactProbabilityFixture<StoppingUi> {
protected:
  void SetUp() override {
    ImpactProbabilityFixture::SetUp();
    if (IsSkipped()) return;
    m_run.engine.context.m_pObserver = &m_view.m_engineObserver;
    Prepare(kBeltT0, kBeltR, kBeltV, 1.0);
    // A clock that stands still: the loop's own dispatch is the only event
    // of each orbit, and no cancel dialog comes up.
    m_run.engine.SetClock(&m_still);
    m_ui.m_busy = &m_run.engine.busy;
  }
  // The run outlives this clock.
  void TearDown() override { m_run.engine.SetClock(nullptr); }

  SteppingClock m_still{0};
};

constexpr double kTiny[6] = {1e-7, 1e-9, 1e-9, 1e-9, 1e-9, 1e-9};
constexpr double kPlus[6] = {1, 1, 1, 1, 1, 1};

}  // namespace

// Without a nominal orbit near any body the globe shows the body most clones
// hit, the Earth when another body ties with it. An object 0.1 day beyond
// the Moon, coming at 20 km/s straight through the Moon's centre towards the
// Earth's: a clone early or late in T by x is shifted sideways by about
// 24 km/s × x, and hits the Moon for |x| below about 95 s, else the Earth
// up to about 472 s. The nominal orbit is 7.9 hours late and passes both
// far outside their tracking windows; of its 150 clones on the line of
// variations, 472 s apart, the 15th is 47 s early (the Moon), the 16th
// 425 s late (the Earth), and the 14th, 519 s early, misses.
TEST_F(ImpactProbabilityRun, TheGlobeShowsTheEarthWhenTheMoonTiesWithIt) {
  const double tHit = kBeltT0 + 1.0;
  PrepareThroughTheMoon(tHit, tHit - 0.1, -20.0, 0.5);
  if (HasFatalFailure()) return;
  constexpr int N = 150;
  const double spacing = 472.0, sigmaT = spacing * N / 6.0;  // s
  const double c15 = (15 - 0.5) * 6.0 / N - 3.0;
  m_run.state->m_el.m_dT += (-c15 * sigmaT - 47.0) / 86400.0;
  const double sigma[6] = {sigmaT / 86400.0, 1e-9, 0, 0, 0, 0};
  SetCovariance(sigma, kPlus, 0.99999999, 0.4, 2);
  ASSERT_EQ(Compute(N), 0);
  const std::string& text = m_result.m_strText;
  EXPECT_NE(text.find("  内訳 地球: 0.67 % (1)\r\n  内訳 月: 0.67 % (1)\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("名目軌道    : 衝突しない\r\n"), std::string::npos) << text;
  EXPECT_TRUE(m_sinks.m_globe.m_path.empty()) << "the nominal orbit came near a body";
  EXPECT_EQ(m_sinks.m_globe.m_nBody, kBodyEarth);
  EXPECT_EQ(m_sinks.m_globe.m_strSubCaption, "地球衝突確率 0.67%  (1/150)");
}
