/*
 * Hosts CMagCurveDlg's logic in a wxWidgets tool dialog. It builds every control from a table in
 * dialog units onto a single panel, which also paints the plot. Control, spin, timer, mouse and
 * key events are routed to the CMagCurveDlg handlers, and the item accessors work by finding
 * controls by id on that panel. Painting clips the plot to the band at the top and draws the law
 * formula inside the rectangle of a hidden static. A user close only hides the window, and
 * OpenMagCurve reuses the window the registry holds.
 */
#include "views/ui/mag_curve_wnd.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/clipbrd.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "app/registry/window_registry.h"
#include "data/ui/info_help.h"
#include "data/ui/info_mark.h"
#include "platform/app_services.h"
#include "platform/wx/hand_cursor.h"
#include "platform/wx/wx_controls.h"
#include "platform/wx/wx_ui_services.h"
#include "views/ui/mag_curve_help.h"
#include "views/ui/tool_window_place.h"
#include "views/ui/wx_scene_canvas.h"

namespace {

constexpr int kDefaultX = 430;
constexpr int kDefaultY = 420;

// The Hidden kinds are created and then hidden; the formula static supplies the rectangle that
// OnPaint draws the formula into.
enum class Kind { Group, Radio, Static, Edit, Spin, Check, Button, Mark, HiddenStatic, HiddenEdit };

// The controls in dialog units (template 182: 500 x 350).
struct ControlSpec {
  // 0 gives a control created with wxID_ANY, which Item cannot look up.
  int id;
  Kind kind;
  const char* text;
  int x, y, w, h;
};

// The first Radio entry starts the radio group, so the two law radios belong to one group only
// while no other radio comes before them.
const ControlSpec kControls[] = {
    {kMagParamGroup, Kind::Group, "光度パラメータ", 4, 216, 492, 130},
    {kMagKindGroup, Kind::Group, "天体の種類", 10, 227, 84, 44},
    {kMagLawComet, Kind::Radio, "彗星(&C)", 16, 240, 60, 11},
    {kMagLawAsteroid, Kind::Radio, "小惑星(&M)", 16, 254, 60, 11},
    {kMagInfoKind, Kind::Mark, "", 78, 239, 11, 11},
    {0, Kind::Static, "H:", 102, 233, 16, 10},
    {kMagHEdit, Kind::Edit, "", 120, 230, 46, 14},
    {kMagSpinH, Kind::Spin, "", 167, 230, 10, 14},
    {kMagFixH, Kind::Check, "Hを固定(&J)", 210, 232, 70, 11},
    {kMagInfoLaw, Kind::Mark, "", 282, 231, 11, 11},
    {kMagSlopeLabel, Kind::Static, "K/G:", 102, 250, 18, 10},
    {kMagSlopeEdit, Kind::Edit, "", 120, 247, 46, 14},
    {kMagSpinSlope, Kind::Spin, "", 167, 247, 10, 14},
    {kMagFixSlope, Kind::Check, "K/Gを固定(&X)", 210, 249, 70, 11},
    {0, Kind::Static, "RMS:", 102, 267, 18, 10},
    {kMagRmsEdit, Kind::Edit, "", 120, 264, 46, 14},
    {kMagRecommend, Kind::Static, "", 210, 267, 186, 10},
    {kMagFit, Kind::Button, "フィット(&F)", 400, 228, 88, 15},
    {kMagCopy, Kind::Button, "コピー(&P)", 400, 246, 88, 15},
    {kMagToEphemeris, Kind::Button, "位置推算へ(&A)", 400, 264, 88, 15},
    {kMagZoomNow, Kind::Button, "現在へズーム(&Z)", 400, 282, 88, 15},
    {kMagCompare, Kind::Check, "回帰ごとに比較(&R)", 10, 284, 86, 11},
    {kMagInfoCompare, Kind::Mark, "", 97, 284, 11, 11},
    {kMagUseRejected, Kind::Check, "リジェクトも使う(&U)", 114, 284, 86, 11},
    {kMagUseNuclear, Kind::Check, "核光度も使う(&N)", 204, 284, 76, 11},
    {kMagInfoUsed, Kind::Mark, "", 281, 284, 11, 11},
    {kMagShowObservations, Kind::Check, "観測データ(&O)", 298, 284, 80, 11},
    {kMagNucleusValue, Kind::Static, "", 10, 300, 120, 10},
    {kMagInfoNucleus, Kind::Mark, "", 131, 299, 11, 11},
    {kMagNucleusNote, Kind::Static, "", 146, 300, 250, 10},
    {kMagFormula, Kind::HiddenStatic, "", 10, 314, 386, 24},
    {kMagMessageEdit, Kind::HiddenEdit, "", 400, 330, 10, 10},
};

// Yields null when the registry holds no window or holds one of another type.
CMagCurveWnd* MagCurveWindow()
{
  return dynamic_cast<CMagCurveWnd*>(OpenWindows().m_pMagCurveDlg);
}

} // namespace

