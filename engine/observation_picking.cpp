/*
 * Carries a click on an observation row through the pick count to the preliminary determination,
 * which then proposes an epoch, shows residuals and resets the non-gravitational values.
 * TogglePick must return kPickThird before DeterminePickedOrbit is called. Success leaves
 * kCalcPreliminary and failure leaves kCalcPreliminaryFailed, which TogglePick reports at the next
 * cleared pick. The parabolic residuals solve Barker's equation for each observation with an
 * iterated light time, and RefineParabolicRatio reruns them after each secant step on Olbers'
 * ratio.
 */
#include "engine/observation_picking.h"

#include <cmath>
#include <string>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "engine/correction_step.h"
#include "engine/fit_run.h"
#include "engine/improvement_epoch.h"
#include "engine/busy_state.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"
#include "engine/preliminary_orbit.h"

// Example: a middle pick at 2451545.0 gives trunc(61288.625 + 1) = 61289, so 40 × 61289 + 0.5 =
// 2451560.5; for a positive JD the proposal always lies after the pick.
double EpochProposal(double middlePickJdTT) { return 40.0 * std::trunc(middlePickJdTT / 40.0 + 1.0) + 0.5; }

void ProposeEpoch(FitRun& run, double middlePickJdTT) {
  const double epoch = EpochProposal(middlePickJdTT);
  run.observer->EpochProposed(epoch);
  // The epoch option is read back from the fields, so it equals what they hold rather than the raw
  // proposal.
  run.options.epochFields = EpochFieldsWrittenFrom(epoch);
  run.options.epochJdTT = run.options.epochFields.jdTT;
}

void ResetPreliminaryNonGravValues(ElementBlock& el) {
  // A1..A3 and the three values that follow them in the block (a, M, n).
  el.m_dA1 = 1e-10;
  el.m_dA2 = 1e-11;
  el.m_dA3 = 1e-11;
  el.m_dA = 0.0;
  el.m_dM = 0.0;
  el.m_dN = 0.0;
}

int TogglePick(FitRun& run, int nItem, int& picked) {
  FitState& fit = run.session->Fit();
  BusyState& busy = run.session->Busy();
  DetClass* det = run.session->Observations();
  ObservationRecord* obs = det->m_pOrbObs;
  const int state = fit.m_nCalcState;
  if (state == kCalcFatal || nItem < 0 || !obs || nItem >= det->m_nObsCount) return kPickIgnored;
  if (state == kCalcNothing || state == kCalcImprovedTwoBody || state == kCalcImprovedPerturbed)
    return kPickLocked;

  // The count is rebuilt from the m_bPicked flags at every click, not kept between clicks.
  picked = 0;
  for (int i = 0; i < det->m_nObsCount; ++i)
    if (obs[i].m_bPicked == 1) ++picked;

  ObservationRecord& clicked = obs[nItem];
  if (clicked.m_bPicked == 1) {
    clicked.m_bPicked = 0;
    --picked;
    busy.m_nCancel = 0;
    // The failed state is read before it is overwritten, so the caller can show the hint again.
    const bool afterFailure = fit.m_nCalcState == kCalcPreliminaryFailed;
    fit.m_nCalcState = kCalcPicking;
    return afterFailure ? kPickClearedAfterFailure : kPickCleared;
  }
  // A fourth pick is refused until one of the three is cleared.
  if (picked >= 3) return kPickLocked;
  clicked.m_bPicked = 1;
  ++picked;
  if (picked < 3) {
    fit.m_nCalcState = kCalcPicking;
    return kPickSet;
  }
  // The third pick leaves the state unchanged; DeterminePickedOrbit sets it.
  return kPickThird;
}

int DeterminePickedOrbit(FitRun& run) {
  IntegrationContext& context = run.session->Context();
  FitState& fit = run.session->Fit();
  BusyState& busy = run.session->Busy();
  DetClass* det = run.session->Observations();
  // Clearing a cancellation left by an earlier run keeps it from stopping this one.
  busy.m_nCancel = 0;
  const int result = DetermineInitialOrbit(det, &context, &busy);
  if (result != 0) {
    fit.m_nCalcState = kCalcPreliminaryFailed;
    return result;
  }
  ElementBlock& el = context.m_state.m_el;
  // The element text shows the orbit as found, before the reset below.
  run.observer->PreliminaryOrbitFound();
  ProposeEpoch(run, det->m_aPick[1].m_dJdTt);
  // An eccentricity of exactly 1 marks a parabolic determination, whose residuals are computed
  // here.
  if (el.m_dE == 1.0)
    ComputeParabolicResiduals(run);
  else
    run.observer->ResidualsChanged(true);
  // The determination's vectors come from two positions and its angles from
  // those vectors: metres apart. What follows integrates the angles.
  SyncOrientationVectors(el);

  ResetPreliminaryNonGravValues(el);
  fit.m_nCalcState = kCalcPreliminary;
  return 0;
}

