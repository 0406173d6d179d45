/*
 * The MDI main frame. Create builds the menu bar, tool bar, status bar and accelerators, and binds
 * each command through the tables below. Form commands open or activate function views. Tool
 * commands run the openers kept in a static map. Update-UI handlers enable commands by the kind of
 * the visible function view. Create reads the openers once, so RegisterToolWindowCommand must be
 * called before it. The normal-state rectangle is tracked from size and move events, corrected by
 * the corner the window manager reports, and written out on close. A timer polls the lock keys for
 * the status bar.
 */
#include "app/main_frame.h"

#include <algorithm>
#include <map>

#include <wx/display.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include "app/app_menus.h"
#include "app/busy_close.h"
#include "app/child_frame.h"
#include "app/ephemeris_download.h"
#include "app/form_template.h"
#include "app/form_view.h"
#include "app/frame_keys.h"
#include "app/idle_dialogs.h"
#include "app/location_dlg.h"
#include "app/option_sheet.h"
#include "app/registry/window_registry.h"
#include "app/scan_lock.h"
#include "app/tessarune_wx_app.h"
#include "app/toolbar_images.h"
#include "data/oplog_cleanup.h"
#include "engine/ui/dbg_dlg.h"
#include "platform/app_services.h"
#include "platform/ui_services.h"
#include "platform/wx/first_show.h"
#include "platform/wx/lock_keys.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_strings.h"

wxIMPLEMENT_DYNAMIC_CLASS(CMainFrame, wxDocMDIParentFrame);

namespace {

// Commands that only a view handles: disabled when no view takes them.
constexpr int kViewCommands[] = {
    ID_OPEN_OBS_FILE, ID_FETCH_MPC_OBS, ID_FETCH_NEOCP_OBS, ID_SAVE_RESULT, ID_REDO_CALC, ID_MP_DIS_GRAPH,
    ID_FORECAST, ID_VARIATION_AMOUNTS, ID_NEOCP_SCAN, ID_FIND_ORB, wxID_CUT, wxID_COPY, wxID_PASTE,
};
// Commands that open function views. Each is enabled by the form rule for the visible view, and
// ID_EPHEMERIDES gets its own handler.
constexpr int kFormCommands[] = {ID_DETERMINATION, ID_MOVE_EPOCH, ID_EPHEMERIDES, ID_EPH_LIST,
                                 ID_WHOIS_OBS,     ID_VAISALA,    ID_CHECKING};
// Tool commands whose enabling also depends on the visible function view. ID_SEARCH_RANGE is in
// kAlwaysEnabled instead, so no view can disable it.
constexpr int kToolCommands[] = {ID_ORBIT_VIEW, ID_GLOBE, ID_MAG_CURVE, ID_VISIBILITY_CHART};
// Commands of the tool windows, which arrive with their own subsystems and
// register their openers; until then a command stays disabled.
constexpr int kQuietCommands[] = {ID_ORBIT_VIEW,  ID_GLOBE,           ID_MAG_CURVE,     ID_VISIBILITY_CHART,
                                  ID_SEARCH_RANGE, ID_OPLOG_MANAGER};
// These are enabled whatever view is shown. The exceptions are ID_SEARCH_RANGE and
// ID_OPLOG_MANAGER, which wait for a registered opener.
constexpr int kAlwaysEnabled[] = {ID_SEARCH_RANGE,  ID_LOCATION,       ID_OPTIONS,   ID_OPTIONS_TOOLBAR,
                                  ID_OPLOG_MANAGER, ID_RESET_POSITIONS, ID_GET_JPL_EPH, ID_UPDATE_STATION_CODES,
                                  ID_CONVERSION_DLG, ID_DEBUG_DLG,     ID_OAA_EPH_OUTPUT, ID_APP_EXIT};

// The lock-key indicators are polled four times a second.
constexpr int kIndicatorMillis = 250;

PixelRect FromWx(const wxRect& r)
{
  return {r.x, r.y, r.width, r.height};
}

CFormView* ActiveViewOf(const CChildFrame* frame)
{
  return frame ? frame->GetFormView() : nullptr;
}

std::map<int, ToolWindowCommand>& ToolWindowCommands()
{
  // A function-local static, so that registrations made in main before wxEntry find the map
  // already constructed.
  static std::map<int, ToolWindowCommand> commands;
  return commands;
}

EphemerisFill& RegisteredEphemerisFill()
{
  static EphemerisFill fill;
  return fill;
}

} // namespace

