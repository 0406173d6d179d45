// The magnitude curve's object, points, controls and handlers.
#include "views/mag_curve.h"

#include <cmath>
#include <ctime>
#include <new>

#include "app/registry/window_registry.h"
#include "astro/angle_units.h"
#include "astro/frames.h"
#include "astro/time_scales.h"
#include "astro/two_body.h"
#include "data/observation_record.h"
#include "ephemeris/ephemerides.h"
#include "ephemeris/ephemeris_form.h"
#include "platform/app_services.h"
#include "platform/numbers.h"
#include "platform/text_util.h"
#include "platform/ui_services.h"

namespace {

// The arrows' steps for H, K1 and G; with Shift H and K1 move a tenth of
// theirs, G by 0.01.
constexpr double kStepH = 0.15, kStepK = 1.5, kStepG = 0.15;

// The distances the solution's own last pass computed for an observation
// from a known station: with the planets, and from the observer. The
// elements alone, run over decades of returns, put an asteroid that passes
// near the Earth on the wrong side of the Sun ((6489) Golevka's 1991 and 1995
// magnitudes came out six magnitudes too bright for their distances).
bool ComputedGeometry(const ObservationRecord& o, double& r, double& delta, double& R)
{
  // A missing or NaN distance fails the `> 0` tests too, so only a known station with both
  // distances positive reaches the Sun check.
  if (o.m_nUnknownStation || !(o.m_dHelioDist > 0) || !(o.m_dObserverDist > 0))
    return false;
  // The observer-to-Sun distance in AU must lie between 0.9 and 1.1, which is an observer near the
  // Earth. Any other record falls back to the two-body geometry in SetSolution.
  const double sun = std::sqrt(o.m_dSun[0] * o.m_dSun[0] + o.m_dSun[1] * o.m_dSun[1] + o.m_dSun[2] * o.m_dSun[2]);
  if (!(sun > 0.9 && sun < 1.1))
    return false;
  // The outputs are written only on success, so the caller's zeros stand when false is returned.
  r = o.m_dHelioDist;
  delta = o.m_dObserverDist;
  R = sun;
  return true;
}

} // namespace

// Registers this view as the open magnitude curve, so the ephemeris view and the feeders can reach
// it.
CMagCurveDlg::CMagCurveDlg() { OpenWindows().m_pMagCurveDlg = this; }

CMagCurveDlg::~CMagCurveDlg()
{
  // Unregisters only while the registry still points here, so a newer view that registered itself
  // stays registered.
  if (OpenWindows().m_pMagCurveDlg == this)
    OpenWindows().m_pMagCurveDlg = nullptr;
}

// ---- controls, headless ----

bool CMagCurveDlg::ItemRect(int id, SceneRect& rect) const
{
  (void)id;
  (void)rect;
  // Headless there are no widgets, so no control has a rectangle.
  return false;
}

double CMagCurveDlg::LocalNowJd() const
{
  // localtime_r gives the computer's local wall time, not UTC.
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // The hours and minutes become a day fraction and the seconds are dropped. For example, 18:30 on
  // the 5th gives day 5 + 0.75 + 0.0208 = 5.7708.
  return CalendarToJd(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday + t.tm_hour / 24.0 + t.tm_min / 1440.0);
}

double CMagCurveDlg::UtcNowJd() const
{
  // Unix seconds become days from the Unix epoch, JD 2440587.5. For example, 86400 s gives
  // 2440588.5; POSIX time counts no leap seconds.
  return static_cast<double>(std::time(nullptr)) / 86400.0 + 2440587.5;
}

void CMagCurveDlg::Message(const std::string& text, bool bInformation)
{
  Ui().ShowMessage(kMagCurveTitle, text, bInformation ? MsgIcon::Information : MsgIcon::Warning, MsgButtons::Ok);
}

// ---- feeders ----

void CMagCurveDlg::FreePoints()
{
  m_pPoints.clear();
  // clear keeps the capacity; shrink_to_fit releases the buffer of a large previous object.
  m_pPoints.shrink_to_fit();
  m_nPoints = 0;
}

