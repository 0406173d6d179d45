// The scan dialog without its window: set-up, parameters, the pump with the
// abort and the time limit, the engine's busy test while a scan runs, and
// the enabling of the controls.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/engine_parts.h"
#include "platform/app_services.h"
#include "platform/ui_services.h"
#include "tests/neocp/scan_fixtures.h"

namespace {

// A clock that stands still until the test moves m_now; SleepMs adds the requested milliseconds to
// m_now instead of waiting. The start value lies 7296 ms below 2^32 (4294967296), so the 100000000
// ms step in the pump test carries the tick count past its wrap.
class FakeClock : public EngineClock {
public:
  uint32_t TickMs() override { return m_now; }
  void SleepMs(uint32_t ms) override { m_now += ms; }
  uint32_t m_now = 4294960000u;  // wraps during the test
};

} // namespace

// InitScanDialog builds the scan folders from the app's observation folder, fills the parallel box
// from the processor count it is given, and loads the default settings; ReadScanSettings then
// clamps each typed value into its range.
TEST(ScanDialog, SetUpAndParameterRanges)
{
  CTessaruneApp& app = TheApp();
  // The doubled trailing separator must collapse: the scan folder comes out as
  // /data/obs/NEOCP_scan.
  app.m_szObsFolder = "/data/obs//";
  // With 0 here the parallel box still gets a count, 6 for the 8 processors passed to
  // InitScanDialog.
  app.m_nNeocpParallel = 0;
  ScanDialogFixture f("scan_dialog_setup");
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  f.dlg.InitScanDialog(8);
  EXPECT_EQ(f.dlg.m_strScanDir, "/data/obs/NEOCP_scan");
  EXPECT_EQ(f.dlg.m_strFileDir, "/data/obs/NEOCP_scan/files");
  EXPECT_EQ(f.dlg.GetItemText(kIdScanParallel), "6");
  EXPECT_EQ(f.dlg.GetItemText(kIdScanCpuLabel), "個 (CPUは8スレッド。1で1つずつ)");
  EXPECT_EQ(f.dlg.m_settings.m_nClones, 200);
  EXPECT_EQ(f.dlg.m_settings.m_bSysError, 1);
  EXPECT_EQ(f.dlg.m_settings.m_nTimeLimit, 300);
  EXPECT_EQ(f.dlg.GetItemText(kIdScanStatus), kScanStatusReceiving);
  EXPECT_EQ(f.dlg.m_strLog, kScanIntroduction);
  // TheApp is shared, so the folder is cleared before other tests run.
  app.m_szObsFolder.clear();

  struct Parallel {
    int processors, commandLine, expected;
  };
  // From the cases: 1 or 2 processors give 1 and 64 give 60; a command-line count of 7 wins over
  // the processor count, and 99 is cut to 60.
  for (const Parallel& p : {Parallel{1, 0, 1}, Parallel{2, 0, 1}, Parallel{64, 0, 60}, Parallel{4, 7, 7},
                            Parallel{4, 99, 60}})
    EXPECT_EQ(DefaultScanParallel(p.processors, p.commandLine), p.expected) << p.processors << " " << p.commandLine;
  // Whatever machine runs this, the count is at least 1.
  EXPECT_GE(ScanProcessorCount(), 1);

  struct Field {
    int id;
    const char* text;
  };
  // Each text lies outside its range or is no number. 250000 clones become 100000, -5 days before
  // becomes 0 and 99999 days after becomes 36525. A minimum of 1 observation becomes 3, "abc"
  // becomes 0, a time limit of -3 becomes 0 and a parallel count of 0 becomes 1.
  const Field typed[] = {{kIdScanClones, "250000"}, {kIdScanDaysBefore, "-5"}, {kIdScanDaysAfter, "99999"},
                         {kIdScanMinObs, "1"},       {kIdScanMinArc, "abc"},   {kIdScanTimeLimit, "-3"},
                         {kIdScanParallel, "0"}};
  for (const Field& t : typed)
    f.dlg.SetItemText(t.id, t.text);
  // The check box is read together with the texts, so clearing it turns m_bSysError off.
  f.dlg.SetCheck(kIdScanSysError, 0);
  f.dlg.ReadScanSettings();
  const NeocpScanSettings& s = f.dlg.m_settings;
  EXPECT_EQ(s.m_nClones, 100000);
  EXPECT_EQ(s.m_dDaysBefore, 0);
  EXPECT_EQ(s.m_dDaysAfter, 36525);
  EXPECT_EQ(s.m_nMinObs, 3);
  EXPECT_EQ(s.m_dMinArc, 0);
  EXPECT_EQ(s.m_nTimeLimit, 0);
  EXPECT_EQ(s.m_nParallel, 1);
  EXPECT_EQ(s.m_bSysError, 0);
  // A fraction of a day is kept, so 12.5 stays 12.5, while 61 parallel runs are cut to 60.
  f.dlg.SetItemText(kIdScanDaysBefore, "12.5");
  f.dlg.SetItemText(kIdScanParallel, "61");
  f.dlg.ReadScanSettings();
  EXPECT_EQ(s.m_dDaysBefore, 12.5);
  EXPECT_EQ(s.m_nParallel, 60);
}

