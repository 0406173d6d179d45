/*
 * Runs the comet-list view: it reads the form, loads element records, computes one row per record
 * and sorts the rows, then hands a selected row to the tool windows. Element records must be in
 * m_pElements (through OnOpenElementFile or SetElements) before OnCalc can make anything. OnCalc
 * replaces m_pRows and m_dListJd only when it finishes. The sort, cell, hand-over and copy methods
 * then read those rows. PushElementsToWindows uses m_dListJd as the epoch it passes on.
 */
#include "ephemeris/eph_list.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "astro/angle_units.h"
#include "astro/time_scales.h"
#include "data/element_file.h"
#include "determination/host_roles.h"
#include "engine/busy_state.h"
#include "engine/tool_sinks.h"
#include "ephemeris/ephemeris_fields.h"
#include "ephemeris/ephemeris_globe.h"
#include "platform/app_services.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"

namespace {

// Japan Standard Time is 9 hours ahead of UT.
constexpr double kJstOffsetDays = 0.375;
// Objects between two progress texts of a long list.
constexpr int kProgressStride = 1024;

// The calculation holds the engine's busy guard, so that the frames refuse
// to close and other commands wait while it pumps events.
class ListBusy {
public:
  // The guard counts as held only when an engine is given and BeginBusyCommand returns 0; a null
  // engine means not held.
  explicit ListBusy(BusyState* busy) : m_engine(busy) {
    m_bHeld = m_engine && BeginBusyCommand(m_engine) == 0;
  }
  // Ends the guard only when it was taken, so a refused start never releases another calculation's
  // guard.
  ~ListBusy() {
    if (m_bHeld) EndBusy(m_engine);
  }
  ListBusy(const ListBusy&) = delete;
  ListBusy& operator=(const ListBusy&) = delete;
  bool Held() const { return m_bHeld; }
  // Keeps the window alive; true when the user asked to stop (Esc or the cancel dialog).
  bool StopAsked() { return PumpAndCheckCancel(m_engine) != 0 || EscapeRequested(); }

private:
  BusyState* m_engine;
  bool m_bHeld = false;
};

} // namespace

// Starts from ReadForm, so the limit and first-return fields keep their values. The date stays "0"
// when the clock or localtime fails; tm_year counts from 1900 and tm_mon from 0. m_bUt is reset to
// match bUt, and the rows are dropped without a ShowRows call.
void CEphList::InitForm() {
  EphListForm f = ReadForm();
  f.bUt = 1;
  f.bM2 = 0;
  f.year = f.month = f.day = "0";
  const std::time_t now = Now();
  std::tm local{};
  if (now != static_cast<std::time_t>(-1) && localtime_r(&now, &local)) {
    f.year = FormatC("%d", local.tm_year + 1900);
    f.month = FormatC("%d", local.tm_mon + 1);
    f.day = FormatC("%d", local.tm_mday);
  }
  f.hour = "0";
  WriteForm(f);
  m_bUt = 1;
  m_pRows.clear();
  m_nRows = 0;
}

// Reads m_bUt rather than form.bUt. The hour is never read, and the day may carry a fraction. 0 h
// JST is 15 h UT of the day before, so in JST the JD loses 0.375 day: JD x.5 becomes x.125.
double CEphList::InstantOf(const EphListForm& form) const {
  const double jd = CalendarToJd(static_cast<double>(ReadInteger(form.year)),
                                 static_cast<double>(ReadInteger(form.month)), ReadNumber(form.day));
  return m_bUt ? jd : jd - kJstOffsetDays;
}

void CEphList::OnOpenElementFile() {
  // A calculation that pumps events reads the records being replaced.
  if (CurrentCalculationRunning()) {
    Ui().ShowMessage("Tessarune", kMsgOtherCalculationRunning, MsgIcon::Warning, MsgButtons::Ok);
    return;
  }
  std::vector<ElementRecord> records;
  int count = 0;
  ElementFileWhy why;
  if (ReadElementFile("", &records, &count, nullptr, &why) != 1) {
    ShowElementFileRefusal(why);
    return;
  }
  // Keeps only the count records the reader reports.
  records.resize(static_cast<size_t>(count));
  SetElements(std::move(records));
}

// The earlier m_pRows stay as they are until the next OnCalc.
void CEphList::SetElements(std::vector<ElementRecord> records) {
  m_pElements = std::move(records);
  m_nElements = static_cast<int>(m_pElements.size());
}