void RegisterEphemerisFill(EphemerisFill fill)
{
  RegisteredEphemerisFill() = std::move(fill);
}

void FillEphemeridesFromCurrentOrbit()
{
  // An empty std::function tests false, so with nothing registered the call does nothing.
  if (const EphemerisFill& fill = RegisteredEphemerisFill())
    fill();
}

void RegisterToolWindowCommand(int id, ToolWindowCommand open)
{
  // A second registration for the same id replaces the first.
  ToolWindowCommands()[id] = std::move(open);
}

const ToolWindowCommand* FindToolWindowCommand(int id)
{
  const auto it = ToolWindowCommands().find(id);
  // The pointer refers into the static map. A std::map keeps element addresses stable across later
  // insertions, so the lambdas bound in Create can hold it.
  return it == ToolWindowCommands().end() ? nullptr : &it->second;
}

bool CMainFrame::Create(wxDocManager* manager)
{
  if (!wxDocMDIParentFrame::Create(manager, nullptr, wxID_ANY, ToWx(AppText::kMainTitle), wxPoint(0, 0),
                                   wxSize(800, 600), wxDEFAULT_FRAME_STYLE))
    return false;
  // Bound after the document frame's own close handler, so it runs first.
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);

  SetMenuBar(BuildMenuBar(kMainMenu));
  BuildToolBar();
  BuildStatusBar();
  // Without both bars, creation fails and the caller gets false.
  if (!GetToolBar() || !GetStatusBar())
    return false;

  wxAcceleratorEntry keys[] = {
      {wxACCEL_CTRL, 'N', wxID_NEW},
      {wxACCEL_CTRL, 'O', wxID_OPEN},
      {wxACCEL_CTRL, 'S', wxID_SAVE},
      {wxACCEL_CTRL, 'P', wxID_PRINT},
  };
  SetAcceleratorTable(wxAcceleratorTable(std::size(keys), keys));

  for (int id : kFormCommands) {
    if (id == ID_EPHEMERIDES)
      Bind(wxEVT_MENU, &CMainFrame::OnEphemerides, this, id);
    else
      Bind(wxEVT_MENU, &CMainFrame::OnFunctionViewCommand, this, id);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateFormRule, this, id);
  }
  for (int id : kToolCommands)
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateToolRule, this, id);
  for (int id : kQuietCommands) {
    // The opener is looked up once, here. An opener that exists at this point is called directly,
    // with this frame as the main frame.
    if (const ToolWindowCommand* open = FindToolWindowCommand(id))
      Bind(wxEVT_MENU, [this, open](wxCommandEvent&) { (*open)(this); }, id);
    else
      Bind(wxEVT_MENU, &CMainFrame::OnQuietCommand, this, id);
  }
  for (int id : kAlwaysEnabled)
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateEnabled, this, id);
  for (int id : kViewCommands)
    Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateDisabled, this, id);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { Close(); }, ID_APP_EXIT);
  Bind(wxEVT_MENU, &CMainFrame::OnResetPositions, this, ID_RESET_POSITIONS);
  Bind(wxEVT_MENU, &CMainFrame::OnUpdateStationCodes, this, ID_UPDATE_STATION_CODES);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { RunPlanetaryDownloadDialog(this); }, ID_GET_JPL_EPH);
  for (int id : {ID_OPTIONS, ID_OPTIONS_TOOLBAR})
    Bind(wxEVT_MENU, [this](wxCommandEvent&) { RunOptionSheet(this); }, id);
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { RunLocationDialog(this); }, ID_LOCATION);
  Bind(wxEVT_MENU, &CMainFrame::OnConversionDialog, this, ID_CONVERSION_DLG);
  Bind(wxEVT_MENU, &CMainFrame::OnOaaEphOutput, this, ID_OAA_EPH_OUTPUT);
  Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { RunDbgDialog(this, [] { return OpenWindows().m_calculation.Session(); }); },
      ID_DEBUG_DLG);
  Bind(wxEVT_MENU, &CMainFrame::OnToggleToolBar, this, ID_VIEW_TOOLBAR);
  Bind(wxEVT_MENU, &CMainFrame::OnToggleStatusBar, this, ID_VIEW_STATUS_BAR);
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateToolBarCheck, this, ID_VIEW_TOOLBAR);
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateStatusBarCheck, this, ID_VIEW_STATUS_BAR);
  // Keys of the active view that reach the frame itself (no control has the focus).
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    // The active child may be no CChildFrame. The cast then gives null, and HandleFrameKey then
    // handles Escape alone.
    if (!HandleFrameKey(dynamic_cast<CChildFrame*>(GetActiveChild()), e))
      e.Skip();
  });
  Bind(wxEVT_SIZE, [this](wxSizeEvent& e) { OnSizeOrMove(); e.Skip(); });
  Bind(wxEVT_MOVE, [this](wxMoveEvent& e) { OnSizeOrMove(); e.Skip(); });
  // The toolkit turns the window manager's report of the window's place into
  // the frame's corner with frame sizes it keeps for all windows of one kind
  // of frame: another window's (none, for one the manager has not framed)
  // made it the client's corner, a title bar lower, and the next start put
  // the window there. The corner of this frame's own frame follows.
  WatchFrameCorner(this, [this](const wxPoint& corner) {
    // The toolkit's position is paired with the reported corner, so OnSizeOrMove can tell whether
    // the program has moved the window since.
    m_reportedCorner = {GetPosition(), corner};
    OnSizeOrMove();
  });

  m_indicatorTimer.SetOwner(this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { UpdateIndicators(); });
  m_indicatorTimer.Start(kIndicatorMillis);
  return true;
}

