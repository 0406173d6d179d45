#pragma once
// Base of the function views (orbit determination, ephemerides, comet list,
// identification, observation check, move epoch, Väisälä): a form that fills
// its child frame. Menu and update-UI events of the active frame reach the
// view before the main frame (see CChildFrame).
#include <string>

#include <wx/scrolwin.h>

#include "app/command_routing.h"

class CChildFrame;

class CFormView : public wxScrolledWindow {
public:
  CFormView(CChildFrame* frame, FunctionView kind);

  FunctionView Kind() const { return m_kind; }

  // Once, after the frame was made and before it is shown.
  virtual void OnInitialUpdate() {}
  // Developer mode was switched at run time (About box).
  virtual void ApplyDeveloperLayout() {}
  // A file named on the command line, after the initial update.
  virtual void OpenCommandLineFile(const std::string& path) { (void)path; }

  // The toolkit's own test asks the display server where the child and the
  // view are on the screen (four round trips) each time the focus comes
  // back to a control, as after every calculation's cancel dialog: a child
  // plainly inside the visible area is found so from the positions the
  // toolkit keeps, and only the others go to its test.
  bool ShouldScrollToChildOnFocus(wxWindow* child) override;

  // The toolkit shifts every child's allocation when the view scrolls,
  // hidden children too, and GTK refuses to allocate a hidden widget (a
  // Gtk-CRITICAL at every scroll of a view with hidden controls). For the
  // shift a hidden child is shown to GTK but kept unmapped, then hidden again.
  void ScrollWindow(int dx, int dy, const wxRect* rect = nullptr) override;

private:
  FunctionView m_kind;
};
