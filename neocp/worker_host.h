#pragma once
// The worker process's side of one object's scan: no dialog and no window.
// The engine writes to a hidden text window, SIGTERM stands for the abort
// button and the object's clock for the dialog's timer.
#include <csignal>
#include <cstdint>
#include <string>

#include "determination/batch_fit_options.h"
#include "engine/orbit_session.h"
#include "neocp/batch_record.h"
#include "platform/controls_by_id.h"
#include "neocp/scan_object.h"

class EngineClock;
struct BusyState;

// What a worker computes its object on in place of a view: an orbit
// session, the record of its object and the fits' settings, the session's
// engine set up from them.
class ScanWorkerOrbit {
public:
  explicit ScanWorkerOrbit(const BatchFitOptions& options);
  BatchRecordHost& Host() { return m_host; }
  OrbitSession& Session() { return m_session; }
  BatchRecord& Record() { return m_record; }

private:
  BatchFitOptions m_options;
  OrbitSession m_session;
  BatchRecord m_record;
  BatchRecordHost m_host;
};

class WorkerScanHost : public ScanObjectHost {
public:
  // batch: the worker's session and its holder; terminate: the flag the
  // SIGTERM handler raises (null: never raised); clock: the object's clock
  // (null: the system's).
  WorkerScanHost(BatchOrbitHost* batch, const volatile std::sig_atomic_t* terminate, EngineClock* clock = nullptr);
  // The run of one object: the engine marked as scanning, the clock started.
  void BeginRun(int timeLimit);
  void EndRun();
  // Turns a raised SIGTERM into the abort, once.
  void CheckTerminate();

  void SetStatusText(const std::string& text) override { m_strStatus = text; }
  int PumpAndCheckCancel() override;
  BatchOrbitHost* ScanBatchHost() override { return m_pBatch; }
  EngineWindow* ScanEngineWindow() override { return &m_engineText; }
  bool ScanAborted() override { return m_bAbort; }
  bool ScanTimedOut() override { return m_bTimedOut; }
  double ObjectSeconds() override;

private:
  void Abort();
  void CheckTimeLimit();
  uint32_t NowMs();
  // The session's busy state; null without a session.
  BusyState* Busy();
  BatchOrbitHost* m_pBatch;
  const volatile std::sig_atomic_t* m_pTerminate;
  EngineClock* m_pClock;
  HostControl m_engineText;
  std::string m_strStatus;
  uint32_t m_dwStart = 0;
  int m_nTimeLimit = 0;
  bool m_bRunning = false;
  bool m_bAbort = false;
  bool m_bTimedOut = false;
};
