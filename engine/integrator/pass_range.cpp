#include "engine/integrator/pass_range.h"

#include "engine/integrator/observation_list.h"
#include "engine/integrator/orbit_engine.h"

void ObservationPassRange(const OrbitEngine* engine, int& first, int& last)
{
  first = engine->m_nPassFirst;
  last = engine->m_nPassLast;
  if (last >= first)
    return;
  if (engine->m_bApophis) {
    first = engine->m_nFirstObs;
    last = engine->m_nLastObs;
  } else {
    first = 0;
    last = engine->m_pObservations ? engine->m_pObservations->m_nObsCount - 1 : -1;
  }
}
