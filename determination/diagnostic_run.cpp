#include "determination/diagnostic_run.h"


#include "determination/determination_host.h"
#include "determination/view_epoch_fields.h"
#include "engine/busy_state.h"
#include "engine/differential_correction.h"
#include "engine/fit_state.h"
#include "engine/improvement_epoch.h"
#include "engine/integrator/integration_context.h"
#include "determination/view_fit_run.h"

namespace {

void SaveResiduals(const DetClass* det, std::vector<double>& out) {
  out.clear();
  for (int i = 0; det->m_pOrbObs && i < det->m_nObsCount; ++i) {
    const ObservationRecord& o = det->m_pOrbObs[i];
    out.insert(out.end(), {o.m_dResRa, o.m_dResDec, o.m_dHelioDist, o.m_dObserverDist});
  }
}

void RestoreResiduals(DetClass* det, const std::vector<double>& saved) {
  for (int i = 0; det->m_pOrbObs && i < det->m_nObsCount && 4 * static_cast<size_t>(i) + 3 < saved.size(); ++i) {
    ObservationRecord& o = det->m_pOrbObs[i];
    o.m_dResRa = saved[4 * i];
    o.m_dResDec = saved[4 * i + 1];
    o.m_dHelioDist = saved[4 * i + 2];
    o.m_dObserverDist = saved[4 * i + 3];
  }
}

}  // namespace

void BeginDiagnosticRun(CDetermination& view, DiagnosticSave& save) {
  FitState& fit = view.m_session.Fit();
  BusyState& busy = view.m_session.Busy();
  SaveSolution(ViewFitRun(view).Run(), save.solution);
  save.meanSignedResidual = fit.m_dMeanSignedResidual;
  save.sumWeights = fit.m_dSumWeights;
  save.weightedSumSq = fit.m_dWeightedSumSq;
  save.calcState = fit.m_nCalcState;
  SaveResiduals(view.m_pDetClass, save.residuals);
  save.autoRunning = busy.m_bAutoRunning;
  save.autoStop = fit.m_bAutoStop;
  save.quietRun = view.m_bQuietRun;
  busy.m_bAutoRunning = 1;
  fit.m_bAutoStop = 1;
  view.m_bQuietRun = 1;
}

void RestoreDiagnosticSolution(CDetermination& view, const SolutionSnapshot& snapshot) {
  RestoreSolution(ViewFitRun(view).Run(), snapshot);
  view.ShowNonGravParams();
}

void EndDiagnosticRun(CDetermination& view, DiagnosticSave& save, double epochJdTT) {
  FitState& fit = view.m_session.Fit();
  BusyState& busy = view.m_session.Busy();
  RestoreDiagnosticSolution(view, save.solution);
  fit.m_nCalcState = save.calcState;
  // A cancel asked for during the trials must not stop the recomputation.
  if (busy.m_nCancel == 1) busy.m_nCancel = 0;
  RoundFieldEpoch(&view, epochJdTT);
  if (ImproveOrbitIteration(ViewFitRun(view).Run(), epochJdTT, 0) != kEngineDone) RestoreResiduals(view.m_pDetClass, save.residuals);
  // The recomputation cleared the uncertainties and measured the residual
  // of the corrected elements; the solution keeps what it was shown with.
  RestoreSolutionDisplay(ViewFitRun(view).Run(), save.solution);
  fit.m_dMeanResidual = save.solution.meanResidual;
  fit.m_nUsedObs = save.solution.usedObs;
  fit.m_dMeanSignedResidual = save.meanSignedResidual;
  fit.m_dSumWeights = save.sumWeights;
  fit.m_dWeightedSumSq = save.weightedSumSq;
  fit.m_nCalcState = save.calcState;
  busy.m_bAutoRunning = save.autoRunning;
  fit.m_bAutoStop = save.autoStop;
  view.m_bQuietRun = save.quietRun;
  save.solution.rejected.clear();
  view.RefreshResidualList(view.m_pDetClass->m_pOrbObs, view.m_bResidualsShown);
}
