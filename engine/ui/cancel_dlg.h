#pragma once
// The cancel dialog of the busy guard (template 106, "計算中", one button
// "中止(&C)"), on wxWidgets. GTK allows no second GUI thread, so the dialog is
// modeless on the main thread; the running calculation delivers its events
// through PumpAndCheckCancel. Main thread only.
#include <set>

#include <wx/dialog.h>
#include <wx/timer.h>

#include "engine/busy_state.h"

class CCancelDlg : public wxDialog {
public:
  enum { IDD = 106, IDC_STOP = 1105, kBusyTimerId = 1, kShowTimerId = 2 };

  // pnBusy: when set, the dialog closes itself once *pnBusy is 0 (checked every 100 ms).
  CCancelDlg(wxWindow* parent, BusyState& busy, int* pnBusy);
  ~CCancelDlg() override;

  // Points the dialog at another run's engine (a kept dialog opened again).
  void Rebind(BusyState& busy, int* pnBusy);
  // Publishes the dialog in the engine, clears the cancel flag, starts the busy watch.
  void OnInitDialog();
  // Shows the dialog once the calculation has run kUnnoticedStart, in a
  // serving of the queue; a shorter one never shows it.
  void ShowSoon();
  void OnStopButton(wxCommandEvent& event);
  // Esc: the button's stop, said to be the key's.
  void StopByEsc();
  void OnCharHook(wxKeyEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnClose(wxCloseEvent& event);
  // Unpublishes the dialog at once and hides it, kept for the next run
  // (WxCancelDialogs::Keep), else destroys the window.
  void CloseDialog();
  // The parent stands where it stood when the dialog was placed on it: a
  // kept dialog is shown again only then, since a hidden dialog placed
  // anew does not follow a moved parent.
  bool ParentInPlace() const;

  int* m_pnCancel = nullptr;           // the engine's m_nCancel
  bool* m_pbCancelByEsc = nullptr;     // the engine's m_bCancelByEsc
  void** m_phWnd = nullptr;            // the engine's m_hCancelDlg
  int* m_pnBusy = nullptr;             // the engine's m_bBusy, or null
  CCancelDlg** m_ppDlg = nullptr;      // the engine's m_pCancelDlg

private:
  wxTimer m_timer;
  wxTimer m_showTimer;
  bool m_bClosing = false;
  // In the lower right corner of the parent's client area.
  void PlaceOnParent();

  wxRect m_parentRect;  // the parent's, when the dialog was placed on it
};

// CancelDialogService on CCancelDlg.
class WxCancelDialogs : public CancelDialogService {
public:
  void Open(BusyState& busy, int* pnBusy) override;
  void PostClose(BusyState& busy, void* hDlg) override;
  bool IsLiveWindow(void* hDlg) const override;

  // Drops dlg from the live and the kept dialogs (closed or destroyed).
  void Forget(CCancelDlg* dlg);
  // Takes a closed, hidden dialog for the next Open; false when one is kept
  // already or dlg has no parent (a hidden window of its own could outlive
  // the program's frame).
  bool Keep(CCancelDlg* dlg);

private:
  // A new dialog costs the display server some hundred round trips (the
  // window's creation, its frame, the work area, the monitor): on a busy
  // machine each waits for a processor, and a short calculation waited
  // longer for its dialog than it computed. The closed dialog is kept
  // hidden and shown again.
  CCancelDlg* TakeKept(wxWindow* parent);

  std::set<const void*> m_live;
  CCancelDlg* m_pKept = nullptr;
};

// The cancel key (Esc) during a calculation of engine: what "中止(&C)" does,
// also before the dialog has come up. False when the engine runs nothing.
bool CancelByKey(BusyState& busy);

// Installs the window implementation for the life of the process (start-up).
void InstallCancelDialogs();