void CMainFrame::BuildToolBar()
{
  wxToolBar* bar = CreateToolBar(wxTB_FLAT | wxTB_HORIZONTAL | wxTB_TOP | wxTB_DOCKABLE);
  if (!bar)
    return;
  bar->SetToolBitmapSize(wxSize(16, 15));
  for (int id : kToolbarButtons) {
    // A zero id in the button table marks a separator.
    if (id == 0) {
      bar->AddSeparator();
      continue;
    }
    bar->AddTool(id, wxString(), ToolbarImage(id), CommandTooltip(id));
    bar->SetToolLongHelp(id, CommandPrompt(id));
  }
  bar->Realize();
}

void CMainFrame::BuildStatusBar()
{
  wxStatusBar* bar = CreateStatusBar(5);
  if (!bar)
    return;
  // Pane 0 stretches (-1) and takes what is left. Panes 1 to 4 hold the indicators.
  int widths[5] = {-1, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i)
    widths[i + 1] = std::max(GetTextExtent(ToWx(AppText::kIndicators[i])).x + 12, 36);
  bar->SetStatusWidths(5, widths);
  // Menu and tool help prompts go to the stretching pane 0.
  SetStatusBarPane(0);
  UpdateIndicators();
}

void CMainFrame::UpdateIndicators()
{
  wxStatusBar* bar = GetStatusBar();
  if (!bar)
    return;
  // The input method's kana mode has no counterpart on this desktop. Scroll
  // Lock is asked of the server: the toolkit keeps its state only where the
  // keyboard map binds it to a modifier, which most maps do not.
  const bool on[4] = {false, LockKeyOn(LockKey::Caps), LockKeyOn(LockKey::Num), wxGetKeyState(WXK_SCROLL)};
  for (int i = 0; i < 4; ++i) {
    const wxString text = on[i] ? ToWx(AppText::kIndicators[i]) : wxString();
    // Text is set only when it changed, so the poll does not redraw the bar every 250 ms.
    if (bar->GetStatusText(i + 1) != text)
      bar->SetStatusText(text, i + 1);
  }
}

