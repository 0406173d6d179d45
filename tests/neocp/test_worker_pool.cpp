// The worker pool with a launcher of the test's own (its "processes" run the
// worker's side in this process when they end), the job and result files,
// the worker's distrust of its job, and a scan run over a bare table.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>

#include "determination/det_form.h"
#include "determination/determination_display.h"
#include "determination/view_fit_run.h"
#include "engine/engine_parts.h"
#include "neocp/scan_files.h"
#include "neocp/table_scan.h"
#include "neocp/worker_host.h"
#include "neocp/worker_main.h"
#include "neocp/worker_pool.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "platform/named_lock.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"
#include "tests/common/test_data.h"
#include "tests/neocp/scan_run_support.h"

namespace {

class StepClock : public EngineClock {
public:
  uint32_t TickMs() override { return m_now; }
  void SleepMs(uint32_t ms) override { m_now += ms; }
  uint32_t m_now = 4294900000u;  // wraps during the longer runs
};

// Processes that end after a number of polls, answering as the test says.
class FakeLauncher : public WorkerLauncher {
public:
  enum Answer { kWorker, kOtherJobId, kNoJobLine, kTwoLines, kNothing, kHang };
  struct Proc {
    std::string job;
    int polls = 0;
    bool ended = false;
    bool terminated = false;
  };
  explicit FakeLauncher(StepClock& clock) : m_clock(clock) {}

  bool Launch(const std::string& jobPath, long& handle, std::string& error) override
  {
    if (!m_strLaunchError.empty()) {
      error = m_strLaunchError;
      return false;
    }
    handle = m_nNext++;
    m_procs[handle].job = jobPath;
    m_maxRunning = std::max(m_maxRunning, Running());
    return true;
  }
  bool HasEnded(long handle, unsigned long& exitCode) override
  {
    Proc& p = m_procs[handle];
    if (p.ended)
      return true;
    if (m_answer == kHang || ++p.polls < m_nPolls)
      return false;
    p.ended = true;
    exitCode = 3;
    Reply(p.job);
    return true;
  }
  void Terminate(long handle) override
  {
    m_procs[handle].terminated = m_procs[handle].ended = true;
  }
  void WaitAny(const std::vector<long>& handles, int ms, WorkerPoolEvents& events) override
  {
    (void)handles;
    (void)events;
    m_clock.m_now += static_cast<uint32_t>(ms);
    if (m_onWait)
      m_onWait();
  }
  int Running() const
  {
    int n = 0;
    for (const auto& [h, p] : m_procs)
      n += p.ended ? 0 : 1;
    return n;
  }
  int Terminated() const
  {
    int n = 0;
    for (const auto& [h, p] : m_procs)
      n += p.terminated ? 1 : 0;
    return n;
  }

  Answer m_answer = kWorker;
  int m_nPolls = 2;
  int m_maxRunning = 0;
  std::string m_strLaunchError;
  std::function<void()> m_onWait;
  std::map<long, Proc> m_procs;

private:
  void Reply(const std::string& jobPath)
  {
    std::string text;
    ASSERT_EQ(ReadUtf8File(jobPath, text), 1);
    std::vector<std::string> lines;
    SplitLines(text, lines);
    std::map<std::string, std::string> job;
    ParseKeyValueLines(lines, static_cast<int>(lines.size()), job);
    const std::string result = GetKeyValue(job, "result_path");
    NeocpScanRow row;
    ResetScanRow(row, ScanRowReset::AllFields);
    row.desig = GetKeyValue(job, "desig");
    row.status = kScanComplete;
    switch (m_answer) {
    case kWorker: {
      ScanWorkerOrbit orbit{BatchFitOptions{}};
      FakeOrbitWorkerHost worker(&orbit.Host());
      EXPECT_TRUE(RunWorkerJob(worker, jobPath));
      break;
    }
    case kOtherJobId: WriteUtf8BomFile(result, FormatWorkerResult("1-2-3", row)); break;
    case kNoJobLine: WriteUtf8BomFile(result, GetScanStateHeaderLine() + "\r\n" + FormatScanStateLine(row) + "\r\n"); break;
    case kTwoLines: WriteUtf8BomFile(result, "job=" + GetKeyValue(job, "job") + "\r\n" + GetScanStateHeaderLine() + "\r\n"); break;
    default: break;
    }
  }
  StepClock& m_clock;
  long m_nNext = 100;
};

struct PoolFixture : ScanRunFixture {
  explicit PoolFixture(const std::string& tag) : ScanRunFixture(tag), launcher(clock)
  {
    dlg.m_pClock = &clock;
    dlg.m_pLauncher = &launcher;
  }
  std::vector<std::string> PoolStatusLines() const
  {
    std::vector<std::string> out;
    for (const std::string& s : dlg.m_statusLines)
      if (s.find("天体が終了") != std::string::npos || s.find("計算係を終了させています") != std::string::npos)
        out.push_back(s);
    return out;
  }
  HeadlessUiServices ui;
  ScopedUi scoped{ui};
  StepClock clock;
  FakeLauncher launcher;
};

// A bare table of copies of the rows, in their order.
void SetTableRows(NeocpScanTable& table, const std::vector<NeocpScanRow>& rows)
{
  const int n = static_cast<int>(rows.size());
  NeocpScanRow* array = NewScanRowArray(n);
  for (int i = 0; i < n; ++i)
    CopyScanRow(array[i], rows[static_cast<size_t>(i)]);
  table.Replace(array, n);
}

std::vector<NeocpScanRow> ListRows(const std::string& prefix, int n)
{
  std::vector<NeocpScanRow> rows;
  for (int i = 0; i < n; ++i)
    rows.push_back(ListRow(prefix + std::to_string(i)));
  return rows;
}

} // namespace

