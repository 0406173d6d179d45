// The magnitude curve's runs of its orbit with the planets, the engine's
// message window for them, and the series of osculating element sets that
// the apparitions are grouped by.
#include "views/mag_element_run.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "astro/angle_units.h"
#include "astro/frames.h"
#include "determination/host_roles.h"
#include "engine/auto_step.h"
#include "engine/busy_state.h"
#include "engine/integrator/force_model.h"
#include "engine/integrator/integration_context.h"
#include "engine/integrator/integration_drivers.h"
#include "engine/orbit_session.h"
#include "engine/quiet_run_settings.h"
#include "engine/run_panes.h"
#include "engine/run_preparation.h"

namespace {

// Gaussian gravitational constant in radians per day; StartStateAt divides it by a^1.5 to get the
// mean motion.
constexpr double kGauss = 0.01720209895;
constexpr double kYearDays = 365.2569;

// The period in days is a^1.5 years of kYearDays; an a of zero or less, as ElementSetFromLog gives
// for e = 1, gives period 0. For a = 4 the period is 8 × 365.2569 ≈ 2922 days.
ApparitionElementSet MakeSet(double epoch, double T, double q, double e, double peri, double node, double incl,
                             double a)
{
  ApparitionElementSet s{};
  s.dEpoch = epoch;
  s.dT = T, s.dQ = q, s.dE = e;
  s.dPeri = peri, s.dNode = node, s.dIncl = incl;
  s.dA = a;
  s.dPeriod = s.dA > 0 ? std::pow(s.dA, 1.5) * kYearDays : 0;
  return s;
}

// The state starts again from a set: its epoch and elements, a, n and M from
// them, no non-gravitational terms, the force cache cleared.
void StartStateAt(IntegrationState& s, const ApparitionElementSet& set)
{
  ElementBlock& el = s.m_el;
  el.m_dT = set.dT, el.m_dQ = set.dQ, el.m_dE = set.dE;
  el.m_dPeri = set.dPeri, el.m_dNode = set.dNode, el.m_dIncl = set.dIncl;
  // The orientation vectors come from the set's angles here, so a restarted state never keeps
  // those of its last position.
  OrbitOrientationVectors(el.m_dPeri, el.m_dNode, el.m_dIncl, el.m_dP, el.m_dQvec);
  el.m_dA1 = el.m_dA2 = el.m_dA3 = 0;
  el.m_dA = set.dA;
  el.m_dN = kGauss / std::pow(set.dA, 1.5);
  // The mean anomaly at the epoch follows from the time since perihelion. At a = 1, n is about
  // 0.0172 rad/day, so 100 days give about 1.72 rad before normalizing.
  el.m_dM = NormalizeAngle((set.dEpoch - set.dT) * el.m_dN);
  el.m_dEpoch = set.dEpoch;
  s.m_dEpoch = set.dEpoch;
  s.m_nStepCount = 0;
  s.m_dPrevStepTime = 0;
  s.m_dLastGridEpoch = 0;
}

// The hidden edit 1373 of the window, through the control calls.
class ItemWindow : public EngineWindow {
public:
  // Holds a reference to the dialog, which owns this window in m_pMessageWindow.
  ItemWindow(CMagCurveDlg& dlg, int id) : m_dlg(dlg), m_id(id) {}
  std::string GetText() const override { return m_dlg.GetItemText(m_id); }
  void SetText(const std::string& text) override { m_dlg.SetItemText(m_id, text); }

private:
  CMagCurveDlg& m_dlg;
  int m_id;
};

} // namespace

ApparitionElementSet ElementSetFromBlock(const ElementBlock& el)
{
  return MakeSet(el.m_dEpoch, el.m_dT, el.m_dQ, el.m_dE, el.m_dPeri, el.m_dNode, el.m_dIncl, el.m_dA);
}

