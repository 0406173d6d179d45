#include "determination/ai_session_run.h"

#include "engine/ai_improvement.h"
#include "engine/busy_state.h"
#include "engine/orbit_session.h"
#include "engine/fit_run.h"
#include "engine/improvement_procedures.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/observation_set.h"

bool AiImprovementPossible(const FitState& fit, const DetClass* det) {
  return det && det->m_pOrbObs && fit.m_nCalcState != kCalcNothing && fit.m_nCalcState != kCalcFatal;
}

int RunAiImprovementOnSession(FitRun& run, std::string& log, std::string& undecided) {
  BusyState& busy = run.session->Busy();
  FitState& fit = run.session->Fit();
  if (run.options.messagePolicy != MessagePolicy::Interactive) {
    // No dialog, now or after the guard's delay: the caller cancels.
    busy.m_bCancelDlgStarted = 1;
    busy.m_nCancel = 0;
  } else {
    OpenCancelDialogNow(busy, run.session->Context());
  }
  const int autoStop = fit.m_bAutoStop, epochFromField = fit.m_bEpochFromField;
  busy.m_bAutoRunning = fit.m_bAutoStop = 1;
  RunSettings& settings = run.session->Context().m_settings;
  settings.m_bNonGrav = run.options.nonGrav;
  settings.m_bNonGravA3 = run.options.nonGravA3;

  const int code = RunAiImprovement(run, log, &undecided);

  busy.m_bAutoRunning = 0;
  fit.m_bAutoStop = autoStop;
  fit.m_bEpochFromField = epochFromField;
  EndBusy(&busy);
  ReportAiOutcome(run, code, log);
  return code;
}
