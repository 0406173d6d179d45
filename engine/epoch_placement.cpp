/*
 * Chooses the improvement epoch and moves the elements to it by integration.
 * DefaultImprovementEpoch takes the first 40-day grid point after the last observation, or an
 * earlier epoch when the two-body orbit approaches the Earth at the arc's end. MoveElementsToEpoch
 * integrates the state to its target, with even steps sized by a StepTrialRun on a stripped copy
 * when asked. If the move passes within 0.01 AU of the Earth, it restores the elements and moves
 * them once more, to before the span or inside it for a captured object. Notes go to the
 * observer's log except for trial orbits.
 */
#include "engine/epoch_placement.h"

#include "engine/integrator/force_model.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "astro/frames.h"
#include "astro/time_scales.h"
#include "astro/two_body.h"
#include "data/observation_record.h"
#include "engine/integrator/close_approach.h"
#include "engine/differential_correction.h"
#include "engine/fit_run.h"
#include "engine/improvement_epoch.h"
#include "engine/integrator/integration_drivers.h"
#include "engine/integrator/integration_state.h"
#include "engine/observation_set.h"
#include "engine/busy_state.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"
#include "engine/step_setting.h"
#include "platform/numbers.h"

namespace {

// Epoch grid points lie at 40k + 0.5, i.e. at 0h.
constexpr double kGridDays = 40.0;
constexpr double kEarthCheckAu = 0.1;
constexpr double kEarthCrossingAu = 0.01;
constexpr double kSameEpochDays = 0.01;
constexpr int kMinMoveSteps = 40;

// Observer distance of the two-body orbit at observation o.
bool TwoBodyDistance(const ElementBlock& el, const ObservationRecord& o, double& deltaAu) {
  double P[3], Q[3];
  OrbitOrientationVectors(el.m_dPeri, el.m_dNode, el.m_dIncl, P, Q);
  double ra = 0, dec = 0, r = 0, nu = 0;
  return TwoBodyGeocentricPosition(el.m_dT, el.m_dQ, el.m_dE, P, Q, o.m_dJdTt, o.m_dSun, ra, dec, deltaAu, r, nu) ==
         0;
}

// Epoch inside the span for an object captured by the Earth: the grid point
// at the start when it lies inside, else the grid point nearest the median
// observation night. False when none lies inside.
bool CapturedEpochInside(const EpochPlacement& p, double from, double& epoch) {
  // This is the grid point nearest from; for example, from = 2460120.49 gives G = 2460120.5, which
  // is kept if strictly inside the span.
  const double G = std::floor((from - 0.5) / kGridDays + 0.5) * kGridDays + 0.5;
  if (std::fabs(from - G) <= kSameEpochDays && G > p.ttFirst && G < p.ttLast) {
    epoch = G;
    return true;
  }
  const IntegrationContext& context = p.session->Context();
  const DetClass* det = p.det;
  std::vector<double> nights;
  for (int i = context.m_settings.m_nFirstObs; det && i <= context.m_settings.m_nLastObs && i < det->m_nObsCount; ++i) {
    const ObservationRecord& o = det->m_pOrbObs[i];
    if (o.m_bRejected || o.m_nUnknownStation || o.m_bByHand) continue;
    // A new night starts more than 0.5 day after the previous night's first observation; only
    // observations in the settings' range count, and only if not rejected, from a known station
    // and not entered by hand.
    if (nights.empty() || o.m_dJdTt > nights.back() + 0.5) nights.push_back(o.m_dJdTt);
  }
  const size_t n = nights.size();
  if (n == 0) return false;
  // The median night; for an even count, the mean of the two middle nights.
  const double tm = (nights[(n - 1) / 2] + nights[n / 2]) / 2.0;
  const double g = std::floor((tm - 0.5) / kGridDays) * kGridDays + 0.5;
  const bool gInside = g > p.ttFirst && g < p.ttLast;
  const bool nextInside = g + kGridDays > p.ttFirst && g + kGridDays < p.ttLast;
  if (gInside) {
    // The later grid point wins when it is before ttLast and nearer tm. Example: tm = 130.7 gives
    // g = 120.5, and since 10.2 < 29.8, g is kept.
    epoch = (g + kGridDays < p.ttLast && tm - g > g + kGridDays - tm) ? g + kGridDays : g;
    return true;
  }
  if (nextInside) {
    epoch = g + kGridDays;
    return true;
  }
  return false;
}

// 0 when the run reached its end; otherwise the message and code of a failed move.
int MoveFailure(IntegrationContext& context, int result) {
  if (result == kEngineCancelled) return kEngineCancelled;
  if (result == kEnginePerturbersFailed) {
    context.m_strMessage = kMsgPlanetaryData;
    return kEnginePerturbersFailed;
  }
  // Any other end (start-up failure, endless restarts) leaves the elements short of the target.
  context.m_strMessage = kMsgMoveFailed;
  return kEngineFailed;
}

// A note of the placement for the calculation log, in quiet runs too (the
// automatic run shows there why its epoch moved), but not for the distance
// scan's trial orbits, which are thrown away.
void PlacementNote(const EpochPlacement& p, const std::string& text) {
  if (!p.session->Fit().m_bTrialOrbits) p.observer->LogEntry(text);
}

}  // namespace

