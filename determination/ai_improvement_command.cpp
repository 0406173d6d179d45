// The AI improvement's command on the view (declared with the other
// improvement commands).
#include <ctime>
#include <string>

#include "determination/improvement_commands.h"
#include "determination/ai_session_run.h"
#include "engine/ai_improvement.h"
#include "determination/det_form.h"
#include "determination/calc_log.h"
#include "determination/determination_host.h"
#include "engine/busy_state.h"
#include "engine/fit_run.h"
#include "engine/fit_state.h"
#include "engine/improvement_procedures.h"
#include "engine/integrator/integration_context.h"
#include "determination/element_text.h"
#include "determination/view_fit_run.h"
#include "platform/app_services.h"
#include "platform/text_util.h"

namespace {

void WriteEndBlock(CDetermination& view, const std::string& log) {
  if (!view.m_bOpLog) return;
  const std::tm local = view.LocalTimeNow();
  char stamp[128];
  if (std::strftime(stamp, sizeof stamp, "[%Y/%m/%d %H:%M:%S] === [AI]自動改良 終了 ===\r\n", &local) == 0)
    stamp[0] = '\0';
  view.WriteOpLog(std::string(stamp) + log + "軌道要素(結果): " + view.FormatElementSummaryLine(1) + "\r\n");
}

}  // namespace

ViewAiRun::ViewAiRun(CDetermination& view) : view_(view), log_(kAiLogHeading) {
  view_.WriteOpLogCalcStart("[AI]自動改良 開始");
  view_.EnableImproveButtons(0);
  wait_ = std::make_unique<ScopedWaitCursor>();
  int year = 0;
  double early = 0, late = 0;
  view_.GetRejectThresholds(year, early, late);  // checks and rewrites the fields; the options take the values
  fit_ = std::make_unique<ViewFitRun>(view_);
  stamp_ = FormatCalcLogStamp(view_.LocalTimeNow());
  view_.m_strCalcLogProgressStamp = stamp_;
  view_.m_pCalcLogProgress = &log_;
  view_.ShowResultPage(1);
  view_.ShowCalcLogProgress("開始します…");
}

ViewAiRun::~ViewAiRun() = default;

FitRun& ViewAiRun::Run() { return fit_->Run(); }

void ViewAiRun::End(int code) {
  view_.m_nAiResult = code;
  view_.m_pCalcLogProgress = nullptr;
  view_.m_strCalcLogProgressStamp.clear();
  view_.AppendCalcLogEntry(stamp_, log_);
  // An undecided run's kept orbit is shown under its reason.
  const bool kept = AiOrbitKeptUndecided(Run(), code);
  if (code == 0 || code == kEngineImpact || kept) view_.ShowResultPage(0);
  if (code != 0 && code != kEngineImpact && code != kEngineCancelled) {
    // The engine's reason is one line (the scan's logs keep it so): broken
    // here to the pane's element lines.
    const std::string& why = view_.m_session.Context().m_strMessage;
    const std::string reason = std::string(kMsgAiNotCompleted) +
                               (code != kEngineFailed ? FoldDisplayLines(why, kResultPaneColumns, "\r\n") : std::string());
    view_.SetResultText(kept ? reason + "\r\n" + view_.GetItemText(kIdResultEdit) : reason);
  }
  WriteEndBlock(view_, log_);
  if (view_.m_session.Fit().m_nCalcState == kCalcPreliminaryFailed) view_.WithdrawOrbitFromToolWindows();
  view_.EnableImproveButtons(1);
  wait_.reset();
  view_.UpdateControlsForState(view_.m_session.Fit().m_nCalcState);
}

void OnAiImprove(CDetermination& view) {
  if (!AiImprovementPossible(view.m_session.Fit(), view.m_pDetClass)) return;
  // The run pumps events for minutes: without the guard a click could start
  // another calculation on the observations under it.
  if (BeginBusyCommand(&view.m_session.Busy()) != 0) return;
  ViewAiRun ai(view);
  std::string undecided;
  const int code = RunAiImprovementOnSession(ai.Run(), ai.Log(), undecided);
  ai.End(code);
}
