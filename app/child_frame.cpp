#include "app/child_frame.h"

#include <gtk/gtk.h>
#include <wx/app.h>

#include "app/busy_close.h"
#include "app/frame_keys.h"
#include "app/window_menu.h"
#include "app/form_view.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_menus.h"

namespace {

void OnTabCloseClicked(GtkButton* /*button*/, gpointer frame)
{
  static_cast<CChildFrame*>(frame)->Close();
}

// The notebook of the frames asks the main frame for the whole width of its
// widest tab: with a title as long as a deep file path shown whole, a main
// frame narrower than that gave the notebook a negative size. Longer titles
// are cut in the middle, which keeps the file name, and shown whole as a tip.
constexpr int kTabTitleChars = 40;

GtkWidget* TabTitleLabel(const wxString& title)
{
  const wxScopedCharBuffer text = title.utf8_str();
  GtkWidget* label = gtk_label_new(text);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_MIDDLE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kTabTitleChars);
  return label;
}

// Once the label is on its tab (in the tab's font): a cut label asks for no
// more than its ellipsis, and the notebook gives a tab only what it asks, so
// the label asks for its width up to the limit.
void KeepTabTitleWidth(GtkWidget* label)
{
  int width = 0;
  gtk_widget_get_preferred_width(label, nullptr, &width);
  gtk_widget_set_size_request(label, width, -1);
  PangoLayout* whole = gtk_widget_create_pango_layout(label, gtk_label_get_text(GTK_LABEL(label)));
  int wholeWidth = 0;
  pango_layout_get_pixel_size(whole, &wholeWidth, nullptr);
  g_object_unref(whole);
  if (wholeWidth > width)
    gtk_widget_set_tooltip_text(label, gtk_label_get_text(GTK_LABEL(label)));
}

} // namespace

CChildFrame::CChildFrame(wxDocument* doc, wxView* view, wxMDIParentFrame* parent, const wxString& title)
    : wxDocMDIChildFrame(doc, view, parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                         wxDEFAULT_FRAME_STYLE | wxMAXIMIZE)
{
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (!RefuseCloseWhileCalculating(event) && !CloseAfterModalDialogs(this, event))
      event.Skip();
  });
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, ID_CLOSE_VIEW);
  Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, ID_CLOSE_VIEW);
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (!HandleFrameKey(this, e))
      e.Skip();
  });
  // The tab chosen, opened or closed: after the event, when the main frame
  // knows its active child.
  Bind(wxEVT_ACTIVATE, [](wxActivateEvent& e) {
    wxTheApp->CallAfter(&RefreshDocumentWindowLists);
    e.Skip();
  });
  InstallTabCloseButton();
}

CChildFrame::~CChildFrame()
{
  if (wxTheApp)
    wxTheApp->CallAfter(&RefreshDocumentWindowLists);
}

bool CChildFrame::Show(bool show)
{
  const bool bChanged = wxWindow::Show(show);
  if (bChanged)
    RefreshDocumentWindowLists();
  return bChanged;
}

void CChildFrame::SetFormView(CFormView* view)
{
  m_pFormView = view;
}

void CChildFrame::ActivateFrame()
{
  if (!IsShown())
    Show();
  Maximize(true);
  Activate();
}

void CChildFrame::SetTitle(const wxString& title)
{
  wxDocMDIChildFrame::SetTitle(title);
  InstallTabCloseButton();
  RefreshDocumentWindowLists();
}

void CChildFrame::InstallTabCloseButton()
{
  wxMDIParentFrame* parent = GetMDIParent();
  wxWindow* client = parent ? parent->GetClientWindow() : nullptr;
  GtkWidget* book = client ? static_cast<GtkWidget*>(client->GetHandle()) : nullptr;
  GtkWidget* page = static_cast<GtkWidget*>(GetHandle());
  if (!book || !page || !GTK_IS_NOTEBOOK(book) || gtk_notebook_page_num(GTK_NOTEBOOK(book), page) < 0)
    return;
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  GtkWidget* label = TabTitleLabel(GetTitle());
  GtkWidget* button = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_MENU);
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_widget_set_focus_on_click(button, FALSE);
  gtk_widget_set_tooltip_text(button, ToWx(kCloseViewTooltip).utf8_str());
  g_signal_connect(button, "clicked", G_CALLBACK(OnTabCloseClicked), this);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  gtk_widget_show_all(box);
  gtk_notebook_set_tab_label(GTK_NOTEBOOK(book), page, box);
  KeepTabTitleWidth(label);
  m_pTabClose = button;
}

bool CChildFrame::TryBefore(wxEvent& event)
{
  const wxEventType type = event.GetEventType();
  if (m_pFormView && (type == wxEVT_MENU || type == wxEVT_UPDATE_UI)) {
    wxWindow* from = static_cast<wxWindow*>(event.GetPropagatedFrom());
    if ((!from || !from->IsDescendant(m_pFormView)) && m_pFormView->GetEventHandler()->ProcessEventLocally(event))
      return true;
  }
  return wxDocMDIChildFrame::TryBefore(event);
}
