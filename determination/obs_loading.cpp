#include "determination/obs_loading.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>
#include <vector>

#include "astro/time_scales.h"
#include "data/mpc_obs_client.h"
#include "data/observation_reader.h"
#include "determination/determination_display.h"
#include "determination/session_obs_loading.h"
#include "engine/fit_state.h"
#include "engine/integrator/close_approach.h"
#include "engine/engine_transfer.h"
#include "engine/integrator/integration_context.h"
#include "engine/observation_picking.h"
#include "engine/variation_amounts.h"
#include "platform/app_services.h"
#include "platform/numbers.h"
#include "platform/text_util.h"
#include "platform/ui_services.h"

namespace {

int CountRecords(const ObservationRecord* obs) {
  int n = 0;
  while (obs[n].m_dJdUtc != -1.0) ++n;
  return n;
}

void FillEpochFields(CDeterminationDisplay& view, double jd) {
  double y = 0, m = 0, d = 0;
  JdToCalendarForDecimals(jd, 1, y, m, d);
  view.SetItemText(kIdEpochYear, FormatC("%d", static_cast<int>(y)));
  view.SetItemText(kIdEpochMonth, FormatC("%d", static_cast<int>(m)));
  view.SetItemText(kIdEpochDay, FormatC("%.1f", d));
}

void ClearApproaches(CDeterminationDisplay& view) {
  if (CloseApproachRecord* record = view.m_session.Context().m_state.m_pApproach) {
    record->Reset();
    view.SetItemText(kIdApproachEdit, "");
  }
}

void SwitchNonGravOff(CDeterminationDisplay& view) {
  view.SetCheck(kIdNonGravCheck, 0);
  view.m_session.Context().m_settings.m_bNonGrav = 0;
  view.ShowNonGravParams();
}

// What every new start on observations clears of the view: tool windows,
// step, log.
void ClearSolutionViews(CDeterminationDisplay& view) {
  view.ResetToolWindows();
  view.SetItemText(kIdStepUsedLabel, "");
  view.ClearCalcLog();
}

// The same with the engine's covariance and variation amounts (a new start
// on the loaded observations).
void ResetSolutionDisplay(CDeterminationDisplay& view) {
  FitState& fit = view.m_session.Fit();
  IntegrationContext& context = view.m_session.Context();
  ClearSolutionViews(view);
  fit.m_bCovarianceValid = 0;
  fit.m_bErrValid = 0;
  ResetVariationAmounts(context.m_settings, fit);
}

}  // namespace

std::string ObsReadFailureMessage(int code, double sunFailureJdTt) {
  switch (code) {
  case CTessaruneLib::kObsReadFailed: return "観測ファイルを開くことができませんでした。";
  case CTessaruneLib::kObsNoStationTable:
    return "観測所コードファイル(Stations.txt)を開くことができませんでした。\r[オプション]→[環境設定]でファイルの場所を確認してください。";
  case CTessaruneLib::kObsNoSunPosition: return CTessaruneLib::SunPositionRefusal(sunFailureJdTt);
  case CTessaruneLib::kObsMissingSecondLine: return CTessaruneLib::MissingSecondLineRefusal();
  default:
    return "未定義のエラーが発生しました。\rresult = CTessaruneLib::GetMpcObs(szObsFile, &m_pDetClass->m_pOrbObs))";
  }
}

int MarkDuplicateObservations(ObservationRecord* obs, int count) {
  // Equal records grouped by sorting indices; within a group every record but
  // the last in file order is a duplicate. The count is of those records, the
  // ones the user finds rejected: counting pairs, a line present 50 times
  // would say 1225.
  std::vector<int> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  auto key = [obs](int i) {
    return std::make_tuple(std::string_view(obs[i].m_szDesig, strnlen(obs[i].m_szDesig, 12)),
                           std::string_view(obs[i].m_szStation, strnlen(obs[i].m_szStation, 3)), obs[i].m_dJdUtc);
  };
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    const auto ka = key(a), kb = key(b);
    return ka != kb ? ka < kb : a < b;
  });
  int marked = 0;
  for (size_t g = 0; g < order.size();) {
    size_t end = g + 1;
    while (end < order.size() && key(order[end]) == key(order[g])) ++end;
    for (size_t i = g; i + 1 < end; ++i) {
      ObservationRecord& o = obs[order[i]];
      o.m_bDuplicate = o.m_bRejected = o.m_bByHand = 1;
      ++marked;
    }
    g = end;
  }
  return marked;
}

