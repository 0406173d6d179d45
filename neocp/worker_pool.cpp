#include "neocp/worker_pool.h"

#include <unistd.h>

#include <algorithm>

#include "engine/integrator/integration_context.h"
#include "neocp/scan_files.h"
#include "neocp/scan_object.h"
#include "neocp/scan_run.h"
#include "neocp/scan_table.h"
#include "neocp/worker_main.h"
#include "platform/app_services.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text_util.h"

namespace {

constexpr int kWorkerNice = 10;
constexpr size_t kStatusDesigChars = 60;

} // namespace

// ---- the launcher of this program's processes ----

bool ProcessWorkerLauncher::Launch(const std::string& jobPath, long& handle, std::string& error)
{
  const std::string exe = m_strExe.empty() ? ScanWorkerToStart(ExecutablePath()) : m_strExe;
  if (exe.empty()) {
    error = "自分の実行ファイルの場所が分かりません";
    return false;
  }
  int pid = -1, err = 0;
  if (!SpawnBackgroundProcess(exe, {exe, "-dev", "-neocpworker=" + jobPath}, kWorkerNice, pid, err)) {
    error = FormatC("計算係を起動できませんでした(エラー %lu)", static_cast<unsigned long>(err));
    return false;
  }
  handle = pid;
  return true;
}

bool ProcessWorkerLauncher::HasEnded(long handle, unsigned long& exitCode)
{
  return ChildProcessEnded(static_cast<int>(handle), exitCode);
}

void ProcessWorkerLauncher::Terminate(long handle)
{
  EndChildProcess(static_cast<int>(handle), kWorkerGraceMs);
}

void ProcessWorkerLauncher::WaitAny(const std::vector<long>& handles, int ms, WorkerPoolEvents& events)
{
  std::vector<int> pids(handles.begin(), handles.end());
  WaitForAnyChildProcess(pids, ms, [&events] { events.DispatchIdleEvents(); });
}

bool ReadWorkerResult(const WorkerSlot& slot, NeocpScanRow& row)
{
  std::string text;
  if (!ReadUtf8File(slot.m_strResultPath, text))
    return false;
  std::vector<std::string> lines;
  SplitLines(text, lines);
  if (lines.size() < 3)
    return false;
  std::map<std::string, std::string> map;
  ParseKeyValueLines(lines, 1, map);
  const auto job = map.find("job");
  if (job == map.end() || job->second != slot.m_strJobId)
    return false;
  std::vector<std::string> names, values;
  SplitTabFields(lines[1], names);
  SplitTabFields(lines[2], values);
  std::map<std::string, std::string> columns;
  for (size_t k = 0; k < std::min(names.size(), values.size()); ++k)
    columns[names[k]] = values[k];

  // The worker's row knew only the designation and the file: the parent's
  // list data, fate and known-object match stay.
  ScanRowFieldVisitor reader(&columns, ScanRowFieldVisitor::kComputedColumns);
  reader.Visit(row);
  return true;
}

// ---- the pool ----

WorkerPool::WorkerPool(NeocpScanTable& table, const NeocpScanSettings& settings, WorkerPoolFolders folders,
                       ScanProgress& progress, WorkerLauncher& launcher, const std::atomic<int>& abort,
                       int timeLimit, EngineClock& clock, WorkerPoolEvents& events)
    : m_table(table), m_settings(settings), m_folders(std::move(folders)), m_progress(progress),
      m_launcher(launcher), m_abort(abort), m_nTimeLimit(timeLimit), m_clock(clock), m_events(events)
{
}

// The designations in work, joined by one blank and cut to 60 characters.
std::string WorkerPool::DesignationsInWork() const
{
  std::string text;
  for (const WorkerSlot& s : m_slots)
    if (s.m_nRow >= 0)
      text += (text.empty() ? "" : " ") + m_table.Row(s.m_nRow).desig;
  if (Utf8Length(text) > kStatusDesigChars)
    text = std::string(Utf8Prefix(text, kStatusDesigChars)) + " ...";
  return text;
}

// Collects the slot's worker when it ended or has to be ended; true then.
bool WorkerPool::Collect(WorkerSlot& slot)
{
  NeocpScanRow& row = m_table.Row(slot.m_nRow);
  const uint32_t elapsedMs = m_clock.TickMs() - slot.m_dwStart;
  const int limit = m_nTimeLimit;
  unsigned long code = 0;
  if (m_launcher.HasEnded(slot.m_hProcess, code)) {
    if (!ReadWorkerResult(slot, row)) {
      ResetScanRow(row, ScanRowReset::KeepListFields);
      row.status = kScanNoOrbit;
      row.note = FormatC("%s(終了コード %lu)", kWorkerEndedNote, code);
      const std::string cause = WriteFailureCause(m_strWork);
      if (!cause.empty())
        row.note += "。" + cause;
    }
  } else if (m_abort) {
    m_launcher.Terminate(slot.m_hProcess);
    ResetScanRow(row, ScanRowReset::KeepListFields);
    row.status = kScanAborted;
  } else if (limit > 0 && elapsedMs / 1000u >= static_cast<uint32_t>(limit) + kWorkerOvertimeSec) {
    m_launcher.Terminate(slot.m_hProcess);
    ResetScanRow(row, ScanRowReset::KeepListFields);
    row.status = kScanTimedOut;
    row.note = FormatC("%d秒の制限時間を超えても終わらなかったので、計算係を終了させました", limit);
  } else {
    return false;
  }
  if (row.elapsed_sec <= 0)
    row.elapsed_sec = elapsedMs / 1000.0;
  const int index = slot.m_nRow;
  slot = WorkerSlot();
  --m_nRunning;
  if (row.status != kScanAborted)
    ++m_nDone;
  m_events.RowFinished(index, true, m_nDone);
  return true;
}

