#include "app/window_menu.h"

#include <map>
#include <vector>

#include <wx/menu.h>

#include "app/app_menus.h"
#include "app/child_frame.h"
#include "app/form_view.h"
#include "app/main_frame.h"
#include "app/tessarune_wx_app.h"
#include "platform/wx/wx_ui_services.h"

namespace {

// Before the separator that precedes "終了", else before "終了", else last.
void InsertCloseItem(wxMenu* file)
{
  const size_t count = file->GetMenuItemCount();
  size_t pos = count;
  for (size_t i = 0; i < count; ++i)
    if (file->FindItemByPosition(i)->GetId() == ID_APP_EXIT)
      pos = (i > 0 && file->FindItemByPosition(i - 1)->IsSeparator()) ? i - 1 : i;
  file->Insert(pos, kCloseViewItem.id, ToWx(kCloseViewItem.label));
}

wxMenu* WindowPopup(wxMenuBar* bar)
{
  const int pos = bar->FindMenu(ToWx(kWindowPopupTitle));
  if (pos != wxNOT_FOUND)
    return bar->GetMenu(pos);
  // Before "ﾍﾙﾌﾟ(&H)", the last popup of every view menu.
  auto* menu = new wxMenu;
  const size_t count = bar->GetMenuCount();
  if (count == 0)
    bar->Append(menu, ToWx(kWindowPopupTitle));
  else
    bar->Insert(count - 1, menu, ToWx(kWindowPopupTitle));
  return menu;
}

// The tabs shown, in their order on screen.
std::vector<CChildFrame*> ShownTabs()
{
  std::vector<CChildFrame*> tabs;
  const CMainFrame* main = wxGetApp().MainFrame();
  const wxWindow* client = main ? main->GetClientWindow() : nullptr;
  if (!client)
    return tabs;
  for (wxWindow* w : client->GetChildren())
    if (auto* f = dynamic_cast<CChildFrame*>(w); f && f->IsShown() && !f->IsBeingDeleted())
      tabs.push_back(f);
  return tabs;
}

wxString TabName(const CChildFrame& frame)
{
  if (!frame.GetTitle().empty())
    return frame.GetTitle();
  // A view without a title of its own is named by its command in "機能(&T)".
  if (const CFormView* view = frame.GetFormView())
    for (const MenuItemDef& item : kFunctionItems)
      if (FunctionViewOfCommand(item.id) == view->Kind())
        return wxMenuItem::GetLabelText(ToWx(item.label));
  return wxString();
}

// The window popups of the views' menu bars, each with the count of its
// own items before the list.
std::map<const wxMenu*, size_t>& WindowPopups()
{
  static std::map<const wxMenu*, size_t> popups;
  return popups;
}

// Whether the list after the fixed items already names these tabs, the active one checked.
bool ListShows(wxMenu* menu, size_t fixedItems, const std::vector<wxString>& labels, size_t active)
{
  const size_t first = fixedItems + (!labels.empty() && fixedItems > 0 ? 1 : 0);
  if (menu->GetMenuItemCount() != first + labels.size())
    return false;
  for (size_t i = 0; i < labels.size(); ++i) {
    const wxMenuItem* item = menu->FindItemByPosition(first + i);
    if (item->GetItemLabel() != labels[i] || item->IsChecked() != (i == active))
      return false;
  }
  return true;
}

void FillWindowList(wxMenu* menu, size_t fixedItems)
{
  const std::vector<CChildFrame*> tabs = ShownTabs();
  const CMainFrame* main = wxGetApp().MainFrame();
  std::vector<wxString> labels;
  size_t active = kWindowListSize;
  for (size_t i = 0; i < tabs.size() && i < kWindowListSize; ++i) {
    labels.push_back(wxString::Format("&%zu %s", i + 1, TabName(*tabs[i])));
    if (main && main->GetActiveChild() == tabs[i])
      active = i;
  }
  if (ListShows(menu, fixedItems, labels, active))
    return;
  while (menu->GetMenuItemCount() > fixedItems)
    menu->Destroy(menu->FindItemByPosition(menu->GetMenuItemCount() - 1));
  if (!labels.empty() && fixedItems > 0)
    menu->AppendSeparator();
  for (size_t i = 0; i < labels.size(); ++i) {
    const int id = ID_WINDOW_FIRST + static_cast<int>(i);
    menu->AppendCheckItem(id, labels[i]);
    menu->Check(id, i == active);
  }
}

} // namespace

void RefreshDocumentWindowLists()
{
  const CMainFrame* main = wxGetApp().MainFrame();
  const wxWindow* client = main ? main->GetClientWindow() : nullptr;
  if (!client)
    return;
  for (wxWindow* w : client->GetChildren()) {
    auto* frame = dynamic_cast<CChildFrame*>(w);
    wxMenuBar* bar = frame && !frame->IsBeingDeleted() ? frame->GetMenuBar() : nullptr;
    const int pos = bar ? bar->FindMenu(ToWx(kWindowPopupTitle)) : wxNOT_FOUND;
    if (pos == wxNOT_FOUND)
      continue;
    wxMenu* menu = bar->GetMenu(pos);
    if (const auto it = WindowPopups().find(menu); it != WindowPopups().end())
      FillWindowList(menu, it->second);
  }
}

wxMenuBar* AddDocumentWindowItems(wxMenuBar* bar)
{
  if (!bar || bar->GetMenuCount() == 0)
    return bar;
  InsertCloseItem(bar->GetMenu(0));
  wxMenu* window = WindowPopup(bar);
  const size_t fixed = window->GetMenuItemCount();
  WindowPopups()[window] = fixed;
  // The list is kept current as tabs come, go and change (the views call
  // RefreshDocumentWindowLists): filled only here, on the menu's opening,
  // the toolkit would already have sized the popup for the items before.
  window->Bind(wxEVT_MENU_OPEN, [window, fixed](wxMenuEvent& e) {
    if (e.GetMenu() == window)
      FillWindowList(window, fixed);
    e.Skip();
  });
  window->Bind(
      wxEVT_MENU,
      [](wxCommandEvent& e) {
        const std::vector<CChildFrame*> tabs = ShownTabs();
        const size_t index = static_cast<size_t>(e.GetId() - ID_WINDOW_FIRST);
        if (index < tabs.size())
          tabs[index]->ActivateFrame();
      },
      ID_WINDOW_FIRST, ID_WINDOW_FIRST + kWindowListSize - 1);
  FillWindowList(window, fixed);
  return bar;
}
