#pragma once
// The engine's state of one orbit determination in its parts, with the
// heartbeat its runs are handed: what the integrator runs on
// (engine/integrator/integration_context.h), what the fit found
// (engine/fit_state.h) and the busy guard (engine/busy_state.h). A session
// owns one; a run without observations (a benchmark, a test) may build one
// itself. Functions take the part they use, never this whole.
#include "engine/busy_heartbeat.h"
#include "engine/busy_state.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"

struct EngineParts {
  // Empty texts, zeroed state with the shared geocentric track attached,
  // standard variation amounts, flags as documented on the members; the runs
  // beat with the busy guard's heartbeat.
  EngineParts() { context.m_pHeartbeat = &heartbeat; }
  EngineParts(const EngineParts&) = delete;
  EngineParts& operator=(const EngineParts&) = delete;

  // The clock of the runs' progress and of the busy guard (null: the system clock).
  void SetClock(EngineClock* clock) {
    context.m_pClock = clock;
    busy.m_pBusyClock = clock;
  }

  IntegrationContext context;
  FitState fit;
  BusyState busy;
  BusyHeartbeat heartbeat{busy, fit};
};