// Prepares the row and starts its worker; a job that does not start is done.
void WorkerPool::Start(int index, int position, int selectedOnly)
{
  NeocpScanRow& row = m_table.Row(index);
  if (selectedOnly == 1)
    row.just_scanned = 1;
  std::string obsPath;
  if (m_events.PrepareRow(index, obsPath) && Launch(index, position, obsPath))
    return;
  ++m_nDone;
  m_events.RowFinished(index, false, m_nDone);
}

bool WorkerPool::Launch(int index, int position, const std::string& obsPath)
{
  NeocpScanRow& row = m_table.Row(index);
  const std::string base = ScanRowBaseName(m_table.Rows(), index);
  WorkerJob job;
  job.id = FormatC("%lu-%lu-%d", static_cast<unsigned long>(getpid()), static_cast<unsigned long>(m_clock.TickMs()),
                   position);
  job.desig = row.desig;
  job.obsPath = obsPath;
  job.local = row.list_state == kListLocalFile ? 1 : 0;
  job.scanDir = m_folders.scanDir;
  job.fileDir = m_folders.fileDir;
  job.resultPath = m_strWork + "/" + base + "_result.tsv";
  job.base = base;
  job.settings = m_settings;
  job.settings.m_nTimeLimit = m_nTimeLimit;
  const std::string jobPath = m_strWork + "/" + base + "_job.txt";
  if (!WriteUtf8BomFileReplacing(jobPath, FormatWorkerJob(job))) {
    // No worker started: the object was not computed, which a failed orbit
    // would not say.
    const std::string cause = WriteFailureCause(m_strWork);
    ResetScanRow(row, ScanRowReset::KeepListFields);
    row.status = kScanNever;
    row.note = std::string(kNotComputedNote) + "計算係への指示ファイルを書けませんでした" +
               (cause.empty() ? "" : "(" + cause + ")");
    return false;
  }
  long handle = 0;
  std::string error;
  if (!m_launcher.Launch(jobPath, handle, error)) {
    row.status = kScanNoOrbit;
    row.note = error;
    return false;
  }
  WorkerSlot* slot = &*std::find_if(m_slots.begin(), m_slots.end(), [](const WorkerSlot& w) { return w.m_nRow < 0; });
  slot->m_nRow = index;
  slot->m_hProcess = handle;
  slot->m_dwStart = m_clock.TickMs();
  slot->m_strJobId = job.id;
  slot->m_strResultPath = job.resultPath;
  ++m_nRunning;
  // The table on disk marks the row as in work, so that a later start
  // finds its job file and takes the result should this run not collect it.
  m_events.RowStarted(index);
  return true;
}

int WorkerPool::Run(const int* jobs, int n, int selectedOnly, int P)
{
  P = std::clamp(P, 1, kMaxWorkers);
  m_slots.assign(static_cast<size_t>(P), WorkerSlot());
  m_strWork = m_folders.scanDir + "/" + kWorkFolderName;
  m_nDone = m_nRunning = 0;
  CreateFolder(m_strWork);
  int next = 0;
  std::string shown;
  for (;;) {
    if ((next >= n || m_abort) && m_nRunning == 0)
      return m_nDone;
    bool happened = false;
    for (WorkerSlot& slot : m_slots)
      if (slot.m_nRow >= 0 && Collect(slot))
        happened = true;
    if (m_nRunning < P && next < n && !m_abort) {
      const int index = jobs[next++];
      Start(index, next, selectedOnly);
      happened = true;
    }
    const std::string status =
        m_abort ? std::string("中止しています(計算係を終了させています)...")
                : FormatC("%d/%d 天体が終了。%d個を計算中: %s", m_nDone, n, m_nRunning, DesignationsInWork().c_str());
    if (status != shown) {
      m_progress.SetStatusText(status);
      shown = status;
    }
    m_events.HoldObjectClock();
    m_progress.PumpAndCheckCancel();
    if (!happened) {
      std::vector<long> handles;
      for (const WorkerSlot& slot : m_slots)
        if (slot.m_nRow >= 0)
          handles.push_back(slot.m_hProcess);
      m_launcher.WaitAny(handles, kWorkerWaitMs, m_events);
    }
  }
}