std::vector<CChildFrame*> CMainFrame::ChildFrames() const
{
  std::vector<CChildFrame*> frames;
  auto add = [&frames](wxWindow* w) {
    auto* f = dynamic_cast<CChildFrame*>(w);
    if (f && std::find(frames.begin(), frames.end(), f) == frames.end())
      frames.push_back(f);
  };
  // The active child comes first, so the searches below prefer it. The client window's children
  // and the frame's own follow, with duplicates dropped.
  add(GetActiveChild());
  if (wxWindow* client = GetClientWindow())
    for (wxWindow* w : client->GetChildren())
      add(w);
  for (wxWindow* w : GetChildren())
    add(w);
  return frames;
}

CChildFrame* CMainFrame::FindVisibleFrame(FunctionView kind) const
{
  int looked = 0;
  for (CChildFrame* f : ChildFrames()) {
    if (!f->IsShown())
      continue;
    // Only the first eight shown frames are examined. A matching frame further down is not found.
    if (++looked > 8)
      break;
    if (CFormView* v = ActiveViewOf(f); v && v->Kind() == kind)
      return f;
  }
  return nullptr;
}

std::optional<FunctionView> CMainFrame::VisibleFunctionView() const
{
  int looked = 0;
  for (CChildFrame* f : ChildFrames()) {
    CFormView* v = ActiveViewOf(f);
    if (!f->IsShown() || !v)
      continue;
    if (++looked > 4)
      break;
    // Returns the kind of the first shown frame that has a form view. That is the active child
    // when it qualifies, since it comes first.
    return v->Kind();
  }
  return std::nullopt;
}

CFormView* CMainFrame::FindFunctionView(FunctionView kind) const
{
  // Unlike FindVisibleFrame, hidden frames count here too, and there is no limit on how many are
  // examined.
  for (CChildFrame* f : ChildFrames())
    if (CFormView* v = ActiveViewOf(f); v && v->Kind() == kind)
      return v;
  return nullptr;
}

bool CMainFrame::ActivateView(FunctionView kind)
{
  CChildFrame* f = FindVisibleFrame(kind);
  if (!f)
    return false;
  // The frame is restored from an icon before it is shown maximised and activated.
  if (f->IsIconized())
    f->Iconize(false);
  f->ActivateFrame();
  return true;
}

void CMainFrame::OpenFunctionView(FunctionView kind)
{
  // Chooses from whether a shown frame of this kind exists and from the kind of the visible view.
  // The outcome is to activate that frame, do nothing, or open a new frame.
  switch (DecideFunctionViewCommand(FindVisibleFrame(kind) != nullptr, VisibleFunctionView())) {
  case FunctionViewAction::ActivateVisible: ActivateView(kind); return;
  case FunctionViewAction::Nothing: return;
  case FunctionViewAction::OpenNew: break;
  }
  // The tool windows the Väisälä view replaces (orbit diagram, globe,
  // magnitude curve, observing-season chart) are closed by its view factory.
  const CFormTemplate* templ = wxGetApp().Template(kind);
  if (!templ)
    return;
  CChildFrame* frame = templ->CreateNewFrame(this);
  if (!frame)
    return;
  // The comet list gets its title before its initial update.
  if (kind == FunctionView::EphList)
    frame->SetTitle(ToWx(AppText::kCometListTitle));
  templ->InitialUpdateFrame(frame);
}