// The order matters: the canvas must exist before the controls are made on it, the controls must
// exist before OnInitDialog fills them, and placement comes last.
CMagCurveWnd::CMagCurveWnd(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, ToWx(kMagCurveTitle), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxFRAME_TOOL_WINDOW)
{
  SetClientSize(ConvertDialogToPixels(wxSize(500, 350)));
  m_pCanvas = new wxPanel(this, wxID_ANY, wxPoint(0, 0), GetClientSize(), wxTAB_TRAVERSAL);
  // This background style is needed for the wxAutoBufferedPaintDC used in OnPaint.
  m_pCanvas->SetBackgroundStyle(wxBG_STYLE_PAINT);
  BuildControls();
  BindControls();
  CMagCurveDlg::OnInitDialog();
  PlaceToolWindow(this, "MAGCURVE", kDefaultX, kDefaultY);
}

CMagCurveWnd::~CMagCurveWnd()
{
  // The timer is stopped first, so no tick reaches an object being destroyed.
  m_apparitionTimer.Stop();
  ForgetToolWindowPlace("MAGCURVE");
}

void CMagCurveWnd::BuildControls()
{
  bool bFirstRadio = true;
  for (const ControlSpec& c : kControls) {
    const wxPoint pos = ConvertDialogToPixels(wxPoint(c.x, c.y));
    const wxSize size = ConvertDialogToPixels(wxSize(c.w, c.h));
    const int id = c.id ? c.id : wxID_ANY;
    const wxString text = ToWx(c.text);
    switch (c.kind) {
    case Kind::Group: new wxStaticBox(m_pCanvas, id, text, pos, size); break;
    case Kind::Radio:
      // Only the first radio gets wxRB_GROUP, which starts the group that the following radio
      // joins.
      new wxRadioButton(m_pCanvas, id, text, pos, size, bFirstRadio ? wxRB_GROUP : 0);
      bFirstRadio = false;
      break;
    case Kind::Static: new wxStaticText(m_pCanvas, id, text, pos, size, wxST_NO_AUTORESIZE); break;
    case Kind::Edit: new wxTextCtrl(m_pCanvas, id, text, pos, size, wxTE_PROCESS_ENTER); break;
    case Kind::Spin: {
      // GTK's arrows need their own size ("-" and "+" side by side),
      // centred on the edit's row.
      auto* spin = new wxSpinButton(m_pCanvas, id, pos, wxDefaultSize, wxSP_HORIZONTAL);
      // The arrows keep their natural size and are centred on the edit's row.
      spin->Move(pos.x, pos.y + (size.y - spin->GetBestSize().y) / 2);
      spin->SetRange(-1000, 1000);
      // Every spin event is vetoed, so the position stays at 0 and only the direction of each step
      // matters.
      spin->SetValue(0);
      break;
    }
    case Kind::Check: new wxCheckBox(m_pCanvas, id, text, pos, size); break;
    case Kind::Button: new wxButton(m_pCanvas, id, text, pos, size); break;
    case Kind::Mark: new CInfoMark(m_pCanvas, id, pos, size); break;
    case Kind::HiddenStatic: (new wxStaticText(m_pCanvas, id, text, pos, size))->Hide(); break;
    case Kind::HiddenEdit: (new wxTextCtrl(m_pCanvas, id, text, pos, size))->Hide(); break;
    }
  }
}

