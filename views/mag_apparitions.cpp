// The apparitions of a periodic comet in the magnitude curve: osculating
// element sets integrated across the observed span, the table of returns,
// each point's geometry and position residual from its nearest set, and the
// check box and timer that start the computation.
#include "views/mag_apparitions.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "astro/angle_units.h"
#include "astro/frames.h"
#include "astro/time_scales.h"
#include "astro/two_body.h"
#include "engine/auto_step.h"
#include "determination/host_roles.h"
#include "engine/integrator/force_model.h"
#include "engine/integrator/integration_drivers.h"
#include "engine/quiet_run_settings.h"
#include "platform/app_services.h"
#include "platform/numbers.h"
#include "views/mag_curve.h"

namespace {

// Converts radians to arc seconds, so the position residuals below are reported in seconds of arc.
constexpr double kRadToArcsec = 180 / kPi * 3600;

} // namespace

// The step between element sets is an eighth of the period, kept between 10 and 40 days. A
// 2191.5-day period gives 273.9, which is lowered to 40; an 80-day period gives 10.
double ApparitionStepDays(double periodDays) { return std::clamp(periodDays / 8, 10.0, 40.0); }

// Rounds the number of periods since perihelion T to the nearest whole number. With T=1000 and
// period 2000, t=3900 gives floor(1.45+0.5)=1 and t=1900 gives floor(0.45+0.5)=0, so each return
// owns half a period on either side of its perihelion.
double FoldNumber(double t, double T, double period) { return std::floor((t - T) / period + 0.5); }

// Binary search that expects epochs in ascending order. It returns -1 only for an empty list, and
// times outside the covered span clamp to the first or last set.
int NearestElementSet(const ApparitionElementSet* sets, int n, double t)
{
  if (n <= 0)
    return -1;
  if (t <= sets[0].dEpoch)
    return 0;
  if (t >= sets[n - 1].dEpoch)
    return n - 1;
  int lo = 0, hi = n - 1;  // sets[lo].dEpoch < t < sets[hi].dEpoch
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (sets[mid].dEpoch <= t)
      lo = mid;
    else
      hi = mid;
  }
  // A tie goes to the earlier set: with epochs 100 and 140, t=120 returns lo.
  return t - sets[lo].dEpoch <= sets[hi].dEpoch - t ? lo : hi;
}

// Chooses between the set's perihelion and the one a period later, whichever is closer to t; an
// exact tie keeps dT.
double NearestPerihelion(const ApparitionElementSet& set, double t)
{
  const double next = set.dT + set.dPeriod;
  return std::fabs(next - t) < std::fabs(set.dT - t) ? next : set.dT;
}

// ---- the qualifying orbit ----

int CMagCurveDlg::GetCometPeriod(double& period) const
{
  // Zeroed first so every rejection leaves callers a period of 0.
  period = 0;
  // The negated comparisons also reject NaN elements. Only an elliptic orbit under the comet law
  // qualifies.
  if (m_bAsteroidLaw || !m_bHasOrbit || !(m_dQ > 0) || !(m_dE >= 0) || !(m_dE < 1))
    return 0;
  // Semi-major axis from perihelion distance: q=1 and e=0.5 give a=2.
  const double a = m_dQ / (1 - m_dE);
  if (!(a > 0) || a > kApparitionMaxA)
    return 0;
  // Kepler's third law with a in AU: a=2 gives 2^1.5·365.25 ≈ 1033 days.
  period = std::pow(a, 1.5) * 365.25;
  return period > kApparitionMinPeriod ? 1 : 0;
}

int CMagCurveDlg::CountFoldNumbers() const
{
  double period = 0;
  if (!GetCometPeriod(period))
    return 0;
  // Counts distinct returns over all points, shown or not. The list stops growing at 64 entries.
  // Exact comparison works because floor yields whole numbers.
  std::vector<double> seen;
  for (const MagCurvePoint& p : m_pPoints) {
    const double k = FoldNumber(p.dJd, m_dT, period);
    if (seen.size() < 64 && std::find(seen.begin(), seen.end(), k) == seen.end())
      seen.push_back(k);
  }
  return static_cast<int>(seen.size());
}

int CMagCurveDlg::FindNearestElementSet(double t) const
{
  // Bounded by the smaller of the recorded count and the vector size, so the search never reads
  // past the vector.
  return NearestElementSet(m_pElementSets.data(), std::min<int>(m_nElementSets, m_pElementSets.size()), t);
}

int CMagCurveDlg::ElementSetForPoint(double t) const
{
  // A series ended early (e >= 1, a failed run) leaves older or later
  // observations far from every set: no set describes them.
  const int k = FindNearestElementSet(t);
  // A point belongs to a set only if it lies within one step of that set's epoch.
  return k >= 0 && std::fabs(t - m_pElementSets[k].dEpoch) <= m_dElementStep ? k : -1;
}

