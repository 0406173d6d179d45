// The reuse of varied orbits between improvement passes, on real
// observations of (99942) Apophis: a pass that repeats orbits of the last one
// must leave exactly what integrating them afresh leaves, and a pass whose
// observations changed must integrate them afresh.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "engine/integrator/force_model.h"
#include "engine/integrator/integration_drivers.h"
#include "engine/integrator/stormer_cowell.h"
#include "engine/engine_parts.h"
#include "tests/engine/test_improvement_support.h"

namespace {

constexpr int kBodies = 7;

// What a forward pass over the arc leaves behind.
struct Pass {
  int code = 0;
  long long reused = 0;
  std::vector<double> table;      // the varied orbits' residuals
  std::vector<double> residuals;  // the nominal orbit's
  std::vector<double> window;     // the state's windows and differences, every body
  double minEarth = 0.0, minEarthTime = 0.0;
  int ringEntries = 0;  // entries of the parallel run's ring: 0 when the pass ran serially

  bool operator==(const Pass& o) const {
    return code == o.code && table == o.table && residuals == o.residuals && window == o.window &&
           minEarth == o.minEarth && minEarthTime == o.minEarthTime;
  }
};

class VariedOrbitReuseTest : public RealObservationTest {
protected:
  void SetUp() override {
    RealObservationTest::SetUp();
    if (IsSkipped()) return;
    const std::string path = TestDataPath("obs/mpc80/neosjl_99942.dat");
    if (path.empty() || !TestDataFileExists(path))
      GTEST_SKIP() << "reference data not found: obs/mpc80/neosjl_99942.dat";
    const std::string file = WriteTestFile(s_dir, "apophis.txt", ObservationLinesBetween(ReadTestFile(path), 2004, 2007));
    ASSERT_GT(LoadSessionObservations(m_view, file, s_stationsFile), 1000);
    ASSERT_TRUE(PickAndDetermine(m_view, CalendarToJd(2005, 1, 1), CalendarToJd(2005, 3, 31)));
    ASSERT_EQ(ImproveTwoBody(m_view, 20), 0);
    EngineParts& engine = m_view.m_session.Parts();
    PrepareImprovementPass(engine, m_state, kBodies, m_view.m_pDetClass->m_pOrbObs[0].m_dJdTt - 3.0);
    m_state.m_dDirection = 1.0;
    m_state.m_dStep = 0.25;
    m_state.m_dStep2 = m_state.m_dStep * m_state.m_dStep;
    engine.context.m_bParallel = 0;
  }

  void TearDown() override {
    m_view.m_session.Context().m_options = EngineRunOptions{};
  }

  // One pass from the fixture's state (the engine keeps what it kept).
  Pass Run() {
    EngineParts& engine = m_view.m_session.Parts();
    DetClass* det = m_view.m_pDetClass;
    IntegrationState s = m_state;
    s.m_dMinEarthDistance = kNoDistance;
    s.m_dMinEarthTime = 0.0;
    Pass out;
    out.table.assign(static_cast<size_t>(det->m_nObsCount) * kVariedResidualStride, 0.0);
    const long long before = ThreadIntegratorCounters().reusedOrbits;
    engine.context.m_nRingEntries = 0;
    out.code = StartAndIntegrate(&engine.context, nullptr, out.table.data(), &s);
    out.reused = ThreadIntegratorCounters().reusedOrbits - before;
    out.ringEntries = engine.context.m_nRingEntries;
    for (int i = 0; i < det->m_nObsCount; ++i) {
      const ObservationRecord& o = det->m_pOrbObs[i];
      out.residuals.insert(out.residuals.end(), {o.m_dResRa, o.m_dResDec, o.m_dHelioDist});
    }
    out.window.insert(out.window.end(), &s.Pos()[0][0][0], &s.Pos()[kWindowPoints][0][0]);
    for (const auto* a : {&s.m_dAcc, &s.m_dDiff, &s.m_dVel})
      out.window.insert(out.window.end(), &(*a)[0][0][0], &(*a)[0][0][0] + sizeof *a / sizeof(double));
    out.window.insert(out.window.end(), &s.m_dDeltaX[0][0], &s.m_dDeltaX[0][0] + 3 * kMaxBodies);
    out.minEarth = s.m_dMinEarthDistance;
    out.minEarthTime = s.m_dMinEarthTime;
    return out;
  }

