/*
 * Connects the dialog to ScanRun and starts runs from the dialog's commands. DialogRunHost
 * forwards each host callback to the dialog, so the run reaches the log, progress, list and files
 * only through it. StartScan checks that the session is idle, reads the settings, and picks the
 * jobs. It then makes sure the folders exist and that this instance holds the scan folder,
 * collects results left by earlier workers, runs, clears the session's cancel flag and re-sorts
 * the list. OnRefetch is also the command-line entry: it takes files or a scan count from the app
 * object and can close the main window afterwards.
 */
#include "neocp/scan_run.h"

#include <algorithm>
#include <new>
#include <set>
#include <string>

#include "data/http_download.h"
#include "data/mpc_obs_client.h"
#include "engine/busy_state.h"
#include "engine/orbit_session.h"
#include "neocp/scan_dlg.h"
#include "neocp/table_scan.h"
#include "platform/app_services.h"
#include "platform/files.h"

namespace {

// The run's host is the dialog: its log, progress bar, object clock, list and files.
class DialogRunHost : public ScanRunHost {
public:
  explicit DialogRunHost(CNeocpScanDlg& dlg) : m_dlg(dlg) {}
  void AppendLog(const std::string& text) override { m_dlg.AppendLog(text); }
  void SetProgressRange(int range) override { m_dlg.SetProgressRange(range); }
  void SetProgressPos(int pos) override { m_dlg.SetProgressPos(pos); }
  void StartObjectClock() override { m_dlg.StartObjectClock(); }
  // The object's start time is set to now, so its elapsed time counts from this call.
  void HoldObjectClock() override { m_dlg.m_dwObjectStart = m_dlg.NowMs(); }
  void DispatchIdleEvents() override { m_dlg.DispatchIdleEvents(); }
  void RowChanged(int row) override { m_dlg.UpdateRow(row); }
  void RowInWork(int row) override
  {
    m_dlg.UpdateRow(row);
    // The row may have no list item (-1), in which case nothing is scrolled.
    const int position = m_dlg.FindListItem(row);
    if (position >= 0)
      m_dlg.EnsureListItemVisible(position);
  }
  int FetchObservations(const std::string& desig, const std::string& path, std::string& error) override
  {
    return m_dlg.FetchObservations(desig, path, error);
  }
  void SaveState() override { m_dlg.SaveState(); }
  void SaveCsv(ScanCsvRows rows) override { m_dlg.SaveCsv(rows); }

private:
  CNeocpScanDlg& m_dlg;
};

} // namespace

// ---- the dialog's scan run ----

int CNeocpScanDlg::FetchObservations(const std::string& desig, const std::string& path, std::string& error)
{
  return FetchServiceObservations(desig, path, 1, error);
}

int CNeocpScanDlg::FetchServiceObservations(const std::string& desig, const std::string& path, int neocp,
                                            std::string& error)
{
  std::string info;
  TransferControl control;
  control.bounded = m_bRunning != 0;
  const auto fetch = [&](const std::function<bool()>& stop) {
    control.stop = stop;
    return CTessaruneLib::FetchMpcObservations(desig, path, &error, &info, neocp, m_strServiceUrl, nullptr, &control);
  };
  // During a run the fetch's stop test pumps messages itself and stops when PumpMessages returns
  // 1. Outside a run, WhileFetching drives it with the abort flag cleared first.
  if (m_bRunning)
    return fetch([this] { return PumpMessages() == 1; });
  m_bFetchAbort = 0;
  return WhileFetching(fetch);
}

void CNeocpScanDlg::SelectListItem(int position, bool center)
{
  // A position already selected is not added twice; center also records it as the position to
  // center.
  if (std::find(m_selection.begin(), m_selection.end(), position) == m_selection.end())
    m_selection.push_back(position);
  if (center)
    m_nCenteredPosition = position;
}

