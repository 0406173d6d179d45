/*
 * Runs the view's manual, automatic and distance-scan improvements. Each command takes the
 * session's busy guard through BeginBusyCommand, where a nonzero return means nothing is done. It
 * then disables the improve buttons and writes an operation-log start block. Next it runs the
 * engine procedure through a ViewFitRun over the view. Finally it shows the outcome, ends the
 * guard, enables the buttons and writes the end block with the procedure's code.
 */
#include "determination/improvement_commands.h"

#include <string>

#include "determination/determination_host.h"
#include "determination/element_text.h"
#include "engine/busy_state.h"
#include "engine/distance_scan.h"
#include "engine/fit_run.h"
#include "engine/fit_state.h"
#include "engine/improvement_procedures.h"
#include "engine/integrator/integration_context.h"
#include "determination/view_fit_run.h"
#include "platform/app_services.h"
#include "platform/text_util.h"
#include "platform/ui_services.h"

namespace {

bool HasObservations(const CDetermination& view) {
  const DetClass* det = view.m_pDetClass;
  return det && det->m_pOrbObs && det->m_nObsCount > 0;
}

void ShowStepFailure(CDetermination& view, const std::string& message) {
  view.SetResultText(StepFailurePaneText(message));
}

// The manual step's outcome in the result edit or, for a step that could
// not apply its correction, the calculation log.
void ShowManualStep(CDetermination& view, int r) {
  FitState& fit = view.m_session.Fit();
  IntegrationContext& context = view.m_session.Context();
  // With perturbations, a successful step shows nothing here. Only a redo request, a failure (the
  // engine context's message) or a stopped correction is reported. Without perturbations, a
  // failure shows the observation set's error text and success shows the improvement result.
  if (fit.m_bPerturbations) {
    if (r == kEngineRedoStep) {
      view.AppendCalcLog((fit.m_strPendingNote.empty() ? std::string(kMsgRedoExhausted) : fit.m_strPendingNote) +
                         kMsgPressManualAgain);
      view.ShowResultPage(1);
    } else if (r != 0) {
      ShowStepFailure(view, context.m_strMessage);
    } else if (fit.m_bCorrectionStopped) {
      view.AppendCalcLog(kMsgCorrectionStopped);
      view.ShowResultPage(1);
    }
  } else if (r != 0) {
    ShowStepFailure(view, view.m_pDetClass->m_strError);
  } else {
    view.ShowImprovementResult(view.ResultWindow(), context, fit, 0);
  }
}

// Ends the automatic run: quiet flag off, guard ended (closes the cancel
// dialog unless its button did, leaves the cancel flag 0), buttons back.
void EndAutomaticRun(CDetermination& view, const char* endTitle, int code) {
  BusyState& busy = view.m_session.Busy();
  busy.m_bAutoRunning = 0;
  EndBusy(&busy);
  view.EnableImproveButtons(1);
  view.WriteOpLogCalcEnd(endTitle, code);
}

// A run's start block; the run's record of the automatic changes of the
// variation amounts, which its end block shows, starts empty.
void StartLoggedRun(CDetermination& view, const char* title) {
  view.m_session.Fit().m_strVariationChanges.clear();
  view.WriteOpLogCalcStart(title);
}

}  // namespace

std::string StepFailurePaneText(const std::string& message) {
  return FoldDisplayLines(message, kResultPaneColumns, "\r\n");
}

void OnManualImprove(CDetermination& view) {
  if (!HasObservations(view)) return;
  if (TheApp().m_bDeveloper && (Ui().IsKeyDown(UiKey::Shift) || Ui().IsKeyDown(UiKey::CapsLock))) {
    RunDistanceScan(view);
    return;
  }
  IntegrationContext& context = view.m_session.Context();
  BusyState& busy = view.m_session.Busy();
  // A refused press returns before the buttons or the logs are touched.
  if (BeginBusyCommand(&busy) != 0) return;
  view.EnableImproveButtons(0);
  StartLoggedRun(view, "[手動]改良 開始");
  ViewFitRun fit(view);
  // The context's non-gravitational switches are copied from the run's options before the step, so
  // the step integrates with those options.
  context.m_settings.m_bNonGrav = fit.Run().options.nonGrav;
  context.m_settings.m_bNonGravA3 = fit.Run().options.nonGravA3;
  int r = 0;
  {
    ScopedWaitCursor wait;
    r = ImprovementStep(fit.Run(), fit.Run().options.epochJdTT);
    ShowManualStep(view, r);
    EndBusy(&busy);
    view.EnableImproveButtons(1);
  }
  // Runs after the wait cursor's scope has closed, using the calculation state the step left.
  view.UpdateControlsForState(view.m_session.Fit().m_nCalcState);
  view.WriteOpLogCalcEnd("[手動]改良 終了", r);
}

void OnAutoImprove(CDetermination& view) {
  if (!HasObservations(view) || BeginBusyCommand(&view.m_session.Busy()) != 0) return;
  view.EnableImproveButtons(0);
  StartLoggedRun(view, "[自動]改良 開始");
  // The cancel dialog opens before the run so that it can stop a step inside it. The wait cursor
  // below lasts until the function returns.
  OpenCancelDialogNow(view.m_session.Busy(), view.m_session.Context());

  ScopedWaitCursor wait;
  ViewFitRun fit(view);
  const int r = RunAutomaticImprovement(fit.Run());
  // A cancel ends with code 0, like the automatic stop. Only a failure passes its code to the end
  // block and shows its message.
  if (r == kEngineCancelled) {
    EndAutomaticRun(view, "[自動]改良 終了(中止)", 0);
  } else if (r != 0) {
    ShowStepFailure(view, ImprovementStepMessage(fit.Run()));
    EndAutomaticRun(view, "[自動]改良 終了(エラー)", r);
  } else {
    EndAutomaticRun(view, "[自動]改良 終了(自動停止)", 0);
  }
}

void RunDistanceScan(CDetermination& view) {
  ViewFitRun fit(view);
  ScanGeometry g;
  if (!PrepareScanGeometry(fit.Run(), g)) return;
  view.AppendCalcLog(ScanHeader(g));
  BusyState& busy = view.m_session.Busy();
  if (BeginBusyCommand(&busy) != 0) return;
  ClearEscapeKey();
  view.EnableImproveButtons(0);
  bool found = false;
  {
    ScopedWaitCursor wait;
    StartLoggedRun(view, "[距離走査]開始");
    // The rows show after the log while the grid runs, as a running
    // procedure's progress.
    std::string rows;
    // While the grid runs, the log shows the string behind m_pCalcLogProgress after its own text.
    // The previous pointer is restored before rows goes out of scope; otherwise the view would
    // keep a pointer to a destroyed string.
    const std::string* progress = view.m_pCalcLogProgress;
    view.m_pCalcLogProgress = &rows;
    found = ScanDistanceGrid(fit.Run(), g, rows);
    view.m_pCalcLogProgress = progress;
    view.AppendCalcLog(rows);
  }
  EndBusy(&busy);
  view.EnableImproveButtons(1);
  // A grid that found nothing ends with -1.
  view.WriteOpLogCalcEnd("[距離走査]終了", found ? 0 : -1);
}
