#pragma once
// The parallel integration of an improvement run's varied orbits. The
// calling (user-interface) thread integrates the nominal orbit and keeps the
// windows alive, other threads integrate the varied orbits (a pass of the
// nominal orbit alone has none), and one to three producer threads compute
// the perturber positions of every step into a shared ring, each with a
// planetary-file scratch of its own (producer k computes the
// entries k, k + K, ... of K producers). Every body reads the same entries,
// so the results equal those of the serial loop bit for bit.
// The ring itself and its reader are in engine/integrator/perturber_ring.h.
#include "engine/integrator/integration_state.h"
#include "engine/integrator/pass_range.h"
#include "engine/integrator/perturber_ring.h"

struct IntegrationContext;
struct ObservationRecord;
class RunSink;

// What a body thread is given and gives back.
struct BodyWorkerArgs {
  PassLoop serial;
  IntegrationContext* engine;
  IntegrationState* state;  // the thread's own copy of the run's record
  double* output;           // the improvement run's output array
  int result;               // IntegrateSerial's result
};

// The run with the varied orbits on threads, each body and the fallback
// with serial (the drivers' IntegrateSerial). The result as IntegrateSerial
// gives it (0, -1, -2, -9 or a body's own code), or that of the serial
// fallback when the ring or a thread cannot be had. Statistics are added
// to the engine's m_nRingEntries, m_dEphSeconds, m_dProducerCpu,
// m_dWorkerCpu and m_dCallerCpu.
int IntegrateParallel(IntegrationContext* engine, RunSink* sink, double* output, IntegrationState* state,
                      PassLoop serial);

// Whether the engine's row table already holds the planets' rows of the
// pass the state begins: those of its first step and of its farthest
// observation's step.
bool PassRowsKept(const IntegrationContext* engine, const IntegrationState* state);

// Producer k of the ring's K: the entries k, k + K, ... until the run's
// end, an abort, or every body done. 0.
int EphemerisProducerThread(PerturberRing* ring, int k);
// One thread's bodies: the serial loop on its copy; a failure aborts the ring. 0.
int BodyWorkerThread(BodyWorkerArgs* args);

// Processors this process may run on, read once (at least 1).
int ProcessorCount();

// Processors besides the calling thread's that no other work is running or
// waiting on at this moment (the option's count when set), 0 .. processors - 1.
int FreeProcessors(const IntegrationContext* engine);
// The same from the processors and the system's runnable threads (the
// calling thread among them); an unknown count (below 1) is taken as a
// busy machine: 0.
int FreeProcessorsOf(int processors, int runnable);

// Whether StartAndIntegrate hands this run to the parallel integration:
// an improvement run with an output array and varied orbits (with
// m_dParallelFromSteps set, also the nominal orbit alone), parallel runs
// allowed, not nested, more than one processor, and a pass of at least
// 5,000 steps (the farther observation's distance from the epoch over h)
// with two processors free of other work; with m_dParallelFromSteps set,
// passes of that many steps whatever the load.
bool WantsParallelRun(const IntegrationContext* engine, const IntegrationState* state, const double* output);
