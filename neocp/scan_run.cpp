#include "neocp/scan_run.h"

#include <algorithm>
#include <ctime>
#include <new>
#include <set>
#include <string>

#include "data/mpc_obs_client.h"
#include "determination/determination_display.h"
#include "determination/solution_file.h"
#include "engine/orbit_engine.h"
#include "neocp/earth_screening.h"
#include "neocp/scan_dlg.h"
#include "neocp/scan_files.h"
#include "neocp/worker_pool.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "platform/numbers.h"

namespace {

std::string LocalTimeText()
{
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &tm);
  return text;
}

// A finished row's files: the local CSV, else the NEOCP CSV and the state table.
void SaveAfterRow(CNeocpScanDlg& dlg, const NeocpScanRow& row)
{
  if (row.list_state == kListLocalFile) {
    dlg.SaveCsv(1);
  } else {
    dlg.SaveCsv(0);
    dlg.SaveState();
  }
}

// The dialog's side of a worker pool: its list, log, progress bar and files.
class DialogPoolEvents : public WorkerPoolEvents {
public:
  explicit DialogPoolEvents(CNeocpScanDlg& dlg) : m_dlg(dlg) {}
  bool PrepareRow(int row, std::string& obsPath) override { return m_dlg.PrepareObservations(row, obsPath); }
  void RowStarted(int row) override
  {
    if (m_dlg.m_table.Row(row).list_state != kListLocalFile)
      m_dlg.SaveState();
  }
  void RowFinished(int row, bool collected, int done) override
  {
    const NeocpScanRow& r = m_dlg.m_table.Row(row);
    m_dlg.UpdateRow(row);
    // A row that got no worker was skipped (its log line is its skip) or kept its earlier results.
    if (collected || (r.status != kScanSkipped && !m_dlg.m_bKeptPrevious))
      m_dlg.LogRowResult(r);
    m_dlg.SetProgressPos(done);
    if (collected)
      SaveAfterRow(m_dlg, r);
  }
  void HoldObjectClock() override { m_dlg.m_dwObjectStart = m_dlg.NowMs(); }
  void DispatchIdleEvents() override { m_dlg.DispatchIdleEvents(); }

private:
  CNeocpScanDlg& m_dlg;
};

// The jobs by the dialog's worker processes, at most parallel at once; the number done.
int RunWorkers(CNeocpScanDlg& dlg, const std::vector<int>& jobs, int selectedOnly, int parallel)
{
  ProcessWorkerLauncher own;
  DialogPoolEvents events(dlg);
  WorkerPool pool(dlg.m_table, dlg.m_settings, {dlg.m_strScanDir, dlg.m_strFileDir}, dlg,
                  dlg.m_pLauncher ? *dlg.m_pLauncher : own, dlg.m_bAbort, dlg.m_nActiveTimeLimit,
                  dlg.m_pClock ? *dlg.m_pClock : SystemEngineClock(), events);
  return pool.Run(jobs.data(), static_cast<int>(jobs.size()), selectedOnly, parallel);
}

} // namespace

// ---- the dialog's scan run ----

std::string CNeocpScanDlg::RowStem(int row) const
{
  return ScanRowFileStem(m_table.Rows(), row, "", m_strScanDir, m_strFileDir);
}

std::string CNeocpScanDlg::RowBaseName(int row) const
{
  return ScanRowBaseName(m_table.Rows(), row);
}

int CNeocpScanDlg::FetchObservations(const std::string& desig, const std::string& path, std::string& error)
{
  std::string info;
  return CTessaruneLib::FetchMpcObservations(desig, path, &error, &info, 1, m_strServiceUrl);
}

void CNeocpScanDlg::SelectListItem(int position, bool center)
{
  if (std::find(m_selection.begin(), m_selection.end(), position) == m_selection.end())
    m_selection.push_back(position);
  if (center)
    m_nCenteredPosition = position;
}

void CNeocpScanDlg::DispatchIdleEvents()
{
  if (DispatchPendingEvents(kScanPumpMaxEvents))
    m_bAbort = 1;
}

void CNeocpScanDlg::OnScanAll()
{
  StartScan(0, 0);
}

void CNeocpScanDlg::OnScanSelected()
{
  StartScan(1, 0);
}

void CNeocpScanDlg::OnScanFiles()
{
  if (m_bRunning)
    return;
  std::vector<std::string> files;
  if (ChooseObservationFiles(files) && !files.empty())
    ScanFileList(files);
}

