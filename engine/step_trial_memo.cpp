#include "engine/step_trial_memo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "astro/jpl_eph.h"
#include "astro/perturber_positions.h"
#include "engine/epoch_placement.h"
#include "engine/integrator/integration_state.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"

namespace {

KeptStepTrial TrialInputs(const IntegrationContext& context, const IntegrationState& base, double direction, double end,
                          double absStep) {
  KeptStepTrial k;
  const ElementBlock& el = base.m_el;
  const double head[] = {el.m_dT,  el.m_dPeri, el.m_dNode, el.m_dIncl, el.m_dQ,  el.m_dE, el.m_dA1,
                         el.m_dA2, el.m_dA3,   base.m_dEpoch, direction, end, std::fabs(absStep)};
  auto out = std::copy(std::begin(head), std::end(head), k.inputs.begin());
  out = std::copy(std::begin(base.m_dMinusGM), std::end(base.m_dMinusGM), out);
  out = std::copy(std::begin(base.m_dMass), std::end(base.m_dMass), out);
  *out++ = context.m_settings.m_bRelativity;
  *out++ = context.m_settings.m_bEarthJ2;
  *out++ = static_cast<double>(JplReaderGeneration());
  return k;
}

// The trial's notes as the run leaves them, from the last call's trials when
// one had the same inputs.
int TakeOrRunTrial(OrbitSession& session, const IntegrationState& base, double direction, double end, double absStep,
                   int& level, RunReport& notes, std::vector<KeptStepTrial>& kept) {
  IntegrationContext& context = session.Context();
  const FitState& fit = session.Fit();
  const bool keep =
      context.m_bReuseWork && context.m_settings.m_nAsteroidSet == 0 && context.m_settings.m_bNonGrav == 0;
  if (!keep) return StepTrialRun(session, base, direction, end, absStep, level, notes);
  KeptStepTrial trial = TrialInputs(context, base, direction, end, absStep);
  const auto same = [&](const KeptStepTrial& k) {
    return std::memcmp(k.inputs.data(), trial.inputs.data(), sizeof trial.inputs) == 0;
  };
  const auto found = std::find_if(fit.m_keptTrials.begin(), fit.m_keptTrials.end(), same);
  if (found != fit.m_keptTrials.end()) {
    // What the run would leave: its notes and collisions, and no asteroid misses (it has no asteroids).
    level = found->level;
    notes = found->runReport;
    context.m_runReport = found->runReport;
    context.m_collisions = found->collisions;
    context.m_nAsteroidMisses = 0;
    g_nAsteroidEphMisses = 0;
    kept.push_back(*found);
    return 0;
  }
  const int result = StepTrialRun(session, base, direction, end, absStep, level, notes);
  if (result == 0) {
    trial.level = level;
    trial.runReport = notes;
    trial.collisions = context.m_collisions;
    kept.push_back(std::move(trial));
  }
  return result;
}

}  // namespace

int KeptStepTrialRun(OrbitSession& session, const IntegrationState& base, double direction, double end, double absStep,
                     int& level, std::string& report, std::vector<KeptStepTrial>& kept) {
  RunReport notes;
  const int result = TakeOrRunTrial(session, base, direction, end, absStep, level, notes, kept);
  report = RunReportText(notes);
  return result;
}
