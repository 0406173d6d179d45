/*
 * Builds the text of the operation log and switches it on and off. The view writes two blocks per
 * calculation. WriteOpLogCalcStart records the settings, elements, variation amounts and one
 * residual row per observation. WriteOpLogCalcEnd records the timing, actual step, resulting
 * elements and notes. Both do nothing while m_bOpLog is 0, so OnOpLogToggle must succeed first.
 * Log file names come from local time via OperationLogFileName, and every block is handed to
 * WriteOpLog.
 */
#include "determination/operation_log.h"

#include "astro/angle_units.h"

#include <cmath>

#include "astro/mpeph_store.h"
#include "astro/time_scales.h"
#include "data/observation_record.h"
#include "determination/determination_display.h"
#include "data/oplog_cleanup.h"
#include "engine/busy_state.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "platform/app_services.h"
#include "platform/nongrav_settings.h"
#include "platform/numbers.h"

namespace {

// Separator line that opens only the start-of-calculation block.
constexpr const char* kRule =
    "--------------------------------------------------------------------------------\r\n";

// Only exactly 1 counts as ON; any other nonzero value prints OFF. YesNo, by contrast, treats any
// nonzero value as yes.
const char* OnOff(int flag) { return flag == 1 ? "ON" : "OFF"; }
const char* YesNo(int flag) { return flag ? "あり" : "なし"; }

// A null title leaves just the time prefix. Callers append the closing "===" themselves.
std::string Heading(const std::tm& local, const char* title) {
  return FormatOpLogTime(local, "[%Y/%m/%d %H:%M:%S] === ") + (title ? title : "");
}

} // namespace

