#pragma once
// A calculation run that a tool window starts on the view's session for its
// own purpose: the engine runs quiet (automatic, auto-stop), without
// non-gravitational terms and with e free. The four settings the user chose
// come back however the run ends, cancel and failure included.
#include "engine/busy_state.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/observation_set.h"
#include "engine/orbit_session.h"

class QuietRunSettings {
public:
  explicit QuietRunSettings(const OrbitSession& session)
      : m_busy(session.Busy()), m_fit(session.Fit()), m_settings(session.Context().m_settings),
        m_det(*session.Observations()), m_autoRunning(m_busy.m_bAutoRunning), m_autoStop(m_fit.m_bAutoStop),
        m_nonGrav(m_settings.m_bNonGrav), m_fixE(m_det.m_bFixEcc) {
    m_busy.m_bAutoRunning = m_fit.m_bAutoStop = 1;
    m_settings.m_bNonGrav = 0;
    m_det.m_bFixEcc = 0;
  }
  ~QuietRunSettings() {
    m_busy.m_bAutoRunning = m_autoRunning;
    m_fit.m_bAutoStop = m_autoStop;
    m_settings.m_bNonGrav = m_nonGrav;
    m_det.m_bFixEcc = m_fixE;
  }
  QuietRunSettings(const QuietRunSettings&) = delete;
  QuietRunSettings& operator=(const QuietRunSettings&) = delete;

private:
  BusyState& m_busy;
  FitState& m_fit;
  RunSettings& m_settings;
  DetClass& m_det;
  int m_autoRunning, m_autoStop, m_nonGrav, m_fixE;
};
