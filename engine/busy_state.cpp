#include "engine/busy_state.h"

#include "engine/orbit_engine.h"
#include "platform/ui_services.h"

namespace {

constexpr uint32_t kPumpIntervalMs = 100;
constexpr uint32_t kCancelDialogDelayMs = 3000;
constexpr uint32_t kDialogWaitSliceMs = 10;
constexpr int kDialogWaitSlices = 200;

// Milliseconds from since to now; a coarse now a little behind a precise
// since counts as 0, not as a wrapped 49 days.
bool AtLeastMsSince(uint32_t now, uint32_t since, uint32_t ms) {
  const int32_t elapsed = static_cast<int32_t>(now - since);
  return elapsed >= 0 && static_cast<uint32_t>(elapsed) >= ms;
}

EngineClock& ClockOf(const OrbitEngine* engine) {
  return engine->m_pClock ? *engine->m_pClock : SystemEngineClock();
}

CancelDialogService* g_pCancelDialogs = nullptr;

HeadlessCancelDialogs& DefaultCancelDialogs() {
  static HeadlessCancelDialogs dialogs;
  return dialogs;
}

}  // namespace

// ---- busy guard ----

bool EngineBusy(const OrbitEngine* engine) {
  return engine->m_bBusy == 1 || engine->m_bAutoRunning == 1 ||
         (engine->m_bScanRunning == 1 && engine->m_bScanOwnCall == 0);
}

int BeginBusyCommand(OrbitEngine* engine) {
  if (EngineBusy(engine)) return -1;
  engine->m_bScanOwnCall = 0;
  return BeginBusy(engine);
}

int BeginBusy(OrbitEngine* engine) {
  if (engine->m_bBusy == 1) return -1;
  const uint32_t now = ClockOf(engine).TickMs();
  engine->m_bBusy = 1;
  engine->m_bCancelDlgStarted = 0;
  engine->m_dwBusyStart = now;
  engine->m_dwLastPump = now;
  engine->m_nCancel = 0;
  engine->m_bCancelByEsc = false;
  return 0;
}

int PumpAndCheckCancel(OrbitEngine* engine) {
  if (!engine->m_bBusy) return 0;
  // Called at every integration step: the coarse clock. Tick differences
  // stay right across the 32-bit wrap.
  const uint32_t now = ClockOf(engine).CoarseTickMs();
  if (AtLeastMsSince(now, engine->m_dwLastPump, kPumpIntervalMs)) {
    engine->m_dwLastPump = now;
    Ui().PumpOneEvent();
  }
  if (!engine->m_bCancelDlgStarted && AtLeastMsSince(now, engine->m_dwBusyStart, kCancelDialogDelayMs)) {
    engine->m_bCancelDlgStarted = 1;
    engine->m_bCancelDlgWatchBusy = 1;
    engine->m_nCancel = -1;
    CancelDialogThread(engine);
  }
  return engine->m_nCancel == 1 ? 1 : 0;
}

void EndBusy(OrbitEngine* engine) {
  if (!engine->m_bBusy) return;
  EngineClock& clock = ClockOf(engine);
  engine->m_dwBusyElapsed = clock.TickMs() - engine->m_dwBusyStart;
  engine->m_bBusy = 0;
  if (engine->m_bCancelDlgStarted) {
    for (int i = 0; i < kDialogWaitSlices && engine->m_nCancel == -1; ++i) clock.SleepMs(kDialogWaitSliceMs);
    CancelDialogService& dialogs = CancelDialogs();
    if (engine->m_nCancel != 1 && engine->m_hCancelDlg && dialogs.IsLiveWindow(engine->m_hCancelDlg))
      dialogs.PostClose(*engine, engine->m_hCancelDlg);
    for (int i = 0; i < kDialogWaitSlices && engine->m_hCancelDlg != nullptr; ++i)
      clock.SleepMs(kDialogWaitSliceMs);
    engine->m_bCancelDlgStarted = 0;
  }
  engine->m_nCancel = 0;
}

int CancelDialogThread(OrbitEngine* engine) {
  int* pnBusy = nullptr;
  if (engine->m_bCancelDlgWatchBusy == 1) {
    pnBusy = &engine->m_bBusy;
    engine->m_bCancelDlgWatchBusy = 0;
  }
  CancelDialogs().Open(*engine, pnBusy);
  return 0;
}

void CloseCancelDialog(OrbitEngine* engine) {
  CancelDialogService& dialogs = CancelDialogs();
  if (engine->m_hCancelDlg && dialogs.IsLiveWindow(engine->m_hCancelDlg))
    dialogs.PostClose(*engine, engine->m_hCancelDlg);
}

const char* CancelMessage(const OrbitEngine& engine) {
  return engine.m_bCancelByEsc ? kMsgCancelledByEsc : kMsgCancelledByButton;
}

// ---- cancel dialog seam ----

CancelDialogService& CancelDialogs() { return g_pCancelDialogs ? *g_pCancelDialogs : DefaultCancelDialogs(); }

void SetCancelDialogs(CancelDialogService* service) { g_pCancelDialogs = service; }

void HeadlessCancelDialogs::Open(OrbitEngine& engine, int* pnBusy) {
  ++m_nOpened;
  m_bOpen = true;
  m_pnBusy = pnBusy;
  engine.m_pCancelDlg = nullptr;
  engine.m_hCancelDlg = &m_nToken;
  engine.m_nCancel = 0;
}

void HeadlessCancelDialogs::PostClose(OrbitEngine& engine, void* hDlg) {
  ++m_nCloseRequests;
  if (!m_bOpen || hDlg != &m_nToken) return;
  m_bOpen = false;
  m_pnBusy = nullptr;
  engine.m_pCancelDlg = nullptr;
  engine.m_hCancelDlg = nullptr;
}

bool HeadlessCancelDialogs::IsLiveWindow(void* hDlg) const { return m_bOpen && hDlg == &m_nToken; }

void HeadlessCancelDialogs::PressStop(OrbitEngine& engine) {
  if (!m_bOpen) return;
  engine.m_nCancel = 1;
  m_bOpen = false;
  m_pnBusy = nullptr;
  engine.m_pCancelDlg = nullptr;
  engine.m_hCancelDlg = nullptr;
}
