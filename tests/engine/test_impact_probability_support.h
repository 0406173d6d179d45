#pragma once
// What the impact probability's tests share: the planetary file, a run
// prepared from a state, the view whose warnings are the run's refusals, its
// result, progress and status panes, and a covariance made to measure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "astro/jpl_eph.h"
#include "determination/determination_host.h"
#include "engine/differential_correction.h"
#include "engine/impact_probability.h"
#include "engine/tool_sinks.h"
#include "platform/ui_services.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_integration_support.h"

// Ui stands in for the window system: its events and keys are each file's own.
template <class Ui>
class ImpactProbabilityFixture : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string de = TestDataPath("de/lnxp1960p2060.405");
    if (de.empty() || !TestDataFileExists(de)) GTEST_SKIP() << "reference data not found: de/lnxp1960p2060.405";
    m_jpl = std::make_unique<JplReaderScope>(de);
  }
  // The run from (r, v) at t0 over the given days, outside any automatic run.
  void Prepare(double t0, const double r[3], const double v[3], double days) {
    m_run.Prepare(t0, r, v, t0 + days, 0.0, true);
    m_run.engine.busy.m_bAutoRunning = m_run.engine.fit.m_bAutoStop = 0;
  }
  // An object through the Moon's centre along the line from the Earth's,
  // there at tHit, at outwardKmS (negative: towards the Earth): its run
  // prepared from t0 over the given days (negative: back in time).
  void PrepareThroughTheMoon(double tHit, double t0, double outwardKmS, double days) {
    double moon[6], earth[6];
    int ok = 0;
    JplPleph(tHit, kJplMoon, kJplEarth, moon, ok);
    ASSERT_EQ(ok, 1);
    JplPleph(t0, kJplEarth, kJplSun, earth, ok);
    ASSERT_EQ(ok, 1);
    const double dist = std::sqrt(moon[0] * moon[0] + moon[1] * moon[1] + moon[2] * moon[2]);
    const double speed = outwardKmS * 86400.0 / kTestKmPerAu;  // AU/day
    double r[3], v[3];
    for (int k = 0; k < 3; ++k) {
      const double w = speed * moon[k] / dist;
      r[k] = earth[k] + moon[k] + w * (t0 - tHit);
      v[k] = earth[3 + k] + w;
    }
    Prepare(t0, r, v, days);
  }
  // Covariance of T (d), peri, node, incl (rad), q (AU), e and A1-A3
  // (AU/day²) with these sigmas (six of them, or size when that is more)
  // and one correlation between the first two.
  void SetCovariance(const double* sigma, double rho01, double sigma0, int size = 6) {
    FitState& fit = m_run.engine.fit;
    std::memset(fit.m_covariance, 0, sizeof fit.m_covariance);
    for (int i = 0; i < std::max(size, 6); ++i) fit.m_covariance[i][i] = sigma[i] * sigma[i];
    fit.m_covariance[0][1] = fit.m_covariance[1][0] = rho01 * sigma[0] * sigma[1];
    TakeCovariance(size, sigma0);
  }
  // Covariance of the first `size` of T, peri, node, incl, q, e with these
  // sigmas, every pair correlated by rho times the product of their signs.
  void SetCovariance(const double sigma[6], const double sign[6], double rho, double sigma0, int size = 6) {
    FitState& fit = m_run.engine.fit;
    std::memset(fit.m_covariance, 0, sizeof fit.m_covariance);
    for (int i = 0; i < size; ++i)
      for (int j = 0; j < size; ++j)
        fit.m_covariance[i][j] = sign[i] * sign[j] * sigma[i] * sigma[j] * (i == j ? 1.0 : rho);
    TakeCovariance(size, sigma0);
  }
  int Compute(int N, uint32_t seed = 1) {
    return ComputeImpactProbability(m_run.engine.context, m_run.engine.fit, m_run.engine.busy, &m_result,
                                    m_run.state.get(), N, &m_progress, &m_status, seed);
  }
  bool Has(const std::string& line) const { return m_result.m_strText.find(line) != std::string::npos; }
  const std::string& Text() const { return m_result.m_strText; }

  Ui m_ui;
  ScopedUi m_scopedUi{m_ui};
  HeadlessToolSinks m_sinks;
  ScopedToolSinks m_scopedSinks{m_sinks};
  std::unique_ptr<JplReaderScope> m_jpl;
  TestRun m_run;
  CDetermination m_view{false};  // its warnings are the run's refusals
  HostControl m_result, m_progress, m_status;

private:
  // The covariance as a fit leaves it: valid at the run's epoch for these
  // observations, with its size and σ0.
  void TakeCovariance(int size, double sigma0) {
    EngineParts& e = m_run.engine;
    e.fit.m_nCovarianceSize = size;
    e.fit.m_bCovarianceValid = 1;
    e.fit.m_dCovarianceEpoch = m_run.state->m_dEpoch;
    e.fit.m_nCovarianceSignature = ComputeObservationSignature(&e.context);
    e.fit.m_dSigma0 = sigma0;
  }
};
