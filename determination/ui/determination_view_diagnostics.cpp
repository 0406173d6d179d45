// The view's diagnostics commands: the station and era statistics windows
// (modeless, one of each, refilled with every residual refresh) and the
// non-gravitational significance test (modal), which the A1-A3 value fields
// open too.
#include "determination/ui/determination_view.h"
#include "determination/ui/fit_diagnostics_dlgs.h"
#include "engine/busy_state.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "resources/determination_ids.h"

void CDeterminationView::BindDiagnosticCommands()
{
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnStationStatsCommand(); }, ID_STATION_STATS);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnEraStatsCommand(); }, ID_ERA_STATS);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnNonGravCheckCommand(); }, ID_NONGRAV_CHECK);
  // A label has no window of its own, but the toolkit hands it the clicks on
  // its rectangle; the command's own conditions decide.
  for (int id : {kIdA1Value, kIdA2Value, kIdA3Value})
    if (wxWindow* field = Widget(id))
      field->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { OnNonGravCheckCommand(); });
}

void CDeterminationView::OnStationStatsCommand()
{
  if (ObservationCount() == 0)
    return;
  ComputeStationStats();
  if (!m_pObsStat)
    m_pObsStat = new CObsStat(this);
  else
    m_pObsStat->FillTable();
  m_pObsStat->Show();
  m_pObsStat->Raise();
}

void CDeterminationView::OnEraStatsCommand()
{
  if (ObservationCount() == 0)
    return;
  if (!m_pEraStat)
    m_pEraStat = new CEraStat(this);
  else
    m_pEraStat->FillTable();
  m_pEraStat->Show();
  m_pEraStat->Raise();
}

void CDeterminationView::OnNonGravCheckCommand()
{
  // The menu's enabling can lag behind a state that changed meanwhile.
  if (ObservationCount() == 0 || !m_session.Context().m_settings.m_bNonGrav ||
      m_session.Fit().m_nCalcState != kCalcImprovedPerturbed || EngineBusy(&m_session.Busy()))
    return;
  CNonGravCheck dlg(this);
  dlg.ShowModal();
}

void CDeterminationView::RefillDiagnosticWindows()
{
  if (m_pObsStat)
    m_pObsStat->FillTable();
  if (m_pEraStat)
    m_pEraStat->FillTable();
}
