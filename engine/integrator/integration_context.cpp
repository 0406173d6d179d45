/*
 * Builds the engine with its state pointed at the shared geocentric track buffer, and frees its
 * perturber cache on destruction. The helpers supply fallbacks for parts that may be absent: a
 * silent observer and an empty pass request. EndWithCancel stores the cancel text and reports it
 * to the sink. ShowIntegrationProgress limits updates to one per 200 ms.
 */
#include "engine/integrator/integration_context.h"

#include <cmath>
#include <cstdlib>

#include "astro/time_scales.h"
#include "engine/integrator/geo_track.h"
#include "engine/integrator/pass_request.h"
#include "engine/integrator/run_observer.h"
#include "platform/numbers.h"
#include "platform/threads.h"

namespace {

constexpr uint32_t kProgressIntervalMs = 200;

EngineClock& ClockOf(const IntegrationContext* engine) { return ClockOr(engine->m_pClock); }

}  // namespace

IntegrationContext::IntegrationContext() { m_state.m_pGeoTrack = &GeoTrackBuffer::Instance(); }

IntegrationContext::~IntegrationContext() { std::free(m_pPerturberCache); }

// What a bare engine's runs report to: nobody.
RunObserver& EngineObserver(const IntegrationContext* engine) {
  static RunObserver silent;
  return engine->m_pObserver ? *engine->m_pObserver : silent;
}

const PassRequest& CurrentPass(const IntegrationContext* engine) {
  static const PassRequest none;
  return engine->m_pPass ? *engine->m_pPass : none;
}

int EndWithCancel(IntegrationContext* engine, RunSink* sink) {
  engine->m_strMessage = engine->m_pHeartbeat ? engine->m_pHeartbeat->CancelText() : "";
  if (sink) sink->Stopped(engine->m_strMessage);
  return kEngineCancelled;
}

void ShowIntegrationProgress(IntegrationContext* engine, IntegrationState* state) {
  if (!state->m_pProgress) return;
  uint32_t now = ClockOf(engine).TickMs();
  // Unsigned subtraction keeps the interval correct when the millisecond tick wraps around.
  if (state->m_dwProgressTick != 0 && now - state->m_dwProgressTick < kProgressIntervalMs) return;
  state->m_dwProgressTick = now != 0 ? now : 1;  // 0 means "never updated"
  const double t = state->m_dTime;
  int percent = -1;
  // A zero span reports -1. A NaN share becomes 0. For example, start 0, end 100 and t 37.6 give
  // 37.
  if (state->m_dEnd != state->m_dProgressStart) {
    const double share = std::fabs(t - state->m_dProgressStart) / std::fabs(state->m_dEnd - state->m_dProgressStart);
    double pct = std::trunc(share * 100.0);
    if (!(pct >= 0.0)) pct = 0.0;
    if (pct > 100.0) pct = 100.0;
    percent = static_cast<int>(pct);
  }
  state->m_pProgress->Advanced(percent, t, state->m_dStep);
}

