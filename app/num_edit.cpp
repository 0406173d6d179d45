#include "app/num_edit.h"

#include <gtk/gtk.h>

#include <wx/clipbrd.h>
#include <wx/utils.h>

#include "platform/wx/wx_ui_services.h"

CNumEdit::CNumEdit(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxTextCtrl(parent, id, wxString(), pos, size)
{
  Bind(wxEVT_KEY_DOWN, &CNumEdit::OnKeyDown, this);
  Bind(wxEVT_CHAR, &CNumEdit::OnChar, this);
  Bind(wxEVT_TEXT_PASTE, &CNumEdit::OnPaste, this);
  Bind(wxEVT_MIDDLE_DOWN, &CNumEdit::OnMiddleDown, this);
}

void CNumEdit::Configure(const NumEditShape& shape)
{
  m_shape = shape;
  const int limit = NumEditTextLimit(shape);
  if (limit > 0)
    SetMaxLength(limit);
  if (shape.mode == 1 || shape.mode == 2) {
    // The simple input context commits each key as it is: no composition.
    if (GtkWidget* entry = static_cast<GtkWidget*>(GetHandle()); entry && GTK_IS_ENTRY(entry)) {
      g_object_set(G_OBJECT(entry), "im-module", "gtk-im-context-simple", nullptr);
      gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_NUMBER);
    }
  }
}

bool CNumEdit::AcceptsInsertion(const wxString& text) const
{
  long from = 0, to = 0;
  GetSelection(&from, &to);
  return AcceptsReplacing(from, to, text);
}

bool CNumEdit::AcceptsReplacing(long from, long to, const wxString& text) const
{
  return NumEditAccepts(m_shape, NumEditCandidate(FromWx(GetValue()), from, to, FromWx(text)));
}

// The entry's input method deletes the selection before the typed character
// reaches OnChar, so a character refused there would leave the field emptied
// (read as 0 by its owner). The character of a pressed key is therefore
// tested while the selection still stands, and a refused key goes no further.
void CNumEdit::OnKeyDown(wxKeyEvent& event)
{
  const gunichar ch = gdk_keyval_to_unicode(event.GetRawKeyCode());
  if (!IsEditable() || ch < 32 || ch == 127 || event.ControlDown() || event.AltDown() || event.MetaDown() ||
      AcceptsInsertion(wxString(wxUniChar(ch)))) {
    event.Skip();
    return;
  }
  wxBell();
}

void CNumEdit::OnChar(wxKeyEvent& event)
{
  const wxChar ch = event.GetUnicodeKey();
  if (ch == WXK_NONE || ch < 32 || event.ControlDown() || event.AltDown()) {
    event.Skip();
    return;
  }
  if (AcceptsInsertion(wxString(ch)))
    event.Skip();
  else
    wxBell();
}

namespace {

// The text of the clipboard, or of the primary selection.
wxString ClipboardText(bool primary)
{
  wxString text;
  wxTheClipboard->UsePrimarySelection(primary);
  if (wxTheClipboard->Open()) {
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) {
      wxTextDataObject data;
      wxTheClipboard->GetData(data);
      text = data.GetText();
    }
    wxTheClipboard->Close();
  }
  wxTheClipboard->UsePrimarySelection(false);
  return text;
}

} // namespace

void CNumEdit::OnPaste(wxClipboardTextEvent& event)
{
  const wxString text = ClipboardText(false);
  if (AcceptsInsertion(text))
    event.Skip();
  else
    wxBell();
}

// The middle button pastes the primary selection where the pointer is,
// replacing the selection only when the pointer lies within it. The paste is
// tested as the clipboard's is and, when accepted, made here at the place
// tested, so that what lands is what passed.
void CNumEdit::OnMiddleDown(wxMouseEvent& event)
{
  if (!IsEditable()) {
    event.Skip();
    return;
  }
  const wxString text = ClipboardText(true);
  long at = 0, from = 0, to = 0;
  if (HitTest(event.GetPosition(), &at) == wxTE_HT_UNKNOWN)
    at = GetInsertionPoint();
  GetSelection(&from, &to);
  if (at < from || at > to)
    from = to = at;
  if (text.empty() || !AcceptsReplacing(from, to, text)) {
    wxBell();
    return;
  }
  Replace(from, to, text);
  SetInsertionPoint(from + static_cast<long>(text.length()));
}