int CEphList::OnCalc() {
  if (m_pElements.empty()) {
    Ui().ShowMessage("Tessarune", kListNeedsElementFile, MsgIcon::Information, MsgButtons::Ok);
    return kListCalcNothing;
  }
  const EphListForm form = ReadForm();
  const double instant = InstantOf(form);
  // The instant is a civil time (UT or JST); the planetary file and the
  // orbits count TT, about a minute later, which a fast object's place shows.
  const double instantTT = DeltaT(kDeltaTUtToTt, instant);
  // Without the Sun and the Moon of every day the places and peaks would be wrong.
  const std::string refusal = PlanetaryFileRefusal(instantTT, instantTT + kCometListDays, kEphListTitle);
  if (!refusal.empty()) {
    Ui().ShowMessage("Tessarune", refusal, MsgIcon::Warning, MsgButtons::Ok);
    return kListCalcNothing;
  }

  std::vector<CometListRow> rows;
  std::vector<EphemerisRow> table;
  // Allocations come before the busy guard, so running out of memory returns with nothing taken
  // and the old rows untouched.
  try {
    rows.reserve(m_pElements.size());
    table.resize(kCometListDays);
  } catch (const std::bad_alloc&) {
    return kListCalcNothing;
  }
  // The guard lasts to the end of the function, and its destructor releases it on every return,
  // the stop included.
  ListBusy busy(CalculationBusy());
  if (!busy.Held()) {
    Ui().ShowMessage("Tessarune", kMsgOtherCalculationRunning, MsgIcon::Warning, MsgButtons::Ok);
    return kListCalcBusy;
  }
  ScopedWaitCursor wait;
  Ui().SetStatusText(kListStatusComputing);
  // Clears any earlier Esc so that it does not stop this run at its first object.
  ClearEscapeKey();

  // Every object is computed on the same days: the Sun and the Moon once.
  FillEphemerisSunAndMoon(instantTT, 1.0, kCometListDays, table.data());
  const int total = static_cast<int>(m_pElements.size());
  for (int i = 0; i < total; ++i) {
    // A progress text appears every 1024 objects (at i = 1024, 2048, …), never for the first.
    if (i > 0 && i % kProgressStride == 0) Ui().SetStatusText(FormatC(kListStatusProgress, i, total));
    // Checked before each object. Rows are collected in a local vector, so a stop leaves m_pRows
    // and m_dListJd as they were.
    if (busy.StopAsked()) {
      Ui().SetStatusText("");
      return kListCalcStopped;
    }
    CometListRow row = MakeCometListRow(m_pElements[static_cast<size_t>(i)]);
    // The filter needs only the orbit: rows it drops are not computed.
    if (form.bFirstReturn && !PassesCometListFirstReturn(row, instantTT)) continue;
    // One table is reused, and each object overwrites the previous object's days. Angles go from
    // degrees to radians, and the days advance by 1.
    FillEphemerisObjectRows(1, 1, kCometListDays, row.m_dT, row.m_dQ, row.m_dE, row.m_dPeri / kDegPerRad,
                            row.m_dNode / kDegPerRad, row.m_dIncl / kDegPerRad, row.m_dH1, row.m_dH2, row.m_dK1,
                            row.m_dK2, 0.0, table.data());
    StoreCometListEphemeris(row, instantTT, table.data());
    rows.push_back(std::move(row));
  }

  // The limit is applied after the ephemeris because it needs the magnitudes computed there; a
  // blank field means no limit.
  if (!TrimText(form.limit).empty()) {
    const double limit = ReadNumber(form.limit);
    std::erase_if(rows, [&](const CometListRow& r) { return !PassesBrightnessLimit(r, limit, form.bM2 != 0); });
  }
  // Perihelion-day order is the base. A chosen column re-sorts afterwards, and std::sort does not
  // keep that base order among equal keys.
  std::sort(rows.begin(), rows.end(),
            [](const CometListRow& a, const CometListRow& b) { return a.m_dPeriDays < b.m_dPeriDays; });
  Ui().SetStatusText(kListStatusShowing);

  m_pRows = std::move(rows);
  m_nRows = static_cast<int>(m_pRows.size());
  // Stores the civil instant, not TT; the hand-over uses it as the epoch.
  m_dListJd = instant;
  if (m_nSortColumn >= 0) SortRows();
  ShowRows();
  Ui().SetStatusText("");
  return kListCalcDone;
}

void CEphList::SortRows() {
  const int column = m_nSortColumn;
  const bool ascending = m_bSortAscending != 0;
  std::sort(m_pRows.begin(), m_pRows.end(), [=](const CometListRow& a, const CometListRow& b) {
    const int c = CompareCometListColumn(a, b, column);
    return ascending ? c < 0 : c > 0;
  });
}

// The columns run from 0 to kLastSortColumn. Clicking the current column reverses its direction; a
// new column starts ascending.
void CEphList::OnColumnClick(int column) {
  if (column < 0 || column > kLastSortColumn) return;
  if (column == m_nSortColumn) {
    m_bSortAscending = m_bSortAscending ? 0 : 1;
  } else {
    m_nSortColumn = column;
    m_bSortAscending = 1;
  }
  SortRows();
  ShowRows();
}