std::string OperationLogFileName(const std::tm& local) {
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets. Zero-padding keeps the name's
  // digits in time order.
  return FormatC("Tessarune_OpLog_%04d%02d%02d_%02d%02d%02d.txt", local.tm_year + 1900, local.tm_mon + 1,
                 local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::string FormatOpLogTime(const std::tm& local, const char* format) {
  char buffer[256];
  // strftime returns 0 when the text does not fit in 256 bytes, and then the result is empty.
  if (std::strftime(buffer, sizeof buffer, format, &local) == 0) return {};
  return buffer;
}

// If computed is 0, the text is the none label. Otherwise model 3 is solar radiation pressure with
// A1 only. Models 0 to 2 are named from the table, with out-of-range values falling back to the
// first name. For example, model 1 with a3 set gives the second name followed by "(Y1Y2Y3)".
std::string FormatNonGravSetting(int computed, int model, int a3, double co2R0, double dt) {
  if (!computed) return "なし";
  std::string text;
  if (model == 3) {
    text = "太陽光圧(A1のみ)";
  } else {
    static constexpr const char* kNames[] = {"マースデンTypeII(水氷)", "薮下理論(CO・N2)", "CO2"};
    const char* letter = model == 1 ? "Y" : "A";
    const std::string third = a3 ? std::string(letter) + "3" : std::string();
    text = FormatC("%s(%s1%s2%s)", kNames[model >= 0 && model <= 2 ? model : 0], letter, letter, third.c_str());
  }
  // r0 is printed only for model 2. DT is added for any model, with its sign, when it is nonzero,
  // for example " DT=-3日".
  if (model == 2) text += FormatC(" r0=%g", co2R0);
  if (dt != 0.0) text += FormatC(" DT=%+g日", dt);
  return text;
}

std::string FormatResidualRows(const ObservationRecord* obs, int count, OpLogObsCounts& counts) {
  std::string rows;
  // Stops at count, at the -1 end marker, or at once when obs is null.
  for (int i = 0; obs && i < count && obs[i].m_dJdUtc != -1.0; ++i) {
    const ObservationRecord& o = obs[i];
    double year = 0, month = 0, day = 0;
    JdToCalendarForDecimals(o.m_dJdTt, 4, year, month, day);
    // Row numbers are 1-based, and residuals are converted from radians to arcseconds.
    rows += FormatC("%5d %4d %2d %8.4f %.3s %8.1f %8.1f", i + 1, static_cast<int>(year), static_cast<int>(month),
                    day, o.m_szStation, o.m_dResRa * kArcsecPerRad, o.m_dResDec * kArcsecPerRad);
    if (o.m_bRejected) rows += " R";
    if (o.m_bByHand) rows += " F";
    if (o.m_nUnknownStation) rows += " X";
    if (std::fabs(o.m_dWeight - 1.0) > 1e-9) rows += FormatC(" W%g", o.m_dWeight);
    rows += "\r\n";
    // Counts are added to the caller's struct, not reset here.
    if (o.m_bRejected) ++counts.rejected;
    if (o.m_nUnknownStation) ++counts.unknown;
    if (UsableInFit(o)) ++counts.used;
  }
  return rows;
}

// ---- the view's writers ----

void CDeterminationDisplay::WriteOpLogCalcStart(const char* title) {
  if (!m_bOpLog) return;
  const FitState& fit = m_session.Fit();
  const IntegrationContext& context = m_session.Context();
  int rejectYear = 0;
  double rejectOld = 0, rejectNew = 0;
  GetRejectThresholds(rejectYear, rejectOld, rejectNew);
  // Whether non-gravitational terms are included comes from the check boxes as they stand, while
  // the model comes from the settings.
  const std::string nonGrav = FormatNonGravSetting(IsChecked(kIdNonGravCheck), context.m_settings.m_nNonGravModel,
                                                   IsChecked(kIdNonGravA3Check), g_dCo2R0, g_dNonGravDt);
  const std::string reject = FormatC("%d年以前 %.1f\"/以後 %.1f\"", rejectYear, rejectOld, rejectNew);

  std::string block = kRule;
  block += Heading(LocalTimeNow(), title) + " ===\r\n";
  block += "天体: " + m_strPackNames + "  観測ファイル: " + m_szObsFile + "\r\n";
  block += FormatC("設定: 摂動計算=%s 小惑星=%s 非重力=%s 相対論=%s J2=%s 元期=%s 離心率固定=%s Apophisモード=%s "
                   "並列=%s 積分間隔=%s Reject欄=%s Epoch欄=%s/%s/%s\r\n",
                   YesNo(fit.m_bPerturbations), GetPerturberSetLabel(context.m_settings.m_nAsteroidSet),
                   nonGrav.c_str(),
                   OnOff(context.m_settings.m_bRelativity), OnOff(context.m_settings.m_bEarthJ2),
                   fit.m_bEpochFromField ? "Epoch欄" : "自動",
                   YesNo(m_pDetClass->m_bFixEcc == 1), OnOff(context.m_settings.m_bApophis), OnOff(context.m_bParallel),
                   StepText().c_str(), reject.c_str(), GetItemText(kIdEpochYear).c_str(),
                   GetItemText(kIdEpochMonth).c_str(), GetItemText(kIdEpochDay).c_str());
  block += "軌道要素(計算前): " + FormatElementSummaryLine(1) + "\r\n";
  block += "要素変化量(計算前): " + FormatVariationLine() + FormatC(" 自動変更=%s\r\n", YesNo(fit.m_bAutoCalibrate));
  // The marker heads the residual rows, and its legend explains the flags R, F, X and Wn.
  block += std::string(kOpLogCalcMarker) +
           " 番号 年 月 日 コード RA\" Dec\" 印(R=除外 F=手動除外 X=コード不明 Wn=ウエイト)\r\n";
  OpLogObsCounts counts;
  block += FormatResidualRows(m_pDetClass->m_pOrbObs, m_pDetClass->m_nObsCount, counts);
  block += FormatC("観測数: 有効=%d 除外=%d コード不明=%d\r\n", counts.used, counts.rejected, counts.unknown);
  WriteOpLog(block);
}

void CDeterminationDisplay::WriteOpLogCalcEnd(const char* title, int result) {
  if (!m_bOpLog) return;
  const FitState& fit = m_session.Fit();
  const IntegrationContext& context = m_session.Context();
  const BusyState& busy = m_session.Busy();
  std::string block = Heading(LocalTimeNow(), title) + FormatC(" (result=%d) ===\r\n", result);
  // The elapsed time is in milliseconds. For example, 1500 prints as 1.500秒.
  block += FormatC("所要時間: %.3f秒", busy.m_dwBusyElapsed / 1000.0);
  // The parallel timing breakdown appears only when ring entries were recorded.
  if (context.m_nRingEntries > 0)
    block += FormatC("  (並列: %ldステップ 暦読み %.3f秒 / CPU 暦読み %.3f秒 変分軌道計 %.3f秒 基準軌道 %.3f秒)",
                     static_cast<long>(context.m_nRingEntries), context.m_dEphSeconds, context.m_dProducerCpu,
                     context.m_dWorkerCpu, context.m_dCallerCpu);
  block += "\r\n";
  if (AutomaticStepSelected())
    block += "積分間隔(実際): " + CTessaruneLib::FormatStepLengthWithDays(std::fabs(context.m_state.m_dStep)) + "\r\n";
  block += "軌道要素(結果): " + FormatElementSummaryLine(1) + "\r\n";
  block += "要素変化量(結果): " + FormatVariationLine() + "\r\n";
  if (!fit.m_strVariationChanges.empty()) block += "変化量の自動変更: " + fit.m_strVariationChanges;
  if (!fit.m_strStepNotes.empty()) block += "注記: " + fit.m_strStepNotes;
  WriteOpLog(block);
}

void CDeterminationDisplay::OnOpLogToggle() {
  const std::tm now = LocalTimeNow();
  if (m_bOpLog) {
    // The stop line is written while the log is still on and its path still set, so it goes to the
    // same file.
    WriteOpLog(FormatOpLogTime(now, kOpLogStopLine));
    m_bOpLog = 0;
    m_strOpLogPath.clear();
    m_opLogWriter.Release();
    return;
  }
  // The data folder and the file name are joined without adding a separator.
  m_strOpLogPath = TheApp().m_szDataDir + OperationLogFileName(now);
  // Marked before the file exists: another instance closing meanwhile
  // keeps it.
  m_opLogWriter.Hold(m_strOpLogPath);
  std::string error;
  // Said only once the start line is in the file: a log that cannot be
  // created stays off, so nothing is lost without a word.
  if (!AppendOpLogBlock(FormatOpLogTime(now, kOpLogStartLine), &error)) {
    // The path is copied before it is cleared, so the warning can still name it.
    const std::string path = m_strOpLogPath;
    m_strOpLogPath.clear();
    m_opLogWriter.Release();
    ReportMessage("Tessarune",
                  "操作ログを作成できなかったため、記録を開始しませんでした。\n出力先: " + path + "\n" + error,
                  MsgIcon::Warning);
    return;
  }
  // The log is switched on only after the start line was appended. The loss note is reset for the
  // new log.
  m_bOpLog = 1;
  m_bOpLogLossNoted = 0;
  ReportMessage("Tessarune", "操作ログの記録を開始しました。\n出力先: " + m_strOpLogPath, MsgIcon::None);
}
