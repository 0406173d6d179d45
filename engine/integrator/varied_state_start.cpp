#include "engine/integrator/varied_state_start.h"

#include <cmath>

#include "engine/integrator/integration_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/integrator/pass_request.h"

namespace {

constexpr int kStateCoordinates = 6;

// The steps of the state-varied orbits, relative to the nominal orbit's
// distance and speed. Sized like the calibrated element amounts' effect: over
// TC3's and BX1's arcs each moves the observations by arcseconds, far above
// the integration's rounding and well inside the range where the residuals
// are linear in the state.
constexpr double kPositionStep = 1e-9;
constexpr double kVelocityStep = 1e-7;

}  // namespace

void StartVariedOrbitsFromState(IntegrationContext* engine, IntegrationState* state) {
  const PassRequest& pass = CurrentPass(engine);
  if (!pass.m_bStatePartials || state->m_chMode != kModeImprovement || state->m_nBodies <= kStateCoordinates) return;
  double (*pos)[kColumnStride] = state->Pos()[5];
  double (*vel)[kColumnStride] = state->m_dStartVel;
  const double r = std::sqrt(pos[0][0] * pos[0][0] + pos[1][0] * pos[1][0] + pos[2][0] * pos[2][0]);
  const double v = std::sqrt(vel[0][0] * vel[0][0] + vel[1][0] * vel[1][0] + vel[2][0] * vel[2][0]);
  for (int k = 0; k < kStateCoordinates; ++k) {
    const int j = k + 1;
    for (int c = 0; c < 3; ++c) {
      pos[c][j] = pos[c][0];
      vel[c][j] = vel[c][0];
    }
    double& coordinate = k < 3 ? pos[k][j] : vel[k - 3][j];
    const double nominal = coordinate;
    coordinate = nominal + pass.m_dStateStepScale * (k < 3 ? kPositionStep * r : kVelocityStep * v);
    engine->m_dStateStep[k] = coordinate - nominal;
    // The window's velocities (relativity, non-gravitational forces) follow
    // the nominal orbit's, stepped like the start.
    for (int p = 0; p < kWindowPoints; ++p)
      for (int c = 0; c < 3; ++c)
        state->m_dVel[p][c][j] = state->m_dVel[p][c][0] + (k >= 3 && c == k - 3 ? engine->m_dStateStep[k] : 0.0);
  }
}