// Checks both the counter and the vector size, so a cell outside either gives an empty text.
std::string CEphList::GetCellText(int row, int column) const {
  if (row < 0 || row >= m_nRows || row >= static_cast<int>(m_pRows.size())) return std::string();
  return CometListCell(m_pRows[static_cast<size_t>(row)], column);
}

void CEphList::OnItemChanged(int row, bool wasSelected, bool isSelected) {
  if (!wasSelected && isSelected) PushElementsToWindows(row);
}

// A q that is not positive, NaN included, pushes nothing. The epoch is the list instant, else the
// record's epoch, else T. Asteroid-form rows use H2 and G; the others use H1 and K1.
void CEphList::PushElementsToWindows(int index) {
  if (index < 0 || index >= m_nRows || index >= static_cast<int>(m_pRows.size())) return;
  const CometListRow& row = m_pRows[static_cast<size_t>(index)];
  if (!(row.m_dQ > 0)) return;
  const std::string name = TrimText(row.m_szName);
  const OrbitElements elements{row.m_dT,
                               row.m_dQ,
                               row.m_dE,
                               row.m_dPeri / kDegPerRad,
                               row.m_dNode / kDegPerRad,
                               row.m_dIncl / kDegPerRad};
  const double epoch = m_dListJd > 0 ? m_dListJd : (row.m_dEpoch > 0 ? row.m_dEpoch : row.m_dT);
  const bool asteroid = row.m_bAsteroidForm != 0;
  const double h = asteroid ? row.m_dH2 : row.m_dH1;
  const double gk = asteroid ? row.m_dG : row.m_dK1;

  ToolWindowSinks& sinks = ToolSinks();
  if (OrbitDiagramSink* diagram = sinks.OpenOrbitDiagram()) {
    DisplayOrbit orbit;
    orbit.m_dT = elements.T;
    orbit.m_dQ = elements.q;
    orbit.m_dE = elements.e;
    orbit.m_dPeri = elements.peri;
    orbit.m_dNode = elements.node;
    orbit.m_dIncl = elements.incl;
    orbit.m_dEpoch = epoch;
    orbit.m_strName = name;
    orbit.m_nMpOrbit = row.m_dMeanAnomalyForm != 0 ? 1 : 0;
    orbit.m_bAsteroid = asteroid ? 1 : 0;
    orbit.m_bValid = 1;
    diagram->ShowOrbit(orbit, std::string(), {}, false);
  }
  if (MagCurveSink* curve = sinks.OpenMagCurve())
    curve->SetObject(elements, name, h, gk, asteroid ? 1 : 0);
  if (VisibilityChartSink* chart = sinks.VisibilityChart()) {
    const EphListForm form = ReadForm();
    const long year = ReadInteger(form.year), month = ReadInteger(form.month);
    // The day is truncated to whole days. The chart's start date is set only for a plausible date,
    // but the object is set in every case.
    const double day = std::trunc(ReadNumber(form.day));
    if (year > 0 && month >= 1 && month <= 12 && day >= 1)
      chart->SetStartDate(CalendarToJd(static_cast<double>(year), static_cast<double>(month), day));
    chart->SetObject(elements, name, h, gk, asteroid ? 1 : 0);
  }
  if (SearchRangeSink* range = sinks.SearchRange())
    range->SetObject(name, elements, asteroid ? 0 : row.m_dH1, row.m_dK1 == 0 ? 10.0 : row.m_dK1);
}

void CEphList::OnSearchRange(int selectedRow) {
  ToolSinks().OpenSearchRange();
  if (selectedRow >= 0) PushElementsToWindows(selectedRow);
}

// Gives -1 when there are no rows, or when the chosen row (selected from the keyboard, under the
// pointer from the mouse) lies outside 0..m_nRows-1.
int CEphList::ContextMenuRow(bool fromKeyboard, int selectedRow, int rowUnderPointer) const {
  if (m_nRows <= 0) return -1;
  const int row = fromKeyboard ? selectedRow : rowUnderPointer;
  return row >= 0 && row < m_nRows ? row : -1;
}

// The whole row joins kCometListColumns trimmed cells with tabs; otherwise only cell 0 is used.
std::string CEphList::CopyText(int row, bool wholeRow) const {
  if (!wholeRow) return TrimText(GetCellText(row, 0));
  std::string text;
  for (int c = 0; c < kCometListColumns; ++c) {
    if (c > 0) text += '\t';
    text += TrimText(GetCellText(row, c));
  }
  return text;
}

void CEphList::OnCopy(int row, bool wholeRow) {
  // Checks the row range first, because the whole-row text of a missing row is a string of tabs,
  // which is not empty.
  if (row < 0 || row >= m_nRows) return;
  const std::string text = CopyText(row, wholeRow);
  if (!text.empty()) Ui().SetClipboardText(text);
}
