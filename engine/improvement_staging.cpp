/*
 * Supports the staged improvement by saving, restoring and switching orbit solutions.
 * StageByResidualJump sets aside older observations beyond a run of large residuals so the fit
 * starts from the newest side. SaveSolution and SaveUncertainties copy elements, non-gravitational
 * settings, rejected flags, uncertainties and covariance into a SolutionSnapshot. RestoreSolution
 * writes them back and ends in RestoreSolutionDisplay, which passes the uncertainties,
 * area-to-mass estimate and verdict colour to the observer. TryNonGravModel chains a restore, a
 * model switch and a 40-iteration IterateImprovement. ErrorField and ElementField fix the index
 * order that snapshot arrays and engine fields share.
 */
#include "engine/improvement_staging.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "astro/time_scales.h"
#include "engine/correction_step.h"
#include "engine/fit_run.h"
#include "engine/integrator/force_model.h"
#include "engine/improvement_procedures.h"
#include "engine/integrator/nongrav.h"
#include "engine/observation_picking.h"
#include "engine/observation_set.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"
#include "platform/numbers.h"

namespace {

// Each of the two consecutive residuals that mark a jump must have its larger component at or
// above this value, in arcsec.
constexpr double kJumpArcsec = 1000.0;
// If fewer than this many usable observations remain newer than the jump, the staging is undone.
constexpr int kStageMinKept = 5;

// Index of the older observation of the first pair of large residuals met
// going back from the newest, or -1.
int ResidualJumpIndex(const DetClass* det) {
  // Counts consecutive qualifying observations at or above the threshold; a smaller one resets the
  // count, and skipped observations leave it as is. Example, newest first: 10", 2000", 1500" gives
  // counts 0, 1, 2, so the 1500" observation's index is returned.
  int run = 0;
  for (int i = det->m_nObsCount - 1; i >= 0; --i) {
    const ObservationRecord& o = det->m_pOrbObs[i];
    if (!KnownAndNotByHand(o)) continue;
    run = LargerResidualArcsec(o) >= kJumpArcsec ? run + 1 : 0;
    if (run == 2) return i;
  }
  return -1;
}

// k must lie in 0..11; the order matches SolutionSnapshot::errors.
double* ErrorField(FitState& e, int k) {
  double* fields[12] = {&e.m_dErrT,  &e.m_dErrPeri, &e.m_dErrNode, &e.m_dErrIncl, &e.m_dErrQ, &e.m_dErrE,
                        &e.m_dErrA1, &e.m_dErrA2,   &e.m_dErrA3,   &e.m_dErrA,    &e.m_dErrP, &e.m_dErrN};
  return fields[k];
}

// k must lie in 0..8, in the order T, peri, node, incl, q, e, A1, A2, A3.
double* ElementField(ElementBlock& el, int k) {
  double* fields[9] = {&el.m_dT, &el.m_dPeri, &el.m_dNode, &el.m_dIncl, &el.m_dQ,
                       &el.m_dE, &el.m_dA1,   &el.m_dA2,   &el.m_dA3};
  return fields[k];
}

void SetNonGravSwitches(IntegrationContext& context, int nonGrav, int a3) {
  context.m_settings.m_bNonGrav = nonGrav;
  context.m_settings.m_bNonGravA3 = a3;
}

// Once a solution is replaced, the saved step, stop state and worsen-retry count no longer match
// the orbit the engine holds.
void ClearCorrectionHistory(FitState& fit) {
  fit.m_bHaveSaved = 0;
  fit.m_bCorrectionStopped = 0;
  fit.m_nWorsenRetries = 0;
}

// The area-to-mass estimate of model 3 (shown false otherwise).
AreaToMassEstimate EstimateAreaToMass(const IntegrationContext& context, const FitState& fit) {
  // The default estimate, shown false, is returned unless model 3 is on and the orbit is an
  // improved perturbed one.
  AreaToMassEstimate est;
  if (context.m_settings.m_nNonGravModel != 3 || !context.m_settings.m_bNonGrav ||
      fit.m_nCalcState != kCalcImprovedPerturbed)
    return est;
  const double a1 = context.m_state.m_el.m_dA1;
  est.shown = true;
  est.ratio = AreaToMassRatio(a1);
  // Significance and sigma are set only when a positive A1 uncertainty is available; sigma uses
  // the same linear scale as the ratio.
  if (fit.m_bErrValid && fit.m_dErrA1 > 0.0) {
    est.significance = std::fabs(a1) / fit.m_dErrA1;
    est.sigma = AreaToMassRatio(fit.m_dErrA1);
  }
  return est;
}

// g(r) at the nearest usable heliocentric distance over g(r) at the farthest
// end of the arc; 0 when it cannot be had.
double NonGravLawRatio(const IntegrationContext& context, const DetClass* det) {
  double tmin = 0, tmax = 0;
  bool any = false;
  // The loop stops at the m_dJdUtc == -1 end marker, not at m_nObsCount.
  for (int i = 0; det->m_pOrbObs && det->m_pOrbObs[i].m_dJdUtc != -1.0; ++i) {
    const ObservationRecord& o = det->m_pOrbObs[i];
    if (o.m_bRejected || o.m_nUnknownStation) continue;
    tmin = any ? std::min(tmin, o.m_dJdTt) : o.m_dJdTt;
    tmax = any ? std::max(tmax, o.m_dJdTt) : o.m_dJdTt;
    any = true;
  }
  // Returns 0 when no usable observation exists or all of them share one time.
  if (!any || !(tmin < tmax)) return 0.0;
  const ElementBlock& el = context.m_state.m_el;
  const double r1 = HeliocentricDistanceAt(tmin - el.m_dT, el.m_dQ, el.m_dE);
  const double r2 = HeliocentricDistanceAt(tmax - el.m_dT, el.m_dQ, el.m_dE);
  if (!(r1 > 0.0 && r2 > 0.0)) return 0.0;
  // If perihelion time T falls inside the arc, the nearest distance is q; otherwise it is the
  // closer endpoint. The denominator uses the farther endpoint.
  const double rmin = el.m_dT >= tmin && el.m_dT <= tmax ? el.m_dQ : std::min(r1, r2);
  const double den = NonGravG(&context, std::max(r1, r2));
  return den > 0.0 ? NonGravG(&context, rmin) / den : 0.0;
}

// Returns 0 for no verdict, 1 for a significant non-gravitational A1, and 2 when it also looks
// cometary. Example: A1 = 2e-8 with error 5e-9 gives significance 4. With |A2| smaller than A1 and
// a law ratio of 5, the result is 2.
int NonGravVerdictColour(const IntegrationContext& context, const FitState& fit, const DetClass* det) {
  if (!context.m_settings.m_bNonGrav || fit.m_nCalcState != kCalcImprovedPerturbed || !fit.m_bErrValid ||
      fit.m_nUsedObs <= 0)
    return 0;
  const ElementBlock& el = context.m_state.m_el;
  const double significance = fit.m_dErrA1 > 0.0 ? std::fabs(el.m_dA1) / fit.m_dErrA1 : 0.0;
  if (significance < 3.0) return 0;
  // |A1|·1e8 ≤ 100 limits A1 to at most 1e-6.
  const bool cometary = el.m_dA1 > 0.0 && std::fabs(el.m_dA1) >= std::fabs(el.m_dA2) &&
                        std::fabs(el.m_dA1) * 1e8 <= 100.0 && NonGravLawRatio(context, det) >= 3.0;
  return cometary ? 2 : 1;
}

}  // namespace

