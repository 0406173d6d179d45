#include "determination/batch_fit_options.h"

#include "determination/det_form.h"
#include "determination/determination_display.h"
#include "engine/integrator/orbit_engine.h"

void ApplyBatchFitOptions(CDeterminationDisplay& view, const BatchFitOptions& options) {
  OrbitEngine* engine = view.m_pEngine;
  engine->m_bEpochFromField = options.epochFromField;
  view.m_nRejectYear = options.reject.year;
  view.m_dRejectOld = options.reject.before;
  view.m_dRejectNew = options.reject.after;
  view.m_bSignature = options.signature;
  view.SetCheck(kIdSignatureCheck, options.signature);
  engine->m_bPerturbations = options.perturbations;
  view.SetCheck(kIdPerturbationsCheck, options.perturbations);
  engine->m_bAutoStop = options.autoStop;
  engine->m_dStopResidual = kNoStopResidual;
  view.SetCheck(kIdAutoStopCheck, options.autoStop);
  view.SetItemText(kIdStepCombo, options.step);
  view.SetSelection(kIdPerturberSet, options.perturberSet);
  engine->m_nCalcState = 0;
}