// ---- the element sets ----

int CMagCurveDlg::ComputeApparitionElements()
{
  // The span covers shown points only.
  bool bAny = false;
  double tmin = 0, tmax = 0, period = 0;
  for (const MagCurvePoint& p : m_pPoints)
    if (IsShown(p)) {
      tmin = bAny ? std::min(tmin, p.dJd) : p.dJd;
      tmax = bAny ? std::max(tmax, p.dJd) : p.dJd;
      bAny = true;
    }
  if (!bAny || !(tmin < tmax) || !(m_dEpoch > 0) || !GetCometPeriod(period))
    return 0;

  double f = ApparitionStepDays(period);
  // The range pads the shown span by one step on each side and always contains the epoch m_dEpoch.
  const double hi = std::max(m_dEpoch, tmax + f), lo = std::min(m_dEpoch, tmin - f);
  // Set count at step f, plus three. A 400-day range at 40 days gives 13. Above the limit, the
  // step widens so the range fits kMaxElementSets-3 intervals.
  int capacity = static_cast<int>(std::floor((hi - lo) / f)) + 3;
  if (capacity > kMaxElementSets) {
    f = (hi - lo) / (kMaxElementSets - 3);
    capacity = kMaxElementSets;
  }
  m_dElementStep = f;
  // Cleared before the run, so only this run's outcome sets the count or the cancel flag.
  m_nElementSets = 0;
  m_bApparitionsCancelled = 0;
  switch (IntegrateElementSeries(lo, hi, f, capacity, true, m_pElementSets)) {
  case kSeriesDone:
    m_nElementSets = static_cast<int>(m_pElementSets.size());
    return m_nElementSets > 0 ? 1 : 0;
  case kSeriesNoEngine:
    // Each known failure writes its own summary. TryApparitions substitutes a generic message only
    // when the summary is still empty.
    m_strApparitionSummary = "摂動計算の準備ができないため、回帰ごとの軌道要素は求めていません。";
    return 0;
  case kSeriesBusy:
    m_strApparitionSummary = "ほかの計算が動いているため、回帰ごとの軌道要素は求めていません。";
    return 0;
  case kSeriesCancelled:
    m_bApparitionsCancelled = 1;
    m_strApparitionSummary = "回帰ごとの軌道要素の計算を中止しました。";
    return 0;
  default:
    return 0;
  }
}

// ---- the table of apparitions ----

void CMagCurveDlg::BuildApparitionTable()
{
  if (m_nElementSets <= 0 || m_pPoints.empty())
    return;
  int rows = 0;
  // Builds one row per distinct perihelion. A point joins an existing row when its nearest
  // perihelion lies within a quarter period of that row's T; otherwise it opens a new row, up to
  // kMaxApparitions. Hidden points count too.
  for (const MagCurvePoint& p : m_pPoints) {
    const int k = ElementSetForPoint(p.dJd);
    if (k < 0)
      continue;
    const ApparitionElementSet& set = m_pElementSets[k];
    const double c = NearestPerihelion(set, p.dJd);
    bool bKnown = false;
    for (int i = 0; i < rows && !bKnown; ++i)
      bKnown = std::fabs(c - m_apparitions[i].dT) < 0.25 * set.dPeriod;
    if (!bKnown && rows < kMaxApparitions)
      m_apparitions[rows++] = ApparitionEntry{c, set.dQ, set.dE, set.dPeriod, 0, 0, 0, 0, 0};
  }
  if (rows == 0)
    return;
  // After sorting by perihelion, each row takes q, e and period from the set whose epoch is
  // nearest its perihelion, rather than from the point that opened it.
  std::sort(m_apparitions, m_apparitions + rows,
            [](const ApparitionEntry& a, const ApparitionEntry& b) { return a.dT < b.dT; });
  for (int i = 0; i < rows; ++i) {
    const ApparitionElementSet& set = m_pElementSets[FindNearestElementSet(m_apparitions[i].dT)];
    m_apparitions[i].dQ = set.dQ;
    m_apparitions[i].dE = set.dE;
    m_apparitions[i].dPeriod = set.dPeriod;
  }
  m_nApparitions = rows;
  // Must be set before AssignApparitions, which returns at once without it.
  m_bApparitionsValid = 1;
  AssignApparitions();
}