// Linear in a1, so doubling A1 doubles the ratio; the A1 uncertainty goes through the same scale.
double AreaToMassRatio(double a1) { return a1 * 20.040009685249487 / 4.53980733564685e-6; }

int StageByResidualJump(FitRun& run, std::string& log) {
  DetClass* det = run.session->Observations();
  if (!det->m_pOrbObs) return 0;
  const int jump = ResidualJumpIndex(det);
  if (jump < 0) return 0;
  // Only observations that are usable on entry are counted: newer than the jump they count as
  // kept, and at or before it they are rejected.
  int kept = 0, rejected = 0;
  for (int i = 0; i < det->m_nObsCount; ++i) {
    ObservationRecord& o = det->m_pOrbObs[i];
    if (!KnownAndNotByHand(o) || o.m_bRejected) continue;
    if (i > jump) {
      ++kept;
    } else {
      o.m_bRejected = 1;
      ++rejected;
    }
  }
  // Clears the rejected flag of every known, not-by-hand observation up to the jump, including any
  // that were already rejected before this call.
  if (kept < kStageMinKept) {
    for (int i = 0; i <= jump; ++i)
      if (KnownAndNotByHand(det->m_pOrbObs[i])) det->m_pOrbObs[i].m_bRejected = 0;
    return 0;
  }
  double y = 0, m = 0, d = 0;
  // Only the year and month of the jump observation go into the log line.
  JdToCalendar(det->m_pOrbObs[jump].m_dJdTt, y, m, d);
  log += FormatC("段階改良: 残差が急増する%d年%d月以前の%d観測を一時除外し、最新側の%d観測から改良します\r\n",
                 static_cast<int>(y), static_cast<int>(m), rejected, kept);
  run.observer->ShowProgress(nullptr);
  run.observer->ResidualsChanged(false);
  run.observer->ScrollTo(jump);
  return rejected;
}

