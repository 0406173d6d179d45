/*
 * Holds the headless side of the NEOCP scan dialog: the status line, the capped log, the pump with
 * its abort and time-limit flags, the run's start and end, the enabling of the controls and the
 * sorting of the list. A run goes BeginScanRun, then StartObjectClock for each object with
 * PumpMessages or OnTimer checking it, then EndScanRun. The busy flags in the view's session are
 * set and cleared here, so the engine sees a run and an abort as the dialog does. The window-only
 * calls are virtual and are overridden by the real window.
 */
#include "neocp/scan_dlg.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <new>

#include "engine/busy_state.h"
#include "engine/orbit_session.h"
#include "engine/integrator/engine_clock.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text_util.h"
#include "platform/ui_services.h"

namespace {

// Upper bound of the parallel count, both for the default and for the edit.
constexpr int kMaxParallel = 60;

// Decimal integer of an edit: its leading number, 0 when there is none.
int EditInt(const std::string& text)
{
  const double v = StringToDouble(text);
  if (!std::isfinite(v))
    return 0;
  // Clamping before the cast keeps an out-of-range value defined, e.g. 1e12 gives 2147483647.
  return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

// A double of an edit: negative or not a number gives 0.
double EditDouble(const std::string& text)
{
  const double v = StringToDouble(text);
  return std::isfinite(v) && v > 0 ? v : 0;
}

} // namespace

int ScanProcessorCount()
{
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0)
    return 1;
  // The set counts only the processors this process may use; a failed query counts as 1.
  return std::max(1, CPU_COUNT(&set));
}

int DefaultScanParallel(int processors, int commandLine)
{
  const int count = commandLine >= 1 ? commandLine : std::max(1, processors) - 2;
  return std::clamp(count, 1, kMaxParallel);
}

std::string ScanFolderFor(const std::string& obsFolder, const std::string& dataDir)
{
  std::string dir = obsFolder.empty() ? dataDir : obsFolder;
  // Every trailing separator is dropped, so "/data//" gives "/data/NEOCP_scan" and "/" gives
  // "/NEOCP_scan".
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\'))
    dir.pop_back();
  return dir + "/" + kScanFolderName;
}

CNeocpScanDlg::CNeocpScanDlg(std::unique_ptr<ScanView> view) : m_pView(std::move(view))
{
  m_settings.m_nParallel = 1;
}

CNeocpScanDlg::~CNeocpScanDlg()
{
  if (m_pView) {
    // A dialog destroyed mid-run would otherwise leave the engine counting as busy.
    if (m_bRunning)
      m_pView->Session().Busy().m_bScanRunning = 0;
    m_pView->DialogClosed(this);
  }
}

// ---- controls ----


void CNeocpScanDlg::SetStatusText(const std::string& text)
{
  SetItemText(kIdScanStatus, text);
}

void CNeocpScanDlg::AppendLog(const std::string& text)
{
  // A full log takes what still fits, as a limited edit does.
  const size_t room = kScanLogLimitChars - std::min(m_nLogChars, kScanLogLimitChars);
  const size_t chars = Utf8Length(text);
  const std::string part = chars <= room ? text : std::string(Utf8Prefix(text, room));
  if (part.empty())
    return;
  m_nLogChars += std::min(chars, room);
  InsertLogText(part);
}

// ---- pump, clock, timer ----

uint32_t CNeocpScanDlg::NowMs()
{
  return (m_pClock ? *m_pClock : SystemEngineClock()).TickMs();
}

bool CNeocpScanDlg::DispatchPendingEvents(int max)
{
  for (int i = 0; i < max && Ui().PumpOneEvent(); ++i) {
  }
  return false;
}

void CNeocpScanDlg::CheckTimeLimit()
{
  if (!m_bRunning || m_bTimedOut)
    return;
  if (m_nActiveTimeLimit > 0 &&
      (NowMs() - m_dwObjectStart) / 1000u >= static_cast<uint32_t>(m_nActiveTimeLimit))
    m_bTimedOut = 1;
}

int CNeocpScanDlg::PumpMessages()
{
  if (DispatchPendingEvents(kScanPumpMaxEvents))
    m_bAbort = 1;
  CheckTimeLimit();
  // An abort outranks a timeout when both are set.
  return m_bAbort ? 1 : m_bTimedOut ? 2 : 0;
}