void CMagCurveDlg::AssignApparitions()
{
  if (!m_bApparitionsValid || m_nApparitions <= 0 || m_nElementSets <= 0)
    return;
  for (int i = 0; i < m_nApparitions; ++i) {
    ApparitionEntry& row = m_apparitions[i];
    // Reset so repeated calls do not accumulate.
    row.nPoints = row.nTotal = row.nResid = 0;
    row.dMaxResid = row.dRmsResid = 0;
  }
  int unknownStations = 0, rejected = 0, shownResid = 0, over = 0;
  double sumSq = 0;
  int lastSet = -1;
  double P[3] = {}, Q[3] = {};
  for (MagCurvePoint& p : m_pPoints) {
    // Points that no set or row covers keep index -1 and a zero residual.
    p.nApparition = p.nElementSet = -1;
    p.dPosResidual = 0;
    const int s = ElementSetForPoint(p.dJd);
    if (s < 0)
      continue;
    const ApparitionElementSet& set = m_pElementSets[s];
    const double c = NearestPerihelion(set, p.dJd);
    int k = -1;
    // Uses the same quarter-period match as the table. Points whose return exceeded the row cap
    // find no row and are skipped.
    for (int i = 0; i < m_nApparitions && k < 0; ++i)
      if (std::fabs(c - m_apparitions[i].dT) < 0.25 * set.dPeriod)
        k = i;
    if (k < 0)
      continue;
    // Orientation vectors are recomputed only when the set changes from the previous point.
    if (s != lastSet) {
      OrbitOrientationVectors(set.dPeri, set.dNode, set.dIncl, P, Q);
      lastSet = s;
    }
    const double* from = p.adSunFromObserver;
    const double len = std::sqrt(from[0] * from[0] + from[1] * from[1] + from[2] * from[2]);
    // An observer-to-sun vector about 1 AU long counts as a known station. Otherwise the
    // geocentric sun supplies the geometry, and no residual is computed.
    const bool bKnownStation = len > 0.9 && len < 1.1;
    double sun[3] = {from[0], from[1], from[2]}, R = len;
    if (!bKnownStation) {
      double sunOfDate[3], lambda = 0, beta = 0;
      GeocentricSun(p.dJd, sun, sunOfDate, lambda, beta, R);
    }
    double ra = 0, dec = 0, delta = 0, r = 0, nu = 0;
    if (TwoBodyGeocentricPosition(set.dT, set.dQ, set.dE, P, Q, p.dJd, sun, ra, dec, delta, r, nu) != 0 || !(r > 0) ||
        !(delta > 0))
      continue;
    p.dR = r;
    p.dDelta = delta;
    // Law of cosines on the sun–comet–observer triangle: r=1, delta=1, R=√2 gives a cosine of 0,
    // so the phase angle is 90°.
    p.dPhase = std::acos(std::clamp((r * r + delta * delta - R * R) / (2 * r * delta), -1.0, 1.0)) * 180 / kPi;
    p.nApparition = k;
    p.nElementSet = s;
    ApparitionEntry& row = m_apparitions[k];
    const bool bShown = IsShown(p);
    // Only shown points count toward nPoints and nTotal, though hidden points still receive
    // geometry.
    if (bShown) {
      ++row.nPoints;
      row.nTotal += p.bTotal ? 1 : 0;
    }
    // Geometry is already stored before this point. A residual of -1 marks a point with no
    // evaluation.
    if (!bKnownStation) {
      p.dPosResidual = -1;
      ++unknownStations;
      continue;
    }
    // The RA difference is wrapped into [-π, π], so 0h crossings stay small. It is then scaled by
    // cos dec to give an on-sky separation.
    const double dRa = std::remainder(p.dRa - ra, 2 * kPi);
    const double dDec = p.dDec - dec;
    const double cosDec = std::cos(p.dDec);
    p.dPosResidual = std::sqrt(dDec * dDec + cosDec * dRa * cosDec * dRa) * kRadToArcsec;
    // Hidden points keep their residual but are left out of the statistics.
    if (!bShown) {
      ++rejected;
      continue;
    }
    // Holds the sum of squares until the loop below turns it into an RMS.
    row.dRmsResid += p.dPosResidual * p.dPosResidual;
    ++row.nResid;
    row.dMaxResid = std::max(row.dMaxResid, p.dPosResidual);
    sumSq += p.dPosResidual * p.dPosResidual;
    ++shownResid;
    over += p.dPosResidual > kResidualNoteArcsec ? 1 : 0;
  }
  double maxResid = 0;
  std::string years;
  int observed = 0;
  for (int i = 0; i < m_nApparitions; ++i) {
    ApparitionEntry& row = m_apparitions[i];
    if (row.nResid > 0)
      row.dRmsResid = std::sqrt(row.dRmsResid / row.nResid);
    maxResid = std::max(maxResid, row.dMaxResid);
    // Only rows with shown points add a year and count toward observed, which can therefore be
    // less than m_nApparitions.
    if (row.nPoints > 0) {
      double y = 0, mo = 0, d = 0;
      JdToCalendar(row.dT, y, mo, d);
      years += (observed++ ? "・" : "") + FormatC("%d", static_cast<int>(y));
    }
  }
  // Overall RMS across the shown residuals of every row.
  const double rms = shownResid > 0 ? std::sqrt(sumSq / shownResid) : 0;
  m_strApparitionSummary =
      FormatC("摂動計算: %d回帰／接触要素%d組(%.0f日ごと) (%s年)　位置のずれ RMS %.1f″ 最大 %.1f″", observed,
              m_nElementSets, m_dElementStep, years.c_str(), rms, maxResid);
  if (over > 0)
    m_strApparitionSummary += FormatC(" (%.0f″超 %d点)", kResidualNoteArcsec, over);
  if (rejected > 0)
    m_strApparitionSummary += FormatC("　リジェクト%d点は除く", rejected);
  if (unknownStations > 0)
    m_strApparitionSummary += FormatC("　観測所不明%d点は評価せず", unknownStations);
  // The short form drops the year list, the maximum and the notes.
  m_strApparitionSummaryShort = FormatC("摂動計算: %d回帰／接触要素%d組(%.0f日ごと)　位置のずれ RMS %.1f″", observed,
                                        m_nElementSets, m_dElementStep, rms);
}

