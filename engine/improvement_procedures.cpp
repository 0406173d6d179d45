#include "engine/improvement_procedures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "astro/angle_units.h"
#include "astro/time_scales.h"
#include "data/observation_record.h"
#include "data/step_texts.h"
#include "engine/differential_correction.h"
#include "engine/fit_run.h"
#include "engine/improvement_epoch.h"
#include "engine/improvement_staging.h"
#include "engine/integrator/integration_state.h"
#include "engine/observation_set.h"
#include "engine/busy_heartbeat.h"
#include "engine/busy_state.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"
#include "engine/two_body_correction.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"

namespace {

// The cancel dialog normally comes up at once; a window system that never
// shows it must not hang the run.
constexpr uint32_t kDialogWaitMs = 2000;
constexpr uint32_t kDialogWaitSliceMs = 10;

}  // namespace

bool GainsOnBestResidual(double mean, double best) { return mean < best - (0.001 * best + 0.001); }

int ImprovementStep(FitRun& run, double epochJdTT) {
  FitState& fit = run.session->Fit();
  if (fit.m_bPerturbations) return ImproveStepWithRedo(run, epochJdTT);
  fit.m_nCalcState = kCalcImprovedTwoBody;
  return DifferentialCorrection(run);
}

const std::string& ImprovementStepMessage(const FitRun& run) {
  return run.session->Fit().m_bPerturbations ? run.session->Context().m_strMessage : run.session->Observations()->m_strError;
}

void OpenCancelDialogNow(BusyState& busy, const IntegrationContext& context) {
  busy.m_bCancelDlgStarted = 1;
  busy.m_nCancel = -1;
  CancelDialogThread(&busy);
  EngineClock& clock = context.m_pClock ? *context.m_pClock : SystemEngineClock();
  const uint32_t start = clock.TickMs();
  while (busy.m_nCancel == -1 && clock.TickMs() - start < kDialogWaitMs)
    if (!Ui().PumpOneEvent()) clock.SleepMs(kDialogWaitSliceMs);
  if (busy.m_nCancel == -1) busy.m_nCancel = 0;
}

