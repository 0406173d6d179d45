/*
 * Tracks one scan run for a worker outside the dialog. BeginRun and EndRun bracket the run and set
 * or clear the scan-running mark in the batch session's BusyState. PumpAndCheckCancel combines the
 * external terminate flag, Abort and the time limit into 0 (go on), 1 (aborted) or 2 (timed out),
 * and sets the session's cancel flag so the engine stops as well.
 */
#include "neocp/worker_host.h"

#include "engine/busy_state.h"
#include "engine/integrator/engine_clock.h"
#include "engine/orbit_session.h"
#include "neocp/batch_orbit.h"

ScanWorkerOrbit::ScanWorkerOrbit(const BatchFitOptions& options)
    : m_options(options), m_host(m_session, m_record, m_options)
{
  PrepareBatchSession(m_session, m_record, m_options);
}

WorkerScanHost::WorkerScanHost(BatchOrbitHost* batch, const volatile std::sig_atomic_t* terminate,
                               EngineClock* clock)
    : m_pBatch(batch), m_pTerminate(terminate), m_pClock(clock)
{
}

uint32_t WorkerScanHost::NowMs()
{
  // An injected clock, when one is given, replaces the system engine clock.
  return (m_pClock ? *m_pClock : SystemEngineClock()).TickMs();
}

BusyState* WorkerScanHost::Busy()
{
  return m_pBatch ? &m_pBatch->Session().Busy() : nullptr;
}

void WorkerScanHost::BeginRun(int timeLimit)
{
  m_bRunning = true;
  m_bAbort = false;
  m_bTimedOut = false;
  m_nTimeLimit = timeLimit;
  m_dwStart = NowMs();
  if (BusyState* busy = Busy())
    busy->m_bScanRunning = 1;
}

void WorkerScanHost::EndRun()
{
  if (BusyState* busy = Busy())
    busy->m_bScanRunning = 0;
  m_bRunning = false;
}

double WorkerScanHost::ObjectSeconds()
{
  return (NowMs() - m_dwStart) / 1000.0;
}

void WorkerScanHost::Abort()
{
  // Outside a run, Abort sets nothing.
  if (!m_bRunning)
    return;
  m_bAbort = true;
  if (BusyState* busy = Busy())
    busy->m_nCancel = 1;
}

void WorkerScanHost::CheckTerminate()
{
  if (m_pTerminate && *m_pTerminate && !m_bAbort)
    Abort();
}

// Unsigned subtraction keeps the elapsed time correct across a wrap. A start of 4294967000 and a
// now of 704 give 1000 ms, which is 1 s. Once the time-out is set, it stays set until the next
// BeginRun.
void WorkerScanHost::CheckTimeLimit()
{
  if (!m_bRunning || m_bTimedOut)
    return;
  // Whole seconds of a wrapping millisecond tick, as the dialog's timer counts.
  if (m_nTimeLimit > 0 && (NowMs() - m_dwStart) / 1000u >= static_cast<uint32_t>(m_nTimeLimit))
    m_bTimedOut = true;
}

int WorkerScanHost::PumpAndCheckCancel()
{
  CheckTerminate();
  if (m_bRunning) {
    CheckTimeLimit();
    BusyState* busy = Busy();
    if ((m_bTimedOut || m_bAbort) && busy)
      busy->m_nCancel = 1;
  }
  // The terminate flag reports an abort even outside a run, where Abort itself would have returned
  // without setting anything.
  if (m_pTerminate && *m_pTerminate)
    m_bAbort = true;
  CheckTimeLimit();
  // An abort takes priority over a time-out.
  return m_bAbort ? 1 : m_bTimedOut ? 2 : 0;
}
