/*
 * Shows the near-Earth path of a scanned row's nominal orbit or closest clone. ShowGeocentricOrbit
 * loads the row's observation and solution files into the object view. It integrates the loaded
 * orbit from its epoch out to both ends of the scan interval, while the shared GeoTrackBuffer
 * records the geocentric path, and then opens the orbit diagram's geocentric scene.
 * GeoTrackRangeRowFor chooses a diagram range wide enough to record the row's approach distance.
 */
#include "neocp/geocentric_orbit.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "astro/impact_tracker.h"
#include "astro/jpl_eph.h"
#include "engine/busy_state.h"
#include "engine/orbit_session.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/move_epoch.h"
#include "engine/observation_set.h"
#include "engine/tool_sinks.h"
#include "neocp/earth_screening.h"
#include "neocp/scan_dlg.h"
#include "neocp/scan_row.h"
#include "platform/app_services.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"

int GeoTrackRangeRowFor(double distance, double currentRadius)
{
  // Worked: a distance of 0.02 AU needs a radius of at least 0.03 AU. The negated comparison sends
  // the no-distance mark to -1, and a NaN distance as well.
  const double need = 1.5 * distance;
  if (!(distance < kScanNoDistance) || currentRadius >= need)
    return -1;
  int row = 6;
  for (int i = 0; i < 7; ++i) {
    if (kGeoTrackRadii[i] >= need) {
      row = i;
      break;
    }
  }
  // A row whose radius equals the current one would change nothing, so it also gives -1.
  return kGeoTrackRadii[row] == currentRadius ? -1 : row;
}

namespace {

// Outcome of the handler: the status line it leaves.
enum class GeoOutcome { Failed, Cancelled, Done };

std::string NoFittingOrbitMessage(const NeocpScanRow& row)
{
  std::string text = "走査の判定: " + GetScanRowStatusName(row) + "\r\n";
  if (!row.note.empty())
    text += row.note + "\r\n";
  return text + kMsgNoFittingOrbitShown;
}

} // namespace