bool IsCometDesignationText(const std::string& text, char* letter) {
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return false;
  auto isCometLetter = [](char c) { return std::string_view("ACDIPX").find(c) != std::string_view::npos; };
  if (isCometLetter(text[i]) && i + 1 < text.size() && text[i + 1] == '/') {
    if (letter) *letter = text[i];
    return true;
  }
  const size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits || i >= text.size() || !isCometLetter(text[i])) return false;
  const char next = i + 1 < text.size() ? text[i + 1] : '\0';
  if (next != '\0' && next != ' ' && next != '(' && next != '/') return false;
  if (letter) *letter = text[i];
  return true;
}

double ProposedEpochJd(double lastTt, double gridDays) {
  return static_cast<double>(static_cast<long long>(lastTt / gridDays + 1.0)) * gridDays + 0.5;
}

ViewObsLoadHost::ViewObsLoadHost(CDeterminationDisplay& view) : m_view(view) {}
bool ViewObsLoadHost::Collecting() const { return m_view.Collecting(); }
MsgAnswer ViewObsLoadHost::Message(const std::string& caption, const std::string& text, MsgIcon icon,
                                   MsgButtons buttons, MsgAnswer batchAnswer) {
  return m_view.ReportMessage(caption, text, icon, buttons, batchAnswer);
}
int ViewObsLoadHost::UpdateStationCodes() { return m_view.UpdateStationCodes(); }
void ViewObsLoadHost::FileAccepted(const std::string& file) {
  m_view.SetViewCaption(file);
  m_view.m_szObsFile = file;
  ClearSolutionViews(m_view);
}

namespace {

// The loaded file's names, the comet guess and the lists, fields and
// controls of a new start.
void ShowLoadedObservations(CDeterminationDisplay& view, const ObsLoadResult& r) {
  view.m_strObjectName = r.objectName;
  view.m_szFirstDesignation = r.firstDesignation;
  view.m_strPackNames = r.packNames;
  if (!r.designation.empty()) view.m_strDesignation = r.designation;
  if (r.guessed) {
    view.SetCheck(kIdAsteroidCheck, r.comet ? 0 : 1);
    // "A/" objects are asteroids to the tool windows' magnitude law.
    view.m_displayOrbit.m_bAsteroid = r.comet && r.cometLetter != 'A' ? 0 : 1;
  }
  view.EnableItem(kIdObsList, true);
  view.SetCheck(kIdNonGravCheck, 0);
  view.ShowNonGravParams();
  view.FreeStationStats();
  // The list keeps its scroll position through a new count: taken to its
  // first row while it still holds the last file's count, the new file is
  // shown from its first row, not where the last file's list stood.
  view.ScrollObsListTo(0);
  view.SetObsListItemCount(0);
  view.m_bResidualsShown = 0;
  if (view.m_session.Context().m_state.m_pApproach) view.SetItemText(kIdApproachEdit, "");
  view.SetItemText(kIdResultEdit, kMsgPickHint);
  view.SetObsListItemCount(r.count);
  if (r.count > 0) FillEpochFields(view, r.proposedEpochJd);
  view.WriteOpLogLine(
      FormatC("観測ファイルを読み込み: %s  %d観測  弧 %.2f日", view.m_szObsFile.c_str(), r.count, r.arcDays).c_str());
  view.m_nPicked = 0;
  view.UpdateControlsForState(kCalcLoaded);
}

}  // namespace