double DefaultImprovementEpoch(const EpochPlacement& p) {
  // For example, ttLast = 100.3 gives (2 + 1)·40 + 0.5 = 120.5.
  double epoch = (std::trunc(p.ttLast / kGridDays) + 1.0) * kGridDays + 0.5;
  const IntegrationContext& context = p.session->Context();
  const DetClass* det = p.det;
  if (!det || !det->m_pOrbObs) return epoch;
  double d1 = 0, d2 = 0;
  if (!TwoBodyDistance(p.state->m_el, det->m_pOrbObs[context.m_settings.m_nFirstObs], d1) ||
      !TwoBodyDistance(p.state->m_el, det->m_pOrbObs[context.m_settings.m_nLastObs], d2))
    return epoch;
  const double span = p.ttLast - p.ttFirst;
  // If the distance is falling, a straight-line extrapolation reaches zero after span·d2/(d1 − d2)
  // days; for a span of 2 days, d1 = 0.05 AU and d2 = 0.03 AU, that is 3 days. If this falls
  // before the default epoch, the epoch moves.
  if (d2 < kEarthCheckAu && span > 1e-6 && d2 < d1 && span * d2 / (d1 - d2) < epoch - p.ttLast) {
    if (span <= kShortArcDays && d2 < kDeepEncounterAu) {
      epoch = std::floor(p.ttLast - 0.5) + 0.5;
      PlacementNote(p, FormatC("観測期間が1日以内で、終わりには地球の引力が太陽の引力より強い距離(地球の半径の約41倍以内、"
                               "地心距離 %.6f AU)まで近づいているため、元期を最後の観測の日の0時(",
                               d2) +
                       EpochDateText(epoch) +
                       ")に置きました。観測から離れた元期では、二体の軌道をその元期の接触軌道として積分し始めるため、"
                       "地球の引力による曲がりが初めの軌道に入らず、改良が発散します。\r\n");
      return epoch;
    }
    epoch = GridAtOrBefore(p.ttFirst);
    PlacementNote(p, FormatC("観測期間の終わりで地球に接近(地心距離 %.5f AU)しているため、元期を観測期間の手前(", d2) +
                     EpochDateText(epoch) +
                     ")に置きました。元期を接近の先に置くと、積分が接近を横断して改良が収束しなくなります。\r\n");
  }
  return epoch;
}

int StepTrialRun(OrbitSession& session, const IntegrationState& base, double direction, double end, double absStep,
                 int& level, RunReport& report) {
  // The trial uses a copy, so the caller's state keeps its step and bookkeeping; a failed
  // allocation returns the planetary-data code.
  std::unique_ptr<IntegrationState> copy(new (std::nothrow) IntegrationState(base));
  if (!copy) return kEnginePerturbersFailed;
  IntegrationState& s = *copy;
  s.m_nBodies = 1;
  s.m_nSingleBody = 0;
  s.m_chMode = kModeCalculation;
  s.m_pApproach = nullptr;
  s.m_pImpacts = nullptr;
  s.m_pGeoTrack = nullptr;
  s.m_pElementLog = nullptr;
  s.m_pProgress = nullptr;
  s.m_pRing = nullptr;
  s.m_nOrbitKind = 0;
  s.m_bKeepMinStep = 1;
  s.m_bStepControlWanted = 1;
  s.m_dDirection = direction;
  s.m_dEnd = end;
  s.m_dStep = std::fabs(absStep) * direction;
  s.m_dStep2 = s.m_dStep * s.m_dStep;
  IntegrationContext& context = session.Context();
  FitState& fit = session.Fit();
  BusyState& busy = session.Busy();
  const int running = busy.m_bAutoRunning, stop = fit.m_bAutoStop;
  // The auto-run flags keep the trial quiet and are restored right after it.
  busy.m_bAutoRunning = 1;
  fit.m_bAutoStop = 1;
  const int result = IntegrateOrbit(&context, nullptr, nullptr, &s);
  busy.m_bAutoRunning = running;
  fit.m_bAutoStop = stop;
  // level is the number of step halvings the trial reached; the caller divides its step by
  // 2^level.
  level = s.m_nMaxStepLevel;
  report = context.m_runReport;
  return result;
}

