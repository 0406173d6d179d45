/*
 * Tests the guard that lets only one calculation drive the engine at a time, and the writers that
 * show a run in its panes. The fixture installs headless UI services, headless cancel dialogs and
 * a fake clock, then calls PumpAndCheckCancel at chosen milliseconds after BeginBusy. This checks
 * the event pumping, the cancel dialog that opens after 3000 ms, its closing by EndBusy or by the
 * stop button, and elapsed times across a wrap of the tick count. The later tests cover
 * AppendRunLog, PaneRunSink's routing of notes, and integration progress shown at most every 200
 * ms.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "data/run_notes.h"
#include "engine/engine_parts.h"
#include "engine/run_panes.h"
#include "engine/run_preparation.h"
#include "platform/engine_window.h"
#include "platform/ui_services.h"

namespace {

// Time moves only when a test sets m_now or the code sleeps; each sleep advances the clock by its
// own length, so a waiting loop still ends and its sleeps can be counted.
class FakeClock : public EngineClock {
public:
  uint32_t TickMs() override { return m_now; }
  void SleepMs(uint32_t ms) override {
    m_now += ms;
    ++m_sleeps;
  }
  uint32_t m_now = 1000;
  int m_sleeps = 0;
};

// A dialog service whose dialog never comes up.
class SilentDialogs : public CancelDialogService {
public:
  // Open only counts the call and never starts a dialog, so the guard waits for a dialog that does
  // not appear; IsLiveWindow likewise reports no window.
  void Open(BusyState&, int*) override { ++m_nOpened; }
  void PostClose(BusyState&, void*) override { ++m_nCloses; }
  bool IsLiveWindow(void*) const override { return false; }
  int m_nOpened = 0;
  int m_nCloses = 0;
};

class TextWindow : public EngineWindow {
public:
  std::string GetText() const override { return m_strText; }
  void SetText(const std::string& text) override { m_strText = text; }
  void SetProgress(int percent) override { m_nProgress = percent; }
  std::string m_strText;
  int m_nProgress = 0;
};

// Installs a dialog service for the lifetime of the object and sets none (nullptr) when it goes
// out of scope.
class ScopedCancelDialogs {
public:
  explicit ScopedCancelDialogs(CancelDialogService& s) { SetCancelDialogs(&s); }
  ~ScopedCancelDialogs() { SetCancelDialogs(nullptr); }
};

class BusyGuard : public ::testing::Test {
protected:
  // Members are built in declaration order, so m_ui and m_dialogs exist before the scoped objects
  // that install them; the engine is given the fake clock before any test calls the guard.
  BusyGuard() : m_scopedUi(m_ui), m_scopedDialogs(m_dialogs) { m_engine.SetClock(&m_clock); }

  // Sets the clock to an absolute offset from the start taken by Begin, so test steps are elapsed
  // milliseconds; the unsigned addition wraps, which the tick-wrap test relies on.
  int PumpAt(uint32_t msSinceStart) {
    m_clock.m_now = m_start + msSinceStart;
    return PumpAndCheckCancel(&m_engine.busy);
  }
  // The start is read before BeginBusy, so offsets count from the moment the guard was taken.
  void Begin() {
    m_start = m_clock.m_now;
    ASSERT_EQ(BeginBusy(&m_engine.busy), 0);
  }

  HeadlessUiServices m_ui;
  ScopedUi m_scopedUi;
  HeadlessCancelDialogs m_dialogs;
  ScopedCancelDialogs m_scopedDialogs;
  FakeClock m_clock;
  EngineParts m_engine;
  uint32_t m_start = 0;
};

TEST_F(BusyGuard, SecondCalculationIsRefused) {
  Begin();
  // Refused with -1 while the busy flag stays set; after EndBusy the guard can be taken again.
  EXPECT_EQ(BeginBusy(&m_engine.busy), -1);
  EXPECT_EQ(m_engine.busy.m_bBusy, 1);
  EXPECT_STREQ(kMsgOtherCalculationRunning, "ほかの計算を実行中です。終わってからもう一度お試しください。");
  EndBusy(&m_engine.busy);
  EXPECT_EQ(BeginBusy(&m_engine.busy), 0);
}

TEST_F(BusyGuard, CommandsAreRefusedWhileACalculationOrAnAutomaticRunDrivesTheEngine) {
  EXPECT_FALSE(EngineBusy(&m_engine.busy));
  // BeginBusyCommand is refused while either flag is set, but BeginBusy still succeeds during an
  // automatic run; an accepted command also clears a leftover cancel.
  m_engine.busy.m_bAutoRunning = 1;  // an automatic procedure between its steps
  EXPECT_TRUE(EngineBusy(&m_engine.busy));
  EXPECT_EQ(BeginBusyCommand(&m_engine.busy), -1);
  EXPECT_EQ(m_engine.busy.m_bBusy, 0);
  EXPECT_EQ(BeginBusy(&m_engine.busy), 0);  // the automatic procedure itself takes the guard
  m_engine.busy.m_bAutoRunning = 0;
  EXPECT_TRUE(EngineBusy(&m_engine.busy));
  EXPECT_EQ(BeginBusyCommand(&m_engine.busy), -1);
  EndBusy(&m_engine.busy);
  m_engine.busy.m_nCancel = 1;  // left over from an earlier run
  EXPECT_EQ(BeginBusyCommand(&m_engine.busy), 0);
  EXPECT_EQ(m_engine.busy.m_nCancel, 0);
}

TEST_F(BusyGuard, NotBusyNeitherPumpsNorCancels) {
  // Without BeginBusy, even 5000 ms of elapsed time neither pumps events nor opens a dialog.
  m_clock.m_now += 5000;
  EXPECT_EQ(PumpAndCheckCancel(&m_engine.busy), 0);
  EXPECT_EQ(m_ui.m_pumps, 0);
  EXPECT_EQ(m_dialogs.m_nOpened, 0);
}

TEST_F(BusyGuard, PumpsOneEventPer100Milliseconds) {
  Begin();
  const struct {
    uint32_t at;
    // The next pump comes 100 ms after the previous one, not on a fixed grid, and missed intervals
    // are not made up: 200 pumps, 450 pumps once though 250 ms have passed, 460 does not.
    int pumps;
  } steps[] = {{0, 0}, {99, 0}, {100, 1}, {150, 1}, {199, 1}, {200, 2}, {450, 3}, {460, 3}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at);
    EXPECT_EQ(PumpAt(s.at), 0);
    EXPECT_EQ(m_ui.m_pumps, s.pumps);
  }
}

TEST_F(BusyGuard, ShortCalculationShowsNoDialogAndDoesNotWait) {
  Begin();
  // One millisecond short of the dialog; EndBusy records 2999 ms and does not sleep.
  EXPECT_EQ(PumpAt(2999), 0);
  EXPECT_EQ(m_dialogs.m_nOpened, 0);
  EndBusy(&m_engine.busy);
  EXPECT_EQ(m_clock.m_sleeps, 0);
  EXPECT_EQ(m_engine.busy.m_dwBusyElapsed, 2999u);
  EXPECT_EQ(m_engine.busy.m_bBusy, 0);
  EXPECT_EQ(m_engine.busy.m_nCancel, 0);
}

TEST_F(BusyGuard, DialogAfter3000MillisecondsClosedByEndBusy) {
  Begin();
  // Exactly 3000 ms opens the dialog; later pumps do not open a second one.
  EXPECT_EQ(PumpAt(3000), 0);
  ASSERT_EQ(m_dialogs.m_nOpened, 1);
  EXPECT_EQ(m_engine.busy.m_bCancelDlgStarted, 1);
  EXPECT_EQ(m_engine.busy.m_bCancelDlgWatchBusy, 0) << "the hand-over flag is taken by the dialog";
  EXPECT_EQ(m_dialogs.m_pnBusy, &m_engine.busy.m_bBusy) << "a dialog opened by the guard watches the busy flag";
  EXPECT_EQ(m_engine.busy.m_nCancel, 0);
  EXPECT_NE(m_engine.busy.m_hCancelDlg, nullptr);
  EXPECT_EQ(PumpAt(6000), 0);
  EXPECT_EQ(m_dialogs.m_nOpened, 1) << "one dialog per calculation";

  // EndBusy sends one close request and clears the handle and the started flag.
  EndBusy(&m_engine.busy);
  EXPECT_EQ(m_dialogs.m_nCloseRequests, 1);
  EXPECT_EQ(m_engine.busy.m_hCancelDlg, nullptr);
  EXPECT_EQ(m_engine.busy.m_bCancelDlgStarted, 0);
  EXPECT_EQ(m_engine.busy.m_nCancel, 0);
  EXPECT_EQ(m_clock.m_sleeps, 0);
}

TEST_F(BusyGuard, StopButtonCancelsWithMinus9AndItsText) {
  Begin();
  PumpAt(3500);
  ASSERT_EQ(m_dialogs.m_nOpened, 1);
  // After the stop button the next pump returns 1; EndWithCancel writes the stop message to the
  // context and, through the sink, replaces the result pane's text.
  m_dialogs.PressStop(m_engine.busy);
  EXPECT_EQ(PumpAt(3600), 1);

  TextWindow result;
  PaneRunSink sink(&m_engine.context, &result);
  EXPECT_EQ(EndWithCancel(&m_engine.context, &sink), kEngineCancelled);
  EXPECT_EQ(kEngineCancelled, -9);
  EXPECT_EQ(m_engine.context.m_strMessage, "[中止]ボタンにより計算を中止しました。");
  EXPECT_EQ(result.m_strText, m_engine.context.m_strMessage);

  EndBusy(&m_engine.busy);
  EXPECT_EQ(m_dialogs.m_nCloseRequests, 0) << "the dialog closed itself";
  EXPECT_EQ(m_engine.busy.m_nCancel, 0);
}

TEST_F(BusyGuard, DialogOpenedByAProcedureHasNoBusyWatch) {
  Begin();
  // A dialog opened directly is given no busy flag to watch; CloseCancelDialog clears the handle
  // on its own.
  CancelDialogThread(&m_engine.busy);
  EXPECT_EQ(m_dialogs.m_nOpened, 1);
  EXPECT_EQ(m_dialogs.m_pnBusy, nullptr);
  CloseCancelDialog(&m_engine.busy);
  EXPECT_EQ(m_engine.busy.m_hCancelDlg, nullptr);
  EndBusy(&m_engine.busy);
}

TEST_F(BusyGuard, DialogThatNeverComesUpIsGivenUpAfter2Seconds) {
  SilentDialogs silent;
  ScopedCancelDialogs scoped(silent);
  Begin();
  // The silent service never starts its dialog, so the cancel state reads -1; EndBusy then sleeps
  // 200 times before giving up and resetting both flags without a close request.
  EXPECT_EQ(PumpAt(3000), 0);
  EXPECT_EQ(silent.m_nOpened, 1);
  EXPECT_EQ(m_engine.busy.m_nCancel, -1);
  EndBusy(&m_engine.busy);
  EXPECT_EQ(m_clock.m_sleeps, 200);
  EXPECT_EQ(silent.m_nCloses, 0);
  EXPECT_EQ(m_engine.busy.m_nCancel, 0);
  EXPECT_EQ(m_engine.busy.m_bCancelDlgStarted, 0);
}

TEST_F(BusyGuard, TimesSurviveTheTickWrap) {
  // 256 ms before the 32-bit count wraps; the 3000 ms offset crosses the wrap, and unsigned
  // subtraction still yields 3000.
  m_clock.m_now = 0xFFFFFF00u;
  Begin();
  EXPECT_EQ(PumpAt(2999), 0);
  EXPECT_EQ(m_dialogs.m_nOpened, 0);
  EXPECT_EQ(PumpAt(3000), 0);
  EXPECT_EQ(m_dialogs.m_nOpened, 1);
  EndBusy(&m_engine.busy);
  EXPECT_EQ(m_engine.busy.m_dwBusyElapsed, 3000u);
}

// The guard's per-step checks read the coarse clock, which may be a few
// milliseconds behind the precise start: that reads as no time passed, not
// as a wrapped 49 days that would pump and open the dialog at once.
TEST_F(BusyGuard, CoarseTicksBehindThePreciseStartCountFromIt) {
  class LaggingClock : public FakeClock {
  public:
    // The coarse reading lags 4 ms, so the first pump comes at 104 precise ms (100 coarse) and the
    // dialog at 3004, while the recorded elapsed time uses the precise clock.
    uint32_t CoarseTickMs() override { return m_now - 4; }
  } lagging;
  m_engine.SetClock(&lagging);
  const uint32_t start = lagging.m_now;
  ASSERT_EQ(BeginBusy(&m_engine.busy), 0);
  const struct {
    uint32_t at;
    int pumps, dialogs;
  } steps[] = {{0, 0, 0}, {103, 0, 0}, {104, 1, 0}, {3003, 2, 0}, {3004, 2, 1}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.at);
    lagging.m_now = start + s.at;
    EXPECT_EQ(PumpAndCheckCancel(&m_engine.busy), 0);
    EXPECT_EQ(m_ui.m_pumps, s.pumps);
    EXPECT_EQ(m_dialogs.m_nOpened, s.dialogs);
  }
  EndBusy(&m_engine.busy);
  EXPECT_EQ(m_engine.busy.m_dwBusyElapsed, 3004u) << "the calculation's time from the precise clock";
}

TEST(EngineWriters, AppendRunLogPrefersTheLogWindow) {
  TextWindow given, log;
  given.m_strText = "a";
  // With no log window the text is appended to the given window; with a log window it goes there
  // alone; with neither nothing is written.
  AppendRunLog(nullptr, &given, "b");
  EXPECT_EQ(given.m_strText, "ab");
  AppendRunLog(&log, &given, "c");
  EXPECT_EQ(given.m_strText, "ab");
  EXPECT_EQ(log.m_strText, "c");
  AppendRunLog(nullptr, nullptr, "d");  // no window: nothing
}

// A caller's panes show a run as they always have: the step notes in the log
// pane when there is one, else under the result; collisions under the
// result; a stop's message over it.
TEST(EngineWriters, PaneSinkWritesEachEventWhereItsPaneShowsIt) {
  EngineParts engine;
  RunNote step;
  step.kind = RunNoteKind::StepChanged;
  step.time = 2451545.0;
  step.step = 0.25;
  CollisionNote moon;
  moon.body = 9;
  moon.radiusKm = 1737.0;
  const std::string line = RunNoteText(step), hit = CollisionNoteText(moon);
  for (const bool withLog : {false, true}) {
    SCOPED_TRACE(withLog ? "log pane" : "result only");
    TextWindow result, log;
    result.m_strText = "r";
    log.m_strText = "l";
    // Step notes go to the log pane when there is one, else after the result text; collisions
    // always go to the result; Stopped replaces the result text and leaves the log as it was.
    PaneRunSink sink(&engine.context, &result, withLog ? &log : nullptr);
    sink.StepNoted(step);
    EXPECT_EQ(result.m_strText, withLog ? "r" : "r" + line);
    EXPECT_EQ(log.m_strText, withLog ? "l" + line : "l");
    sink.Collided(moon);
    EXPECT_EQ(result.m_strText, (withLog ? "r" : "r" + line) + hit);
    sink.Stopped("x");
    EXPECT_EQ(result.m_strText, "x");
    EXPECT_EQ(log.m_strText, withLog ? "l" + line : "l");
  }
}

// The first update of a run set up afresh shows at once, also just after
// the millisecond count wraps; the next only 200 ms after it.
TEST(EngineWriters, IntegrationProgressEvery200Milliseconds) {
  FakeClock clock;
  // A small count, as just after a wrap, less than 200 ms from zero: the first update must still
  // show.
  clock.m_now = 150;
  EngineParts engine;
  engine.SetClock(&clock);
  IntegrationState s{};
  SetupIntegrationState(engine.context, engine.fit, &s);
  TextWindow bar, status;
  PaneProgress shown(&bar, &status);
  s.m_pProgress = shown.Attached();
  s.m_dProgressStart = 2451545.0;
  s.m_dEnd = 2451645.0;
  s.m_dTime = 2451570.0;  // 2000-01-26 12:00 TT, a quarter of the way
  // The status line shows the step's size whatever its sign: 0.03125 day is 45 minutes; the bar's
  // 25 is (2451570 - 2451545) / 100 days.
  s.m_dStep = -0.03125;
  bar.m_nProgress = -1;
  ShowIntegrationProgress(&engine.context, &s);
  EXPECT_EQ(bar.m_nProgress, 25);
  EXPECT_EQ(status.m_strText, "計算中:   2000/01/26.50   積分間隔: 45分");

  // 150 % of the span is capped at 100, and it shows only once a full 200 ms have passed since the
  // last update.
  s.m_dTime = 2451645.0 + 50.0;  // past the end: limited to 100, but only after 200 ms
  clock.m_now += 199;
  ShowIntegrationProgress(&engine.context, &s);
  EXPECT_EQ(bar.m_nProgress, 25);
  clock.m_now += 1;
  ShowIntegrationProgress(&engine.context, &s);
  EXPECT_EQ(bar.m_nProgress, 100);

  // With a zero span no percentage is computed and the bar keeps the value it has.
  s.m_dEnd = s.m_dProgressStart;  // no span: the bar is left alone
  bar.m_nProgress = -1;
  clock.m_now += 1000;
  ShowIntegrationProgress(&engine.context, &s);
  EXPECT_EQ(bar.m_nProgress, -1);
}

}  // namespace