// PumpMessages returns 0 while nothing happened, 2 once the per-object clock reaches the time
// limit, and 1 after an abort. OnTimer passes a reached limit on to the engine by setting
// busy.m_nCancel.
TEST(ScanDialog, PumpReportsAbortAndTimeLimitAndTheTimerCancelsTheEngine)
{
  ScanDialogFixture f("scan_dialog_pump");
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  FakeClock clock;
  f.dlg.m_pClock = &clock;
  EngineParts* engine = &f.view.m_session.Parts();
  // A limit of 3 seconds, reached 3000 ms after StartObjectClock.
  f.dlg.m_settings.m_nTimeLimit = 3;
  f.dlg.BeginScanRun();
  f.dlg.StartObjectClock();
  EXPECT_EQ(f.dlg.PumpMessages(), 0);
  EXPECT_EQ(ui.m_pumps, 1) << "the headless pump stops at the first empty look";
  // 2999 ms is one below the limit, so neither the pump nor the timer reacts.
  clock.m_now += 2999;
  EXPECT_EQ(f.dlg.PumpMessages(), 0);
  f.dlg.OnTimer();
  EXPECT_EQ(engine->busy.m_nCancel, 0);
  // At exactly 3000 ms the pump reports 2, and the timer then cancels the engine.
  clock.m_now += 1;
  EXPECT_EQ(f.dlg.PumpMessages(), 2);
  f.dlg.OnTimer();
  EXPECT_EQ(engine->busy.m_nCancel, 1);
  // The next object starts its own clock.
  engine->busy.m_nCancel = 0;
  // A new object's clock restarts from the current tick, so the limit already reached no longer
  // counts.
  f.dlg.StartObjectClock();
  EXPECT_EQ(f.dlg.PumpMessages(), 0);
  // OnAbort sets the cancel at once; the next pump reports 1 and the status shows the aborting
  // text.
  f.dlg.OnAbort();
  EXPECT_EQ(engine->busy.m_nCancel, 1);
  EXPECT_EQ(f.dlg.PumpMessages(), 1);
  EXPECT_EQ(f.dlg.GetItemText(kIdScanStatus), kScanStatusAborting);
  // Closing while running aborts instead of closing.
  f.dlg.OnCancel();
  EXPECT_EQ(f.dlg.m_bClosed, 0);
  // Only once the run has ended does OnCancel close the window.
  f.dlg.EndScanRun();
  f.dlg.OnCancel();
  EXPECT_EQ(f.dlg.m_bClosed, 1);

  // No limit with 0.
  f.dlg.m_settings.m_nTimeLimit = 0;
  f.dlg.BeginScanRun();
  f.dlg.StartObjectClock();
  // This is far past any limit and across the tick wrap, yet with a limit of 0 the pump still
  // reports nothing.
  clock.m_now += 100000000;
  EXPECT_EQ(f.dlg.PumpMessages(), 0);
  f.dlg.EndScanRun();
}

