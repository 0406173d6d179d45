/*
 * Shows the comet list as a form view that is also its own CEphList model. The constructor builds
 * the command row from a fixed layout table and an owner-data list control that asks the model for
 * each cell as it draws it. OnInitialUpdate must run after construction: it sizes rows and columns
 * from the font, then calls InitForm, ShowRows and PlaceList. ReadForm and WriteForm carry the
 * form between the widgets and EphListForm, and ShowRows resynchronizes the list after the model's
 * rows change. Widgets are reached by id through m_widgets; ids without a widget read as empty or
 * unchecked.
 */
#include "ephemeris/ui/eph_list_view.h"

#include <algorithm>
#include <cmath>

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/app_menus.h"
#include "app/child_frame.h"
#include "app/form_template.h"
#include "app/num_edit.h"
#include "app/registry/window_registry.h"
#include "determination/host_roles.h"
#include "engine/orbit_session.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/eph_list_menus.h"

namespace {

// Selects the widget class that CreateControls makes for a layout row.
enum class Kind { Group, Label, Edit, Radio, Check, Button };

// One widget of the layout table. Id 0 means wxID_ANY, and such a widget is not kept in m_widgets.
// shape is used only by Edit rows. firstInGroup starts a new radio group, which keeps JA/UT and
// m1/m2 independent.
struct Control {
  int id;
  Kind kind;
  const char* text;
  int x, y, w, h;
  NumEditShape shape{};
  bool firstInGroup = false;
};

// Dialog 101: the command row above the list.
constexpr Control kControls[] = {
    {kListCalc, Kind::Button, "計算(&C)", 10, 14, 90, 32},
    {0, Kind::Group, "Time zoon", 110, 2, 170, 54},
    {kListZoneJst, Kind::Radio, "JA(+9)", 120, 22, 76, 26, {}, true},
    {kListZoneUt, Kind::Radio, "UT(+0)", 198, 22, 76, 26},
    {0, Kind::Label, "Time:", 290, 26, 44, 20},
    {0, Kind::Label, "YYYY   MM  DD   HH", 338, 2, 180, 18},
    {kListYear, Kind::Edit, "", 336, 20, 56, 28, {1, 4, 0, 0}},
    {kListMonth, Kind::Edit, "", 396, 20, 40, 28, {1, 2, 0, 0}},
    {kListDay, Kind::Edit, "", 440, 20, 56, 28, {2, 2, 3, 0}},
    {kListHour, Kind::Edit, "", 500, 20, 40, 28, {1, 2, 0, 0}},
    {kListFirstReturn, Kind::Check, "初回帰に限定", 556, 22, 130, 26},
    {0, Kind::Group, "光度で限定(明るい方)", 696, 2, 230, 54},
    {kListM1, Kind::Radio, "m1", 706, 22, 50, 26, {}, true},
    {kListM2, Kind::Radio, "m2", 758, 22, 50, 26},
    {kListLimit, Kind::Edit, "", 812, 20, 56, 28, {2, 2, 1, 1}},
    {0, Kind::Label, "等", 872, 26, 24, 20},
};
// Just below the command row, whose group boxes end at y = 56.
constexpr int kListTop = 64;
constexpr int kListLeft = 10;
// The average character width, in pixels, that the kColumns widths were laid out for.
constexpr double kDesignCharWidth = 6.0;

struct Column {
  const char* title;
  wxListColumnFormat align;
  int width;
};
// Sized by kCometListColumns, so the table and the model must agree on the column count and order.
constexpr Column kColumns[kCometListColumns] = {
    {"Object", wxLIST_FORMAT_LEFT, 173},     {"経過日数", wxLIST_FORMAT_RIGHT, 56},
    {"真近点角", wxLIST_FORMAT_RIGHT, 56},   {"R.A.(2000.0)", wxLIST_FORMAT_RIGHT, 74},
    {"Decl.", wxLIST_FORMAT_RIGHT, 66},      {"Delta(AU)", wxLIST_FORMAT_RIGHT, 60},
    {"r(AU)", wxLIST_FORMAT_RIGHT, 56},      {"Elong", wxLIST_FORMAT_RIGHT, 42},
    {"Phase", wxLIST_FORMAT_RIGHT, 42},      {"m1", wxLIST_FORMAT_RIGHT, 38},
    {"m2", wxLIST_FORMAT_RIGHT, 38},         {"Moon", wxLIST_FORMAT_RIGHT, 40},
    {"Peek Date", wxLIST_FORMAT_LEFT, 72},   {"Peek m1", wxLIST_FORMAT_RIGHT, 48},
};

// The owner-data list: a cell's text is made when it is drawn.
class CometListCtrl : public wxListCtrl {
public:
  // wxLC_VIRTUAL: the control stores no text; rows exist only as the count from SetItemCount, and
  // cells come from OnGetItemText. The model is held by reference and must outlive the control.
  CometListCtrl(wxWindow* parent, const CEphList& model, const wxPoint& pos, const wxSize& size)
      : wxListCtrl(parent, kListView, pos, size,
                   wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES | wxLC_SINGLE_SEL),
        m_model(model) {}
  wxString OnGetItemText(long item, long column) const override {
    return ToWx(m_model.GetCellText(static_cast<int>(item), static_cast<int>(column)));
  }
  // The image list only sets the row height: no row shows an image.
  int OnGetItemImage(long) const override { return -1; }
  int OnGetItemColumnImage(long, long) const override { return -1; }

