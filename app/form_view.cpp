#include "app/form_view.h"

#include <vector>

#include <gtk/gtk.h>
#include <wx/panel.h>

#include "app/child_frame.h"

CFormView::CFormView(CChildFrame* frame, FunctionView kind)
    : wxScrolledWindow(frame, wxID_ANY), m_kind(kind)
{
}

namespace {

// Pixels of doubt at the edge of the visible area: a child that near the
// edge goes to the toolkit's exact test.
constexpr int kVisibleMargin = 4;

}  // namespace

bool CFormView::ShouldScrollToChildOnFocus(wxWindow* child)
{
  wxRect view = GetClientRect();
  wxWindow* shown = child;
  // The toolkit brings a composite control's whole parent into view when it fits.
  if (wxWindow* parent = child->GetParent(); parent && parent != this) {
    const wxSize size = parent->GetSize();
    if (size.x <= view.width && size.y <= view.height)
      shown = parent;
  }
  // Positions relative to each parent's visible client area, scrolling
  // included; exact only where each parent is a plain panel, which places
  // its children itself (a notebook's page sits below its tabs).
  wxPoint at = shown->GetPosition();
  wxWindow* w = shown->GetParent();
  for (; w && w != this; w = w->GetParent()) {
    if (w->IsTopLevel() || !wxDynamicCast(w, wxPanel))
      return true;
    at += w->GetPosition() + w->GetClientAreaOrigin();
  }
  if (w != this)
    return true;
  const wxRect rect(at, shown->GetSize());
  return !view.Deflate(kVisibleMargin).Contains(rect);
}

void CFormView::ScrollWindow(int dx, int dy, const wxRect* rect)
{
  struct Hidden {
    GtkWidget* widget;
    gboolean childVisible;
  };
  std::vector<Hidden> hidden;
  for (wxWindow* child : GetChildren()) {
    GtkWidget* widget = child->GetHandle();
    if (!widget || child->IsTopLevel() || gtk_widget_get_visible(widget))
      continue;
    hidden.push_back({widget, gtk_widget_get_child_visible(widget)});
    gtk_widget_set_child_visible(widget, FALSE);
    gtk_widget_show(widget);
  }
  wxScrolledWindow::ScrollWindow(dx, dy, rect);
  for (const Hidden& h : hidden) {
    gtk_widget_hide(h.widget);
    gtk_widget_set_child_visible(h.widget, h.childVisible);
  }
}