TEST(WorkerPool, FourWorkersForTenObjectsWithTheWorkersResults)
{
  PoolFixture f("pool_ten");
  std::vector<NeocpScanRow> rows = ListRows("P", 10);
  rows[4].known_name = "(433) Eros";  // the parent's match and fate stay
  rows[4].known_checked = 1;
  rows[4].fate = "2025 AB";
  f.SetTable(rows);
  f.dlg.SetItemText(kIdScanParallel, "4");
  f.launcher.m_nPolls = 6;
  f.dlg.OnScanAll();

  const std::vector<std::string> lines = f.PoolStatusLines();
  ASSERT_GE(lines.size(), 4u);
  // One start per pass: the first four passes each add a worker.
  EXPECT_EQ(lines[0], "0/10 天体が終了。1個を計算中: P0");
  EXPECT_EQ(lines[1], "0/10 天体が終了。2個を計算中: P0 P1");
  EXPECT_EQ(lines[2], "0/10 天体が終了。3個を計算中: P0 P1 P2");
  EXPECT_EQ(lines[3], "0/10 天体が終了。4個を計算中: P0 P1 P2 P3");
  EXPECT_EQ(f.launcher.m_maxRunning, 4);
  EXPECT_EQ(f.launcher.m_procs.size(), 10u);
  EXPECT_NE(f.dlg.m_strLog.find("  同時に4個ずつ計算します"), std::string::npos);
  EXPECT_NE(f.dlg.m_strLog.find("―― 走査を終了  10/10天体"), std::string::npos);
  for (int i = 0; i < 10; ++i) {
    const NeocpScanRow& r = f.dlg.m_table.Row(i);
    EXPECT_EQ(r.status, kScanComplete) << r.desig;
    EXPECT_EQ(r.clo_dist, 0.01);
    EXPECT_EQ(r.best_path, f.dlg.m_strScanDir + "/" + r.desig + "_best_EX.IMP");
    EXPECT_TRUE(FileExists(r.best_path));
    EXPECT_EQ(r.obs_path, f.dlg.m_strScanDir + "/" + r.desig + ".obs");  // fetched by the parent
    EXPECT_NE(f.dlg.m_strLog.find(r.desig + "       AI+共分散"), std::string::npos);
  }
  EXPECT_EQ(f.dlg.m_table.Row(4).known_name, "(433) Eros");
  EXPECT_EQ(f.dlg.m_table.Row(4).known_checked, 1);
  EXPECT_EQ(f.dlg.m_table.Row(4).fate, "2025 AB");
  std::string job;
  ASSERT_EQ(ReadUtf8File(f.dlg.m_strScanDir + "/_work/P3_job.txt", job), 1);
  EXPECT_NE(job.find("\r\ndesig=P3\r\nobs_path=" + f.dlg.m_strScanDir + "/P3.obs\r\nlocal=0\r\n"), std::string::npos);
  EXPECT_NE(job.find("\r\nn_clones=200\r\ndays_back=30\r\ndays_fwd=60\r\nmin_obs=3\r\nmin_arc=0\r\nsys_err=1\r\ntime_limit=0\r\n"),
            std::string::npos);
  EXPECT_TRUE(FileExists(f.dlg.m_strScanDir + "/_work/P3_result.tsv"));
  EXPECT_EQ(f.view.m_session.Busy().m_nCancel, 0);
}

TEST(WorkerPool, WorkersWithoutAValidResultGiveStatus4)
{
  for (FakeLauncher::Answer answer :
       {FakeLauncher::kOtherJobId, FakeLauncher::kNoJobLine, FakeLauncher::kTwoLines, FakeLauncher::kNothing}) {
    PoolFixture f("pool_bad_result");
    f.launcher.m_answer = answer;
    f.SetTable(ListRows("B", 2));
    f.dlg.SetItemText(kIdScanParallel, "2");
    f.dlg.OnScanAll();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(f.dlg.m_table.Row(i).status, kScanNoOrbit) << answer;
      EXPECT_EQ(f.dlg.m_table.Row(i).note, "計算係が結果を返さずに終了しました(終了コード 3)") << answer;
      // The list and the logs say the worker ended, not that no orbit was
      // found; the state file keeps status 4.
      EXPECT_EQ(GetScanStateText(f.dlg.m_table.Row(i)), "計算係が異常終了") << answer;
      EXPECT_NE(FormatScanStateLine(f.dlg.m_table.Row(i)).find("\t4\t計算係が結果を返さずに"), std::string::npos);
    }
  }
  NeocpScanRow failed;
  ResetScanRow(failed, ScanRowReset::AllFields);
  failed.status = kScanNoOrbit;
  failed.note = "観測が足りません";
  EXPECT_EQ(GetScanStateText(failed), "軌道が求まらず");
}

