// The scan window's "file" scan and the orbit diagram in the running program
// (under xvfb-run), developer mode: the diagram opened from the toolbar, the
// scan window from the view's file menu, one observation file scanned at a
// time through the window's button and its file chooser. An object the scan
// computes shows its orbit in the diagram (2016 SK99's three observations:
// 完了); an object it ends without an orbit that fits (three-hour tracklets
// of several objects read as one: 残差が大きい at some 1,500") takes it back,
// as the view's own failed runs do; the diagram kept that orbit before. That
// row and the scan's log say that the file held ten objects, and the row's
// "名目軌道の地心軌道を表示(&B)" refuses with the scan's verdict where it drew
// the orbit and its impact on the globe.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <wx/filedlg.h>

#include "app/registry/window_registry.h"
#include "determination/ui/determination_view.h"
#include "neocp/geocentric_orbit.h"
#include "neocp/scan_files.h"
#include "neocp/scan_row.h"
#include "neocp/ui/neocp_scan_wnd.h"
#include "platform/app_services.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_resource_ids.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/determination_ui/dialog_watch.h"
#include "tests/determination_ui/view_session.h"
#include "views/ui/orbit_view_wnd.h"

namespace {

CNeocpScanWnd* Dialog()
{
  CDeterminationView* view = ViewSession::View();
  return view ? dynamic_cast<CNeocpScanWnd*>(view->m_pNeocpScanDlg) : nullptr;
}

COrbitViewWnd* Diagram()
{
  return dynamic_cast<COrbitViewWnd*>(OpenWindows().m_pOrbitViewDlg);
}

// The status of the scan's row rows-1 once the scan has ended with it, else -1.
int ScannedStatus(int rows)
{
  CNeocpScanWnd* d = Dialog();
  if (!d || d->m_bRunning || d->m_table.Count() != rows)
    return -1;
  const int status = d->m_table.Row(rows - 1).status;
  return status == kScanNever || status == kScanComputing ? -1 : status;
}

// The scan's chooser takes several files: the path given until the chooser
// selects it (its folder read), then "open".
void AnswerMultipleChooser(wxFileDialog* dlg, const std::string& path, bool& given)
{
  if (!dlg || !dlg->IsShownOnScreen())
    return;
  if (!given)
    dlg->SetPath(ToWx(path));
  given = true;
  wxArrayString paths;
  dlg->GetPaths(paths);
  if (paths.size() == 1 && ChooserShows(paths[0], ToWx(path)))
    dlg->EndModal(wxID_OK);
}

} // namespace