void CMagCurveDlg::ClearZoom()
{
  // Resets the time bounds, the magnitude-axis top, the vertical pan and both comparison-plot
  // zooms.
  m_bRightBound = m_bLeftBound = 0;
  m_bMagMinSet = 0;
  m_dMagOffset = 0;
  m_bCmpZoomDays = 0;
  m_dCmpZoomLeft = m_dCmpZoomRight = 0;
  m_bCmpZoomMag = 0;
  m_dCmpZoomMag = 0;
}

void CMagCurveDlg::SetObject(const OrbitElements& orbit, const std::string& name, double H, double slope,
                             int bAsteroidLaw)
{
  const std::string newName = name;
  // The comparison happens before m_strName is overwritten. A same-named object keeps its zoom
  // only when an orbit was already held.
  const bool bSame = m_bHasOrbit && newName == m_strName;
  m_dT = orbit.T, m_dQ = orbit.q, m_dE = orbit.e, m_dPeri = orbit.peri, m_dNode = orbit.node, m_dIncl = orbit.incl;
  // The elements carry no epoch of their own here, so the perihelion time serves as one.
  m_dEpoch = orbit.T;
  // A list hands over no second name: the one kept is another object's.
  if (newName != m_strName)
    ClearAltTitle();
  m_strName = newName;
  // A non-positive q means no usable orbit, and then the given law is not counted as fitted.
  m_bHasOrbit = orbit.q > 0 ? 1 : 0;
  m_bOppositionsValid = 0;  // they were found from the last orbit
  ClearApparitionComparison();
  m_pCurveSets.clear();
  m_bCurveSetsWanted = 0;
  FreePoints();
  m_bAsteroidLaw = bAsteroidLaw != 0 ? 1 : 0;
  m_dH = H;
  m_dSlope = slope;
  m_dRms = 0;
  m_bFitted = m_bHasOrbit;
  m_bManual = 0;
  // The saved laws belonged to the previous object, so a later law switch must not restore them.
  m_lawSlots[0] = m_lawSlots[1] = LawSlot{};
  if (!bSame)
    ClearZoom();
  // Headless, only the state changes; the controls are touched only when a window exists.
  if (HasWindow()) {
    ShowLawChoice();
    ShowFitResults();
    Invalidate();
  }
}