int MoveElementsToEpoch(const EpochPlacement& p, double target, double from, bool evenSteps, bool mayReplace,
                        double& placed) {
  IntegrationContext& context = p.session->Context();
  IntegrationState* state = p.state;
  const ElementBlock before = state->m_el;
  bool insideSpan = false;
  // There are at most two passes: the move to the target, then after a crossed approach a move
  // from from to the replacement epoch. The second pass always returns at the check below.
  for (int pass = 0; pass < 2; ++pass) {
    const double direction = target > from ? 1.0 : -1.0;
    state->m_nBodies = 1;
    state->m_chMode = kModeCalculation;
    state->m_dDirection = direction;
    state->m_dEnd = target;
    state->m_dEpoch = from;
    state->m_el.m_dEpoch = from;
    state->m_dMinEarthDistance = kNoDistance;
    state->m_dMinEarthTime = 0.0;
    ApplyStepDays(p.options->stepDays, state);
    if (evenSteps || insideSpan) {
      const double span = std::fabs(target - from);
      const double h = std::fabs(state->m_dStep);
      // Counted in doubles: a step of 0 gives an infinite count (and a step
      // of 0, which the run refuses) instead of an undefined conversion.
      const double steps = std::max(static_cast<double>(kMinMoveSteps), std::ceil(span / h - 1e-9));
      state->m_dStep = span / steps * direction;
      state->m_dStep2 = state->m_dStep * state->m_dStep;
      if (state->m_bStepControlWanted) {
        int level = 0;
        RunReport report;
        const int trial = StepTrialRun(*p.session, *state, direction, target, state->m_dStep, level, report);
        if (trial != 0) return MoveFailure(context, trial);
        // Dividing by a power of two keeps the step count whole, so the run still ends on the
        // target.
        state->m_dStep = std::fabs(state->m_dStep) * direction / std::ldexp(1.0, level);
        state->m_dStep2 = state->m_dStep * state->m_dStep;
        state->m_bStepControlWanted = 0;
      }
    }
    p.observer->IntegrationStarted();
    delete state->m_pApproach;
    state->m_pApproach = nullptr;
    const int result = IntegrateOrbit(&context, p.sink, nullptr, state);
    if (result != 0) return MoveFailure(context, result);

    // The move is accepted on the second pass, when replacement is not allowed, or when the
    // closest distance is not below 0.01 AU.
    if (pass == 1 || !mayReplace || !(state->m_dMinEarthDistance < kEarthCrossingAu)) {
      placed = target;
      return 0;
    }
    // The move crossed the Earth: integrating back from beyond the approach
    // would cross it again, so the epoch goes before the span (or inside it
    // for an object the Earth has captured).
    const double closest = state->m_dMinEarthDistance;
    double epoch = 0.0;
    const bool inside = state->m_bEarthBound && CapturedEpochInside(p, from, epoch);
    if (!inside) epoch = GridAtOrBefore(p.ttFirst);
    // The elements on entry are put back at from before the second pass.
    state->m_el = before;
    state->m_el.m_dEpoch = from;
    state->m_dEpoch = from;
    ResetApproachBookkeeping(state);
    if (inside)
      PlacementNote(p,
          FormatC("元期の移動が地球への接近(地心距離 %.5f AU)を横切りました。この天体は地球に捕獲されて周回している(地球に対する運動の"
                  "エネルギーが負)ので、元期を観測期間の中(",
                  closest) +
          EpochDateText(epoch) +
          ")に置きます。観測期間の手前に置くと、地球にいちばん近づいたころの観測まで、途中の近地点を全部越えて積分することになり、"
          "改良が収束しにくくなります。元期より前の観測は逆行、後の観測は順行の積分で通ります。\r\n");
    else
      PlacementNote(p,
          FormatC("元期の移動が地球への接近(地心距離 %.5f AU)を横切ったため、元期を観測期間の手前(", closest) +
          EpochDateText(epoch) +
          ")に置き直します。接近を跨いだ元期では、要素を移した先から観測まで積分し直すときに接近をもう一度横断することになり、"
          "残差が桁違いに大きくなります。\r\n");
    // A replacement epoch within 0.01 day of from needs no move.
    if (std::fabs(epoch - from) <= kSameEpochDays) {
      placed = from;
      return 0;
    }
    target = epoch;
    // A replacement epoch inside the span forces even steps in the second pass.
    insideSpan = inside;
  }
  placed = target;
  return 0;
}
