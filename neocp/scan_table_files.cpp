// The table's files: the state table that carries it from one run of the
// program to the next, and the CSV for a spreadsheet. No window here, so a
// worker and the tests write the same bytes as the dialog.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "neocp/scan_csv.h"
#include "neocp/scan_dlg.h"
#include "neocp/scan_files.h"
#include "neocp/scan_table.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/numbers.h"

namespace {

constexpr const char* kMsgStateUnreadable =
    "※表の記録を読めませんでした。この画面を開いている間は、表の記録を書き換えません。\r\n  %s\r\n";
constexpr const char* kMsgStateSetAside = "※表の記録の形式が違ったので、名前を変えて残し、空の表から始めます。\r\n  %s\r\n";
constexpr const char* kMsgStateNotMoved =
    "※表の記録の形式が違い、名前も変えられませんでした。表の記録は書き換えません。\r\n  %s\r\n";

// A line that is not read whole is named in the log and kept in a copy.
constexpr const char* kMsgStatePartRead = "※表の記録の一部を読めませんでした。\r\n  %s\r\n  %s\r\n";
constexpr const char* kMsgStatePartCopied =
    "※表の記録の一部を読めませんでした。読めなかった所が失われないよう、元の記録を写して残しました。\r\n  %s\r\n  %s\r\n"
    "  写し: %s\r\n";
constexpr const char* kMsgStatePartNotCopied =
    "※表の記録の一部を読めませんでした。元の記録を写して残せなかったので、この画面を開いている間は、表の記録を書き換え"
    "ません。\r\n  %s\r\n  %s\r\n";

// The header's columns that no field of a row takes (a save leaves them out), joined by ", ".
std::string UnknownColumns(const std::vector<std::string>& header)
{
  std::vector<std::string> known;
  SplitTabFields(GetScanStateHeaderLine(), known);
  std::string unknown;
  for (const std::string& name : header)
    if (std::find(known.begin(), known.end(), name) == known.end())
      unknown += (unknown.empty() ? "" : ", ") + name;
  return unknown;
}

// "行 3, 7 (…)" and "列 x (…)" for the log; "" when everything was read.
std::string UnreadParts(const std::string& lines, const std::string& columns)
{
  std::string text;
  if (!lines.empty())
    text = lines + " 行目 (列の数が見出しと合わないか、天体の符号がないか、途中で切れています)";
  if (!columns.empty())
    text += (text.empty() ? "" : "\r\n  ") + std::string("列 ") + columns + " (本プログラムの表にない列です)";
  return text;
}

std::string SetAsideName()
{
  return std::string("neocp_scan_state_読めなかった_") + FormatLocalNow("%Y%m%d_%H%M%S") + ".tsv";
}

} // namespace

int NeocpScanTable::LoadState(const std::string& folder, bool mayRename, std::string& log)
{
  const std::string path = folder + "/" + kScanStateName;
  if (!FileExists(path))
    return kScanStateNoFile;
  std::string text;
  if (!ReadUtf8File(path, text)) {
    log += FormatC(kMsgStateUnreadable, path.c_str());
    return kScanStateUnreadable;
  }
  std::vector<std::string> lines, header;
  std::vector<int> numbers;
  SplitNumberedLines(text, lines, numbers);
  if (!lines.empty())
    SplitTabFields(lines[0], header);
  if (lines.empty() || header.size() < 2 || header[0] != "desig") {
    if (!mayRename)
      return kScanStateNotOurs;
    const std::string aside = folder + "/" + SetAsideName();
    if (std::rename(path.c_str(), aside.c_str()) != 0) {
      log += FormatC(kMsgStateNotMoved, path.c_str());
      return kScanStateNotOurs;
    }
    log += FormatC(kMsgStateSetAside, aside.c_str());
    return kScanStateSetAside;
  }
  int locals = 0;
  for (int i = 0; i < m_nRows; ++i)
    locals += m_pRows[i].list_state == kListLocalFile ? 1 : 0;
  NeocpScanRow* rows = NewScanRowArray(static_cast<int>(lines.size()) + locals);
  if (!rows)
    return kScanStateNoMemory;
  const bool lastLineCut = !text.empty() && text.back() != '\n';
  std::string badLines;
  std::vector<std::string> fields;
  int count = 0;
  for (size_t k = 1; k < lines.size(); ++k) {
    NeocpScanRow& row = rows[count];
    ParseScanStateLine(header, lines[k], row);
    SplitTabFields(lines[k], fields);
    if (fields.size() != header.size() || row.desig.empty() || (k + 1 == lines.size() && lastLineCut))
      badLines += (badLines.empty() ? "" : ", ") + std::to_string(numbers[k]);
    if (row.desig.empty() || row.list_state == kListLocalFile)
      continue;
    if (row.list_state < kListOnNeocp || row.list_state > kListMerged)
      row.list_state = kListOnNeocp;
    ++count;
  }
  for (int i = 0; i < m_nRows; ++i)
    if (m_pRows[i].list_state == kListLocalFile)
      CopyScanRow(rows[count++], m_pRows[i]);
  Replace(rows, count);
  const std::string unread = UnreadParts(badLines, UnknownColumns(header));
  if (unread.empty())
    return kScanStateRead;
  if (!mayRename) {
    log += FormatC(kMsgStatePartRead, path.c_str(), unread.c_str());
    return kScanStateRead;
  }
  // The next save writes the rows as read: what was not read would be gone.
  const std::string copy = folder + "/" + SetAsideName();
  if (!CopyWholeFile(path, copy)) {
    log += FormatC(kMsgStatePartNotCopied, path.c_str(), unread.c_str());
    return kScanStatePartNotCopied;
  }
  log += FormatC(kMsgStatePartCopied, path.c_str(), unread.c_str(), copy.c_str());
  return kScanStatePartCopied;
}

bool NeocpScanTable::SaveState(const std::string& folder, std::string& error) const
{
  CreateFolder(folder);
  std::string text;
  for (int i = 0; i < m_nRows; ++i) {
    if (m_pRows[i].list_state == kListLocalFile)
      continue;
    if (text.empty())
      text = GetScanStateHeaderLine() + "\r\n";
    text += FormatScanStateLine(m_pRows[i]) + "\r\n";
  }
  if (text.empty())
    text = GetScanStateHeaderLine() + "\r\n";
  return WriteFileAtomic(folder + "/" + kScanStateName, std::string(kUtf8Bom) + text, &error);
}

int NeocpScanTable::SaveCsv(const std::string& folder, ScanCsvRows rows, std::string* error) const
{
  const bool local = rows == ScanCsvRows::LocalFiles;
  // A folder that cannot be made fails the write, which says so.
  CreateFolder(folder);
  std::string text = GetCsvHeaderLine() + "\r\n";
  std::vector<std::string> cells;
  for (int i = 0; i < m_nRows; ++i) {
    const NeocpScanRow& row = m_pRows[m_pOrder[i]];
    if ((row.list_state == kListLocalFile) != local || row.status == kScanComputing ||
        (local && row.status == kScanNever))
      continue;
    FormatCsvRow(row, cells);
    if (cells.size() != kCsvColumns)
      return 0;
    for (size_t c = 0; c < cells.size(); ++c) {
      if (c > 0)
        text += ',';
      text += cells[c];
    }
    text += "\r\n";
  }
  return WriteFileAtomic(folder + "/" + kScanCsvName, std::string(kUtf8Bom) + text, error) ? 1 : 0;
}
