#pragma once
// A scan run over the table without a window: the jobs one after another in
// this process, or by the worker processes; each row prepared (the skip
// tests, its observation file fetched, its earlier results kept when it is
// not computed), scanned, logged and saved; the run's first and last log
// lines. CNeocpScanDlg::StartScan keeps the guards, the folders, the running
// state and the list's order around it, and shows the run through a
// ScanRunHost.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "neocp/scan_object.h"
#include "neocp/scan_table.h"
#include "neocp/worker_pool.h"

class EngineClock;

// What a run asks of whoever shows it: the log, the progress bar, the
// object clock, the events between the pool's passes, the rows' display,
// the fetch of a NEOCP object's observations and the files.
class ScanRunHost {
public:
  virtual ~ScanRunHost() = default;
  virtual void AppendLog(const std::string& text) = 0;
  virtual void SetProgressRange(int range) = 0;
  virtual void SetProgressPos(int pos) = 0;
  // An object's clock starts and its time-limit flag clears.
  virtual void StartObjectClock() = 0;
  // Between the pool's passes the clock starts again, the flag untouched:
  // the run's own time limit must not end the pool.
  virtual void HoldObjectClock() = 0;
  virtual void DispatchIdleEvents() = 0;
  // The row's cells changed.
  virtual void RowChanged(int row) = 0;
  // The row is taken up: its cells shown and its item brought into view.
  virtual void RowInWork(int row) = 0;
  // The observations of a NEOCP object into path; 1 written, 0 with error.
  virtual int FetchObservations(const std::string& desig, const std::string& path, std::string& error) = 0;
  // The state table, and the CSV of the NEOCP rows or of the local-file rows.
  virtual void SaveState() = 0;
  virtual void SaveCsv(ScanCsvRows rows) = 0;
};

// Where a run's files go and what runs its workers: the launcher and the
// object clock null for the worker processes of this program and the
// system clock.
struct ScanRunPlace {
  WorkerPoolFolders folders;
  WorkerLauncher* launcher = nullptr;
  EngineClock* clock = nullptr;
};

// The run of a job list over the table with the settings: in this process
// through progress (the status line, the pump, the view that computes) or,
// with settings.m_nParallel at least 2 and two jobs or more, by that many
// workers at most; abort stops it between objects, timeLimit is the run's
// limit per object.
class ScanRun {
public:
  ScanRun(NeocpScanTable& table, const NeocpScanSettings& settings, const ScanRunPlace& place,
          ScanObjectHost& progress, const std::atomic<int>& abort, int timeLimit, ScanRunHost& host);
  // The progress bar and the first log lines, then the jobs; the number done
  // (an aborted one not counted). selectedOnly 1 marks each row taken up as
  // just scanned.
  int Run(const ScanJobList& list, int selectedOnly);
  // The run's last log line (stopped or ended, done of the jobs, the time
  // taken, the counts of impacting and close rows) and its final status.
  void Finish(int done);

  // The row is marked as computing, the skip tests are applied and the
  // observation file is provided; false when skipped or not fetched. Such a
  // row keeps the results of its last scan (KeptPrevious) and the log says so.
  bool PrepareObservations(int row, std::string& obsPath);
  bool KeptPrevious() const { return m_bKeptPrevious; }
  // A finished row's files: the local CSV, else the NEOCP CSV and the state table.
  void SaveAfterRow(const NeocpScanRow& row);

private:
  void ScanOneObject(int row);
  bool KeepPreviousResult(int row, const NeocpScanRow& before);
  int RunWorkers(int parallel);
  uint32_t NowMs() const;
  // F + "/" + B of a row, the stem of its files.
  std::string RowStem(int row) const;

  NeocpScanTable& m_table;
  const NeocpScanSettings& m_settings;
  ScanRunPlace m_place;
  ScanObjectHost& m_progress;
  const std::atomic<int>& m_abort;
  int m_nTimeLimit;
  ScanRunHost& m_host;
  std::vector<int> m_jobs;
  int m_nSelectedOnly = 0;
  uint32_t m_dwStart = 0;
  bool m_bKeptPrevious = false;
};
