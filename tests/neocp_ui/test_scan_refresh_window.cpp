// The NEOCP scan dialog following the MPC's lists in the running program
// (under xvfb-run), its host set to a server on 127.0.0.1 through the setting
// MPCWEBHOST: the opening refresh takes the real list, the refetch button a
// later one from which six objects left (grey rows, their fates in "補足"); a
// slow server leaves the window working with its commands disabled; Esc, the
// close box and the 中止 button each stop a dripping or silent one within a
// second, the table and its files as they were; the purge button takes the
// finished rows out into neocp_scan_purged.csv.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

#include <gtk/gtk.h>
#include <wx/listctrl.h>
#include <wx/uiaction.h>

#include "app/tessarune_wx_app.h"
#include "data/neocp_list.h"
#include "determination/ui/determination_view.h"
#include "neocp/scan_csv.h"
#include "neocp/ui/neocp_scan_wnd.h"
#include "neocp/ui/scan_list_ctrl.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "resources/app_resource_ids.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/data/test_http_server.h"
#include "tests/determination_ui/view_session.h"

namespace {

// The list column whose text NoteCell reads through GetItemText.
constexpr int kNoteColumn = 18;  // "補足"

CNeocpScanWnd* Dialog()
{
  CDeterminationView* view = ViewSession::View();
  return view ? dynamic_cast<CNeocpScanWnd*>(view->m_pNeocpScanDlg) : nullptr;
}

// Assumes the dialog is open, unlike StatusStartsWith.
std::string Status()
{
  return Dialog()->GetItemText(kIdScanStatus);
}

bool StatusStartsWith(const std::string& lead)
{
  // False while no dialog exists; a prefix test on bytes, so a UTF-8 lead such as "NEOCPの天体 64個"
  // matches any longer status that starts with it.
  return Dialog() && Status().compare(0, lead.size(), lead) == 0;
}

bool WriteText(const std::string& path, const std::string& text)
{
  return WriteBytesFile(path, text);
}

// The real list without the objects of gone, in neocp.json's layout.
std::string ListWithout(const std::vector<std::string>& gone, std::vector<std::string>& desigs)
{
  // The real list parsed as in WriteStateTable's source file, then written back in neocp.json's
  // field layout with the gone designations left out.
  std::string json;
  ReadWholeFile(TestDataPath("catalogues/neocp_json_derived_from_neosjl_neocp_txt.json"), json);
  NeocpEntry* entries = nullptr;
  const int n = ParseNeocpJson(json, &entries);
  std::string out = "[\n";
  // desigs gets every designation in file order, gone ones included, so d keeps the same indices
  // across calls.
  desigs.clear();
  for (int i = 0; i < n; ++i) {
    const NeocpEntry& e = entries[i];
    desigs.push_back(e.m_szDesig);
    if (std::find(gone.begin(), gone.end(), e.m_szDesig) != gone.end())
      continue;
    // out starts as "[\n", two characters, so only the first entry goes without a leading comma.
    out += FormatC("%s{\"Temp_Desig\": \"%s\", \"Score\": %g, \"NObs\": %g, \"Arc\": %g, \"H\": %g}\n",
                   out.size() > 2 ? "," : "", e.m_szDesig, e.m_dScore, e.m_dNObs, e.m_dArc, e.m_dH);
  }
  // The entries array from ParseNeocpJson is released with free.
  std::free(entries);
  return out + "]\n";
}

// Searches by storage index, not display order; returns a pointer into the table, or null. The
// caller at 924 dereferences it unchecked.
const NeocpScanRow* RowOf(const std::string& desig)
{
  for (int i = 0; i < Dialog()->m_table.Count(); ++i)
    if (Dialog()->m_table.Row(i).desig == desig)
      return &Dialog()->m_table.Row(i);
  return nullptr;
}

// The "補足" cell the list shows for a row.
std::string NoteCell(const std::string& desig)
{
  CNeocpScanWnd* dlg = Dialog();
  for (int k = 0; k < dlg->m_table.Count(); ++k)
    if (dlg->m_table.Row(dlg->m_table.Order()[k]).desig == desig)
      return dlg->List()->GetItemText(k, kNoteColumn).utf8_string();
  return "<none>";
}

// The window manager's close box: GTK's delete event on the dialog's window.
void PressCloseBox(wxWindow* window)
{
  // A synthetic GDK delete event on the dialog's GDK window, as the window manager's close box
  // would send.
  GdkEvent* event = gdk_event_new(GDK_DELETE);
  // The window is referenced because gdk_event_free drops a reference on the event's window.
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(static_cast<GtkWidget*>(window->GetHandle()))));
  event->any.send_event = TRUE;
  // Dispatches the event synchronously through GTK's main event handler.
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// What a stopped fetch must leave as it was: the rows, the state file and the CSV.
std::string TableAndFiles()
{
  // Each row as designation/list_state, then the state file and the CSV verbatim; equal snapshots
  // mean a stopped fetch changed nothing.
  std::string state, csv;
  ReadWholeFile(Dialog()->m_strScanDir + "/" + kScanStateName, state);
  ReadWholeFile(Dialog()->m_strScanDir + "/" + kScanCsvName, csv);
  std::string rows;
  for (int i = 0; i < Dialog()->m_table.Count(); ++i)
    rows += Dialog()->m_table.Row(i).desig + "/" + std::to_string(Dialog()->m_table.Row(i).list_state) + " ";
  return rows + "\n" + state + "\n" + csv;
}

