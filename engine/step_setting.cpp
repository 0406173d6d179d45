#include "engine/step_setting.h"

#include <cmath>

#include "data/step_texts.h"
#include "engine/auto_step.h"
#include "engine/integrator/integration_state.h"
#include "platform/numbers.h"

// An empty or unreadable text would give a step of 0 and a run that never
// ends: it means the automatic step.
double StepDaysOfText(const std::string& text) {
  for (const StepChoice& c : kStepChoices)
    if (text == c.text) return c.days;
  if (text == kStepAutomatic) return 0.0;
  const double x = std::fabs(StringToDouble(text));
  return std::isfinite(x) && x > 0.0 ? x : 0.0;
}

int ApplyStepText(const std::string& text, IntegrationState* state) {
  return ApplyStepDays(StepDaysOfText(text), state);
}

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