TEST(WorkerPool, StartFailuresAndSkippedRowsCountAsDone)
{
  PoolFixture f("pool_start");
  std::vector<NeocpScanRow> rows = ListRows("S", 3);
  rows[1].list_nobs = 2;  // skipped: no worker, no log line
  f.SetTable(rows);
  f.dlg.SetItemText(kIdScanParallel, "3");
  f.launcher.m_strLaunchError = "計算係を起動できませんでした(エラー 2)";
  f.dlg.OnScanAll();
  EXPECT_TRUE(f.launcher.m_procs.empty());
  EXPECT_EQ(f.dlg.m_table.Row(0).status, kScanNoOrbit);
  EXPECT_EQ(f.dlg.m_table.Row(0).note, "計算係を起動できませんでした(エラー 2)");
  EXPECT_EQ(f.dlg.m_table.Row(1).status, kScanSkipped);
  EXPECT_EQ(f.dlg.m_strLog.find("S1 "), std::string::npos);
  EXPECT_NE(f.dlg.m_strLog.find("―― 走査を終了  3/3天体"), std::string::npos);

  // The job file cannot be written: "_work" is a file. No worker started,
  // so no orbit was sought: the row is not a failed orbit but one not
  // computed, and says so.
  PoolFixture g("pool_jobfile");
  g.SetTable(ListRows("J", 2));
  g.dlg.SetItemText(kIdScanParallel, "2");
  std::filesystem::create_directories(g.dlg.m_strScanDir);
  WriteFileText(g.dlg.m_strScanDir + "/_work", "not a folder");
  g.dlg.OnScanAll();
  const NeocpScanRow& notStarted = g.dlg.m_table.Row(0);
  EXPECT_EQ(notStarted.status, kScanNever);
  EXPECT_EQ(notStarted.note, "計算しませんでした: 計算係への指示ファイルを書けませんでした");
  EXPECT_EQ(GetScanStateText(notStarted), "新規");
  EXPECT_NE(g.dlg.m_strLog.find("J0         計算しませんでした: 計算係への指示ファイルを書けませんでした\r\n"),
            std::string::npos)
      << g.dlg.m_strLog;
}

// Why a scan file could not be written, as its folder tells: a file system
// with no space left (the process file system has none) is a full disk.
TEST(WorkerPool, AWriteFailureNamesAFullDisk)
{
  EXPECT_EQ(WriteFailureCause("/proc"), "ディスクに空きがありません");
  EXPECT_EQ(WriteFailureCause(MakeTempDir("pool_cause")), "");
}

TEST(WorkerPool, TimeLimitAndAbortEndWorkers)
{
  // Limit 300: a hung worker is ended once 360 s have passed.
  PoolFixture f("pool_limit");
  f.launcher.m_answer = FakeLauncher::kHang;
  f.SetTable(ListRows("H", 2));
  f.dlg.SetItemText(kIdScanParallel, "2");
  f.dlg.SetItemText(kIdScanTimeLimit, "300");
  const uint32_t start = f.clock.m_now;
  f.dlg.OnScanAll();
  EXPECT_EQ(f.launcher.Terminated(), 2);
  EXPECT_GE((f.clock.m_now - start) / 1000u, 360u);
  EXPECT_LT((f.clock.m_now - start) / 1000u, 362u);
  EXPECT_EQ(f.dlg.m_table.Row(0).status, kScanTimedOut);
  EXPECT_EQ(f.dlg.m_table.Row(0).note, "300秒の制限時間を超えても終わらなかったので、計算係を終了させました");

  // Limit 0: never ended by the parent; an abort after an hour ends the
  // three running, which do not count as done.
  PoolFixture g("pool_abort");
  std::vector<NeocpScanRow> rows = ListRows("A", 5);
  rows[0].desig = "LongDesignation-0123456789";
  rows[1].desig = "LongDesignation-abcdefghij";
  rows[2].desig = "LongDesignation-ABCDEFGHIJ";
  g.SetTable(rows);
  g.dlg.SetItemText(kIdScanParallel, "3");
  g.launcher.m_answer = FakeLauncher::kHang;
  const uint32_t t0 = g.clock.m_now;
  g.launcher.m_onWait = [&g, t0] {
    if (g.clock.m_now - t0 >= 3600000u && !g.dlg.m_bAbort)
      g.dlg.OnAbort();
  };
  g.dlg.OnScanAll();
  EXPECT_EQ(g.launcher.m_procs.size(), 3u);
  EXPECT_EQ(g.launcher.Terminated(), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(g.dlg.m_table.Row(i).status, kScanAborted);
  EXPECT_EQ(g.dlg.m_table.Row(3).status, kScanNever);
  EXPECT_NE(g.dlg.m_strLog.find("―― 走査を中止  0/5天体"), std::string::npos);
  const std::vector<std::string> lines = g.PoolStatusLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "0/5 天体が終了。3個を計算中: LongDesignation-0123456789 LongDesignation-abcdefghij LongDe ..."),
            lines.end());
  EXPECT_EQ(lines.back(), "中止しています(計算係を終了させています)...");
}

