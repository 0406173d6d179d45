#include "platform/wx/path_label.h"

#include <wx/stattext.h>

#include "platform/wx/wx_ui_services.h"

namespace {

constexpr int kPathLabelWidth = 120;

} // namespace

wxStaticText* NewPathLabel(wxWindow* parent, wxWindowID id)
{
  return new wxStaticText(parent, id, wxString(), wxDefaultPosition, wxSize(kPathLabelWidth, -1),
                          wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
}

void SetPathLabel(wxStaticText* label, const std::string& text)
{
  label->SetLabel(ToWx(text));
  label->SetToolTip(ToWx(text));
  // Cut, the label needs a few pixels more height than the text whole.
  label->InvalidateBestSize();
  label->SetMinSize(wxSize(kPathLabelWidth, label->GetBestSize().y));
}