void CNeocpScanDlg::StartObjectClock()
{
  m_dwObjectStart = NowMs();
  m_bTimedOut = 0;
}

void CNeocpScanDlg::BeginScanRun()
{
  m_bRunning = 1;
  m_bAbort = 0;
  m_bTimedOut = 0;
  // The limit is copied when the run starts, so editing the field during a run does not change it.
  m_nActiveTimeLimit = m_settings.m_nTimeLimit;
  if (m_pView)
    m_pView->Session().Busy().m_bScanRunning = 1;
  // In a worker process the application is not locked.
  if (!TheApp().IsWorker())
    LockApplication();
  StartScanTimer();
  UpdateControls();
}

void CNeocpScanDlg::EndScanRun()
{
  StopScanTimer();
  UnlockApplication();
  if (m_pView)
    m_pView->Session().Busy().m_bScanRunning = 0;
  m_bRunning = 0;
  UpdateControls();
}

void CNeocpScanDlg::OnTimer()
{
  if (!m_bRunning || !m_pView)
    return;
  CheckTimeLimit();
  // The cancel flag lets an engine computation that is not pumping stop at its next check.
  if (m_bTimedOut || m_bAbort)
    m_pView->Session().Busy().m_nCancel = 1;
}

// ---- commands ----

void CNeocpScanDlg::OnAbort()
{
  // During a fetch only the fetch is stopped; the run's flags and status stay as they are.
  if (m_bFetching) {
    m_bFetchAbort = 1;
    return;
  }
  if (!m_bRunning)
    return;
  m_bAbort = 1;
  if (m_pView)
    m_pView->Session().Busy().m_nCancel = 1;
  SetStatusText(kScanStatusAborting);
}

void CNeocpScanDlg::OnCancel()
{
  // Esc and the close box stop a fetch or a scan as 中止 does; the window
  // closes only when nothing is in progress.
  if (m_bRunning || m_bFetching)
    OnAbort();
  else
    CloseWindow();
}

void CNeocpScanDlg::OnItemChanged()
{
  if (!m_bRunning && !m_bFetching)
    UpdateControls();
}

void CNeocpScanDlg::OnOpenFolder()
{
  std::string folder = m_strScanDir;
  const int row = GetSelectedRow();
  // A selected local-file row opens its files folder when that exists; otherwise the scan folder
  // opens. When neither exists, nothing opens.
  if (row >= 0 && m_table.Row(row).list_state == kListLocalFile && FolderExists(m_strFileDir))
    folder = m_strFileDir;
  if (FolderExists(folder))
    OpenFolder(folder);
}

bool CNeocpScanDlg::AnyRowWithListState(std::initializer_list<int> states) const
{
  for (int i = 0; i < m_table.Count(); ++i)
    if (std::find(states.begin(), states.end(), m_table.Row(i).list_state) != states.end())
      return true;
  return false;
}

void CNeocpScanDlg::UpdateControls()
{
  const bool idle = !m_bRunning && !m_bFetching;
  // When busy these are all disabled. When idle they are first enabled, then the checks below
  // narrow them to what the table allows.
  for (int id : {kIdScanRefetch, kIdScanAll, kIdScanSelected, kIdScanFiles, kIdScanClones, kIdScanDaysBefore,
                 kIdScanDaysAfter, kIdScanMinObs, kIdScanMinArc, kIdScanTimeLimit, kIdScanSysError,
                 kIdScanParallel, kIdScanMatchKnown, kIdScanSearchByOrbit, kIdScanOpenFolder})
    EnableItem(id, idle);
  EnableItem(kIdScanAbort, m_bRunning || m_bFetching);
  // Purge stays disabled unless the idle check below finds finished rows.
  EnableItem(kIdScanPurge, false);
  if (idle) {
    EnableItem(kIdScanAll, AnyRowWithListState({kListOnNeocp}));
    EnableItem(kIdScanSelected, !SelectedListPositions().empty());
    EnableItem(kIdScanOpenFolder, FolderExists(m_strScanDir));
    EnableItem(kIdScanPurge, AnyRowWithListState({kListProvisional, kListRemoved, kListMerged}));
    EnableItem(kIdScanMatchKnown, m_table.Count() > 0);
  }
  // The show buttons need exactly one selected row while idle, and the file for that row.
  const int row = idle ? GetSelectedRow() : -1;
  EnableItem(kIdScanShowNominal, row >= 0 && !m_table.Row(row).best_path.empty());
  EnableItem(kIdScanShowClosest, row >= 0 && !m_table.Row(row).closest_path.empty());
  EnableItem(kIdScanShowClones, row >= 0 && !m_table.Row(row).clones_path.empty());
}