bool OpenObsFile(CDeterminationDisplay& view, const std::string& path) {
  ViewObsLoadHost host(view);
  ObsLoadResult loaded;
  const int code = LoadObservationsIntoSession(view.m_session, path, host, loaded);
  ShowObsLoadOutcome(view, code, loaded);
  return code == kObsLoadTaken;
}

void ShowObsLoadOutcome(CDeterminationDisplay& view, int code, const ObsLoadResult& loaded) {
  switch (code) {
  case kObsLoadTaken: ShowLoadedObservations(view, loaded); return;
  case kObsLoadNoPath:
    // The caption names a file only once it is accepted: the refused one is
    // not on screen.
    view.SetViewCaption(loaded.file);
    view.m_szObsFile.clear();
    return;
  default: return;
  }
}

void OnRedoCalculation(CDeterminationDisplay& view) {
  FitState& fit = view.m_session.Fit();
  ObservationRecord* obs = view.m_pDetClass->m_pOrbObs;
  if (view.m_szObsFile.empty() || fit.m_nCalcState == kCalcFatal || !obs) return;
  const int count = CountRecords(obs);
  for (int i = 0; i < count; ++i) {
    ObservationRecord& o = obs[i];
    o.m_bRejected = o.m_bByHand = o.m_bDuplicate;
    o.m_bPicked = 0;
    o.m_dResRa = o.m_dResDec = 0.0;
    o.m_dWeight = 1.0;
  }
  view.SetItemText(kIdResultEdit, kMsgPickHint);
  view.SetObsListItemCount(0);
  view.m_bResidualsShown = 0;
  view.RefreshResidualList(obs, 0);
  ClearApproaches(view);
  SwitchNonGravOff(view);
  if (count > 0) FillEpochFields(view, ProposedEpochJd(obs[count - 1].m_dJdTt, 20.0));
  view.m_nPicked = 0;
  fit.m_dStopResidual = kNoStopResidual;
  ResetSolutionDisplay(view);
  if (count > 1) ApplyShortArcRule(view.m_session.Context().m_settings, fit, obs[count - 1].m_dJdTt - obs[0].m_dJdTt);
  fit.m_nCalcState = kCalcLoaded;
  view.UpdateControlsForState(kCalcLoaded);
  view.WriteOpLogLine("[計算をやり直す]");
}

std::string CleanFileNameDesignation(const std::string& designation) {
  std::string out = designation;
  for (char c : std::string_view("/\\:*?\"<>|")) std::replace(out.begin(), out.end(), c, '_');
  return out;
}

std::string FetchedObservationPath(const std::string& designation) {
  const CTessaruneApp& app = TheApp();
  std::string folder = !app.m_szObsFolder.empty() ? app.m_szObsFolder : app.m_szDataDir;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + CleanFileNameDesignation(designation) + ".obs";
}

void FetchObsAndOpen(CDeterminationDisplay& view, const std::string& designation, int neocp,
                     const std::string& caption, const std::string& serviceUrl, const HttpTimeouts* timeouts) {
  const std::string path = FetchedObservationPath(designation);
  std::string error, info;
  TheApp().DoWaitCursor(1);
  int ok;
  {
    // A slow or dripping service keeps the window served and gives way to
    // the engine's cancel dialog; a batch run has none, and the request's
    // own bound ends it.
    EngineTransfer transfer(&view.m_session.Busy());
    ok = CTessaruneLib::FetchMpcObservations(designation, path, &error, &info, neocp, serviceUrl, timeouts,
                                             view.Collecting() ? nullptr : transfer.Control());
  }
  TheApp().DoWaitCursor(-1);
  if (!ok) {
    Ui().ShowMessage(caption, error, MsgIcon::Warning, MsgButtons::Ok);
    return;
  }
  if (!info.empty()) Ui().ShowMessage(caption, info, MsgIcon::Information, MsgButtons::Ok);
  OpenObsFile(view, path);
}