void CNeocpScanDlg::ScanFileList(const std::vector<std::string>& files)
{
  if (files.empty() || m_bRunning)
    return;
  const int total = m_table.Count() + static_cast<int>(files.size());
  NeocpScanRow* rows = NewScanRowArray(total);
  int* order = new (std::nothrow) int[static_cast<size_t>(total)];
  if (!rows || !order) {
    DeleteScanRowArray(rows);
    delete[] order;
    return;
  }
  for (int i = 0; i < m_table.Count(); ++i) {
    CopyScanRow(rows[i], m_table.Row(i));
    order[i] = m_table.Order()[i];
  }
  for (size_t k = 0; k < files.size(); ++k) {
    const int i = m_table.Count() + static_cast<int>(k);
    ResetScanRow(rows[i], 0);
    rows[i].desig = LocalFileDesignation(files[k]);
    rows[i].source_path = files[k];
    rows[i].list_state = kListLocalFile;
    order[i] = i;
  }
  const int first = m_table.Count();
  m_table.Replace(rows, order, total);
  RefillList();
  std::vector<int> selected;
  for (int position = 0; position < m_table.Count(); ++position)
    if (m_table.Order()[position] >= first)
      selected.push_back(position);
  SelectListPositions(selected);
  StartScan(1, 0);
}

bool CNeocpScanDlg::RefuseScan(const std::string& text)
{
  if (m_bCommandLineRun) {
    // Nobody is there to answer a box: the log and the exit code say it.
    AppendLog(text + "\r\n");
    SetStatusText(text);
    TheApp().m_nExitCode = 3;
  } else {
    ShowScanMessage(text);
  }
  return false;
}

void CNeocpScanDlg::StartScan(int selectedOnly, int maxCount)
{
  if (m_bRunning || !m_pView || m_table.Count() < 1)
    return;
  const OrbitEngine* engine = m_pView->m_pEngine;
  if (engine && (engine->m_bBusy || engine->m_bAutoRunning)) {
    RefuseScan("軌道計算の画面でほかの計算を実行中です。終わってからもう一度お試しください。");
    return;
  }
  ReadScanSettings();
  m_nActiveTimeLimit = m_settings.m_nTimeLimit;

  const std::vector<int> selectedPositions = SelectedListPositions();
  const std::set<int> selected(selectedPositions.begin(), selectedPositions.end());
  const ScanJobList list = SelectScanJobs(m_table, selected, selectedOnly, maxCount);
  const std::vector<int>& jobs = list.jobs;
  const int gone = list.gone, local = list.local;
  if (jobs.empty()) {
    if (gone > 0)
      SetStatusText("選んだ天体はNEOCPから外れているので走査しません(前に調べた結果はそのまま残します)");
    return;
  }
  CreateFolder(m_strScanDir);
  if (local > 0)
    CreateFolder(m_strFileDir);
  if (!FolderExists(m_strScanDir) || (local > 0 && !FolderExists(m_strFileDir))) {
    RefuseScan("記録を保存するフォルダーを作れませんでした。\r\n" + m_strScanDir);
    return;
  }
  if (!HoldScanFolder()) {
    RefuseScan("この記録のフォルダーは、別に起動しているもう一つの本プログラムが使っているので、走査できません。\r\n" +
               m_strScanDir);
    return;
  }
  TakeLeftWorkerResults();
  for (int i = 0; i < m_table.Count(); ++i)
    m_table.Row(i).just_scanned = 0;
  RefillList();
  const int rememberRow = selectedOnly == 1 && selected.size() == 1 && jobs.size() == 1 ? jobs[0] : -1;

  const int n = static_cast<int>(jobs.size());
  BeginScanRun();
  SetProgressRange(n);
  SetProgressPos(0);
  AppendLog(FormatScanStartLines(LocalTimeText(), n, m_settings, local == n ? m_strFileDir : m_strScanDir, gone));
  const uint32_t start = NowMs();
  int done = 0;
  if (m_settings.m_nParallel >= 2 && n >= 2) {
    done = RunWorkers(*this, jobs, selectedOnly, std::min(m_settings.m_nParallel, n));
  } else {
    for (int row : jobs) {
      if (m_bAbort)
        break;
      if (selectedOnly == 1)
        m_table.Row(row).just_scanned = 1;
      ScanOneObject(row);
      SetProgressPos(++done);
      SaveAfterRow(*this, m_table.Row(row));
      PumpMessages();
    }
  }
  EndScanRun();
  // The user's next calculation must not start cancelled.
  if (m_pView->m_pEngine)
    m_pView->m_pEngine->m_nCancel = 0;
  FinishScan(jobs, done, selectedOnly, rememberRow, start);
}

