#pragma once
// A modal dialog of one class while it is open, seen through the modal hook
// (GTK's file chooser is no top-level window of the program's list).
#include <chrono>

#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/toplevel.h>

template <class Dialog>
class DialogWatch : public wxModalDialogHook {
public:
  Dialog* m_pOpen = nullptr;

protected:
  int Enter(wxDialog* dialog) override
  {
    if (auto* d = dynamic_cast<Dialog*>(dialog))
      m_pOpen = d;
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override
  {
    if (dialog == m_pOpen)
      m_pOpen = nullptr;
  }
};

// Counts the modal dialogs that would open, and keeps them closed.
class ModalCounter : public wxModalDialogHook {
public:
  int m_nShown = 0;

protected:
  int Enter(wxDialog*) override
  {
    ++m_nShown;
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

// The user's answer in an open file chooser (null: none open): the path once
// the chooser is on screen, then "open" once it has read the folder and
// selected the file. The path is given again every two seconds while the
// chooser shows none: on a loaded machine a path given while the chooser was
// still being mapped could be lost, and the step then waited in vain.
inline void AnswerFileChooser(wxFileDialog* dlg, const wxString& path, bool& chosen)
{
  static std::chrono::steady_clock::time_point s_given;
  if (!dlg || !dlg->IsShownOnScreen())
    return;
  const auto now = std::chrono::steady_clock::now();
  if (!chosen || (dlg->GetPath().empty() && now - s_given > std::chrono::seconds(2))) {
    dlg->SetPath(path);
    s_given = now;
  }
  chosen = true;
  if (!dlg->GetPath().empty())
    dlg->EndModal(wxID_OK);
}

// The first top-level window of class W on screen, or null.
template <class W>
W* ShownTopLevel()
{
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* found = dynamic_cast<W*>(w); found && found->IsShownOnScreen())
      return found;
  return nullptr;
}