// BeginScanRun marks the engine busy for the whole run, so any other command is refused with -1. A
// ScanOwnCall opens one pass for the scan's own command, which BeginBusyCommand accepts once, and
// EndScanRun clears the mark.
TEST(ScanDialog, ARunningScanIsBusyForEveryOtherCommand)
{
  ScanDialogFixture f("scan_dialog_busy");
  EngineParts* engine = &f.view.m_session.Parts();
  EXPECT_FALSE(EngineBusy(&engine->busy));
  f.dlg.BeginScanRun();
  EXPECT_TRUE(EngineBusy(&engine->busy));
  EXPECT_EQ(BeginBusyCommand(&engine->busy), -1) << "a tool window's command between two steps";
  {
    // The pass lives with this object in this scope; EndBusy spends it without clearing the run's
    // busy mark.
    ScanOwnCall own(&engine->busy);
    EXPECT_EQ(BeginBusyCommand(&engine->busy), 0) << "the scan's own command";
    EXPECT_TRUE(EngineBusy(&engine->busy));
    EndBusy(&engine->busy);
    EXPECT_TRUE(EngineBusy(&engine->busy)) << "the pass is used up";
    EXPECT_EQ(BeginBusyCommand(&engine->busy), -1);
  }
  f.dlg.EndScanRun();
  EXPECT_FALSE(EngineBusy(&engine->busy));
}

TEST(ScanDialog, ControlsFollowTheTableAndTheSelection)
{
  ScanDialogFixture f("scan_dialog_controls");
  // There are two rows: a provisional complete row with a best_path, and a local-file row. Purge
  // and known-object matching are enabled, scanning the selection needs a selection, and the
  // folder button needs the scan folder to exist.
  NeocpScanRow gone = CompleteRow("GONE", 0.1, 0.1);
  gone.list_state = kListProvisional;
  gone.best_path = "x_best_EX.IMP";
  NeocpScanRow local = ListRow("local");
  local.list_state = kListLocalFile;
  f.SetTable({gone, local});
  f.dlg.UpdateControls();
  EXPECT_FALSE(f.dlg.IsItemEnabled(kIdScanAll)) << "no row on the list";
  EXPECT_TRUE(f.dlg.IsItemEnabled(kIdScanPurge));
  EXPECT_TRUE(f.dlg.IsItemEnabled(kIdScanMatchKnown));
  EXPECT_FALSE(f.dlg.IsItemEnabled(kIdScanSelected));
  EXPECT_FALSE(f.dlg.IsItemEnabled(kIdScanOpenFolder)) << "no scan folder yet";
  EXPECT_FALSE(f.dlg.IsItemEnabled(kIdScanAbort));
  // The selection is set directly and OnItemChanged refreshes the controls. Row 0 has a best_path,
  // so its nominal orbit can be shown, but not a closest clone.
  f.dlg.m_selection = {0};
  f.dlg.OnItemChanged();
  EXPECT_EQ(f.dlg.GetSelectedRow(), 0);
  EXPECT_TRUE(f.dlg.IsItemEnabled(kIdScanSelected));
  EXPECT_TRUE(f.dlg.IsItemEnabled(kIdScanShowNominal));
  EXPECT_FALSE(f.dlg.IsItemEnabled(kIdScanShowClosest));
  // Two selected rows make GetSelectedRow return -1, and UpdateControls turns the single-row
  // buttons off.
  f.dlg.m_selection = {0, 1};
  EXPECT_EQ(f.dlg.GetSelectedRow(), -1);
  f.dlg.UpdateControls();
  EXPECT_FALSE(f.dlg.IsItemEnabled(kIdScanShowNominal));

  // During a run each listed control is disabled and Abort is enabled.
  f.dlg.BeginScanRun();
  for (int id : {kIdScanRefetch, kIdScanAll, kIdScanSelected, kIdScanClones, kIdScanParallel, kIdScanPurge,
                 kIdScanOpenFolder, kIdScanShowNominal})
    EXPECT_FALSE(f.dlg.IsItemEnabled(id)) << id;
  EXPECT_TRUE(f.dlg.IsItemEnabled(kIdScanAbort));
  f.dlg.EndScanRun();

  // The folder: the scan folder, or the local-file folder for one local row.
  std::filesystem::create_directories(f.dlg.m_strFileDir);
  // Row 1 is the local-file row, so OnOpenFolder records the files folder; row 0 opens the scan
  // folder.
  f.dlg.m_selection = {1};
  f.dlg.OnOpenFolder();
  EXPECT_EQ(f.dlg.m_strOpenedFolder, f.dlg.m_strFileDir);
  f.dlg.m_selection = {0};
  f.dlg.OnOpenFolder();
  EXPECT_EQ(f.dlg.m_strOpenedFolder, f.dlg.m_strScanDir);
}

