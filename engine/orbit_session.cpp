/*
 * Creates one session: allocates the observation set and the engine parts, resets the engine on
 * that set, then sets its defaults. The accessors return the parts by reference, and the
 * destructor frees the observation and station buffers and the approach record before deleting
 * both objects.
 */
#include "engine/orbit_session.h"

#include <cstdlib>

#include "engine/engine_parts.h"
#include "engine/integrator/close_approach.h"
#include "engine/run_preparation.h"

OrbitSession::OrbitSession() : m_pDetClass(new DetClass), m_pParts(new EngineParts) {
  ResetOrbitEngine(m_pParts->context, m_pParts->fit, m_pParts->busy, m_pDetClass);
  // These come after the reset, so they replace whatever ResetOrbitEngine left in those fields.
  m_pParts->fit.m_nCalcState = 0;
  m_pParts->fit.m_bPerturbations = 0;
  m_pParts->context.m_state.m_bAsteroid = 0;
  m_pParts->fit.m_dStopResidual = kNoStopResidual;
}

OrbitSession::~OrbitSession() {
  std::free(m_pDetClass->m_pOrbObs);
  std::free(m_pDetClass->m_pStations);
  // The approach record hangs off the context's state, so it must be deleted before m_pParts.
  delete m_pParts->context.m_state.m_pApproach;
  m_pParts->context.m_state.m_pApproach = nullptr;
  delete m_pDetClass;
  delete m_pParts;
}

void OrbitSession::SetClock(EngineClock* clock) { m_pParts->SetClock(clock); }

IntegrationContext& OrbitSession::Context() const { return m_pParts->context; }

FitState& OrbitSession::Fit() const { return m_pParts->fit; }

BusyState& OrbitSession::Busy() const { return m_pParts->busy; }
