/*
 * Decides from a DetCommandState snapshot whether each menu command is enabled, as On, Off or
 * Unchanged, where Unchanged leaves the item as it is. It also takes away and gives back the
 * controls that must be disabled while the forecast dialog has control. DisableControlsForForecast
 * records that it ran in m_bForecastTookControls, and RestoreControlsAfterForecast acts only when
 * that flag is set.
 */
#include "determination/view_commands.h"

#include "determination/det_form.h"
#include "determination/determination_host.h"
#include "engine/fit_state.h"
#include "resources/determination_ids.h"

const int kForecastDisabledControls[kForecastDisabledCount] = {
    kIdAsteroidCheck, kIdPerturbationsCheck, kIdStepCombo,   kIdPerturberSet,  kIdFixECheck,
    kIdFixEEdit,      kIdAutoImprove,        kIdManualImprove, kIdAutoStopCheck, kIdRejectYear,
    kIdRejectOld,     kIdRejectNew,          kIdRejectOldSpin, kIdRejectNewSpin, kIdRejectButton,
    kIdSignatureCheck, kIdWeightReset,       kIdWeightSet,     kIdWeightEdit,    kIdObsList,
};

namespace {

Tri Of(bool on) { return on ? Tri::On : Tri::Off; }

Tri SaveEnabling(const DetCommandState& s) {
  // While the view shows, saving needs an improved orbit. While it is hidden, an absent forecast
  // dialog allows saving, a visible one forbids it, and any other forecast state leaves the item
  // unchanged.
  if (s.viewVisible) return Of(s.calcState == kCalcImprovedTwoBody || s.calcState == kCalcImprovedPerturbed);
  // Hidden behind the ephemeris view: the forecast dialog decides.
  switch (s.forecast) {
  case kForecastNone: return Tri::On;
  case kForecastVisible: return Tri::Off;
  default: return Tri::Unchanged;
  }
}

} // namespace

Tri DetCommandEnabling(int id, const DetCommandState& s) {
  switch (id) {
  case ID_SAVE_RESULT: return SaveEnabling(s);
  case ID_FETCH_MPC_OBS:
  case ID_FETCH_NEOCP_OBS:
  case ID_ORBIT_VIEW:
  case ID_GLOBE:
  case ID_MP_DIS_GRAPH:
  case ID_VARIATION_AMOUNTS:
  case ID_OPTIONS_TOOLBAR:
  case ID_OPLOG_MANAGER:
  case ID_OPLOG_TOGGLE:
  case ID_APOPHIS_MODE:
  case ID_PARALLEL_VARIATION:
  case ID_RELATIVITY:
  case ID_J2:
  case ID_EPOCH_FROM_FIELD: return Tri::On;
  case ID_STATION_STATS:
  case ID_ERA_STATS: return Of(s.observations && s.residualsShown);
  case ID_NONGRAV_CHECK: return Of(s.observations && s.nonGrav && s.calcState == kCalcImprovedPerturbed);
  // Either a perturbed improvement with perturbations on or a valid covariance is enough: a
  // two-body improvement with a valid covariance gives On.
  case ID_FORECAST: return Of((s.calcState == kCalcImprovedPerturbed && s.perturbations) || s.covarianceValid);
  case ID_ELEMENT_INPUT: return Of(s.calcState != kCalcNothing);
  case ID_LOAD_SOLUTION: return Of(s.observations);
  // Ids not listed here are left Unchanged.
  default: return Tri::Unchanged;
  }
}

void DisableControlsForForecast(CDetermination& view) {
  for (int id : kForecastDisabledControls) view.EnableItem(id, false);
  view.m_bForecastTookControls = 1;
}

void RestoreControlsAfterForecast(CDetermination& view) {
  // Without a prior DisableControlsForForecast, or on a second call, nothing is re-enabled.
  if (!view.m_bForecastTookControls) return;
  view.m_bForecastTookControls = 0;
  for (int id : kForecastDisabledControls) view.EnableItem(id, true);
  // After all twenty controls are re-enabled, the calculation state's rules disable again whatever
  // that state forbids.
  view.UpdateControlsForState(view.m_session.Fit().m_nCalcState);
}

Tri LoadCommandEnabling(int forecast) { return forecast == kForecastVisible ? Tri::Off : Tri::On; }

ForecastDialogHooks& ForecastHooks() {
  // One instance for the program, built at the first call.
  static ForecastDialogHooks hooks;
  return hooks;
}