void CMagCurveDlg::SetSolution(const DisplayOrbit& orbit, const ObservationRecord* obs, int count,
                               const std::string& altTitle)
{
  // Computed before m_strName is replaced by the solution's name.
  const bool bSame = m_bHasOrbit && orbit.m_strName == m_strName;
  m_dT = orbit.m_dT, m_dQ = orbit.m_dQ, m_dE = orbit.m_dE;
  m_dPeri = orbit.m_dPeri, m_dNode = orbit.m_dNode, m_dIncl = orbit.m_dIncl;
  // Falls back to the perihelion time when the solution carries no epoch.
  m_dEpoch = orbit.m_dEpoch > 0 ? orbit.m_dEpoch : orbit.m_dT;
  m_strName = orbit.m_strName;
  m_bOppositionsValid = 0;
  ClearApparitionComparison();
  m_bHasOrbit = 1;
  m_bAsteroidLaw = orbit.m_bAsteroid ? 1 : 0;
  m_lawSlots[0] = m_lawSlots[1] = LawSlot{};
  if (!bSame) {
    ClearZoom();
    // A law set by hand belongs to its object: another object's solution
    // must not be drawn (or sent on) with it.
    m_bManual = 0;
  }
  // Only a hand-set law of the same object survives; any other law is refitted below by Fit(1).
  if (!m_bManual)
    m_bFitted = 0;

  FreePoints();
  if (m_dQ > 0 && obs && count > 0) {
    try {
      // If the allocation fails, the vector stays empty, the loop below runs no iteration, and
      // zero points are kept.
      m_pPoints.assign(count, MagCurvePoint{});
    } catch (const std::bad_alloc&) {
      m_pPoints.clear();
    }
    double P[3], Q[3];
    // The orbit orientation vectors depend only on the angles, so they are computed once for all
    // observations.
    OrbitOrientationVectors(m_dPeri, m_dNode, m_dIncl, P, Q);
    int n = 0;
    for (int i = 0; i < count && !m_pPoints.empty(); ++i) {
      const ObservationRecord& o = obs[i];
      // A magnitude that is zero, negative or NaN counts as no magnitude and gives no point.
      if (!(o.m_dMag > 0))
        continue;
      double r = 0, delta = 0, R = 0;
      // Without the solution's own distances, the position comes from the two-body elements and
      // the geocentric Sun at the observation's TT. Observations where that fails are skipped.
      if (!ComputedGeometry(o, r, delta, R)) {
        double sun[3], sunOfDate[3], lambda = 0, beta = 0;
        GeocentricSun(o.m_dJdTt, sun, sunOfDate, lambda, beta, R);
        double ra = 0, dec = 0, nu = 0;
        if (TwoBodyGeocentricPosition(m_dT, m_dQ, m_dE, P, Q, o.m_dJdTt, sun, ra, dec, delta, r, nu) != 0 ||
            !(r > 0) || !(delta > 0))
          continue;
      }
      // n never exceeds i, so the write stays inside the vector of count entries.
      MagCurvePoint& p = m_pPoints[n++];
      p.dJd = o.m_dJdTt;
      p.dMag = o.m_dMag;
      p.dR = r;
      p.dDelta = delta;
      // The law of cosines in the Sun–object–observer triangle. For example, r=2, Δ=1, R=1 gives
      // c=(4+1-1)/4=1, a phase of 0°, the object at opposition.
      double c = (r * r + delta * delta - R * R) / (2 * r * delta);
      // Rounding can push c just past ±1, which would make acos return NaN.
      c = c < -1 ? -1 : c > 1 ? 1 : c;
      p.dPhase = std::acos(c) * kDegPerRad;
      p.bTotal = o.m_chBand == 'T' ? 1 : 0;
      // Both automatic rejections and hand exclusions hide the point unless rejected points are
      // used.
      p.bExcluded = o.m_bRejected || o.m_bByHand ? 1 : 0;
      for (int k = 0; k < 3; ++k)
        p.adSunFromObserver[k] = o.m_dSun[k];
      p.dRa = o.m_dRa;
      p.dDec = o.m_dDec;
      p.nApparition = -1;
    }
    // Drops the unused tail left by skipped observations.
    m_pPoints.resize(n);
    m_nPoints = n;
    ChooseUsedMagnitudes();
  }
  // The curve's own run of the orbit with the planets comes from the timer,
  // once the engine that handed this solution over is free.
  m_pCurveSets.clear();
  // The planetary run of the curve is wanted only when there are points; OnTimer performs it
  // later.
  m_bCurveSetsWanted = m_nPoints > 0 ? 1 : 0;

  if (HasWindow()) {
    ShowLawChoice();
    ResetFixControls();
    // A kept manual law is shown as is; otherwise the fit runs silently.
    if (!m_bManual)
      Fit(1);
    ShowFitResults();
    Invalidate();
    // The one-shot timer drives the pending comparison or the curve's run with the planets.
    if (m_bCompare || m_bCompareWanted || m_bCurveSetsWanted)
      RestartApparitionTimer();
  }

  std::string alt(TrimSpace(altTitle));
  // A second title equal to the name adds nothing and is dropped. The window repaints only when
  // the title actually changes.
  if (alt == m_strName)
    alt.clear();
  if (alt != m_strAltTitle) {
    m_strAltTitle = alt;
    if (alt.empty())
      m_bShowAltTitle = 0;
    Invalidate();
  }
}

