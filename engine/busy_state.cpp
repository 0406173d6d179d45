/*
 * Implements the busy guard. BeginBusy stamps the start and pump times; PumpAndCheckCancel, called
 * from long loops, dispatches events and opens the cancel dialog after the delay; EndBusy waits
 * for that dialog to finish opening and closing. The dialog is reached through a replaceable
 * CancelDialogService. HeadlessCancelDialogs stands in without windows, keeping its own open flag
 * and using its token's address as the handle.
 */
#include "engine/busy_state.h"

#include "engine/integrator/engine_clock.h"
#include "platform/ui_services.h"

namespace {

constexpr uint32_t kPumpIntervalMs = 100;
constexpr uint32_t kCancelDialogDelayMs = 3000;
constexpr uint32_t kDialogWaitSliceMs = 10;
// EndBusy waits at most 200 × 10 ms = 2 s for each stage of the dialog.
constexpr int kDialogWaitSlices = 200;

// Milliseconds from since to now; a coarse now a little behind a precise
// since counts as 0, not as a wrapped 49 days.
bool AtLeastMsSince(uint32_t now, uint32_t since, uint32_t ms) {
  // The unsigned difference is read as signed: now 5 and since 10 give -5, which counts as not
  // yet, not as a huge gap.
  const int32_t elapsed = static_cast<int32_t>(now - since);
  return elapsed >= 0 && static_cast<uint32_t>(elapsed) >= ms;
}

EngineClock& ClockOf(const BusyState* busy) { return ClockOr(busy->m_pBusyClock); }

CancelDialogService* g_pCancelDialogs = nullptr;

HeadlessCancelDialogs& DefaultCancelDialogs() {
  static HeadlessCancelDialogs dialogs;
  return dialogs;
}

}  // namespace

// ---- busy guard ----

bool EngineBusy(const BusyState* busy) {
  return busy->m_bBusy == 1 || busy->m_bAutoRunning == 1 ||
         (busy->m_bScanRunning == 1 && busy->m_bScanOwnCall == 0);
}

int BeginBusyCommand(BusyState* busy) {
  if (EngineBusy(busy)) return -1;
  // The scan's pass is cleared before BeginBusy, so it serves one command even when BeginBusy then
  // refuses.
  busy->m_bScanOwnCall = 0;
  return BeginBusy(busy);
}

int BeginBusy(BusyState* busy) {
  if (busy->m_bBusy == 1) return -1;
  const uint32_t now = ClockOf(busy).TickMs();
  busy->m_bBusy = 1;
  busy->m_bCancelDlgStarted = 0;
  busy->m_dwBusyStart = now;
  busy->m_dwLastPump = now;
  busy->m_nCancel = 0;
  busy->m_bCancelByEsc = false;
  return 0;
}

int PumpAndCheckCancel(BusyState* busy) {
  if (!busy->m_bBusy) return 0;
  // Called at every integration step: the coarse clock. Tick differences
  // stay right across the 32-bit wrap.
  const uint32_t now = ClockOf(busy).CoarseTickMs();
  if (AtLeastMsSince(now, busy->m_dwLastPump, kPumpIntervalMs)) {
    busy->m_dwLastPump = now;
    Ui().PumpOneEvent();
  }
  if (!busy->m_bCancelDlgStarted && AtLeastMsSince(now, busy->m_dwBusyStart, kCancelDialogDelayMs)) {
    busy->m_bCancelDlgStarted = 1;
    busy->m_bCancelDlgWatchBusy = 1;
    // -1 marks the dialog as being opened; Open sets it back to 0, and the button later sets it to
    // 1.
    busy->m_nCancel = -1;
    CancelDialogThread(busy);
  }
  return busy->m_nCancel == 1 ? 1 : 0;
}

void EndBusy(BusyState* busy) {
  if (!busy->m_bBusy) return;
  EngineClock& clock = ClockOf(busy);
  // Unsigned subtraction gives the right elapsed time across a wrap of the tick.
  busy->m_dwBusyElapsed = clock.TickMs() - busy->m_dwBusyStart;
  busy->m_bBusy = 0;
  if (busy->m_bCancelDlgStarted) {
    // Open may still be in progress, so this waits for m_nCancel to leave -1.
    for (int i = 0; i < kDialogWaitSlices && busy->m_nCancel == -1; ++i) clock.SleepMs(kDialogWaitSliceMs);
    CancelDialogService& dialogs = CancelDialogs();
    // A dialog closed by its own button is not asked to close again.
    if (busy->m_nCancel != 1 && busy->m_hCancelDlg && dialogs.IsLiveWindow(busy->m_hCancelDlg))
      dialogs.PostClose(*busy, busy->m_hCancelDlg);
    for (int i = 0; i < kDialogWaitSlices && busy->m_hCancelDlg != nullptr; ++i)
      clock.SleepMs(kDialogWaitSliceMs);
    busy->m_bCancelDlgStarted = 0;
  }
  busy->m_nCancel = 0;
}

int CancelDialogThread(BusyState* busy) {
  int* pnBusy = nullptr;
  // The hand-over flag is consumed here, so it serves only the next dialog opened.
  if (busy->m_bCancelDlgWatchBusy == 1) {
    pnBusy = &busy->m_bBusy;
    busy->m_bCancelDlgWatchBusy = 0;
  }
  CancelDialogs().Open(*busy, pnBusy);
  return 0;
}

void CloseCancelDialog(BusyState* busy) {
  CancelDialogService& dialogs = CancelDialogs();
  if (busy->m_hCancelDlg && dialogs.IsLiveWindow(busy->m_hCancelDlg))
    dialogs.PostClose(*busy, busy->m_hCancelDlg);
}

const char* CancelMessage(const BusyState& busy) {
  return busy.m_bCancelByEsc ? kMsgCancelledByEsc : kMsgCancelledByButton;
}

// ---- cancel dialog seam ----

CancelDialogService& CancelDialogs() { return g_pCancelDialogs ? *g_pCancelDialogs : DefaultCancelDialogs(); }

void SetCancelDialogs(CancelDialogService* service) { g_pCancelDialogs = service; }

void HeadlessCancelDialogs::Open(BusyState& busy, int* pnBusy) {
  ++m_nOpened;
  m_bOpen = true;
  m_pnBusy = pnBusy;
  busy.m_pCancelDlg = nullptr;
  busy.m_hCancelDlg = &m_nToken;
  busy.m_nCancel = 0;
}

void HeadlessCancelDialogs::PostClose(BusyState& busy, void* hDlg) {
  ++m_nCloseRequests;
  // A close for any handle other than the open dialog's token only counts the request.
  if (!m_bOpen || hDlg != &m_nToken) return;
  m_bOpen = false;
  m_pnBusy = nullptr;
  busy.m_pCancelDlg = nullptr;
  busy.m_hCancelDlg = nullptr;
}

bool HeadlessCancelDialogs::IsLiveWindow(void* hDlg) const { return m_bOpen && hDlg == &m_nToken; }

void HeadlessCancelDialogs::PressStop(BusyState& busy) {
  if (!m_bOpen) return;
  busy.m_nCancel = 1;
  m_bOpen = false;
  m_pnBusy = nullptr;
  busy.m_pCancelDlg = nullptr;
  busy.m_hCancelDlg = nullptr;
}
