#pragma once
// The six elements of the object a tool window draws, as the window's
// SetObject gives them: perihelion time (JD), perihelion distance (AU),
// eccentricity, and the argument of perihelion, node and inclination in the
// units the caller passes.
#include "astro/orbit_elements.h"

struct ObjectElements {
  double m_dT = 0, m_dQ = 0, m_dE = 0, m_dPeri = 0, m_dNode = 0, m_dIncl = 0;

  void SetElements(const OrbitElements& orbit)
  {
    m_dT = orbit.T, m_dQ = orbit.q, m_dE = orbit.e;
    m_dPeri = orbit.peri, m_dNode = orbit.node, m_dIncl = orbit.incl;
  }
};
