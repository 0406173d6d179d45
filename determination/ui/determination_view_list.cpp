// The observation list's mouse and menu commands and the option boxes of the
// picking group.
#include <wx/checkbox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "app/app_menus.h"
#include "determination/det_settings.h"
#include "determination/obs_list_rules.h"
#include "determination/ui/determination_view.h"
#include "determination/ui/obs_list_ctrl.h"
#include "engine/busy_state.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "platform/app_services.h"
#include "platform/ui_services.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/determination_menus.h"

namespace {

constexpr const char* kFixEDropsNonGrav =
    "[eを固定]と[非重力効果を計算する]は同時には使えないため、非重力効果のチェックを外しました。\r\n"
    "eを固定するのは、発見直後の短い弧のようにまだ一般軌道も精度良く求まらない段階で使う機能で、"
    "その段階では非重力効果を判別することもできません。";
constexpr const char* kNoSignature =
    "計算者名がまだ登録されていません。\r[オプション(O)]の[環境設定(K)]で計算者名を設定すると、\r"
    "軌道要素の計算者の位置にあなたの名前を表示すること\rができます。";

} // namespace

// Wires the list's context menu to OnObsContextMenu, and sends the popup's four commands to
// OnObsListCommand, which tells them apart by event id.
void CDeterminationView::BindListCommands()
{
  m_pObsList->Bind(wxEVT_CONTEXT_MENU, &CDeterminationView::OnObsContextMenu, this);
  for (int id : {ID_OBS_FORCE_REJECT, ID_OBS_COND_REJECT, ID_OBS_ENABLE_ALL, ID_OBS_DESELECT_ALL})
    Bind(wxEVT_MENU, &CDeterminationView::OnObsListCommand, this, id);
}

void CDeterminationView::OnObsContextMenu(wxContextMenuEvent& event)
{
  // The popup opens only when ObsContextMenuAllowed accepts the current calculation state;
  // otherwise a right click does nothing.
  if (!ObsContextMenuAllowed(m_session.Fit().m_nCalcState))
    return;
  wxMenu* menu = BuildPopup(kObsListPopup);
  wxPoint at = event.GetPosition();
  // A context menu raised from the keyboard reports wxDefaultPosition, which PopupMenu takes as
  // the mouse position, so only a real screen point is converted to client coordinates.
  at = at == wxDefaultPosition ? wxDefaultPosition : ScreenToClient(at);
  PopupMenu(menu, at);
  // The popup belongs to this handler and is deleted once the modal PopupMenu returns.
  delete menu;
}

std::vector<long> CDeterminationView::SelectedRows() const
{
  std::vector<long> rows;
  // Walks the selected items from -1 until GetNextItem gives -1, so rows come in ascending order.
  // For example, with rows 2 and 5 selected the result is {2, 5}.
  for (long i = m_pObsList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
       i = m_pObsList->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    rows.push_back(i);
  return rows;
}

void CDeterminationView::DeselectAllRows()
{
  // The selected rows are collected first and then cleared.
  for (long row : SelectedRows())
    m_pObsList->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  m_pObsList->Refresh();
}

void CDeterminationView::OnObsListCommand(wxCommandEvent& event)
{
  const int id = event.GetId();
  // Deselect-all always runs. The other three commands do nothing when there are no observations
  // or the engine is busy, so the rejection flags a running calculation reads stay unchanged.
  if (id != ID_OBS_DESELECT_ALL && (ObservationCount() == 0 || EngineBusy(&m_session.Busy())))
    return;
  RejectThresholds t;
  // The thresholds are read only for conditional rejection, and once for all rows.
  if (id == ID_OBS_COND_REJECT)
    GetRejectThresholds(t.year, t.before, t.after);
  for (long row : SelectedRows()) {
    // Selected rows at or beyond ObservationCount have no record and are skipped.
    if (row >= ObservationCount())
      continue;
    ObservationRecord& obs = m_pDetClass->m_pOrbObs[row];
    if (id == ID_OBS_FORCE_REJECT)
      ForceReject(obs);
    else if (id == ID_OBS_ENABLE_ALL)
      Readmit(obs);
    else if (id == ID_OBS_COND_REJECT)
      ConditionalReject(obs, t);
  }
  // Runs after every command. For ID_OBS_DESELECT_ALL the loop above matches no branch, so this
  // call is its whole effect.
  DeselectAllRows();
}

void CDeterminationView::OnObsListDoubleClick(long row)
{
  // In calculation state 7 the double click disables the whole list and changes no flag.
  if (m_session.Fit().m_nCalcState == 7) {
    m_pObsList->Enable(false);
    return;
  }
  // The flags a running calculation reads stay as they are until it ends.
  if (row < 0 || row >= ObservationCount() || EngineBusy(&m_session.Busy()))
    return;
  // Only the clicked row is redrawn, and only when the toggle reports a change.
  if (ToggleRejectionByHand(m_pDetClass->m_pOrbObs[row], m_session.Fit().m_nCalcState))
    m_pObsList->RefreshItem(row);
}

// ---- the option boxes ----

void CDeterminationView::BindOptionBoxes()
{
  // Each option box id paired with the member that handles its click.
  const std::pair<int, void (CDeterminationView::*)()> boxes[] = {
      {kIdParabolicCheck, &CDeterminationView::OnParabolicBox}, {kIdAsteroidCheck, &CDeterminationView::OnAsteroidBox},
      {kIdFixECheck, &CDeterminationView::OnFixEBox},           {kIdExtendedCheck, &CDeterminationView::OnExtendedBox},
      {kIdSignatureCheck, &CDeterminationView::OnSignatureBox},
  };
  for (const auto& [id, handler] : boxes)
    Bind(wxEVT_CHECKBOX, [this, handler](wxCommandEvent&) { (this->*handler)(); }, id);
  // While a calculation runs the boxes keep what it started with.
  for (int id : {kIdParabolicCheck, kIdAsteroidCheck, kIdFixECheck, kIdPerturbationsCheck})
    Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent& e) {
      if (!EngineBusy(&m_session.Busy())) {
        e.Skip();
        return;
      }
      // After a click IsChecked already shows the new state, so writing the opposite puts the box
      // back as it was.
      SetCheck(id, IsChecked(id) ? 0 : 1);
    }, id);
}

