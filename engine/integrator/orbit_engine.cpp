/*
 * Gives the engine context its life cycle, its busy guard and the seam to the cancel dialog.
 * BeginBusy stamps the start tick. PumpAndCheckCancel, called at every integration step,
 * dispatches at most one event per 100 ms and after 3000 ms opens the dialog through
 * CancelDialogs(), which is the installed service or a process-wide HeadlessCancelDialogs. EndBusy
 * waits for a dialog still opening, asks it to close and waits until it clears m_hCancelDlg. All
 * ticks come from the engine's m_pClock, or from the steady system clock when that is null.
 */
#include "engine/integrator/orbit_engine.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>

#include "astro/time_scales.h"
#include "data/step_texts.h"
#include "engine/integrator/geo_track.h"
#include "engine/integrator/run_observer.h"
#include "platform/numbers.h"
#include "platform/threads.h"
#include "platform/ui_services.h"

namespace {

constexpr uint32_t kPumpIntervalMs = 100;
constexpr uint32_t kCancelDialogDelayMs = 3000;
constexpr uint32_t kProgressIntervalMs = 200;
// EndBusy's two waits each last up to kDialogWaitSlices × this, 200 × 10 ms = 2 s.
constexpr uint32_t kDialogWaitSliceMs = 10;
constexpr int kDialogWaitSlices = 200;

class SteadyEngineClock : public EngineClock {
public:
  uint32_t TickMs() override {
    using namespace std::chrono;
    // Truncating to 32 bits wraps about every 49.7 days; callers compare ticks only through
    // unsigned differences, which stay right across the wrap.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  uint32_t CoarseTickMs() override {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(CoarseSteadyNow().time_since_epoch()).count());
  }
};

// Milliseconds from since to now; a coarse now a little behind a precise
// since counts as 0, not as a wrapped 49 days.
bool AtLeastMsSince(uint32_t now, uint32_t since, uint32_t ms) {
  // The unsigned difference is read as signed. For since = 1000 and a lagging coarse now = 998,
  // elapsed is -2 and the test fails. For since = 0xFFFFFFF0 and now = 0x10, elapsed is 32.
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

EngineClock& SystemEngineClock() {
  static SteadyEngineClock clock;
  return clock;
}

// InitOrbitEngine rebuilds through this constructor, so a rebuilt engine gets the shared track
// again.
OrbitEngine::OrbitEngine() { m_state.m_pGeoTrack = &GeoTrackBuffer::Instance(); }

OrbitEngine::~OrbitEngine() { std::free(m_pPerturberCache); }

// What a bare engine's runs report to: nobody.
RunObserver& EngineObserver(const OrbitEngine* engine) {
  static RunObserver silent;
  return engine->m_pObserver ? *engine->m_pObserver : silent;
}

OrbitEngine* InitOrbitEngine(OrbitEngine* engine) {
  EngineClock* clock = engine->m_pClock;
  RunObserver* observer = engine->m_pObserver;
  // The destructor frees the perturber cache and every owned member, so the rebuilt engine has a
  // null cache until ResetOrbitEngine allocates one.
  engine->~OrbitEngine();
  new (engine) OrbitEngine();
  // The clock and observer are not part of the view's record and survive the rebuild.
  engine->m_pClock = clock;
  engine->m_pObserver = observer;
  return engine;
}

int ResetOrbitEngine(OrbitEngine* engine, DetClass* det, ObservationList* observations) {
  engine->m_bNonGrav = 0;
  engine->m_bNonGravA3 = 0;
  engine->m_nNonGravModel = 0;
  engine->m_bCovarianceValid = 0;
  engine->m_pCancelDlg = nullptr;
  engine->m_hCancelDlg = nullptr;
  engine->m_pDet = det;
  engine->m_pObservations = observations;
  // The cache is allocated only once; a later reset keeps its contents and does not zero them
  // again.
  if (!engine->m_pPerturberCache) {
    engine->m_pPerturberCache =
        static_cast<double*>(std::calloc(kPerturberCacheRows * kPerturberRowDoubles, sizeof(double)));
    if (!engine->m_pPerturberCache) return -1;
  }
  return 0;
}

// ---- busy guard ----

bool EngineBusy(const OrbitEngine* engine) {
  return engine->m_bBusy == 1 || engine->m_bAutoRunning == 1 ||
         (engine->m_bScanRunning == 1 && engine->m_bScanOwnCall == 0);
}

int BeginBusyCommand(OrbitEngine* engine) {
  if (EngineBusy(engine)) return -1;
  // Using up the scan's pass here means only the first command under ScanOwnCall gets through the
  // busy test.
  engine->m_bScanOwnCall = 0;
  return BeginBusy(engine);
}

int BeginBusy(OrbitEngine* engine) {
  if (engine->m_bBusy == 1) return -1;
  // The start and the last pump take the same tick, so the first event is dispatched 100 ms after
  // BeginBusy.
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
  // m_bCancelDlgStarted makes the dialog open only once per calculation.
  if (!engine->m_bCancelDlgStarted && AtLeastMsSince(now, engine->m_dwBusyStart, kCancelDialogDelayMs)) {
    engine->m_bCancelDlgStarted = 1;
    // Hands the busy flag to the dialog, so it closes itself once m_bBusy drops.
    engine->m_bCancelDlgWatchBusy = 1;
    // Marks the dialog as opening; Open sets this back to 0. Only 1 returns a cancel, so -1 reads
    // as no cancel.
    engine->m_nCancel = -1;
    CancelDialogThread(engine);
  }
  return engine->m_nCancel == 1 ? 1 : 0;
}

void EndBusy(OrbitEngine* engine) {
  if (!engine->m_bBusy) return;
  EngineClock& clock = ClockOf(engine);
  engine->m_dwBusyElapsed = clock.TickMs() - engine->m_dwBusyStart;
  // The flag is cleared before the waits, so a dialog watching m_bBusy can close itself meanwhile.
  engine->m_bBusy = 0;
  if (engine->m_bCancelDlgStarted) {
    // Waits while the dialog is still opening and m_nCancel is still -1.
    for (int i = 0; i < kDialogWaitSlices && engine->m_nCancel == -1; ++i) clock.SleepMs(kDialogWaitSliceMs);
    CancelDialogService& dialogs = CancelDialogs();
    // After the stop button the dialog has closed itself, so only an unpressed dialog is asked to
    // close.
    if (engine->m_nCancel != 1 && engine->m_hCancelDlg && dialogs.IsLiveWindow(engine->m_hCancelDlg))
      dialogs.PostClose(*engine, engine->m_hCancelDlg);
    for (int i = 0; i < kDialogWaitSlices && engine->m_hCancelDlg != nullptr; ++i)
      clock.SleepMs(kDialogWaitSliceMs);
    engine->m_bCancelDlgStarted = 0;
  }
  // Callers must read the cancel before EndBusy, since it always leaves 0 here.
  engine->m_nCancel = 0;
}

int CancelDialogThread(OrbitEngine* engine) {
  int* pnBusy = nullptr;
  // The hand-over flag is used once. A direct call from an improvement procedure, without the
  // flag, opens a dialog that does not watch m_bBusy.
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

int EndWithCancel(OrbitEngine* engine, EngineWindow* wnd) {
  engine->m_strMessage = CancelMessage(*engine);
  if (wnd) wnd->SetText(engine->m_strMessage);
  return kEngineCancelled;
}

// ---- writers to windows ----

void AppendEngineLog(OrbitEngine* engine, EngineWindow* wnd, const std::string& text) {
  if (engine->m_pLogWnd) {
    if (engine->m_pLogWnd->IsLive()) engine->m_pLogWnd->AppendText(text);
    return;
  }
  if (wnd && wnd->IsLive()) wnd->SetText(wnd->GetText() + text);
}

void ShowIntegrationProgress(OrbitEngine* engine, IntegrationState* state) {
  if (!state->m_pProgress && !state->m_pStatus) return;
  uint32_t now = ClockOf(engine).TickMs();
  // A stored tick of 0 means the windows were never updated, so the first call always writes.
  if (state->m_dwProgressTick != 0 && now - state->m_dwProgressTick < kProgressIntervalMs) return;
  state->m_dwProgressTick = now != 0 ? now : 1;  // 0 means "never updated"
  const double t = state->m_dTime;
  // Equal start and end would divide by zero, so the progress bar is left as it is.
  if (state->m_pProgress && state->m_dEnd != state->m_dProgressStart) {
    // Example: start 2450000, end 2450100, t 2450037.6 gives share 0.376 and 37 %.
    const double share = std::fabs(t - state->m_dProgressStart) / std::fabs(state->m_dEnd - state->m_dProgressStart);
    double pct = std::trunc(share * 100.0);
    // A NaN share fails the test and shows 0.
    if (!(pct >= 0.0)) pct = 0.0;
    if (pct > 100.0) pct = 100.0;
    state->m_pProgress->SetProgress(static_cast<int>(pct));
  }
  if (state->m_pStatus) {
    double year = 0, month = 0, day = 0;
    JdToCalendar(t, year, month, day);
    state->m_pStatus->SetText(FormatC("計算中: %6d/%02d/%05.2f   積分間隔: %s", static_cast<int>(year),
                                      static_cast<int>(month), day,
                                      CTessaruneLib::FormatStepLength(state->m_dStep).c_str()));
  }
}

// ---- cancel dialog seam ----

CancelDialogService& CancelDialogs() { return g_pCancelDialogs ? *g_pCancelDialogs : DefaultCancelDialogs(); }

// A null service restores the headless default.
void SetCancelDialogs(CancelDialogService* service) { g_pCancelDialogs = service; }

void HeadlessCancelDialogs::Open(OrbitEngine& engine, int* pnBusy) {
  ++m_nOpened;
  m_bOpen = true;
  m_pnBusy = pnBusy;
  engine.m_pCancelDlg = nullptr;
  // The address of m_nToken serves as the handle. m_nCancel becomes 0 at once, so EndBusy's first
  // wait ends immediately.
  engine.m_hCancelDlg = &m_nToken;
  engine.m_nCancel = 0;
}

void HeadlessCancelDialogs::PostClose(OrbitEngine& engine, void* hDlg) {
  // Every request is counted, but the dialog closes only for the handle it handed out.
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
  // Sets the cancel and closes the dialog at once, as the button does, so EndBusy posts no close.
  engine.m_nCancel = 1;
  m_bOpen = false;
  m_pnBusy = nullptr;
  engine.m_pCancelDlg = nullptr;
  engine.m_hCancelDlg = nullptr;
}