ApparitionElementSet ElementSetFromLog(const double entry[7])
{
  const double e = entry[3];
  // a = q / (1 - e), so q = 1, e = 0.5 gives a = 2; an e of exactly 1 gives a = 0 and so period 0.
  return MakeSet(entry[0], entry[1], entry[2], e, entry[4], entry[5], entry[6], e != 1 ? entry[2] / (1 - e) : 0);
}

// ---- the run ----

MagElementRun::MagElementRun(CMagCurveDlg& curve) : m_curve(curve)
{
  CDetermination* det = curve.Determination();
  m_pSession = HostSession(det);
  // Without an engine the run stops at kSeriesNoEngine, and m_bBusy stays false, so the destructor
  // ends nothing.
  if (!m_pSession) {
    m_nResult = kSeriesNoEngine;
    return;
  }
  try {
    if (!curve.m_pApparitionState)
      curve.m_pApparitionState = std::make_unique<IntegrationState>();
  } catch (const std::bad_alloc&) {
    // On allocation failure m_nResult keeps its default, kSeriesFailed.
    return;
  }
  // The one busy test: an automatic procedure that pumps events holds the
  // engine as much as a calculation does.
  if (BeginBusyCommand(&m_pSession->Busy()) != 0) {
    m_nResult = kSeriesBusy;
    return;
  }
  m_bBusy = true;
  m_nResult = kSeriesDone;
  // Advance and Dropped compare the curve's generation with this one, to notice another object
  // arriving while events are pumped.
  m_nGeneration = curve.m_nApparitionGeneration;

  IntegrationState& s = State();
  // The state is wiped and rebuilt for each run, then set for a calculation of one body with every
  // log and approach buffer detached.
  s = IntegrationState{};
  SetupIntegrationState(m_pSession->Context(), m_pSession->Fit(), &s);
  s.m_chMode = kModeCalculation;
  s.m_chElementForm = 'C';
  s.m_bAsteroid = 0;
  s.m_nBodies = 1;
  s.m_nSolveMask = 127;
  s.m_pApproach = nullptr;
  s.m_pImpacts = nullptr;
  s.m_pGeoTrack = nullptr;
  s.m_pElementLog = nullptr;
  s.m_nOrbitKind = 0;
  s.m_dStopDistance = 0;

  const double a = curve.m_dQ / (1 - curve.m_dE);
  m_first = MakeSet(curve.m_dEpoch, curve.m_dT, curve.m_dQ, curve.m_dE, curve.m_dPeri, curve.m_dNode,
                    curve.m_dIncl, a);
  StartStateAt(s, m_first);
  ClearHostElementBlockTexts(*det);
}

MagElementRun::~MagElementRun()
{
  if (m_bBusy)
    EndBusy(&m_pSession->Busy());
}

void MagElementRun::Restart() { StartStateAt(State(), m_first); }

bool MagElementRun::Advance(double t, ApparitionElementSet& set)
{
  if (m_nResult != kSeriesDone)
    return false;
  // Once m_nResult leaves kSeriesDone every call returns false at once; a pumped cancel or a
  // generation change turns the run to kSeriesCancelled.
  if (PumpAndCheckCancel(&m_pSession->Busy()) == 1 || m_curve.m_nApparitionGeneration != m_nGeneration) {
    m_nResult = kSeriesCancelled;
    return false;
  }
  // A failure without the cancel flag returns false but leaves m_nResult at kSeriesDone, so the
  // series ends that direction and still counts as done.
  if (!m_curve.IntegrateElementsTo(t)) {
    // The engine's own loop saw the cancel button first.
    if (m_pSession->Busy().m_nCancel == 1)
      m_nResult = kSeriesCancelled;
    return false;
  }
  // The run pumps events too: a handler may have brought another object
  // and dropped what this run was for.
  if (m_curve.m_nApparitionGeneration != m_nGeneration) {
    m_nResult = kSeriesCancelled;
    return false;
  }
  set = ElementSetFromBlock(State().m_el);
  return true;
}

// ---- the curve's side of the engine ----

