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
#include "engine/fit_run.h"
#include "engine/improvement_procedures.h"
#include "engine/orbit_engine.h"
#include "determination/view_fit_run.h"
#include "platform/app_services.h"

namespace {

void WriteEndBlock(CDetermination& view, const std::string& log) {
  if (!view.m_bOpLog) return;
  const std::tm local = view.LocalTimeNow();
  char stamp[128];
  if (std::strftime(stamp, sizeof stamp, "[%Y/%m/%d %H:%M:%S] === [AI]自動改良 終了 ===\r\n", &local) == 0)
    stamp[0] = '\0';
  view.WriteOpLog(std::string(stamp) + log + "軌道要素(結果): " + view.FormatElementSummaryLine(1) + "\r\n");
}


// From the options read to the end block: the run with its progress shown
// live, the outcome in the result edit, the log kept.
void RunOnView(CDetermination& view) {
  OrbitEngine* engine = view.m_pEngine;
  int year = 0;
  double early = 0, late = 0;
  view.GetRejectThresholds(year, early, late);  // checks and rewrites the fields; the options take the values
  ViewFitRun fit(view);

  std::string log = kAiLogHeading;
  const std::string stamp = FormatCalcLogStamp(view.LocalTimeNow());
  view.m_strCalcLogProgressStamp = stamp;
  view.m_pCalcLogProgress = &log;
  view.ShowResultPage(1);
  view.ShowCalcLogProgress("開始します…");

  std::string undecided;
  const int code = RunAiImprovementOnSession(fit.Run(), log, undecided);

  view.m_nAiResult = code;
  view.m_pCalcLogProgress = nullptr;
  view.m_strCalcLogProgressStamp.clear();
  view.AppendCalcLogEntry(stamp, log);
  if (code == 0 || code == kEngineImpact) {
    view.ShowResultPage(0);
    if (!undecided.empty()) view.SetResultText(view.GetItemText(kIdResultEdit) + undecided + "\r\n");
  } else if (code != kEngineCancelled) {
    view.SetResultText(std::string(kMsgAiNotCompleted) + (code != kEngineFailed ? engine->m_strMessage : std::string()));
  }
  WriteEndBlock(view, log);
}

}  // namespace

void OnAiImprove(CDetermination& view) {
  OrbitEngine* engine = view.m_pEngine;
  const DetClass* det = view.m_pDetClass;
  if (!det || !det->m_pOrbObs || engine->m_nCalcState == kCalcNothing || engine->m_nCalcState == kCalcFatal) return;
  // The run pumps events for minutes: without the guard a click could start
  // another calculation on the observations under it.
  if (BeginBusyCommand(engine) != 0) return;
  view.WriteOpLogCalcStart("[AI]自動改良 開始");
  view.EnableImproveButtons(0);
  {
    ScopedWaitCursor wait;
    RunOnView(view);
    view.EnableImproveButtons(1);
  }
  view.UpdateControlsForState(engine->m_nCalcState);
}