// The pool on a table of its own, without a dialog: what it asks of its owner
// and tells it, row by row. A row its owner skips gets no worker and is done at once.
TEST(WorkerPool, RunsOnATableAndTellsItsOwnerEachRow)
{
  struct Owner : WorkerPoolEvents, ScanProgress {
    bool PrepareRow(int row, std::string& obsPath) override
    {
      NeocpScanRow& r = table->Row(row);
      events.push_back("prepare " + r.desig);
      if (!BeginRowScan(r, NeocpScanSettings()))
        return false;
      obsPath = dir + "/" + r.desig + ".obs";
      WriteFileText(obsPath, "     " + r.desig + "  C2025 01 01.00000 00 00 00.00 +00 00 00.0          20.0 V      500\n");
      return true;
    }
    void RowStarted(int row) override { events.push_back("started " + table->Row(row).desig); }
    void RowFinished(int row, bool collected, int done) override
    {
      events.push_back(FormatC("finished %s %d %d", table->Row(row).desig.c_str(), collected ? 1 : 0, done));
    }
    void HoldObjectClock() override {}
    void DispatchIdleEvents() override {}
    void SetStatusText(const std::string& text) override { statuses.push_back(text); }
    int PumpAndCheckCancel() override { return 0; }
    NeocpScanTable* table = nullptr;
    std::string dir;
    std::vector<std::string> events, statuses;
  };
  HeadlessUiServices ui;
  ScopedUi scoped{ui};
  StepClock clock;
  FakeLauncher launcher(clock);
  launcher.m_nPolls = 1;
  NeocpScanTable table;
  std::vector<NeocpScanRow> rows = ListRows("T", 3);
  rows[1].list_nobs = 2;  // skipped: no worker
  SetTableRows(table, rows);
  Owner owner;
  owner.table = &table;
  owner.dir = MakeTempDir("pool_table") + "scan";
  CreateFolder(owner.dir);
  const NeocpScanSettings settings;
  const std::atomic<int> abort{0};
  WorkerPool pool(table, settings, {owner.dir, owner.dir + "/files"}, owner, launcher, abort, 0, clock, owner);
  const int jobs[] = {2, 1, 0};
  EXPECT_EQ(pool.Run(jobs, 3, 0, 2), 3);
  EXPECT_EQ(owner.events, (std::vector<std::string>{"prepare T2", "started T2", "finished T2 1 1", "prepare T1",
                                                    "finished T1 0 2", "prepare T0", "started T0", "finished T0 1 3"}));
  EXPECT_EQ(table.Row(2).status, kScanComplete);
  EXPECT_EQ(table.Row(0).status, kScanComplete);
  EXPECT_EQ(table.Row(0).clo_dist, 0.01);
  EXPECT_EQ(table.Row(0).best_path, owner.dir + "/T0_best_EX.IMP");
  EXPECT_EQ(table.Row(1).status, kScanSkipped);
  EXPECT_EQ(launcher.m_procs.size(), 2u);
  ASSERT_FALSE(owner.statuses.empty());
  EXPECT_EQ(owner.statuses.front(), "0/3 天体が終了。1個を計算中: T2");
}

