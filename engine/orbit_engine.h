#pragma once
// The engine context of one orbit-determination view, as one object while
// the files move to the parts they use: what the integrator runs on
// (engine/integrator/integration_context.h), what the fit found
// (engine/fit_state.h) and the busy guard (engine/busy_state.h). It hands
// its runs the heartbeat of its busy guard. It holds no link to the
// observation set beyond the one its runs read (m_pObservations): a
// function that needs the set as well is handed it, or the session.
#include <string>

#include "engine/busy_heartbeat.h"
#include "engine/busy_state.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"

struct OrbitEngine : IntegrationContext, FitState, BusyState {
  // Empty texts, zeroed state with the shared geocentric track attached,
  // standard variation amounts, flags as documented on the members.
  OrbitEngine();
  OrbitEngine(const OrbitEngine&) = delete;
  OrbitEngine& operator=(const OrbitEngine&) = delete;

  // The clock of the runs' progress and of the busy guard (null: the system clock).
  void SetClock(EngineClock* clock) {
    m_pClock = clock;
    m_pBusyClock = clock;
  }

private:
  BusyHeartbeat m_heartbeat{*this, *this};  // handed to the runs as m_pHeartbeat
};
