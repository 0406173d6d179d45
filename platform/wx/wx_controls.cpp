#include "platform/wx/wx_controls.h"

#include <gtk/gtk.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/repaint_pacing.h"
#include "platform/text_util.h"
#include "platform/wx/wx_ui_services.h"

namespace {

std::string ToLf(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n')
        continue;
      out += '\n';
      continue;
    }
    out += text[i];
  }
  return out;
}

} // namespace

std::string WxControlText(wxWindow* w)
{
  if (auto* edit = dynamic_cast<wxTextCtrl*>(w))
    return edit->IsMultiLine() ? WithCrLf(FromWx(edit->GetValue())) : FromWx(edit->GetValue());
  if (auto* choice = dynamic_cast<wxChoice*>(w))
    return FromWx(choice->GetStringSelection());
  return w ? FromWx(w->GetLabel()) : std::string();
}

void SetWxControlText(wxWindow* w, const std::string& text)
{
  if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) {
    edit->ChangeValue(ToWx(edit->IsMultiLine() ? ToLf(text) : text));
    return;
  }
  if (auto* choice = dynamic_cast<wxChoice*>(w)) {
    const int index = choice->FindString(ToWx(text));
    if (index != wxNOT_FOUND)
      choice->SetSelection(index);
    return;
  }
  if (auto* label = dynamic_cast<wxStaticText*>(w)) {
    label->SetLabelText(ToWx(text));
    return;
  }
  if (w)
    w->SetLabel(ToWx(text));
}

namespace {

// What the toolkit's Update does without its first step, a round trip that
// waits until the server has drawn everything sent before: the new picture
// is drawn in the client and sent after the old one all the same, and on a
// busy machine the wait was most of a repaint's time.
void PaintPendingNow(wxWindow* w)
{
  auto* widget = static_cast<GtkWidget*>(w->GetHandle());
  if (!widget || !gtk_widget_get_mapped(widget))
    return;
  GdkWindow* window = w->GTKGetDrawingWindow();
  if (!window)
    window = gtk_widget_get_window(widget);
  if (!window)
    return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_process_updates(window, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gdk_display_flush(gtk_widget_get_display(widget));
}

} // namespace

// A repaint forced at once waits for the display server, which on a busy
// machine costs more than the calculation that changed the text; a running
// calculation changes its texts many times a second and pumps events, which
// paint them anyway.
void RepaintNowUnlessJustDone(wxWindow* w)
{
  RepaintPacer& pacer = ScreenUpdatePacer();
  const RepaintPacer::Clock::time_point start = RepaintPacer::Clock::now();
  if (!w || !pacer.Due(start))
    return;
  PaintPendingNow(w);
  pacer.Painted(start, RepaintPacer::Clock::now());
}

void HoldRepaintsAtRunStart()
{
  // Painted at once, the greyed buttons of 2015 AB's run and its first
  // iterations' lists cost the window a fifth of the run's own time, and the
  // paints' buffers pushed the calculation's data out of the caches.
  ScreenUpdatePacer().Hold(RepaintPacer::Clock::now() + kUnnoticedStart);
}

bool AppendWxEditText(wxWindow* w, const std::string& text)
{
  auto* edit = dynamic_cast<wxTextCtrl*>(w);
  if (edit)
    edit->AppendText(ToWx(edit->IsMultiLine() ? ToLf(text) : text));
  return edit != nullptr;
}

bool ReplaceWxEditEnd(wxWindow* w, const std::string& oldEnd, const std::string& newEnd)
{
  auto* edit = dynamic_cast<wxTextCtrl*>(w);
  if (!edit)
    return false;
  const bool multiLine = edit->IsMultiLine();
  const wxString removed = ToWx(multiLine ? ToLf(oldEnd) : oldEnd);
  const long last = edit->GetLastPosition();
  const long from = last - static_cast<long>(removed.length());
  // Positions count characters: an end that does not read back the same
  // (text the conversion changed) would cut in the wrong place.
  if (from < 0 || edit->GetRange(from, last) != removed)
    return false;
  edit->Replace(from, last, ToWx(multiLine ? ToLf(newEnd) : newEnd));
  return true;
}

int WxCheckBoxState(wxWindow* w)
{
  auto* box = dynamic_cast<wxCheckBox*>(w);
  return box ? (box->GetValue() ? 1 : 0) : -1;
}

bool SetWxCheckBoxState(wxWindow* w, int checked)
{
  auto* box = dynamic_cast<wxCheckBox*>(w);
  if (box)
    box->SetValue(checked != 0);
  return box != nullptr;
}

int WxControlEnabled(wxWindow* w)
{
  return w ? (w->IsThisEnabled() ? 1 : 0) : -1;
}

bool EnableWxControl(wxWindow* w, bool enable)
{
  if (w)
    w->Enable(enable);
  return w != nullptr;
}

int WxControlShown(wxWindow* w)
{
  return w ? (w->IsShown() ? 1 : 0) : -1;
}

bool ShowWxControl(wxWindow* w, bool show)
{
  if (w)
    w->Show(show);
  return w != nullptr;
}