  // The row at a point of the client area, header included (the generic
  // control's HitTest counts from below the header); -1 when none.
  int RowAt(const wxPoint& at) const {
    // Only visible rows are tested, plus two for partly shown ones, capped at the item count.
    // Example: top row 10 and 20 rows per page test rows 10..31.
    const long first = GetTopItem();
    const long last = std::min<long>(GetItemCount(), first + GetCountPerPage() + 2);
    for (long i = first; i < last; ++i) {
      wxRect rect;
      if (GetItemRect(i, rect) && rect.Contains(at))
        return static_cast<int>(i);
    }
    return -1;
  }

private:
  const CEphList& m_model;
};

// Above wxID_HIGHEST so the popup's ids cannot clash with stock or menu-bar ids.
enum CopyMenuId : int { kCopyNameId = wxID_HIGHEST + 1, kCopyRowId };

} // namespace

CEphListView::CEphListView(CChildFrame* frame) : CFormView(frame, FunctionView::EphList)
{
  // Controls must exist before BindControls, which looks up the list by id.
  CreateControls();
  BindControls();
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) {
    PlaceList();
    e.Skip();
  });
}

CEphListView::~CEphListView()
{
  // The list asks this view for its cells until it goes.
  DestroyChildren();
  // Clearing the map leaves no pointers to the destroyed widgets.
  m_widgets.clear();
}

void CEphListView::CreateControls()
{
  for (const Control& c : kControls) {
    const wxPoint pos(c.x, c.y);
    const wxSize size(c.w, c.h);
    const wxString text = ToWx(c.text);
    // wxID_ANY gives each id-less label or group box its own generated id.
    const int id = c.id != 0 ? c.id : wxID_ANY;
    wxWindow* w = nullptr;
    switch (c.kind) {
    case Kind::Group: w = new wxStaticBox(this, id, text, pos, size); break;
    case Kind::Label: w = new wxStaticText(this, id, text, pos, size); break;
    case Kind::Edit: {
      auto* edit = new CNumEdit(this, id, pos, size);
      edit->Configure(c.shape);
      w = edit;
      break;
    }
    case Kind::Radio: w = new wxRadioButton(this, id, text, pos, size, c.firstInGroup ? wxRB_GROUP : 0); break;
    case Kind::Check: w = new wxCheckBox(this, id, text, pos, size); break;
    case Kind::Button: w = new wxButton(this, id, text, pos, size); break;
    }
    if (w && c.id != 0)
      m_widgets[c.id] = w;
  }
  m_nListTop = kListTop;
  m_nListLeft = kListLeft;
  // The view passes itself as the list's model. The size is a placeholder until PlaceList fits the
  // list to the client area.
  m_widgets[kListView] = new CometListCtrl(this, *this, wxPoint(kListLeft, kListTop), wxSize(400, 200));
}