namespace {

// Index of the usable observation with the largest residual component, or -1.
int WorstResidualIndex(const DetClass* det) {
  int worst = -1;
  double largest = -1.0;
  for (int i = 0; i < det->m_nObsCount; ++i) {
    const ObservationRecord& o = det->m_pOrbObs[i];
    if (o.m_bRejected || o.m_nUnknownStation) continue;
    const double d = std::fmax(std::fabs(o.m_dResRa), std::fabs(o.m_dResDec));
    if (d > largest) {
      largest = d;
      worst = i;
    }
  }
  return worst;
}

// The orbit whose residuals a stage measured best: the solution as it was
// before that step (the step measures the elements it starts from).
struct BestMeasured {
  SolutionSnapshot before, best;
  double beforeEpoch = 0, bestEpoch = 0;
  double mean = 9e18;
  int iteration = 0;
};

// A last step clearly worse than the best: 1 % and 0.001".
bool ClearlyWorse(double mean, double best) { return !(mean <= best * 1.01 + 0.001); }

void ShowIterationOnList(FitRun& run);

// Puts the best measured orbit back and recomputes its residuals; 0 or the
// failing code.
int ReturnToBest(FitRun& run, double epochJdTT, const BestMeasured& b, std::string& log) {
  FitState& fit = run.session->Fit();
  RestoreSolution(run, b.best);
  const int r = ImproveOrbitIteration(run, epochJdTT, 0);
  if (r != 0) return r;
  // The best orbit's uncertainties come back with the covariance they were
  // taken from, which replaces that of the discarded step.
  RestoreSolutionDisplay(run, b.best);
  ++run.returnsToBest;
  log += FormatC("  → 反復%dの解が最良(平均残差 %.3f\")だったため、その解に戻しました\r\n", b.iteration,
                 fit.m_dMeanResidual);
  if (!run.options.quietRun) ShowIterationOnList(run);
  return 0;
}

// The orbit a correcting call formed its normal equations at: the elements
// it started from, known when the call placed no new epoch.
struct FormedAt {
  bool known = false;
  double elements[9] = {};  // T, peri, node, incl, q, e, A1, A2, A3
  double epoch = 0;         // the state's epoch, JD TT
};

void TakeElements(const IntegrationContext& context, double out[9]) {
  const ElementBlock& el = context.m_state.m_el;
  const double v[9] = {el.m_dT, el.m_dPeri, el.m_dNode, el.m_dIncl, el.m_dQ, el.m_dE, el.m_dA1, el.m_dA2, el.m_dA3};
  std::copy(v, v + 9, out);
}

// A last correction within a hundredth of the one-sigma ellipsoid of the
// normal equations it came from moves the orbit nowhere the fit can tell
// apart from where they were formed: their covariance serves the orbit it
// left.
constexpr double kSameOrbitSigmas = 0.01;

// Whether the engine's covariance, formed at `formed`, belongs to the orbit
// the engine holds: same epoch, and the move from there, measured by the
// normal equations still in the state (Δpᵀ N Δp / σ0², N in radians of
// residual), at most kSameOrbitSigmas². Each parameter's own uncertainty
// would not do: on a short arc they are large along a direction the
// residuals fix closely, and a correction from 1.09" to 0.22" on 2023 QR6's
// two nights moved no parameter by a hundredth of its own.
bool CovarianceFitsKeptOrbit(const IntegrationContext& context, const FitState& fit, const FormedAt& formed) {
  const IntegrationState& state = context.m_state;
  if (!formed.known || !fit.m_bCovarianceValid || state.m_dEpoch != formed.epoch) return false;
  double kept[9], d[9];
  TakeElements(context, kept);
  const int m = std::min(fit.m_nCovarianceSize, 9);
  for (int k = 0; k < m; ++k) {
    d[k] = kept[k] - formed.elements[k];
    if (k >= 1 && k <= 3) d[k] = std::remainder(d[k], kTwoPi);
  }
  double moved = 0.0;
  for (int j = 0; j < m; ++j)
    for (int k = 0; k < m; ++k) moved += d[j] * state.m_dNormal[j][k] * d[k];
  const double s = fit.m_dSigma0 / kArcsecPerRad;
  return moved <= kSameOrbitSigmas * kSameOrbitSigmas * s * s;
}

// Measures the orbit the last step left (its correction applied, its
// residuals not yet computed): the residuals, mean and count the stage ends
// on are then those of the orbit the engine holds. The uncertainties shown
// are that orbit's too: unless the last correction left it where the step
// formed its normal equations (CovarianceFitsKeptOrbit), the measurement
// forms them there, its correction not applied. 2023 QR6's two nights ended
// a stage on an orbit at 0.221" with the covariance of the 1.2" orbit its
// last step started from (σ0 1.214"), which put the distance's uncertainty
// at 81 % of the distance and the orbit undetermined; the kept orbit's own
// covariance gives a fifth at most. The correction history
// stays, so that the next stage goes on as it would have without the
// measurement; 0 or the failing code.
int MeasureKeptOrbit(FitRun& run, double epochJdTT, const FormedAt& formed) {
  FitState& fit = run.session->Fit();
  BusyState& busy = run.session->Busy();
  IntegrationContext& context = run.session->Context();
  const bool keepStep = CovarianceFitsKeptOrbit(context, fit, formed);
  SolutionSnapshot step;
  if (keepStep) SaveUncertainties(fit, step);
  const int haveSaved = fit.m_bHaveSaved, stopped = fit.m_bCorrectionStopped;
  const int retries = fit.m_nWorsenRetries, damping = fit.m_bDampingActive;
  const int autoRunning = busy.m_bAutoRunning, autoStop = fit.m_bAutoStop;
  busy.m_bAutoRunning = fit.m_bAutoStop = 1;  // shown once below, with the kept orbit's uncertainties
  const int r = ImproveOrbitIteration(run, epochJdTT, keepStep ? 0 : kImproveFormOnly);
  busy.m_bAutoRunning = autoRunning;
  fit.m_bAutoStop = autoStop;
  if (r != 0) return r;
  fit.m_bHaveSaved = haveSaved;
  fit.m_bCorrectionStopped = stopped;
  fit.m_nWorsenRetries = retries;
  fit.m_bDampingActive = damping;
  if (!keepStep) SaveUncertainties(fit, step);
  step.valid = 1;
  RestoreSolutionDisplay(run, step);
  if (!RunsQuiet(busy, fit)) run.observer->ImprovementResultChanged(1);
  return 0;
}

void ShowIterationOnList(FitRun& run) {
  if (run.options.automaticStep) run.observer->StepUsed(std::fabs(run.session->Context().m_state.m_dStep));
  const int worst = WorstResidualIndex(run.session->Observations());
  if (worst >= 0) run.observer->ScrollTo(worst);
  run.observer->ResidualsChanged(false);
}

}  // namespace

int ImproveStepWithRedo(FitRun& run, double epochJdTT) {
  int r = kEngineRedoStep;
  for (int i = 0; i < kImproveMaxRedo && r == kEngineRedoStep; ++i) {
    RoundFieldEpoch(run, epochJdTT);
    r = ImproveOrbitIteration(run, epochJdTT, 1);
    run.observer->ImprovementCallEnded(r);
  }
  return r;
}