namespace {

void ParabolicResiduals(DetClass* det, const IntegrationContext& context, ObservationRecord* obs) {
  const ElementBlock& el = context.m_state.m_el;
  const double q = el.m_dQ, T = el.m_dT;
  // The scale of Barker's time variable: w = k(t − light time − T) / h.
  const double h = std::sqrt(2.0) * std::pow(q, 1.5);
  // The records end at the sentinel m_dJdUtc == -1.
  for (int i = 0; obs[i].m_dJdUtc != -1.0; ++i) {
    ObservationRecord& o = obs[i];
    double resRa = 0.0, resDec = 0.0, light = 1.0;
    bool placed = false, solved = true;
    // The light time starts at 1 AU and is replaced by each computed distance until two agree
    // within 1e-8 AU, for at most 10000 passes.
    for (int pass = 0; pass < 10000 && solved && !placed; ++pass) {
      const double w = kGaussK * (o.m_dJdTt - kLightTimeDaysPerAu * light - T) / h;
      double sigma = 0.0;
      solved = SolveBarker(w, 1e-14, false, 10000, sigma);
      if (!solved) break;
      double rho[3];
      for (int j = 0; j < 3; ++j)
        rho[j] = q * (1.0 - sigma * sigma) * el.m_dP[j] + 2.0 * q * sigma * el.m_dQvec[j] + o.m_dSun[j];
      const double dist = std::sqrt(rho[0] * rho[0] + rho[1] * rho[1] + rho[2] * rho[2]);
      if (std::fabs(dist - light) < 1e-8) {
        const double ra = std::atan2(rho[1], rho[0]);
        const double dec = std::atan(rho[2] / std::sqrt(rho[0] * rho[0] + rho[1] * rho[1]));
        ResidualPair(o.m_dRa, o.m_dDec, ra, dec, resRa, resDec);
        // A later success clears the text, so it reports only a failure not followed by a placed
        // record.
        det->m_strError.clear();
        placed = true;
      } else {
        light = dist;
      }
    }
    if (!solved)
      det->m_strError = PrelimFailureText(kPrelimFailResidualAnomaly);
    else if (!placed)
      det->m_strError = PrelimFailureText(kPrelimFailResidualLightTime);
    // A failed record keeps the zero pair.
    o.m_dResRa = resRa;
    o.m_dResDec = resDec;
  }
}

}  // namespace

void ComputeParabolicResiduals(FitRun& run) {
  DetClass* det = run.session->Observations();
  ParabolicResiduals(det, run.session->Context(), det->m_pOrbObs);
  run.observer->ResidualsChanged(true);
}

void RefineParabolicRatio(FitRun& run) {
  DetClass* det = run.session->Observations();
  IntegrationContext& context = run.session->Context();
  if (!det->m_pOrbObs || det->m_bParabolicMethod == 0) return;
  context.m_state.m_el.m_dE = 1.0;
  // A zero anchor marks the first step: the current ratio and residuals become the anchor and the
  // ratio moves by 0.01.
  if (det->m_dRatioAnchor == 0.0) {
    det->m_dAnchorResRa = det->m_dPickResRa[1];
    det->m_dAnchorResDec = det->m_dPickResDec[1];
    det->m_dRatioAnchor = det->m_dOlbersRatio;
    det->m_dOlbersRatio += 0.01;
  } else {
    // Example: anchor ratio 1.0 with residual 2e-5 and current ratio 1.01 with 1e-5 give 1.0 +
    // 0.01 × 2 = 1.02; the anchor itself is not moved.
    const bool byRa = std::fabs(det->m_dPickResRa[1]) > std::fabs(det->m_dPickResDec[1]);
    const double f = byRa ? det->m_dPickResRa[1] : det->m_dPickResDec[1];
    const double fa = byRa ? det->m_dAnchorResRa : det->m_dAnchorResDec;
    // Equal residuals give no secant; the ratio then stays where it is.
    if (fa != f)
      det->m_dOlbersRatio =
          det->m_dRatioAnchor + (det->m_dOlbersRatio - det->m_dRatioAnchor) * fa / (fa - f);
  }
  BanachiewiczParabola(det, &context);
  ComputeParabolicResiduals(run);
  SyncOrientationVectors(context.m_state.m_el);
}

double LargerResidualArcsec(const ObservationRecord& o)
{
  return std::fmax(std::fabs(o.m_dResRa), std::fabs(o.m_dResDec)) * kArcsecPerRad;
}
