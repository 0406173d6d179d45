#pragma once
// A static text that shows a path, or a line that names one, inside a
// sizer: a long home or data path must not widen the window, so the label
// asks for a small width of its own, takes what its sizer gives (add it with
// a proportion or wxEXPAND), cuts the text in the middle where it does not
// fit, which keeps the file or folder name, and shows it whole as its tip.
#include <string>

#include <wx/defs.h>

class wxStaticText;
class wxWindow;

wxStaticText* NewPathLabel(wxWindow* parent, wxWindowID id = wxID_ANY);
void SetPathLabel(wxStaticText* label, const std::string& text);
