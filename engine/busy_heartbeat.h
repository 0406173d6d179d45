#pragma once
// The heartbeat an orbit determination hands its runs: the busy guard pumps
// the windows and opens the cancel dialog, and the automatic procedures'
// switches say when the runs go quiet. It holds the two parts it reads, so
// that the integrator sees neither.
#include "engine/integrator/run_heartbeat.h"

struct BusyState;
struct FitState;

class BusyHeartbeat : public RunHeartbeat {
public:
  BusyHeartbeat(BusyState& busy, const FitState& fit) : m_busy(busy), m_fit(fit) {}
  BusyHeartbeat(const BusyHeartbeat&) = delete;
  BusyHeartbeat& operator=(const BusyHeartbeat&) = delete;

  int PollCancel() override;
  void PumpBetweenObservations() override;
  const char* CancelText() const override;
  bool RunsQuiet() const override;

private:
  BusyState& m_busy;
  const FitState& m_fit;
};

// True while the automatic procedures run the engine quiet (no window text,
// no log appends, no element display).
bool RunsQuiet(const BusyState& busy, const FitState& fit);
