// Button "地球儀にクローンを表示(&G)" of the NEOCP scan dialog in the running
// program (under xvfb-run): the dialog opened by the view's file menu on a
// state table of one scanned object with its clone-track file; the row is
// clicked, the button pressed, and the globe shows the nominal track, the
// clones that hit and miss, the orbit and the sub-solar point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include "app/registry/window_registry.h"
#include "app/tessarune_wx_app.h"
#include "determination/ui/determination_view.h"
#include "neocp/scan_files.h"
#include "neocp/ui/neocp_scan_wnd.h"
#include "neocp/ui/scan_list_ctrl.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "resources/app_resource_ids.h"
#include "tests/common/display_check.h"
#include "tests/determination_ui/view_session.h"
#include "tests/neocp/scan_fixtures.h"
#include "views/ui/globe_wnd.h"

namespace {

// Looks up the scan dialog through the view's m_pNeocpScanDlg, giving null while no view exists or
// before the menu command has opened it, so step conditions can poll it safely.
CNeocpScanWnd* Dialog()
{
  CDeterminationView* view = ViewSession::View();
  return view ? dynamic_cast<CNeocpScanWnd*>(view->m_pNeocpScanDlg) : nullptr;
}

// Takes the globe from the window registry; it is null until the scan dialog's button opens the
// globe.
CGlobeWnd* Globe()
{
  return dynamic_cast<CGlobeWnd*>(OpenWindows().m_pGlobeDlg);
}

// Tracks of an object that enters over north-east Africa: the nominal
// orbit, five hits around it and three clones that pass by.
std::string CloneTrackText()
{
  // Two comment lines and a column header come before the track rows, each line ending in CRLF.
  std::string text = "# NEOCPの一括走査: 8TA9D69\r\n# points\r\nkind\timpact\tplausible\tweight\tjd\tpoints\r\n";
  auto line = [&](const char* kind, int impact, int plausible, double dLat, double dLon, double endKm, int points) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s\t%d\t%d\t1\t%.6f\t", kind, impact, plausible, 2454746.615673);
    text += buf;
    for (int i = 0; i < points; ++i) {
      // Impact tracks of 8 points run from -35 to 0 minutes; misses are shifted 15 minutes later,
      // so 7 points run from -15 to 15.
      const int minutes = (i - points + 1) * 5 + (impact ? 0 : 15);
      // f falls from 1 at the first point to 0 at the last, so points must be at least 2.
      const double f = static_cast<double>(points - 1 - i) / (points - 1);
      // Hits close from endKm+30000 down to endKm (6478.1); misses stay farther out, e.g. k=1
      // starts at 10000+15*900 = 23500 km.
      const double km = impact ? endKm + f * 30000 : endKm + std::abs(minutes) * 900.0;
      // Each track ends at 21.1+dLat, 30.5+dLon after heading 9° north and 16° west; misses end 6°
      // farther west.
      std::snprintf(buf, sizeof buf, "%s%d,%.5f,%.5f,%.1f", i ? ";" : "", minutes, 21.1 + dLat - 9 * f,
                    30.5 + dLon + 16 * f - (impact ? 0 : 6 * (1 - f)), km);
      text += buf;
    }
    text += "\r\n";
  };
  line("N", 1, 1, 0, 0, 6478.1, 8);
  // k=0 is skipped, so this loop adds four hits offset on both sides of the nominal track.
  for (int k = -2; k <= 2; ++k)
    if (k)
      line("C", 1, 1, 0.4 * k, -0.8 * k, 6478.1, 8);
  // A fifth hit is marked not plausible, making five clones of kind "C" with impact 1.
  line("C", 1, 0, -1.2, 1.5, 6478.1, 8);
  // Three misses with end distances 10000, 13000 and 16000 km, with only the third not plausible;
  // the file totals nine tracks, as the globe step expects.
  for (int k = 1; k <= 3; ++k)
    line("C", 0, k != 3, -3.0 * k, 5.0 * k, 7000.0 + 3000 * k, 7);
  return text;
}

// One row scanned to the end, its clone-track file beside the state file.
void WriteStateTable(const std::string& folder)
{
  CreateFolder(folder);
  const std::string clones = folder + "/8TA9D69_clones.txt";
  // The clone file is written first, so the path stored in the row already names an existing file.
  WriteUtf8BomFile(clones, CloneTrackText());
  NeocpScanRow r;
  ResetScanRow(r, ScanRowReset::AllFields);
  r.desig = "8TA9D69";
  r.status = kScanComplete;
  r.list_state = kListOnNeocp;
  r.list_nobs = r.nobs_at_scan = r.n_obs = r.n_used = 883;
  r.arc_days = 0.72;
  r.rms = 0.9;
  SetTc3Orbit(r);
  r.nom_dist = 4.2e-5;
  r.nom_jd = r.clo_jd = 2454746.615673;
  r.n_clones = 200;
  // 175 impacts out of 175 valid clones gives the "100%  (175/175)" that the globe's info line
  // must show.
  r.n_valid = r.n_impact = 175;
  r.imp_prob = 1.0;
  r.clones_path = clones;
  // The state file holds one header line and one row, both CRLF-terminated.
  WriteUtf8BomFile(folder + "/neocp_scan_state.tsv", GetScanStateHeaderLine() + "\r\n" + FormatScanStateLine(r) + "\r\n");
}