void CDeterminationView::OnParabolicBox()
{
  // The flag is toggled and then written to the box, so the box always mirrors the flag rather
  // than the other way round.
  m_pDetClass->m_bParabolicMethod = m_pDetClass->m_bParabolicMethod ? 0 : 1;
  SetCheck(kIdParabolicCheck, m_pDetClass->m_bParabolicMethod);
}

void CDeterminationView::OnAsteroidBox()
{
  const int state = m_session.Fit().m_nCalcState;
  // In state 7 the box is reset from the context's flag and nothing else changes.
  if (state == 7) {
    SetCheck(kIdAsteroidCheck, m_session.Context().m_state.m_bAsteroid);
    return;
  }
  m_session.Context().m_state.m_bAsteroid = m_session.Context().m_state.m_bAsteroid ? 0 : 1;
  SetCheck(kIdAsteroidCheck, m_session.Context().m_state.m_bAsteroid);
  // The tool windows' magnitude law follows the box.
  m_displayOrbit.m_bAsteroid = m_session.Context().m_state.m_bAsteroid;
  // States above 1 redraw the element text. The last argument is 0 in state 3 and 1 in every other
  // such state.
  if (state > 1)
    ShowElementText(Window(kIdResultEdit), &m_session.Context().m_state, state == 3 ? 0 : 1);
}

void CDeterminationView::OnFixEBox()
{
  // Widget may give no text control. Every use of the field below is guarded, and the flag still
  // changes without it.
  auto* field = dynamic_cast<wxTextCtrl*>(Widget(kIdFixEEdit));
  if (m_pDetClass->m_bFixEcc) {
    m_pDetClass->m_bFixEcc = 0;
    if (field)
      field->SetEditable(false);
    SetCheck(kIdFixECheck, 0);
    return;
  }
  if (m_session.Context().m_settings.m_bNonGrav) {
    SetCheck(kIdNonGravCheck, 0);
    m_session.Context().m_settings.m_bNonGrav = 0;
    ShowNonGravParams();
    Ui().ShowMessage("", kFixEDropsNonGrav, MsgIcon::None, MsgButtons::Ok);
  }
  m_pDetClass->m_bFixEcc = 1;
  if (field) {
    // An empty field (judged on its first 19 characters) gets "1.0", so turning the option on
    // always leaves a value to fix. ChangeValue sends no text event.
    if (FromWx(field->GetValue().Left(19)).empty())
      field->ChangeValue("1.0");
    field->SetEditable(true);
  }
  SetCheck(kIdFixECheck, 1);
}

void CDeterminationView::OnExtendedBox()
{
  // Unlike the other boxes, this flag is read from the box instead of being toggled.
  m_bExtendedDisplay = IsChecked(kIdExtendedCheck);
  const int state = m_session.Fit().m_nCalcState;
  // The text is redrawn only with observations loaded and in states 3 to 5. The last argument is 0
  // in state 3 and -1 in states 4 and 5.
  if (ObservationCount() > 0 && state >= 3 && state <= 5)
    ShowElementText(Window(kIdResultEdit), &m_session.Context().m_state, state == 3 ? 0 : -1);
}

void CDeterminationView::OnSignatureBox()
{
  m_bSignature = m_bSignature ? 0 : 1;
  SetCheck(kIdSignatureCheck, m_bSignature);
  // A missing name only triggers the notice; the box stays on.
  if (m_bSignature && TheApp().m_szSignature.empty())
    Ui().ShowMessage("", kNoSignature, MsgIcon::None, MsgButtons::Ok);
  const int state = m_session.Fit().m_nCalcState;
  if (ObservationCount() > 0 && state >= 3 && state <= 5)
    ShowElementText(Window(kIdResultEdit), &m_session.Context().m_state, -1);
}