// What one stopped fetch leaves: whether 中止 was enabled during the wait, whether it stopped,
// whether the dialog stayed shown and the table stayed the same, and how long the stop took.
struct StoppedFetch {
  bool abortEnabled = false;
  bool stopped = false;
  bool dialogKept = false;
  bool tableKept = false;
  std::chrono::steady_clock::duration took{};
};

// A refetch from the server at hostPath, stopped by stop() once it waits.
std::vector<ViewStep> StopFetchSteps(const std::string& name, const std::string& hostPath,
                                     const std::function<void()>& stop, const std::string& kept,
                                     StoppedFetch& out)
{
  // Shared so the stop step's timestamp is seen by the next step's lambda; out and kept are
  // captured by reference and must outlive the session run.
  auto asked = std::make_shared<std::chrono::steady_clock::time_point>();
  return {
      {name + ": refetch", [hostPath] {
         // Each stopped fetch points the host setting at its own server path before refetching.
         TheApp().WriteProfileString(kSettingsSection, "MPCWEBHOST", hostPath.c_str());
         ViewSession::ClickButtonOf(Dialog(), kIdScanRefetch);
       },
       [] { return Dialog()->m_bFetching != 0; }, 30, 0.5},
      {name + ": stop", [&out, stop, asked] {
         // Read before stop() so it records the button's state while the fetch waits.
         out.abortEnabled = Dialog()->IsItemEnabled(kIdScanAbort);
         stop();
         *asked = std::chrono::steady_clock::now();
       },
       nullptr},
      {name + ": stopped", nullptr, [&out, &kept, asked] {
         // Waits until the fetch flag is clear and the status reports the abort; took runs from
         // the moment stop() returned.
         if (!Dialog() || Dialog()->m_bFetching || !StatusStartsWith("NEOCPの一覧の受信を中止しました"))
           return false;
         out.took = std::chrono::steady_clock::now() - *asked;
         out.stopped = true;
         out.dialogKept = Dialog()->IsShown();
         out.tableKept = TableAndFiles() == kept;
         return true;
       }},
  };
}

} // namespace

