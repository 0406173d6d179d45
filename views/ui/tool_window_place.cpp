/*
 * Puts a tool window at a corner stored under its key prefix and keeps it whole inside the work
 * area of the display that holds that corner. It also registers a position source under the same
 * prefix that later reads the window's live position. ForgetToolWindowPlace removes that source
 * again.
 */
#include "views/ui/tool_window_place.h"

#include <wx/display.h>

#include "app/window_positions.h"
#include "platform/app_services.h"

namespace {

// The bounding box of all displays' geometry, which may include gaps between monitors; with no
// displays the rectangle stays empty.
PixelRect VirtualScreen()
{
  wxRect all;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
    all.Union(wxDisplay(i).GetGeometry());
  return {all.x, all.y, all.width, all.height};
}

} // namespace

void PlaceToolWindow(wxTopLevelWindow* window, const char* keyPrefix, int defX, int defY)
{
  const PixelRect corner = StoredToolWindowCorner(TheApp(), keyPrefix, VirtualScreen(), defX, defY);
  // Kept whole on the screen that holds the corner: the default places
  // assume a screen taller than 1000 pixels.
  const int at = wxDisplay::GetFromPoint(wxPoint(corner.x, corner.y));
  // A corner that lies on no display falls back to the work area of display 0.
  const wxRect area = wxDisplay(at == wxNOT_FOUND ? 0u : static_cast<unsigned>(at)).GetClientArea();
  const wxSize size = window->GetSize();
  const PixelRect kept = KeptInWorkArea(corner, size.x, size.y, {area.x, area.y, area.width, area.height});
  window->Move(kept.x, kept.y);
  // The source holds the raw window pointer, so ForgetToolWindowPlace with the same prefix has to
  // run before the window is destroyed.
  SetToolWindowPlaceSource(keyPrefix, [window](int& x, int& y) {
    window->GetPosition(&x, &y);
    return true;
  });
}

void ForgetToolWindowPlace(const char* keyPrefix)
{
  SetToolWindowPlaceSource(keyPrefix, nullptr);
}