  // A pass, the change, and the next pass: with what the first pass kept,
  // and (the reference) with nothing kept.
  void PassChangePass(const std::function<void()>& change, Pass& kept, Pass& afresh) {
    ASSERT_EQ(Run().code, 0);
    change();
    kept = Run();
    m_view.m_session.Context().m_pVariedMemo.reset();
    afresh = Run();
    ASSERT_EQ(afresh.code, 0);
    EXPECT_EQ(afresh.reused, 0);
  }

  CDetermination m_view;
  IntegrationState m_state{};
};

// A re-calibrated step keeps the elements and changes some amounts: the
// orbits of the unchanged amounts are taken over, the others integrated (a
// non-gravitational one in another body's slot), and the pass leaves the
// residuals, the windows of every orbit and the Earth minimum that
// integrating all of them leaves. The passes that keep and take over run on
// threads in the parallel cases; the reference runs serially.
TEST_F(VariedOrbitReuseTest, RepeatedOrbitsAreTakenOverWithTheSameResults) {
  const struct {
    const char* name;
    int nonGrav, bodies, amount;
    bool parallel;
  } cases[] = {
      {"the node's amount", 0, kBodies, 2, false},
      {"A1's amount", 1, kMaxBodies, 6, false},
      {"the node's amount, parallel", 0, kBodies, 2, true},
      {"A1's amount, parallel", 1, kMaxBodies, 6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.parallel && ProcessorCount() < 2) continue;
    EngineParts& engine = m_view.m_session.Parts();
    engine.context.m_pVariedMemo.reset();
    // Every pass long enough for the threads, three of them, whatever the load.
    engine.context.m_options.m_dParallelFromSteps = c.parallel ? 1.0 : 0.0;
    engine.context.m_options.m_nParallelThreads = c.parallel ? 3 : 0;
    const auto parallel = [&](bool on) { engine.context.m_bParallel = on && c.parallel ? 1 : 0; };
    parallel(true);
    m_view.m_session.Context().m_settings.m_bNonGrav = c.nonGrav;
    m_view.m_session.Context().m_settings.m_bNonGravA3 = c.nonGrav;
    m_state.m_nBodies = c.bodies;
    m_state.m_nSolveMask = (1 << c.bodies) - 1;
    ASSERT_EQ(Run().code, 0);
    m_state.m_dVariation[c.amount] *= 10.0;
    const Pass kept = Run();
    EXPECT_EQ(kept.ringEntries > 0, c.parallel) << "the pass with orbits taken over ran on threads";
    engine.context.m_pVariedMemo.reset();
    parallel(false);
    const Pass afresh = Run();
    ASSERT_EQ(afresh.code, 0);
    EXPECT_EQ(afresh.reused, 0);
    EXPECT_EQ(kept.reused, c.bodies - 2) << "every varied orbit but the changed amount's";
    EXPECT_TRUE(kept == afresh);

    // The same pass again takes over every varied orbit.
    parallel(true);
    const Pass again = Run();
    EXPECT_EQ(again.reused, c.bodies - 1);
    EXPECT_TRUE(again == afresh);
  }
}

// Between the passes something changes that the start-up window does not
// show but the residuals do: nothing may be taken over.
TEST_F(VariedOrbitReuseTest, ChangedObservationsAreIntegratedAfresh) {
  ObservationRecord* obs = m_view.m_pDetClass->m_pOrbObs;
  // Out of the fit, its residuals of the varied orbits are never computed.
  const int rejected = 100;
  ASSERT_EQ(obs[rejected].m_nUnknownStation, 0);
  obs[rejected].m_bRejected = 1;
  const struct {
    const char* name;
    std::function<void()> change;
  } cases[] = {
      {"a right ascension", [&] { obs[200].m_dRa += 1e-6; }},
      {"an observation back in the fit", [&] { obs[rejected].m_bRejected = 0; }},
      {"the observer's place", [&] { obs[300].m_dSun[1] += 1e-7; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pass kept, afresh;
    PassChangePass(c.change, kept, afresh);
    EXPECT_EQ(kept.reused, 0);
    EXPECT_TRUE(kept == afresh);
  }
}

}  // namespace
