#pragma once
// What the fit asks of one pass of an improvement run over the observations:
// built by the fit for its passes and handed to StartAndIntegrate, which
// holds it for that call only. A run without one (a calculation run, a
// bare engine's) takes the empty request: all observations, no fixed e, the
// step as given, element-varied orbits.

struct PassRequest {
  int m_nPassFirst = 0, m_nPassLast = -1;  // observation range of the pass; 0, -1 = all
  // 1 when the run's fixed-e field holds a number, which the pass starts
  // from under the fix-e option.
  int m_bPassFixedE = 0;
  double m_dPassFixedE = 0;
  // 1 when the trial runs measured the step (the automatic step): the pass
  // stays serial.
  int m_bPassStepMeasured = 0;
  // In a deep encounter the varied orbits start from the nominal state at
  // the epoch stepped in one coordinate (the fit's m_bStatePartials), the
  // steps scaled by m_dStateStepScale.
  int m_bStatePartials = 0;
  double m_dStateStepScale = 1.0;
};