void CNeocpScanDlg::DispatchIdleEvents()
{
  // At most kScanPumpMaxEvents pending events are handled per call; a true result sets m_bAbort,
  // which the ScanRun built in StartScan holds by reference.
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
  // The new table holds every old row followed by one row per file. It is built in fresh arrays
  // and handed to Replace, so a failed allocation leaves the table unchanged.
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
    // The old display order is kept, and each new row is listed at its own index, after all the
    // old ones.
    order[i] = m_table.Order()[i];
  }
  for (size_t k = 0; k < files.size(); ++k) {
    const int i = m_table.Count() + static_cast<int>(k);
    ResetScanRow(rows[i], ScanRowReset::AllFields);
    rows[i].desig = LocalFileDesignation(files[k]);
    rows[i].source_path = files[k];
    rows[i].list_state = kListLocalFile;
    order[i] = i;
  }
  const int first = m_table.Count();
  m_table.Replace(rows, order, total);
  RefillList();
  std::vector<int> selected;
  // The list positions of the new rows become the selection, and StartScan(1, 0) then scans only
  // the selected rows.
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
    // Exit code 3 reports a refused scan to whoever ran the command line.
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
  const BusyState* busy = &m_pView->Session().Busy();
  // A scan is refused while the orbit view's session is busy or auto-running.
  if (busy && (busy->m_bBusy || busy->m_bAutoRunning)) {
    RefuseScan("軌道計算の画面でほかの計算を実行中です。終わってからもう一度お試しください。");
    return;
  }
  ReadScanSettings();
  // The run's time limit is copied from the settings just read, and ScanRun is given
  // m_nActiveTimeLimit, not the settings field.
  m_nActiveTimeLimit = m_settings.m_nTimeLimit;

  const std::vector<int> selectedPositions = SelectedListPositions();
  const std::set<int> selected(selectedPositions.begin(), selectedPositions.end());
  const ScanJobList list = SelectScanJobs(m_table, selected, selectedOnly, maxCount);
  // With no jobs, the status says whether the chosen rows are being computed elsewhere or have
  // left the NEOCP.
  if (list.jobs.empty()) {
    if (list.inWork > 0)
      SetStatusText(std::string(kInWorkElsewhere) + "天体は走査しません(" + kInWorkResultsLater + ")");
    else if (list.gone > 0)
      SetStatusText("選んだ天体はNEOCPから外れているので走査しません(前に調べた結果はそのまま残します)");
    return;
  }
  CreateFolder(m_strScanDir);
  if (list.local > 0)
    CreateFolder(m_strFileDir);
  // CreateFolder's result is not used; the folders' existence is checked here instead.
  if (!FolderExists(m_strScanDir) || (list.local > 0 && !FolderExists(m_strFileDir))) {
    RefuseScan("記録を保存するフォルダーを作れませんでした。\r\n" + m_strScanDir);
    return;
  }
  if (!HoldScanFolder()) {
    RefuseScan("この記録のフォルダーは、別に起動しているもう一つの本プログラムが使っているので、走査できません。\r\n" +
               m_strScanDir);
    return;
  }
  // This comes after HoldScanFolder because TakeLeftWorkerResults does nothing without the folder
  // lock.
  TakeLeftWorkerResults();
  for (int i = 0; i < m_table.Count(); ++i)
    m_table.Row(i).just_scanned = 0;
  RefillList();
  // Only when exactly one selected row gives exactly one job is that row selected and centered
  // again after the run.
  const int rememberRow = selectedOnly == 1 && selected.size() == 1 && list.jobs.size() == 1 ? list.jobs[0] : -1;

  BeginScanRun();
  DialogRunHost host(*this);
  ScanRun run(m_table, m_settings, {{m_strScanDir, m_strFileDir}, m_pLauncher, m_pClock}, *this, m_bAbort,
              m_nActiveTimeLimit, host);
  const int done = run.Run(list, selectedOnly);
  EndScanRun();
  // The user's next calculation must not start cancelled.
  m_pView->Session().Busy().m_nCancel = 0;
  // Finish gets the count that Run returned, after EndScanRun and after the cancel flag is
  // cleared.
  run.Finish(done);
  FinishScan(rememberRow);
}

void CNeocpScanDlg::FinishScan(int rememberRow)
{
  if (m_table.Count() >= 1) {
    m_table.ForgetSortColumn();
    // A full re-sort by column 10 runs only when rows exist.
    OnColumnClick(10);
  }
  const int position = rememberRow >= 0 ? FindListItem(rememberRow) : -1;
  if (position >= 0)
    SelectListItem(position, true);
  else if (m_table.Count() > 0)
    SelectListItem(0, false);
  UpdateControls();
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
    // The file list is moved out, cleared and the scan count zeroed, so a later refetch does not
    // repeat the command-line run.
    const std::vector<std::string> files = std::move(app.m_astrNeocpFiles);
    app.m_astrNeocpFiles.clear();
    app.m_nNeocpScan = 0;
    SetStatusText("");
    // While this flag is set, RefuseScan writes to the log and exit code instead of showing a box.
    m_bCommandLineRun = 1;
    ScanFileList(files);
    m_bCommandLineRun = 0;
    if (app.m_bNeocpExit)
      PostCloseMainWindow();
    return;
  }
  // The first refetch loads the saved state; later ones only collect what earlier workers left.
  if (!m_bStateLoaded)
    LoadState();
  else
    TakeLeftWorkerResults();
  RefreshList();
  if (app.m_nNeocpScan != 0) {
    const int n = app.m_nNeocpScan;
    app.m_nNeocpScan = 0;
    m_bCommandLineRun = 1;
    // A positive count is passed as maxCount; any other value is passed as 0.
    StartScan(0, n > 0 ? n : 0);
    m_bCommandLineRun = 0;
    if (app.m_bNeocpExit)
      PostCloseMainWindow();
  }
  UpdateControls();
}
