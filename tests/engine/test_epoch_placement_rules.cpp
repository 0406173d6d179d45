// The trial run that measures the automatic step of an epoch move: it follows
// the object itself, and its run is the engine's own business, never shown
// as a result.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "astro/jpl_eph.h"
#include "determination/determination_host.h"
#include "determination/view_fit_run.h"
#include "engine/engine_parts.h"
#include "engine/epoch_placement.h"
#include "engine/fit_run.h"
#include "engine/integrator/run_observer.h"
#include "platform/ui_services.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_integration_support.h"

namespace {

// What the engine tells its observer of the runs' ends and listed elements.
class RunCounter : public RunObserver {
public:
  void RunEnded(IntegrationState* state) override { ends.push_back(state->m_dEpoch); }
  void ElementsListed(const ListedElements& block) override { listed.push_back(block.epoch); }
  std::vector<double> ends, listed;
};

class StepTrialTest : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string de = TestDataPath("de/lnxp2000p2040.405");
    if (de.empty() || !TestDataFileExists(de)) GTEST_SKIP() << MissingDataMessage("de/lnxp2000p2040.405");
    m_jpl = std::make_unique<JplReaderScope>(de);
  }
  // Two observations, the span the move's placement is given.
  EpochPlacement Placement(double first, double last) {
    DetClass* det = m_view.m_pDetClass;
    std::free(det->m_pOrbObs);
    det->m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(3, sizeof(ObservationRecord)));
    const double tt[2] = {first, last};
    for (int i = 0; i < 2; ++i) {
      ObservationRecord& o = det->m_pOrbObs[i];
      o.m_dJdTt = o.m_dJdUtc = tt[i];
      o.m_dSun[0] = 1.0;
    }
    det->m_pOrbObs[2].m_dJdUtc = -1.0;
    det->m_nObsCount = 2;
    m_engine.context.m_settings.m_nFirstObs = 0;
    m_engine.context.m_settings.m_nLastObs = 1;
    return EpochPlacement{&m_options, &m_observer, &m_view.m_session, det, &m_state, nullptr, first, last};
  }
  // The elements, osculating at from, of an object that days later lies miss
  // AU from the Earth ahead on its path, moving speed km/s relative to it
  // along z.
  void PassTheEarth(double from, double days, double miss, double speed) {
    const double t = from + days;
    double earth[6];
    int valid = 0;
    JplPleph(t, kJplEarth, kJplSun, earth, valid);
    ASSERT_TRUE(valid);
    double r[3], v[3];
    for (int c = 0; c < 3; ++c) {
      r[c] = earth[c] + miss * earth[3 + c] / std::hypot(earth[3], earth[4], earth[5]);
      v[c] = earth[3 + c] + (c == 2 ? speed * 86400.0 / kTestKmPerAu : 0.0);
    }
    TestRun run;
    run.Prepare(t, r, v, from, 0.0, true);
    ASSERT_EQ(run.Run(), 0);
    SetupIntegrationState(m_engine.context, m_engine.fit, &m_state);
    m_state.m_el = run.state->m_el;
  }

  HeadlessUiServices m_ui;
  ScopedUi m_scopedUi{m_ui};
  CDetermination m_view;
  EngineParts& m_engine = m_view.m_session.Parts();
  IntegrationState& m_state = m_engine.context.m_state;
  ViewFitObserver m_observer{m_view};
  FitOptions m_options;
  std::unique_ptr<JplReaderScope> m_jpl;
};

// A move to a typed epoch with the automatic step (0) first runs a trial to
// measure it. The trial runs quietly: the observer hears of one run's end,
// the move's own at the epoch typed, in a shown run as in a quiet automatic
// one (which hears of none); the busy flags are those of the caller after it.
TEST_F(StepTrialTest, TrialRunIsNeverShown) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "shown");
    TestRun belt;
    belt.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0, 0.0, false);
    SetupIntegrationState(m_engine.context, m_engine.fit, &m_state);
    m_state.m_el = belt.state->m_el;
    const EpochPlacement p = Placement(kBeltT0 - 30.0, kBeltT0 - 10.0);
    m_options.stepDays = 0.0;
    m_engine.busy.m_bAutoRunning = m_engine.fit.m_bAutoStop = quiet ? 1 : 0;
    RunCounter counter;
    RunObserver* const was = m_engine.context.m_pObserver;
    m_engine.context.m_pObserver = &counter;
    double placed = 0.0;
    const int result = MoveElementsToEpoch(p, kBeltT0 + 20.0, kBeltT0, true, false, placed);
    m_engine.context.m_pObserver = was;
    ASSERT_EQ(result, 0);
    EXPECT_EQ(placed, kBeltT0 + 20.0);
    EXPECT_EQ(m_state.m_bStepControlWanted, 0);  // the trial did run
    EXPECT_EQ(counter.ends, quiet ? std::vector<double>{} : std::vector<double>{kBeltT0 + 20.0});
    if (quiet) {
      EXPECT_TRUE(counter.listed.empty());
    }
    EXPECT_EQ(m_engine.busy.m_bAutoRunning, quiet ? 1 : 0);
    EXPECT_EQ(m_engine.fit.m_bAutoStop, quiet ? 1 : 0);
  }
}

// The trial measures the step on the object's own path, which passes the
// Earth at 0.046 AU mid-move, not on a varied orbit (one whose perihelion
// time is 2.9 days later passes it at 0.0012 AU, where the step would be
// halved six times): the step is the same whatever amount the user set for
// the varied orbits' perihelion time.
TEST_F(StepTrialTest, TrialFollowsTheObjectItself) {
  constexpr double kFrom = 2460020.5;
  std::vector<double> steps;
  for (const double amountT : {0.001, 2.9}) {
    SCOPED_TRACE(amountT);
    PassTheEarth(kFrom, 10.0, 0.05, 10.0);
    m_state.m_dVariation[0] = amountT;
    const EpochPlacement p = Placement(kFrom - 30.0, kFrom - 10.0);
    m_options.stepDays = 0.0;
    double placed = 0.0;
    ASSERT_EQ(MoveElementsToEpoch(p, kFrom + 20.0, kFrom, true, false, placed), 0)
        << m_engine.context.m_strMessage;
    EXPECT_LT(std::fabs(m_state.m_dStep), 20.0 / 40.0);
    steps.push_back(m_state.m_dStep);
  }
  EXPECT_EQ(steps[0], steps[1]);
}

}  // namespace
