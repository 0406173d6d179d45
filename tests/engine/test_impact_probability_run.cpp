// The impact probability when memory runs out: a run whose lists cannot be
// had is refused without a word.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "determination/determination_host.h"
#include "engine/differential_correction.h"
#include "engine/impact_probability.h"
#include "engine/tool_sinks.h"
#include "platform/ui_services.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/stepping_clock.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_integration_support.h"

namespace {
// While not 0, every allocation of at least this many bytes fails, as when
// memory runs out (this file replaces the program's operator new and delete).
std::size_t g_failFrom = 0;

struct FailingAllocations {
  explicit FailingAllocations(std::size_t from) { g_failFrom = from; }
  ~FailingAllocations() { g_failFrom = 0; }
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
};
}  // namespace

// Not inlined: a delete expression seen to call free() reads to the
// compiler as a mismatch with its new.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (g_failFrom == 0 || size < g_failFrom)
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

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

class ImpactProbabilityRun : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string de = TestDataPath("de/lnxp1960p2060.405");
    if (de.empty() || !TestDataFileExists(de)) GTEST_SKIP() << "reference data not found: de/lnxp1960p2060.405";
    m_jpl = std::make_unique<JplReaderScope>(de);
    m_run.engine.context.m_pObserver = &m_view.m_engineObserver;
    m_run.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 1.0, 0.0, true);
    m_run.engine.busy.m_bAutoRunning = m_run.engine.fit.m_bAutoStop = 0;
    // A clock that stands still: the loop's own dispatch is the only event
    // of each orbit, and no cancel dialog comes up.
    m_run.engine.SetClock(&m_still);
    m_ui.m_busy = &m_run.engine.busy;
  }
  // Covariance of the first `size` of T, peri, node, incl, q, e with these
  // sigmas, every pair correlated by rho times the product of their signs.
  void SetCovariance(const double sigma[6], const double sign[6], double rho, double sigma0, int size = 6) {
    EngineParts& e = m_run.engine;
    std::memset(e.fit.m_covariance, 0, sizeof e.fit.m_covariance);
    for (int i = 0; i < size; ++i)
      for (int j = 0; j < size; ++j)
        e.fit.m_covariance[i][j] = sign[i] * sign[j] * sigma[i] * sigma[j] * (i == j ? 1.0 : rho);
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

  StoppingUi m_ui;
  ScopedUi m_scopedUi{m_ui};
  HeadlessToolSinks m_sinks;
  ScopedToolSinks m_scopedSinks{m_sinks};
  std::unique_ptr<JplReaderScope> m_jpl;
  SteppingClock m_still{0};
  TestRun m_run;
  CDetermination m_view{false};
  HostControl m_result, m_progress, m_status;
};

constexpr double kTiny[6] = {1e-7, 1e-9, 1e-9, 1e-9, 1e-9, 1e-9};
constexpr double kPlus[6] = {1, 1, 1, 1, 1, 1};

}  // namespace

// When the lists of a run cannot be had (a million clones' impacts with no
// allocation of a megabyte or more possible), the run is given up before it
// starts, without a message: no event dispatched, no busy guard taken, the
// panes as they were.
TEST_F(ImpactProbabilityRun, NoMemoryForTheListsRefusesTheRunSilently) {
  SetCovariance(kTiny, kPlus, 0.0, 0.4);
  m_ui.m_stopAt = 2;  // should the run start after all, it stops after the nominal orbit
  m_result.m_strText = "前の結果";
  {
    const FailingAllocations failing(1 << 20);
    EXPECT_EQ(Compute(1000000), -1);
  }
  EXPECT_EQ(m_ui.m_pumps, 0);
  EXPECT_TRUE(m_ui.m_messages.empty());
  EXPECT_EQ(m_result.m_strText, "前の結果");
  EXPECT_EQ(m_status.m_strText, "");
  EXPECT_FALSE(m_ui.m_busy->m_bBusy);

  // With memory again the same run starts (and is stopped).
  EXPECT_EQ(Compute(1000000), -2);
  EXPECT_EQ(m_ui.m_pumps, 2);
}