void CNeocpScanDlg::ShowGeocentricOrbit(int closest)
{
  ScanView* view = ObjectView();
  if (m_bRunning || !view)
    return;
  const int r = GetSelectedRow();
  if (r < 0)
    return;
  const NeocpScanRow& row = m_table.Row(r);
  const std::string& solution = closest ? row.closest_path : row.best_path;
  const double distance = closest ? row.clo_dist : row.nom_dist;
  const char* label = closest ? "いちばん近づくクローンの軌道" : "名目軌道";
  SetStatusText(FormatC("%s: 軌道を読み込んで、調べた期間を積分し直しています...", row.desig.c_str()));
  ScopedWaitCursor wait;
  FitState& fit = view->Session().Fit();
  IntegrationContext& context = view->Session().Context();
  BusyState& busy = view->Session().Busy();
  std::string message;
  GeoOutcome outcome = GeoOutcome::Failed;
  // Each early return leaves outcome at Failed unless it was set otherwise; a filled message is
  // shown after the status line.
  [&] {
    if (row.obs_path.empty() || solution.empty()) {
      message = "この天体には記録した軌道がありません。";
      return;
    }
    // An orbit the scan judged not to fit the observations would be drawn,
    // its approaches and an impact on the globe, as if it were the object's.
    if (ScanFoundNoFittingOrbit(row)) {
      message = NoFittingOrbitMessage(row);
      return;
    }
    // Loading files would replace the session's engine state under a run that is already going.
    if (busy.m_bBusy == 1 || busy.m_bAutoRunning == 1) {
      message = kMsgOtherCalculationRunning;
      return;
    }
    view->OpenObservations(row.obs_path);
    const DetClass* det = view->Observations();
    // The first and last observations are read below, so at least one observation is required.
    if (fit.m_nCalcState != kCalcLoaded || !det->m_pOrbObs || det->m_nObsCount < 1) {
      message = "観測ファイルを読み込めませんでした。\r\n" + row.obs_path;
      return;
    }
    const int loaded = view->LoadSolution(solution);
    if (loaded != 0) {
      message = "軌道要素を読み込めませんでした。\r\n" + solution;
      if (loaded == kEngineCancelled)
        outcome = GeoOutcome::Cancelled;
      return;
    }
    OrbitDiagramSink* diagram = ToolSinks().OpenOrbitDiagram();
    view->PublishElements(nullptr, -1);
    if (diagram) {
      const int rangeRow = GeoTrackRangeRowFor(distance, g_dGeoTrackRadius);
      if (rangeRow >= 0)
        diagram->SelectRange(rangeRow);
    }
    GeoTrackBuffer& track = GeoTrackBuffer::Instance();
    track.Reset();

    CloneRecord orbit{};
    NominalCloneFromEngine(&context, orbit);
    // Worked: with a first observation at JD 2460000.5 and 30 days before, start is 2459970.5;
    // both ends are then kept 40 days inside the ephemeris span.
    double start = det->m_pOrbObs[0].m_dJdTt - m_settings.m_dDaysBefore;
    double end = det->m_pOrbObs[det->m_nObsCount - 1].m_dJdTt + m_settings.m_dDaysAfter;
    start = std::max(start, g_dJplStart + kScreenMarginDays);
    end = std::min(end, g_dJplEnd - kScreenMarginDays);
    std::unique_ptr<IntegrationState> state(new (std::nothrow) IntegrationState{});
    if (!state)
      return;
    // Restored after the legs, so changes the integration makes to the cancel counter do not
    // outlast this handler.
    const int savedCancel = busy.m_nCancel;
    int result = 0;
    // Both legs start again from orbit. A leg runs backward to start only when the epoch lies
    // after it, and forward to end only when the epoch lies before it. A leg is skipped after a
    // cancel, or when setup returns 0.
    for (const double target : {start, end}) {
      const bool leg = target == start ? orbit.epoch > start : orbit.epoch < end;
      if (!leg || result == kEngineCancelled || !SetupCloneRun(context, fit, det, state.get(), orbit, target))
        continue;
      // The trackers live for this leg only, so the state's pointers to them and to the track are
      // cleared after the run.
      auto trackers = std::make_unique<ImpactTrackerSet>();
      state->m_pImpacts = trackers.get();
      state->m_pGeoTrack = &track;
      ++track.m_nSegment;  // no line joins the ends of two legs
      result = MoveEpochAndReport(&context, &fit, &busy, EngineTextWindow(), state.get(), nullptr, nullptr, nullptr,
                                  kApproachAllBodies, 0);
      state->m_pImpacts = nullptr;
      state->m_pGeoTrack = nullptr;
    }
    state.reset();
    busy.m_nCancel = savedCancel;

    view->PublishElements(&context.m_state, 3);
    if (diagram) {
      diagram->ShowGeocentricScene();
      ToolSinks().OpenOrbitDiagram();  // in front, repainted
    }
    if (result == kEngineCancelled) {
      outcome = GeoOutcome::Cancelled;
      return;
    }
    // An empty track leaves the diagram blank, so a message explains that the orbit stays outside
    // the recorded radius.
    if (track.m_nCount == 0)
      message = FormatC("この軌道は、調べた期間に地球から %g AU 以内へ近づきません。\r\n"
                        "地心の軌道図には何も描かれません(軌道図の[範囲]を広げると遠くまで記録します)。",
                        g_dGeoTrackRadius);
    outcome = GeoOutcome::Done;
  }();
  SetStatusText(outcome == GeoOutcome::Cancelled ? std::string("中止しました。")
                : outcome == GeoOutcome::Failed
                    ? std::string("表示できませんでした。")
                    : FormatC("%s の%sを軌道計算の画面に読み込み、軌道図を[地心]で開きました", row.desig.c_str(), label));
  if (!message.empty())
    Ui().ShowMessage(kGeoOrbitCaption, message, MsgIcon::Information, MsgButtons::Ok);
}
