#pragma once
// The scan's table without its dialog: the rows, the order the list shows
// them in, and the column and direction that order was sorted by. The dialog
// owns one and shows it; a table never shows itself.
#include <set>
#include <string>
#include <vector>

#include "neocp/scan_row.h"

// Which rows a CSV of the table holds: the NEOCP objects' (0) or the local
// observation files' (1), each in a file of its own.
enum class ScanCsvRows : int { Neocp = 0, LocalFiles = 1 };

// What reading the state table did; the negative ones leave the table as it was.
enum ScanStateLoadResult : int {
  kScanStateNoFile = 0,       // none there yet: the table as it was
  kScanStateRead = 1,         // its rows, then the table's local-file rows
  kScanStateSetAside = 2,     // not ours: renamed aside, the table as it was
  // Read as kScanStateRead, but some lines or columns were not read whole;
  // the file was copied aside first (the next save may write it over).
  kScanStatePartCopied = 3,
  // The same, but no copy could be made: the file must not be written.
  kScanStatePartNotCopied = 4,
  kScanStateUnreadable = -1,  // could not be read
  kScanStateNotOurs = -2,     // not ours and left in place (not allowed, or the rename failed)
  kScanStateNoMemory = -3,
};

// Numeric sort key of columns 2 to 17; kScanNoDistance (9e9) for no value.
double GetScanSortKey(const NeocpScanRow& row, int column);

class NeocpScanTable {
public:
  NeocpScanTable() = default;
  ~NeocpScanTable();
  NeocpScanTable(const NeocpScanTable&) = delete;
  NeocpScanTable& operator=(const NeocpScanTable&) = delete;

  // Takes the array as the table, in its own order and unsorted; null or a
  // count below 1 (or no memory for the order) leaves the table empty.
  void Replace(NeocpScanRow* rows, int count);
  // Takes the array and its display order (count entries, or both null for
  // an empty table); the sort column stays.
  void Replace(NeocpScanRow* rows, int* order, int count);

  NeocpScanRow* Rows() { return m_pRows; }
  const NeocpScanRow* Rows() const { return m_pRows; }
  NeocpScanRow& Row(int i) { return m_pRows[i]; }
  const NeocpScanRow& Row(int i) const { return m_pRows[i]; }
  int Count() const { return m_nRows; }
  // List position -> row index, Count() entries.
  const int* Order() const { return m_pOrder; }
  // The column the order was last sorted by (-1 none) and its direction.
  int SortColumn() const { return m_nSortColumn; }
  int SortAscending() const { return m_bSortAscending; }
  // The next sort by any column starts ascending.
  void ForgetSortColumn() { m_nSortColumn = -1; }
  // The list position of a row index, -1 when none.
  int PositionOf(int row) const;
  // Sorts the order by a column (0 to 18), missing values last whatever the
  // direction, equal rows in table order; remembers column and direction.
  void SortBy(int column, int ascending);

  // ---- the files (no window: the dialog, a worker and the tests share them) ----
  // Reads "neocp_scan_state.tsv" of the folder. A file of another format is
  // renamed aside only when mayRename (the folder is this instance's), and a
  // file read only in part is then copied aside. The lines the log should
  // get are appended to log.
  int LoadState(const std::string& folder, bool mayRename, std::string& log);
  // Writes every row but the local-file ones, whole or not at all, creating
  // the folder; false with the reason in error.
  bool SaveState(const std::string& folder, std::string& error) const;
  // "neocp_scan.csv" in the folder (created), in display order: the NEOCP
  // rows or the local-file rows, never a row being computed nor an unscanned
  // local one, whole or not at all. 1 written, 0 not (the reason in *error
  // when given).
  int SaveCsv(const std::string& folder, ScanCsvRows rows, std::string* error = nullptr) const;

private:
  NeocpScanRow* m_pRows = nullptr;
  int m_nRows = 0;
  int* m_pOrder = nullptr;  // list position -> row index
  int m_nSortColumn = -1;
  int m_bSortAscending = 1;
};

// The rows a scan run computes, in list order: the rows on the NEOCP and,
// when only the selected list positions are scanned (selectedOnly 1), the
// selected local-file rows too; at most maxCount of them when it is above
// 0. The rows passed over because they left the NEOCP are counted as gone,
// the local-file jobs as local. A row still in work (a worker of an earlier
// run computes it; its result is taken when that worker ends) is no job:
// counted as in work and passed over.
struct ScanJobList {
  std::vector<int> jobs;
  int gone = 0;
  int local = 0;
  int inWork = 0;
};
ScanJobList SelectScanJobs(const NeocpScanTable& table, const std::set<int>& selected, int selectedOnly,
                           int maxCount);
