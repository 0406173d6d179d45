#include "determination/determination_host.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/registry/window_registry.h"
#include "astro/angle_units.h"
#include "astro/time_scales.h"
#include "data/comet_list.h"
#include "data/obscode_update.h"
#include "data/step_texts.h"
#include "determination/calc_log.h"
#include "determination/fit_texts.h"
#include "engine/auto_step.h"
#include "engine/fit_state.h"
#include "engine/integrator/close_approach.h"
#include "engine/engine_transfer.h"
#include "engine/improvement_staging.h"
#include "engine/integrator/integration_context.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "platform/numbers.h"

// ---- construction ----

namespace {

int UpdateViewStationCodes(CDetermination* view) { return view->UpdateStationCodes(); }

}  // namespace

CDetermination::CDetermination(bool bRegister) {
  WindowRegistry& windows = OpenWindows();  // made first, so it outlives this object
  // The shell asks the registry about the current calculation.
  windows.m_calculation = {&CurrentDeterminationSession, &CurrentCalculationRunning, &UpdateViewStationCodes};
  m_session.Context().m_pObserver = &m_engineObserver;
  if (bRegister) windows.m_pDetermination = this;
}

CDetermination::~CDetermination() {
  WindowRegistry& windows = OpenWindows();
  if (windows.m_pDetermination == this) windows.m_pDetermination = nullptr;
}

std::tm CDetermination::LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// ---- operations ----

void CDetermination::ShowImprovementResult(EngineWindow* result, IntegrationContext& context, const FitState& fit,
                                           int bWithStepLog) {
  (void)result;
  RefreshResidualList(m_pDetClass->m_pOrbObs, 1);
  SetStepUsedText(AutomaticStepSelected() ? StepUsedLabelText(context.m_state.m_dStep)
                                          : std::string());
  std::string log = fit.m_strStepNotes;
  if (bWithStepLog && !fit.m_strStepLog.empty()) log += "【積分間隔のログ】\r\n" + fit.m_strStepLog;
  AppendCalcLog(log);
}

void CDetermination::RefreshResidualList(ObservationRecord* obs, int shown) {
  (void)obs;
  m_bResidualsShown = shown;
  if (shown == 1) ComputeStationStats();
}

void CDetermination::AppendCalcLog(const std::string& text) {
  if (text.empty() || m_messagePolicy == MessagePolicy::CollectWithoutLog) return;
  AppendCalcLogEntry(FormatCalcLogStamp(LocalTimeNow()), text);
}

void CDetermination::AppendCalcLogEntry(const std::string& stamp, const std::string& text) {
  if (text.empty() || m_messagePolicy == MessagePolicy::CollectWithoutLog) return;
  // The entry takes the progress's place in the edit.
  m_bCalcLogPending = false;
  const size_t start = m_strCalcLog.size();
  const bool trimmed = AppendCalcLogText(m_strCalcLog, stamp, text);
  EngineWindow* edit = CalcLogWindow();
  if (!edit) return;
  // Setting the whole log again costs time in proportion to its length;
  // the pane takes the new entry alone (in place of a running procedure's
  // progress, which the entry mostly repeats) unless the log was cut.
  // The entry begins a line, so its copy goes on from the log's.
  const std::string entry = trimmed ? std::string() : CalcLogPaneText(std::string_view(m_strCalcLog).substr(start));
  if (m_bCalcLogShown && !trimmed && m_strCalcLogTail.empty())
    edit->AppendText(entry);
  else if (!m_bCalcLogShown || trimmed || !ReplaceCalcLogEnd(*edit, entry))
    edit->SetText(CalcLogPaneText(m_strCalcLog));
  m_strCalcLogTail.clear();
  m_strCalcLogTailShown.clear();
  edit->ScrollToEnd();
  m_bCalcLogShown = true;
}

void CDetermination::ShowCalcLogProgress(const char* text) {
  if (!m_pCalcLogProgress) return;
  EngineWindow* edit = CalcLogWindow();
  if (!edit) return;
  const std::string_view tail[] = {m_strCalcLogProgressStamp, *m_pCalcLogProgress, text ? text : ""};
  if (m_bCalcLogProgressDeferred) {
    m_strCalcLogPending.clear();
    for (const std::string_view piece : tail) m_strCalcLogPending += piece;
    m_bCalcLogPending = true;
    return;
  }
  ShowCalcLogTail(tail);
}

void CDetermination::ShowPendingCalcLogProgress() {
  if (!m_bCalcLogPending) return;
  m_bCalcLogPending = false;
  const std::string_view tail[] = {m_strCalcLogPending};
  ShowCalcLogTail(tail);
}

