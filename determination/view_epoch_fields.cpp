#include "determination/view_epoch_fields.h"

#include <string>

#include "determination/determination_host.h"
#include "determination/view_fit_run.h"
#include "engine/improvement_epoch.h"

void WriteEpochFields(CDetermination* view, double jdTT) {
  std::string year, month, day;
  EpochFieldTexts(jdTT, year, month, day);
  view->SetEpochFields(year, month, day);
}

void RoundFieldEpoch(CDetermination* view, double jdTT) {
  ViewFitObserver observer(*view);
  RoundFieldEpoch(*view->m_pEngine, observer, jdTT, view->m_epochRequest);
}

void CheckEpochFieldRange(CDetermination* view, IntegrationState* state) {
  ViewFitRun fit(*view);
  CheckEpochFieldRange(fit.Run(), state);
}