// A run over a table of its own, without a dialog: what it asks of its host,
// row by row, in this process and by two workers. A row the list now skips
// keeps its earlier result, a failed fetch is the row's result, a NEOCP row's
// end saves the NEOCP CSV and the state table, a local file's its own CSV.
TEST(ScanRun, RunsOnATableAndTellsItsHostEachRow)
{
  struct Host : ScanRunHost, ScanObjectHost {
    void AppendLog(const std::string& text) override
    {
      log += text;
      events.push_back("log " + text.substr(0, text.find(' ')));
    }
    void SetProgressRange(int range) override { events.push_back(FormatC("range %d", range)); }
    void SetProgressPos(int pos) override { events.push_back(FormatC("progress %d", pos)); }
    void StartObjectClock() override { events.push_back("clock"); }
    void HoldObjectClock() override {}
    void DispatchIdleEvents() override {}
    void RowChanged(int row) override { events.push_back("changed " + table->Row(row).desig); }
    void RowInWork(int row) override { events.push_back("in work " + table->Row(row).desig); }
    int FetchObservations(const std::string& desig, const std::string& path, std::string& error) override
    {
      events.push_back("fetch " + desig);
      if (desig == "T3") {
        error = "down\r\nHTTP 503";
        return 0;
      }
      WriteFileText(path, "     " + desig + "  C2025 01 01.00000 00 00 00.00 +00 00 00.0          20.0 V      500\n");
      return 1;
    }
    void SaveState() override { events.push_back("state"); }
    void SaveCsv(ScanCsvRows rows) override { events.push_back(FormatC("csv %d", static_cast<int>(rows))); }
    void SetStatusText(const std::string& text) override { statuses.push_back(text); }
    int PumpAndCheckCancel() override { return 0; }
    BatchOrbitHost* ScanBatchHost() override { return nullptr; }
    EngineWindow* ScanEngineWindow() override { return nullptr; }
    int ComputeScanOrbit(const NeocpScanSettings&, const std::string& obsPath, NeocpScanRow& row) override
    {
      row.obs_path = obsPath;
      row.status = kScanComplete;
      row.n_used = 5;
      row.clo_dist = 0.01;
      return 0;
    }
    bool ScanAborted() override { return false; }
    bool ScanTimedOut() override { return false; }
    double ObjectSeconds() override { return 1.5; }
    NeocpScanTable* table = nullptr;
    std::string log;
    std::vector<std::string> events, statuses;
  };
  HeadlessUiServices ui;
  ScopedUi scoped{ui};
  const std::string dir = MakeTempDir("scan_run_table") + "scan";
  CreateFolder(dir);
  NeocpScanRow kept = CompleteRow("T1", 0.05, 0.002);
  kept.list_nobs = 2;  // the list now reports too few
  NeocpScanRow local = ListRow("T2");
  local.list_state = kListLocalFile;
  local.source_path = dir + "/T2 file.obs";
  WriteFileText(local.source_path, "     T2  C2025 01 01.00000 00 00 00.00 +00 00 00.0          20.0 V      500\n");
  const std::vector<NeocpScanRow> rows = {ListRow("T0"), kept, local, ListRow("T3")};
  for (int parallel : {1, 2}) {
    SCOPED_TRACE(parallel);
    NeocpScanTable table;
    SetTableRows(table, rows);
    Host host;
    host.table = &table;
    StepClock clock;
    FakeLauncher launcher(clock);
    launcher.m_nPolls = 1;
    NeocpScanSettings settings;
    settings.m_nParallel = parallel;
    const std::atomic<int> abort{0};
    ScanRun run(table, settings, {{dir, dir + "/files"}, &launcher, &clock}, host, abort, 300, host);
    ScanJobList list;
    list.jobs = {0, 1, 2, 3};
    list.local = 1;
    EXPECT_EQ(run.Run(list, 1), 4);
    run.Finish(4);
    EXPECT_EQ(table.Row(0).status, kScanComplete);
    EXPECT_EQ(table.Row(0).clo_dist, 0.01);
    EXPECT_EQ(table.Row(0).obs_path, dir + "/T0.obs");
    EXPECT_EQ(table.Row(1).status, kScanComplete);
    EXPECT_EQ(table.Row(1).clo_dist, 0.002);
    EXPECT_EQ(table.Row(2).status, kScanComplete);
    EXPECT_EQ(table.Row(2).obs_path, local.source_path);
    EXPECT_EQ(table.Row(3).status, kScanNoObservations);
    EXPECT_EQ(table.Row(3).note, "down HTTP 503");
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(table.Row(i).just_scanned, 1) << i;
    EXPECT_NE(host.log.find("T1       " + GetScanStatusName(kScanSkipped) +
                            "  観測が2個(3個未満)  前に調べた結果はそのまま残します\r\n"),
              std::string::npos);
    EXPECT_NE(host.log.find("―― 走査を終了  4/4天体"), std::string::npos);
    EXPECT_EQ(host.statuses.back(),
              "終了しました。いちばん近づくものが上に来るように並べ替えてあります。いま調べた天体は文字を青くしてあります");
    // In this process each row's end is saved. By workers each ends at its
    // first poll, before the next row is taken up; a NEOCP row's started
    // worker marks it in the state table, and a row that got no worker (T1
    // kept, T3 not fetched) saves nothing.
    const std::vector<std::string> expected =
        parallel == 1
            ? std::vector<std::string>{
                  "range 4", "progress 0", "log ――",
                  "clock", "in work T0", "fetch T0", "changed T0", "log T0", "progress 1", "csv 0", "state",
                  "clock", "in work T1", "changed T1", "log T1", "progress 2", "csv 0", "state",
                  "clock", "in work T2", "changed T2", "log T2", "progress 3", "csv 1",
                  "clock", "in work T3", "fetch T3", "changed T3", "changed T3", "log T3", "progress 4", "csv 0",
                  "state", "log ――"}
            : std::vector<std::string>{
                  "range 4", "progress 0", "log ――",
                  "in work T0", "fetch T0", "state", "changed T0", "log T0", "progress 1", "csv 0", "state",
                  "in work T1", "changed T1", "log T1", "changed T1", "progress 2",
                  "in work T2", "changed T2", "log T2", "progress 3", "csv 1",
                  "in work T3", "fetch T3", "changed T3", "changed T3", "log T3", "progress 4", "log ――"};
    EXPECT_EQ(host.events, expected);
  }
}

