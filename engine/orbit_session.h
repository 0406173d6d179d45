#pragma once
// One orbit determination without any window: the observations (DetClass)
// and the OrbitEngine that fits them, linked and reset as a new view finds
// them. The view holds one, and so does a scan worker with the batch record
// of its object; the in-program scan runs on its view's. The session is the
// one place that links the two: neither the engine nor the observation set
// points at the other or at the holder, beyond the observations the
// engine's runs read.
#include "engine/observation_set.h"

struct BusyState;
struct FitState;
struct IntegrationContext;
struct OrbitEngine;

class OrbitSession {
public:
  // The engine reset on its observation set: calculation state 0, no
  // perturbations, a minor planet, no stop residual yet.
  OrbitSession();
  // Frees the observations, the station table and the approach record.
  ~OrbitSession();
  OrbitSession(const OrbitSession&) = delete;
  OrbitSession& operator=(const OrbitSession&) = delete;

  DetClass* Observations() const { return m_pDetClass; }
  OrbitEngine* Engine() const { return m_pEngine; }
  // The engine's parts, for a holder that uses one of them.
  IntegrationContext& Context() const;
  FitState& Fit() const;
  BusyState& Busy() const;

private:
  DetClass* m_pDetClass;
  OrbitEngine* m_pEngine;
};
