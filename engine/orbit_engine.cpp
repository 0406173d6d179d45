/*
 * OrbitEngine derives from its busy, fit and context parts, so each accessor returns the engine
 * converted to that part; the constructor points m_pHeartbeat at the engine's own heartbeat.
 */
#include "engine/orbit_engine.h"

#include "engine/engine_parts.h"

OrbitEngine::OrbitEngine() { m_pHeartbeat = &m_heartbeat; }

BusyState* BusyPart(OrbitEngine* engine) { return engine; }

const BusyState* BusyPart(const OrbitEngine* engine) { return engine; }

FitState* FitPart(OrbitEngine* engine) { return engine; }

const FitState* FitPart(const OrbitEngine* engine) { return engine; }

IntegrationContext* ContextPart(OrbitEngine* engine) { return engine; }

const IntegrationContext* ContextPart(const OrbitEngine* engine) { return engine; }
