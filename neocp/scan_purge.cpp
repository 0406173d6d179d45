// The purge: finished objects leave the table for the archive
// "neocp_scan_purged.csv", which only grows.
#include <new>
#include <vector>

#include "neocp/scan_csv.h"
#include "neocp/scan_dlg.h"
#include "neocp/scan_files.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"

namespace {

// This lead opens the archive's header line, and ArchiveNeedsHeader finds header lines by it.
constexpr const char* kPurgeHeaderLead = "パージした日時,";
constexpr const char* kPurgeCaption = "パージ";
// The UTF-8 byte-order mark, handed to AppendFileBlock together with the appended rows.
constexpr const char* kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// These are the three states whose story has ended. CountListStates counts the same three as
// finished.
bool IsFinishedRow(const NeocpScanRow& row)
{
  return row.list_state == kListProvisional || row.list_state == kListRemoved || row.list_state == kListMerged;
}


// True unless the archive's last header line is header.
bool ArchiveNeedsHeader(const std::string& path, const std::string& header)
{
  std::string text;
  // A missing or unreadable archive always starts with a header.
  if (!ReadUtf8File(path, text))
    return true;
  std::vector<std::string> lines;
  SplitLines(text, lines);
  const std::string lead = kPurgeHeaderLead;
  // The search runs from the end, so only the newest header counts. If the CSV columns differ from
  // that header, a new header line goes before this purge's rows.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->compare(0, lead.size(), lead) == 0)
      return *it != header;
  return true;
}

} // namespace

void CNeocpScanDlg::OnPurge()
{
  // Nothing is purged while a scan or a list fetch runs, or when the table is empty.
  if (m_bRunning || m_bFetching || m_table.Count() <= 0)
    return;
  int finished = 0, designated = 0;
  for (int i = 0; i < m_table.Count(); ++i) {
    finished += IsFinishedRow(m_table.Row(i));
    designated += m_table.Row(i).list_state == kListProvisional;
  }
  if (finished == 0) {
    SetStatusText("表から外せる天体(仮符号が付いたものなど)はありません");
    UpdateControls();
    return;
  }
  CreateFolder(m_strScanDir);
  const std::string path = m_strScanDir + "/" + kScanPurgedName;
  const std::string when = FormatLocalNow("%Y/%m/%d %H:%M");
  const std::string header = kPurgeHeaderLead + GetCsvHeaderLine();

  std::string text = ArchiveNeedsHeader(path, header) ? header + "\r\n" : std::string();
  std::string logLines;
  std::vector<std::string> cells;
  for (int k = 0; k < m_table.Count(); ++k) {
    // Rows are archived in the order the list displays them, not the storage order.
    const NeocpScanRow& row = m_table.Row(m_table.Order()[k]);
    if (!IsFinishedRow(row))
      continue;
    FormatCsvRow(row, cells);
    // Every row of one purge gets the same time as its first cell.
    text += when;
    for (const std::string& cell : cells)
      text += "," + cell;
    text += "\r\n";
    logLines += FormatC("  %-8s %s %s  %s\r\n", row.desig.c_str(), GetScanStateText(row).c_str(),
                        row.prov_des.c_str(), row.fate.c_str());
  }
  // Rows leave the table only once the archive holds them: every write and
  // the close are checked, and a failed append is taken back.
  if (!AppendFileBlock(path, kUtf8ByteOrderMark, text)) {
    Ui().ShowMessage(kPurgeCaption,
                     FormatC("外す天体の結果を書き残せなかったので、表から外すのをやめました。\r\n%s\r\n"
                             "(表計算ソフトで開いたままなら、閉じてからもう一度お試しください)",
                             path.c_str()),
                     MsgIcon::Warning, MsgButtons::Ok);
    // The table is left exactly as it was, so nothing is lost when the append fails.
    return;
  }

  const int kept = m_table.Count() - finished;
  // When every row is purged, kept is 0, and Replace is handed null arrays and a count of 0.
  NeocpScanRow* rows = kept > 0 ? NewScanRowArray(kept) : nullptr;
  int* order = kept > 0 ? new (std::nothrow) int[static_cast<size_t>(kept)] : nullptr;
  if (kept > 0 && (!rows || !order)) {
    DeleteScanRowArray(rows);
    delete[] order;
    // If memory runs out, the table stays unchanged.
    return;
  }
  // Maps each old storage index to its new one, or -1 for a purged row.
  std::vector<int> newIndex(static_cast<size_t>(m_table.Count()), -1);
  int n = 0;
  for (int i = 0; i < m_table.Count(); ++i) {
    if (IsFinishedRow(m_table.Row(i)))
      continue;
    CopyScanRow(rows[n], m_table.Row(i));
    newIndex[static_cast<size_t>(i)] = n++;
  }
  int position = 0;
  // Walking the old display order keeps the remaining rows in their displayed order. For example,
  // Order [2,0,1] with row 0 purged gives newIndex [-1,0,1] and order [1,0].
  for (int k = 0; k < m_table.Count(); ++k)
    if (newIndex[static_cast<size_t>(m_table.Order()[k])] >= 0)
      order[position++] = newIndex[static_cast<size_t>(m_table.Order()[k])];
  m_table.Replace(rows, order, kept);

  RefillList();
  // The state and the CSV are saved after the replacement, so neither still holds the purged rows.
  SaveState();
  SaveCsv(ScanCsvRows::Neocp);
  AppendLog(FormatC("―― パージ %s  %d個を表から外しました(仮符号が付いた %d・そのほか %d)。結果は %s に残しました ――\r\n",
                    when.c_str(), finished, designated, finished - designated, kScanPurgedName) +
            logLines);
  SetStatusText(FormatC("%d個を表から外しました。外した天体の結果は %s に残してあります", finished, kScanPurgedName));
  UpdateControls();
}