// A worker's row gives back the columns scanning computes and no other: every
// column of the result differs from the parent's row, and the list's columns
// (the MPC's lists, the parent's bookkeeping, the known-object match) come
// back as the parent had them, as do the fields no file stores.
TEST(WorkerJobFiles, TheResultGivesBackOnlyTheComputedColumns)
{
  const std::set<std::string> listColumns = {
      "desig",         "list_state",     "prov_des",   "prov_name",  "fate",        "fate_short",
      "on_pccp",       "nobs_at_scan",   "score",      "list_nobs",  "list_arc",    "h",
      "known_checked", "known_is_comet", "known_nobs", "known_arc",  "known_name",  "known_desig",
      "known_along",   "known_cross",    "known_dmag", "known_shift", "known_rms0", "known_rms"};
  std::vector<std::string> names;
  SplitTabFields(GetScanStateHeaderLine(), names);
  auto rowOf = [&names](const std::string& value) {
    std::string line;
    for (size_t k = 0; k < names.size(); ++k)
      line += (k ? "\t" : "") + value;
    NeocpScanRow r;
    ParseScanStateLine(names, line, r);
    return r;
  };
  WorkerSlot slot;
  slot.m_strJobId = "1-2-3";
  slot.m_strResultPath = MakeTempDir("worker_columns") + "P_result.tsv";
  WriteUtf8BomFile(slot.m_strResultPath, FormatWorkerResult(slot.m_strJobId, rowOf("7")));
  NeocpScanRow row = rowOf("3");
  row.just_scanned = 1;
  row.source_path = "/in/P.obs";
  ASSERT_TRUE(ReadWorkerResult(slot, row));
  std::vector<std::string> values;
  SplitTabFields(FormatScanStateLine(row), values);
  ASSERT_EQ(values.size(), names.size());
  int computed = 0;
  for (size_t k = 0; k < names.size(); ++k) {
    EXPECT_EQ(values[k], listColumns.count(names[k]) ? "3" : "7") << names[k];
    computed += listColumns.count(names[k]) ? 0 : 1;
  }
  EXPECT_EQ(computed, static_cast<int>(names.size() - listColumns.size()));
  EXPECT_EQ(row.just_scanned, 1);
  EXPECT_EQ(row.source_path, "/in/P.obs");
}

TEST(WorkerJobFiles, KeyValueLines)
{
  std::map<std::string, std::string> map{{"old", "x"}};
  ParseKeyValueLines({"a=1", "=skipped", "no equals", "", "b=x\\ty\\\\z", "a=2", "c=", "late=3"}, 7, map);
  EXPECT_EQ(map, (std::map<std::string, std::string>{{"a", "2"}, {"b", "x\ty\\z"}, {"c", ""}}));
  EXPECT_EQ(GetKeyValue(map, "b"), "x\ty\\z");
  EXPECT_EQ(GetKeyValue(map, "missing"), "");
  ParseKeyValueLines({"a=1"}, 5, map);
  EXPECT_EQ(map.size(), 1u);
}

void PrintTo(const NeocpScanSettings& s, std::ostream* os)
{
  *os << FormatC("{clones %d, days %.17g/%.17g, min obs %d, min arc %.17g, sys err %d, limit %d, parallel %d}",
                 s.m_nClones, s.m_dDaysBefore, s.m_dDaysAfter, s.m_nMinObs, s.m_dMinArc, s.m_bSysError,
                 s.m_nTimeLimit, s.m_nParallel);
}

// Every setting goes to the worker under the key the job file has always
// used and comes back as it was written: one forgotten by the job's field
// list is missing from the text and comes back as its default. The
// structured binding names every field, so that a new one does not compile
// here until the test gives it a value.
TEST(WorkerJobFiles, EverySettingRoundTripsUnderItsKey)
{
  WorkerJob job;
  job.id = "7-7-7";
  job.desig = "R1";
  job.obsPath = "/scan/R1.obs";
  job.resultPath = "/scan/_work/R1_result.tsv";
  auto& [clones, daysBefore, daysAfter, minObs, minArc, sysError, timeLimit, parallel] = job.settings;
  clones = 4321;  // each value differs from its default and lies within the worker's ranges
  daysBefore = 12.5;
  daysAfter = 0.1;  // written in full: 17 digits
  minObs = 7;
  minArc = 1.0 / 3.0;
  sysError = 0;
  timeLimit = 45;
  parallel = 9;  // the parent's alone
  const std::string text = FormatWorkerJob(job);
  for (const char* line : {"n_clones=4321", "days_back=12.5", "days_fwd=0.10000000000000001", "min_obs=7",
                           "min_arc=0.33333333333333331", "sys_err=0", "time_limit=45"})
    EXPECT_NE(text.find("\r\n" + std::string(line) + "\r\n"), std::string::npos) << line;
  EXPECT_EQ(text.find("parallel"), std::string::npos);

  std::vector<std::string> lines;
  SplitLines(text, lines);
  std::map<std::string, std::string> map;
  ParseKeyValueLines(lines, static_cast<int>(lines.size()), map);
  WorkerJob back;
  ASSERT_TRUE(ParseWorkerJob(map, back));
  NeocpScanSettings expected = job.settings;
  expected.m_nParallel = NeocpScanSettings{}.m_nParallel;
  EXPECT_EQ(back.settings, expected);
  EXPECT_EQ(FormatWorkerJob(back), text);
}