// After kScanLogLimitChars - 2 letters, only the first two of the three Japanese characters fit,
// though each is three bytes in UTF-8. So the limit counts whole characters, and "more" is dropped
// once the log is full.
TEST(ScanDialog, LogKeepsWhatFitsItsLimit)
{
  ScanDialogFixture f("scan_dialog_log");
  const std::string big(kScanLogLimitChars - 2, 'x');
  f.dlg.AppendLog(big);
  f.dlg.AppendLog("日本語");
  f.dlg.AppendLog("more");
  EXPECT_EQ(f.dlg.m_strLog, big + "日本");
}

// Deleting the dialog in the middle of a run sets the view's m_pNeocpScanDlg back to null and
// clears the engine's busy mark.
TEST(ScanDialog, DestructionClearsTheViewsPointerAndTheScanMark)
{
  CDetermination view(false);
  auto* dlg = new CNeocpScanDlg(MakeScanView(&view));
  view.m_pNeocpScanDlg = dlg;
  dlg->BeginScanRun();
  delete dlg;
  EXPECT_EQ(view.m_pNeocpScanDlg, nullptr);
  EXPECT_FALSE(EngineBusy(&view.m_session.Busy()));
}

// A row whose result changed is shown again at its place in the list, the
// first place included; a row outside the table shows nothing.
TEST(ScanDialog, AChangedRowIsShownAgainAtItsListPlace)
{
  // Listing records each position that ShowListRow is asked to repaint, in place of a window.
  class Listing : public CNeocpScanDlg {
  public:
    using CNeocpScanDlg::CNeocpScanDlg;
    std::vector<int> m_shown;

  protected:
    void ShowListRow(int position) override { m_shown.push_back(position); }
  };
  CDetermination view(false);
  Listing dlg(MakeScanView(&view));
  const std::vector<NeocpScanRow> rows = {ListRow("P10aaaa", 90), ListRow("P10bbbb", 50), ListRow("P10cccc", 70)};
  // NewScanRowArray makes the array, CopyScanRow fills each element, and SetRows gives the dialog
  // the three rows in this order, so place and index agree here.
  NeocpScanRow* array = NewScanRowArray(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i)
    CopyScanRow(array[i], rows[i]);
  dlg.SetRows(array, static_cast<int>(rows.size()));
  // -1 and 3 lie outside the three rows and show nothing; 0, 1 and 2 show at the same places, 0
  // among them.
  for (int row : {-1, 0, 1, 2, 3})
    dlg.UpdateRow(row);
  EXPECT_EQ(dlg.m_shown, (std::vector<int>{0, 1, 2}));
}

TEST(ScanDialog, AnEndingApplicationAbortsTheScan)
{
  // The window's pump reports the application's loop asked to end.
  class Ending : public CNeocpScanDlg {
  public:
    using CNeocpScanDlg::CNeocpScanDlg;
    bool m_bEnding = false;

  protected:
    // The pump asks this override whether the application's loop asked to end; the argument is
    // ignored.
    bool DispatchPendingEvents(int) override { return m_bEnding; }
  };
  CDetermination view(false);
  Ending dlg(MakeScanView(&view));
  dlg.BeginScanRun();
  dlg.StartObjectClock();
  EXPECT_EQ(dlg.PumpMessages(), 0);
  dlg.m_bEnding = true;
  // The first report of an ending loop turns into an abort, returned as 1.
  EXPECT_EQ(dlg.PumpMessages(), 1);
  dlg.m_bEnding = false;
  EXPECT_EQ(dlg.PumpMessages(), 1) << "the abort stays";
  dlg.EndScanRun();
}
