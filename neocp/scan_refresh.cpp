// The list refresh and the fates of the objects that left the NEOCP: the
// table follows the MPC's lists from one run of the program to the next.
#include <cstdlib>
#include <map>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "data/http_download.h"
#include "engine/busy_state.h"
#include "engine/orbit_session.h"
#include "neocp/mpc_lists.h"
#include "neocp/scan_csv.h"
#include "neocp/scan_files.h"
#include "neocp/scan_list_merge.h"
#include "neocp/scan_dlg.h"
#include "platform/app_services.h"
#include "platform/numbers.h"

namespace {

// The settings key read when the dialog holds no host of its own.
constexpr const char* kMpcHostKey = "MPCWEBHOST";
constexpr const char* kNeocpListSubject = "NEOCPの一覧";
constexpr const char* kPccpSubject = "PCCPの一覧";
constexpr const char* kPrevDesSubject = "NEOCPから外れた天体の一覧";
constexpr const char* kRefreshStoppedStatus = "NEOCPの一覧の受信を中止しました。前回までの表を出しています";

// The same layout as the purge's log lines.
std::string FateLogLine(const NeocpScanRow& row)
{
  return FormatC("  %-8s %s %s  %s\r\n", row.desig.c_str(), GetScanStateText(row).c_str(), row.prov_des.c_str(),
                 row.fate.c_str());
}

// Follows an item that names another temporary designation, at most five
// steps; merged receives the last designation followed.
const PrevDesItem& FollowMerges(const std::map<std::string, PrevDesItem>& items, const PrevDesItem& first,
                                std::string& merged)
{
  // The walk stops at a removal phrase, at a designation that is not temporary, or at a
  // designation missing from the page. Five steps bound the walk even if items point at each
  // other. For example, if A names temporary B and B's item gives a provisional designation, B's
  // item is returned and merged is "B".
  const PrevDesItem* item = &first;
  for (int step = 0; step < 5; ++step) {
    if (!item->m_strPhrase.empty() || !IsTemporaryDesignation(item->m_strAssigned))
      break;
    const auto it = items.find(item->m_strAssigned);
    if (it == items.end())
      break;
    merged = item->m_strAssigned;
    item = &it->second;
  }
  return *item;
}

bool DesigOnList(const NeocpScanRow* rows, int count, int self, const std::string& desig)
{
  for (int i = 0; i < count; ++i)
    if (i != self && rows[i].list_state == kListOnNeocp && rows[i].desig == desig)
      return true;
  return false;
}

} // namespace

std::string CNeocpScanDlg::MpcWebHost() const
{
  // The dialog's own host comes first, then the profile, then the default, and an empty value at
  // any step falls through to the next. Trailing slashes are then stripped, so "h//" becomes "h".
  std::string host = m_strMpcHost;
  if (host.empty())
    host = TheApp().GetProfileString(kSettingsSection, kMpcHostKey, kDefaultMpcWebHostUrl);
  if (host.empty())
    host = kDefaultMpcWebHostUrl;
  while (!host.empty() && host.back() == '/')
    host.pop_back();
  return host;
}

int CNeocpScanDlg::WhileFetching(const std::function<int(const std::function<bool()>& stop)>& fetch)
{
  // The window keeps drawing while the server answers; its commands and the
  // program's other calculations wait (the engine counts as busy), and 中止
  // reaches a slow or silent server as it does the other downloads.
  BusyState* busy = m_pView ? &m_pView->Session().Busy() : nullptr;
  // The busy and fetching flags are saved and restored rather than reset to 0, so a caller that
  // was already busy stays busy afterwards.
  const int wasBusy = busy ? busy->m_bScanRunning : 0;
  if (busy)
    busy->m_bScanRunning = 1;
  const int wasFetching = m_bFetching;
  m_bFetching = 1;
  UpdateControls();
  // Each time the transfer asks whether to stop, events are pumped. The answer is true once 中止 was
  // pressed or the program is closing.
  const int ok = fetch([this] {
    if (DispatchPendingEvents(kScanPumpMaxEvents))  // the program is closing
      m_bFetchAbort = 1;
    return m_bFetchAbort != 0;
  });
  m_bFetching = wasFetching;
  if (busy)
    busy->m_bScanRunning = wasBusy;
  UpdateControls();
  return ok;
}

int CNeocpScanDlg::FetchMpcText(const char* path, const char* subject, std::string& body, std::string* error)
{
  body.clear();
  // RefreshList clears the flag at its start, so after an abort every later fetch of the same
  // refresh returns 0 without contacting the server.
  if (m_bFetchAbort) {  // 中止 ends the refresh, not just the text it arrived in
    if (error)
      *error = "中止しました。";
    return 0;
  }
  DownloadProgress progress;
  progress.setText = [this, subject](const std::string& text) {
    // HttpGetText's progress names the NEOCP list whatever it fetches.
    const std::string name = kNeocpListSubject;
    // For example, during the PCCP fetch a progress text that begins with the NEOCP list's name is
    // shown beginning with "PCCPの一覧" instead.
    SetStatusText(text.compare(0, name.size(), name) == 0 ? subject + text.substr(name.size()) : text);
  };
  return WhileFetching([&](const std::function<bool()>& stop) {
    TransferControl control;
    control.progress = &progress;
    control.stop = stop;
    return HttpGetText(MpcWebHost() + path, body, error, nullptr, &control);
  });
}

