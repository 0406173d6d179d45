#pragma once
// The ring of perturber positions that a parallel run's producers fill and
// every body of the run reads, one entry a step: its layout and the reader's
// side (the step reads its positions here; engine/integrator/
// parallel_integration.* makes the ring and runs the producers).
//
// Shared words are read and written only through std::atomic_ref; each sits
// on a cache line of its own. The entries and times of the ring are plain
// data, published by the release store of the produced count and released
// for overwriting by each body's release store of its progress.
#include <atomic>

#include "engine/integrator/integration_state.h"

class PerturberRowTable;

// The lead lets a body that loses its processor for a while (a hypervisor
// or another program takes it) fall behind by some 1.5 ms of steps before
// the producer, and with it every other body, waits for it: with 4096 the
// calling thread of Eros's parallel passes spent a fifth of them waiting.
inline constexpr int kRingEntries = 8192;         // entries of the ring (step i at slot i mod 8192)
inline constexpr int kRingLead = 8191;            // the producer's largest lead over the slowest body
inline constexpr int kRingBodyDone = 0x7fffffff;  // progress of a finished or absent body
inline constexpr int kRingCoordinates = 3 * kPerturbers;
inline constexpr int kRingEntryDoubles = kRingCoordinates + kPerturbers;  // the coordinates, then each 1/ρ³

inline constexpr int kMaxProducers = 3;

struct alignas(64) RingProgressSlot {
  int m_nNext;  // next step index of the body whose slot this is, published every 64 steps
};

// A producer's own words: its next entry (published after each entry) and
// its statistics, summed by the caller once the threads are joined.
struct alignas(64) RingProducerSlot {
  int m_nNext;            // the next entry this producer computes
  double m_dEphSeconds;   // time spent computing entries, s
  double m_dCpu;          // CPU seconds of the thread in this run
};

struct alignas(64) PerturberRing {
  double (*m_pEntries)[kRingEntryDoubles];  // [8192]: x of the 15 perturbers, then y, then z (AU, heliocentric), then 1/ρ³
  double* m_pTimes;                         // [8192]: time of each slot's entry, JD TT
  int m_nBodies;                            // bodies n of the run
  double m_dStart;                          // epoch + 5h: entry i is for start + (i + 1) h
  double m_dEpoch;                          // the run's epoch: entry i is for NewestPointTime(epoch, i + 1, h)
  double m_dStep;                           // h, days
  int m_nAsteroidSet;                       // the engine's set: 15 perturbers when not 0, else 10
  PerturberRowTable* m_pRowTable;           // the engine's active row table, or null (used by the producer alone)
  int m_nEntryLimit;                        // entries the run can use (the last observation's step + margin)
  int m_nFailedEntry;                       // the first entry a producer could not compute (m_nEntryLimit: none)
  int m_nProducers;                         // producers K of the run, 1 to kMaxProducers
  int m_nFinalCount;                        // entries produced, stored when the last producer ends
  int m_nWorkerCpuMs;                       // CPU milliseconds of the body threads, summed atomically
  alignas(64) int m_nProduced;              // entries 0 .. m_nProduced - 1 all produced
  int m_bProducerEnded;                     // 1 once no producer produces more
  int m_nProducersRunning;                  // producers not yet ended
  RingProducerSlot m_producers[kMaxProducers];
  alignas(64) int m_nGeneration;            // raised every 512 entries and at the end; bodies wait on it
  int m_nSleepers;                          // bodies asleep on m_nGeneration (or about to be)
  alignas(64) int m_nAbort;                 // 1 tells every thread to stop
  alignas(64) int m_nStatus;                // 0, or the first failure (set once)
  alignas(64) int m_nRunning;               // threads of the run still running; the caller waits on it
  RingProgressSlot m_progress[kMaxBodies];  // by the first body of each thread's group
};

// Steps between two publications of a body's progress.
inline constexpr int kRingProgressSteps = 64;

// A shared word of the ring, loaded with acquire and stored with release ordering.
inline int RingLoad(int& word)
{
  return std::atomic_ref<int>(word).load(std::memory_order_acquire);
}
inline void RingStore(int& word, int value)
{
  std::atomic_ref<int>(word).store(value, std::memory_order_release);
}

// Keeps the first failure in the status word, then tells every thread to stop.
void AbortPerturberRing(PerturberRing* ring, int status);
// The step's perturber positions from the ring into point 10 of m_dPert,
// waiting for the producer when needed: 0, or -1 on abort, on a time that
// does not match m_dTime (status -1) or when the producer ended short (-2).
int ReadPerturberRing(IntegrationState* state);
// The 1/ρ³ of each perturber in the entry the state read last, or null
// without a ring: computed once by the producer rather than by every thread.
const double* RingPerturberCubes(const IntegrationState* state);
// True when the state has a ring and the ring was aborted.
bool PerturberRingAborted(const IntegrationState* state);
