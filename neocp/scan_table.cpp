/*
 * Keeps the scan rows in one owned array and the list's order in a second array of row indices, so
 * sorting moves only indices and a row index stays valid however the list is resorted. SortBy
 * orders positions with keys from CompareByColumn and GetScanSortKey, keeping rows without a value
 * at the end. Replace hands new arrays to the table and frees the old ones. SelectScanJobs walks
 * the order to choose a run's rows and counts the ones it passes over.
 */
#include "neocp/scan_table.h"

#include <new>
#include <string>

namespace {

// <0, 0, >0 of two rows by a column, missing values last (before the
// direction is applied: the caller reverses only the ordered part).
int CompareByColumn(const NeocpScanRow& a, const NeocpScanRow& b, int column, bool& missing)
{
  // Columns 0 and 18 compare raw strings and never report missing; column 1 puts rows with an
  // empty note last.
  missing = false;
  if (column == 0)
    return a.desig.compare(b.desig);
  if (column == 18)
    return a.note.compare(b.note);
  if (column == 1) {
    const std::string na = GetScanNote(a), nb = GetScanNote(b);
    if (na.empty() != nb.empty()) {
      missing = true;
      return na.empty() ? 1 : -1;
    }
    return na.compare(nb);
  }
  const double ka = GetScanSortKey(a, column), kb = GetScanSortKey(b, column);
  // A key at or above kScanNoDistance counts as missing; missing is flagged only when exactly one
  // side lacks a value, so two missing rows compare equal.
  const bool ma = ka >= kScanNoDistance, mb = kb >= kScanNoDistance;
  if (ma || mb) {
    missing = ma != mb;
    return ma == mb ? 0 : ma ? 1 : -1;
  }
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

} // namespace

double GetScanSortKey(const NeocpScanRow& r, int column)
{
  const double none = kScanNoDistance;
  switch (column) {
  case 2:
    // Known-object candidates that fail the plausibility check get 3 added to their rms, putting
    // them behind plausible ones of similar rms.
    if (r.known_checked == 1 && !r.known_name.empty())
      return r.known_rms + (IsKnownCandidatePlausible(r) ? 0 : 3);
    return none;
  case 3:
    // Rows off the NEOCP get 100 to 104, after every scan status; computing rows get -1 and sort
    // first, unscanned rows 0, rows updated since their scan 1, the rest their status plus 10.
    switch (r.list_state) {
    case kListLeft: return 101;
    case kListProvisional: return 104;
    case kListPccp: return 100;
    case kListRemoved: return 103;
    case kListMerged: return 102;
    default: break;
    }
    if (r.status == kScanComputing)
      return -1;
    if (r.status == kScanNever)
      return 0;
    if (IsRowUpdatedSinceScan(r))
      return 1;
    return r.status + 10;
  case 4: return r.n_used >= 1 ? r.mode : none;
  case 5:
    // Scanned counts come first; the NEOCP list's own values are the fallback before no value.
    if (r.n_obs >= 1)
      return r.n_obs;
    return r.list_nobs != kScanUnknown ? r.list_nobs : none;
  case 6:
    if (r.n_obs >= 1)
      return r.arc_days;
    return r.list_arc != kScanUnknown ? r.list_arc : none;
  case 7: return r.n_used >= 1 ? r.rms : none;
  case 8:
    if (!HasScanOrbit(r))
      return none;
    // An impact sorts as distance 0, ahead of every close approach.
    return r.nom_impact ? 0 : r.nom_dist;
  case 9: return r.nom_jd > 0 ? r.nom_jd : none;
  case 10:
  case 11:
    if (!HasScanClones(r))
      return none;
    return r.clo_impact ? 0 : r.clo_dist;
  case 12: return r.clo_jd > 0 ? r.clo_jd : none;
  // Probability, score and elapsed time are negated so an ascending sort puts the largest first.
  case 13: return r.n_valid >= 1 ? -r.imp_prob : none;
  case 14: return r.n_valid >= 1 ? r.clo_median : none;
  case 15: return r.h != kScanUnknown ? r.h : none;
  case 16: return r.score != kScanUnknown ? -r.score : none;
  case 17: return r.elapsed_sec > 0 ? -r.elapsed_sec : none;
  default: return none;
  }
}

NeocpScanTable::~NeocpScanTable()
{
  DeleteScanRowArray(m_pRows);
  delete[] m_pOrder;
}

void NeocpScanTable::Replace(NeocpScanRow* rows, int count)
{
  DeleteScanRowArray(m_pRows);
  delete[] m_pOrder;
  m_pRows = nullptr;
  m_pOrder = nullptr;
  m_nRows = 0;
  // The table owns the passed rows from here on: on empty input or a failed order allocation it
  // frees them and stays empty.
  if (!rows || count < 1) {
    DeleteScanRowArray(rows);
    return;
  }
  m_pOrder = new (std::nothrow) int[static_cast<size_t>(count)];
  if (!m_pOrder) {
    DeleteScanRowArray(rows);
    return;
  }
  m_pRows = rows;
  m_nRows = count;
  for (int i = 0; i < count; ++i)
    m_pOrder[i] = i;
  m_nSortColumn = -1;
}

void NeocpScanTable::Replace(NeocpScanRow* rows, int* order, int count)
{
  // No checks here: order must hold count valid row indices, and the sort column and direction are
  // kept.
  DeleteScanRowArray(m_pRows);
  delete[] m_pOrder;
  m_pRows = rows;
  m_pOrder = order;
  m_nRows = count;
}

int NeocpScanTable::PositionOf(int row) const
{
  // Linear search over the order, so calling it for every row costs time quadratic in the row
  // count.
  for (int i = 0; i < m_nRows; ++i)
    if (m_pOrder[i] == row)
      return i;
  return -1;
}

void NeocpScanTable::SortBy(int column, int ascending)
{
  m_nSortColumn = column;
  m_bSortAscending = ascending;
  // Row a goes before row b.
  auto before = [this, column, ascending](int a, int b) {
    bool missing = false;
    int c = CompareByColumn(m_pRows[a], m_pRows[b], column, missing);
    // When only one row has a value the direction is ignored, so the missing one stays last either
    // way.
    if (missing)
      return c < 0;
    if (c == 0)
      c = a < b ? -1 : a > b ? 1 : 0;
    return ascending ? c < 0 : c > 0;
  };
  // Insertion sort on the order array alone, quadratic in rows; each comparison may build note
  // strings for column 1.
  for (int i = 1; i < m_nRows; ++i) {
    const int v = m_pOrder[i];
    int j = i - 1;
    while (j >= 0 && before(v, m_pOrder[j])) {
      m_pOrder[j + 1] = m_pOrder[j];
      --j;
    }
    m_pOrder[j + 1] = v;
  }
}

ScanJobList SelectScanJobs(const NeocpScanTable& table, const std::set<int>& selected, int selectedOnly, int maxCount)
{
  ScanJobList list;
  for (int position = 0; position < table.Count(); ++position) {
    // selected holds list positions, not row indices.
    if (selectedOnly == 1 && !selected.count(position))
      continue;
    const int row = table.Order()[position];
    const int state = table.Row(row).list_state;
    if (state != kListOnNeocp && state != kListLocalFile) {
      ++list.gone;
      continue;
    }
    // Local-file rows become jobs only in a selected-only run; otherwise they are skipped without
    // being counted.
    if (state == kListLocalFile && selectedOnly == 0)
      continue;
    if (table.Row(row).status == kScanComputing) {
      ++list.inWork;
      continue;
    }
    // With maxCount 2 the loop stops at the third eligible row, so gone and in-work rows after it
    // are not counted.
    if (maxCount > 0 && static_cast<int>(list.jobs.size()) >= maxCount)
      break;
    list.jobs.push_back(row);
    if (state == kListLocalFile)
      ++list.local;
  }
  return list;
}
