#include "engine/deep_encounter_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/observation_record.h"
#include "engine/ai_rules.h"
#include "engine/observation_set.h"
#include "engine/epoch_placement.h"
#include "engine/integrator/integration_drivers.h"
#include "engine/integrator/integration_state.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/integrator/state_elements.h"

namespace {

constexpr int kSixElements = 6;

bool AllSixSolved(const IntegrationState* state) {
  for (int k = 0; k < kSixElements; ++k)
    if ((state->m_nSolveMask & (1 << (k + 1))) == 0) return false;
  return true;
}

// The heliocentric state at the epoch that the integration starts from.
bool EpochState(const IntegrationState* state, const double elements[kSixElements], double x[6]) {
  double pos[3][kColumnStride], vel[3][kColumnStride];
  const double none[kSixElements] = {};
  if (ComputeInitialStates(state->m_dEpoch, 1, elements, none, pos, vel) != 0) return false;
  for (int c = 0; c < 3; ++c) {
    x[c] = pos[c][0];
    x[3 + c] = vel[c][0];
  }
  return true;
}

// Each element's column of the state's derivative as a central difference
// over its own variation amount as the element's precision rounds it: the
// state differences in diff[k] and the element differences in span[k].
bool StateDifferences(const IntegrationState* state, const double from[kSixElements], double diff[kSixElements][6],
                      double span[kSixElements]) {
  for (int k = 0; k < kSixElements; ++k) {
    double plus[kSixElements], minus[kSixElements], xp[6], xm[6];
    std::copy(from, from + kSixElements, plus);
    std::copy(from, from + kSixElements, minus);
    plus[k] += state->m_dVariation[k];
    minus[k] -= state->m_dVariation[k];
    span[k] = plus[k] - minus[k];
    if (!(span[k] > 0.0) || !EpochState(state, plus, xp) || !EpochState(state, minus, xm)) return false;
    for (int c = 0; c < 6; ++c) diff[k][c] = xp[c] - xm[c];
  }
  return true;
}

void BlockElements(const ElementBlock& el, double out[kSixElements]) {
  const double v[kSixElements] = {el.m_dT, el.m_dPeri, el.m_dNode, el.m_dIncl, el.m_dQ, el.m_dE};
  std::copy(v, v + kSixElements, out);
}

// The elements of a state at the epoch; false when one is not finite.
bool ElementsOfState(const IntegrationState* state, const double x[6], double out[kSixElements]) {
  const double r[3] = {x[0], x[1], x[2]}, v[3] = {x[3], x[4], x[5]};
  OsculatingElements o{};
  ConvertStateToElements(state->m_dEpoch, r, v, true, o);
  const double e[kSixElements] = {o.T, o.peri, o.node, o.incl, o.q, o.e};
  for (double value : e)
    if (!std::isfinite(value)) return false;
  std::copy(e, e + kSixElements, out);
  return true;
}

void SetBlockElements(ElementBlock& el, const double e[kSixElements]) {
  el.m_dT = e[0], el.m_dPeri = e[1], el.m_dNode = e[2], el.m_dIncl = e[3], el.m_dQ = e[4], el.m_dE = e[5];
}

}  // namespace

bool DeepEncounterFit(const IntegrationContext& context, const FitState& fit, const IntegrationState* state) {
  const ObservationList* det = context.m_pObservations;
  const int first = context.m_settings.m_nFirstObs, last = context.m_settings.m_nLastObs;
  if (!det || !det->m_pOrbObs || first < 0 || last >= det->m_nObsCount || first > last) return false;
  const double ttFirst = det->m_pOrbObs[first].m_dJdTt, ttLast = det->m_pOrbObs[last].m_dJdTt;
  // The closest distance is kept over every run since the first call, the
  // move of the epoch included: an epoch weeks from the arc (2018 LA's, moved
  // back across its impact) says the encounter is not what the passes fit.
  const double epoch = state->m_dEpoch;
  if (ttLast - ttFirst > kShortArcDays || epoch < ttFirst - kShortArcDays || epoch > ttLast + kShortArcDays)
    return false;
  // Far from any orbit (a start from three picks, tens of thousands of
  // arcseconds off) the linear step is too long for either refinement, and
  // the passes that found TC3's and BX1's orbits from their picks took the
  // plain step there.
  if (EndsWithoutOrbit(fit.m_dMeanResidual)) return false;
  // A state that never ran holds no distance (0), not an impact.
  const double closest = state->m_dMinEarthDistance;
  return closest > 0.0 && closest < kDeepEncounterAu;
}

