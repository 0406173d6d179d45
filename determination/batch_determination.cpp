#include "determination/batch_determination.h"

#include "engine/orbit_engine.h"

void ApplyBatchFitOptions(CBatchDetermination& view, const BatchFitOptions& options) {
  OrbitEngine* engine = view.m_pEngine;
  engine->m_bEpochFromField = options.epochFromField;
  view.m_nRejectYear = options.reject.year;
  view.m_dRejectOld = options.reject.before;
  view.m_dRejectNew = options.reject.after;
  view.m_bSignature = options.signature;
  engine->m_bPerturbations = options.perturbations;
  engine->m_bAutoStop = options.autoStop;
  engine->m_dStopResidual = kNoStopResidual;
  view.SetAutoStopCheck(options.autoStop);
  view.SetStepText(options.step);
  engine->m_nCalcState = 0;
}
