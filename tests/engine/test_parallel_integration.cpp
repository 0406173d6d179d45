// The parallel integration of the varied orbits against the serial loop on
// real observations of (99942) Apophis: the residual tables and the window
// states must agree bit for bit, however the bodies are spread over threads
// and when a thread cannot be started.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "astro/jpl_eph.h"
#include "engine/integrator/close_approach.h"
#include "engine/integrator/force_model.h"
#include "engine/integrator/integration_drivers.h"
#include "engine/integrator/parallel_integration.h"
#include "engine/engine_parts.h"
#include "engine/run_panes.h"
#include "tests/engine/test_improvement_support.h"

namespace {

// What a pair of passes leaves behind.
struct PassResult {
  int code = 0;
  int ringEntries = 0;
  std::vector<double> table;      // the varied orbits' residuals
  std::vector<double> residuals;  // the nominal orbit's, three per observation
  std::unique_ptr<IntegrationState> state = std::make_unique<IntegrationState>();
  std::unique_ptr<CloseApproachRecord> approach = std::make_unique<CloseApproachRecord>();  // fed by the nominal orbit
};

class RecordingWindow : public EngineWindow {
public:
  std::string GetText() const override { return m_strText; }
  void SetText(const std::string& text) override { m_strText = text; }
  std::string m_strText;
};

class ParallelIntegrationTest : public RealObservationTest {
protected:
  void SetUp() override
  {
    RealObservationTest::SetUp();
    if (IsSkipped())
      return;
    const std::string path = TestDataPath("obs/mpc80/neosjl_99942.dat");
    if (path.empty() || !TestDataFileExists(path))
      GTEST_SKIP() << "reference data not found: obs/mpc80/neosjl_99942.dat";
    const std::string file =
        WriteTestFile(s_dir, "apophis.txt", ObservationLinesBetween(ReadTestFile(path), 2004, 2007));
    ASSERT_GT(LoadSessionObservations(m_view, file, s_stationsFile), 1000);
    ASSERT_TRUE(PickAndDetermine(m_view, CalendarToJd(2005, 1, 1), CalendarToJd(2005, 3, 31)));
    ASSERT_EQ(ImproveTwoBody(m_view, 20), 0);
    // These short passes are below the length from which a parallel run
    // pays; here every pass goes parallel, to compare it with the serial one.
    m_view.m_session.Context().m_options.m_dParallelFromSteps = 1.0;
  }

  void TearDown() override
  {
    m_view.m_session.Context().m_options = EngineRunOptions{};
  }

  // A backward pass over the observations before mid-2005 and a forward
  // pass over the rest, as an improvement with its epoch inside the arc
  // makes them, with the given bodies and step.
  PassResult RunPasses(int bodies, double step, bool parallel, EngineWindow* window = nullptr)
  {
    EngineParts& engine = m_view.m_session.Parts();
    PaneRunSink sink(&engine.context, window);
    DetClass* det = m_view.m_pDetClass;
    PassResult out;
    IntegrationState& s = *out.state;
    PrepareImprovementPass(engine, s, bodies, m_dPassEpoch);
    // Prepared for both passes and turned between them, as the improvement does.
    s.m_pApproach = out.approach->Init(det->m_pOrbObs[0].m_dJdTt, det->m_pOrbObs[det->m_nObsCount - 1].m_dJdTt, -step);
    engine.context.m_bParallel = parallel ? 1 : 0;
    engine.context.m_nRingEntries = 0;
    engine.context.m_pVariedMemo.reset();  // every run integrates all its orbits
    for (int i = 0; i < det->m_nObsCount; ++i)
      det->m_pOrbObs[i].m_dResRa = det->m_pOrbObs[i].m_dResDec = det->m_pOrbObs[i].m_dHelioDist = 0.0;
    int split = 0;
    while (det->m_pOrbObs[split].m_dJdTt < s.m_dEpoch)
      ++split;
    out.table.assign(static_cast<size_t>(det->m_nObsCount) * kVariedResidualStride, 0.0);
    const struct {
      int first, last;
      double direction;
    } passes[2] = {{0, split - 1, -1.0}, {split, det->m_nObsCount - 1, 1.0}};
    for (const auto& p : passes) {
      PassRequest pass;
      pass.m_nPassFirst = p.first;
      pass.m_nPassLast = p.last;
      s.m_dDirection = p.direction;
      s.m_dStep = step * p.direction;
      s.m_dStep2 = step * step;
      out.code = StartAndIntegrate(&engine.context, pass, &sink, out.table.data(), &s);
      if (out.code != 0)
        break;
      if (p.direction < 0)
        out.approach->BeginLeg(step);
    }
    out.ringEntries = engine.context.m_nRingEntries;
    for (int i = 0; i < det->m_nObsCount; ++i) {
      const ObservationRecord& o = det->m_pOrbObs[i];
      out.residuals.insert(out.residuals.end(), {o.m_dResRa, o.m_dResDec, o.m_dHelioDist});
    }
    return out;
  }

