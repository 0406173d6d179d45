#pragma once
// The scan's worker processes: the worker program, each computing one
// object of the job list from a job file and answering with a result file
// in the scan folder's "_work" folder. The parent keeps at most P of them
// running, polls them without blocking and takes only the scan results of
// each row back; the worker's side (worker_job.h) reads the job, scans the
// one object and writes the row.
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "neocp/scan_row.h"
#include "neocp/worker_job.h"

class EngineClock;
class NeocpScanTable;
class ScanProgress;

inline constexpr int kMaxWorkers = 60;
inline constexpr const char* kWorkFolderName = "_work";
inline constexpr int kWorkerGraceMs = 5000;   // SIGTERM to SIGKILL
inline constexpr int kWorkerWaitMs = 200;     // longest wait between passes
inline constexpr int kWorkerOvertimeSec = 60; // past the time limit before the parent ends a worker

// One running worker of the pool.
struct WorkerSlot {
  int m_nRow = -1;          // -1: free
  long m_hProcess = 0;      // the launcher's handle; 0 none
  uint32_t m_dwStart = 0;
  std::string m_strJobId;
  std::string m_strResultPath;
};

// What the pool asks of the one who runs it, and tells it.
class WorkerPoolEvents {
public:
  virtual ~WorkerPoolEvents() = default;
  // Marks the row as computing, applies the skip tests and provides the
  // observation file; false when the row gets no worker.
  virtual bool PrepareRow(int row, std::string& obsPath) = 0;
  // The row's worker started: the row is in work.
  virtual void RowStarted(int row) = 0;
  // A row is done, done rows now done (an aborted one not counted):
  // collected from its worker, or never given one.
  virtual void RowFinished(int row, bool collected, int done) = 0;
  // Between the pool's passes, before the pump: the owner's own time limit
  // must not end the pool.
  virtual void HoldObjectClock() = 0;
  // Dispatches pending events while the pool waits for its workers.
  virtual void DispatchIdleEvents() = 0;
};

// Starts, polls and ends workers; the pool tests put their own.
class WorkerLauncher {
public:
  virtual ~WorkerLauncher() = default;
  // Starts a worker on the job file: true with its handle, else the error text.
  virtual bool Launch(const std::string& jobPath, long& handle, std::string& error) = 0;
  // True once the worker has ended, with its exit code (128 + signal).
  virtual bool HasEnded(long handle, unsigned long& exitCode) = 0;
  // Ends a running worker; it is gone when this returns.
  virtual void Terminate(long handle) = 0;
  // Waits up to ms for one of the workers to end, dispatching events.
  virtual void WaitAny(const std::vector<long>& handles, int ms, WorkerPoolEvents& events) = 0;
};

// Workers as processes: posix_spawn of the executable with
// {exe, "-dev", "-neocpworker=<job>"}, nice 10, no inherited descriptors.
class ProcessWorkerLauncher : public WorkerLauncher {
public:
  // exe "" : the worker program beside this one (this program when absent).
  explicit ProcessWorkerLauncher(std::string exe = {}) : m_strExe(std::move(exe)) {}
  bool Launch(const std::string& jobPath, long& handle, std::string& error) override;
  bool HasEnded(long handle, unsigned long& exitCode) override;
  void Terminate(long handle) override;
  void WaitAny(const std::vector<long>& handles, int ms, WorkerPoolEvents& events) override;

private:
  std::string m_strExe;
};

// The scan folders a pool's jobs name.
struct WorkerPoolFolders {
  std::string scanDir;  // no final "/"; the "_work" folder lies in it
  std::string fileDir;
};

// At most P workers over the rows of a job list: each row's job file with
// the settings and the time limit, its worker started through the launcher,
// its result taken back into the table when the worker ends; the abort flag
// ends the running ones.
class WorkerPool {
public:
  WorkerPool(NeocpScanTable& table, const NeocpScanSettings& settings, WorkerPoolFolders folders,
             ScanProgress& progress, WorkerLauncher& launcher, const std::atomic<int>& abort, int timeLimit,
             EngineClock& clock, WorkerPoolEvents& events);
  // The number of jobs done (an aborted job does not count).
  int Run(const int* jobs, int n, int selectedOnly, int P);

private:
  bool Collect(WorkerSlot& slot);
  void Start(int index, int position, int selectedOnly);
  bool Launch(int index, int position, const std::string& obsPath);
  std::string DesignationsInWork() const;

  NeocpScanTable& m_table;
  const NeocpScanSettings& m_settings;
  WorkerPoolFolders m_folders;
  ScanProgress& m_progress;
  WorkerLauncher& m_launcher;
  const std::atomic<int>& m_abort;
  int m_nTimeLimit;
  EngineClock& m_clock;
  WorkerPoolEvents& m_events;
  std::vector<WorkerSlot> m_slots;
  std::string m_strWork;
  int m_nDone = 0;
  int m_nRunning = 0;
};
// True when the slot's result file, with the slot's job id, was read into
// the row: its computed columns only, the list's keep the parent's values.
bool ReadWorkerResult(const WorkerSlot& slot, NeocpScanRow& row);
