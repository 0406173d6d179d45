#include "engine/ui/cancel_dlg.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/sizer.h>

#include "engine/busy_state.h"
#include "platform/repaint_pacing.h"
#include "platform/wx/first_show.h"
#include "platform/wx/wx_ui_services.h"

namespace {

WxCancelDialogs& TheWxCancelDialogs() {
  static WxCancelDialogs dialogs;
  return dialogs;
}

}  // namespace

CCancelDlg::CCancelDlg(wxWindow* parent, BusyState& busy, int* pnBusy)
    : wxDialog(parent, wxID_ANY, ToWx("計算中"), wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSTAY_ON_TOP),
      m_pnCancel(&busy.m_nCancel),
      m_pbCancelByEsc(&busy.m_bCancelByEsc),
      m_phWnd(&busy.m_hCancelDlg),
      m_pnBusy(pnBusy),
      m_ppDlg(&busy.m_pCancelDlg),
      m_timer(this, kBusyTimerId),
      m_showTimer(this, kShowTimerId) {
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxButton(this, IDC_STOP, ToWx("中止(&C)")), 0, wxALL | wxALIGN_CENTER, 16);
  SetSizerAndFit(sizer);
  // The title bar puts the window manager's buttons (up to four, each about
  // as wide as the bar is high) beside the caption: as narrow as its button
  // (117 pixels), the dialog showed "..." for "計算中".
  const wxSize title = GetTextExtent(GetTitle());
  const int width = 2 * title.x + 8 * title.y;
  if (GetClientSize().x < width) SetClientSize(width, GetClientSize().y);
  // Esc on the dialog stops the calculation, as the button does; OnCharHook
  // takes it first, to say that Esc stopped it.
  SetEscapeId(IDC_STOP);
  Bind(wxEVT_BUTTON, &CCancelDlg::OnStopButton, this, IDC_STOP);
  Bind(wxEVT_CHAR_HOOK, &CCancelDlg::OnCharHook, this);
  Bind(wxEVT_TIMER, &CCancelDlg::OnTimer, this, kBusyTimerId);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Show(); }, kShowTimerId);
  Bind(wxEVT_CLOSE_WINDOW, &CCancelDlg::OnClose, this);
  if (parent) {
    PlaceOnParent();
    m_parentRect = parent->GetRect();
  }
}

void CCancelDlg::PlaceOnParent() {
  // The lower right corner of the parent's client area, not its centre: the
  // refusal to close the main window while the calculation runs comes up
  // centred on it, and this dialog, kept on top, hid its text.
  // The dialog's own frame is not known before it is first on screen: the
  // parent's, drawn by the same window manager, stands for it.
  wxWindow* parent = GetParent();
  const wxPoint origin = parent->ClientToScreen(wxPoint(0, 0));
  const FrameMargins frame = FrameMarginsOf(parent);
  const wxSize outer = GetClientSize() + wxSize(frame.left + frame.right, frame.top + frame.bottom);
  const wxPoint end = origin + parent->GetClientSize() - wxSize(FromDIP(16), FromDIP(16));
  Move(std::max(origin.x, end.x - outer.x), std::max(origin.y, end.y - outer.y));
}

bool CCancelDlg::ParentInPlace() const { return GetParent() && GetParent()->GetRect() == m_parentRect; }

CCancelDlg::~CCancelDlg() {
  m_timer.Stop();
  m_showTimer.Stop();
  TheWxCancelDialogs().Forget(this);
  if (m_phWnd && *m_phWnd == this) *m_phWnd = nullptr;
  if (m_ppDlg && *m_ppDlg == this) *m_ppDlg = nullptr;
}

void CCancelDlg::Rebind(BusyState& busy, int* pnBusy) {
  m_pnCancel = &busy.m_nCancel;
  m_pbCancelByEsc = &busy.m_bCancelByEsc;
  m_phWnd = &busy.m_hCancelDlg;
  m_pnBusy = pnBusy;
  m_ppDlg = &busy.m_pCancelDlg;
  m_bClosing = false;
}

void CCancelDlg::OnInitDialog() {
  if (m_phWnd) *m_phWnd = this;
  if (m_ppDlg) *m_ppDlg = this;
  if (m_pnCancel) *m_pnCancel = 0;
  if (m_pnBusy) m_timer.Start(100);
}

void CCancelDlg::ShowSoon() {
  // Mapping the window asks the display server a dozen times; on a busy
  // machine each answer waits for a processor, and 2015 AB's run waited for
  // its dialog longer than it computed.
  m_showTimer.StartOnce(static_cast<int>(kUnnoticedStart.count()));
}