void CEphListView::BindControls()
{
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCalc(); }, kListCalc);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnZoneJst(); }, kListZoneJst);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnZoneUt(); }, kListZoneUt);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnOpenElementFile(); }, ID_OPEN_ELEMENT_FILE);
  // Keeps the menu command enabled whatever the focus.
  Bind(wxEVT_UPDATE_UI, [](wxUpdateUIEvent& e) { e.Enable(true); }, ID_OPEN_ELEMENT_FILE);
  // SelectedRow gives -1 when no row is selected.
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { OnSearchRange(SelectedRow()); }, ID_SEARCH_RANGE);

  wxListCtrl* list = List();
  list->Bind(wxEVT_LIST_COL_CLICK, [this](wxListEvent& e) { OnColumnClick(e.GetColumn()); });
  // A row that becomes selected (the list reports no other kind here).
  list->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
    // The index is the row in the model's current order.
    OnItemChanged(static_cast<int>(e.GetIndex()), false, true);
  });
  list->Bind(wxEVT_CONTEXT_MENU, &CEphListView::OnListContextMenu, this);
}

void CEphListView::OnInitialUpdate()
{
  if (auto* frame = dynamic_cast<CChildFrame*>(GetParent()))
    frame->SetTitle(ToWx(kEphListTitle));
  wxListCtrl* list = List();
  // The list uses the same font as the form's edits.
  list->SetFont(Widget(kListYear)->GetFont());
  // The row height follows an image list one pixel wide.
  const int rowHeight = static_cast<int>(std::lround((list->GetCharHeight() + 3) * 1.2));
  auto* images = new wxImageList(1, rowHeight, false, 1);
  images->Add(wxBitmap(1, rowHeight));
  list->AssignImageList(images, wxIMAGE_LIST_SMALL);
  // The widths were drawn for a face 6 pixels wide on average: a wider face
  // widens the columns in proportion, so that dates and declinations fit.
  const double scale = std::max(1.0, list->GetCharWidth() / kDesignCharWidth);
  for (int c = 0; c < kCometListColumns; ++c)
    list->InsertColumn(c, ToWx(kColumns[c].title), kColumns[c].align,
                       static_cast<int>(std::lround(kColumns[c].width * scale)));
  // Columns must exist before ShowRows sets the item count and sort indicator.
  InitForm();
  ShowRows();
  PlaceList();
}

void CEphListView::PlaceList()
{
  wxListCtrl* list = List();
  if (!list)
    return;
  const wxSize client = GetClientSize();
  wxSize size = list->GetSize();
  // The left margin also serves as the right and bottom margins. Example: an 800 by 600 client
  // gives 780 by 526 (600 - 64 - 10). When the client is too small, the list keeps its previous
  // size in that dimension.
  if (client.x - 2 * m_nListLeft >= 50)
    size.x = client.x - 2 * m_nListLeft;
  if (client.y - m_nListTop - m_nListLeft > 29)
    size.y = client.y - m_nListTop - m_nListLeft;
  list->SetSize(m_nListLeft, m_nListTop, size.x, size.y);
}

wxWindow* CEphListView::Widget(int id) const
{
  const auto it = m_widgets.find(id);
  return it == m_widgets.end() ? nullptr : it->second;
}

wxListCtrl* CEphListView::List() const
{
  return dynamic_cast<wxListCtrl*>(Widget(kListView));
}

int CEphListView::SelectedRow() const
{
  wxListCtrl* list = List();
  // The list allows a single selection, so the first selected item is the only one.
  return list ? static_cast<int>(list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) : -1;
}

EphListForm CEphListView::ReadForm()
{
  // A missing widget reads as an empty string, and a missing radio or check box reads as 0.
  auto text = [this](int id) {
    auto* edit = dynamic_cast<wxTextCtrl*>(Widget(id));
    return edit ? FromWx(edit->GetValue()) : std::string();
  };
  auto checked = [this](int id) {
    if (auto* radio = dynamic_cast<wxRadioButton*>(Widget(id)))
      return radio->GetValue() ? 1 : 0;
    auto* check = dynamic_cast<wxCheckBox*>(Widget(id));
    return check && check->GetValue() ? 1 : 0;
  };
  EphListForm f;
  f.year = text(kListYear);
  f.month = text(kListMonth);
  f.day = text(kListDay);
  f.hour = text(kListHour);
  f.limit = text(kListLimit);
  f.bUt = checked(kListZoneUt);
  f.bM2 = checked(kListM2);
  f.bFirstReturn = checked(kListFirstReturn);
  return f;
}