  // Moves the arc, the orbit and the passes' epoch by days.
  void ShiftArc(double days)
  {
    DetClass* det = m_view.m_pDetClass;
    for (int i = 0; i < det->m_nObsCount; ++i)
      det->m_pOrbObs[i].m_dJdTt += days;
    m_view.m_session.Context().m_state.m_el.m_dT += days;
    m_dPassEpoch += days;
  }

  CDetermination m_view;
  double m_dPassEpoch = CalendarToJd(2005, 7, 1);
};

template <class T>
bool SameBytes(const T& a, const T& b)
{
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Everything a serial run leaves for its caller, compared bit for bit.
void ExpectSameRun(const PassResult& serial, const PassResult& parallel)
{
  EXPECT_EQ(parallel.code, serial.code);
  EXPECT_TRUE(parallel.table == serial.table) << "residual table of the varied orbits";
  EXPECT_TRUE(parallel.residuals == serial.residuals) << "residuals of the nominal orbit";
  const IntegrationState& a = *serial.state;
  const IntegrationState& b = *parallel.state;
  EXPECT_EQ(std::memcmp(a.Pos(), b.Pos(), sizeof(a.m_dPosTrack[0]) * kWindowPoints), 0) << "window positions";
  EXPECT_TRUE(SameBytes(a.m_dAcc, b.m_dAcc)) << "accelerations";
  EXPECT_TRUE(SameBytes(a.m_dDiff, b.m_dDiff)) << "differences";
  EXPECT_TRUE(SameBytes(a.m_dVel, b.m_dVel)) << "velocities";
  EXPECT_TRUE(SameBytes(a.m_dDeltaX, b.m_dDeltaX)) << "last position change";
  EXPECT_TRUE(SameBytes(a.m_dPert, b.m_dPert)) << "perturbers";
  EXPECT_EQ(b.m_dMinEarthDistance, a.m_dMinEarthDistance) << "closest Earth approach of the pass";
  EXPECT_EQ(b.m_dMinEarthTime, a.m_dMinEarthTime);
  EXPECT_EQ(b.m_dTime, a.m_dTime);
  EXPECT_EQ(b.m_dTimeMid, a.m_dTimeMid);
  EXPECT_EQ(b.m_nObsIndex, a.m_nObsIndex);
  EXPECT_EQ(b.m_nPrevObsIndex, a.m_nPrevObsIndex);
  EXPECT_EQ(b.m_pRing, nullptr);
  CloseApproachRecord& ra = *serial.approach;
  CloseApproachRecord& rb = *parallel.approach;
  for (int slot = 0; slot < kApproachSlots; ++slot) {
    SCOPED_TRACE(slot);
    EXPECT_TRUE(SameBytes(ra.Closest(slot), rb.Closest(slot))) << "closest approach";
    EXPECT_TRUE(SameBytes(ra.Latest(slot), rb.Latest(slot)));
    EXPECT_TRUE(SameBytes(ra.Previous(slot), rb.Previous(slot)));
    EXPECT_EQ(std::memcmp(ra.Minima(slot), rb.Minima(slot), sizeof(ApproachSample) * kApproachMinima), 0) << "minima";
  }
  ASSERT_EQ(rb.TrackRows(), ra.TrackRows());
  EXPECT_EQ(std::memcmp(ra.ShownTrack(), rb.ShownTrack(), sizeof(ApproachTrackRow) * static_cast<size_t>(ra.TrackRows())), 0)
      << "approach track";
  EXPECT_LT(ra.Closest(2).distance, kNoApproachDistance) << "the record took no Earth sample";
  EXPECT_EQ(b.m_nSingleBody, 0);
  EXPECT_EQ(b.m_nBodyGroup, 0);
}

// Steps short enough that the rule chooses the parallel run and that the
// ring wraps several times.
TEST_F(ParallelIntegrationTest, EqualsTheSerialRunBitForBit)
{
  if (ProcessorCount() < 2)
    GTEST_SKIP() << "one processor: every run is serial";
  const struct {
    const char* name;
    int bodies, threads, producers;
    double step;
  } cases[] = {
      {"nine varied orbits, a thread each", 10, 10, 1, 1.0 / 32},
      {"ten bodies on two threads", 10, 2, 1, 1.0 / 32},
      {"seven bodies on three threads, uneven groups", 7, 3, 1, 1.0 / 32},
      {"seven bodies on four threads, the last one alone", 7, 4, 1, 1.0 / 32},
      {"seven bodies a thread each", 7, 7, 1, 1.0 / 32},
      {"seven bodies on five threads, single orbits and pairs", 7, 5, 1, 1.0 / 32},
      {"one varied orbit", 2, 0, 0, 1.0 / 64},
      {"threads by the processor count", 10, 0, 0, 1.0 / 32},
      {"two producers, ten bodies on four threads", 10, 4, 2, 1.0 / 32},
      {"three producers, one varied orbit", 2, 2, 3, 1.0 / 64},
      {"the nominal orbit alone, its rows from two producers", 1, 0, 2, 1.0 / 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PassResult serial = RunPasses(c.bodies, c.step, false);
    ASSERT_EQ(serial.code, 0) << m_view.m_session.Context().m_strMessage;
    EXPECT_EQ(serial.ringEntries, 0);
    m_view.m_session.Context().m_options.m_nParallelThreads = c.threads;
    m_view.m_session.Context().m_options.m_nParallelProducers = c.producers;
    const PassResult parallel = RunPasses(c.bodies, c.step, true);
    EXPECT_GT(parallel.ringEntries, 2 * kRingEntries) << "the parallel run did not run";
    ExpectSameRun(serial, parallel);
  }
}

// At a record out of the fit only the nominal orbit is interpolated: the
// calling thread still gives its residuals there (and the body threads'
// varied orbits none), as the serial loop does.
TEST_F(ParallelIntegrationTest, NominalResidualsAtRecordsOutOfTheFit)
{
  if (ProcessorCount() < 2)
    GTEST_SKIP() << "one processor: every run is serial";
  DetClass* det = m_view.m_pDetClass;
  for (int i = 0; i < det->m_nObsCount; i += 5)
    det->m_pOrbObs[i].m_bRejected = 1;
  ASSERT_EQ(m_view.m_session.Context().m_bReuseWork, 1);
  const PassResult serial = RunPasses(7, 1.0 / 16, false);
  ASSERT_EQ(serial.code, 0);
  m_view.m_session.Context().m_options.m_nParallelThreads = 4;
  const PassResult parallel = RunPasses(7, 1.0 / 16, true);
  EXPECT_GT(parallel.ringEntries, 0) << "the parallel run did not run";
  ExpectSameRun(serial, parallel);
  EXPECT_NE(serial.residuals[0], 0.0) << "no residual at a rejected record";
}

// A thread the system refuses: the threads that did start are stopped and
// the serial loop runs all bodies on a state that no longer points at the
// freed ring nor at one body.
TEST_F(ParallelIntegrationTest, ThreadThatCannotStartFallsBackToTheSerialRun)
{
  if (ProcessorCount() < 2)
    GTEST_SKIP() << "one processor: every run is serial";
  const PassResult serial = RunPasses(10, 1.0 / 16, false);
  ASSERT_EQ(serial.code, 0);
  m_view.m_session.Context().m_options.m_nParallelThreads = 10;
  m_view.m_session.Context().m_options.m_nParallelProducers = 2;
  for (int failing : {0, 1, 5, 10}) {
    SCOPED_TRACE(failing == 0 ? "producer" : failing == 10 ? "second producer" : "body thread");
    m_view.m_session.Context().m_options.m_nFailThreadStart = failing;
    const PassResult fallback = RunPasses(10, 1.0 / 16, true);
    EXPECT_EQ(fallback.ringEntries, 0) << "statistics of a run that did not happen";
    ExpectSameRun(serial, fallback);
  }
}

// The threads are capped by the processors and by the free ones the rule
// reads from the load: no more body threads and producers start than the
// cap allows, so a refusal of the start after them never happens and the
// run stays parallel. With ten bodies and fewer processors, no more than
// processors - 1 body threads; with three free, the calling thread's own
// processor aside, one producer and two body threads.
TEST_F(ParallelIntegrationTest, ThreadsAreCappedByTheProcessorsAndTheFreeOnes)
{
  const int processors = ProcessorCount();
  const struct {
    const char* name;
    bool applies;
    int bodies, free, failing;  // failing: the first start beyond the cap (the producer is start 0, the body threads 1, 2, ...)
  } cases[] = {
      {"processors", processors >= 2 && processors < 10, 10, -1, processors},
      {"free processors", processors >= 4, 7, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.applies)
      continue;  // nothing to cap on this machine
    m_view.m_session.Context().m_options = EngineRunOptions{};
    m_view.m_session.Context().m_options.m_dParallelFromSteps = 1.0;
    const PassResult serial = RunPasses(c.bodies, 1.0 / 16, false);
    ASSERT_EQ(serial.code, 0);
    m_view.m_session.Context().m_options.m_nFreeProcessors = c.free;
    m_view.m_session.Context().m_options.m_nFailThreadStart = c.failing;
    const PassResult capped = RunPasses(c.bodies, 1.0 / 16, true);
    EXPECT_GT(capped.ringEntries, 0) << "more threads than the cap were started";
    ExpectSameRun(serial, capped);
  }
}

// The threads are kept from one pass to the next, and each pass adds the
// CPU time its threads took in it: the statistics of several passes add up
// to no more than the process took for them (counts that went on from the
// threads' earlier tasks came to about twice as much over three runs).
TEST_F(ParallelIntegrationTest, StatisticsCountEachPassOwnCpuTime)
{
  if (ProcessorCount() < 2)
    GTEST_SKIP() << "one processor: every run is serial";
  EngineParts& engine = m_view.m_session.Parts();
  m_view.m_session.Context().m_options.m_nParallelThreads = 4;
  RunPasses(7, 1.0 / 32, true);  // the threads are started and kept
  engine.context.m_dProducerCpu = engine.context.m_dWorkerCpu = engine.context.m_dCallerCpu = 0.0;
  timespec t0{}, t1{};
  ASSERT_EQ(clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t0), 0);
  for (int run = 0; run < 3; ++run)
    ASSERT_EQ(RunPasses(7, 1.0 / 32, true).code, 0);
  ASSERT_EQ(clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t1), 0);
  const double process = static_cast<double>(t1.tv_sec - t0.tv_sec) + 1e-9 * static_cast<double>(t1.tv_nsec - t0.tv_nsec);
  const double counted = engine.context.m_dProducerCpu + engine.context.m_dWorkerCpu + engine.context.m_dCallerCpu;
  EXPECT_GT(engine.context.m_dWorkerCpu, 0.0);
  EXPECT_GT(engine.context.m_dProducerCpu, 0.0);
  EXPECT_LE(counted, process * 1.02) << "producers " << engine.context.m_dProducerCpu << " s, bodies "
      << engine.context.m_dWorkerCpu
                                      << " s, caller " << engine.context.m_dCallerCpu << " s";
  EXPECT_GT(counted, process * 0.5);
}

TEST_F(ParallelIntegrationTest, CancelEndsTheRunWithItsMessage)
{
  if (ProcessorCount() < 2)
    GTEST_SKIP() << "one processor: every run is serial";
  EngineParts& engine = m_view.m_session.Parts();
  RecordingWindow window;
  ASSERT_EQ(BeginBusy(&engine.busy), 0);
  engine.busy.m_nCancel = 1;
  const PassResult r = RunPasses(10, 1.0 / 16, true, &window);
  EndBusy(&engine.busy);
  EXPECT_EQ(r.code, kEngineCancelled);
  EXPECT_EQ(engine.context.m_strMessage, kMsgCancelledByButton);
  EXPECT_EQ(window.m_strText, kMsgCancelledByButton);
  EXPECT_EQ(r.state->m_pRing, nullptr);
}

// The producer runs ahead of the bodies, but not past the pass's last
// observation: a pass that ends shortly before the planetary file does
// succeeds as the serial one does, and one that needs times beyond it fails
// with -2 in both, without a message of its own. The arc is moved to the end
// of a file of 2000-2040; two threads for ten bodies keep the producers far
// ahead, and with three of them one fails while the others' entries before
// its own are still to come.
TEST_F(ParallelIntegrationTest, ProducerStopsAtTheArcsEndAndFailsBeyondTheFile)
{
  if (ProcessorCount() < 2)
    GTEST_SKIP() << "one processor: every run is serial";
  const std::string de = TestDataPath("de/lnxp2000p2040.405");
  if (de.empty() || !TestDataFileExists(de))
    GTEST_SKIP() << "reference data not found: de/lnxp2000p2040.405";
  m_jpl->Reopen(s_dir + "no-de441.bin", de);
  ASSERT_TRUE(g_pJplEph->IsOpen());
  const double fileEnd = g_dJplEnd;
  DetClass* det = m_view.m_pDetClass;
  EngineParts& engine = m_view.m_session.Parts();
  m_view.m_session.Context().m_options.m_nParallelThreads = 2;
  // 0.4 days: the serial pass stops before the file's end, but the
  // producers' margin beyond the last observation's step lies past it.
  const struct {
    double daysBeforeEnd;
    int producers;
  } cases[] = {{20.0, 3}, {0.4, 1}, {0.4, 3}, {-20.0, 3}};
  for (const auto& c : cases) {
    const double daysBeforeEnd = c.daysBeforeEnd;
    SCOPED_TRACE(testing::Message() << daysBeforeEnd << " days before the file's end, producers " << c.producers);
    m_view.m_session.Context().m_options.m_nParallelProducers = c.producers;
    ShiftArc(fileEnd - daysBeforeEnd - det->m_pOrbObs[det->m_nObsCount - 1].m_dJdTt);
    const PassResult serial = RunPasses(10, 1.0 / 16, false);
    engine.context.m_strMessage.clear();
    RecordingWindow window;
    const PassResult parallel = RunPasses(10, 1.0 / 16, true, &window);
    EXPECT_GT(parallel.ringEntries, 0) << "the parallel run did not run";
    if (daysBeforeEnd > 0) {
      ASSERT_EQ(serial.code, 0);
      ExpectSameRun(serial, parallel);
    } else {
      EXPECT_EQ(serial.code, kEnginePerturbersFailed);
      EXPECT_EQ(parallel.code, kEnginePerturbersFailed);
      EXPECT_EQ(engine.context.m_strMessage, "");
      EXPECT_EQ(window.m_strText, "");
    }
  }
}

// With the asteroid slots the ring's entries are fifteen perturbers wide and
// the body threads copy them whole: the major bodies must land where the
// serial run's own rows put them, with one orbit a thread and with pairs.
TEST_F(ParallelIntegrationTest, AsteroidSlotsEqualTheSerialRunBitForBit)
{
  if (ProcessorCount() < 2)
    GTEST_SKIP() << "one processor: every run is serial";
  m_view.m_session.Context().m_settings.m_nAsteroidSet = 6;
  for (int threads : {4, 10}) {
    SCOPED_TRACE(threads);
    m_view.m_session.Context().m_options.m_nParallelThreads = 0;
    const PassResult serial = RunPasses(10, 1.0 / 32, false);
    ASSERT_EQ(serial.code, 0) << m_view.m_session.Context().m_strMessage;
    m_view.m_session.Context().m_options.m_nParallelThreads = threads;
    m_view.m_session.Context().m_options.m_nParallelProducers = 1;
    const PassResult parallel = RunPasses(10, 1.0 / 32, true);
    EXPECT_GT(parallel.ringEntries, 2 * kRingEntries) << "the parallel run did not run";
    ExpectSameRun(serial, parallel);
  }
  m_view.m_session.Context().m_settings.m_nAsteroidSet = 0;
}

} // namespace
