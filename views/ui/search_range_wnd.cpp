/*
 * A non-resizable tool dialog for the search range: it builds its controls from the kControls
 * table, binds their events, and leaves values, computing, drawing and zooming to the
 * CSearchRangeDlg base. The text edits are reached by id through GetItemText and SetItemText, and
 * the base handles any id that is not an edit. The chart panel paints through a WxSceneCanvas into
 * DrawRangeChart, and its mouse events go to the base's zoom buttons. While it lives, the window
 * is entered in OpenWindows() as the search-range dialog, which lets OpenSearchRange reuse it.
 */
#include "views/ui/search_range_wnd.h"

#include <wx/button.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/registry/window_registry.h"
#include "data/ui/info_help.h"
#include "data/ui/window_routines.h"
#include "platform/app_services.h"
#include "platform/wx/readable_font.h"
#include "platform/wx/wx_controls.h"
#include "platform/wx/wx_ui_services.h"
#include "views/ui/wx_scene_canvas.h"

namespace {

// How each row of kControls becomes a control in BuildControls; Chart and Table also fill m_pChart
// and m_pTable.
enum class Kind { Static, Edit, Button, DefaultButton, Mark, Chart, Table };

// The controls in dialog units (template 195: 432 x 382).
struct ControlSpec {
  int id;
  Kind kind;
  const char* text;
  int x, y, w, h;
};

// Rows with id 0 get wxID_ANY and are never looked up again; the edits keep their ids, so Edit(id)
// can find them with FindWindow.
const ControlSpec kControls[] = {
    {0, Kind::Static, "対象日時(TT):", 6, 9, 50, 10},
    {kRangeYear, Kind::Edit, "", 56, 6, 28, 14},
    {kRangeMonth, Kind::Edit, "", 86, 6, 18, 14},
    {kRangeDay, Kind::Edit, "", 106, 6, 26, 14},
    {0, Kind::Static, "T±", 138, 9, 10, 10},
    {kRangeHalfSpan, Kind::Edit, "", 149, 6, 22, 14},
    {0, Kind::Static, "日", 173, 9, 8, 10},
    {0, Kind::Static, "刻み", 184, 9, 16, 10},
    {kRangeStep, Kind::Edit, "", 201, 6, 22, 14},
    {0, Kind::Static, "日", 225, 9, 8, 10},
    {0, Kind::Static, "視野", 236, 9, 16, 10},
    {kRangeFov, Kind::Edit, "", 253, 6, 22, 14},
    {0, Kind::Static, "分", 277, 9, 8, 10},
    {kRangeCompute, Kind::DefaultButton, "計算(&C)", 288, 5, 36, 15},
    {kRangeCopyTable, Kind::Button, "表コピー(&T)", 326, 5, 44, 15},
    {kRangeCopyImage, Kind::Button, "画像コピー(&G)", 372, 5, 46, 15},
    {kRangeInfo, Kind::Mark, "", 420, 7, 10, 11},
    {kRangeChart, Kind::Chart, "", 6, 24, 420, 172},
    {kRangeTable, Kind::Table, "", 6, 202, 420, 174},
};

} // namespace

CSearchRangeWnd::CSearchRangeWnd(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, ToWx(kSearchRangeTitle), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxFRAME_TOOL_WINDOW)
{
  // The order matters: BindControls uses m_pChart, which BuildControls creates. The edits exist
  // before the base's OnInitDialog runs, so any text it sets through SetItemText reaches them.
  OpenWindows().m_pSearchRangeDlg = this;
  // The 432 x 382 dialog units become pixels from the dialog's font, the same way every control
  // rectangle is converted.
  SetClientSize(ConvertDialogToPixels(wxSize(432, 382)));
  BuildControls();
  BindControls();
  CSearchRangeDlg::OnInitDialog();
  CTessaruneLib::PlaceNearMainWindow(this);
}

CSearchRangeWnd::~CSearchRangeWnd()
{
  // The entry is cleared only if it still names this window, so a registration made by another
  // window is kept.
  if (OpenWindows().m_pSearchRangeDlg == this)
    OpenWindows().m_pSearchRangeDlg = nullptr;
}

void CSearchRangeWnd::BuildControls()
{
  for (const ControlSpec& c : kControls) {
    const wxPoint pos = ConvertDialogToPixels(wxPoint(c.x, c.y));
    const wxSize size = ConvertDialogToPixels(wxSize(c.w, c.h));
    const int id = c.id ? c.id : wxID_ANY;
    const wxString text = ToWx(c.text);
    switch (c.kind) {
    case Kind::Static: new wxStaticText(this, id, text, pos, size, wxST_NO_AUTORESIZE); break;
    case Kind::Edit: new wxTextCtrl(this, id, text, pos, size); break;
    case Kind::Button: new wxButton(this, id, text, pos, size); break;
    // SetDefault only marks the Compute button; OnKey swallows Enter, so the key never presses it.
    case Kind::DefaultButton: (new wxButton(this, id, text, pos, size))->SetDefault(); break;
    case Kind::Mark: new wxButton(this, id, L"ⓘ", pos, size, wxBU_EXACTFIT | wxBORDER_NONE); break;
    case Kind::Chart:
      // wxBG_STYLE_PAINT goes with the wxAutoBufferedPaintDC in OnChartPaint, and
      // wxFULL_REPAINT_ON_RESIZE repaints the whole chart after a size change.
      m_pChart = new wxPanel(this, id, pos, size, wxFULL_REPAINT_ON_RESIZE);
      m_pChart->SetBackgroundStyle(wxBG_STYLE_PAINT);
      break;
    case Kind::Table:
      m_pTable = new wxTextCtrl(this, id, text, pos, size, wxTE_MULTILINE | wxTE_READONLY | wxVSCROLL | wxTE_DONTWRAP);
      // "ＭＳ ゴシック" 14 pixels high: the fixed-pitch CJK face keeps the columns.
      m_pTable->SetFont(FixedPitchWxFont(wxFontInfo(ReadableFontPoints(14))));
      break;
    }
  }
}

