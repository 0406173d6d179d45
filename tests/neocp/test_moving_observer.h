#pragma once
// An observation of the ranging tests' fixtures: seen from an observer 1 AU
// from the Sun that moves 0.01 AU/day along x.
#include <cstring>

#include "data/observation_record.h"

inline ObservationRecord SeenFromMovingObserver(double t, const char* station, double ra, double dec) {
  ObservationRecord o{};
  o.m_dJdTt = o.m_dJdUtc = t;
  std::memcpy(o.m_szStation, station, 4);
  o.m_dRa = ra;
  o.m_dDec = dec;
  o.m_dSun[0] = -(1.0 + 0.01 * (t - 2455000.0));
  o.m_dSun[1] = -0.2;
  o.m_dSun[2] = 0.0;
  o.m_dWeight = 1.0;
  return o;
}