void ClickFirstRow(CScanListCtrl* list)
{
  wxRect item;
  list->GetItemRect(0, item);
  wxUIActionSimulator sim;
  // The click lands 40 pixels into row 0, halfway down its height.
  sim.MouseMove(list->ClientToScreen(wxPoint(item.x + 40, item.y + item.height / 2)));
  sim.MouseClick();
}

} // namespace

TEST(ScanCloneGlobeWindow, ButtonShowsTheRowsCloneTracksOnTheGlobe)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  ViewSession session("scan_clone_globe_window");
  std::string status, caption, info;
  bool orbit = false, sun = false;
  double lon0 = 0;
  // Counts tracks by m_nKind; the checks at the end expect kinds 0, 1 and 2 only.
  int kinds[3] = {0, 0, 0};
  std::vector<ViewStep> steps = {
      {"view", nullptr, [] { return ViewSession::View() != nullptr; }},
      {"developer mode and a state table", [] {
         TheApp().m_bDeveloper = 1;
         // The opening refresh asks a port where nobody listens: no network.
         TheApp().WriteProfileString(kSettingsSection, "MPCWEBHOST", "http://127.0.0.1:1");
         // The table goes into the scan folder derived from the observation folder and data
         // directory; the next step waits until the menu bar offers the scan command.
         WriteStateTable(ScanFolderFor(TheApp().m_szObsFolder, TheApp().m_szDataDir));
       },
       [] {
         wxMenuBar* bar = ViewSession::ShownMenuBar();
         return bar && bar->FindItem(ID_NEOCP_SCAN) != nullptr;
       }},
      ViewSession::OpenMenuStep(0, ID_NEOCP_SCAN),
      {"the command", [] { ViewSession::ClickMenuItem(ID_NEOCP_SCAN); },
       [] { return Dialog() && Dialog()->IsShownOnScreen() && Dialog()->m_bStateLoaded && Dialog()->m_table.Count() == 1; }},
      {"the row", [] { ClickFirstRow(Dialog()->List()); }, [] { return Dialog()->GetSelectedRow() == 0; }, 30, 1.0},
      {"the button", [] { ViewSession::ClickButtonOf(Dialog(), kIdScanShowClones); },
       [] { return Globe() && Globe()->IsShownOnScreen() && Globe()->m_nCloneTrackCount == 9; }, 30, 1.0},
      {"screenshot", [&] {
         // Values are read here while both windows are open, because the close step later destroys
         // them.
         status = Dialog()->GetItemText(kIdScanStatus);
         const CGlobeWnd* g = Globe();
         caption = g->m_strCaption;
         info = g->m_strInfo;
         orbit = g->m_bOrbit;
         // Both the sub-solar point and the apex must be on for this to count as true.
         sun = g->m_bSubSolar && g->m_bApex;
         for (int i = 0; i < g->m_nCloneTrackCount; ++i)
           ++kinds[g->m_pCloneTracks[i].m_nKind];
         ViewSession::SaveScreenshot(Globe(), "scan_clone_globe");
       },
       nullptr, 10, 0.5},
      // Dragged to the right, the globe turns the tracks over north-east Africa into view.
      {"drag", [&] {
         // The starting longitude is kept so the condition can see that the drag turned the view
         // and released mouse capture.
         lon0 = Globe()->m_dViewLon;
         wxUIActionSimulator sim;
         const wxPoint c = Globe()->Picture()->GetScreenPosition() + Globe()->Picture()->GetSize() / 2;
         sim.MouseMove(c);
         sim.MouseDown();
         for (int dx = 20; dx <= 200; dx += 20)
           sim.MouseMove(c + wxPoint(dx, 0));
         sim.MouseUp();
       },
       [&] { return Globe()->m_dViewLon != lon0 && !Globe()->Picture()->HasCapture(); }},
      {"screenshot turned", [] { ViewSession::SaveScreenshot(Globe(), "scan_clone_globe_turned"); }, nullptr, 10,
       0.5},
      {"close", [] {
         // The globe closes first, then the dialog is cancelled, and the step waits until the view
         // drops its dialog pointer.
         Globe()->Close();
         ViewSession::ClickButtonOf(Dialog(), wxID_CANCEL);
       },
       [] { return ViewSession::View()->m_pNeocpScanDlg == nullptr; }},
  };
  ASSERT_TRUE(session.Run({}, std::move(steps)));
  EXPECT_EQ(session.FailedSteps(), "");
  // Any message box raised during the run would make this list non-empty.
  EXPECT_TRUE(session.m_ui.m_messages.empty());
  EXPECT_EQ(status, "8TA9D69: クローン175本のうち月の軌道の内側まで来た8本を地球儀に出しました(名目軌道は赤い丸)");
  EXPECT_EQ(caption, "8TA9D69");
  EXPECT_EQ(info, "地球衝突確率 100%  (175/175)   月の内側を通る 8本");
  EXPECT_TRUE(orbit);
  EXPECT_TRUE(sun);
  // One nominal track, five hits and three misses, matching the rows written by CloneTrackText.
  EXPECT_EQ(kinds[2], 1);
  EXPECT_EQ(kinds[1], 5);
  EXPECT_EQ(kinds[0], 3);
}
