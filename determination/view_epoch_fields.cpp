/*
 * Reads the three Epoch field texts as numbers and a Julian date, and writes a Julian date back as
 * texts; WriteEpochFields, RoundFieldEpoch and CheckEpochFieldRange act on a view.
 * ReadImprovementEpochFields trims each field, sorts it into empty, unreadable or numeric, and
 * computes jdTT only when HasDate accepts the result.
 */
#include "determination/view_epoch_fields.h"

#include <string>

#include "astro/time_scales.h"
#include "determination/determination_host.h"
#include "determination/view_fit_run.h"
#include "engine/improvement_epoch.h"
#include "platform/fixed_field.h"
#include "platform/numbers.h"

namespace {

// The text without blanks at either end: ASCII white space and the
// full-width space an input method leaves.
std::string_view TrimFieldBlanks(std::string_view text) {
  static constexpr std::string_view kWide = "\xE3\x80\x80";
  // Each pass strips at most one blank from each end, and the loop stops after a pass strips none.
  // For a space, a tab, "12" and a space, the first pass removes both spaces, the second the tab
  // and the third nothing.
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    if (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n') {
      text.remove_prefix(1);
      trimmed = true;
    } else if (text.starts_with(kWide)) {
      text.remove_prefix(kWide.size());
      trimmed = true;
    }
    // Rechecked for empty because stripping the front may have taken the last character.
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
  // "-.5" and "1.5日" pass; "-", "." and "+x" do not.
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i < text.size() && text[i] == '.') ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

}  // namespace

EpochFieldValues ReadImprovementEpochFields(const std::string& year, const std::string& month, const std::string& day) {
  EpochFieldValues r;
  r.empty = false;
  const std::string* fields[3] = {&year, &month, &day};
  double* v[3] = {&r.year, &r.month, &r.day};
  for (int i = 0; i < 3; ++i) {
    const std::string_view text = TrimFieldBlanks(*fields[i]);
    if (text.empty()) {
      r.empty = true;
    } else if (!BeginsWithNumber(text)) {
      // Only the first unreadable field is recorded. Empty and unreadable fields leave their value
      // as it was.
      if (r.unreadable < 0) {
        r.unreadable = i;
        r.unreadableText = text;
      }
    } else {
      *v[i] = ReadDecimal(text);
    }
  }
  // partlyEmpty is set only when at least one field has text, readable or not. A blank month with
  // year and day filled gives 1; all three filled gives -1.
  int firstEmpty = -1, filled = 0;
  for (int i = 0; i < 3; ++i) {
    if (TrimFieldBlanks(*fields[i]).empty()) {
      if (firstEmpty < 0) firstEmpty = i;
    } else {
      ++filled;
    }
  }
  if (filled > 0) r.partlyEmpty = firstEmpty;
  if (r.HasDate()) r.jdTT = CalendarToJd(r.year, r.month, r.day);
  return r;
}

double EpochOfFieldTexts(const std::string& year, const std::string& month, const std::string& day) {
  return ReadImprovementEpochFields(year, month, day).jdTT;
}

void EpochFieldTexts(double jdTT, std::string& year, std::string& month, std::string& day) {
  double y = 0, m = 0, d = 0;
  // Year and month are truncated to integers, and the day keeps one decimal.
  JdToCalendarForDecimals(jdTT, 1, y, m, d);
  year = FormatC("%d", static_cast<int>(y));
  month = FormatC("%d", static_cast<int>(m));
  day = FormatC("%.1f", d);
}

void WriteEpochFields(CDetermination* view, double jdTT) {
  std::string year, month, day;
  EpochFieldTexts(jdTT, year, month, day);
  view->SetEpochFields(year, month, day);
}

void RoundFieldEpoch(CDetermination* view, double jdTT) {
  ViewFitObserver observer(*view);
  // The view's pending epoch request is passed along with the date.
  RoundFieldEpoch(view->m_session.Context(), view->m_session.Fit(), observer, jdTT, view->m_epochRequest);
}

void CheckEpochFieldRange(CDetermination* view, IntegrationState* state) {
  ViewFitRun fit(*view);
  CheckEpochFieldRange(fit.Run(), state);
}
