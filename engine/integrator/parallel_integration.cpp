// The parallel integration of an improvement pass's varied orbits.
//
// Method: no arithmetic of its own. Each orbit takes the steps of
// stormer_cowell.cpp and the residuals of the drivers' light-time
// interpolation exactly as the serial loop does; the threads share only the
// perturber positions, which the producers compute once a step into a ring
// that every orbit reads. Entries are published by a release store of the
// produced count and given back by each body's release store of its
// progress; the readers load them with acquire ordering.
//
// Source: the happens-before rules of the C++ memory model (ISO/IEC 14882:2020,
// [intro.races] and [atomics.order]); the numerical method is the serial
// loop's.
//
// Range of validity: the results equal those of the serial loop bit for bit
// (a test holds it), whatever the number of threads and their timing. It pays
// from 5000 steps a pass with processors to spare (WantsParallelRun).
#include "engine/integrator/parallel_integration.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "astro/jpl_eph.h"
#include "astro/perturber_positions.h"
#include "astro/perturber_row_table.h"
#include "data/observation_record.h"
#include "engine/integrator/pass_range.h"
#include "engine/integrator/kept_threads.h"
#include "engine/integrator/observation_list.h"
#include "engine/integrator/orbit_columns.h"
#include "engine/integrator/integration_context.h"
#include "engine/integrator/pass_request.h"
#include "engine/integrator/perturber_ring.h"
#include "engine/integrator/stormer_cowell.h"
#include "platform/threads.h"

