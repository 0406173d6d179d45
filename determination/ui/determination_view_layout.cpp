// The view's layout: the anchoring pass, the splitter between the tab area
// and the list, the cursor over the form, and the developer arrangement of
// the improvement buttons.
#include <wx/notebook.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include "app/num_edit.h"
#include "determination/det_settings.h"
#include "determination/ui/determination_view.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "platform/app_services.h"
#include "platform/wx/hand_cursor.h"

void CDeterminationView::BindLayoutEvents()
{
  Bind(wxEVT_SIZE, &CDeterminationView::OnSize, this);
  Bind(wxEVT_LEFT_DOWN, &CDeterminationView::OnLeftDown, this);
  Bind(wxEVT_MOTION, &CDeterminationView::OnMouseMove, this);
  Bind(wxEVT_LEFT_UP, &CDeterminationView::OnLeftUp, this);
  Bind(wxEVT_SET_CURSOR, &CDeterminationView::OnSetCursor, this);
  // Losing the capture ends the drag without storing its offset; only OnLeftUp persists the
  // splitter position, so a drag cut off by another window leaves nothing active and nothing
  // saved.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { m_layout.EndDrag(); });
  // The line itself gets the pointer where it lies: its events are the view's.
  if (wxWindow* line = Widget(kIdSplitterLine)) {
    // Converts the position from the line's client coordinates to the view's through screen
    // coordinates and retargets the event, so the view's own drag handlers see a view point: a
    // click at (5,2) on a line placed at (0,300) arrives as (5,302).
    auto forward = [this, line](wxMouseEvent& e) {
      wxMouseEvent moved(e);
      moved.SetPosition(ScreenToClient(line->ClientToScreen(e.GetPosition())));
      moved.SetEventObject(this);
      ProcessWindowEvent(moved);
    };
    line->Bind(wxEVT_LEFT_DOWN, forward);
    line->Bind(wxEVT_LEFT_UP, forward);
    line->Bind(wxEVT_MOTION, forward);
    line->SetCursor(wxCursor(wxCURSOR_SIZENS));
  }
  // A read-only Epoch field takes no click: neither the caret nor its menu.
  for (int id : {kIdEpochYear, kIdEpochMonth, kIdEpochDay})
    if (auto* edit = dynamic_cast<wxTextCtrl*>(Widget(id)))
      for (const auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN})
        edit->Bind(type, [edit](wxMouseEvent& e) {
          // Skipping only while editable lets the native control act; otherwise the event is
          // swallowed, so no caret and no context menu appear.
          if (edit->IsEditable())
            e.Skip();
        });
}

// Adds the scroll offset, since the layout table and every hit test work in designed coordinates:
// scrolled down 50 pixels, client (10,20) becomes (10,70).
wxPoint CDeterminationView::FormPoint(const wxPoint& client) const
{
  return CalcUnscrolledPosition(client);
}

// Snapshots each form child's rectangle in unscrolled coordinates, in m_formChildren order, which
// ApplyLayout later relies on through the placement indices; non-positive ids are recorded as 0.
void CDeterminationView::BuildLayoutTable()
{
  std::vector<LayoutChild> children;
  for (wxWindow* w : m_formChildren) {
    const wxRect r = w->GetRect();
    const wxPoint at = FormPoint(r.GetPosition());
    children.push_back({w->GetId() > 0 ? w->GetId() : 0, {at.x, at.y, at.x + r.width, at.y + r.height}});
  }
  m_layout.Build(children, 0, 0);
  // The saved splitter offset is restored before the first application, so the list opens where
  // the user left it.
  m_layout.SetSplitOffset(StoredSplitOffset(TheApp()));
  const wxSize client = GetClientSize();
  if (client.x > 0 && client.y > 0)
    ApplyLayout(client.x, client.y);
}

void CDeterminationView::ApplyLayout(int width, int height)
{
  // GTK draws the tabs inside the control: the 60 pixels are the page's
  // (measured once the control has been laid out, before a first drag).
  if (wxWindow* page = m_pTabs ? m_pTabs->GetCurrentPage() : nullptr; page && page->GetSize().y >= 60) {
    // The tab strip's height is the notebook's minus its page's, e.g. 300 and 270 give 30; values
    // outside 1..119 are treated as not yet laid out.
    const int chrome = m_pTabs->GetSize().y - page->GetSize().y;
    if (chrome > 0 && chrome < 120)
      m_layout.SetTabChromeHeight(chrome);
  }
  bool growthChanged = false;
  for (const LayoutPlacement& p : m_layout.Apply(width, height, &growthChanged)) {
    // Placement indices refer to m_formChildren, so the table must have been built from the same
    // vector in the same order.
    wxWindow* w = m_formChildren[static_cast<size_t>(p.index)];
    const wxRect target(CalcScrolledPosition(wxPoint(p.rect.left, p.rect.top)),
                        wxSize(p.rect.Width(), p.rect.Height()));
    // Moving only rectangles that actually differ avoids repainting untouched controls on every
    // size event.
    if (w->GetRect() != target)
      w->SetSize(target);
  }
  // A change in which anchors grow can uncover areas no moved child repaints, hence the full
  // refresh.
  if (growthChanged)
    Refresh();
}

