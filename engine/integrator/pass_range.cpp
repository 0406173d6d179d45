/*
 * Chooses a pass's observations: the pass request's range when it is not empty, else the
 * Apophis-mode range or the whole list.
 */
#include "engine/integrator/pass_range.h"

#include "engine/integrator/observation_list.h"
#include "engine/integrator/integration_context.h"
#include "engine/integrator/pass_request.h"

void ObservationPassRange(const IntegrationContext* engine, int& first, int& last)
{
  const PassRequest& pass = CurrentPass(engine);
  first = pass.m_nPassFirst;
  last = pass.m_nPassLast;
  if (last >= first)
    return;
  if (engine->m_settings.m_bApophis) {
    first = engine->m_settings.m_nFirstObs;
    last = engine->m_settings.m_nLastObs;
  } else {
    first = 0;
    // With no list this gives 0..-1, an empty range.
    last = engine->m_pObservations ? engine->m_pObservations->m_nObsCount - 1 : -1;
  }
}
