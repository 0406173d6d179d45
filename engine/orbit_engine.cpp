#include "engine/orbit_engine.h"

#include <cstdlib>
#include <new>

#include "engine/engine_parts.h"
#include "engine/integrator/force_model.h"
#include "engine/observation_set.h"
#include "platform/ui_services.h"

OrbitEngine::OrbitEngine() { m_pHeartbeat = &m_heartbeat; }

OrbitEngine* InitOrbitEngine(OrbitEngine* engine) {
  EngineClock* clock = engine->m_pClock;
  RunObserver* observer = engine->m_pObserver;
  engine->~OrbitEngine();
  new (engine) OrbitEngine();
  engine->SetClock(clock);
  engine->m_pObserver = observer;
  return engine;
}

int ResetOrbitEngine(OrbitEngine* engine, ObservationList* observations) {
  engine->m_settings.m_bNonGrav = 0;
  engine->m_settings.m_bNonGravA3 = 0;
  engine->m_settings.m_nNonGravModel = 0;
  engine->m_bCovarianceValid = 0;
  engine->m_pCancelDlg = nullptr;
  engine->m_hCancelDlg = nullptr;
  engine->m_pObservations = observations;
  if (!engine->m_pPerturberCache) {
    engine->m_pPerturberCache =
        static_cast<double*>(std::calloc(kPerturberCacheRows * kPerturberRowDoubles, sizeof(double)));
    if (!engine->m_pPerturberCache) return -1;
  }
  return 0;
}

void SetupIntegrationState(OrbitEngine* engine, IntegrationState* state)
{
  PrepareRunState(engine, state);
  engine->m_dDamping = 1.0;
  engine->m_bHaveSaved = 0;
  engine->m_bCorrectionStopped = 0;
  engine->m_bDampingActive = 0;
  engine->m_bNonlinearReduced = 0;
}

BusyState* BusyPart(OrbitEngine* engine) { return engine; }

const BusyState* BusyPart(const OrbitEngine* engine) { return engine; }

FitState* FitPart(OrbitEngine* engine) { return engine; }

const IntegrationContext* ContextPart(const OrbitEngine* engine) { return engine; }
