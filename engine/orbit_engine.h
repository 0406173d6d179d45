#pragma once
// The engine context of one orbit-determination view, as one object while
// the files move to the parts they use: what the integrator runs on
// (engine/integrator/integration_context.h), what the fit found
// (engine/fit_state.h) and the busy guard (engine/busy_state.h). It hands
// its runs the heartbeat of its busy guard. It holds no link to the
// observation set beyond the one its runs read (m_pObservations): a
// function that needs the set as well is handed it, or the session.
#include <string>

#include "engine/busy_heartbeat.h"
#include "engine/busy_state.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"

struct OrbitEngine : IntegrationContext, FitState, BusyState {
  OrbitEngine();  // as InitOrbitEngine
  OrbitEngine(const OrbitEngine&) = delete;
  OrbitEngine& operator=(const OrbitEngine&) = delete;

  // The clock of the runs' progress and of the busy guard (null: the system clock).
  void SetClock(EngineClock* clock) {
    m_pClock = clock;
    m_pBusyClock = clock;
  }

private:
  BusyHeartbeat m_heartbeat{*this, *this};  // handed to the runs as m_pHeartbeat
};

// ---- life cycle ----
// Rebuilds the engine as constructed: empty texts, zeroed state with the
// shared geocentric track attached, standard variation amounts, flags as
// documented on the members. Returns the engine.
OrbitEngine* InitOrbitEngine(OrbitEngine* engine);
// Non-gravitational forces off, model 0, covariance invalid, no cancel
// dialog, the runs on observations; allocates the zeroed perturber cache
// once. 0, or -1 when the cache cannot be allocated (the pointer stays null).
int ResetOrbitEngine(OrbitEngine* engine, ObservationList* observations);

// The integrator's state preparation (PrepareRunState) with the fit's
// correction history cleared: damping 1, no saved elements, the correction
// neither stopped nor damped nor reduced.
void SetupIntegrationState(OrbitEngine* engine, IntegrationState* state);

// True while the automatic procedures run the engine quiet (no window text,
// no log appends, no element display).
inline bool EngineRunsQuiet(const OrbitEngine& engine) { return RunsQuiet(engine, engine); }
