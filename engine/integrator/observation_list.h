#pragma once
// The observations a run over the observations interpolates at: the view's
// observation set as the integrator sees it (DetClass extends it).
struct ObservationRecord;

struct ObservationList {
  ObservationRecord* m_pOrbObs = nullptr;  // observations (calloc/free), ended by m_dJdUtc == -1.0
  int m_nObsCount = 0;                     // observations in m_pOrbObs
  int m_bFixEcc = 0;                       // "離心率(e)を固定"
};