void CMagCurveWnd::BindControls()
{
  m_pCanvas->Bind(wxEVT_PAINT, [this](wxPaintEvent&) { OnPaint(); });
  // Command events from the canvas controls travel up to the dialog, so they are bound here by id.
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnCometLaw(); }, kMagLawComet);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnAsteroidLaw(); }, kMagLawAsteroid);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnFit(); }, kMagFit);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCopy(); }, kMagCopy);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnSendToEphemeris(); }, kMagToEphemeris);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnZoomToNow(); }, kMagZoomNow);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnFixH(); }, kMagFixH);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnFixSlope(); }, kMagFixSlope);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnUseRejected(); }, kMagUseRejected);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnUseNuclear(); }, kMagUseNuclear);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnShowObservations(); }, kMagShowObservations);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnCompareApparitions(); }, kMagCompare);
  m_apparitionTimer.SetOwner(this);
  // The timer was given this window as its owner just above, so its ticks arrive here as
  // OnTimer(1).
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTimer(1); }, m_apparitionTimer.GetId());
  // The arrows keep no position of their own: up raises the value, down lowers it.
  for (const int id : {kMagSpinH, kMagSpinSlope}) {
    // Up is passed as -1 and down as +1. Shift, read from the keyboard state, goes to the handler
    // with the step.
    auto step = [this, id](wxSpinEvent& e, int delta) {
      const bool bShift = wxGetKeyState(WXK_SHIFT);
      if (id == kMagSpinH)
        OnDeltaPosH(delta, bShift);
      else
        OnDeltaPosSlope(delta, bShift);
      e.Veto();
    };
    Bind(wxEVT_SPIN_UP, [step](wxSpinEvent& e) { step(e, -1); }, id);
    Bind(wxEVT_SPIN_DOWN, [step](wxSpinEvent& e) { step(e, 1); }, id);
  }
  // Each info mark's button event opens its help topic, using the id the help table assigns to it.
  for (const MagCurveHelpTopic& topic : kMagCurveHelp)
    Bind(wxEVT_BUTTON, [this, &topic](wxCommandEvent&) { ShowInfoHelp(topic.title, topic.text, this); },
         topic.markId);
  BindMouse();
  // A char hook sees Escape, Enter and Ctrl+C before the focused control does.
  Bind(wxEVT_CHAR_HOOK, &CMagCurveWnd::OnKey, this);
  // Closing hides the window: its object and law stay for the next opening.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& e) {
    // A close that can be vetoed, such as the user's, only hides the window; a forced close
    // destroys it.
    if (e.CanVeto())
      Hide();
    else
      Destroy();
  });
  Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& e) {
    // Skip lets the default handling run as well; the full refresh then repaints in the new
    // colours.
    e.Skip();
    Refresh(true);
  });
}

void CMagCurveWnd::BindMouse()
{
  for (const auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_LEFT_UP, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP,
                          wxEVT_MOTION, wxEVT_LEAVE_WINDOW})
    m_pCanvas->Bind(type, &CMagCurveWnd::OnMouse, this);
  m_pCanvas->Bind(wxEVT_MOUSEWHEEL, &CMagCurveWnd::OnWheel, this);
  // Losing the capture ends the gesture and resets the cursor.
  m_pCanvas->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
    OnCaptureChanged();
    ShowCursor(MagCursor::Default);
  });
}

// A press returns whether its gesture needs the mouse captured. The capture is then taken, or
// released once no gesture is running, so drags keep working outside the canvas.
void CMagCurveWnd::OnMouse(wxMouseEvent& e)
{
  const int x = e.GetX(), y = e.GetY();
  const wxEventType type = e.GetEventType();
  bool bCapture = false;
  // A second click of a double click is another press.
  if (type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK) {
    bCapture = OnLButtonDown(x, y);
  } else if (type == wxEVT_RIGHT_DOWN) {
    bCapture = OnRButtonDown(x, y);
  } else if (type == wxEVT_LEFT_UP) {
    OnLButtonUp();
  } else if (type == wxEVT_RIGHT_UP) {
    OnRButtonUp();
  } else if (type == wxEVT_MOTION) {
    // Motion with no gesture running is left to default handling.
    if (AnyGesture())
      OnMouseMove(x, y);
    else
      e.Skip();
  }
  if (bCapture && !m_pCanvas->HasCapture())
    m_pCanvas->CaptureMouse();
  else if (!AnyGesture() && m_pCanvas->HasCapture())
    m_pCanvas->ReleaseMouse();
  // Leaving the canvas resets the cursor unless a gesture is still running.
  ShowCursor(type == wxEVT_LEAVE_WINDOW && !AnyGesture() ? MagCursor::Default : CursorAt(x, y));
}

void CMagCurveWnd::OnWheel(wxMouseEvent& e)
{
  // Rotation is scaled to 120 units per notch; for example, a delta of 120 and a rotation of 240
  // give 240. A delta of 0 falls back to 120 so there is no division by zero.
  const int notch = e.GetWheelDelta() > 0 ? e.GetWheelDelta() : 120;
  const double delta = 120.0 * e.GetWheelRotation() / notch;
  // Horizontal wheels, and vertical ones the plot does not use, are passed on.
  if (e.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL || !OnMouseWheel(delta, e.ShiftDown(), e.GetX(), e.GetY()))
    e.Skip();
}