TEST(WorkerJobFiles, TheWorkerDistrustsItsJob)
{
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  const std::string dir = MakeTempDir("worker_job") + "_work";
  std::filesystem::create_directories(dir);
  const std::string obs = dir + "/../W1.obs";
  WriteFileText(obs, "x\n");
  struct Case {
    const char* what;
    std::string result;
    bool written;
  };
  const std::string outside = dir + "/../W1_result.tsv";
  for (const Case& c : {Case{"in the job's folder", dir + "/W1_result.tsv", true},
                        Case{"up and back in", dir + "/../_work/W1_result.tsv", true},
                        Case{"outside", outside, false}, Case{"elsewhere", "/tmp/W1_result.tsv", false},
                        Case{"the folder itself", dir + "/", false}}) {
    WorkerJob job;
    job.id = "9-9-1";
    job.desig = "W1";
    job.obsPath = obs;
    job.scanDir = dir + "/..";
    job.fileDir = dir + "/../files";
    job.resultPath = c.result;
    job.settings.m_nClones = 999999;
    job.settings.m_dDaysBefore = -5;
    job.settings.m_dDaysAfter = 1e9;
    job.settings.m_nMinObs = 1;
    job.settings.m_dMinArc = -2;
    job.settings.m_nTimeLimit = -1;
    job.settings.m_bSysError = 7;
    const std::string jobPath = dir + "/W1_job.txt";
    ASSERT_EQ(WriteUtf8BomFileReplacing(jobPath, FormatWorkerJob(job)), 1);
    ScanWorkerOrbit orbit{BatchFitOptions{}};
    FakeOrbitWorkerHost worker(&orbit.Host());
    // While it computes, the job shows a later parent that its worker still runs.
    bool heldWhileComputing = false;
    worker.m_onCompute = [&](NeocpScanRow&) { heldWhileComputing = IsFileLockedByOther(jobPath); };
    EXPECT_EQ(RunWorkerJob(worker, jobPath), c.written) << c.what;
    EXPECT_FALSE(FileExists(outside)) << c.what;
    EXPECT_FALSE(IsFileLockedByOther(jobPath)) << c.what;
    if (!c.written)
      continue;
    EXPECT_TRUE(heldWhileComputing) << c.what;
    EXPECT_EQ(worker.m_settings.m_nClones, 100000);
    EXPECT_EQ(worker.m_settings.m_dDaysBefore, 0.0);
    EXPECT_EQ(worker.m_settings.m_dDaysAfter, 36525.0);
    EXPECT_EQ(worker.m_settings.m_nMinObs, 3);
    EXPECT_EQ(worker.m_settings.m_dMinArc, 0.0);
    EXPECT_EQ(worker.m_settings.m_nTimeLimit, 0);
    EXPECT_EQ(worker.m_settings.m_bSysError, 1);
    EXPECT_EQ(worker.m_computed, std::vector<std::string>{"W1"});
    std::string text;
    ASSERT_EQ(ReadUtf8File(c.result, text), 1);
    EXPECT_EQ(text.rfind("job=9-9-1\r\n" + GetScanStateHeaderLine() + "\r\n", 0), 0u);
  }
  // A job without its designation writes nothing.
  WriteUtf8BomFile(dir + "/bad_job.txt", "job=1\r\nobs_path=" + obs + "\r\nresult_path=" + dir + "/bad.tsv\r\n");
  ScanWorkerOrbit orbit{BatchFitOptions{}};
  FakeOrbitWorkerHost worker(&orbit.Host());
  EXPECT_FALSE(RunWorkerJob(worker, dir + "/bad_job.txt"));
  EXPECT_FALSE(FileExists(dir + "/bad.tsv"));
  EXPECT_FALSE(RunWorkerJob(worker, dir + "/no_such_job.txt"));
}

TEST(WorkerJobFiles, WorkerArgumentIsTakenWholeInDeveloperMode)
{
  const std::string path = "/tmp/" + std::string(1500, 'j') + "/x_job.txt";
  const std::string arg = "-neocpworker=" + path;
  const char* withDev[] = {"tessarune", "-dev", arg.c_str()};
  EXPECT_EQ(std::string(FindWorkerJobArgument(3, withDev)), path);
  const char* slash[] = {"tessarune", "/NEOCPWORKER=/j.txt", "-Developer"};
  EXPECT_EQ(std::string(FindWorkerJobArgument(3, slash)), "/j.txt");
  const char* noDev[] = {"tessarune", arg.c_str()};
  EXPECT_EQ(std::string(FindWorkerJobArgument(2, noDev)), "");
  const char* empty[] = {"tessarune", "-dev", "-neocpworker="};
  EXPECT_EQ(std::string(FindWorkerJobArgument(3, empty)), "");
  // Without "-" or "/" the window program still reads both switches: the
  // job is the worker's, not a hidden window's that would never end.
  const char* bare[] = {"tessarune", "dev", "neocpworker=/j.txt"};
  EXPECT_EQ(std::string(FindWorkerJobArgument(3, bare)), "/j.txt");
}