void CNeocpScanDlg::ReadScanSettings()
{
  NeocpScanSettings& s = m_settings;
  // Each edit is clamped: clones 0..100000, both day spans 0..36525, at least 3 observations, time
  // limit not below 0, and parallel 1..60.
  s.m_nClones = std::clamp(EditInt(GetItemText(kIdScanClones)), 0, 100000);
  s.m_dDaysBefore = std::min(EditDouble(GetItemText(kIdScanDaysBefore)), 36525.0);
  s.m_dDaysAfter = std::min(EditDouble(GetItemText(kIdScanDaysAfter)), 36525.0);
  s.m_nMinObs = std::max(EditInt(GetItemText(kIdScanMinObs)), 3);
  s.m_dMinArc = EditDouble(GetItemText(kIdScanMinArc));
  s.m_bSysError = IsChecked(kIdScanSysError) ? 1 : 0;
  s.m_nTimeLimit = std::max(EditInt(GetItemText(kIdScanTimeLimit)), 0);
  s.m_nParallel = std::clamp(EditInt(GetItemText(kIdScanParallel)), 1, kMaxParallel);
}

void CNeocpScanDlg::InitScanDialog(int processors)
{
  const CTessaruneApp& app = TheApp();
  m_strScanDir = ScanFolderFor(app.m_szObsFolder, app.m_szDataDir);
  m_strFileDir = m_strScanDir + "/" + kScanFileFolderName;
  SetItemText(kIdScanClones, "200");
  SetItemText(kIdScanDaysBefore, "30");
  SetItemText(kIdScanDaysAfter, "60");
  SetItemText(kIdScanMinObs, "3");
  SetItemText(kIdScanMinArc, "0");
  SetItemText(kIdScanTimeLimit, "300");
  SetCheck(kIdScanSysError, 1);
  // A processor count below 1 is shown and used as 1.
  const int p = std::max(1, processors);
  SetItemText(kIdScanParallel, FormatC("%d", DefaultScanParallel(p, app.m_nNeocpParallel)));
  SetItemText(kIdScanCpuLabel, FormatC("個 (CPUは%dスレッド。1で1つずつ)", p));
  // The defaults just written are read back, so m_settings matches the edits before any run.
  ReadScanSettings();
  UpdateControls();
  AppendLog(kScanIntroduction);
  SetStatusText(kScanStatusReceiving);
}

// ---- the table ----

void CNeocpScanDlg::SetRows(NeocpScanRow* rows, int count)
{
  m_table.Replace(rows, count);
  RefillList();
}

void CNeocpScanDlg::RefillList()
{
  ShowListItems();
}

void CNeocpScanDlg::UpdateRow(int row)
{
  if (row < 0 || row >= m_table.Count())
    return;
  const int position = FindListItem(row);
  if (position >= 0)
    ShowListRow(position);
}

int CNeocpScanDlg::FindListItem(int row) const
{
  return m_table.PositionOf(row);
}

int CNeocpScanDlg::GetSelectedRow()
{
  const std::vector<int> selected = SelectedListPositions();
  // No selection, or more than one, gives -1. A list position is mapped to its table row through
  // the display order.
  if (selected.size() != 1 || selected[0] < 0 || selected[0] >= m_table.Count())
    return -1;
  return m_table.Order()[selected[0]];
}

void CNeocpScanDlg::OnColumnClick(int column)
{
  if (m_bRunning || m_bFetching || column < 0 || column >= kScanListColumns)
    return;
  // A new column sorts ascending; a second click on the same column reverses the direction.
  const int ascending = column != m_table.SortColumn() ? 1 : !m_table.SortAscending();
  // An empty table keeps its sort state.
  if (m_table.Count() >= 1) {
    m_table.SortBy(column, ascending);
    RefillList();
  }
  UpdateControls();
}