int RunAutomaticImprovement(FitRun& run) {
  FitState& fit = run.session->Fit();
  BusyState& busy = run.session->Busy();
  const double x = run.options.epochJdTT;
  const int autoStop = run.options.autoStop;
  if (autoStop && !fit.m_bAutoStop) fit.m_dStopResidual = kNoStopResidual;
  fit.m_bAutoStop = autoStop;
  busy.m_bAutoRunning = 1;
  for (;;) {
    if (busy.m_nCancel != 0) return kEngineCancelled;
    const int r = ImprovementStep(run, x);
    // A step stopped by the cancel dialog ends the run as cancelled, not as failed.
    if (r == kEngineCancelled || (r != 0 && r != kEngineRedoStep)) return r;
    if (fit.m_bAutoStop && fit.m_dMeanResidual < fit.m_dStopResidual) {
      fit.m_dStopResidual = fit.m_dMeanResidual;
      busy.m_bAutoRunning = 0;
      run.observer->ImprovementResultChanged(fit.m_bPerturbations);
      return 0;
    }
    Ui().PumpOneEvent();
  }
}

int IterateImprovement(FitRun& run, double epochJdTT, int iterations, std::string& log, int keepGoing,
                       double* firstMean) {
  IntegrationContext& context = run.session->Context();
  FitState& fit = run.session->Fit();
  BusyState& busy = run.session->Busy();
  if (firstMean) *firstMean = 0.0;
  fit.m_nCalibrationRounds = 0;
  fit.m_bAutoCalibrate = 1;
  fit.m_bNonlinearReduced = 0;
  const bool quiet = run.options.quietRun != 0;
  if (!quiet) run.observer->ResidualsChanged(true);

  double best = 9e18;
  int stall = 0, done = 0;
  BestMeasured measured;
  FormedAt formed;
  for (int i = 1; i <= iterations; ++i) {
    if (busy.m_nCancel == 1) return kEngineCancelled;
    done = i;
    run.observer->ShowProgress(FormatC("  反復 %d を計算中…", i).c_str());
    int r = kEngineRedoStep;
    bool snapped = false;
    for (int k = 0; k < kImproveMaxRedo && r == kEngineRedoStep; ++k) {
      RoundFieldEpoch(run, epochJdTT);
      // Only an improved orbit is osculating at the epoch it keeps.
      snapped = fit.m_nCalcState == kCalcImprovedPerturbed;
      if (snapped) {
        SaveSolution(run, measured.before);
        measured.beforeEpoch = context.m_state.m_dEpoch;
      }
      FormedAt start;
      TakeElements(context, start.elements);
      start.epoch = context.m_state.m_dEpoch;
      r = ImproveOrbitIteration(run, epochJdTT, 1);
      // A redone call left other normal equations in the state.
      formed = start;
      formed.known = r == 0 && snapped && context.m_state.m_dEpoch == start.epoch;
      if (!fit.m_strPendingNote.empty()) {
        log += "  " + fit.m_strPendingNote;
        run.observer->ShowProgress("  改良をやり直しています…");
      }
    }
    if (r != 0 && r != kEngineRedoStep) return r;
    if (r == 0) {
      const double mean = fit.m_dMeanResidual;
      if (firstMean && *firstMean == 0.0) *firstMean = mean;
      if (snapped && mean < measured.mean) {
        std::swap(measured.best, measured.before);
        // This step formed its normal equations at the orbit it measured, so
        // its covariance belongs to that orbit; the snapshot, taken before
        // the step, holds the one formed where the step before started, or
        // none at all before a stage's first step (2015 TF202's first 17
        // observations, every correction from their preliminary orbit worse,
        // ended "完了" with no uncertainties).
        SaveUncertainties(fit, measured.best);
        measured.bestEpoch = measured.beforeEpoch;
        measured.mean = mean;
        measured.iteration = i;
      }
      log += FormatC("  反復 %d: 平均残差 %.3f\"\r\n", i, mean);
      run.observer->ShowProgress(nullptr);
      if (!quiet) ShowIterationOnList(run);
      if (!keepGoing) {
        if (i > 2 && !(mean < kHopelessResidual)) {
          log += FormatC("  → %d反復しても平均残差が%.1f度のままなので、この3点は見込みなしと判断します\r\n", i,
                         mean / 3600.0);
          break;
        }
        if (GainsOnBestResidual(mean, best)) {
          best = mean;
          stall = 0;
        } else if (++stall >= 2) {
          break;
        }
      }
    }
    Ui().PumpOneEvent();
  }
  if (done > 0 && fit.m_nCalcState == kCalcImprovedPerturbed) {
    const int r = MeasureKeptOrbit(run, epochJdTT, formed);
    if (r != 0) return r;
  }
  if (measured.best.valid && ClearlyWorse(fit.m_dMeanResidual, measured.mean) &&
      context.m_state.m_dEpoch == measured.bestEpoch) {
    const int r = ReturnToBest(run, epochJdTT, measured, log);
    if (r != 0) return r;
  }
  log += FormatC("  → この段階の改良を終了(反復%d回, 平均残差 %.3f\")\r\n", done, fit.m_dMeanResidual);
  run.observer->ShowProgress(nullptr);
  return 0;
}