void CNeocpScanDlg::RefreshList()
{
  // Events pumped during a fetch could start a second refresh, and this check stops it.
  if (m_bFetching)  // a refresh already waits for the server
    return;
  m_bFetchAbort = 0;
  SetStatusText(kScanStatusReceiving);
  std::string json, pccp, error;
  NeocpEntry* entries = nullptr;
  NeocpReceivedLists lists;
  {
    ScopedWaitCursor wait;
    // A list cut short would retire every object after the cut.
    if (FetchMpcText(kMpcNeocpJsonPath, kNeocpListSubject, json, &error)) {
      // A list that does not end whole is reported as an error and leaves count at 0, so nothing
      // is merged.
      if (NeocpListEndsWhole(json))
        lists.count = ParseNeocpJson(json, &entries);
      else
        error = kNeocpListCutMessage;
    }
    // A failed PCCP fetch does not stop the refresh. pccpReceived stays false, so the rows keep
    // their PCCP marks.
    if (FetchMpcText(kMpcPccpPath, kPccpSubject, pccp, nullptr) && ReadsAsWholePccpText(pccp)) {
      lists.pccpLeftOut = ParsePccpText(pccp, lists.pccpDesigs, &lists.pccpEntries);
      lists.pccpReceived = true;
    }
  }
  lists.entries = entries;
  // After an abort the received entries are freed and the table is left untouched.
  if (m_bFetchAbort) {
    std::free(entries);
    SetStatusText(kRefreshStoppedStatus);
    UpdateControls();
    return;
  }
  // No entries, from an error or from an empty list, leave the previous table as it was rather
  // than merging an empty list that would retire every row.
  if (lists.count <= 0) {
    SetStatusText(!error.empty()
                      ? FormatC("NEOCPの一覧を受信できませんでした(%s)。前回までの表を出しています", error.c_str())
                      : std::string("NEOCPの一覧が空でした(MPCの一時的な不調かもしれません)。前回までの表をそのまま出しています"));
    UpdateControls();
    return;
  }
  // The entries are freed whether or not the merge succeeded. On failure the refresh ends with the
  // table unchanged.
  const bool merged = TakeReceivedLists(lists);
  std::free(entries);
  if (!merged)
    return;
  // Fates are resolved on the merged table before it is shown, saved and reported, so all three
  // see the new states.
  ResolveFates();
  RefillList();
  SaveState();
  SaveCsv(ScanCsvRows::Neocp);
  ReportRefresh();
}

bool CNeocpScanDlg::TakeReceivedLists(const NeocpReceivedLists& lists)
{
  int count = 0, added = 0;
  NeocpScanRow* rows = MergeReceivedLists(m_table.Rows(), m_table.Count(), lists, count, added);
  if (!rows)
    return false;
  SetRows(rows, count);
  AppendLog(FormatC("―― 一覧を再取得 %s ――\r\n", FormatLocalNow("%Y/%m/%d %H:%M:%S").c_str()));
  // p counts the PCCP objects parsed. added counts those that were neither on the NEOCP list nor
  // in the table.
  const int p = static_cast<int>(lists.pccpEntries.size());
  if (!lists.pccpReceived) {
    AppendLog("  ※PCCP(彗星の疑いのある天体)の一覧を受信できませんでした。「PCCP」の印は前回のままです\r\n");
  } else if (p > 0) {
    std::string line = FormatC("  PCCP(彗星の疑いのある天体)に %d個が載っています", p);
    if (added > 0)
      line += FormatC("(うち %d個はNEOCPの一覧に無かったので表に足しました)", added);
    AppendLog(line + "\r\n");
  }
  if (lists.pccpReceived && lists.pccpLeftOut.badNames > 0)
    AppendLog(FormatC("  ※PCCPの一覧の %d 行は、先頭が仮符号として読めない(英数字で%d字まで)ため、表に入れませんでした\r\n",
                      lists.pccpLeftOut.badNames, static_cast<int>(kNeocpDesigChars)));
  if (lists.pccpReceived && lists.pccpLeftOut.beyondBound > 0)
    AppendLog(FormatC("  ※PCCPの一覧に載る天体が %d個を超えたため、残りの %d 行は表に入れませんでした\r\n", kPccpMaxObjects,
                      lists.pccpLeftOut.beyondBound));
  return true;
}