EngineWindow* CMagCurveDlg::MessageWindow()
{
  // Without the edit item there is no window, and IntegrateElementsTo returns 0. The window is
  // made on first use and reused after.
  if (!HasItem(kMagMessageEdit))
    return nullptr;
  if (!m_pMessageWindow)
    m_pMessageWindow = std::make_unique<ItemWindow>(*this, kMagMessageEdit);
  return m_pMessageWindow.get();
}

int CMagCurveDlg::IntegrateElementsTo(double t)
{
  const OrbitSession* session = HostSession(Determination());
  EngineWindow* window = MessageWindow();
  if (!m_pApparitionState || !session || !window)
    return 0;
  IntegrationContext* context = &session->Context();
  IntegrationState& s = *m_pApparitionState;
  s.m_dEnd = t;
  // The state integrates backward when t lies before its epoch; the step is signed so that h, h²
  // and m_dEnd agree.
  s.m_dDirection = t >= s.m_dEpoch ? 1.0 : -1.0;
  const double h = CTessaruneLib::AutoIntegrationStep(&s) * s.m_dDirection;
  s.m_dStep = h;
  s.m_dStep2 = h * h;
  // A target closer than twelve steps is not integrated: the call reports success and the state
  // keeps its epoch. With h = 2 days, a target 20 days away gives 24 ≥ 20.
  if (12 * std::fabs(h) >= std::fabs(t - s.m_dEpoch))
    return 1;
  int result;
  {
    // The quiet settings and the pane sink live only for the IntegrateOrbit call; only kEngineDone
    // counts as success.
    QuietRunSettings quiet(*session);
    PaneRunSink sink(context, window);
    result = IntegrateOrbit(context, &sink, nullptr, &s);
  }
  return result == kEngineDone ? 1 : 0;
}

int CMagCurveDlg::IntegrateElementSeries(double lo, double hi, double step, int capacity, bool bEllipses,
                                         std::vector<ApparitionElementSet>& out)
{
  std::vector<ApparitionElementSet> sets;
  try {
    // capacity counts the first set too; running out of memory fails before the engine is touched.
    sets.reserve(capacity);
  } catch (const std::bad_alloc&) {
    return kSeriesFailed;
  }
  int result = kSeriesDone;
  {
    // The run lives in this block, so its destructor ends the busy state before the sort and the
    // return.
    MagElementRun run(*this);
    if (run.Result() != kSeriesDone)
      return run.Result();
    sets.push_back(run.First());
    // One step of a series; false ends the series in its direction.
    auto advance = [&](double t) {
      ApparitionElementSet set{};
      // An engine stop or a non-physical set (q ≤ 0, e < 0, or with bEllipses no ellipse) ends
      // only the current direction.
      if (!run.Advance(t, set) || !(set.dQ > 0) || !(set.dE >= 0) || (bEllipses && !(set.dA > 0 && set.dE < 1)))
        return false;
      sets.push_back(set);
      return true;
    };
    const auto room = [&] { return static_cast<int>(sets.size()) < capacity; };
    const double epoch = run.First().dEpoch;
    // Backward first, from one step before the epoch down to lo. Epoch 2460000, step 100 and lo
    // 2459700 give 2459900, 2459800 and 2459700.
    for (double t = epoch - step; t >= lo && room() && advance(t); t -= step) {
    }
    if (run.Result() == kSeriesDone && hi >= epoch + step) {
      // The backward walk left the state at its earliest time, so the forward walk starts again
      // from the first set.
      run.Restart();
      for (double t = epoch + step; t <= hi && room() && advance(t); t += step) {
      }
    }
    result = run.Result();
    // A generation change overrides any other result, so nothing is returned for an object the
    // curve no longer holds.
    if (run.Dropped())
      result = kSeriesDropped;
  }
  if (result != kSeriesDone)
    return result;
  // The sets were gathered backward and then forward; sorting by epoch makes out ascend in time.
  std::sort(sets.begin(), sets.end(),
            [](const ApparitionElementSet& a, const ApparitionElementSet& b) { return a.dEpoch < b.dEpoch; });
  out = std::move(sets);
  return kSeriesDone;
}
