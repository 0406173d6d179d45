#include "determination/ai_session_run.h"

#include "engine/ai_improvement.h"
#include "engine/busy_state.h"
#include "engine/fit_run.h"
#include "engine/improvement_procedures.h"
#include "engine/observation_set.h"
#include "engine/orbit_engine.h"

bool AiImprovementPossible(const OrbitEngine& engine, const DetClass* det) {
  return det && det->m_pOrbObs && engine.m_nCalcState != kCalcNothing && engine.m_nCalcState != kCalcFatal;
}

int RunAiImprovementOnSession(FitRun& run, std::string& log, std::string& undecided) {
  OrbitEngine* engine = run.engine;
  if (run.options.messagePolicy != MessagePolicy::Interactive) {
    // No dialog, now or after the guard's delay: the caller cancels.
    engine->m_bCancelDlgStarted = 1;
    engine->m_nCancel = 0;
  } else {
    OpenCancelDialogNow(engine);
  }
  const int autoStop = engine->m_bAutoStop, epochFromField = engine->m_bEpochFromField;
  engine->m_bAutoRunning = engine->m_bAutoStop = 1;
  engine->m_settings.m_bNonGrav = run.options.nonGrav;
  engine->m_settings.m_bNonGravA3 = run.options.nonGravA3;

  const int code = RunAiImprovement(run, log, &undecided);

  engine->m_bAutoRunning = 0;
  engine->m_bAutoStop = autoStop;
  engine->m_bEpochFromField = epochFromField;
  EndBusy(engine);
  ReportAiOutcome(run, code, log);
  return code;
}