void CMainFrame::HideDeterminationFrame(CChildFrame* frame)
{
  // Only one frame is held hidden at a time. A call while one is held, or with null, is ignored.
  if (!frame || m_hHiddenDetFrame)
    return;
  frame->Hide();
  m_hHiddenDetFrame = frame;
}

void CMainFrame::RestoreHiddenDeterminationFrame()
{
  CChildFrame* frame = m_hHiddenDetFrame.get();
  // The member is cleared before activation, so it is empty whatever ActivateFrame does.
  m_hHiddenDetFrame = nullptr;
  if (frame)
    frame->ActivateFrame();
}

void CMainFrame::SetNormalRect(const PixelRect& r)
{
  m_rcNormal = r;
}

void CMainFrame::OnSizeOrMove()
{
  // Only a normal-state size is kept, so the stored rectangle is the one to return to from
  // maximised, iconised or full screen.
  if (!IsShown() || IsMaximized() || IsIconized() || IsFullScreen())
    return;
  wxRect r = GetRect();
  // The frame's own corner where the window manager last put it, unless the
  // program has moved the window since (its new place is then the one asked).
  if (m_reportedCorner && m_reportedCorner->first == r.GetPosition())
    r.SetPosition(m_reportedCorner->second);
  m_rcNormal = FromWx(r);
}

void CMainFrame::OnClose(wxCloseEvent& event)
{
  // A guard that takes the close over ends the handler before anything is written. The close then
  // comes again later, or not at all.
  if (RefuseCloseWhileScanning(event) || RefuseCloseWhileCalculating(event) || CloseAfterModalDialogs(this, event))
    return;
  CTessaruneApp& app = TheApp();
  WriteMainWindowPlacement(app, m_rcNormal, IsMaximized());
  WriteToolWindowPlaces(app);
  // A worker process leaves the operation logs alone.
  if (!app.IsWorker())
    CleanUpOperationLogs(app.m_szDataDir);
  m_indicatorTimer.Stop();
  // Skip lets the document frame's own close handler run after this one.
  event.Skip();
}

void CMainFrame::OnFunctionViewCommand(wxCommandEvent& event)
{
  if (const auto kind = FunctionViewOfCommand(event.GetId()))
    OpenFunctionView(*kind);
}

void CMainFrame::OnEphemerides(wxCommandEvent& /*event*/)
{
  // A shown ephemeris view is activated and then filled. If there is none and another function
  // view is visible, the command stops. If no function view is visible, the fill runs anyway.
  if (!ActivateView(FunctionView::Ephemerides) && VisibleFunctionView())
    return;
  FillEphemeridesFromCurrentOrbit();
}

void CMainFrame::OnQuietCommand(wxCommandEvent& /*event*/)
{
}

void CMainFrame::OnUpdateStationCodes(wxCommandEvent& /*event*/)
{
  // The view reads its observations again itself when it needs the new codes.
  if (CDetermination* view = OpenWindows().m_pDetermination)
    OpenWindows().m_calculation.UpdateStationCodes(view);
}

PixelRect CMainFrame::WorkArea() const
{
  const int index = wxDisplay::GetFromWindow(this);
  // A window on no display uses display 0. An empty client area falls back to 1024 by 768 at the
  // origin.
  const wxRect area = wxDisplay(index == wxNOT_FOUND ? 0u : static_cast<unsigned>(index)).GetClientArea();
  if (area.width > 0 && area.height > 0)
    return FromWx(area);
  return {0, 0, 1024, 768};
}

