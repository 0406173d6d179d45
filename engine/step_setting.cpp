#include "engine/step_setting.h"

#include <cmath>

#include "data/step_texts.h"
#include "engine/auto_step.h"
#include "engine/integration_state.h"
#include "platform/numbers.h"

int ApplyStepText(const std::string& text, IntegrationState* state) {
  double x = 0.0;
  bool listed = false;
  for (const StepChoice& c : kStepChoices)
    if (text == c.text) {
      x = c.days;
      listed = true;
      break;
    }
  if (!listed && text != kStepAutomatic) x = std::fabs(StringToDouble(text));
  // An empty or unreadable text would give a step of 0 and a run that never
  // ends: it means the automatic step.
  const bool automatic = !listed && !(std::isfinite(x) && x > 0.0);
  if (automatic) x = CTessaruneLib::AutoIntegrationStep(state);
  state->m_bStepControlWanted = automatic ? 1 : 0;
  state->m_nStepClass = x >= 1.0 ? 0 : x >= 0.5 ? 1 : x >= 0.25 ? 2 : 3;
  state->m_dStep = x * state->m_dDirection;
  state->m_dStep2 = state->m_dStep * state->m_dStep;
  return 0;
}