namespace {

constexpr double kParallelSteps = 5000.0;  // steps of a pass from which the parallel run wins
constexpr int kParallelFreeProcessors = 2;  // free processors the parallel run needs
constexpr int kGenerationEntries = 512;    // entries between two raises of the generation word
constexpr int kCallerWaitMs = 100;
constexpr int kSpinsPerYield = 200;
constexpr int kYieldsPerSleep = 10;        // a producer held back this long sleeps instead of spinning
constexpr int kEntryMargin = 3;            // entries beyond the last observation's step, for rounding
// Entries a producer computes and writes before it publishes them together.
// A publication is a sequentially consistent store and a compare-exchange
// on a word every body reads; with a body a thread the producer is the
// pass's bottleneck, and per entry they cost it more than the entry's
// arithmetic. The bodies look for the count only every few dozen entries.
constexpr int kPublishBatch = 8;

// CPU seconds of the calling thread since its count read cpu0 (0 when unknown).
double CpuSince(double cpu0)
{
  const double cpu = ThreadCpuSeconds();
  return cpu0 >= 0.0 && cpu >= cpu0 ? cpu - cpu0 : 0.0;
}

// The wake is a system call that interrupts each sleeper's processor, which
// under a hypervisor took the producer about 100 µs: more than the 512
// entries between two raises took it to compute (Apollo's producer spent
// half its pass waking bodies that were running). So it wakes only when a
// body sleeps. Both sides order their two accesses sequentially: a body
// that registers after the count was read sees the raised generation and
// does not sleep.
void RaiseGeneration(PerturberRing* ring)
{
  std::atomic_ref<int>(ring->m_nGeneration).fetch_add(1, std::memory_order_seq_cst);
  if (std::atomic_ref<int>(ring->m_nSleepers).load(std::memory_order_seq_cst) > 0)
    WakeAllOnWord(&ring->m_nGeneration);
}

int SlowestBody(PerturberRing* ring)
{
  int m = kRingBodyDone;
  for (RingProgressSlot& slot : ring->m_progress)
    m = std::min(m, RingLoad(slot.m_nNext));
  return m;
}

// The producer held back by the slowest body: pause, yield every 200th
// spin, and sleep once it has yielded often (on a loaded machine a spinning
// producer takes the processor from the bodies it waits for).
void HoldBack(int& spin)
{
  ++spin;
  if (spin % (kSpinsPerYield * kYieldsPerSleep) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  else if (spin % kSpinsPerYield == 0)
    std::this_thread::yield();
  else
    SpinPause();
}

// The entries below which every producer has produced all of its own, given
// as each one's next entry. Sequentially consistent with the stores of the
// producers' next entries: of two producers publishing at once, at least
// one sees the other's entry, so no count is left behind.
int ContiguousEntries(PerturberRing* ring)
{
  int c = ring->m_nEntryLimit;
  for (int k = 0; k < ring->m_nProducers; ++k)
    c = std::min(c, std::atomic_ref<int>(ring->m_producers[k].m_nNext).load(std::memory_order_seq_cst));
  return c;
}

// Raises the produced count to c unless it is there already, and the
// generation whenever the count passes a multiple of kGenerationEntries.
void RaiseProduced(PerturberRing* ring, int c)
{
  std::atomic_ref<int> produced(ring->m_nProduced);
  int old = produced.load(std::memory_order_acquire);
  while (c > old)
    if (produced.compare_exchange_weak(old, c, std::memory_order_acq_rel)) {
      if (c / kGenerationEntries > old / kGenerationEntries)
        RaiseGeneration(ring);
      return;
    }
}

// No producer computes entry i or a later one: the file has no row for it.
void LowerFailedEntry(PerturberRing* ring, int i)
{
  std::atomic_ref<int> failed(ring->m_nFailedEntry);
  int old = failed.load(std::memory_order_acquire);
  while (i < old && !failed.compare_exchange_weak(old, i, std::memory_order_acq_rel)) {
  }
}

// Entry i into its slot, not yet published.
void WriteEntry(PerturberRing* ring, int i, double t, const double row[kPerturberRowCoordinates], int n)
{
  double* entry = ring->m_pEntries[i % kRingEntries];
  for (int p = 0; p < n; ++p) {
    for (int c = 0; c < 3; ++c)
      entry[c * kPerturbers + p] = row[p * 3 + c];
    const double x = row[p * 3], y = row[p * 3 + 1], z = row[p * 3 + 2];
    const double rho = std::sqrt(x * x + y * y + z * z);
    entry[kRingCoordinates + p] = 1.0 / (rho * rho * rho);  // as the force model computes it
  }
  ring->m_pTimes[i % kRingEntries] = t;
}

// Producer k's entries before next written: published.
void PublishUpTo(PerturberRing* ring, int k, int next)
{
  std::atomic_ref<int>(ring->m_producers[k].m_nNext).store(next, std::memory_order_seq_cst);
  RaiseProduced(ring, ContiguousEntries(ring));
}

// Entries the bodies can need: the steps up to the pass's farthest
// observation (the loop stops once it is interpolated), and a margin.
int EntryLimit(const IntegrationContext* engine, const IntegrationState* state)
{
  int lo, hi;
  ObservationPassRange(engine, lo, hi);
  const ObservationRecord* obs = engine->m_pObservations ? engine->m_pObservations->m_pOrbObs : nullptr;
  const double h = state->m_dStep;
  double far = 0.0;
  for (int i = lo; obs && i <= hi; ++i)
    far = std::max(far, (obs[i].m_dJdTt - state->m_dEpoch) / h);
  const double steps = std::ceil(far) + kEntryMargin;
  return steps < 2.0e9 ? static_cast<int>(steps) : 2000000000;
}

// Whether the row table holds the rows of entries 0 and last of a run on
// the grid (epoch, step).
bool HoldsFirstAndLastRows(PerturberRowTable* table, double epoch, double step, int last)
{
  return table && table->Holds(epoch, step, NewestPointTime(epoch, 1, step)) &&
         table->Holds(epoch, step, NewestPointTime(epoch, last + 1, step));
}

// Threads that integrate, the calling thread included: a varied orbit a
// thread, as far as the free processors go. A single orbit is a block of
// one column, so a thread of one orbit does about half the arithmetic of a
// thread of two, whose block of an odd first column even held four (Eros's
// body threads, the critical path on eight processors, computed twice the
// columns they integrated). Threads beyond the free processors would wait
// for one and hold the others back.
int IntegratingThreads(const IntegrationContext* engine, int bodies)
{
  const int wanted = engine->m_options.m_nParallelThreads;
  if (wanted > 0)
    return std::min(bodies, std::max(2, wanted));
  // The producer takes one of the free processors, the calling thread its own.
  const int free = std::min(ProcessorCount(), FreeProcessors(engine));
  return std::min(bodies, std::max(2, free));
}

// Where each integrating thread's bodies begin: bounds[0] = 0 for the
// calling thread, bounds[t] for body thread t, bounds[threads] = n. Each
// share is one orbit or whole column pairs from an even column (the last
// share ends at an odd n), so that no block computes columns along that
// its thread does not integrate: a group from an odd column took a block of
// four for two orbits. With a share per orbit every thread has one; else
// the fewest pairs go to the calling thread, which also has the step
// control and the attachments, and the body threads the rest, the larger
// shares last, where an odd n leaves a single orbit in the last pair.
// No body thread carries the nominal orbit along: with a share per orbit
// its block would be two columns, and that thread, not the calling one,
// became the pass's critical path (seven orbits on seven threads: 7 to 13 %
// more of it for Apollo, Eros, Apophis and Icarus than with the calling
// thread computing the nominal's residuals itself).
void ShareBounds(int n, int threads, int bounds[kMaxBodies + 1])
{
  bounds[0] = 0;
  bounds[threads] = n;
  if (threads >= n) {
    for (int t = 1; t < threads; ++t)
      bounds[t] = t;
    return;
  }
  const int units = (n + 1) / 2;
  if (threads > units) {
    // Too many threads for pairs alone: the first shares single orbits (an
    // even count of them, so that the pairs after them begin at even
    // columns), an odd n's last orbit alone, the rest pairs.
    const int pairs = n - threads;
    int t = 1, first = 1;
    for (; first < n - 2 * pairs - n % 2; ++first)
      bounds[t++] = first;
    for (; t < threads; ++t, first += 2)
      bounds[t] = first;
    return;
  }
  const int callerUnits = units / threads;
  const int workers = threads - 1;
  const int rest = units - callerUnits;
  int u = callerUnits;
  for (int w = 0; w < workers; ++w) {
    bounds[w + 1] = 2 * u;
    u += rest / workers + (w >= workers - rest % workers ? 1 : 0);
  }
}

// The time of entry i of the ring.
double EntryTime(const PerturberRing* ring, int i)
{
  return NewestPointTime(ring->m_dEpoch, i + 1, ring->m_dStep);
}

// Producers of the ring. One computes a step's positions in about the time
// a body thread integrates two orbits over it (Icarus's long arc: 29 % of
// the serial run), so with the orbits spread over several threads a single
// producer held every thread back. More go only to free processors that
// the integrating threads leave, and not when the row table already holds
// the pass's first and last rows: such a pass copies the rows an earlier
// one computed, and extra producers only took processors from the bodies
// (Apollo, Eros and Apophis ran 5-15 % slower with three). The first row
// alone said little: the far rows of a long pass (Icarus's 290,000 steps)
// may not be kept when the table's budget is spent, and one producer
// computed them no faster than the calling thread integrates (each waited
// for the other).
int RingProducers(const IntegrationContext* engine, const PerturberRing* ring, int threads)
{
  const int wanted = engine->m_options.m_nParallelProducers;
  if (wanted > 0)
    return std::min(wanted, kMaxProducers);
  const int last = std::max(ring->m_nEntryLimit - 1 - kEntryMargin, 0);  // the farthest observation's step
  if (HoldsFirstAndLastRows(ring->m_pRowTable, ring->m_dEpoch, ring->m_dStep, last))
    return 1;
  const int free = std::min(ProcessorCount(), FreeProcessors(engine));
  return std::clamp(free - (threads - 1), 1, kMaxProducers);
}

// Starts fn on a kept thread; false when the system refuses (or the seam says so).
template <class Fn>
bool StartThread(const IntegrationContext* engine, std::vector<KeptThread*>& threads, int index, Fn fn)
{
  if (index == engine->m_options.m_nFailThreadStart)
    return false;
  KeptThread* t = RunOnKeptThread(fn);
  if (!t)
    return false;
  threads.push_back(t);
  return true;
}

// The ring's buffers (some 4 MB) outlive its run: an improvement starts
// dozens of parallel passes, and a fresh allocation was cleared and faulted
// in on the calling thread before any other thread could start. No clearing
// is needed: the producer writes every entry and time before it publishes
// them, and ReadPerturberRing checks each entry's time.
struct RingBuffers {
  double (*entries)[kRingEntryDoubles] = nullptr;
  double* times = nullptr;

  bool Complete() const { return entries && times; }
  void Free()
  {
    delete[] entries;
    delete[] times;
    *this = RingBuffers{};
  }
};

// One set kept for the next run (runs of several engines may overlap).
struct KeptRingBuffers {
  std::mutex mutex;
  RingBuffers buffers;
  ~KeptRingBuffers() { buffers.Free(); }
};

KeptRingBuffers& Kept()
{
  static KeptRingBuffers kept;
  return kept;
}

RingBuffers TakeRingBuffers()
{
  RingBuffers b;
  {
    std::lock_guard<std::mutex> lock(Kept().mutex);
    std::swap(b, Kept().buffers);
  }
  if (b.Complete())
    return b;
  b.Free();
  b.entries = new (std::nothrow) double[kRingEntries][kRingEntryDoubles];
  b.times = new (std::nothrow) double[kRingEntries];
  return b;
}

void KeepRingBuffers(RingBuffers b)
{
  if (b.Complete()) {
    std::lock_guard<std::mutex> lock(Kept().mutex);
    std::swap(b, Kept().buffers);
  }
  b.Free();
}

struct RingDeleter {
  void operator()(PerturberRing* ring) const
  {
    if (!ring)
      return;
    KeepRingBuffers(RingBuffers{ring->m_pEntries, ring->m_pTimes});
    delete ring;
  }
};

class ParallelRun {
public:
  ParallelRun(PassLoop serial, IntegrationContext* engine, RunSink* sink, double* output,
              IntegrationState* state)
      : serial_(serial), engine_(engine), sink_(sink), output_(output), state_(state)
  {
  }
  ~ParallelRun() { JoinAll(); }

  int Run();

private:
  bool MakeRing();
  bool MakeCopies();
  bool StartThreads();
  void RunCallerBodies();
  void WaitForThreads();
  void JoinAll();
  void AwaitThreads();
  int Finish();
  void CopyBack();
  int Serial();

  PassLoop serial_;
  IntegrationContext* engine_;
  RunSink* sink_;
  double* output_;
  IntegrationState* state_;
  std::unique_ptr<PerturberRing, RingDeleter> ring_;
  std::vector<std::unique_ptr<IntegrationState>> copies_;
  std::vector<BodyWorkerArgs> args_;
  std::vector<KeptThread*> threads_;  // the producer first, then the body threads
  bool producerStarted_ = false;
  bool allStarted_ = false;
  double callerCpu_ = 0.0;
};

bool ParallelRun::MakeRing()
{
  PerturberRing* ring = new (std::nothrow) PerturberRing{};
  ring_.reset(ring);
  if (!ring)
    return false;
  const RingBuffers buffers = TakeRingBuffers();
  ring->m_pEntries = buffers.entries;
  ring->m_pTimes = buffers.times;
  const double h = state_->m_dStep;
  ring->m_dStep = h;
  ring->m_nBodies = state_->m_nBodies;
  ring->m_nAsteroidSet = engine_->m_settings.m_nAsteroidSet;
  ring->m_pRowTable = ActiveRowTable(engine_);
  ring->m_dEpoch = state_->m_dEpoch;
  ring->m_dStart = NewestPointTime(state_->m_dEpoch, 0, h);
  ring->m_nEntryLimit = EntryLimit(engine_, state_);
  ring->m_nFailedEntry = ring->m_nEntryLimit;
  for (RingProgressSlot& slot : ring->m_progress)
    slot.m_nNext = kRingBodyDone;
  state_->m_nRingIndex = 0;
  state_->m_nRingSeen = 0;
  return ring->m_pEntries && ring->m_pTimes;
}

// The calling thread keeps body 0, with the nominal orbit's residuals, and
// the fewest column pairs (a body thread may still have one orbit less: an
// odd count's last pair holds one); the other bodies go to the body
// threads in the shares of ShareBounds.
bool ParallelRun::MakeCopies()
{
  const int n = state_->m_nBodies;
  const int threads = IntegratingThreads(engine_, n);
  int bounds[kMaxBodies + 1];
  ShareBounds(n, threads, bounds);
  const int callerBodies = bounds[1];
  const int workers = threads - 1;
  PerturberRing* ring = ring_.get();
  ring->m_nProducers = RingProducers(engine_, ring, threads);
  for (int k = 0; k < ring->m_nProducers; ++k)
    ring->m_producers[k] = RingProducerSlot{k, 0.0, 0.0};
  ring->m_progress[0].m_nNext = 0;
  for (int w = 0; w < workers; ++w) {
    const int first = bounds[w + 1];
    const int group = bounds[w + 2] - first;
    auto copy = std::unique_ptr<IntegrationState>(new (std::nothrow) IntegrationState(*state_));
    if (!copy)
      return false;
    copy->m_pApproach = nullptr;
    copy->m_pImpacts = nullptr;
    copy->m_pGeoTrack = nullptr;
    copy->m_pElementLog = nullptr;
    copy->m_pProgress = nullptr;
    copy->m_nSingleBody = first + 1;
    copy->m_nBodyGroup = group;
    copy->m_bWorker = 1;
    copy->m_pRing = ring;
    ring->m_progress[first].m_nNext = 0;
    args_.push_back(BodyWorkerArgs{serial_, engine_, copy.get(), output_, 0});
    copies_.push_back(std::move(copy));
  }
  state_->m_nSingleBody = 1;
  state_->m_nBodyGroup = callerBodies;
  state_->m_pRing = ring;
  return true;
}

bool ParallelRun::StartThreads()
{
  PerturberRing* ring = ring_.get();
  auto finished = [ring] {
    std::atomic_ref<int>(ring->m_nRunning).fetch_sub(1, std::memory_order_acq_rel);
    WakeAllOnWord(&ring->m_nRunning);
  };
  ring->m_nRunning = 1;
  ring->m_nProducersRunning = ring->m_nProducers;
  producerStarted_ = StartThread(engine_, threads_, 0, [ring, finished] {
    EphemerisProducerThread(ring, 0);
    finished();
  });
  if (!producerStarted_) {
    ring->m_nRunning = 0;
    return false;
  }
  // Seam indices: 0 the first producer, then the body threads, then the other producers.
  const int workers = static_cast<int>(args_.size());
  for (int b = 0; b < workers + ring->m_nProducers - 1; ++b) {
    std::atomic_ref<int>(ring->m_nRunning).fetch_add(1, std::memory_order_acq_rel);
    BodyWorkerArgs* args = b < workers ? &args_[static_cast<size_t>(b)] : nullptr;
    const int k = b - workers + 1;
    const bool started = StartThread(engine_, threads_, b + 1, [args, ring, k, finished] {
      if (args)
        BodyWorkerThread(args);
      else
        EphemerisProducerThread(ring, k);
      finished();
    });
    if (!started) {
      std::atomic_ref<int>(ring->m_nRunning).fetch_sub(1, std::memory_order_acq_rel);
      return false;
    }
  }
  return true;
}

void ParallelRun::RunCallerBodies()
{
  const double cpu0 = ThreadCpuSeconds();
  const int r = serial_(engine_, sink_, output_, state_);
  callerCpu_ = CpuSince(cpu0);
  if (r != 0)
    AbortPerturberRing(ring_.get(), r);
}

// All started threads together, 100 ms at a time, the windows kept alive.
void ParallelRun::WaitForThreads()
{
  PerturberRing* ring = ring_.get();
  for (;;) {
    const int running = RingLoad(ring->m_nRunning);
    if (running == 0)
      break;
    WaitOnWord(&ring->m_nRunning, running, kCallerWaitMs);
    if (RingLoad(ring->m_nRunning) != 0 && PollRunCancel(engine_) == 1)
      AbortPerturberRing(ring, kEngineCancelled);
  }
}

void ParallelRun::JoinAll()
{
  if (ring_ && !threads_.empty())
    AbortPerturberRing(ring_.get(), kEngineCancelled);  // only when leaving early; a set status stays
  AwaitThreads();
}

// Every started task has returned and its thread is idle again.
void ParallelRun::AwaitThreads()
{
  for (KeptThread* t : threads_)
    AwaitKeptThread(t);
  threads_.clear();
}

void ParallelRun::CopyBack()
{
  for (const auto& copy : copies_) {
    int first, end;
    IntegratedBodies(*copy, first, end);
    for (int b = first; b < end; ++b)
      for (int c = 0; c < 3; ++c) {
        for (int k = 0; k < kWindowPoints; ++k) {
          state_->Pos()[k][c][b] = copy->Pos()[k][c][b];
          state_->m_dAcc[k][c][b] = copy->m_dAcc[k][c][b];
          state_->m_dDiff[k][c][b] = copy->m_dDiff[k][c][b];
          state_->m_dVel[k][c][b] = copy->m_dVel[k][c][b];
        }
        state_->m_dDeltaX[c][b] = copy->m_dDeltaX[c][b];
      }
    // Each slot's own Earth minimum: the kept-orbit memory stores it per orbit.
    for (int b = first; b < end; ++b) {
      state_->m_dSlotMinEarth[b] = copy->m_dSlotMinEarth[b];
      state_->m_dSlotMinEarthTime[b] = copy->m_dSlotMinEarthTime[b];
    }
    // The pass's closest Earth approach over every orbit, as the serial loop
    // meets it (the earlier of two equal ones): the deep-encounter and epoch
    // rules read it, so it must not depend on how many threads shared the pass.
    const double d = copy->m_dMinEarthDistance, t = copy->m_dMinEarthTime;
    const bool earlier = state_->m_dStep > 0.0 ? t < state_->m_dMinEarthTime : t > state_->m_dMinEarthTime;
    if (d < state_->m_dMinEarthDistance || (d == state_->m_dMinEarthDistance && earlier)) {
      state_->m_dMinEarthDistance = d;
      state_->m_dMinEarthTime = t;
    }
  }
}

int ParallelRun::Finish()
{
  PerturberRing* ring = ring_.get();
  engine_->m_nRingEntries += ring->m_nFinalCount;
  for (int k = 0; k < ring->m_nProducers; ++k) {
    engine_->m_dEphSeconds += ring->m_producers[k].m_dEphSeconds;
    engine_->m_dProducerCpu += ring->m_producers[k].m_dCpu;
  }
  engine_->m_dCallerCpu += callerCpu_;
  engine_->m_dWorkerCpu += RingLoad(ring->m_nWorkerCpuMs) / 1000.0;
  const int result = RingLoad(ring->m_nStatus);
  if (result == kEngineCancelled) {
    EndWithCancel(engine_, sink_);
  } else if (result == kEngineFailed && sink_) {
    // The serial loop's text for the pass's direction.
    sink_->Stopped(state_->m_dStep > 0.0 ? kMsgInterpolationForward : kMsgInterpolationBackward);
  }
  if (result == 0)
    CopyBack();
  return result;
}

// Everything made is freed and the state is the serial loop's again.
int ParallelRun::Serial()
{
  JoinAll();
  copies_.clear();
  args_.clear();
  ring_.reset();
  state_->m_pRing = nullptr;
  state_->m_nSingleBody = 0;
  state_->m_nBodyGroup = 0;
  return serial_(engine_, sink_, output_, state_);
}

int ParallelRun::Run()
{
  if (!MakeRing() || !MakeCopies())
    return Serial();
  allStarted_ = StartThreads();
  if (allStarted_)
    RunCallerBodies();
  else
    AbortPerturberRing(ring_.get(), kEngineCancelled);
  RingStore(ring_->m_progress[0].m_nNext, kRingBodyDone);
  if (!allStarted_)
    return Serial();
  WaitForThreads();
  AwaitThreads();
  state_->m_nSingleBody = 0;
  state_->m_nBodyGroup = 0;
  state_->m_pRing = nullptr;
  return Finish();
}

} // namespace

bool PassRowsKept(const IntegrationContext* engine, const IntegrationState* state)
{
  const int last = std::max(EntryLimit(engine, state) - 1 - kEntryMargin, 0);
  return HoldsFirstAndLastRows(ActiveRowTable(engine), state->m_dEpoch, state->m_dStep, last);
}

int ProcessorCount()
{
  static const int count = AvailableProcessors();
  return count;
}

int FreeProcessorsOf(int processors, int runnable)
{
  // A count that could not be read says nothing about the load: taking the
  // machine as idle would start lock-stepped threads on busy processors,
  // which lose to the serial loop, while the serial loop loses little.
  if (runnable < 1)
    return 0;
  return std::clamp(processors - runnable, 0, std::max(processors - 1, 0));
}

int FreeProcessors(const IntegrationContext* engine)
{
  if (engine->m_options.m_nFreeProcessors >= 0)
    return engine->m_options.m_nFreeProcessors;
  return FreeProcessorsOf(ProcessorCount(), RunnableThreads());  // the calling thread among the runnable
}

bool WantsParallelRun(const IntegrationContext* engine, const IntegrationState* state, const double* output)
{
  if (state->m_chMode != kModeImprovement || state->m_nBodies < 1 || !output ||
      engine->m_bParallel != 1 || state->m_pRing || state->m_bWorker || ProcessorCount() <= 1)
    return false;
  const double h = std::fabs(state->m_dStep);
  if (!(h > 0.0))
    return false;
  const double span =
      std::max(std::fabs(state->m_dEpoch - state->m_dObsLast), std::fabs(state->m_dEpoch - state->m_dObsFirst));
  if (engine->m_options.m_dParallelFromSteps > 0.0)
    return span / h >= engine->m_options.m_dParallelFromSteps;
  // A pass of the nominal orbit alone goes parallel too: no body thread
  // shares it, but the producer takes the rows and their 1/ρ³ off the
  // calling thread (such passes, interleaved in one process: Apollo 17 %,
  // Eros 14 %, Apophis 6 % shorter by the median).
  //
  // Starting the threads and the ring costs about a millisecond: shorter
  // passes (2015 AB's weeks, the trial runs) stay serial, without reading
  // the machine's load for them.
  if (span / h < kParallelSteps)
    return false;
  // A pass whose planetary rows the row table already holds stays serial:
  // the producer would only copy them, and the threads' orbits go one
  // column a thread through the step, where the serial loop takes all of
  // them in one block of columns. Such are the passes of "自動" (and of the
  // empty step text, which measures its step alike) from the second call
  // on, whose fixed step keeps the passes' grid in the table. With every
  // processor declared free, threads cost 1.5-3.3 times the CPU of the
  // serial loop on them and ended later on 4 and 8 processors (Apollo,
  // Eros, Apophis, 2009 FD's whole file, on a machine other work kept busy);
  // on an idle one threads had lost too (Apollo 4.3 s against 3.3 s
  // serial, 2009 FD 4.75 s against 3.72 s, when the passes still computed
  // their rows). A pass that computes its rows keeps the producer's help.
  if (PassRowsKept(engine, state))
    return false;
  // Nor do the passes at the step the trial runs measured (the automatic
  // step) take threads where they compute their rows: measured on an idle
  // machine of eight processors, every one declared free, processes pinned
  // to four of them ran those passes as fast on threads as serially, and
  // pinned to all eight they ended later (medians of nine: Apollo 1.53 s
  // against 1.38 s, 2009 FD's whole file 1.61 s against 1.36 s). With two,
  // one processor besides the caller's, no pass goes parallel anyway.
  if (CurrentPass(engine).m_bPassStepMeasured)
    return false;
  // The threads go through the ring in lock step: one that waits for a
  // processor holds back the producer and, through it, every other, so on a
  // machine whose processors are busy with other work the parallel run lost
  // to the serial loop whatever the pass. The producer and a body thread
  // need a processor each besides the calling thread's.
  return FreeProcessors(engine) >= kParallelFreeProcessors;
}

int IntegrateParallel(IntegrationContext* engine, RunSink* sink, double* output, IntegrationState* state,
                      PassLoop serial)
{
  ParallelRun run(serial, engine, sink, output, state);
  return run.Run();
}

namespace {

// The last producer to end fixes the count and tells the bodies.
void EndProducer(PerturberRing* ring)
{
  if (std::atomic_ref<int>(ring->m_nProducersRunning).fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;
  ring->m_nFinalCount = RingLoad(ring->m_nProduced);
  RingStore(ring->m_bProducerEnded, 1);
  RaiseGeneration(ring);
}

} // namespace

int EphemerisProducerThread(PerturberRing* ring, int k)
{
  const double cpu0 = ThreadCpuSeconds();  // a kept thread's count goes on from its earlier tasks
  RaiseThreadPriority();
  const int n = ring->m_nAsteroidSet != 0 ? kPerturbers : 10;
  const char* mask = ring->m_nAsteroidSet != 0 ? "111111111111111" : "111111111100000";
  const int stride = ring->m_nProducers;
  JplScratch scratch;  // the process's record buffer stays the calling thread's
  std::chrono::steady_clock::duration computing{};
  int i = k, m = 0, spin = 0;
  bool failed = false;
  while (!failed && RingLoad(ring->m_nAbort) == 0 && i < RingLoad(ring->m_nFailedEntry)) {
    if (m < i - kRingLead) {
      m = SlowestBody(ring);
      if (m == kRingBodyDone)
        break;
      if (m < i - kRingLead) {
        HoldBack(spin);
        continue;
      }
    }
    spin = 0;
    // A batch stays within the lead and the entries the bodies can need.
    const int last = std::min(RingLoad(ring->m_nFailedEntry) - 1, m + kRingLead);
    double times[kPublishBatch];
    double rows[kPublishBatch][kPerturberRowCoordinates] = {};
    int count = 0;
    const auto before = std::chrono::steady_clock::now();
    for (; count < kPublishBatch && i + count * stride <= last; ++count) {
      const int e = i + count * stride;
      times[count] = EntryTime(ring, e);
      const int r = ring->m_pRowTable ? ring->m_pRowTable->Rows(ring->m_dEpoch, ring->m_dStep, times[count], 0.0, 1,
                                                                rows[count], &scratch, true)
                                      : JplBodiesForIntegratorWith(&scratch, times[count], 0.0, 1, mask, rows[count],
                                                                   ring->m_nAsteroidSet);
      if (r != 0) {
        // Not an abort: the margin runs a few steps beyond the last
        // observation's, which the file may not cover while every step a
        // body takes does. The entries before this one still come; a body
        // that needs this one fails as the serial pass would, once no
        // producer is left.
        LowerFailedEntry(ring, e);
        failed = true;
        break;
      }
    }
    computing += std::chrono::steady_clock::now() - before;
    for (int b = 0; b < count; ++b)
      WriteEntry(ring, i + b * stride, times[b], rows[b], n);
    i += count * stride;
    if (count > 0)
      PublishUpTo(ring, k, i);
  }
  RingProducerSlot& own = ring->m_producers[k];
  own.m_dEphSeconds = std::chrono::duration<double>(computing).count();
  own.m_dCpu = CpuSince(cpu0);
  EndProducer(ring);
  return 0;
}

int BodyWorkerThread(BodyWorkerArgs* args)
{
  const double cpu0 = ThreadCpuSeconds();
  IntegrationState* state = args->state;
  PerturberRing* ring = state->m_pRing;
  args->result = args->serial(args->engine, nullptr, args->output, state);
  if (args->result != 0)
    AbortPerturberRing(ring, args->result);
  RingStore(ring->m_progress[state->m_nSingleBody - 1].m_nNext, kRingBodyDone);
  const int ms = static_cast<int>(CpuSince(cpu0) * 1000.0);
  std::atomic_ref<int>(ring->m_nWorkerCpuMs).fetch_add(ms, std::memory_order_acq_rel);
  return 0;
}