TEST(ScanRefreshWindow, RefreshesFromTheHostSettingResolvesFatesAndPurges)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(listFile, "catalogues/neocp_json_derived_from_neosjl_neocp_txt.json");
  ViewSession session("scan_refresh_window");
  // The local server serves files from this folder; neocp.json and pccp.txt written here are what
  // each refresh receives.
  const std::string served = MakeTempDir("scan_refresh_served");
  LocalHttpServer server(served);
  ASSERT_TRUE(server.Running());
  std::vector<std::string> d;
  const std::string realList = ListWithout({}, d);
  // 63 designations in the real list; d holds them for indexing the later list and its fates.
  ASSERT_EQ(d.size(), 63u);
  ASSERT_TRUE(WriteText(served + "neocp.json", realList));
  ASSERT_TRUE(WriteText(served + "pccp.txt", "PCC1 88 2025 12 16.4 7.1 +30.2 20.5 x 6 0.8 18.5 0.2\r\n"));

  int rowsFirst = 0, rowsSecond = 0, rowsPurged = 0;
  bool refetchOffWhileFetching = true, purgeOffWhileFetching = true;
  std::string statusSlow, purgeStatus, archive, kept;
  StoppedFetch byEsc, byCloseBox, byAbort;
  std::map<std::string, std::string> notes;
  std::map<std::string, int> states;
  std::vector<ViewStep> steps = {
      {"view", nullptr, [] { return ViewSession::View() != nullptr; }},
      {"developer mode, the host setting", [&] {
         TheApp().m_bDeveloper = 1;
         // The host points at the server's /files path, so the opening refresh reads served files
         // only.
         TheApp().WriteProfileString(kSettingsSection, "MPCWEBHOST", server.Url("/files").c_str());
       },
       [] {
         wxMenuBar* bar = ViewSession::ShownMenuBar();
         return bar && bar->FindItem(ID_NEOCP_SCAN) != nullptr;
       }},
      ViewSession::OpenMenuStep(0, ID_NEOCP_SCAN),
      {"the command and its opening refresh", [] { ViewSession::ClickMenuItem(ID_NEOCP_SCAN); },
       [] { return StatusStartsWith("NEOCPの天体 64個"); }},
      {"a later list, the page of fates; refetch", [&] {
         rowsFirst = Dialog()->m_table.Count();
         // d[1] to d[6] leave the list; the gone vector is built from d before the call clears and
         // refills it in the same order.
         WriteText(served + "neocp.json", ListWithout({d[1], d[2], d[3], d[4], d[5], d[6]}, d));
         // d[5] now stands on the PCCP page, the expected note says it moved there as a suspected
         // comet.
         WriteText(served + "pccp.txt", "PCC1 88 2025 12 16.4 7.1 +30.2 20.5 x 6 0.8 18.5 0.2\r\n" + d[5] + " 60\r\n");
         // Fates page: d[1] got a provisional designation, d[2] became a comet, d[3] was not
         // confirmed, d[4] merged into d[8]; d[6] has no entry and should read as not yet
         // published.
         WriteText(served + "ToConfirm_PrevDes.html",
                   "<html><body><ul>\n<li>2025 XA12 = " + d[1] + " (Dec. 17.23 UT) [see MPEC 2025-X123]\n" +
                       "<li>Comet C/2025 X1 (Lemmon) = " + d[2] + " (Dec. 17.3 UT)\n<li>" + d[3] +
                       " was not confirmed (Dec. 17.4 UT)\n<li>" + d[8] + " = " + d[4] + " (Dec. 17.5 UT)\n" +
                       "</ul></body></html>\n");
         ViewSession::ClickButtonOf(Dialog(), kIdScanRefetch);
       },
       [] { return StatusStartsWith("NEOCPの天体 58個"); }},
      {"screenshot after the second refresh", [&] {
         // Still 64 after the refetch: the gone rows stay in the table rather than being dropped.
         rowsSecond = Dialog()->m_table.Count();
         for (int i = 1; i <= 6; ++i) {
           notes[d[static_cast<size_t>(i)]] = NoteCell(d[static_cast<size_t>(i)]);
           states[d[static_cast<size_t>(i)]] = RowOf(d[static_cast<size_t>(i)])->list_state;
         }
         // The last rows in view, and room for "補足" as a user makes it
         // by narrowing the columns no scan has filled yet.
         Dialog()->List()->EnsureVisible(Dialog()->m_table.Count() - 1);
         for (int column : {2, 4, 7, 8, 9, 10, 11, 12, 13, 14, 17})
           Dialog()->List()->SetColumnWidth(column, 24);
       },
       nullptr, 30, 0.5},
      {"slow server", [&] {
         ViewSession::SaveScreenshot(Dialog(), "scan_refresh_second");
         // The server waits 1500 ms before its answer, long enough for the next condition to see
         // the window working mid-fetch.
         TheApp().WriteProfileString(kSettingsSection, "MPCWEBHOST", server.Url("/slow?ms=1500&path=").c_str());
         ViewSession::ClickButtonOf(Dialog(), kIdScanRefetch);
       },
       // Seen from a step of the running loop: the window works while the server waits.
       [&] {
         // Only when the fetch flag is seen set are the refetch and purge buttons' states taken.
         if (!Dialog()->m_bFetching)
           return false;
         refetchOffWhileFetching = !Dialog()->IsItemEnabled(kIdScanRefetch);
         purgeOffWhileFetching = !Dialog()->IsItemEnabled(kIdScanPurge);
         return true;
       }},
      {"slow answer read", nullptr, [&] {
         // After the slow answer the status reports an empty list and the table stays; that table
         // and its files become kept, the baseline for all three stopped fetches.
         if (!StatusStartsWith("NEOCPの一覧が空でした"))
           return false;
         statusSlow = Status();
         // kept is read later by reference from StopFetchSteps' lambdas, so it must be filled here
         // before those steps run.
         kept = TableAndFiles();
         return true;
       }},
  };
  // The lists dripping a byte every 500 ms after their first 100 bytes, or no answer at all.
  const std::string drip = server.Url("/deliver?cut=100&then=drip&ms=500&file=");
  const std::string silent = server.Url("/slow?ms=20000&path=");
  // Each StopFetchSteps call gives three steps, appended in order: Esc on a dripping server, then
  // the close box and 中止 on a silent one.
  for (ViewStep& step : StopFetchSteps("Esc", drip, [] {
         Dialog()->Raise();
         Dialog()->List()->SetFocus();
         wxUIActionSimulator().Char(WXK_ESCAPE);
       }, kept, byEsc))
    steps.push_back(std::move(step));
  for (ViewStep& step : StopFetchSteps("close box", silent, [] { PressCloseBox(Dialog()); }, kept, byCloseBox))
    steps.push_back(std::move(step));
  for (ViewStep& step : StopFetchSteps("中止", silent, [] {
         // The screenshot shows the window while the fetch still waits, just before 中止 is clicked.
         ViewSession::SaveScreenshot(Dialog(), "scan_refresh_fetching");
         ViewSession::ClickButtonOf(Dialog(), kIdScanAbort);
       }, kept, byAbort))
    steps.push_back(std::move(step));
  std::vector<ViewStep> tail = {
      {"purge", [&] {
         ViewSession::ClickButtonOf(Dialog(), kIdScanPurge);
       },
       [&] { return Dialog()->m_table.Count() < rowsSecond; }},
      {"screenshot after the purge", [&] {
         rowsPurged = Dialog()->m_table.Count();
         purgeStatus = Status();
         // The purged rows' results are read back from the archive the purge writes in the scan
         // folder.
         ReadWholeFile(Dialog()->m_strScanDir + "/neocp_scan_purged.csv", archive);
         Dialog()->List()->EnsureVisible(Dialog()->m_table.Count() - 1);
       },
       nullptr, 30, 0.5},
      {"close", [] {
         ViewSession::SaveScreenshot(Dialog(), "scan_refresh_purged");
         ViewSession::ClickButtonOf(Dialog(), wxID_CANCEL);
       },
       [] { return ViewSession::View()->m_pNeocpScanDlg == nullptr; }},
  };
  for (ViewStep& step : tail)
    steps.push_back(std::move(step));
  ASSERT_TRUE(session.Run({}, std::move(steps)));
  EXPECT_EQ(session.FailedSteps(), "");

  EXPECT_EQ(rowsFirst, 64);
  EXPECT_EQ(rowsSecond, 64);
  EXPECT_EQ(notes[d[1]], "2025 XA12 (12月17.23日、MPEC 2025-X123)");
  EXPECT_EQ(notes[d[2]], "C/2025 X1 (Lemmon) (12月17.3日)");
  EXPECT_EQ(notes[d[3]].compare(0, 39, "追跡観測で確認されなかった"), 0) << notes[d[3]];
  EXPECT_EQ(notes[d[4]].compare(0, d[8].size(), d[8]), 0) << notes[d[4]];
  EXPECT_EQ(notes[d[5]], "彗星の疑いでPCCPへ移った");
  EXPECT_EQ(notes[d[6]], "NEOCPから外れた(行き先はまだ公表されていない)");
  EXPECT_EQ(states[d[1]], kListProvisional);
  EXPECT_EQ(states[d[4]], kListMerged);
  EXPECT_TRUE(refetchOffWhileFetching);
  EXPECT_TRUE(purgeOffWhileFetching);
  EXPECT_EQ(statusSlow, "NEOCPの一覧が空でした(MPCの一時的な不調かもしれません)。前回までの表をそのまま出しています");
  // SCOPED_TRACE names the way of stopping in any failure of the checks below.
  for (const auto& [how, stop] : {std::pair{"Esc", &byEsc}, {"close box", &byCloseBox}, {"中止", &byAbort}}) {
    SCOPED_TRACE(how);
    EXPECT_TRUE(stop->abortEnabled);
    EXPECT_TRUE(stop->stopped);
    EXPECT_TRUE(stop->dialogKept);
    EXPECT_TRUE(stop->tableKept);
    // Each way of stopping must end a dripping or silent fetch within one second.
    EXPECT_LT(stop->took, std::chrono::seconds(1));
  }
  // 64 rows less the 4 the status reports as taken out.
  EXPECT_EQ(rowsPurged, 60);
  EXPECT_EQ(purgeStatus, "4個を表から外しました。外した天体の結果は neocp_scan_purged.csv に残してあります");
  // The designation between commas shows d[1] is a whole field of the archive CSV, not part of
  // another value.
  EXPECT_NE(archive.find("," + d[1] + ","), std::string::npos) << archive.substr(0, 300);
}