void CCancelDlg::OnStopButton(wxCommandEvent&) {
  if (m_pnCancel) *m_pnCancel = 1;
  CloseDialog();
}

void CCancelDlg::StopByEsc() {
  if (m_pbCancelByEsc) *m_pbCancelByEsc = true;
  wxCommandEvent click(wxEVT_BUTTON, IDC_STOP);
  OnStopButton(click);
}

void CCancelDlg::OnCharHook(wxKeyEvent& event) {
  // Esc is taken here, before the dialog turns it into a click of its
  // button: the log then says which of the two stopped the calculation.
  if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
    StopByEsc();
    return;
  }
  // A dialog keeps its keys from its parent: hand the others to the main
  // window, which runs the active view's menu keys (Ctrl+W while the
  // calculation runs), so that they work with the focus here too.
  event.Skip();
  if (event.GetKeyCode() == WXK_ESCAPE || !GetParent()) return;
  wxKeyEvent forwarded(event);
  forwarded.SetEventObject(GetParent());
  if (GetParent()->ProcessWindowEvent(forwarded)) event.Skip(false);
}

void CCancelDlg::OnTimer(wxTimerEvent& event) {
  if (event.GetId() == kBusyTimerId && m_pnBusy && *m_pnBusy == 0) {
    m_timer.Stop();
    CloseDialog();
    return;
  }
  event.Skip();
}

void CCancelDlg::OnClose(wxCloseEvent&) { CloseDialog(); }

void CCancelDlg::CloseDialog() {
  if (m_bClosing) return;
  m_bClosing = true;
  m_timer.Stop();
  m_showTimer.Stop();
  // The engine waits for the handle to clear: clear it now, not when the
  // window is finally deleted at idle time.
  TheWxCancelDialogs().Forget(this);
  if (m_phWnd && *m_phWnd == this) *m_phWnd = nullptr;
  if (m_ppDlg && *m_ppDlg == this) *m_ppDlg = nullptr;
  Hide();
  if (!TheWxCancelDialogs().Keep(this)) {
    Destroy();
    return;
  }
  // A kept dialog outlives its run, and the engine of the run may go with
  // its view before the dialog is shown again or destroyed: it holds no
  // pointer into that engine until the next run rebinds it.
  m_pnCancel = nullptr;
  m_pbCancelByEsc = nullptr;
  m_phWnd = nullptr;
  m_pnBusy = nullptr;
  m_ppDlg = nullptr;
}

void WxCancelDialogs::Forget(CCancelDlg* dlg) {
  m_live.erase(dlg);
  if (m_pKept == dlg) m_pKept = nullptr;
}

bool WxCancelDialogs::Keep(CCancelDlg* dlg) {
  if (m_pKept || !dlg->GetParent() || dlg->GetParent()->IsBeingDeleted()) return false;
  m_pKept = dlg;
  return true;
}

CCancelDlg* WxCancelDialogs::TakeKept(wxWindow* parent) {
  CCancelDlg* dlg = m_pKept;
  m_pKept = nullptr;
  if (dlg && dlg->GetParent() == parent && dlg->ParentInPlace()) return dlg;
  if (dlg) dlg->Destroy();
  return nullptr;
}

void WxCancelDialogs::Open(BusyState& busy, int* pnBusy) {
  wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
  CCancelDlg* dlg = TakeKept(parent);
  if (dlg) {
    // Kept only while the parent stands where it stood: the dialog comes
    // up where it was placed, and placing it again would only ask the
    // display server for the parent's monitor and work area (a dozen round
    // trips, each a wait on a busy machine).
    dlg->Rebind(busy, pnBusy);
  } else {
    dlg = new CCancelDlg(parent, busy, pnBusy);
  }
  m_live.insert(dlg);
  dlg->OnInitDialog();
  dlg->ShowSoon();
}

void WxCancelDialogs::PostClose(BusyState&, void* hDlg) {
  if (!IsLiveWindow(hDlg)) return;
  static_cast<CCancelDlg*>(hDlg)->CloseDialog();
}

bool WxCancelDialogs::IsLiveWindow(void* hDlg) const { return hDlg && m_live.count(hDlg) != 0; }

bool CancelByKey(BusyState& busy) {
  if (!busy.m_bBusy) return false;
  busy.m_bCancelByEsc = true;
  if (CCancelDlg* dlg = busy.m_pCancelDlg; dlg && TheWxCancelDialogs().IsLiveWindow(dlg))
    dlg->StopByEsc();
  else
    busy.m_nCancel = 1;
  return true;
}

void InstallCancelDialogs() { SetCancelDialogs(&TheWxCancelDialogs()); }
