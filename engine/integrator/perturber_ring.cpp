#include "engine/integrator/perturber_ring.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/integrator/integration_context.h"
#include "platform/threads.h"

namespace {

constexpr int kSeenAhead = 256;            // a body goes on at once when the producer is this far ahead
constexpr int kJustAheadRounds = 4;        // ... or after this many waits when it is ahead at all
constexpr int kBodyWaitMs = 5;
constexpr int kSpinAhead = 32;             // a spinning body goes on once the producer is this far ahead
constexpr int kSpinChecks = 256;           // looks at the produced count before a body sleeps instead
constexpr int kPausesPerCheck = 8;

// Sleeps until the generation moves on from g (or kBodyWaitMs pass).
void SleepOnGeneration(PerturberRing* ring, int g)
{
  std::atomic_ref<int> sleepers(ring->m_nSleepers);
  sleepers.fetch_add(1, std::memory_order_seq_cst);
  if (std::atomic_ref<int>(ring->m_nGeneration).load(std::memory_order_seq_cst) == g)
    WaitOnWord(&ring->m_nGeneration, g, kBodyWaitMs);
  sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

} // namespace

void AbortPerturberRing(PerturberRing* ring, int status)
{
  int expected = 0;
  std::atomic_ref<int>(ring->m_nStatus).compare_exchange_strong(expected, status, std::memory_order_acq_rel);
  RingStore(ring->m_nAbort, 1);
  WakeAllOnWord(&ring->m_nGeneration);
}

const double* RingPerturberCubes(const IntegrationState* state)
{
  if (!state->m_pRing || state->m_nRingIndex < 1)
    return nullptr;
  return state->m_pRing->m_pEntries[(state->m_nRingIndex - 1) % kRingEntries] + kRingCoordinates;
}

bool PerturberRingAborted(const IntegrationState* state)
{
  return state->m_pRing && RingLoad(state->m_pRing->m_nAbort) != 0;
}

namespace {

// The produced count once it is kSpinAhead past entry i (or past i at all
// when the producers have ended), looked at for a few tens of microseconds;
// 0 when it is not. A body that has caught up with the producer often
// finds it only a few entries ahead, and a sleep with its wake cost more
// than computing them takes.
int SpinForEntries(PerturberRing* ring, int i)
{
  for (int check = 0; check < kSpinChecks; ++check) {
    const int p = RingLoad(ring->m_nProduced);
    const bool ended = RingLoad(ring->m_bProducerEnded) != 0;
    if (p - i >= kSpinAhead || (p > i && ended))
      return p;
    if (ended || RingLoad(ring->m_nAbort) != 0)
      return 0;
    for (int k = 0; k < kPausesPerCheck; ++k)
      SpinPause();
  }
  return 0;
}

} // namespace

int ReadPerturberRing(IntegrationState* state)
{
  PerturberRing* ring = state->m_pRing;
  const int i = state->m_nRingIndex;
  if (i % kRingProgressSteps == 0)
    RingStore(ring->m_progress[state->m_nSingleBody - 1].m_nNext, i);
  if (i >= state->m_nRingSeen)
    state->m_nRingSeen = std::max(state->m_nRingSeen, SpinForEntries(ring, i));
  if (i >= state->m_nRingSeen) {
    for (int round = 0;; ++round) {
      const int g = RingLoad(ring->m_nGeneration);
      const int p = RingLoad(ring->m_nProduced);
      // Once the producer has ended no generation follows: waiting for one
      // would stall every body at the end of each pass.
      if (p - i >= kSeenAhead || (p > i && (round >= kJustAheadRounds || RingLoad(ring->m_bProducerEnded) != 0))) {
        state->m_nRingSeen = p;
        break;
      }
      if (RingLoad(ring->m_nAbort) != 0)
        return -1;
      if (RingLoad(ring->m_bProducerEnded) != 0 && RingLoad(ring->m_nProduced) <= i) {
        AbortPerturberRing(ring, kEnginePerturbersFailed);
        return -1;
      }
      SleepOnGeneration(ring, g);
    }
  }
  const int slot = i % kRingEntries;
  if (ring->m_pTimes[slot] != state->m_dTime) {
    AbortPerturberRing(ring, kEngineFailed);
    return -1;
  }
  // The entry's rows of fifteen coordinates go into the newest point's
  // padded rows: copies of a fixed size, not of a count known at run time.
  const double* entry = ring->m_pEntries[slot];
  if (ring->m_nAsteroidSet != 0)
    for (int c = 0; c < 3; ++c)
      std::memcpy(state->m_dPert[10][c], entry + c * kPerturbers, sizeof(double) * kPerturbers);
  else
    for (int c = 0; c < 3; ++c)
      std::memcpy(state->m_dPert[10][c], entry + c * kPerturbers, sizeof(double) * 10);
  state->m_nRingIndex = i + 1;
  return 0;
}