void CDeterminationView::OnSize(wxSizeEvent& event)
{
  event.Skip();
  const wxSize client = GetClientSize();
  auto* frame = dynamic_cast<wxTopLevelWindow*>(GetParent());
  // A zero or iconized client would squeeze every anchored control, so the last layout is kept.
  if (client.x < 1 || client.y < 1 || (frame && frame->IsIconized()))
    return;
  // Scroll bars only once the frame has a real size: GTK complains about
  // scroll bars allocated in a frame's first, tiny size.
  if (!m_bScrollSet && !m_layout.Empty() && client.x > kScrollMinClient && client.y > kScrollMinClient) {
    m_bScrollSet = true;
    // The virtual size equals the designed form, with 10-pixel scroll steps; scroll bars appear
    // only when the client is smaller.
    SetVirtualSize(m_layout.DesignedWidth(), m_layout.DesignedHeight());
    SetScrollRate(10, 10);
  }
  ApplyLayout(client.x, client.y);
}

void CDeterminationView::OnLeftDown(wxMouseEvent& event)
{
  const wxPoint at = FormPoint(event.GetPosition());
  // BeginDrag decides whether the point lies on the splitter; the capture keeps motion and release
  // coming even outside the view.
  if (!m_layout.Empty() && m_layout.BeginDrag(at.x, at.y)) {
    CaptureMouse();
    return;
  }
  event.Skip();
}

void CDeterminationView::OnMouseMove(wxMouseEvent& event)
{
  if (!m_layout.IsDragging()) {
    event.Skip();
    return;
  }
  // DragTo reports whether the offset changed; layout is redone only then.
  if (m_layout.DragTo(FormPoint(event.GetPosition()).y)) {
    const wxSize client = GetClientSize();
    ApplyLayout(client.x, client.y);
  }
}

void CDeterminationView::OnLeftUp(wxMouseEvent& event)
{
  if (!m_layout.IsDragging()) {
    event.Skip();
    return;
  }
  const int offset = m_layout.EndDrag();
  if (HasCapture())
    ReleaseMouse();
  // Stored in the application settings, where BuildLayoutTable reads it back.
  StoreSplitOffset(TheApp(), offset);
}

void CDeterminationView::OnSetCursor(wxSetCursorEvent& event)
{
  const wxPoint at = FormPoint(wxPoint(event.GetX(), event.GetY()));
  const LayoutRect hit = m_layout.SplitterHitArea();
  const bool overLine = !hit.Empty() && at.x >= hit.left && at.x < hit.right && at.y >= hit.top && at.y < hit.bottom;
  // While dragging, the resize cursor stays even after the pointer leaves the line.
  if (m_layout.IsDragging() || overLine) {
    event.SetCursor(wxCursor(wxCURSOR_SIZENS));
    return;
  }
  // The A1-A3 values open the significance test (a click on them) when
  // there is a fitted A1 to test; the hand says so.
  if (OverNonGravValue(at) && !GetItemText(kIdA1Value).empty() && m_session.Context().m_settings.m_bNonGrav &&
      m_session.Fit().m_nCalcState == kCalcImprovedPerturbed) {
    event.SetCursor(GetHandCursor());
    return;
  }
  event.Skip();
}

bool CDeterminationView::OverNonGravValue(const wxPoint& form) const
{
  for (int id : {kIdA1Value, kIdA2Value, kIdA3Value}) {
    const wxWindow* field = Widget(id);
    if (!field || !field->IsShown())
      continue;
    // Field positions are converted to form coordinates to match the unscrolled point; hidden
    // fields never count.
    const wxRect rect(CalcUnscrolledPosition(field->GetPosition()), field->GetSize());
    if (rect.Contains(form))
      return true;
  }
  return false;
}

void CDeterminationView::ApplyDeveloperLayout()
{
  const bool developer = TheApp().m_bDeveloper != 0;
  ShowItem(kIdAiImprove, developer);
  // The epoch fields are writable in developer mode or when the fit takes its epoch from them.
  const bool writable = developer || m_session.Fit().m_bEpochFromField;
  for (int id : {kIdEpochYear, kIdEpochMonth, kIdEpochDay})
    if (auto* edit = dynamic_cast<CNumEdit*>(Widget(id)))
      edit->SetEditable(writable);

  wxWindow* ai = Widget(kIdAiImprove);
  wxWindow* automatic = Widget(kIdAutoImprove);
  if (m_nAiRowHeight == 0 && ai && automatic) {
    // Measured once from the designed gap between the two buttons, e.g. y=100 and y=124 give 24; a
    // non-positive gap leaves 0, which disables shifting.
    const int height = automatic->GetPosition().y - ai->GetPosition().y;
    m_nAiRowHeight = height >= 1 ? height : 0;
  }
  // m_bDevLayout starts at 1, the designed arrangement with the AI row, so controls shift only
  // when the mode differs and repeated calls never move them twice.
  if (m_nAiRowHeight == 0 || (developer ? 1 : 0) == m_bDevLayout)
    return;
  const int dy = developer ? m_nAiRowHeight : -m_nAiRowHeight;
  for (int id : {kIdAutoImprove, kIdManualImprove, kIdAutoStopCheck})
    if (wxWindow* w = Widget(id))
      w->Move(w->GetPosition() + wxPoint(0, dy));
  if (wxWindow* group = Widget(kIdImproveGroup))
    group->SetSize(group->GetSize() + wxSize(0, dy));
  Refresh();
  // Recorded after the move so the next call compares against the actual arrangement.
  m_bDevLayout = developer ? 1 : 0;
}
