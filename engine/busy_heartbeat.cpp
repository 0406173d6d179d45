/*
 * Forwards the run heartbeat to the busy guard: cancel polls and the cancel text come from the
 * BusyState, and an event is pumped between observations only while an automatic procedure runs
 * uncancelled.
 */
#include "engine/busy_heartbeat.h"

#include "engine/busy_state.h"
#include "engine/fit_state.h"
#include "platform/ui_services.h"

int BusyHeartbeat::PollCancel() { return PumpAndCheckCancel(&m_busy); }

void BusyHeartbeat::PumpBetweenObservations() {
  if (m_busy.m_bAutoRunning == 1 && m_busy.m_nCancel == 0)
    Ui().PumpOneEvent();
}

const char* BusyHeartbeat::CancelText() const { return CancelMessage(m_busy); }

bool BusyHeartbeat::RunsQuiet() const { return ::RunsQuiet(m_busy, m_fit); }

bool RunsQuiet(const BusyState& busy, const FitState& fit) {
  return busy.m_bAutoRunning == 1 && fit.m_bAutoStop == 1;
}
