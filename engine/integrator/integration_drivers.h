#pragma once
// How an integration run is driven: the initial states of the nominal and
// varied orbits, the start of a run with its approach check, the serial loop
// with the light-time interpolation at the observation times (improvement
// runs, mode 'N'), and IntegrateOrbit for calculation runs (mode 'C') with
// its restarts and run report.
#include "engine/integrator/integration_state.h"
#include "engine/integrator/parallel_integration.h"
#include "engine/integrator/pass_request.h"
#include "engine/integrator/pass_range.h"

struct IntegrationContext;
class RunSink;
struct ObservationRecord;

// A run never starts with a step of 0 or one that is not finite: it would
// never reach its end.
inline constexpr const char* kMsgUnusableStep = "積分間隔が0か数値でないため計算を中止しました。";

// Heliocentric states at t of count orbits from elements T, peri, node,
// incl, q, e; orbit i = 1..6 adds variations[i - 1] to element i - 1.
// 0, or -1 when a solver does not converge.
int ComputeInitialStates(double t, int count, const double elements[6], const double variations[6],
                         double positions[3][kColumnStride], double velocities[3][kColumnStride]);

// The perturbers at the window's 11 points from `start` at step h into
// m_dPert, by GetPerturberPositions with the engine's asteroid set, cache
// and row table (for a run whose epoch is epoch). 0, or non-zero (no cache,
// or the reader's code) with m_dPert as it was.
int WindowPerturberPositions(IntegrationContext* engine, IntegrationState* state, double start, double h, double epoch);

// Initial states, start-up and approach check, then the loop over the
// varied orbits the last pass did not already integrate (IntegrateReusing).
// Result of the loop, or -3 initial states failed, -2
// start-up perturbers failed, -1 start-up failed or a step of 0 or not
// finite (kMsgUnusableStep), 3 restart asked by the approach check. output:
// kVariedResidualStride doubles per observation, or null.
int StartAndIntegrate(IntegrationContext* engine, RunSink* sink, double* output, IntegrationState* state);
// The same for one pass the fit asks for: the request holds for this call
// only (the context's m_pPass), and the context is left as it was.
int StartAndIntegrate(IntegrationContext* engine, const PassRequest& pass, RunSink* sink, double* output,
                      IntegrationState* state);

// The loop on one thread; at an observation out of the fit only the nominal
// orbit is interpolated (all orbits when the engine's m_bReuseWork is 0).
// With the state's slots mapped, each slot's residuals go to its body's entries.
// 0 done, 3 restart, -1 interpolation failed or a
// bookkeeping failure, -2 step failed, -9 cancelled or aborted, 4 impact.
int IntegrateSerial(IntegrationContext* engine, RunSink* sink, double* output, IntegrationState* state);

// The loop of a started run over the state's bodies (or slots): the
// parallel integration where WantsParallelRun chooses it, else IntegrateSerial.
int IntegratePassLoop(IntegrationContext* engine, RunSink* sink, double* output, IntegrationState* state);

// Residuals of bodies first..end-1 at one observation, light time iterated,
// from the degree-5 interpolation over window points 3..8 around tMid (the
// time of point 5). Body 0 writes into the observation (residuals and
// heliocentric distance), body b ≥ 1 into outputs[b - 1] and outputs[b + 9].
// 0, or -1 when the light time does not settle.
int InterpolateObservation(double tMid, int firstBody, int endBody, double h, ObservationRecord* obs,
                           double* outputs, const double positions[kWindowPoints][3][kColumnStride]);

// A calculation run from m_el at m_dEpoch to m_dEnd with step control and
// restarts; m_el holds the elements at the end (or at the stop distance).
// 0, -1, -9, or the last code of StartAndIntegrate (4, -2, -3, and 3 after
// 100000 restarts). An attached impact-tracker set is finished however the
// run ends. What the run shows goes to sink (run_sink.h); with none, only
// its end goes to the engine's observer, as the observer's own result.
int IntegrateOrbit(IntegrationContext* engine, RunSink* sink, double* unused, IntegrationState* state);

