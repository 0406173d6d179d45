#pragma once
// The engine context of one orbit-determination view, as one object while
// the files move to the parts they use: what the integrator runs on
// (engine/integrator/integration_context.h), what the fit found
// (engine/fit_state.h) and the busy guard (engine/busy_state.h), with the
// view's observations. It hands its runs itself as their heartbeat.
#include <string>

#include "engine/busy_state.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"

class DetClass;

struct OrbitEngine : IntegrationContext, FitState, BusyState, private RunHeartbeat {
  OrbitEngine();  // as InitOrbitEngine
  OrbitEngine(const OrbitEngine&) = delete;
  OrbitEngine& operator=(const OrbitEngine&) = delete;

  DetClass* m_pDet = nullptr;     // the view's observations (m_pObservations is the same set as the runs read it)

private:
  int PollCancel() override;
  void PumpBetweenObservations() override;
  const char* CancelText() const override;
  bool RunsQuiet() const override;
};

// ---- life cycle ----
// Rebuilds the engine as constructed: empty texts, zeroed state with the
// shared geocentric track attached, standard variation amounts, flags as
// documented on the members. Returns the engine.
OrbitEngine* InitOrbitEngine(OrbitEngine* engine);
// Non-gravitational forces off, model 0, covariance invalid, no cancel
// dialog, m_pDet = det and m_pObservations = observations (the same set:
// engine/observation_set.h has the call with the set alone); allocates the
// zeroed perturber cache once.
// 0, or -1 when the cache cannot be allocated (the pointer stays null).
int ResetOrbitEngine(OrbitEngine* engine, DetClass* det, ObservationList* observations);
// ResetOrbitEngine with the set as the engine's observations too.
int ResetOrbitEngine(OrbitEngine* engine, DetClass* det);

// The integrator's state preparation (PrepareRunState) with the fit's
// correction history cleared: damping 1, no saved elements, the correction
// neither stopped nor damped nor reduced.
void SetupIntegrationState(OrbitEngine* engine, IntegrationState* state);

// The scan's own command through the busy test: set for the life of the
// object, used up by the first BeginBusyCommand.
class ScanOwnCall {
public:
  explicit ScanOwnCall(OrbitEngine* engine) : m_pEngine(engine) { m_pEngine->m_bScanOwnCall = 1; }
  ~ScanOwnCall() { m_pEngine->m_bScanOwnCall = 0; }
  ScanOwnCall(const ScanOwnCall&) = delete;
  ScanOwnCall& operator=(const ScanOwnCall&) = delete;

private:
  OrbitEngine* m_pEngine;
};
// True while the automatic procedures run the engine quiet (no window text,
// no log appends, no element display).
inline bool EngineRunsQuiet(const OrbitEngine& engine) {
  return engine.m_bAutoRunning == 1 && engine.m_bAutoStop == 1;
}
