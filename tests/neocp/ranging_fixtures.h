#pragma once
// Shared pieces of the ranging and screening tests: a clock driven by the
// pumps, and the fixed pattern of errors put on exact observations.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "determination/determination_display.h"
#include "engine/integrator/engine_clock.h"
#include "engine/scan_progress.h"

// A clock that stands still while the engine works and moves on by a fixed
// step at every pump (between two orbits of a screening), with the status
// texts seen.
struct StepPerPump : EngineClock, ScanProgress {
  explicit StepPerPump(uint32_t step) : stepMs(step) {}
  uint32_t TickMs() override { return now; }
  void SleepMs(uint32_t ms) override { now += ms; }
  void SetStatusText(const std::string& text) override { texts.push_back(text); }
  int PumpAndCheckCancel() override {
    now += stepMs;
    return 0;
  }
  uint32_t stepMs, now = 5000;
  std::vector<std::string> texts;
};

// Moves each of the view's observations by 0.3" in both coordinates, the
// signs in a fixed pattern, all from one station: exact places made
// plausible, the same at every run.
inline void AddFixedErrorsFromOneStation(CDetermination& view) {
  constexpr double kError = 0.3 / 206264.806;
  for (int i = 0; i < view.m_pDetClass->m_nObsCount; ++i) {
    ObservationRecord& o = view.m_pDetClass->m_pOrbObs[i];
    std::memcpy(o.m_szStation, "T01", 4);
    o.m_dRa += (i % 2 ? kError : -kError) / std::cos(o.m_dDec);
    o.m_dDec += (i % 3 == 1 ? kError : -kError);
  }
}