void CMagCurveDlg::Clear()
{
  m_bHasOrbit = 0;
  m_strName.clear();
  ClearAltTitle();
  m_bOppositionsValid = m_nOppositions = 0;
  FreePoints();
  ClearApparitionComparison();
  m_pCurveSets.clear();
  m_bCurveSetsWanted = 0;
  m_bFitted = m_bManual = 0;
  ClearZoom();
  m_lawSlots[0] = m_lawSlots[1] = LawSlot{};
  if (HasWindow())
    ResetFixControls();
  // ShowFitResults returns at once without a window.
  ShowFitResults();
  Invalidate();
}

bool CMagCurveDlg::LawOf(const std::string& name, double& H, double& slope, int& bAsteroid) const
{
  // Names match when they agree after trimming surrounding spaces. On false the outputs are left
  // untouched.
  if (!m_bHasOrbit || !m_bFitted || name.empty() || TrimSpace(name) != TrimSpace(m_strName))
    return false;
  H = m_dH;
  slope = m_dSlope;
  bAsteroid = m_bAsteroidLaw;
  return true;
}

void CMagCurveDlg::ClearAltTitle()
{
  m_strAltTitle.clear();
  m_bShowAltTitle = 0;
}

// ---- window state ----

void CMagCurveDlg::ShowLawChoice()
{
  SetCheck(kMagLawComet, m_bAsteroidLaw ? 0 : 1);
  SetCheck(kMagLawAsteroid, m_bAsteroidLaw);
  UpdateLawLabels();
}

void CMagCurveDlg::OnInitDialog()
{
  ShowLawChoice();
  SetCheck(kMagUseRejected, m_bUseRejected);
  SetCheck(kMagUseNuclear, m_bUseNuclear);
  SetCheck(kMagShowObservations, m_bShowObservations);
  // The results stay read-only until the matching fix box is checked.
  for (int id : {kMagHEdit, kMagSlopeEdit, kMagRmsEdit})
    SetReadOnly(id, true);
  ShowFitResults();
}

void CMagCurveDlg::UpdateLawLabels()
{
  if (!HasWindow())
    return;
  SetItemText(kMagSlopeLabel, m_bAsteroidLaw ? "G:" : "K:");
  if (HasItem(kMagFixSlope))
    SetItemText(kMagFixSlope, m_bAsteroidLaw ? "Gを固定(&X)" : "Kを固定(&X)");
  SetItemText(kMagRecommend,
              m_bAsteroidLaw ? "観測が少ないときは平均的なG=0.15を推奨" : "観測が少ないときはK=10.0を推奨");
  // The nuclear-magnitude option applies only to the comet law, so it is hidden for asteroids.
  if (HasItem(kMagUseNuclear))
    ShowItem(kMagUseNuclear, !m_bAsteroidLaw);
}

void CMagCurveDlg::ShowFitResults()
{
  if (!HasWindow())
    return;
  if (m_bFitted) {
    // A fixed value keeps what the user typed in place of the fitted number.
    if (!IsHFixed())
      SetItemText(kMagHEdit, FormatC("%.2f", m_dH));
    if (!IsSlopeFixed())
      SetItemText(kMagSlopeEdit, FormatC(m_bAsteroidLaw ? "%.2f" : "%.1f", m_dSlope));
    SetItemText(kMagRmsEdit, FormatC("%.3f", m_dRms));
    UpdateNucleusText();
    return;
  }
  // Without a fit, every result field and the nucleus text are blanked.
  for (int id : {kMagHEdit, kMagSlopeEdit, kMagRmsEdit, kMagNucleusValue, kMagNucleusNote})
    SetItemText(id, "");
  m_strNucleusText.clear();
}

void CMagCurveDlg::ResetFixControls()
{
  if (HasItem(kMagFixSlope)) {
    SetCheck(kMagFixSlope, 0);
    SetReadOnly(kMagSlopeEdit, true);
  }
  if (HasItem(kMagFixH)) {
    SetCheck(kMagFixH, 0);
    SetReadOnly(kMagHEdit, true);
  }
}