// ---- check box and timer ----

namespace {

constexpr const char* kMsgApparitionsFailed = "摂動計算に失敗したため、回帰ごとの軌道要素は求まりませんでした。";

} // namespace

void CMagCurveDlg::TryApparitions()
{
  // Marked at once, so neither the timer nor the check box starts a second run, even after a
  // failure.
  m_bApparitionsTried = 1;
  m_nApparitions = 0;
  m_bApparitionsValid = 0;
  m_strApparitionSummary.clear();
  double period = 0;
  if (!GetCometPeriod(period) || m_nPoints == 0 || !(m_dEpoch > 0))
    return;
  const int generation = m_nApparitionGeneration;
  int ok = 0;
  {
    ScopedWaitCursor wait;
    ok = ComputeApparitionElements();
  }
  // Another object or solution came in while the engine pumped events: it
  // starts afresh, nothing of this computation belongs to it.
  if (m_nApparitionGeneration != generation)
    return;
  if (ok)
    BuildApparitionTable();
  else if (m_strApparitionSummary.empty())
    m_strApparitionSummary = kMsgApparitionsFailed;
}

void CMagCurveDlg::OnCompareApparitions()
{
  m_bCompare = IsChecked(kMagCompare) ? 1 : 0;
  // The timer stops only when nothing still waits on it.
  if (!m_bCompare && !m_bCompareWanted && !m_bCurveSetsWanted)
    KillApparitionTimer();
  if (m_bCompare) {
    m_bCompareWanted = 1;
    // Clicked while the curve's own run holds the engine (its events are
    // pumped): the timer computes the apparitions once that run is over.
    if (m_bCurveRunning && !m_bApparitionsTried) {
      RestartApparitionTimer();
    } else if (!m_bApparitionsTried) {
      TryApparitions();
      // A cancelled run also withdraws the request; other failures leave it standing.
      if (!m_bApparitionsValid && m_bApparitionsCancelled)
        m_bCompareWanted = 0;
    }
    // Also refits when an earlier run already succeeded.
    if (m_bApparitionsValid) {
      RefitQuietly();
      ShowFitResults();
      UpdateNucleusText();
    }
  }
  InvalidatePlot(1);
}

void CMagCurveDlg::OnTimer(int id)
{
  if (id != 1)
    return;
  // The timer acts as a one-shot: it is stopped here and restarted only while the engine is busy.
  KillApparitionTimer();
  if (m_bCurveSetsWanted) {
    const int result = ComputeCurveGeometry();
    // Wait while the view's engine works, as the apparitions do below.
    if (result == kSeriesBusy) {
      RestartApparitionTimer();
      return;
    }
    // Another object came in during the run: what it asks for is its own.
    if (result == kSeriesDropped)
      return;
    Invalidate();
  }
  double period = 0;
  // Proceeds only if requested, not yet tried, periodic, with points from at least two returns.
  if (!(m_bCompare || m_bCompareWanted) || m_bApparitionsTried || !GetCometPeriod(period) || m_nPoints == 0 ||
      CountFoldNumbers() < 2)
    return;
  // Wait while the view's engine works: a calculation, or an automatic
  // procedure (improvement, scan) that pumps events between its runs.
  if (CurrentCalculationRunning()) {
    RestartApparitionTimer();
    return;
  }
  TryApparitions();
  if (m_bApparitionsValid) {
    ChooseUsedMagnitudes();
    // Manual mode keeps the user's fit.
    if (!m_bManual)
      Fit(1);
    ShowFitResults();
    UpdateNucleusText();
  } else if (m_bApparitionsCancelled) {
    m_bCompareWanted = 0;
  }
  Invalidate();
}
