#include "engine/improvement_epoch.h"

#include <cmath>
#include <string>

#include "astro/jpl_eph.h"
#include "astro/time_scales.h"
#include "engine/fit_run.h"
#include "engine/integrator/integration_state.h"
#include "engine/observation_set.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"
#include "platform/numbers.h"

namespace {

constexpr const char* kEpochFieldNames[3] = {"年", "月", "日"};

// The number "%.1f" prints for x, as the nearest double (what the day field
// written from x reads back as): x rounded to tenths on its exact binary
// value, ties to even as printf rounds them. For the days of a month
// (|x| far below 2^49), where x * 10 is exact up to its rounding error.
double PrintedTenths(double x) {
  const double t = x * 10.0;
  const double error = std::fma(x, 10.0, -t);  // x * 10 is exactly t + error
  double n = std::nearbyint(t);                // ties to even on t
  // A tie on t is no tie on the exact product when error is not zero.
  if (t - n == 0.5 && error > 0.0) n += 1.0;
  if (t - n == -0.5 && error < 0.0) n -= 1.0;
  return n / 10.0;
}

// The whole part of a typed number as "%d" writes it, for a number of any
// size ("1e300" in the year field is no int).
std::string WholePartText(double v) {
  return FormatC("%.0f", std::trunc(v) + 0.0);  // + 0.0: no "-0"
}

}  // namespace

EpochFieldValues EpochFieldsWrittenFrom(double jdTT) {
  double y = 0, m = 0, d = 0;
  JdToCalendarForDecimals(jdTT, 1, y, m, d);
  EpochFieldValues v;
  v.year = static_cast<int>(y);
  v.month = static_cast<int>(m);
  v.empty = false;
  v.writtenFrom = jdTT;
  if (std::isfinite(d)) {
    v.day = PrintedTenths(d);
    v.jdTT = CalendarToJd(v.year, v.month, v.day);
  } else {
    // "nan" or "inf" begins with no number.
    v.unreadable = 2;
    v.unreadableText = FormatC("%.1f", d);
  }
  return v;
}

std::string UnreadableEpochFieldPhrase(const EpochFieldValues& fields) {
  const int i = fields.unreadable;
  if (i < 0) return {};
  return std::string("Epoch欄の") + kEpochFieldNames[i] + "「" + fields.unreadableText +
         "」は数値として読めないので空欄として扱い";
}

std::string UnreadableEpochFieldNote(const EpochFieldValues& fields, double jdWritten) {
  if (fields.unreadable >= 0)
    return UnreadableEpochFieldPhrase(fields) + "、欄には " + EpochDateText(jdWritten) + " を書き入れました。\r\n";
  // A date with a field left empty names no date either: the fields that
  // were typed are overwritten, and the user is told why.
  const int e = fields.partlyEmpty;
  if (e < 0) return {};
  return std::string("Epoch欄の") + kEpochFieldNames[e] + "が空欄なので日付として使えず、欄には " +
         EpochDateText(jdWritten) + " を書き入れました。\r\n";
}

std::string WholeDayText(double jd) {
  double y = 0, m = 0, d = 0;
  JdToCalendar(jd, y, m, d);
  return FormatC("%d/%d/%d", static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
}

std::string EpochDateText(double jd) {
  double y = 0, m = 0, d = 0;
  JdToCalendarForDecimals(jd, 1, y, m, d);
  return FormatC("%d/%d/%.1f", static_cast<int>(y), static_cast<int>(m), d);
}

void WriteEpochFields(FitRun& run, double jdTT) {
  // The typed texts are used up here: a field that named nothing is said so
  // before its text is gone.
  const std::string note = UnreadableEpochFieldNote(run.options.epochFields, jdTT);
  if (!note.empty()) run.observer->LogEntry(note);
  run.options.epochFields = EpochFieldsWrittenFrom(jdTT);
  run.observer->EpochFieldsChanged(jdTT);
}

void RoundFieldEpoch(const IntegrationContext& context, const FitState& fit, FitObserver& observer, double jdTT, EpochRequest& request) {
  if (fit.m_bEpochFromField != 1) return;
  const double elementEpoch = context.m_state.m_el.m_dEpoch;
  // Fields that name no date leave the element epoch in force.
  if (jdTT == 0.0) jdTT = elementEpoch;
  if (std::fabs(jdTT - elementEpoch) < 0.05) {
    request.field = elementEpoch;
    return;
  }
  // Half days keep the epoch clear of rounding in the day fraction.
  const double rounded = std::floor(2.0 * jdTT + 0.5) * 0.5;
  if (std::fabs(rounded - jdTT) > 1e-6)
    observer.LogEntry("Epoch欄の " + EpochDateText(jdTT) + " は、時刻の丸めの誤差を避けるため 0.5日単位の " +
                      EpochDateText(rounded) + " に丸めて使います。\r\n");
  request.field = rounded;
}

void RoundFieldEpoch(FitRun& run, double jdTT) {
  RoundFieldEpoch(run.session->Context(), run.session->Fit(), *run.observer, jdTT, run.options.epochRequest);
}

void CheckEpochFieldRange(FitRun& run, IntegrationState* state) {
  IntegrationContext& context = run.session->Context();
  double epoch = state->m_el.m_dEpoch;
  const EpochFieldValues typed = run.options.epochFields;
  if (typed.HasDate()) {
    epoch = typed.jdTT;
    if (g_pJplEph) {
      // Without an open file g_dJplStart and g_dJplEnd are 0 and no date is allowed.
      const double first = g_dJplStart + kEpochSpanMarginDays, last = g_dJplEnd - kEpochSpanMarginDays;
      if (!(epoch >= first && epoch <= last)) {
        run.observer->LogEntry("Epoch欄の " + WholePartText(typed.year) + "/" + WholePartText(typed.month) +
                               FormatC("/%.1f は計算可能な範囲(", typed.day) +
                               WholeDayText(first) + " 〜 " + WholeDayText(last) +
                               ")の外なので、軌道要素の元期を使いました。\r\n");
        epoch = state->m_el.m_dEpoch;
      }
    }
    state->m_el.m_dEpoch = epoch;
  }

  state->m_dEpoch = epoch;
  const DetClass* det = run.session->Observations();
  if (det && det->m_pOrbObs && det->m_nObsCount > 0) {
    int first = 0, last = det->m_nObsCount - 1;
    const RunSettings& settings = context.m_settings;
    if (settings.m_bApophis && settings.m_nFirstObs >= 0 && settings.m_nLastObs < det->m_nObsCount &&
        settings.m_nFirstObs <= settings.m_nLastObs) {
      first = settings.m_nFirstObs;
      last = settings.m_nLastObs;
    }
    state->m_dObsFirst = det->m_pOrbObs[first].m_dJdTt;
    state->m_dObsLast = det->m_pOrbObs[last].m_dJdTt;
  }
  state->m_dDirection = epoch > state->m_dObsLast ? -1.0 : 1.0;
  state->m_chMode = kModeImprovement;
  WriteEpochFields(run, epoch);
}

double GridAtOrBefore(double jdTT) {
  double g = std::trunc(jdTT / 40.0) * 40.0 + 0.5;
  if (jdTT < g) g -= 40.0;
  return g;
}