void CEphListView::WriteForm(const EphListForm& f)
{
  const std::pair<int, const std::string*> texts[] = {
      {kListYear, &f.year}, {kListMonth, &f.month}, {kListDay, &f.day}, {kListHour, &f.hour}, {kListLimit, &f.limit}};
  for (const auto& [id, value] : texts)
    if (auto* edit = dynamic_cast<wxTextCtrl*>(Widget(id)))
      edit->ChangeValue(ToWx(*value));
  // GTK unchecks a radio only by checking another of its group.
  if (auto* radio = dynamic_cast<wxRadioButton*>(Widget(f.bUt ? kListZoneUt : kListZoneJst)))
    radio->SetValue(true);
  if (auto* radio = dynamic_cast<wxRadioButton*>(Widget(f.bM2 ? kListM2 : kListM1)))
    radio->SetValue(true);
  if (auto* check = dynamic_cast<wxCheckBox*>(Widget(kListFirstReturn)))
    check->SetValue(f.bFirstReturn != 0);
}

BusyState* CEphListView::CalculationBusy() {
  OrbitSession* session = CurrentDeterminationSession();
  // Null when no orbit-determination session is current.
  return session ? &session->Busy() : nullptr;
}

void CEphListView::ShowRows()
{
  wxListCtrl* list = List();
  if (!list)
    return;
  // The old selection is cleared first, so an index selected among the previous rows does not stay
  // on a different row after the count changes.
  for (long i = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
       i = list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    list->SetItemState(i, 0, wxLIST_STATE_SELECTED);
  list->SetItemCount(m_nRows);
  if (m_nSortColumn >= 0)
    list->ShowSortIndicator(m_nSortColumn, m_bSortAscending != 0);
  else
    list->RemoveSortIndicator();
  // Makes the virtual list ask again for every visible cell.
  list->Refresh();
}

void CEphListView::OnListContextMenu(wxContextMenuEvent& event)
{
  wxListCtrl* list = List();
  // wxWidgets reports a context menu opened from the keyboard with wxDefaultPosition.
  const bool fromKeyboard = event.GetPosition() == wxDefaultPosition;
  int underPointer = -1;
  wxPoint at;
  if (!fromKeyboard) {
    at = list->ScreenToClient(event.GetPosition());
    // The cast holds because the list under kListView is always the CometListCtrl made in
    // CreateControls.
    underPointer = static_cast<CometListCtrl*>(list)->RowAt(at);
  }
  // A negative row means there is nothing to copy, so no menu is shown.
  const int row = ContextMenuRow(fromKeyboard, SelectedRow(), underPointer);
  if (row < 0)
    return;
  if (fromKeyboard) {
    wxRect rect;
    list->GetItemRect(row, rect);
    // With no pointer position, the menu opens at the centre of the chosen row.
    at = wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2);
  }
  wxMenu menu;
  menu.Append(kCopyNameId, ToWx(kListCopyName));
  menu.Append(kCopyRowId, ToWx(kListCopyRow));
  const int chosen = list->GetPopupMenuSelectionFromUser(menu, at);
  // Any other result, including a dismissed menu, does nothing. The flag selects copying the whole
  // row rather than the name.
  if (chosen == kCopyNameId || chosen == kCopyRowId)
    OnCopy(row, chosen == kCopyRowId);
}

void RegisterEphListView()
{
  // Registers the factory that makes a view for each new frame, and the builder of the view's menu
  // bar.
  RegisterFunctionView(
      FunctionView::EphList, [](CChildFrame* frame) -> CFormView* { return new CEphListView(frame); },
      [] { return BuildMenuBar(kEphListMenu); });
}
