// The element file of the ephemeris view: loading with the record pick,
// showing a record in the form, and the filter that keeps periodic comets
// due for their first return.
#include <cmath>
#include <cstdlib>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/time_scales.h"
#include "data/element_file.h"
#include "ephemeris/ephemerides.h"
#include "ephemeris/ephemeris_fields.h"
#include "ephemeris/ephemeris_form.h"
#include "platform/numbers.h"
#include "platform/text_util.h"
#include "platform/ui_services.h"

namespace {

// -1 marks a value the record lacks; such fields are cleared rather than showing "-1".
std::string Field(const char* format, double value) { return value == -1.0 ? std::string() : FormatC(format, value); }

// T of a record: its own, or from M at the epoch when it has M, a and an epoch.
double RecordT(const ElementRecord& r, double a) {
  // T = epoch − M/n with n = kGaussK / a^1.5 per day; M is turned from degrees to radians first,
  // so a record with M, a and an epoch yields a perihelion time even when its own T is empty.
  if (r.m_dM != -1.0 && a > 0 && r.m_dEpoch > 0) return r.m_dEpoch - r.m_dM / kDegPerRad / (kGaussK / std::pow(a, 1.5));
  return r.m_dT;
}

}  // namespace

// Discovery date from the provisional designation after "P/": year, then the
// half-month letter six places after the slash (I and J share a half-month).
double FirstReturnDiscoveryJd(const std::string& name) {
  // Worked example "P/2019 K1": year "2019", letter 'K' gives index 9, so month 9/2+1 = 5 and day
  // 16 (odd index); 'A' gives index 0, Jan 1, and 'H' index 7, Apr 16. No slash, a short name or a
  // year outside 1000..3000 returns 0.
  const size_t slash = name.find('/');
  if (slash == std::string::npos || name.size() < slash + 5) return 0;
  const std::string yearText = name.substr(slash + 1, 4);
  char* end = nullptr;
  const long year = std::strtol(yearText.c_str(), &end, 10);
  if (year < 1000 || year > 3000) return 0;
  int month = 1, day = 1;
  if (name.size() > slash + 6) {
    const char c = name[slash + 6];
    if (c >= 'A' && c <= 'Y') {
      const int index = c <= 'I' ? (c - 'B') + 1 : (c - 'B');
      month = index / 2 + 1;
      day = index % 2 == 0 ? 1 : 16;
    }
  }
  return CalendarToJd(year, month, day);
}


// A P/ comet on a closed orbit passes when its latest aphelion at or before startJd falls after
// its discovery date. Aphelia lie at T + (k + 0.5)P, and the floor picks the largest such time not
// after startJd: T = 2460000, P = 2000, startJd = 2461500 gives 2461000.
bool PassesFirstReturn(const ElementRecord& r, double startJd) {
  const double e = r.m_dE;
  if (!(e >= 0 && e <= 0.999)) return false;
  // A missing a is derived from q/(1 − e), but T below still reads the record's own a, so T comes
  // from M only when the record stores a.
  const double a = r.m_dA > 0 ? r.m_dA : r.m_dQ / (1.0 - e);
  if (!(a > 0)) return false;
  const double P = std::pow(a, 1.5) * 365.25;
  if (!(P > 1)) return false;
  const double T = RecordT(r, r.m_dA);
  if (TrimText(r.m_szName).rfind("P/", 0) != 0) return false;
  const double D = FirstReturnDiscoveryJd(TrimText(r.m_szName));
  if (!(D > 0)) return false;
  const double lastAphelion = (std::floor((startJd - T) / P - 0.5) + 0.5) * P + T;
  return lastAphelion > D;
}

// Takes ownership of the records; current is not checked here, and ShowRecord ignores an index out
// of range.
void CEphemerides::SetElements(std::vector<ElementRecord> records, int current) {
  m_pElements = std::move(records);
  m_nElements = static_cast<int>(m_pElements.size());
  m_nCurElement = current;
}

void CEphemerides::OnOpenElementFile() {
  std::vector<ElementRecord> records;
  int count = 0, picked = 0;
  ElementFileWhy why;
  // The records vector may hold more entries than count; it is trimmed to the count the reader
  // reports before use.
  if (ReadElementFile("", &records, &count, &picked, &why) != 1) {
    // A file of no known layout would otherwise leave the form as it was, unexplained.
    ShowElementFileRefusal(why);
    return;
  }
  records.resize(static_cast<size_t>(count));
  SetElements(std::move(records), picked);
  ShowRecord(m_nCurElement);
  // With the first-return box unchecked the search returns the start itself, so the picked record
  // stays; otherwise the nearest passing record after it, or else before it, replaces it.
  int found = FindFirstReturnRecord(m_nCurElement, 1);
  if (found < 0) found = FindFirstReturnRecord(m_nCurElement, -1);
  if (found >= 0 && found != m_nCurElement) {
    m_nCurElement = found;
    ShowRecord(found);
  }
}