// The worker program's host stands in for the dialog's timer and abort
// button: the object's time limit in whole seconds of a wrapping clock, and
// SIGTERM seen by either pump, both cancelling the engine.
TEST(WorkerScanHost, TimeLimitAndTerminateStopTheObject)
{
  StepClock clock;
  ScanWorkerOrbit orbit{BatchFitOptions{}};
  volatile std::sig_atomic_t terminate = 0;
  WorkerScanHost host(&orbit.Host(), &terminate, &clock);
  EngineParts& engine = orbit.Session().Parts();
  struct Case {
    int limit;
    uint32_t ms;
    int code;
  } cases[] = {{2, 1999, 0}, {2, 2000, 2}, {1, 70000, 2}, {0, 4000000, 0}};
  for (const Case& c : cases) {
    host.BeginRun(c.limit);
    EXPECT_EQ(engine.busy.m_bScanRunning, 1);
    engine.busy.m_nCancel = 0;
    clock.m_now += c.ms;
    EXPECT_EQ(host.PumpAndCheckCancel(), c.code) << c.limit << " " << c.ms;
    EXPECT_EQ(host.ScanTimedOut(), c.code == 2) << c.ms;
    EXPECT_EQ(engine.busy.m_nCancel, c.code == 2 ? 1 : 0) << c.ms;
    EXPECT_DOUBLE_EQ(host.ObjectSeconds(), c.ms / 1000.0);
    EXPECT_FALSE(host.ScanAborted());
    host.EndRun();
    EXPECT_EQ(engine.busy.m_bScanRunning, 0);
  }
  host.BeginRun(0);
  engine.busy.m_nCancel = 0;
  terminate = 1;
  host.CheckTerminate();  // what the engine's own pump calls
  EXPECT_TRUE(host.ScanAborted());
  EXPECT_EQ(engine.busy.m_nCancel, 1);
  EXPECT_EQ(host.PumpAndCheckCancel(), 1);
  host.EndRun();
}

// A pool started from the program runs the worker program beside it, and the
// program itself only where the worker is missing.
TEST(WorkerPool, StartsTheWorkerProgramBesideTheProgramElseTheProgram)
{
  const std::string dir = MakeTempDir("worker_beside");
  const std::string program = dir + "tessarune";
  WriteFileAtomic(program, "program");
  EXPECT_EQ(ScanWorkerToStart(program), program);
  WriteFileAtomic(dir + kScanWorkerProgram, "worker");
  EXPECT_EQ(ScanWorkerToStart(program), dir + kScanWorkerProgram);
  EXPECT_EQ(ScanWorkerToStart(""), "");
}

// A worker's session starts as the window's first update leaves a view's
// form and engine: perturbations and "自動停止" on, the automatic step, the
// engine's perturber set, the stored reject thresholds and, in developer
// mode only, the epoch of the Epoch fields; no stop residual, state 0; its
// runs read those settings, no non-gravitational model and no Epoch fields.
TEST(WorkerOrbit, StartsAsTheWindowsFirstUpdateLeavesIt)
{
  HeadlessUiServices ui;
  ScopedUi scope(ui);
  CTessaruneApp app;
  app.m_profile.SetPath(MakeTempDir("worker-view") + "Tessarune.INI");
  app.WriteProfileString(kSettingsSection, "REJECTYEAR", "1950");
  app.WriteProfileString(kSettingsSection, "REJECTOLD", "4.5");
  app.WriteProfileString(kSettingsSection, "REJECTNEW", "1.5");
  for (const int developer : {0, 1}) {
    SCOPED_TRACE(developer);
    app.m_bDeveloper = developer;
    const BatchFitOptions options = ScanWorkerFitOptions(app);
    EXPECT_EQ(options.signature, 1);
    ScanWorkerOrbit orbit(options);
    EngineParts& engine = orbit.Session().Parts();
    EXPECT_EQ(engine.fit.m_bEpochFromField, developer);
    EXPECT_EQ(orbit.Record().reject.year, 1950);
    EXPECT_EQ(orbit.Record().reject.before, 4.5);
    EXPECT_EQ(orbit.Record().reject.after, 1.5);
    EXPECT_EQ(engine.fit.m_bPerturbations, 1);
    EXPECT_EQ(engine.fit.m_bAutoStop, 1);
    EXPECT_EQ(engine.fit.m_dStopResidual, kNoStopResidual);
    EXPECT_EQ(engine.fit.m_nCalcState, 0);
    // A session prepared again keeps its perturber set.
    engine.context.m_settings.m_nAsteroidSet = 2;
    engine.fit.m_nCalcState = 5;
    engine.fit.m_dStopResidual = 0.7;
    PrepareBatchSession(orbit.Session(), orbit.Record(), options);
    EXPECT_EQ(engine.context.m_settings.m_nAsteroidSet, 2);
    EXPECT_EQ(engine.fit.m_nCalcState, 0);
    EXPECT_EQ(engine.fit.m_dStopResidual, kNoStopResidual);
    const FitRun& run = orbit.Host().NewRun(BatchRecordHost::RunSlot::Trial);
    EXPECT_EQ(run.session, &orbit.Session());
    EXPECT_EQ(run.options.autoStop, 1);
    EXPECT_EQ(run.options.automaticStep, 1);
    EXPECT_EQ(run.options.stepDays, 0.0);
    EXPECT_EQ(run.options.rejectYear, 1950);
    EXPECT_EQ(run.options.rejectOld, 4.5);
    EXPECT_EQ(run.options.rejectNew, 1.5);
    EXPECT_EQ(run.options.nonGrav, 0);
    EXPECT_EQ(run.options.epochJdTT, 0.0);
    EXPECT_EQ(run.options.messagePolicy, MessagePolicy::Interactive);
  }
}