void CNeocpScanDlg::FinishScan(const std::vector<int>& jobs, int done, int selectedOnly, int rememberRow,
                               uint32_t startMs)
{
  const ScanRunCounts counts = CountScanOutcome(m_table.Rows(), jobs);
  AppendLog(FormatC("―― 走査を%s  %d/%d天体  所要 %.0f秒  衝突するクローンのある天体 %d個 / 月より内側まで近づきうる天体 %d個 ――\r\n",
                    m_bAbort ? "中止" : "終了", done, static_cast<int>(jobs.size()), (NowMs() - startMs) / 1000.0,
                    counts.impacting, counts.insideMoon));
  if (m_bAbort)
    SetStatusText("中止しました。");
  else if (selectedOnly == 1)
    SetStatusText("終了しました。いちばん近づくものが上に来るように並べ替えてあります。いま調べた天体は文字を青くしてあります");
  else
    SetStatusText("終了しました。いちばん近づくものが上に来るように並べ替えてあります。行を選ぶと地心軌道を表示できます");
  if (m_table.Count() >= 1) {
    m_table.ForgetSortColumn();
    OnColumnClick(10);
  }
  const int position = rememberRow >= 0 ? FindListItem(rememberRow) : -1;
  if (position >= 0)
    SelectListItem(position, true);
  else if (m_table.Count() > 0)
    SelectListItem(0, false);
  UpdateControls();
}

bool CNeocpScanDlg::KeepPreviousResult(int row, const NeocpScanRow& before)
{
  NeocpScanRow& r = m_table.Row(row);
  if (before.status < kScanUnreadable || before.status > kScanComplete) {
    UpdateRow(row);
    return false;
  }
  // A skipped or failed rescan does not wipe out the last orbit and its files.
  const std::string what = FormatC("%-8s %s  %s  前に調べた結果はそのまま残します\r\n", r.desig.c_str(),
                                   GetScanRowStatusName(r).c_str(), r.note.c_str());
  CopyScanRow(r, before);
  m_bKeptPrevious = 1;
  UpdateRow(row);
  AppendLog(what);
  return false;
}

bool CNeocpScanDlg::PrepareObservations(int row, std::string& obsPath)
{
  m_bKeptPrevious = 0;
  NeocpScanRow& r = m_table.Row(row);
  NeocpScanRow before;
  CopyScanRow(before, r);
  const bool computed = BeginRowScan(r, m_settings);
  UpdateRow(row);
  const int position = FindListItem(row);
  if (position >= 0)
    EnsureListItemVisible(position);
  if (!computed)
    return KeepPreviousResult(row, before);
  if (!r.source_path.empty()) {
    obsPath = r.source_path;
    return true;
  }
  obsPath = RowStem(row) + ".obs";
  SetStatusText(FormatC("%s: 観測を受信しています...", r.desig.c_str()));
  std::string error;
  if (!FetchObservations(r.desig, obsPath, error)) {
    r.status = kScanNoObservations;
    size_t at;
    while ((at = error.find("\r\n")) != std::string::npos) {
      error[at] = ' ';
      error.erase(at + 1, 1);
    }
    r.note = error;
    return KeepPreviousResult(row, before);
  }
  return true;
}

void CNeocpScanDlg::ScanOneObject(int row)
{
  StartObjectClock();
  NeocpScanRow& r = m_table.Row(row);
  std::string obsPath;
  if (PrepareObservations(row, obsPath))
    ScanObject(m_settings, {obsPath, RowStem(row)}, r, *this);
  else if (!m_bKeptPrevious)
    EndRowScan(r, ObjectSeconds(), m_nActiveTimeLimit);
  if (m_bKeptPrevious || r.status == kScanSkipped)
    return;
  UpdateRow(row);
  LogRowResult(r);
}

void CNeocpScanDlg::LogRowResult(const NeocpScanRow& row)
{
  AppendLog(FormatRowResultLine(row));
}

// ---- the refetch: what a run of the dialog does ----

void CNeocpScanDlg::OnRefetch()
{
  if (m_bRunning)
    return;
  CTessaruneApp& app = TheApp();
  if (!app.m_astrNeocpFiles.empty()) {
    const std::vector<std::string> files = std::move(app.m_astrNeocpFiles);
    app.m_astrNeocpFiles.clear();
    app.m_nNeocpScan = 0;
    SetStatusText("");
    m_bCommandLineRun = 1;
    ScanFileList(files);
    m_bCommandLineRun = 0;
    if (app.m_bNeocpExit)
      PostCloseMainWindow();
    return;
  }
  if (!m_bStateLoaded)
    LoadState();
  else
    TakeLeftWorkerResults();
  RefreshList();
  if (app.m_nNeocpScan != 0) {
    const int n = app.m_nNeocpScan;
    app.m_nNeocpScan = 0;
    m_bCommandLineRun = 1;
    StartScan(0, n > 0 ? n : 0);
    m_bCommandLineRun = 0;
    if (app.m_bNeocpExit)
      PostCloseMainWindow();
  }
  UpdateControls();
}