void SaveSolution(FitRun& run, SolutionSnapshot& snapshot) {
  IntegrationContext& context = run.session->Context();
  FitState& fit = run.session->Fit();
  const DetClass* det = run.session->Observations();
  // Copies elements in ElementField order, so RestoreSolution can write them back by the same
  // index.
  for (int k = 0; k < 9; ++k) snapshot.elements[k] = *ElementField(context.m_state.m_el, k);
  snapshot.meanResidual = fit.m_dMeanResidual;
  snapshot.nonGrav = context.m_settings.m_bNonGrav;
  snapshot.nonGravModel = context.m_settings.m_nNonGravModel;
  snapshot.nonGravA3 = context.m_settings.m_bNonGravA3;
  SaveUncertainties(fit, snapshot);
  snapshot.usedObs = fit.m_nUsedObs;
  const int count = det->m_pOrbObs ? det->m_nObsCount : 0;
  // Stores count + 1 flags; flagCount keeps count so a later restore can bound its loop by the
  // smaller observation count.
  snapshot.rejected.assign(static_cast<size_t>(count) + 1, 0);
  snapshot.usableCount = 0;
  for (int i = 0; i < count; ++i) {
    const ObservationRecord& o = det->m_pOrbObs[i];
    snapshot.rejected[i] = o.m_bRejected;
    // usableCount also requires a real observation time, unlike the plain rejected flags.
    if (UsableInFit(o) && o.m_dJdUtc != -1.0) ++snapshot.usableCount;
  }
  snapshot.flagCount = count;
  snapshot.valid = 1;
}

void SaveUncertainties(FitState& fit, SolutionSnapshot& snapshot) {
  for (int k = 0; k < 12; ++k) snapshot.errors[k] = *ErrorField(fit, k);
  snapshot.errValid = fit.m_bErrValid;
  std::memcpy(snapshot.covariance, fit.m_covariance, sizeof snapshot.covariance);
  snapshot.covarianceSize = fit.m_nCovarianceSize;
  snapshot.covarianceValid = fit.m_bCovarianceValid;
  snapshot.covarianceEpoch = fit.m_dCovarianceEpoch;
  snapshot.covarianceSignature = fit.m_nCovarianceSignature;
  snapshot.sigma0 = fit.m_dSigma0;
}

void RestoreSolution(FitRun& run, const SolutionSnapshot& snapshot) {
  if (!snapshot.valid) return;
  IntegrationContext& context = run.session->Context();
  FitState& fit = run.session->Fit();
  for (int k = 0; k < 9; ++k) *ElementField(context.m_state.m_el, k) = snapshot.elements[k];
  // Recomputes the derived mean elements from the restored ones at the state's epoch.
  DeriveMeanElements(&context.m_state);
  SetNonGravSwitches(context, snapshot.nonGrav, snapshot.nonGravA3);
  // Runs after the switches so that model 3 clears A2, A3 and the A3 switch whatever the snapshot
  // held.
  SelectNonGravModel(&context, snapshot.nonGravModel);
  run.observer->NonGravChanged();
  DetClass* det = run.session->Observations();
  // Observations added or removed since the save take only the first min(saved, loaded) flags.
  const int n = det->m_pOrbObs ? std::min(snapshot.flagCount, det->m_nObsCount) : 0;
  for (int i = 0; i < n; ++i) det->m_pOrbObs[i].m_bRejected = snapshot.rejected[i];
  fit.m_dMeanResidual = snapshot.meanResidual;
  fit.m_nUsedObs = snapshot.usedObs;
  ClearCorrectionHistory(fit);
  RestoreSolutionDisplay(run, snapshot);
}