void CMagCurveDlg::ChooseUsedMagnitudes()
{
  // The oppositions are recomputed lazily after any change of the points that count.
  m_bOppositionsValid = 0;
  if (m_bAsteroidLaw) {
    m_bUseNonTotal = 1;
    return;
  }
  int totals = 0;
  for (const MagCurvePoint& p : m_pPoints)
    if (IsShown(p) && p.bTotal)
      ++totals;
  // For comets, non-total magnitudes take part when nuclear magnitudes are asked for or fewer than
  // 5 shown totals exist. For example, 4 shown totals makes every shown magnitude take part.
  m_bUseNonTotal = m_bUseNuclear || totals < 5 ? 1 : 0;
}

void CMagCurveDlg::ClearApparitionComparison()
{
  m_nApparitions = m_bApparitionsValid = m_bApparitionsTried = 0;
  m_strApparitionSummary.clear();
  m_strApparitionSummaryShort.clear();
  m_nElementSets = 0;
  m_pElementSets.clear();
  // Bumping the generation makes any comparison computed before this call get dropped on arrival.
  ++m_nApparitionGeneration;
  for (MagCurvePoint& p : m_pPoints) {
    p.nApparition = -1;
    p.nElementSet = -1;
    p.dPosResidual = 0;
  }
}

// Without the control, for example headless, the value counts as not fixed.
int CMagCurveDlg::IsSlopeFixed() { return HasItem(kMagFixSlope) && IsChecked(kMagFixSlope) ? 1 : 0; }
int CMagCurveDlg::IsHFixed() { return HasItem(kMagFixH) && IsChecked(kMagFixH) ? 1 : 0; }

// ---- handlers ----

void CMagCurveDlg::SwitchLaw(int bAsteroid)
{
  if (m_bAsteroidLaw == bAsteroid)
    return;
  // The slot is indexed by the law being left (0 comet, 1 asteroid). It saves the fit, the manual
  // flag and the fix boxes for a later switch back.
  LawSlot& leaving = m_lawSlots[m_bAsteroidLaw];
  leaving = {1, m_bFitted, m_bManual, IsSlopeFixed(), IsHFixed(), m_dH, m_dSlope, m_dRms};
  m_bAsteroidLaw = bAsteroid;
  m_bOppositionsValid = 0;
  UpdateLawLabels();
  ChooseUsedMagnitudes();
  const LawSlot& slot = m_lawSlots[bAsteroid];
  // A saved law is restored only if it had been fitted; otherwise the new law starts unfitted with
  // its fix boxes cleared.
  if (slot.bValid && slot.bFitted) {
    m_bFitted = 1;
    m_bManual = slot.bManual;
    m_dH = slot.dH;
    m_dSlope = slot.dSlope;
    m_dRms = slot.dRms;
    if (HasItem(kMagFixSlope)) {
      SetCheck(kMagFixSlope, slot.bSlopeFixed);
      // An edit is writable exactly when its fix box is checked.
      SetReadOnly(kMagSlopeEdit, !slot.bSlopeFixed);
    }
    if (HasItem(kMagFixH)) {
      SetCheck(kMagFixH, slot.bHFixed);
      SetReadOnly(kMagHEdit, !slot.bHFixed);
    }
    if (HasWindow()) {
      SetItemText(kMagHEdit, FormatC("%.2f", m_dH));
      SetItemText(kMagSlopeEdit, FormatC(bAsteroid ? "%.2f" : "%.1f", m_dSlope));
    }
  } else {
    m_bFitted = m_bManual = 0;
    ResetFixControls();
  }
  ShowFitResults();
  Invalidate();
}

