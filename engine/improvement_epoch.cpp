#include "engine/improvement_epoch.h"

#include <cmath>
#include <string>

#include "astro/jpl_eph.h"
#include "astro/time_scales.h"
#include "engine/fit_run.h"
#include "engine/integrator/integration_state.h"
#include "engine/observation_set.h"
#include "engine/integrator/orbit_engine.h"
#include "platform/fixed_field.h"
#include "platform/numbers.h"

namespace {

constexpr const char* kEpochFieldNames[3] = {"年", "月", "日"};

// The text without blanks at either end: ASCII white space and the
// full-width space an input method leaves.
std::string_view TrimFieldBlanks(std::string_view text) {
  static constexpr std::string_view kWide = "\xE3\x80\x80";
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    if (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n') {
      text.remove_prefix(1);
      trimmed = true;
    } else if (text.starts_with(kWide)) {
      text.remove_prefix(kWide.size());
      trimmed = true;
    }
    if (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
      text.remove_suffix(1);
      trimmed = true;
    } else if (text.ends_with(kWide)) {
      text.remove_suffix(kWide.size());
      trimmed = true;
    }
  }
  return text;
}

// True when text begins with a decimal number: an optional sign, then a digit
// or a point followed by a digit.
bool BeginsWithNumber(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i < text.size() && text[i] == '.') ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

}  // namespace

EpochFieldReading ReadImprovementEpochFields(const std::string& year, const std::string& month, const std::string& day) {
  EpochFieldReading r;
  const std::string* fields[3] = {&year, &month, &day};
  double* v[3] = {&r.year, &r.month, &r.day};
  for (int i = 0; i < 3; ++i) {
    const std::string_view text = TrimFieldBlanks(*fields[i]);
    if (text.empty()) {
      r.empty = true;
    } else if (!BeginsWithNumber(text)) {
      if (r.unreadable < 0) r.unreadable = i;
    } else {
      *v[i] = ReadDecimal(text);
    }
  }
  if (r.HasDate()) r.jdTT = CalendarToJd(r.year, r.month, r.day);
  return r;
}

std::string UnreadableEpochFieldNote(const std::string fields[3], double jdWritten) {
  const int i = ReadImprovementEpochFields(fields[0], fields[1], fields[2]).unreadable;
  if (i < 0) return {};
  return std::string("Epoch欄の") + kEpochFieldNames[i] + "「" + std::string(TrimFieldBlanks(fields[i])) +
         "」は数値として読めないので空欄として扱い、欄には " + EpochDateText(jdWritten) + " を書き入れました。\r\n";
}

std::string WholeDayText(double jd) {
  double y = 0, m = 0, d = 0;
  JdToCalendar(jd, y, m, d);
  return FormatC("%d/%d/%d", static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
}

std::string EpochDateText(double jd) {
  double y = 0, m = 0, d = 0;
  JdToCalendar(jd, y, m, d);
  return FormatC("%d/%d/%.1f", static_cast<int>(y), static_cast<int>(m), d);
}

void EpochFieldTexts(double jdTT, std::string& year, std::string& month, std::string& day) {
  double y = 0, m = 0, d = 0;
  JdToCalendar(jdTT, y, m, d);
  year = FormatC("%d", static_cast<int>(y));
  month = FormatC("%d", static_cast<int>(m));
  day = FormatC("%.1f", d);
}

double EpochOfFieldTexts(const std::string& year, const std::string& month, const std::string& day) {
  return ReadImprovementEpochFields(year, month, day).jdTT;
}

double EpochAsWrittenToFields(double jdTT) {
  std::string year, month, day;
  EpochFieldTexts(jdTT, year, month, day);
  return EpochOfFieldTexts(year, month, day);
}

void WriteEpochFields(FitRun& run, double jdTT) {
  std::string* fields = run.options.epochFields;
  // The typed texts are used up here: a field that named nothing is said so
  // before its text is gone.
  const std::string note = UnreadableEpochFieldNote(fields, jdTT);
  if (!note.empty()) run.observer->LogEntry(note);
  EpochFieldTexts(jdTT, fields[0], fields[1], fields[2]);
  run.observer->EpochFieldsWritten(fields[0], fields[1], fields[2]);
}

void RoundFieldEpoch(const OrbitEngine& engine, FitObserver& observer, double jdTT, EpochRequest& request) {
  if (engine.m_bEpochFromField != 1) return;
  const double elementEpoch = engine.m_state.m_el.m_dEpoch;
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
  RoundFieldEpoch(*run.engine, *run.observer, jdTT, run.options.epochRequest);
}

void CheckEpochFieldRange(FitRun& run, IntegrationState* state) {
  OrbitEngine& engine = *run.engine;
  const std::string &year = run.options.epochFields[0], &month = run.options.epochFields[1],
                    &day = run.options.epochFields[2];
  double epoch = state->m_el.m_dEpoch;
  const EpochFieldReading typed = ReadImprovementEpochFields(year, month, day);
  if (typed.HasDate()) {
    epoch = typed.jdTT;
    if (g_pJplEph) {
      // Without an open file g_dJplStart and g_dJplEnd are 0 and no date is allowed.
      const double first = g_dJplStart + kEpochSpanMarginDays, last = g_dJplEnd - kEpochSpanMarginDays;
      if (!(epoch >= first && epoch <= last)) {
        run.observer->LogEntry(FormatC("Epoch欄の %d/%d/%.1f は計算可能な範囲(", static_cast<int>(typed.year),
                                       static_cast<int>(typed.month), typed.day) +
                               WholeDayText(first) + " 〜 " + WholeDayText(last) +
                               ")の外なので、軌道要素の元期を使いました。\r\n");
        epoch = state->m_el.m_dEpoch;
      }
    }
    state->m_el.m_dEpoch = epoch;
  }

  state->m_dEpoch = epoch;
  const DetClass* det = engine.m_pDet;
  if (det && det->m_pOrbObs && det->m_nObsCount > 0) {
    int first = 0, last = det->m_nObsCount - 1;
    if (engine.m_bApophis && engine.m_nFirstObs >= 0 && engine.m_nLastObs < det->m_nObsCount &&
        engine.m_nFirstObs <= engine.m_nLastObs) {
      first = engine.m_nFirstObs;
      last = engine.m_nLastObs;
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
