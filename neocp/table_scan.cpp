/*
 * Drives a scan run over the job list, either object by object in this process or through a
 * WorkerPool whose RunPoolEvents passes each row's preparation, start and finish back to the run
 * and its host. PrepareObservations is the first step on both paths. It snapshots the row, applies
 * BeginRowScan, then uses a local source file or fetches the observations. On any refusal
 * KeepPreviousResult restores the snapshot and sets m_bKeptPrevious. That flag is cleared at each
 * preparation and decides whether the row's result line is logged. SaveAfterRow writes the files
 * after each finished object, and Finish writes the summary line and the status text.
 */
#include "neocp/table_scan.h"

#include <algorithm>
#include <ctime>

#include "engine/integrator/integration_context.h"
#include "neocp/scan_run.h"
#include "platform/numbers.h"

namespace {

// Local wall-clock time as year/month/day hour:minute:second for the run's first log line; its 19
// characters fit the 32-byte buffer.
std::string LocalTimeText()
{
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &tm);
  return text;
}

// The run's side of a worker pool: the rows prepared and saved by the run,
// shown and logged through its host.
class RunPoolEvents : public WorkerPoolEvents {
public:
  RunPoolEvents(ScanRun& run, NeocpScanTable& table, ScanRunHost& host) : m_run(run), m_table(table), m_host(host) {}
  bool PrepareRow(int row, std::string& obsPath) override { return m_run.PrepareObservations(row, obsPath); }
  void RowStarted(int row) override
  {
    // Local-file rows are not in the state table, so only NEOCP rows save it as they start.
    if (m_table.Row(row).list_state != kListLocalFile)
      m_host.SaveState();
  }
  void RowFinished(int row, bool collected, int done) override
  {
    const NeocpScanRow& r = m_table.Row(row);
    m_host.RowChanged(row);
    // A row that got no worker was skipped (its log line is its skip) or kept its earlier results.
    if (collected || (r.status != kScanSkipped && !m_run.KeptPrevious()))
      m_host.AppendLog(FormatRowResultLine(r));
    m_host.SetProgressPos(done);
    // Only a row a worker collected has new results to save.
    if (collected)
      m_run.SaveAfterRow(r);
  }
  void HoldObjectClock() override { m_host.HoldObjectClock(); }
  void DispatchIdleEvents() override { m_host.DispatchIdleEvents(); }

private:
  ScanRun& m_run;
  NeocpScanTable& m_table;
  ScanRunHost& m_host;
};

} // namespace

ScanRun::ScanRun(NeocpScanTable& table, const NeocpScanSettings& settings, const ScanRunPlace& place,
                 ScanObjectHost& progress, const std::atomic<int>& abort, int timeLimit, ScanRunHost& host)
    : m_table(table), m_settings(settings), m_place(place), m_progress(progress), m_abort(abort),
      m_nTimeLimit(timeLimit), m_host(host)
{
}

uint32_t ScanRun::NowMs() const
{
  // An injected clock replaces the system clock, the same choice that is handed to the pool.
  return (m_place.clock ? *m_place.clock : SystemEngineClock()).TickMs();
}

std::string ScanRun::RowStem(int row) const
{
  return ScanRowFileStem(m_table.Rows(), row, "", m_place.folders.scanDir, m_place.folders.fileDir);
}

int ScanRun::Run(const ScanJobList& list, int selectedOnly)
{
  m_jobs = list.jobs;
  m_nSelectedOnly = selectedOnly;
  const int n = static_cast<int>(m_jobs.size());
  m_host.SetProgressRange(n);
  m_host.SetProgressPos(0);
  // A run of local files alone keeps its records in the file folder.
  const std::string& folder = list.local == n ? m_place.folders.fileDir : m_place.folders.scanDir;
  m_host.AppendLog(FormatScanStartLines(LocalTimeText(), n, m_settings, folder, list.gone, list.inWork));
  m_dwStart = NowMs();
  // Workers are used only for two jobs or more with m_nParallel at least 2, and never more workers
  // than jobs: 4 parallel over 3 jobs gives 3 workers.
  if (m_settings.m_nParallel >= 2 && n >= 2)
    return RunWorkers(std::min(m_settings.m_nParallel, n));
  int done = 0;
  for (int row : m_jobs) {
    // The abort flag is checked only before each object, so an object already started is still
    // saved and counted in done.
    if (m_abort)
      break;
    if (selectedOnly == 1)
      m_table.Row(row).just_scanned = 1;
    ScanOneObject(row);
    m_host.SetProgressPos(++done);
    SaveAfterRow(m_table.Row(row));
    m_progress.PumpAndCheckCancel();
  }
  return done;
}

