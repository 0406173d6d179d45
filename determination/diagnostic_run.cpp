#include "determination/diagnostic_run.h"


#include "determination/determination_host.h"
#include "determination/view_epoch_fields.h"
#include "engine/differential_correction.h"
#include "engine/improvement_epoch.h"
#include "engine/orbit_engine.h"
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
  OrbitEngine& engine = *view.m_pEngine;
  SaveSolution(ViewFitRun(view).Run(), save.solution);
  save.meanSignedResidual = engine.m_dMeanSignedResidual;
  save.sumWeights = engine.m_dSumWeights;
  save.weightedSumSq = engine.m_dWeightedSumSq;
  save.calcState = engine.m_nCalcState;
  SaveResiduals(view.m_pDetClass, save.residuals);
  save.autoRunning = engine.m_bAutoRunning;
  save.autoStop = engine.m_bAutoStop;
  save.quietRun = view.m_bQuietRun;
  engine.m_bAutoRunning = 1;
  engine.m_bAutoStop = 1;
  view.m_bQuietRun = 1;
}

void RestoreDiagnosticSolution(CDetermination& view, const SolutionSnapshot& snapshot) {
  RestoreSolution(ViewFitRun(view).Run(), snapshot);
  view.ShowNonGravParams();
}

void EndDiagnosticRun(CDetermination& view, DiagnosticSave& save, double epochJdTT) {
  OrbitEngine& engine = *view.m_pEngine;
  RestoreDiagnosticSolution(view, save.solution);
  engine.m_nCalcState = save.calcState;
  // A cancel asked for during the trials must not stop the recomputation.
  if (engine.m_nCancel == 1) engine.m_nCancel = 0;
  RoundFieldEpoch(&view, epochJdTT);
  if (ImproveOrbitIteration(ViewFitRun(view).Run(), epochJdTT, 0) != kEngineDone) RestoreResiduals(view.m_pDetClass, save.residuals);
  // The recomputation cleared the uncertainties and measured the residual
  // of the corrected elements; the solution keeps what it was shown with.
  RestoreSolutionDisplay(ViewFitRun(view).Run(), save.solution);
  engine.m_dMeanResidual = save.solution.meanResidual;
  engine.m_nUsedObs = save.solution.usedObs;
  engine.m_dMeanSignedResidual = save.meanSignedResidual;
  engine.m_dSumWeights = save.sumWeights;
  engine.m_dWeightedSumSq = save.weightedSumSq;
  engine.m_nCalcState = save.calcState;
  engine.m_bAutoRunning = save.autoRunning;
  engine.m_bAutoStop = save.autoStop;
  view.m_bQuietRun = save.quietRun;
  save.solution.rejected.clear();
  view.RefreshResidualList(view.m_pDetClass->m_pOrbObs, view.m_bResidualsShown);
}