void CDetermination::ShowCalcLogTail(std::span<const std::string_view> tail) {
  EngineWindow* edit = CalcLogWindow();
  if (!edit) return;
  // A progress call mostly adds a line to what the last one showed.
  std::string oldEnd;
  const size_t keep = GoOnCalcLogPaneTail(m_strCalcLogTail, m_strCalcLogTailShown, tail, oldEnd);
  if (!m_bCalcLogShown || !ReplaceShownEnd(*edit, oldEnd, keep))
    edit->SetText(CalcLogPaneText(m_strCalcLog) + m_strCalcLogTailShown);
  edit->ScrollToEnd();
  m_bCalcLogShown = true;
}

namespace {

// Bytes at the start of a and b that are the same, ending between two
// characters and not inside a "\r\n": each rest then converts to the
// edit's text as it would within the whole.
size_t SharedStart(std::string_view a, std::string_view b) {
  size_t n = SameStartBytes(a, b);
  const auto inCharacter = [](std::string_view s, size_t i) {
    return i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
  };
  while (n > 0 && (inCharacter(a, n) || inCharacter(b, n))) --n;
  if (n > 0 && a[n - 1] == '\r') --n;
  return n;
}

}  // namespace

bool CDetermination::ReplaceCalcLogEnd(EngineWindow& edit, const std::string& newShown) {
  const size_t keep = SharedStart(m_strCalcLogTailShown, newShown);
  return edit.ReplaceEnd(m_strCalcLogTailShown.substr(keep), newShown.substr(keep));
}

// The shown tail's end from keep on was oldEnd; keep is a line's start in
// both, so what the two ends share is what the whole tails share past it.
bool CDetermination::ReplaceShownEnd(EngineWindow& edit, const std::string& oldEnd, size_t keep) {
  const std::string_view newEnd = std::string_view(m_strCalcLogTailShown).substr(keep);
  const size_t same = SharedStart(oldEnd, newEnd);
  return edit.ReplaceEnd(oldEnd.substr(same), std::string(newEnd.substr(same)));
}

void CDetermination::ClearCalcLog() {
  m_bCalcLogPending = false;
  m_strCalcLog.clear();
  m_strCalcLogTail.clear();
  m_strCalcLogTailShown.clear();
  if (EngineWindow* edit = CalcLogWindow()) edit->SetText(CalcLogPaneText(kCalcLogPlaceholder));
  m_bCalcLogShown = false;
}

void CDetermination::WriteOpLogLine(const char* text) {
  if (!m_bOpLog) return;
  const std::tm local = LocalTimeNow();
  char stamp[64];
  if (std::strftime(stamp, sizeof stamp, "[%Y/%m/%d %H:%M:%S] ", &local) == 0) stamp[0] = '\0';
  WriteOpLog(std::string(stamp) + (text ? text : "") + "\r\n");
}

void CDetermination::WriteOpLog(const std::string& text) {
  if (!m_bOpLog || m_strOpLogPath.empty() || text.empty()) return;
  std::string error;
  if (AppendOpLogBlock(text, &error) || m_bOpLogLossNoted) return;
  m_bOpLogLossNoted = 1;
  AppendCalcLog("※操作ログに書き込めなかったため、記録の一部が失われました(記録は続けます)。\r\n  " + error + "\r\n");
}

bool CDetermination::AppendOpLogBlock(const std::string& text, std::string* error) {
  return AppendFileBlock(m_strOpLogPath, "\xEF\xBB\xBF", text, error);
}

std::string CDetermination::FormatElementSummaryLine(int bWithResidual) {
  const FitState& fit = m_session.Fit();
  const IntegrationContext& context = m_session.Context();
  const ElementBlock& el = context.m_state.m_el;
  double year = 0, month = 0, day = 0;
  JdToCalendarForDecimals(el.m_dT, 5, year, month, day);
  std::string line = FormatC("T=%d/%d/%.5f q=%.7f e=%.7f Peri=%.5f Node=%.5f Incl=%.5f 元期JD=%.1f ",
                             static_cast<int>(year), static_cast<int>(month), day, el.m_dQ, el.m_dE,
                             el.m_dPeri * kDegPerRad, el.m_dNode * kDegPerRad, el.m_dIncl * kDegPerRad,
                             context.m_state.m_dEpoch);
  if (bWithResidual)
    line += FormatC("平均残差=%.3f\" 有効=%d", fit.m_dMeanResidual, fit.m_nUsedObs);
  else
    line += "平均残差=----\" 有効=----";
  if (context.m_settings.m_bNonGrav) {
    if (context.m_settings.m_nNonGravModel == 3) {
      line += FormatC(" A1=%+.6f A/M=%.3e", el.m_dA1 * 1e8, el.m_dA1 * 20.040009685249487 / 4.53980733564685e-6);
    } else {
      const bool co = context.m_settings.m_nNonGravModel == 1;
      line += FormatC(" %s=%+.4f %s=%+.6f", co ? "Y1" : "A1", el.m_dA1 * 1e8, co ? "Y2" : "A2", el.m_dA2 * 1e8);
      if (context.m_settings.m_bNonGravA3) line += FormatC(" %s=%+.6f", co ? "Y3" : "A3", el.m_dA3 * 1e8);
    }
  }
  return line;
}

