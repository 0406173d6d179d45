#pragma once
// A modal dialog of one class while it is open, seen through the modal hook
// (GTK's file chooser is no top-level window of the program's list).
#include <chrono>
#include <filesystem>
#include <system_error>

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

// Whether the chooser's path names the file of path (the same file, however
// the two spell it).
inline bool ChooserShows(const wxString& shown, const wxString& path)
{
  if (shown.empty())
    return false;
  std::error_code error;
  const bool same = std::filesystem::equivalent(shown.utf8_string(), path.utf8_string(), error);
  return error ? shown == path : same;
}

// The user's answer in an open file chooser (null: none open): the path once
// the chooser is on screen, then "open" once it has read the folder and
// selected that file. The path is given again every two seconds while the
// chooser shows none or another file: on a loaded machine a path given while
// the chooser was still being mapped could be lost, and one given while it
// was still reading the folder could lose to the row it selected itself once
// the folder was read (another file of the folder, which "open" then opened).
inline void AnswerFileChooser(wxFileDialog* dlg, const wxString& path, bool& chosen)
{
  static std::chrono::steady_clock::time_point s_given;
  if (!dlg || !dlg->IsShownOnScreen())
    return;
  const auto now = std::chrono::steady_clock::now();
  if (!chosen || (!ChooserShows(dlg->GetPath(), path) && now - s_given > std::chrono::seconds(2))) {
    dlg->SetPath(path);
    s_given = now;
  }
  chosen = true;
  if (ChooserShows(dlg->GetPath(), path))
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
