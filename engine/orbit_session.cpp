#include "engine/orbit_session.h"

#include <cstdlib>

#include "engine/integrator/close_approach.h"
#include "engine/orbit_engine.h"
#include "engine/run_preparation.h"

OrbitSession::OrbitSession() : m_pDetClass(new DetClass), m_pEngine(new OrbitEngine) {
  ResetOrbitEngine(*m_pEngine, *m_pEngine, *m_pEngine, m_pDetClass);
  m_pEngine->m_nCalcState = 0;
  m_pEngine->m_bPerturbations = 0;
  m_pEngine->m_state.m_bAsteroid = 0;
  m_pEngine->m_dStopResidual = kNoStopResidual;
}

OrbitSession::~OrbitSession() {
  std::free(m_pDetClass->m_pOrbObs);
  std::free(m_pDetClass->m_pStations);
  delete m_pEngine->m_state.m_pApproach;
  m_pEngine->m_state.m_pApproach = nullptr;
  delete m_pDetClass;
  delete m_pEngine;
}

IntegrationContext& OrbitSession::Context() const { return *m_pEngine; }

FitState& OrbitSession::Fit() const { return *m_pEngine; }

BusyState& OrbitSession::Busy() const { return *m_pEngine; }
