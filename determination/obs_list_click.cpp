// The observation list's click on the view (declared with the improvement
// commands): the picks and the preliminary orbit of the third.
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "astro/time_scales.h"
#include "determination/improvement_commands.h"
#include "determination/determination_host.h"
#include "engine/orbit_session.h"
#include "engine/fit_run.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/observation_picking.h"
#include "engine/triplet_search.h"
#include "determination/view_fit_run.h"
#include "platform/app_services.h"
#include "platform/numbers.h"

namespace {

// The operation-log block of a determination started by the third pick
// (repicked: of the three the search chose after the user's gave none).
void WritePickedOrbitLog(CDetermination& view, bool repicked) {
  const DetClass* det = view.m_pDetClass;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char header[128] = "";
  const char* format = repicked ? "[%Y/%m/%d %H:%M:%S] === 3点軌道決定(自動で選び直し) ===\r\n"
                                 : "[%Y/%m/%d %H:%M:%S] === 3点軌道決定(手動選択) ===\r\n";
  if (!localtime_r(&now, &local) || std::strftime(header, sizeof header, format, &local) == 0)
    header[0] = '\0';
  std::string block = header;
  block += "選択観測: ";
  for (int n = 0; n < 3; ++n) {
    double y = 0, m = 0, d = 0;
    JdToCalendarForDecimals(det->m_aPick[n].m_dJdTt, 4, y, m, d);
    if (n > 0) block += "・";
    block += FormatC("%d/%d/%.4f", static_cast<int>(y), static_cast<int>(m), d);
  }
  block += "\r\n軌道要素(結果): " + view.FormatElementSummaryLine(0) + "\r\n";
  view.WriteOpLog(block);
}

// The user's three picks gave no orbit: the automatic run's own search of
// picks chooses three that give one, shown as a determination of the picks
// is, and the log says so. When it finds none either (or is cancelled), the
// user's picks come back, so that one of them can be taken back, and the log
// says what to change. The search's result.
int RepickAfterFailure(CDetermination& view, FitRun& run) {
  const DetClass* det = view.m_pDetClass;
  std::vector<int> mine;
  for (int i = 0; i < det->m_nObsCount; ++i)
    if (det->m_pOrbObs[i].m_bPicked) mine.push_back(i);
  std::string log;
  const int result = SelectTripletAndDetermine(run, log, 0);
  if (result == 0) {
    run.observer->PreliminaryOrbitFound();
    run.observer->ResidualsChanged(true);
    view.AppendCalcLog(kLogPicksRepicked + log);
    return 0;
  }
  for (int i = 0; i < det->m_nObsCount; ++i)
    det->m_pOrbObs[i].m_bPicked = std::find(mine.begin(), mine.end(), i) != mine.end() ? 1 : 0;
  run.observer->PicksChanged(static_cast<int>(mine.size()));
  run.session->Fit().m_nCalcState = kCalcPreliminaryFailed;
  if (result != kEngineCancelled) view.AppendCalcLog(kLogPicksWithoutOrbit);
  return result;
}

}  // namespace

void OnObsListClick(CDetermination& view, int nItem, long* pResult) {
  if (pResult) *pResult = 0;
  ViewFitRun fit(view);
  int picked = view.m_nPicked;
  const int outcome = TogglePick(fit.Run(), nItem, picked);
  if (outcome == kPickIgnored) return;
  view.m_nPicked = picked;
  if (outcome == kPickClearedAfterFailure) view.SetResultText(kMsgPickHint);
  if (outcome != kPickLocked) view.RedrawObsListItem(nItem);
  if (outcome == kPickThird) {
    int result = 0;
    bool repicked = false;
    {
      ScopedWaitCursor wait;
      result = DeterminePickedOrbit(fit.Run());
      if (result != 0 && result != kEngineCancelled) {
        result = RepickAfterFailure(view, fit.Run());
        repicked = result == 0;
      }
    }
    if (result != 0) {
      view.SetResultText(result == -9 ? kMsgPickCancelled : kMsgPickFailed);
      view.WithdrawOrbitFromToolWindows();
      return;
    }
    // The elements shown are of three observations the user did not pick:
    // the pane says so under them, as the log does.
    if (const EngineWindow* pane = view.ResultWindow(); repicked && pane)
      view.SetResultText(pane->GetText() + "\r\n" + kLogPicksRepicked);
    if (view.m_bOpLog) WritePickedOrbitLog(view, repicked);
  }
  view.UpdateControlsForState(view.m_session.Fit().m_nCalcState);
}
