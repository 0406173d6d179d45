#include "engine/step_setting.h"

#include <cmath>

#include "engine/auto_step.h"
#include "engine/integrator/integration_state.h"
#include "platform/numbers.h"

int ApplyStepDays(double days, IntegrationState* state) {
  double x = days;
  const bool automatic = x == 0.0;
  if (automatic) x = CTessaruneLib::AutoIntegrationStep(state);
  state->m_bStepControlWanted = automatic ? 1 : 0;
  state->m_nStepClass = x >= 1.0 ? 0 : x >= 0.5 ? 1 : x >= 0.25 ? 2 : 3;
  state->m_dStep = x * state->m_dDirection;
  state->m_dStep2 = state->m_dStep * state->m_dStep;
  return 0;
}