void CMainFrame::GrowToActiveView()
{
  const CFormView* view = ActiveViewOf(dynamic_cast<CChildFrame*>(GetActiveChild()));
  if (!view || IsMaximized() || IsIconized())
    return;
  // This is how much the content exceeds the visible area in each direction. For example, a
  // virtual size of 900x700 in an 800x750 client gives 100 and -50; only a positive part asks for
  // growth.
  const wxSize lack = view->GetVirtualSize() - view->GetClientSize();
  if (lack.x <= 0 && lack.y <= 0)
    return;
  const PixelRect r = GrowWithinWorkArea(FromWx(GetRect()), lack.x, lack.y, WorkArea());
  SetSize(r.x, r.y, r.w, r.h);
  // The grown rectangle becomes the normal one directly, without waiting for the size event.
  m_rcNormal = r;
}

void CMainFrame::OnResetPositions(wxCommandEvent& /*event*/)
{
  if (Ui().ShowMessage(AppText::kAppTitle, AppText::kResetPositionsQuestion, MsgIcon::Question,
                       MsgButtons::YesNo) != MsgAnswer::Yes)
    return;
  ResetStoredWindowPositions(TheApp());
  const PixelRect work = WorkArea();
  // The window is restored and unmaximised first, so SetSize gives it the normal rectangle that
  // m_rcNormal records.
  if (IsIconized())
    Iconize(false);
  if (IsMaximized())
    Maximize(false);
  const PixelRect r = CentredFourFifths(work);
  SetSize(r.x, r.y, r.w, r.h);
  m_rcNormal = r;
  Ui().ShowMessage(AppText::kAppTitle, AppText::kResetPositionsDone, MsgIcon::Information, MsgButtons::Ok);
}

void CMainFrame::OnConversionDialog(wxCommandEvent& /*event*/)
{
  CConversionDlg dlg(this);
  dlg.ShowModal();
}

void CMainFrame::OnOaaEphOutput(wxCommandEvent& /*event*/)
{
  COaaChbEphOutput dlg(this);
  dlg.ShowModal();
}

void CMainFrame::OnToggleToolBar(wxCommandEvent& /*event*/)
{
  if (wxToolBar* bar = GetToolBar()) {
    bar->Show(!bar->IsShown());
    // The size event lays the client area out again for the bar's new visibility.
    SendSizeEvent();
  }
}

void CMainFrame::OnToggleStatusBar(wxCommandEvent& /*event*/)
{
  if (wxStatusBar* bar = GetStatusBar()) {
    bar->Show(!bar->IsShown());
    SendSizeEvent();
  }
}

void CMainFrame::OnUpdateFormRule(wxUpdateUIEvent& event)
{
  event.Enable(FormRuleEnables(event.GetId(), VisibleFunctionView()));
}

namespace {

// A command whose window no subsystem has registered yet would do nothing:
// it stays disabled, whichever window answers its update first.
bool AwaitsItsWindow(int id)
{
  // Only the quiet commands can await a window. Any other id gives false.
  return std::find(std::begin(kQuietCommands), std::end(kQuietCommands), id) != std::end(kQuietCommands) &&
         !FindToolWindowCommand(id);
}

} // namespace

void CMainFrame::OnUpdateToolRule(wxUpdateUIEvent& event)
{
  // Both conditions must hold: the opener is registered, and the tool rule allows the command with
  // the visible function view.
  event.Enable(!AwaitsItsWindow(event.GetId()) && ToolRuleEnables(VisibleFunctionView()));
}

void CMainFrame::OnUpdateEnabled(wxUpdateUIEvent& event)
{
  event.Enable(!AwaitsItsWindow(event.GetId()));
}

void CMainFrame::OnUpdateDisabled(wxUpdateUIEvent& event)
{
  // View commands reach this handler only when no view answered their update first through the
  // child frame.
  event.Enable(false);
}

void CMainFrame::OnUpdateToolBarCheck(wxUpdateUIEvent& event)
{
  // The check follows the bar's actual visibility, and stays unchecked when there is no bar.
  event.Check(GetToolBar() && GetToolBar()->IsShown());
}

void CMainFrame::OnUpdateStatusBarCheck(wxUpdateUIEvent& event)
{
  event.Check(GetStatusBar() && GetStatusBar()->IsShown());
}
