/*
 * The perturber-approach graph dialog: a tab strip, a double-buffered graph panel, three date
 * labels and a read-only readout. OnPaintGraph draws whatever LayoutApproachGraph computes from
 * m_pTrack, m_nTrackRows and the current tab. Changing tab and DrawGraph both drop the cursor line
 * and repaint. A click on any tab but the first places the cursor at a stored x and fills the
 * readout, which the next paint keeps. Closing only hides the dialog, and OpenMpDisGraph reuses
 * the one instance held in OpenWindows.
 */
#include "determination/ui/mp_dis_graph_dlg.h"

#include <wx/dcbuffer.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/registry/window_registry.h"
#include "determination/host_roles.h"
#include "engine/integrator/integration_context.h"
#include "platform/app_services.h"
#include "platform/wx/wx_ui_services.h"

namespace {

wxColour Colour(uint32_t rgb)
{
  // Unpacks 0xRRGGBB; for example, 0x102030 gives (16, 32, 48).
  return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

int CurrentSet()
{
  // The asteroid set of the open determination window's context, or 0 when HostContext returns
  // null.
  const IntegrationContext* context = HostContext(OpenWindows().m_pDetermination);
  return context ? context->m_settings.m_nAsteroidSet : 0;
}

} // namespace

CMpDisGraphWnd::CMpDisGraphWnd(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8("摂動体接近グラフ"), wxDefaultPosition, wxSize(538, 255),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER)
{
  auto* top = new wxBoxSizer(wxVERTICAL);
  m_pTabs = new wxNotebook(this, IDC_TABS);
  top->Add(m_pTabs, 0, wxEXPAND);
  m_pGraph = new wxPanel(this, IDC_GRAPH, wxDefaultPosition, wxSize(530, 150));
  // Required by wxAutoBufferedPaintDC in OnPaintGraph, and stops the panel being erased before
  // each paint.
  m_pGraph->SetBackgroundStyle(wxBG_STYLE_PAINT);
  top->Add(m_pGraph, 1, wxEXPAND | wxALL, 2);
  auto* dates = new wxBoxSizer(wxHORIZONTAL);
  for (int i = 0; i < 3; ++i) {
    const long align = i == 0 ? wxALIGN_LEFT : i == 1 ? wxALIGN_CENTRE_HORIZONTAL : wxALIGN_RIGHT;
    // wxST_NO_AUTORESIZE keeps each label's width fixed when its text changes, so the left, centre
    // and right alignment holds.
    m_pDates[i] = new wxStaticText(this, IDC_DATE_START + i, "-YYYY/MM/DD", wxDefaultPosition, wxDefaultSize,
                                   align | wxST_NO_AUTORESIZE);
    dates->Add(m_pDates[i], 1);
  }
  top->Add(dates, 0, wxEXPAND | wxLEFT | wxRIGHT, 2);
  m_pReadout = new wxTextCtrl(this, IDC_READOUT, "", wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
  top->Add(m_pReadout, 0, wxEXPAND | wxALL, 2);
  SetSizer(top);

  m_pTabs->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &CMpDisGraphWnd::OnTabChange, this);
  m_pGraph->Bind(wxEVT_PAINT, &CMpDisGraphWnd::OnPaintGraph, this);
  m_pGraph->Bind(wxEVT_LEFT_DOWN, &CMpDisGraphWnd::OnGraphClick, this);
  m_pGraph->Bind(wxEVT_LEFT_DCLICK, &CMpDisGraphWnd::OnGraphClick, this);
  Bind(wxEVT_CLOSE_WINDOW, &CMpDisGraphWnd::OnCloseWindow, this);
  // The dialog has no cancel button for Esc to press: Esc closes it as the close box does.
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    if (e.GetKeyCode() == WXK_ESCAPE)
      Close();
    else
      e.Skip();
  });

  if (parent) {
    const wxRect client = parent->GetClientRect();
    // Places the dialog near the parent's bottom-right corner, 545 pixels in from the right edge
    // and 248 up from the bottom, converted to screen coordinates.
    SetPosition(parent->ClientToScreen(wxPoint(client.GetRight() - 545, client.GetBottom() - 248)));
  }
  m_nCurTab = 0;
  // With m_nTabs at 0, the first RefreshTabs call differs from any count of 1 or more and builds
  // the tabs.
  m_nTabs = 0;
  RefreshTabs();
  m_pTrack = nullptr;
  m_nTrackRows = 0;
  DrawGraph();
}

