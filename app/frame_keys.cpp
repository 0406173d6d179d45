/*
 * Turns keys that reach a child frame, or the main frame, into commands. Escape cancels a running
 * calculation. Ctrl+W and Ctrl+F4 close the view. Other modified keys are matched against the
 * accelerators of the frame's menu bar. A command runs as a menu event sent through the frame,
 * after an update-UI query has decided whether it is enabled.
 */
#include "app/frame_keys.h"

#include <memory>

#include <wx/accel.h>
#include <wx/event.h>
#include <wx/menu.h>

#include "app/child_frame.h"
#include "app/registry/window_registry.h"
#include "engine/orbit_session.h"
#include "engine/ui/cancel_dlg.h"
#include "resources/app_menus.h"

namespace {

// The modifiers an accelerator can name; the event's others (Num Lock's
// meta state) play no part.
int AccelModifiers(const wxKeyEvent& key)
{
  return key.GetModifiers() & (wxMOD_ALT | wxMOD_CONTROL | wxMOD_SHIFT);
}

bool MatchesItem(const wxMenuItem& item, const wxKeyEvent& key)
{
  const std::unique_ptr<wxAcceleratorEntry> accel(item.GetAccel());
  return accel && accel->GetKeyCode() == key.GetKeyCode() &&
         (accel->GetFlags() & (wxACCEL_ALT | wxACCEL_CTRL | wxACCEL_SHIFT)) == AccelModifiers(key);
}

int FindAccelCommand(const wxMenu& menu, const wxKeyEvent& key)
{
  for (const wxMenuItem* item : menu.GetMenuItems()) {
    if (item->IsSubMenu()) {
      if (const int id = FindAccelCommand(*item->GetSubMenu(), key))
        return id;
    } else if (!item->IsSeparator() && MatchesItem(*item, key)) {
      return item->GetId();
    }
  }
  return 0;
}

bool CommandEnabled(CChildFrame* frame, int id)
{
  wxUpdateUIEvent update(id);
  update.SetEventObject(frame);
  frame->ProcessWindowEvent(update);
  // A command that no handler gave an enabled state counts as enabled.
  return !update.GetSetEnabled() || update.GetEnabled();
}

void RunCommand(CChildFrame* frame, int id)
{
  wxCommandEvent command(wxEVT_MENU, id);
  command.SetEventObject(frame);
  frame->ProcessWindowEvent(command);
}

bool IsCloseKey(const wxKeyEvent& key)
{
  return AccelModifiers(key) == wxMOD_CONTROL && (key.GetKeyCode() == 'W' || key.GetKeyCode() == WXK_F4);
}

} // namespace

bool HandleFrameKey(CChildFrame* frame, const wxKeyEvent& key)
{
  if (key.GetKeyCode() == WXK_ESCAPE && AccelModifiers(key) == 0) {
    OrbitSession* session = OpenWindows().m_calculation.Session();
    // Escape is handled before the null check on the frame, so it works from the main frame too.
    // What CancelByKey returns decides whether the key is consumed.
    return session && CancelByKey(session->Busy());
  }
  if (!frame)
    return false;
  if (IsCloseKey(key)) {
    RunCommand(frame, ID_CLOSE_VIEW);
    return true;
  }
  const wxMenuBar* bar = frame->GetMenuBar();
  // Keys without Alt, Ctrl or Shift are left to the focused control.
  if (AccelModifiers(key) == 0 || !bar)
    return false;
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
    const int id = FindAccelCommand(*bar->GetMenu(i), key);
    if (!id)
      continue;
    if (CommandEnabled(frame, id))
      RunCommand(frame, id);
    // A key that matches a disabled command is still consumed, so no other handler sees it.
    return true;
  }
  return false;
}