TEST(ScanToolWindows, AnObjectWithoutAnOrbitThatFitsLeavesTheDiagramEmpty)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(one, "obs/neocp_like/digest2_sample.obs");
  TSR_REQUIRE_DATA(several, "obs/neocp_like/digest2_three-hr-tracklets.obs");
  const std::string files[] = {std::filesystem::canonical(one).string(),
                               std::filesystem::canonical(several).string()};
  ViewSession session("scan_tool_windows");
  session.m_ui.m_bRealEvents = true;
  DialogWatch<wxFileDialog> watch;
  watch.Register();
  bool chosen[2] = {false, false};
  int status[2] = {-1, -1}, shown[2] = {-1, -1};
  std::string names[2];
  std::vector<ViewStep> steps = {
      {"view", [] {
         TheApp().m_bDeveloper = 1;
         // The window's opening refresh asks a port where nobody listens.
         TheApp().WriteProfileString(kSettingsSection, "MPCWEBHOST", "http://127.0.0.1:1");
       },
       [] { return ViewSession::View() && ViewSession::View()->IsShownOnScreen(); }},
      {"toolbar 軌道図", [] { ViewSession::ClickTool(ID_ORBIT_VIEW); },
       [] { return Diagram() && Diagram()->IsShownOnScreen(); }},
      ViewSession::OpenMenuStep(0, ID_NEOCP_SCAN),
      {"the scan window", [] { ViewSession::ClickMenuItem(ID_NEOCP_SCAN); },
       [] { return Dialog() && Dialog()->IsShownOnScreen() && !Dialog()->m_bFetching; }, 30, 0.5},
  };
  for (int k = 0; k < 2; ++k) {
    steps.push_back({"scan window in front " + std::to_string(k), [] { Dialog()->Raise(); }, nullptr, 30, 0.5});
    steps.push_back({"files button " + std::to_string(k), [] { ViewSession::ClickButtonOf(Dialog(), kIdScanFiles); },
                     [&watch] { return watch.m_pOpen != nullptr; }});
    steps.push_back({"file chosen " + std::to_string(k), nullptr, [&watch, &chosen, &files, k] {
                       AnswerMultipleChooser(watch.m_pOpen, files[k], chosen[k]);
                       return ScannedStatus(k + 1) >= 0;
                     },
                     120});
    steps.push_back({"read " + std::to_string(k), [&, k] {
                       status[k] = ScannedStatus(k + 1);
                       shown[k] = Diagram()->m_bHasObject;
                       names[k] = Diagram()->m_strName;
                       Diagram()->Raise();
                     },
                     nullptr, 30, 0.5});
    steps.push_back({"screenshot " + std::to_string(k), [k] {
                       ViewSession::SaveScreenshot(Diagram(), "scan_tool_windows_" + std::to_string(k));
                     },
                     nullptr});
  }
  steps.push_back({"scan window in front", [] { Dialog()->Raise(); }, nullptr, 30, 0.5});
  // The row and the log say that the file held ten objects.
  std::string note, log;
  steps.push_back({"screenshot scan window", [&] {
                     note = Dialog()->m_table.Row(1).note;
                     log = Dialog()->GetItemText(kIdScanLog);
                     ViewSession::SaveScreenshot(Dialog(), "scan_tool_windows_list");
                   },
                   nullptr});
  // The nominal orbit of that row is refused with the scan's verdict: it
  // was drawn as a hyperbola, its impact on the globe.
  std::string refusal, statusLine;
  int shownAfterButton = -1;
  bool globeOpened = true;
  steps.push_back({"名目軌道の地心軌道を表示(&B)", [&] {
                     session.m_ui.m_messages.clear();
                     ViewSession::ClickButtonOf(Dialog(), kIdScanShowNominal);
                   },
                   [&] { return !session.m_ui.m_messages.empty(); }});
  steps.push_back({"refused", [&] {
                     for (const auto& m : session.m_ui.m_messages) refusal += m.caption + "|" + m.text;
                     statusLine = Dialog()->GetItemText(kIdScanStatus);
                     shownAfterButton = Diagram()->m_bHasObject;
                     globeOpened = OpenWindows().m_pGlobeDlg != nullptr;
                   },
                   nullptr});
  steps.push_back({"close", [] { ViewSession::ClickButtonOf(Dialog(), wxID_CANCEL); },
                   [] { return ViewSession::View()->m_pNeocpScanDlg == nullptr; }});
  ASSERT_TRUE(session.Run({"dev", "-neocppar=1"}, std::move(steps)));
  watch.Unregister();
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(status[0], kScanComplete);
  EXPECT_EQ(shown[0], 1);
  EXPECT_NE(names[0], "");
  EXPECT_EQ(status[1], kScanLargeResidual);
  EXPECT_EQ(shown[1], 0);
  EXPECT_EQ(names[1], "");
  const std::string tenObjects = "観測ファイルに10個の天体の観測があります(99516, L7488, J6666 ほか)。";
  EXPECT_EQ(note.rfind(tenObjects, 0), 0u) << note;
  EXPECT_NE(log.find(tenObjects), std::string::npos) << log;
  EXPECT_EQ(refusal, std::string(kGeoOrbitCaption) + "|走査の判定: 残差が大きい\r\n" + note + "\r\n" +
                         kMsgNoFittingOrbitShown);
  EXPECT_EQ(statusLine, "表示できませんでした。");
  EXPECT_EQ(shownAfterButton, 0);
  EXPECT_FALSE(globeOpened);
}