void CEphemerides::ShowRecord(int index) {
  if (index < 0 || index >= m_nElements) return;
  const ElementRecord& r = m_pElements[static_cast<size_t>(index)];
  SetObjectName(r.m_szName);
  const double T = RecordT(r, r.m_dA);
  if (T > 0) {
    double y, m, d;
    // Splitting T with five decimals keeps the day as printed, so a day that rounds up carries
    // into the month and year fields.
    JdToCalendarForDecimals(T, 5, y, m, d);
    SetItemText(kEphTDay, FormatC("%.5f", d));
    SetItemText(kEphTYear, FormatC("%d", static_cast<int>(y)));
    SetItemText(kEphTMonth, FormatC("%d", static_cast<int>(m)));
  } else {
    for (int id : {kEphTYear, kEphTMonth, kEphTDay}) SetItemText(id, "");
  }
  // A record without an epoch clears the epoch fields by passing 0.
  SetEpochFields(r.m_dEpoch > 0 ? r.m_dEpoch : 0);
  SetItemText(kEphH2, Field("%2.2f", r.m_dH));
  SetItemText(kEphM, Field("%3.5f", r.m_dM));
  SetItemText(kEphQ, Field("%3.8f", r.m_dQ));
  SetItemText(kEphPeri, Field("%3.5f", r.m_dPeri));
  SetItemText(kEphNode, Field("%3.5f", r.m_dNode));
  SetItemText(kEphIncl, Field("%3.5f", r.m_dIncl));
  SetItemText(kEphE, Field("%.7f", r.m_dE));
  SetItemText(kEphA, Field("%.7f", r.m_dA));
  SetItemText(kEphG, Field("%.2f", r.m_dG));
  // The period is filled only when the start year is empty: from now to 31536000 s (365 days)
  // later, in local time, so a period the user typed survives a record change.
  if (TrimText(GetItemText(kEphStartYear)).empty()) {
    const std::time_t now = Now();
    const std::time_t later = now + 31536000;
    std::tm a{}, b{};
    localtime_r(&now, &a);
    localtime_r(&later, &b);
    SetItemText(kEphStartYear, FormatC("%d", a.tm_year + 1900));
    SetItemText(kEphStartMonth, FormatC("%d", a.tm_mon + 1));
    SetItemText(kEphStartDay, FormatC("%d", a.tm_mday));
    SetItemText(kEphEndYear, FormatC("%d", b.tm_year + 1900));
    SetItemText(kEphEndMonth, FormatC("%d", b.tm_mon + 1));
    SetItemText(kEphEndDay, FormatC("%d", b.tm_mday));
  }
  if (TrimText(GetItemText(kEphStep)).empty()) SetItemText(kEphStep, "10");
  SetItemText(kEphH1, Field("%.1f", r.m_dH1));
  SetItemText(kEphK1, Field("%.1f", r.m_dK1));
  SetItemText(kEphK2, Field("%.1f", r.m_dMagSpare));
  // Layouts 1 and 2 switch the magnitude and element-form radios to asteroid, every other layout
  // to comet; those handlers run before the asteroid elements are derived.
  if (r.m_nLayout == 1 || r.m_nLayout == 2) {
    OnAsteroidMagnitude();
    OnAsteroidElements();
  } else {
    OnCometMagnitude();
    OnCometElements();
  }
  DeriveAsteroidElements();
  SetOutputText("");
}

// Returns -1 for an empty list. With the filter off, or a start date that is empty or out of
// range, the start index itself comes back when it is inside the list. Otherwise the walk goes
// from start by step (1 or -1) until the index leaves the list.
int CEphemerides::FindFirstReturnRecord(int start, int step) {
  if (m_pElements.empty() || m_nElements <= 0) return -1;
  const bool inside = start >= 0 && start < m_nElements;
  if (!IsChecked(kEphFirstReturn)) return inside ? start : -1;
  const std::string yearText = TrimText(GetItemText(kEphStartYear));
  const double y = ReadNumber(yearText), m = ReadNumber(GetItemText(kEphStartMonth)),
               d = ReadNumber(GetItemText(kEphStartDay));
  if (yearText.empty() || y < 1000 || m < 1 || m > 12 || d < 1 || d >= 32) return inside ? start : -1;
  const double startJd = CalendarToJd(y, m, d);
  for (int i = start; i >= 0 && i < m_nElements; i += step)
    if (PassesFirstReturn(m_pElements[static_cast<size_t>(i)], startJd)) return i;
  return -1;
}

// The search begins one record past the current one in the chosen direction, so the shown record
// is never found again; a hit also recalculates the table.
bool CEphemerides::OnRecordSpin(int delta) {
  if (m_nCurElement < 0 || m_nCurElement >= m_nElements) return false;
  const int dir = delta >= 1 ? 1 : -1;
  const int found = FindFirstReturnRecord(m_nCurElement + dir, dir);
  if (found < 0) return false;
  m_nCurElement = found;
  ShowRecord(found);
  OnCalc();
  return true;
}

// Checking the box moves to the nearest passing record; when none exists in either direction the
// box is unchecked again after the message.
void CEphemerides::OnFirstReturnOnly() {
  if (!IsChecked(kEphFirstReturn) || m_nElements <= 0 || m_nCurElement < 0 || m_nCurElement >= m_nElements) return;
  int found = FindFirstReturnRecord(m_nCurElement, 1);
  if (found < 0) found = FindFirstReturnRecord(m_nCurElement, -1);
  if (found < 0) {
    Ui().ShowMessage("Tessarune", kEphNoFirstReturn, MsgIcon::Information, MsgButtons::Ok);
    SetCheck(kEphFirstReturn, 0);
    return;
  }
  if (found != m_nCurElement) {
    m_nCurElement = found;
    ShowRecord(found);
    OnCalc();
  }
}
