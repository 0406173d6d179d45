/*
 * Two guards that both the main frame and the child frames run on a close event. Each returns true
 * when it has taken the close over: the close is then refused, or repeated once the modal dialogs
 * are gone. The caller must not skip the event after a true return.
 */
#include "app/busy_close.h"

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/toplevel.h>

#include "app/registry/window_registry.h"
#include "engine/busy_state.h"
#include "platform/ui_services.h"
#include "resources/app_strings.h"

bool RefuseCloseWhileCalculating(wxCloseEvent& event)
{
  if (!event.CanVeto() || !OpenWindows().m_calculation.Running())
    return false;
  event.Veto();
  Ui().ShowMessage(AppText::kAppTitle, kMsgOtherCalculationRunning, MsgIcon::Warning, MsgButtons::Ok);
  return true;
}

bool CloseAfterModalDialogs(wxWindow* window, wxCloseEvent& event)
{
  bool anyModal = false;
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* dialog = dynamic_cast<wxDialog*>(w); dialog && dialog->IsModal()) {
      dialog->EndModal(wxID_CANCEL);
      anyModal = true;
    }
  if (!anyModal)
    return false;
  const bool force = !event.CanVeto();
  // The close is run again after the modal loops have ended. A close that could not be vetoed
  // comes back as a forced one.
  window->CallAfter([window, force] { window->Close(force); });
  return true;
}