void CSearchRangeWnd::BindControls()
{
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Compute(); }, kRangeCompute);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCopyTable(); }, kRangeCopyTable);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCopyImage(); }, kRangeCopyImage);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowInfoHelp(HelpTitle(), HelpText(), this); }, kRangeInfo);
  m_pChart->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { OnChartPaint(); });
  // Clicks and moves pass chart-relative coordinates and the panel's current size to the base's
  // zoom logic. Skip lets the panel's default handling go on.
  m_pChart->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
    const wxSize size = m_pChart->GetClientSize();
    ClickZoom(e.GetX(), e.GetY(), size.x, size.y);
    e.Skip();
  });
  m_pChart->Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
    const wxSize size = m_pChart->GetClientSize();
    SetHotButton(ZoomButtonAt(e.GetX(), e.GetY(), size.x, size.y));
    e.Skip();
  });
  m_pChart->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& e) {
    SetHotButton(0);
    e.Skip();
  });
  m_pChart->Bind(wxEVT_MOUSEWHEEL, &CSearchRangeWnd::OnWheel, this);
  // A char hook sees keys before the focused edit does, so Escape and Enter are caught
  // dialog-wide.
  Bind(wxEVT_CHAR_HOOK, &CSearchRangeWnd::OnKey, this);
  // Closing destroys the window instead of hiding it, so the destructor unregisters it and the
  // next OpenSearchRange builds a fresh one.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
}

wxTextCtrl* CSearchRangeWnd::Edit(int id) const
{
  // The result is null for an unknown id or a control that is not a text edit; both callers then
  // fall back to the base class.
  return dynamic_cast<wxTextCtrl*>(FindWindow(id));
}

std::string CSearchRangeWnd::GetItemText(int id)
{
  if (wxTextCtrl* edit = Edit(id))
    return WxControlText(edit);
  return CSearchRangeDlg::GetItemText(id);
}

void CSearchRangeWnd::SetItemText(int id, const std::string& text)
{
  if (wxTextCtrl* edit = Edit(id))
    SetWxControlText(edit, text);
  else
    CSearchRangeDlg::SetItemText(id, text);
}

void CSearchRangeWnd::InvalidateAll()
{
  Refresh(false);
  InvalidateChart();
}

void CSearchRangeWnd::InvalidateChart()
{
  if (m_pChart)
    m_pChart->Refresh(false);
}

void CSearchRangeWnd::OnChartPaint()
{
  // The buffered DC is created before the size check, so a zero-sized panel still completes its
  // paint event.
  wxAutoBufferedPaintDC dc(m_pChart);
  const wxSize size = m_pChart->GetClientSize();
  if (size.x <= 0 || size.y <= 0)
    return;
  // The inner scope destroys the canvas before the context is deleted. If no context can be made,
  // nothing is drawn but the paint is still counted.
  if (wxGraphicsContext* gc = wxGraphicsContext::Create(dc)) {
    {
      WxSceneCanvas canvas(gc, nullptr);
      DrawRangeChart(canvas, size.x, size.y, true);
    }
    delete gc;
  }
  ++m_nChartPaints;
}

void CSearchRangeWnd::OnWheel(wxMouseEvent& e)
{
  // The helper keeps partial wheel deltas in m_nWheelSum and calls WheelZoom once per whole notch.
  ForEachWheelNotch(e, m_nWheelSum, [&](int notch) { WheelZoom(notch); });
}

void CSearchRangeWnd::OnKey(wxKeyEvent& e)
{
  const int key = e.GetKeyCode();
  if (key == WXK_ESCAPE) {
    Close();  // as the close box
    return;
  }
  // Consumed without Skip, so the default button is not pressed either.
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER)
    return;  // Enter presses no button
  e.Skip();
}

void CSearchRangeWnd::OnCopyTable()
{
  // The selection is saved, everything is copied, and then the old selection and scroll position
  // are restored, so copying leaves the user's selection as it was.
  long from = 0, to = 0;
  m_pTable->GetSelection(&from, &to);
  m_pTable->SelectAll();
  m_pTable->ShowPosition(m_pTable->GetInsertionPoint());
  m_pTable->Copy();
  m_pTable->SetSelection(from, to);
  m_pTable->ShowPosition(m_pTable->GetInsertionPoint());
}

wxBitmap CSearchRangeWnd::RenderCopyImage()
{
  const wxSize chart = m_pChart->GetClientSize();
  // The copy image is laid out from the chart panel's current client size, and it is drawn without
  // a sun image.
  const RangeCopyLayout layout = CopyImageLayout(chart.x, chart.y);
  return DrawSceneBitmap(layout.width, layout.height, nullptr,
                         [&](ISceneCanvas& canvas) { DrawCopyImage(canvas, layout); });
}

void CSearchRangeWnd::OnCopyImage()
{
  PutBitmapOnClipboard(RenderCopyImage());
}

CSearchRangeWnd* OpenSearchRange(wxWindow* mainFrame)
{
  // The cast gives null when nothing is registered or the registered window is of another class.
  // In both cases a new window is made.
  auto* wnd = dynamic_cast<CSearchRangeWnd*>(OpenWindows().m_pSearchRangeDlg);
  if (!wnd)
    wnd = new CSearchRangeWnd(mainFrame);
  wnd->Show();
  wnd->Raise();
  return wnd;
}
