// The observation list's click on the view (declared with the improvement
// commands): the picks and the preliminary orbit of the third.
#include <ctime>
#include <string>

#include "astro/time_scales.h"
#include "determination/improvement_commands.h"
#include "determination/determination_host.h"
#include "engine/fit_run.h"
#include "engine/observation_picking.h"
#include "engine/integrator/orbit_engine.h"
#include "determination/view_fit_run.h"
#include "platform/app_services.h"
#include "platform/numbers.h"

namespace {

// The operation-log block of a determination started by the third pick.
void WritePickedOrbitLog(CDetermination& view) {
  const DetClass* det = view.m_pDetClass;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char header[128] = "";
  if (!localtime_r(&now, &local) ||
      std::strftime(header, sizeof header, "[%Y/%m/%d %H:%M:%S] === 3点軌道決定(手動選択) ===\r\n", &local) == 0)
    header[0] = '\0';
  std::string block = header;
  block += "選択観測: ";
  for (int n = 0; n < 3; ++n) {
    double y = 0, m = 0, d = 0;
    JdToCalendar(det->m_aPick[n].m_dJdTt, y, m, d);
    if (n > 0) block += "・";
    block += FormatC("%d/%d/%.4f", static_cast<int>(y), static_cast<int>(m), d);
  }
  block += "\r\n軌道要素(結果): " + view.FormatElementSummaryLine(0) + "\r\n";
  view.WriteOpLog(block);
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
    {
      ScopedWaitCursor wait;
      result = DeterminePickedOrbit(fit.Run());
    }
    if (result != 0) {
      view.SetResultText(result == -9 ? kMsgPickCancelled : kMsgPickFailed);
      return;
    }
    if (view.m_bOpLog) WritePickedOrbitLog(view);
  }
  view.UpdateControlsForState(view.m_pEngine->m_nCalcState);
}