void CMagCurveWnd::ShowCursor(MagCursor cursor)
{
  // The last cursor is cached, so repeated motion does not reset the same cursor.
  if (cursor == m_cursor)
    return;
  m_cursor = cursor;
  if (cursor == MagCursor::Pan)
    m_pCanvas->SetCursor(GetHandCursor());
  else if (cursor == MagCursor::Hand)
    m_pCanvas->SetCursor(wxCursor(wxCURSOR_HAND));
  else
    m_pCanvas->SetCursor(wxNullCursor);
}

// Returns null before the canvas exists and for ids not on it, so every accessor below does
// nothing, or returns empty, false or 0, for such ids.
wxWindow* CMagCurveWnd::Item(int id) const
{
  return m_pCanvas ? m_pCanvas->FindWindow(id) : nullptr;
}

bool CMagCurveWnd::HasItem(int id) const
{
  return Item(id) != nullptr;
}

std::string CMagCurveWnd::GetItemText(int id)
{
  if (auto* edit = dynamic_cast<wxTextCtrl*>(Item(id)))
    return edit->GetValue().utf8_string();
  if (wxWindow* w = Item(id))
    return w->GetLabel().utf8_string();
  return {};
}

void CMagCurveWnd::SetItemText(int id, const std::string& text)
{
  if (auto* edit = dynamic_cast<wxTextCtrl*>(Item(id))) {
    // ChangeValue does not send a text event, so filling an edit from code starts no handler.
    edit->ChangeValue(ToWx(text));
  } else if (wxWindow* w = Item(id)) {
    // The label is set only when it changes.
    if (w->GetLabel() != ToWx(text))
      w->SetLabel(ToWx(text));
  }
}

int CMagCurveWnd::IsChecked(int id)
{
  if (auto* box = dynamic_cast<wxCheckBox*>(Item(id)))
    return box->GetValue() ? 1 : 0;
  if (auto* radio = dynamic_cast<wxRadioButton*>(Item(id)))
    return radio->GetValue() ? 1 : 0;
  return 0;
}

void CMagCurveWnd::SetCheck(int id, int checked)
{
  if (auto* box = dynamic_cast<wxCheckBox*>(Item(id)))
    box->SetValue(checked != 0);
  else if (auto* radio = dynamic_cast<wxRadioButton*>(Item(id)); radio && checked)
    radio->SetValue(true);
}

void CMagCurveWnd::EnableItem(int id, bool enable)
{
  EnableWxControl(Item(id), enable);
}

bool CMagCurveWnd::IsItemEnabled(int id)
{
  return WxControlEnabled(Item(id)) == 1;
}

void CMagCurveWnd::ShowItem(int id, bool show)
{
  ShowWxControl(Item(id), show);
}

bool CMagCurveWnd::IsItemVisible(int id)
{
  return WxControlShown(Item(id)) == 1;
}

void CMagCurveWnd::SetReadOnly(int id, bool readOnly)
{
  if (auto* edit = dynamic_cast<wxTextCtrl*>(Item(id)))
    edit->SetEditable(!readOnly);
}

bool CMagCurveWnd::IsReadOnly(int id)
{
  auto* edit = dynamic_cast<wxTextCtrl*>(Item(id));
  // Any id that is not an edit reports false.
  return edit && !edit->IsEditable();
}

bool CMagCurveWnd::ItemRect(int id, SceneRect& rect) const
{
  const wxWindow* w = Item(id);
  if (!w)
    return false;
  const wxRect r = w->GetRect();
  // The rectangle is in canvas coordinates, the same space that OnPaint draws in.
  rect = {static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
          static_cast<float>(r.height)};
  return true;
}

void CMagCurveWnd::ClientSize(int& w, int& h) const
{
  m_pCanvas->GetClientSize(&w, &h);
}

void CMagCurveWnd::RestartApparitionTimer()
{
  // A one-shot timer of 500 ms: each call restarts the wait, so only the last of several quick
  // calls fires.
  m_apparitionTimer.StartOnce(500);
}

CDetermination* CMagCurveWnd::Determination() { return CurrentDetermination(); }

void CMagCurveWnd::KillApparitionTimer()
{
  m_apparitionTimer.Stop();
}