std::string CDetermination::FormatVariationLine() {
  const double* v = m_session.Context().m_settings.m_dVariation;
  return FormatC("T=%g Peri=%g Node=%g Inc=%g q=%g e=%g A1=%g A2=%g A3=%g", v[0], v[1], v[2], v[3], v[4], v[5],
                 v[6], v[7], v[8]);
}

void CDetermination::OnVariationAmountsConfirmed() {
  FitState& fit = m_session.Fit();
  IntegrationContext& context = m_session.Context();
  for (int i = 0; i < 9; ++i) context.m_state.m_dVariation[i] = context.m_settings.m_dVariation[i];
  fit.m_bCorrectionStopped = 0;
  fit.m_bHaveSaved = 0;
  fit.m_nWorsenRetries = 0;
  if (!m_bOpLog) return;
  const std::tm local = LocalTimeNow();
  char stamp[128];
  if (std::strftime(stamp, sizeof stamp, "[%Y/%m/%d %H:%M:%S] === 要素変化量の変更(手動) ===\r\n", &local) == 0)
    stamp[0] = '\0';
  WriteOpLog(std::string(stamp) + "要素変化量: " + FormatVariationLine() + "\r\n");
}

void CDetermination::SetResultText(const std::string& text) {
  if (EngineWindow* result = ResultWindow()) result->SetText(text);
}

void CDetermination::GetEpochFields(std::string& year, std::string& month, std::string& day) {
  year = m_strEpochFields[0];
  month = m_strEpochFields[1];
  day = m_strEpochFields[2];
}

void CDetermination::SetEpochFields(const std::string& year, const std::string& month, const std::string& day) {
  m_strEpochFields[0] = year;
  m_strEpochFields[1] = month;
  m_strEpochFields[2] = day;
}

bool CDetermination::AutomaticStepSelected() { return StepText() == kStepAutomatic; }

void CDetermination::SetNonGravChecks(int nonGrav, int nonGravA3) {
  m_bNonGravCheck = nonGrav;
  m_bNonGravA3Check = nonGravA3;
}

void CDetermination::SetAreaToMassTexts(const std::string& value, const std::string& verdict) {
  m_strAreaToMass = value;
  m_strAreaToMassVerdict = verdict;
}

void CDetermination::ReportWarning(const std::string& text) { ReportMessage("", text, MsgIcon::Warning); }

int CDetermination::ApplyStepSetting(IntegrationState* state) {
  return ApplyStepDays(StepDaysOfText(StepText()), state);
}

void CDetermination::SetNonGravModel(int model) {
  SelectNonGravModel(&m_session.Context(), model);
  model = m_session.Context().m_settings.m_nNonGravModel;
  SetNonGravModelSelection(model);
  if (model == 3) m_bNonGravA3Check = 0;
  ShowNonGravModelControls(model);
}

void CDetermination::ResetNonGravParameters() { ResetNonGravValues(&m_session.Context()); }

int CDetermination::UpdateStationCodes() {
  EngineTransfer transfer(&m_session.Busy());
  return RunStationCodeUpdate(nullptr, Collecting() ? nullptr : transfer.Control());
}

void CDetermination::AppendCometNameStoppably(std::string_view packed, std::string& text) {
  EngineTransfer transfer(&m_session.Busy());
  AppendCometName(packed, text, Collecting() ? nullptr : transfer.Control());
}

void CDetermination::GetRejectThresholds(int& year, double& before, double& after) {
  year = m_nRejectYear;
  before = m_dRejectOld;
  after = m_dRejectNew;
}

MsgAnswer CDetermination::ReportMessage(const std::string& caption, const std::string& text, MsgIcon icon,
                                        MsgButtons buttons, MsgAnswer batchAnswer) {
  if (Collecting()) {
    if (!m_strBatchMessages.empty()) m_strBatchMessages += " / ";
    m_strBatchMessages += ReplaceLineBreaksWithBlanks(text);
    return batchAnswer;
  }
  return Ui().ShowMessage(caption, text, icon, buttons);
}