void RestoreSolutionDisplay(FitRun& run, const SolutionSnapshot& snapshot) {
  if (!snapshot.valid) return;
  FitState& fit = run.session->Fit();
  for (int k = 0; k < 12; ++k) *ErrorField(fit, k) = snapshot.errors[k];
  fit.m_bErrValid = snapshot.errValid;
  // The ± on screen and the impact probability's clones come from one matrix.
  std::memcpy(fit.m_covariance, snapshot.covariance, sizeof fit.m_covariance);
  fit.m_nCovarianceSize = snapshot.covarianceSize;
  fit.m_bCovarianceValid = snapshot.covarianceValid;
  fit.m_dCovarianceEpoch = snapshot.covarianceEpoch;
  fit.m_nCovarianceSignature = snapshot.covarianceSignature;
  fit.m_dSigma0 = snapshot.sigma0;
  // Runs after every field is written, because the estimate and colour read the restored
  // uncertainties.
  run.observer->UncertaintiesChanged(EstimateAreaToMass(run.session->Context(), fit),
                                      NonGravVerdictColour(run.session->Context(), fit, run.session->Observations()));
}

void EnableAllObservations(FitRun& run, std::string& log) {
  DetClass* det = run.session->Observations();
  int usable = 0;
  for (int i = 0; det->m_pOrbObs && det->m_pOrbObs[i].m_dJdUtc != -1.0; ++i) {
    ObservationRecord& o = det->m_pOrbObs[i];
    // Every flag is overwritten, so earlier automatic rejections are lost while by-hand and
    // unknown-station rejections remain.
    o.m_bRejected = (o.m_bByHand || o.m_nUnknownStation) ? 1 : 0;
    if (!o.m_bRejected) ++usable;
  }
  log += FormatC("  全観測を有効化: 有効%d個\r\n", usable);
  run.observer->ShowProgress(nullptr);
  run.observer->ResidualsChanged(false);
}

int TryNonGravModel(FitRun& run, int model, const SolutionSnapshot& snapshot, double epochJdTT,
                    std::string& log) {
  static const char* const kNames[4] = {"マースデンTypeII(水氷)", "薮下理論(CO・N2)", "CO2", "太陽光圧"};
  // The clamp only keeps the log's name index inside the table.
  log += FormatC("── %s の昇華を仮定して解いてみます ──\r\n", kNames[std::clamp(model, 0, 3)]);
  run.observer->ShowProgress(nullptr);
  RestoreSolution(run, snapshot);
  IntegrationContext& context = run.session->Context();
  // The non-gravitational switch is turned on with A3 off; the model and starting values are set
  // before the correction history is cleared.
  SetNonGravSwitches(context, 1, 0);
  SelectNonGravModel(&context, model);
  ResetNonGravValues(&context);
  run.observer->NonGravChanged();
  ClearCorrectionHistory(run.session->Fit());
  // keepGoing 0 lets the stage stop early on two non-gaining iterations or on a hopeless residual.
  return IterateImprovement(run, epochJdTT, 40, log, 0);
}

void SelectNonGravModel(IntegrationContext* context, int model) {
  // Any model outside 0..3 becomes model 0.
  if (model < 0 || model > 3) model = 0;
  context->m_settings.m_nNonGravModel = model;
  if (model == 3) {
    // Radiation pressure acts along the radius only.
    context->m_state.m_el.m_dA2 = context->m_state.m_el.m_dA3 = 0.0;
    context->m_settings.m_bNonGravA3 = 0;
  }
}

void ResetNonGravValues(IntegrationContext* context) {
  ElementBlock& el = context->m_state.m_el;
  const bool pressure = context->m_settings.m_nNonGravModel == 3;
  // Small non-zero starting values give the correction a point to move from; A2 and A3 stay 0
  // under radiation pressure.
  el.m_dA1 = 1e-10;
  el.m_dA2 = pressure ? 0.0 : 1e-11;
  el.m_dA3 = pressure ? 0.0 : 1e-11;
}