// Over such an arc the observations pin the state near the Earth, and the
// orbits that fit about as well lie along a line of states (distance against
// radial speed) that is nearly straight. Added to the elements, the same
// correction follows the tangent of that line bent through the elements: for
// 2024 BX1 the fit 300 km and 340 m/s off at 111" took steps of 1" at a time
// along a curved valley. Taken as a state change, a step goes where the
// linear fit meant it to.
bool ApplyCorrectionAsStateChange(const IntegrationContext& context, const FitState& fit, IntegrationState* state,
                                  double fraction) {
  ElementBlock& el = state->m_el;
  double changed[kSixElements];
  if (fit.m_bStateCorrection) {
    if (!AllSixSolved(state) || !StateChangedElements(state, fit.m_dLastCorrection, fraction, changed)) return false;
    SetBlockElements(el, changed);
    return true;
  }
  if (!AllSixSolved(state) || !DeepEncounterFit(context, fit, state)) return false;
  double from[kSixElements];
  BlockElements(el, from);
  double x0[6];
  if (!EpochState(state, from, x0)) return false;
  double diff[kSixElements][6], span[kSixElements];
  if (!StateDifferences(state, from, diff, span)) return false;
  double x[6];
  std::copy(x0, x0 + 6, x);
  for (int k = 0; k < kSixElements; ++k) {
    const double move = fraction * fit.m_dLastCorrection[k] / span[k];
    for (int c = 0; c < 6; ++c) x[c] += diff[k][c] * move;
  }
  if (!ElementsOfState(state, x, changed)) return false;
  SetBlockElements(el, changed);
  return true;
}

// Added to the elements, even the state correction's direction is lost over
// such an arc: T, q and e must change by some 10⁶ variation amounts each,
// nearly cancelling (TC3: T −0.41 d, q −0.0062 AU, e +0.022), so their
// partials would need six digits where differences of varied orbits give
// four, and the fits from three picks crawled (TC3 186" after four presses).
// Against the state the same residuals are nearly linear, and the
// correction lands.
bool WantsStatePartials(const IntegrationContext& context, const FitState& fit, const IntegrationState* state) {
  return state->m_nBodies > kSixElements && AllSixSolved(state) && DeepEncounterFit(context, fit, state);
}

bool StateChangedElements(const IntegrationState* state, const double dx[6], double fraction, double out[6]) {
  double from[kSixElements], x[6];
  BlockElements(state->m_el, from);
  if (!EpochState(state, from, x)) return false;
  for (int c = 0; c < 6; ++c) x[c] += fraction * dx[c];
  return ElementsOfState(state, x, out);
}

bool NormalEquationsToElements(const IntegrationState* state, int m, double* N, int stride) {
  if (m < kSixElements) return false;
  double from[kSixElements], diff[kSixElements][6], span[kSixElements];
  BlockElements(state->m_el, from);
  if (!StateDifferences(state, from, diff, span)) return false;
  // B[c][k]: d(state c)/d(element k); the A1-A3 unknowns stay as they are.
  double B[kSixElements][kSixElements];
  for (int c = 0; c < kSixElements; ++c)
    for (int k = 0; k < kSixElements; ++k) B[c][k] = diff[k][c] / span[k];
  std::vector<double> out(static_cast<size_t>(m) * stride, 0.0);
  auto at = [&](int row, int col) { return N[row * stride + col]; };
  auto transform = [&](int i, int index) {
    if (i < kSixElements) return index < kSixElements ? B[index][i] : 0.0;
    return index == i ? 1.0 : 0.0;
  };
  const int rows = m, cols = m + 1;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) {
      double sum = 0.0;
      for (int a = 0; a < rows; ++a) {
        const double left = transform(i, a);
        if (left == 0.0) continue;
        if (j == m) {
          sum += left * at(a, m);
        } else {
          for (int b = 0; b < rows; ++b) sum += left * at(a, b) * transform(j, b);
        }
      }
      out[static_cast<size_t>(i) * stride + j] = sum;
    }
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) N[i * stride + j] = out[static_cast<size_t>(i) * stride + j];
  return true;
}
