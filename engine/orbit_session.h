#pragma once
// One orbit determination without any window: the observations (DetClass)
// and the engine's parts that fit them (engine/engine_parts.h), linked and
// reset as a new view finds them. The view holds one, and so does a scan
// worker with the batch record of its object; the in-program scan runs on its
// view's. The session is the one place that links the two: neither the
// engine's parts nor the observation set point at the other or at the
// holder, beyond the observations the engine's runs read.
#include "engine/observation_set.h"

class EngineClock;
struct BusyState;
struct EngineParts;
struct FitState;
struct IntegrationContext;

class OrbitSession {
public:
  // The engine's parts reset on its observation set: calculation state 0, no
  // perturbations, a minor planet, no stop residual yet.
  OrbitSession();
  // Frees the observations, the station table and the approach record.
  ~OrbitSession();
  OrbitSession(const OrbitSession&) = delete;
  OrbitSession& operator=(const OrbitSession&) = delete;

  DetClass* Observations() const { return m_pDetClass; }
  // The engine's parts, for a holder that uses one of them, and all of
  // them, for a holder that builds runs on several (a benchmark, a test).
  EngineParts& Parts() const { return *m_pParts; }
  IntegrationContext& Context() const;
  FitState& Fit() const;
  BusyState& Busy() const;
  // The clock of the runs' progress and of the busy guard (null: the system clock).
  void SetClock(EngineClock* clock);

private:
  DetClass* m_pDetClass;
  EngineParts* m_pParts;
};
