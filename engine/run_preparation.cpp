/*
 * Readies the engine's shared state. After a load, ResetOrbitEngine clears the force and
 * covariance flags and attaches the observations; before each run, SetupIntegrationState prepares
 * the run's state and clears the fit's correction history.
 */
#include "engine/run_preparation.h"

#include <cstdlib>

#include "engine/busy_state.h"
#include "engine/fit_state.h"
#include "engine/integrator/force_model.h"
#include "engine/integrator/integration_context.h"

int ResetOrbitEngine(IntegrationContext& context, FitState& fit, BusyState& busy, ObservationList* observations) {
  context.m_settings.m_bNonGrav = 0;
  context.m_settings.m_bNonGravA3 = 0;
  context.m_settings.m_nNonGravModel = 0;
  fit.m_bCovarianceValid = 0;
  busy.m_pCancelDlg = nullptr;
  busy.m_hCancelDlg = nullptr;
  context.m_pObservations = observations;
  // The cache is allocated only when the pointer is null, so a later reset keeps the existing
  // cache and its contents; calloc zeroes it the first time.
  if (!context.m_pPerturberCache) {
    context.m_pPerturberCache =
        static_cast<double*>(std::calloc(kPerturberCacheRows * kPerturberRowDoubles, sizeof(double)));
    if (!context.m_pPerturberCache) return -1;
  }
  return 0;
}

void SetupIntegrationState(IntegrationContext& context, FitState& fit, IntegrationState* state) {
  PrepareRunState(&context, state);
  fit.m_dDamping = 1.0;
  fit.m_bHaveSaved = 0;
  fit.m_bCorrectionStopped = 0;
  fit.m_bDampingActive = 0;
  fit.m_bNonlinearReduced = 0;
}