void CMpDisGraphWnd::RefreshTabs()
{
  // One tab more than there are approach bodies. The tabs are rebuilt only when the page count or
  // m_nTabs differs from that number.
  const int n = GetApproachBodyCount() + 1;
  if (static_cast<int>(m_pTabs->GetPageCount()) == n && m_nTabs == n)
    return;
  m_pTabs->DeleteAllPages();
  const auto labels = ApproachGraphTabLabels(n - 1, CurrentSet());
  for (const std::string& label : labels)
    m_pTabs->AddPage(new wxPanel(m_pTabs, wxID_ANY, wxDefaultPosition, wxSize(1, 1)), ToWx(label));
  m_nTabs = n;
  if (m_nCurTab >= n)
    m_nCurTab = 0;
  // The current tab is kept unless it no longer exists, in which case the first tab is used.
  // ChangeSelection sends no page-changed event, so OnTabChange is not called.
  m_pTabs->ChangeSelection(m_nCurTab);
}

void CMpDisGraphWnd::DrawGraph()
{
  // Every redraw drops the cursor line. A hidden dialog is not refreshed, so OpenMpDisGraph calls
  // this after Show.
  m_nCursorX = -1;
  if (IsShown())
    m_pGraph->Refresh();
}

void CMpDisGraphWnd::OnTabChange(wxCommandEvent& /*event*/)
{
  m_nCurTab = m_pTabs->GetSelection();
  DrawGraph();
}

void CMpDisGraphWnd::OnPaintGraph(wxPaintEvent& /*event*/)
{
  wxAutoBufferedPaintDC dc(m_pGraph);
  const wxSize size = m_pGraph->GetClientSize();
  dc.SetBackground(wxBrush(wxColour(240, 240, 240)));
  dc.Clear();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(Colour(kApproachGraphBackground)));
  dc.DrawRectangle(0, 0, size.x - 4, size.y - 4);
  // The readout keeps its text only while a cursor is set; otherwise it is cleared along with the
  // date labels.
  m_pReadout->ChangeValue(m_nCursorX >= 0 ? m_pReadout->GetValue() : wxString());
  for (wxStaticText* label : m_pDates)
    label->SetLabel("");

  const ApproachGraphLayout layout =
      LayoutApproachGraph(m_pTrack, m_nTrackRows, m_nCurTab, GetApproachBodyCount(), size.x, size.y);
  // Without a scale, only the blank background is left and the dates stay empty.
  if (!layout.hasScale)
    return;
  m_dScale = layout.scale;
  m_pDates[0]->SetLabel(ToWx(layout.dateStart));
  m_pDates[1]->SetLabel(ToWx(layout.dateMiddle));
  m_pDates[2]->SetLabel(ToWx(layout.dateEnd));
  for (const ApproachGraphLayout::Curve& curve : layout.curves) {
    dc.SetPen(wxPen(Colour(ApproachSlotColour(curve.slot))));
    for (const auto& line : curve.lines) {
      // A line of a single point is drawn as a point, since the loop below draws nothing for it.
      if (line.size() == 1)
        dc.DrawPoint(line[0].x, line[0].y);
      for (size_t i = 1; i < line.size(); ++i)
        dc.DrawLine(line[i - 1].x, line[i - 1].y, line[i].x, line[i].y);
    }
  }
  dc.SetTextForeground(Colour(kApproachGraphLabel));
  dc.SetBackgroundMode(wxTRANSPARENT);
  dc.DrawText(ToWx(layout.topLabel), 0, 0);
  dc.DrawText("0AU", 0, 119);
  if (m_nCursorX >= 0) {
    dc.SetPen(wxPen(Colour(kApproachGraphLabel)));
    dc.DrawLine(m_nCursorX, 0, m_nCursorX, size.y - 4);
  }
}

void CMpDisGraphWnd::OnGraphClick(wxMouseEvent& event)
{
  // The first tab has no cursor, so tab k reads column k-1 of each track row.
  if (m_nCurTab < 1 || !m_pTrack)
    return;
  const int a = event.GetX() - 2;
  std::string text;
  const int row = ApproachGraphCursor(m_pTrack, m_nTrackRows, m_nCurTab, a, text);
  if (row < 0)
    return;
  // The line is placed at the matched point's stored x, not at the click, so it snaps to the data.
  m_nCursorX = static_cast<int>(m_pTrack[row][m_nCurTab - 1].aux);
  m_pReadout->ChangeValue(ToWx(text));
  m_pGraph->Refresh();
}

void CMpDisGraphWnd::OnCloseWindow(wxCloseEvent& /*event*/)
{
  // Hidden, not destroyed: OpenWindows still holds the object, and later opens reuse it.
  Hide();
}

CMpDisGraphWnd* OpenMpDisGraph(wxWindow* parent)
{
  auto* graph = dynamic_cast<CMpDisGraphWnd*>(OpenWindows().m_pMpDisGraphDlg);
  if (!graph) {
    // The first caller's window becomes the parent that later opens keep.
    graph = new CMpDisGraphWnd(parent);
    OpenWindows().m_pMpDisGraphDlg = graph;
  }
  graph->Show();
  graph->Raise();
  graph->DrawGraph();
  return graph;
}