void CNeocpScanDlg::ReportRefresh()
{
  // The counts are taken after ResolveFates, so rows it moved are counted in their new states.
  const NeocpListCounts c = CountListStates(m_table.Rows(), m_table.Count());
  AppendLog(FormatC("  NEOCPに載っている天体 %d個(新規 %d・更新 %d)  外れた天体 %d個(仮符号が付いた %d・そのほか %d)%s\r\n",
                    c.onList, c.fresh, c.updated, c.gone, c.designated, c.gone - c.designated,
                    c.finished > 0 ? "  [パージ]で、話の終わった天体を表から外せます" : ""));
  SetStatusText(FormatC("NEOCPの天体 %d個(新規 %d・更新 %d)、外れた天体 %d個(-> %d)。"
                        "[すべて走査]は、NEOCPに載っている天体だけを調べます",
                        c.onList, c.fresh, c.updated, c.gone, c.designated));
  UpdateControls();
}

void CNeocpScanDlg::ResolveFates()
{
  // Only left, PCCP and merged rows are looked up again. Provisional and removed rows keep their
  // fates for good.
  if (!AnyRowWithListState({kListLeft, kListPccp, kListMerged}))
    return;
  SetStatusText("NEOCPから外れた天体の行き先を調べています...");
  std::string page, pccp;
  std::map<std::string, PrevDesItem> items;
  std::set<std::string> pccpDesigs;
  bool pccpReceived = false;
  {
    ScopedWaitCursor wait;
    // A page that does not end whole is not parsed and leaves items empty.
    if (FetchMpcText(kMpcPrevDesPath, kPrevDesSubject, page, nullptr) && PrevDesPageEndsWhole(page))
      ParsePrevDesPage(page, items);
    if (FetchMpcText(kMpcPccpPath, kPccpSubject, pccp, nullptr) && ReadsAsWholePccpText(pccp)) {
      ParsePccpText(pccp, pccpDesigs, nullptr);
      pccpReceived = true;
    }
  }
  // An empty map counts as not received, including a page that was fetched but held no items.
  const bool pageReceived = !items.empty();
  if (!pageReceived)
    AppendLog("  ※MPCの「Previous NEO Confirmation Page Objects」を受信できなかった(または形式が変わった)ため、"
              "外れた天体に仮符号が付いたかどうかは、次に開いたときに調べます\r\n");
  if (!pccpReceived)
    AppendLog("  ※PCCPの一覧を受信できなかったため、PCCPへ移ったかどうかは、次に開いたときに調べます\r\n");

  for (int i = 0; i < m_table.Count(); ++i) {
    NeocpScanRow& row = m_table.Row(i);
    if (row.list_state != kListLeft && row.list_state != kListPccp && row.list_state != kListMerged)
      continue;
    // A line is logged only when the state text, provisional designation or fate changes, so a
    // fate repeated on each refresh is not logged again.
    const std::string before = GetScanStateText(row) + '\t' + row.prov_des + '\t' + row.fate;
    bool changed = true;
    // A match on the page takes precedence over the PCCP test.
    const auto found = pageReceived ? items.find(row.desig) : items.end();
    if (found != items.end()) {
      std::string merged;
      const PrevDesItem& item = FollowMerges(items, found->second, merged);
      std::string date = item.m_strDate;
      if (!item.m_strMpec.empty())
        date += "、" + item.m_strMpec;
      if (!merged.empty())
        date = merged + "としてまとめられたのち、" + date;
      row.prov_des.clear();
      row.prov_name.clear();
      row.fate_short.clear();
      // With a removal phrase the row is removed. The short and long fates come from
      // FindNeocpFate, or are "削除" and the phrase itself when the phrase is not found, and the
      // phrase and date are appended in parentheses.
      if (!item.m_strPhrase.empty()) {
        row.list_state = kListRemoved;
        const NeocpFate* fate = FindNeocpFate(item.m_strPhrase);
        row.fate_short = fate ? fate->fateShort : "削除";
        row.fate = fate ? fate->fate : item.m_strPhrase;
        row.fate += " (" + item.m_strPhrase + "、" + date + ")";
      } else if (IsTemporaryDesignation(item.m_strAssigned)) {
        row.list_state = kListMerged;
        row.fate = item.m_strAssigned + " と同じ天体だった(" + date + ")";
        if (DesigOnList(m_table.Rows(), m_table.Count(), i, item.m_strAssigned))
          row.fate += "。" + item.m_strAssigned + " はこの表にあります";
      } else {
        // Otherwise the row has a provisional designation, kept both as given and in packed form.
        row.list_state = kListProvisional;
        row.prov_name = item.m_strAssigned;
        row.prov_des = ToPackedDesignation(item.m_strAssigned);
        row.fate = item.m_strAssigned + " (" + date + ")";
      }
    } else if (pccpReceived && pccpDesigs.count(row.desig)) {
      row.list_state = kListPccp;
      row.fate = "彗星の疑いでPCCPへ移った";
    } else if (pccpReceived && row.list_state == kListPccp) {
      row.list_state = kListLeft;
      row.fate = "PCCPからも外れた(行き先はまだ公表されていない)";
    } else {
      // With nothing learned, for example when both pages failed, the row stays as it was and is
      // not logged.
      changed = false;
    }
    if (changed && GetScanStateText(row) + '\t' + row.prov_des + '\t' + row.fate != before)
      AppendLog(FateLogLine(row));
  }
}
