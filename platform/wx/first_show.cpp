#include "platform/wx/first_show.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <memory>

#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>
#include <wx/weakref.h>

void ShowAtItsSize(wxTopLevelWindow* window)
{
  auto* widget = static_cast<GtkWidget*>(window->GetHandle());
  if (widget && !gtk_widget_get_realized(widget)) {
    const wxSize size = window->GetSize();
    GtkAllocation first{0, 0, size.x, size.y};
    gtk_widget_set_allocation(widget, &first);
  }
  window->Show();
}

bool WaitUntilOnScreen(wxTopLevelWindow* window, int timeoutMs)
{
  auto* widget = static_cast<GtkWidget*>(window->GetHandle());
  if (!widget)
    return false;
  // Start-up runs before the application's loop: lend it one meanwhile.
  wxEventLoop own;
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  std::unique_ptr<wxEventLoopActivator> activate;
  if (!loop) {
    activate = std::make_unique<wxEventLoopActivator>(&own);
    loop = &own;
  }
  const wxStopWatch clock;
  while (!gtk_widget_get_mapped(widget)) {
    if (clock.Time() >= timeoutMs)
      return false;
    if (loop->Pending())
      loop->Dispatch();
    else
      wxMilliSleep(5);
  }
  // Let the window manager's answer to the map arrive too.
  while (loop->Pending())
    loop->Dispatch();
  return true;
}

namespace {

struct WantedRect {
  wxWeakRef<wxTopLevelWindow> window;
  wxRect rect;
};

gboolean ApplyWantedRect(gpointer data)
{
  const std::unique_ptr<WantedRect> wanted(static_cast<WantedRect*>(data));
  wxTopLevelWindow* window = wanted->window.get();
  if (window && !window->IsMaximized() && !window->IsIconized() && !window->IsFullScreen() &&
      window->GetRect() != wanted->rect)
    window->SetSize(wanted->rect);
  return G_SOURCE_REMOVE;
}

gboolean OnFrameExtents(GtkWidget* widget, GdkEventProperty* event, gpointer data)
{
  if (event->atom != gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"))
    return FALSE;
  // The toolkit takes the new frame in its own handler of this event, which
  // may run after this one: the rectangle is given once the event is done.
  auto* wanted = static_cast<WantedRect*>(data);
  g_idle_add(ApplyWantedRect, new WantedRect{wanted->window, wanted->rect});
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(OnFrameExtents), data);
  return FALSE;
}

} // namespace

void ReapplyRectWhenFramed(wxTopLevelWindow* window, const wxRect& rect)
{
  auto* widget = static_cast<GtkWidget*>(window->GetHandle());
  if (!widget)
    return;
  gtk_widget_add_events(widget, GDK_PROPERTY_CHANGE_MASK);
  g_signal_connect_data(widget, "property-notify-event", G_CALLBACK(OnFrameExtents), new WantedRect{window, rect},
                        [](gpointer data, GClosure*) { delete static_cast<WantedRect*>(data); },
                        GConnectFlags(0));
}

FrameMargins FrameMarginsOf(const wxWindow* window)
{
  auto* widget = static_cast<GtkWidget*>(window->GetHandle());
  GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
  if (!gdk || !gtk_widget_get_mapped(widget))
    return {};
  GdkRectangle outer{};
  gdk_window_get_frame_extents(gdk, &outer);
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  const int w = gdk_window_get_width(gdk), h = gdk_window_get_height(gdk);
  return {x - outer.x, y - outer.y, outer.x + outer.width - x - w, outer.y + outer.height - y - h};
}

bool FrameCornerOf(const wxWindow* window, wxPoint& corner)
{
  auto* widget = static_cast<GtkWidget*>(window->GetHandle());
  GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
  if (!gdk || !gtk_widget_get_mapped(widget))
    return false;
  GdkRectangle outer{};
  gdk_window_get_frame_extents(gdk, &outer);
  corner = wxPoint(outer.x, outer.y);
  return true;
}

namespace {

struct CornerWatch {
  wxTopLevelWindow* window;
  std::function<void(const wxPoint&)> reported;
};

gboolean OnConfigure(GtkWidget*, GdkEventConfigure*, gpointer data)
{
  auto* watch = static_cast<CornerWatch*>(data);
  wxPoint corner;
  if (FrameCornerOf(watch->window, corner))
    watch->reported(corner);
  return FALSE;
}

} // namespace

void WatchFrameCorner(wxTopLevelWindow* window, std::function<void(const wxPoint&)> reported)
{
  auto* widget = static_cast<GtkWidget*>(window->GetHandle());
  if (!widget)
    return;
  g_signal_connect_data(widget, "configure-event", G_CALLBACK(OnConfigure),
                        new CornerWatch{window, std::move(reported)},
                        [](gpointer data, GClosure*) { delete static_cast<CornerWatch*>(data); }, GConnectFlags(0));
}

unsigned long X11WindowId(const wxWindow* window)
{
  auto* widget = static_cast<GtkWidget*>(window->GetHandle());
  GdkWindow* gdk = widget ? gtk_widget_get_window(widget) : nullptr;
  if (!gdk || !GDK_IS_X11_WINDOW(gdk))
    return 0;
  return gdk_x11_window_get_xid(gdk);
}

namespace {

bool ModalDialogOpen()
{
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* dialog = dynamic_cast<wxDialog*>(w); dialog && dialog->IsModal())
      return true;
  return false;
}

} // namespace

void KeepOutOfModalGrabs(wxTopLevelWindow* window)
{
  auto* widget = window ? static_cast<GtkWidget*>(window->GetHandle()) : nullptr;
  if (!widget || !GTK_IS_WINDOW(widget))
    return;
  // While a modal dialog runs, the toolkit puts a window that has a transient
  // parent in another group back into that parent's group, grabbing the input
  // for it, as soon as one of its scroll bars is realised: the modal dialog
  // then takes no clicks or keys until the window is gone. A window opened
  // during a modal dialog therefore stands without a transient parent (it
  // stays the wx child of its parent and is destroyed with it).
  if (ModalDialogOpen())
    gtk_window_set_transient_for(GTK_WINDOW(widget), nullptr);
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, GTK_WINDOW(widget));
  g_object_unref(group);  // the window keeps its group alive
}