void CMagCurveWnd::Invalidate()
{
  if (m_pCanvas)
    m_pCanvas->Refresh(false);
}

void CMagCurveWnd::InvalidatePlot(int bFormula)
{
  int w = 0, h = 0;
  ClientSize(w, h);
  MagPlotLayout L;
  GetPlotLayout(w, h, L);
  // Repaints only the plot band, from the top down to ceil(dBand), and the formula area when
  // asked.
  m_pCanvas->RefreshRect(wxRect(0, 0, w, static_cast<int>(std::ceil(L.dBand))), false);
  SceneRect r;
  if (bFormula && ItemRect(kMagFormula, r))
    m_pCanvas->RefreshRect(wxRect(static_cast<int>(r.x), static_cast<int>(r.y), static_cast<int>(r.w),
                                  static_cast<int>(r.h)),
                           false);
}

void CMagCurveWnd::OnPaint()
{
  wxAutoBufferedPaintDC dc(m_pCanvas);
  int w = 0, h = 0;
  ClientSize(w, h);
  dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  // The whole canvas is cleared to the button face colour before the plot is drawn.
  dc.Clear();
  if (w <= 0 || h <= 0)
    return;
  wxGraphicsContext* gc = wxGraphicsContext::Create(dc);
  if (!gc)
    return;
  {
    WxSceneCanvas canvas(gc, nullptr);
    MagPlotLayout L;
    GetPlotLayout(w, h, L);
    // The band is clamped to [0, h], so the clip never extends past the canvas.
    const float band = static_cast<float>(std::clamp(L.dBand, 0.0, static_cast<double>(h)));
    canvas.PushState();
    canvas.ClipRect({0, 0, static_cast<float>(w), band});
    DrawPlot(canvas, w, h, 0);
    canvas.PopState();
    SceneRect r;
    // The formula is drawn only when its rectangle is larger than 20 by 10 pixels.
    if (ItemRect(kMagFormula, r) && r.w > 20 && r.h > 10)
      DrawLawFormula(canvas, r.x, r.y, r.w, r.h, 0xFF1E1812);
  }
  delete gc;
}

wxBitmap CMagCurveWnd::RenderCopy()
{
  int w = 0, h = 0;
  ClientSize(w, h);
  MagPlotLayout L;
  GetPlotLayout(w, h, L);
  // The band height is truncated to whole pixels; the bitmap has the client width and a black
  // background, and the plot is drawn in mode 1.
  const int band = static_cast<int>(L.dBand);
  if (w <= 0 || band <= 0)
    return wxNullBitmap;
  wxBitmap bmp(w, band, 24);
  wxMemoryDC dc(bmp);
  dc.SetBackground(*wxBLACK_BRUSH);
  dc.Clear();
  if (wxGraphicsContext* gc = wxGraphicsContext::Create(dc)) {
    WxSceneCanvas canvas(gc, nullptr);
    DrawPlot(canvas, w, band, 1);
    delete gc;
  }
  // The bitmap is deselected before it is returned, so the memory DC no longer holds it.
  dc.SelectObject(wxNullBitmap);
  return bmp;
}

void CMagCurveWnd::OnCopy()
{
  const wxBitmap bmp = RenderCopy();
  if (!bmp.IsOk() || !wxTheClipboard->Open())
    return;
  // The clipboard takes ownership of the data object.
  wxTheClipboard->SetData(new wxBitmapDataObject(bmp));
  wxTheClipboard->Close();
}

void CMagCurveWnd::OnKey(wxKeyEvent& e)
{
  const int key = e.GetKeyCode();
  if (key == WXK_ESCAPE) {
    Hide();
    return;
  }
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    const wxWindow* focus = FindFocus();
    // Enter runs a fit only from the H or slope edit; elsewhere it is swallowed.
    if (focus && (focus == Item(kMagHEdit) || focus == Item(kMagSlopeEdit)))
      OnFit();
    return;  // never closes the window nor presses a button
  }
  if (e.ControlDown() && (key == 'C' || key == 'c')) {
    OnCopy();
    return;
  }
  // Every other key goes on to the focused control.
  e.Skip();
}

// Makes the window only when the registry holds none, then shows it and brings it to the front.
CMagCurveWnd* OpenMagCurve(wxWindow* mainFrame)
{
  CMagCurveWnd* wnd = MagCurveWindow();
  if (!wnd)
    wnd = new CMagCurveWnd(mainFrame);
  wnd->Show();
  wnd->Raise();
  return wnd;
}