int ScanRun::RunWorkers(int parallel)
{
  ProcessWorkerLauncher own;
  RunPoolEvents events(*this, m_table, m_host);
  WorkerPool pool(m_table, m_settings, m_place.folders, m_progress, m_place.launcher ? *m_place.launcher : own,
                  m_abort, m_nTimeLimit, m_place.clock ? *m_place.clock : SystemEngineClock(), events);
  return pool.Run(m_jobs.data(), static_cast<int>(m_jobs.size()), m_nSelectedOnly, parallel);
}

void ScanRun::Finish(int done)
{
  const ScanRunCounts counts = CountScanOutcome(m_table.Rows(), m_jobs);
  // The elapsed time is an unsigned millisecond difference, so it stays right across one wrap of
  // the tick counter; 125400 ms prints as 125 seconds.
  m_host.AppendLog(FormatC("―― 走査を%s  %d/%d天体  所要 %.0f秒  衝突するクローンのある天体 %d個 / 月より内側まで近づきうる天体 %d個 ――\r\n",
                           m_abort ? "中止" : "終了", done, static_cast<int>(m_jobs.size()),
                           (NowMs() - m_dwStart) / 1000.0, counts.impacting, counts.insideMoon));
  if (m_abort)
    m_progress.SetStatusText("中止しました。");
  else if (m_nSelectedOnly == 1)
    m_progress.SetStatusText(
        "終了しました。いちばん近づくものが上に来るように並べ替えてあります。いま調べた天体は文字を青くしてあります");
  else
    m_progress.SetStatusText("終了しました。いちばん近づくものが上に来るように並べ替えてあります。行を選ぶと地心軌道を表示できます");
}

void ScanRun::SaveAfterRow(const NeocpScanRow& row)
{
  if (row.list_state == kListLocalFile) {
    m_host.SaveCsv(ScanCsvRows::LocalFiles);
  } else {
    m_host.SaveCsv(ScanCsvRows::Neocp);
    m_host.SaveState();
  }
}

bool ScanRun::KeepPreviousResult(int row, const NeocpScanRow& before)
{
  NeocpScanRow& r = m_table.Row(row);
  // An earlier status outside the range kScanUnreadable to kScanComplete means there is no earlier
  // result to restore, so the row only redraws. Both paths return false, so the caller treats the
  // row as not prepared.
  if (before.status < kScanUnreadable || before.status > kScanComplete) {
    m_host.RowChanged(row);
    return false;
  }
  // A skipped or failed rescan does not wipe out the last orbit and its files.
  const std::string what = FormatC("%-8s %s  %s  前に調べた結果はそのまま残します\r\n", r.desig.c_str(),
                                   GetScanRowStatusName(r).c_str(), r.note.c_str());
  // The log line was formatted from the refused row, before CopyScanRow puts the snapshot's status
  // and note back.
  CopyScanRow(r, before);
  m_bKeptPrevious = true;
  m_host.RowChanged(row);
  m_host.AppendLog(what);
  return false;
}

bool ScanRun::PrepareObservations(int row, std::string& obsPath)
{
  m_bKeptPrevious = false;
  NeocpScanRow& r = m_table.Row(row);
  NeocpScanRow before;
  // Snapshot taken before BeginRowScan changes the row, for KeepPreviousResult to restore.
  CopyScanRow(before, r);
  const bool computed = BeginRowScan(r, m_settings);
  m_host.RowInWork(row);
  if (!computed)
    return KeepPreviousResult(row, before);
  if (!r.source_path.empty()) {
    obsPath = r.source_path;
    return true;
  }
  obsPath = RowStem(row) + ".obs";
  m_progress.SetStatusText(FormatC("%s: 観測を受信しています...", r.desig.c_str()));
  std::string error;
  if (!m_host.FetchObservations(r.desig, obsPath, error)) {
    r.status = kScanNoObservations;
    size_t at;
    // Each CR-LF pair becomes one space so the note stays on one line: "a\r\nb" gives "a b".
    while ((at = error.find("\r\n")) != std::string::npos) {
      error[at] = ' ';
      error.erase(at + 1, 1);
    }
    r.note = error;
    return KeepPreviousResult(row, before);
  }
  return true;
}

void ScanRun::ScanOneObject(int row)
{
  m_host.StartObjectClock();
  NeocpScanRow& r = m_table.Row(row);
  std::string obsPath;
  if (PrepareObservations(row, obsPath))
    ScanObject(m_settings, {obsPath, RowStem(row)}, r, m_progress);
  else if (!m_bKeptPrevious)
    EndRowScan(r, m_progress.ObjectSeconds(), m_nTimeLimit);
  // A kept row already logged its line in KeepPreviousResult, and a skipped row gets no result
  // line.
  if (m_bKeptPrevious || r.status == kScanSkipped)
    return;
  m_host.RowChanged(row);
  m_host.AppendLog(FormatRowResultLine(r));
}