void CMagCurveDlg::StepLaw(bool bSlope, int delta, bool bShift)
{
  if (!m_bFitted)
    return;
  double step = bSlope ? (m_bAsteroidLaw ? kStepG : kStepK) : kStepH;
  if (bShift)
    step = bSlope && m_bAsteroidLaw ? 0.01 : step / 10;
  double& value = bSlope ? m_dSlope : m_dH;
  // For example, delta -1 on the comet slope adds 1.5 to K.
  value += delta <= 0 ? step : -step;
  // Only the asteroid law is clamped: H to [-5, 40] and G to [0, 1]. Comet values move without
  // bounds.
  if (m_bAsteroidLaw) {
    m_dH = m_dH < -5 ? -5 : m_dH > 40 ? 40 : m_dH;
    m_dSlope = m_dSlope < 0 ? 0 : m_dSlope > 1 ? 1 : m_dSlope;
  }
  // A manual law survives SetSolution for the same object and is what LawOf and the ephemeris
  // receive.
  m_bManual = 1;
  ComputeRms();
  SetItemText(kMagHEdit, FormatC("%.2f", m_dH));
  SetItemText(kMagSlopeEdit, FormatC(m_bAsteroidLaw ? "%.2f" : "%.1f", m_dSlope));
  ShowFitResults();
  InvalidatePlot(1);
}

void CMagCurveDlg::OnDeltaPosH(int delta, bool bShift) { StepLaw(false, delta, bShift); }
void CMagCurveDlg::OnDeltaPosSlope(int delta, bool bShift) { StepLaw(true, delta, bShift); }

void CMagCurveDlg::OnFixSlope()
{
  const bool bChecked = IsChecked(kMagFixSlope) != 0;
  SetReadOnly(kMagSlopeEdit, !bChecked);
  // Unchecking puts the fitted value back in the now read-only edit.
  if (!bChecked)
    ShowFitResults();
}

void CMagCurveDlg::OnFixH()
{
  const bool bChecked = IsChecked(kMagFixH) != 0;
  SetReadOnly(kMagHEdit, !bChecked);
  if (!bChecked)
    ShowFitResults();
}

void CMagCurveDlg::OnSendToEphemeris()
{
  if (!m_bFitted) {
    Message("先に[フィット]を実行してください。", true);
    return;
  }
  CEphemerides* eph = OpenWindows().m_pEphemerides;
  if (!eph) {
    Message("先に[位置推算]画面を開いてください。", true);
    return;
  }
  if (m_bAsteroidLaw) {
    // The ephemeris view is switched to the matching law before its fields are filled.
    eph->OnAsteroidMagnitude();
    eph->SetItemText(kEphH2, FormatC("%.2f", m_dH));
    // G goes over with three decimals, while H and K1 use two.
    eph->SetItemText(kEphG, FormatC("%.3f", m_dSlope));
  } else {
    eph->OnCometMagnitude();
    eph->SetItemText(kEphH1, FormatC("%.2f", m_dH));
    eph->SetItemText(kEphK1, FormatC("%.2f", m_dSlope));
  }
  Message("位置推算画面に反映しました。", true);
}

void CMagCurveDlg::OnZoomToNow()
{
  // With neither points nor an orbit there is nothing to zoom to.
  if (m_nPoints == 0 && !m_bHasOrbit)
    return;
  double y = 0, mo = 0, d = 0;
  JdToCalendar(LocalNowJd(), y, mo, d);
  // Flooring the day gives the start of today's local date. The view then spans one year on each
  // side of it.
  const double today = CalendarToJd(y, mo, std::floor(d));
  m_bLeftBound = m_bRightBound = 1;
  m_dLeftJd = today - 365.25;
  m_dRightJd = today + 365.25;
  InvalidatePlot(1);
}

void CMagCurveDlg::OnUseRejected()
{
  m_bUseRejected = IsChecked(kMagUseRejected) ? 1 : 0;
  // Rejected points now count (or no longer do) in the apparitions' statistics.
  AssignApparitions();
  ChooseUsedMagnitudes();
  // The law is refitted for the new set of points, without messages.
  RefitQuietly();
  ShowFitResults();
  UpdateNucleusText();
  Invalidate();
}

void CMagCurveDlg::OnUseNuclear()
{
  m_bUseNuclear = IsChecked(kMagUseNuclear) ? 1 : 0;
  ChooseUsedMagnitudes();
  RefitQuietly();
  ShowFitResults();
  UpdateNucleusText();
  Invalidate();
}

void CMagCurveDlg::OnShowObservations()
{
  m_bShowObservations = IsChecked(kMagShowObservations) ? 1 : 0;
  Invalidate();
}
