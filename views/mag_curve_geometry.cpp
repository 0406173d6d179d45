// The distances the magnitude curve is drawn with: a solution's orbit
// integrated with the planets across the plot (the fit's points carry the
// distances of the solution's own pass, and a curve from the elements alone
// missed them by magnitudes after decades of returns near the Earth), or the
// two-body positions of the elements where there is no such series.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "astro/frames.h"
#include "astro/two_body.h"
#include "engine/integrator/integration_state.h"
#include "views/mag_curve.h"
#include "views/mag_element_run.h"

int CMagCurveDlg::ComputeCurveGeometry()
{
  m_bCurveSetsWanted = 0;
  // The run starts from a and the mean motion: an ellipse's alone.
  if (m_pPoints.empty() || !m_bHasOrbit || !(m_dQ > 0) || !(m_dE < 1) || !(m_dEpoch > 0))
    return kSeriesFailed;
  double tmin = m_pPoints[0].dJd, tmax = tmin;
  for (const MagCurvePoint& p : m_pPoints)
    tmin = std::min(tmin, p.dJd), tmax = std::max(tmax, p.dJd);
  // The plot's span without zoom, whichever points are shown.
  const double half = std::max(std::max(std::fabs(tmax - m_dT), std::fabs(m_dT - tmin)) * 1.08, 1.0);
  const double lo = std::min(m_dT - half, m_dEpoch), hi = std::max(m_dT + half, m_dEpoch);
  // The engine's elements every 40 days of one run each way: a run stopped
  // and started again at every sample loses accuracy at each start.
  std::vector<double> entries;
  std::vector<ApparitionElementSet> sets;
  ElementLog log{};
  try {
    log.m_nCapacity = static_cast<int>(std::ceil((hi - lo) / 40)) + 4;
    entries.assign(7 * static_cast<size_t>(log.m_nCapacity), 0.0);
    sets.reserve(log.m_nCapacity + 3);
  } catch (const std::bad_alloc&) {
    return kSeriesFailed;
  }
  log.m_pEntries = entries.data();
  int result = kSeriesDone;
  {
    struct Running {
      int& flag;
      explicit Running(int& f) : flag(f) { flag = 1; }
      ~Running() { flag = 0; }
    } running(m_bCurveRunning);
    MagElementRun run(*this);
    if (run.Result() == kSeriesBusy)
      m_bCurveSetsWanted = 1;
    if (run.Result() != kSeriesDone)
      return run.Result();
    sets.push_back(run.First());
    ApparitionElementSet end{};
    for (const double t : {lo, hi}) {
      if (t == run.First().dEpoch)
        continue;
      run.Restart();
      run.State().m_pElementLog = &log;
      if (run.Advance(t, end))
        sets.push_back(end);
      run.State().m_pElementLog = nullptr;
      if (run.Result() != kSeriesDone)
        break;
    }
    result = run.Dropped() ? kSeriesDropped : run.Result();
  }
  if (result != kSeriesDone)
    return result;
  for (int i = 0; i < log.m_nCount; ++i)
    sets.push_back(ElementSetFromLog(&entries[7 * static_cast<size_t>(i)]));
  std::sort(sets.begin(), sets.end(),
            [](const ApparitionElementSet& a, const ApparitionElementSet& b) { return a.dEpoch < b.dEpoch; });
  m_pCurveSets = std::move(sets);
  m_bOppositionsValid = 0;  // found from the elements alone until now
  return kSeriesDone;
}

bool CMagCurveDlg::GeometryAt(double t, double& r, double& delta, double& R)
{
  if (!m_bHasOrbit || !(m_dQ > 0))
    return false;
  double sun[3], sunOfDate[3], lambda = 0, beta = 0;
  R = 0;
  GeocentricSun(t, sun, sunOfDate, lambda, beta, R);
  // Without the planetary file there is no Sun to see the object from.
  if (!(R > 0))
    return false;
  double T = m_dT, q = m_dQ, e = m_dE, P[3], Q[3];
  const int k = NearestElementSet(m_pCurveSets.data(), static_cast<int>(m_pCurveSets.size()), t);
  if (k >= 0) {
    const ApparitionElementSet& set = m_pCurveSets[k];
    T = set.dT, q = set.dQ, e = set.dE;
    OrbitOrientationVectors(set.dPeri, set.dNode, set.dIncl, P, Q);
  } else {
    OrbitOrientationVectors(m_dPeri, m_dNode, m_dIncl, P, Q);
  }
  double ra = 0, dec = 0, nu = 0;
  if (TwoBodyGeocentricPosition(T, q, e, P, Q, t, sun, ra, dec, delta, r, nu) != 0)
    return false;
  return r > 0 && delta > 0;
}
