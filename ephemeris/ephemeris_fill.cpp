// The ephemeris view filled from the current orbit-determination view.
#include "astro/angle_units.h"
#include "astro/time_scales.h"
#include "determination/determination_display.h"
#include "determination/host_roles.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"
#include "ephemeris/ephemerides.h"
#include "ephemeris/ephemeris_fields.h"
#include "ephemeris/ephemeris_form.h"
#include "ephemeris/vaisala.h"
#include "platform/numbers.h"

namespace {

// T as a calendar date, q, e and the angles in the formats of the fill.
void FillOrbitFields(CEphemerides& view, double T, double q, double e, double peri, double node, double incl) {
  double y, m, d;
  JdToCalendarForDecimals(T, 5, y, m, d);
  view.SetItemText(kEphTYear, FormatC("%d", static_cast<int>(y)));
  view.SetItemText(kEphTMonth, FormatC("%2d", static_cast<int>(m)));
  view.SetItemText(kEphTDay, FormatC("%7.5f", d));
  view.SetItemText(kEphQ, FormatC("%.7f", q));
  view.SetItemText(kEphE, FormatC("%.7f", e));
  view.SetItemText(kEphPeri, FormatC("%.5f", peri * kDegPerRad));
  view.SetItemText(kEphNode, FormatC("%.5f", node * kDegPerRad));
  view.SetItemText(kEphIncl, FormatC("%.5f", incl * kDegPerRad));
}

// Today and 90 days on, in one-day steps.
void FillPeriod(CEphemerides& view) {
  const std::time_t now = view.Now();
  std::tm local{};
  localtime_r(&now, &local);
  view.SetItemText(kEphStartYear, FormatC("%d", local.tm_year + 1900));
  view.SetItemText(kEphStartMonth, FormatC("%d", local.tm_mon + 1));
  view.SetItemText(kEphStartDay, FormatC("%d", local.tm_mday));
  double y, m, d;
  JdToCalendar(CalendarToJd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) + 90, y, m, d);
  view.SetItemText(kEphEndYear, FormatC("%d", static_cast<int>(y)));
  view.SetItemText(kEphEndMonth, FormatC("%d", static_cast<int>(m)));
  view.SetItemText(kEphEndDay, FormatC("%d", static_cast<int>(d)));
  view.SetItemText(kEphStep, "1");
}

void ClearMagnitudeFields(CEphemerides& view) {
  for (int id : {kEphH1, kEphK1, kEphH2, kEphK2, kEphG}) view.SetItemText(id, "");
}

}  // namespace

bool FillFromDetermination(CEphemerides& view, CDetermination* det) {
  if (!det) return false;
  const OrbitSession& session = *HostSession(det);
  const int state = session.Fit().m_nCalcState;
  if (state != kCalcPreliminary && state != kCalcImprovedTwoBody && state != kCalcImprovedPerturbed) return false;
  const IntegrationState& run = session.Context().m_state;
  const ElementBlock& el = run.m_el;

  // The law the tool windows take for the object: an asteroid's (an "A/"
  // object's too) is H, G, not a comet's H, K.
  const auto* display = dynamic_cast<const CDeterminationDisplay*>(det);
  if (display ? display->m_displayOrbit.m_bAsteroid != 0 : run.m_bAsteroid != 0)
    view.OnAsteroidMagnitude();
  else
    view.OnCometMagnitude();
  view.OnCometElements();
  view.SetObjectName(det->m_strObjectName);
  std::string year, month, day;
  det->GetEpochFields(year, month, day);
  view.SetItemText(kEphEpochYear, year);
  view.SetItemText(kEphEpochMonth, month);
  view.SetItemText(kEphEpochDay, day);
  FillOrbitFields(view, el.m_dT, el.m_dQ, el.m_dE, el.m_dPeri, el.m_dNode, el.m_dIncl);
  // A solution carries no magnitude parameters: none of the last object's stays.
  ClearMagnitudeFields(view);
  view.DeriveAsteroidElements();
  FillPeriod(view);
  return true;
}

bool FillFromVaisala(CEphemerides& view, const CVaisala* vaisala) {
  if (!vaisala || !vaisala->HasChosenOrbit()) return false;
  const double* c = vaisala->m_chosen;
  // A parabola goes in the comet form; an ellipse in the asteroid form at its epoch.
  const bool comet = c[2] >= 1.0 || c[8] <= 0;
  if (comet) {
    view.OnCometMagnitude();
    view.OnCometElements();
    view.SetEpochFields(0);
  } else {
    view.OnAsteroidMagnitude();
    view.OnAsteroidElements();
    view.SetEpochFields(c[8]);
  }
  // A Väisälä orbit carries no magnitude parameters: none of the last object's stays.
  ClearMagnitudeFields(view);
  view.SetObjectName(vaisala->m_strName);
  FillOrbitFields(view, c[0], c[1], c[2], c[3], c[4], c[5]);
  if (!comet) view.DeriveAsteroidElements();
  FillPeriod(view);
  return true;
}
