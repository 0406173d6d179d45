#pragma once
// The busy guard of one orbit determination: one calculation at a time, the
// windows kept alive while it runs on the main thread, and after three
// seconds the cancel dialog, whose button sets m_nCancel. The integrator
// never sees it: the engine hands its runs a heartbeat that calls
// PumpAndCheckCancel.
#include <cstdint>

class CCancelDlg;
class EngineClock;

// Texts of the busy guard.
inline constexpr const char* kMsgOtherCalculationRunning =
    "ほかの計算を実行中です。終わってからもう一度お試しください。";
inline constexpr const char* kMsgCancelledByButton = "[中止]ボタンにより計算を中止しました。";
inline constexpr const char* kMsgCancelledByEsc = "Escキーにより計算を中止しました。";

struct BusyState {
  int m_bAutoRunning = 0;         // an automatic procedure drives the engine
  int m_bScanRunning = 0;         // the NEOCP scan drives the engine (counts as busy)
  int m_bScanOwnCall = 0;         // one pass of the busy test for the scan's own next command
  CCancelDlg* m_pCancelDlg = nullptr;  // the open cancel dialog, or null
  void* m_hCancelDlg = nullptr;   // its window, published by the dialog; null when none
  int m_nCancel = 0;              // -1 dialog being opened, 0 no cancel, 1 cancel asked for
  bool m_bCancelByEsc = false;    // the calculation's cancel was asked for with Esc, not the button
  int m_bBusy = 0;                // a calculation runs
  int m_bCancelDlgStarted = 0;    // the cancel dialog was opened for this calculation
  int m_bCancelDlgWatchBusy = 0;  // hand-over: the next dialog closes itself when m_bBusy drops
  uint32_t m_dwBusyStart = 0;     // ms tick of BeginBusy
  uint32_t m_dwLastPump = 0;      // ms tick of the last dispatched event
  uint32_t m_dwBusyElapsed = 0;   // ms of the last calculation
  EngineClock* m_pBusyClock = nullptr;  // the ticks and sleeps of the guard (null: the system clock); its holder
                                  // sets it with the runs' clock
};

// ---- busy guard ----
// The one busy test of every command that would start engine work: a
// calculation holds the guard (m_bBusy), or an automatic procedure drives the
// engine (m_bAutoRunning). Both pump events while they run, so the handlers
// of other commands, the closing of a frame and the dialogs see this true and
// must do nothing (or say kMsgOtherCalculationRunning). A running NEOCP scan
// (m_bScanRunning) pumps events between its objects and steps as well and
// counts as busy, except for the one command the scan itself starts while it
// holds m_bScanOwnCall (ScanOwnCall).
bool EngineBusy(const BusyState* busy);
// What a command does before engine work: -1 when EngineBusy, else BeginBusy
// (which uses up the scan's pass). Procedures that run inside an automatic
// run they started themselves call BeginBusy directly.
int BeginBusyCommand(BusyState* busy);
// -1 when a calculation already runs (the caller shows
// kMsgOtherCalculationRunning); otherwise marks the engine busy and returns 0.
int BeginBusy(BusyState* busy);
// Called by every long loop: dispatches at most one event per 100 ms, opens
// the cancel dialog once 3000 ms have passed. 1 when cancel was asked for.
int PumpAndCheckCancel(BusyState* busy);
// Ends the calculation: elapsed time, busy 0, closes the cancel dialog if it
// was opened (unless its button closed it), and leaves m_nCancel 0.
void EndBusy(BusyState* busy);
// Opens the cancel dialog for the engine (hand-over flag honoured and
// cleared). The improvement procedures call it directly when they begin.
// Returns 0.
int CancelDialogThread(BusyState* busy);
// Closes the open cancel dialog, as the improvement procedures do when they
// stop on their own.
void CloseCancelDialog(BusyState* busy);
// What stopped the calculation: kMsgCancelledByEsc after Esc, else
// kMsgCancelledByButton.
const char* CancelMessage(const BusyState& busy);

// The scan's own command through the busy test: set for the life of the
// object, used up by the first BeginBusyCommand.
class ScanOwnCall {
public:
  explicit ScanOwnCall(BusyState* busy) : m_pBusy(busy) { m_pBusy->m_bScanOwnCall = 1; }
  ~ScanOwnCall() { m_pBusy->m_bScanOwnCall = 0; }
  ScanOwnCall(const ScanOwnCall&) = delete;
  ScanOwnCall& operator=(const ScanOwnCall&) = delete;

private:
  BusyState* m_pBusy;
};
// ---- the cancel dialog behind a seam ----
// The window side of the cancel dialog. Open makes the dialog for the engine
// on the main thread and behaves as the dialog's initialisation does:
// publishes its handle in m_hCancelDlg, the dialog in m_pCancelDlg, sets
// m_nCancel to 0, and when pnBusy is given closes itself (checked every
// 100 ms) once *pnBusy is 0. The button sets m_nCancel to 1 and closes the
// dialog; a closed dialog clears m_pCancelDlg and m_hCancelDlg.
class CancelDialogService {
public:
  virtual ~CancelDialogService() = default;
  virtual void Open(BusyState& busy, int* pnBusy) = 0;
  // Asks the dialog with this handle to close (the posted WM_CLOSE).
  virtual void PostClose(BusyState& busy, void* hDlg) = 0;
  // True when hDlg is a live dialog of this service.
  virtual bool IsLiveWindow(void* hDlg) const = 0;
};

// Without windows: the dialog comes up at once and is never seen; PressStop
// stands for the user's click on "中止(&C)".
class HeadlessCancelDialogs : public CancelDialogService {
public:
  void Open(BusyState& busy, int* pnBusy) override;
  void PostClose(BusyState& busy, void* hDlg) override;
  bool IsLiveWindow(void* hDlg) const override;
  void PressStop(BusyState& busy);

  int m_nOpened = 0;      // dialogs opened
  int m_nCloseRequests = 0;
  int* m_pnBusy = nullptr;  // busy flag watched by the open dialog, or null

private:
  int m_nToken = 0;  // its address is the handle of the open dialog
  bool m_bOpen = false;
};

// The process's current implementation; a HeadlessCancelDialogs until the
// windows install theirs (null restores it). The caller keeps ownership.
CancelDialogService& CancelDialogs();
void SetCancelDialogs(CancelDialogService* service);
