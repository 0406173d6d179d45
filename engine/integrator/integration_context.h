#pragma once
// What the integrator reads and writes during a run of one orbit
// determination: its own integration state, the perturber cache and the
// planetary rows, the varied orbits kept between passes, the force-model
// settings of the runs, the run options and statistics, the clock, the run's
// observation list and observer, and the notes and texts a run leaves. The
// fit's state and the busy guard are not here (engine/fit_state.h,
// engine/busy_state.h): a run reaches the windows and the cancel check only
// through the heartbeat its holder hands it (run_heartbeat.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "astro/perturber_row_table.h"
#include "data/run_notes.h"

#include "engine/integrator/engine_clock.h"
#include "engine/integrator/integration_state.h"
#include "engine/integrator/run_heartbeat.h"
#include "engine/integrator/run_settings.h"
#include "engine/integrator/run_sink.h"

class ResidualCutoff;
class RunObserver;
struct PassRequest;
struct ObservationList;

// The varied orbits of the last improvement pass each way, as the engine
// holds them (engine/integrator/varied_orbit_memo.cpp keeps and frees them).
struct VariedOrbitMemo;
struct VariedOrbitMemoDeleter {
  void operator()(VariedOrbitMemo* memo) const;
};
using VariedOrbitMemoPtr = std::unique_ptr<VariedOrbitMemo, VariedOrbitMemoDeleter>;

// Run codes of the engine's operations.
enum EngineResult : int {
  kEngineDone = 0,
  kEngineRunFinished = 1,
  kEngineContinue = 2,
  kEngineRestart = 3,
  kEngineImpact = 4,
  kEngineRedoStep = 5,
  kEngineFailed = -1,            // failure with a message (also: busy, from BeginBusy)
  kEnginePerturbersFailed = -2,  // perturber positions could not be had
  kEngineInitialStatesFailed = -3,
  kEngineDoubtfulOrbit = -4,     // the automatic improvement's orbit fits too few observations, or too loosely
  kEngineUndeterminedOrbit = -5, // the automatic improvement's orbit has no more numbers than unknowns
  kEngineCancelled = -9,
};

inline constexpr int kPerturberCacheRows = 11;
inline constexpr int kPerturberRowDoubles = 46;           // time + 45 coordinates

// How the engine may spread its work over threads; tests and benchmarks
// set them, the program keeps the defaults.
struct EngineRunOptions {
  int m_nParallelThreads = 0;  // at most this many integrating threads, the calling thread included (0: the processors)
  int m_nFailThreadStart = -1; // the thread start with this index fails as if the system refused it (0 the producer,
                               // 1.. the body threads in order); -1 none
  double m_dParallelFromSteps = 0.0;  // passes of at least this many steps go parallel (0: the measured rule's)
  int m_nFreeProcessors = -1;  // processors the rule takes as free of other work (-1: as the system counts them)
  int m_nParallelProducers = 0;  // producers of the ring's perturber positions, at most 3 (0: as free processors allow)
};

struct IntegrationContext {
  IntegrationContext();   // the state with the shared geocentric track attached
  ~IntegrationContext();  // frees the perturber cache
  IntegrationContext(const IntegrationContext&) = delete;
  IntegrationContext& operator=(const IntegrationContext&) = delete;

  IntegrationState m_state{};     // the view's own runs; copied whole by callers that need a separate run
  double* m_pPerturberCache = nullptr;  // 11 rows of (time, 45 coordinates); owned, zeroed at allocation
  RunSettings m_settings;        // the force model and observation range of every run
  int m_nAsteroidMisses = 0;      // steps of the last run without an asteroid position
  int m_bParallel = 1;            // parallel integration of the varied orbits allowed
  EngineRunOptions m_options;     // its thread limit and the thread-start seam
  int m_bReuseWork = 1;           // an improvement skips what nobody reads and reuses what it has (0: all afresh, the same
                                  // results; kept to prove that)
  std::unique_ptr<PerturberRowTable> m_pRowTable;  // planetary rows of the improvement's runs, kept between calls
  int m_bRowTableActive = 0;      // an improvement call runs: its runs take their planetary rows through m_pRowTable
  VariedOrbitMemoPtr m_pVariedMemo;  // the varied orbits of the last improvement pass each way
  int m_nRingEntries = 0;         // perturber entries produced by parallel runs, summed
  double m_dEphSeconds = 0, m_dProducerCpu = 0, m_dWorkerCpu = 0, m_dCallerCpu = 0;  // parallel statistics, s
  int m_nPerturberEvaluations = 0;
  std::string m_strMessage;       // last message or error text
  CollisionReport m_collisions;   // the collisions the last run met
  RunReport m_runReport;          // the last run's notes (its start, step changes, perturbers, smallest step)
  // The steps the state-varied orbits of the last pass really started with
  // (x, y, z AU; vx, vy, vz AU/day), for the fit's normal equations.
  double m_dStateStep[6] = {};
  ObservationList* m_pObservations = nullptr;  // the observations as the integration runs read them

  // The request of the pass being integrated: handed to StartAndIntegrate,
  // held for that call only (null: none, the whole observation range).
  const PassRequest* m_pPass = nullptr;
  // Pumps the windows and answers the cancel check during a run; set by the
  // holder (null: nobody pumps, nothing cancels, nothing is quiet).
  RunHeartbeat* m_pHeartbeat = nullptr;
  // Set by a caller that needs a run's residuals only up to a bound: the
  // run on the calling thread then ends as a cancelled one once the bound is
  // passed (null: every run goes to its end).
  ResidualCutoff* m_pResidualCutoff = nullptr;
  // The clock of the busy guard and the progress display (null: the system
  // clock).
  EngineClock* m_pClock = nullptr;
  // What the runs that take only this engine report goes to (the element
  // texts of an integration, moving the epoch, the impact probability): set
  // by the object that owns the engine, or by a run's caller; null: nobody.
  RunObserver* m_pObserver = nullptr;
};

// The row table the engine's runs take their planetary rows through: while
// an improvement call runs with m_bReuseWork and without asteroids; else null.
inline PerturberRowTable* ActiveRowTable(const IntegrationContext* engine) {
  return engine->m_bRowTableActive && engine->m_bReuseWork && engine->m_settings.m_nAsteroidSet == 0
             ? engine->m_pRowTable.get()
             : nullptr;
}

// The request of the pass being integrated, or the empty request.
const PassRequest& CurrentPass(const IntegrationContext* engine);

// ---- the heartbeat of a run ----
// Every long loop of a run: the holder's pump and cancel check. 1 when
// cancel was asked for.
inline int PollRunCancel(IntegrationContext* engine) {
  return engine->m_pHeartbeat ? engine->m_pHeartbeat->PollCancel() : 0;
}
// True while the holder's automatic procedures run the engine quiet (no
// window text, no log appends, no element display).
inline bool RunIsQuiet(const IntegrationContext& engine) {
  return engine.m_pHeartbeat && engine.m_pHeartbeat->RunsQuiet();
}
// The common cancel path of the engine's loops: m_strMessage = the
// heartbeat's cancel text, handed to the sink as the run's stop when one is
// given. Returns kEngineCancelled.
int EndWithCancel(IntegrationContext* engine, RunSink* sink);

// The progress share and the time and step of the run to the state's
// attached progress, at most every 200 ms.
void ShowIntegrationProgress(IntegrationContext* engine, IntegrationState* state);
