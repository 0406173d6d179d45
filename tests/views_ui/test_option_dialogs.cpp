// The options sheet and the observer-location dialog in the running program
// (under xvfb-run): opened by their menu commands, driven by simulated mouse
// and keys, downloads against a server on 127.0.0.1, screenshots of each page
// and of the map.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>

#include <wx/bookctrl.h>
#include <wx/dirdlg.h>
#include <wx/eventfilter.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/location_dlg.h"
#include "app/registry/window_registry.h"
#include "determination/ui/determination_view.h"
#include "data/ui/info_help.h"
#include "astro/jpl_eph.h"
#include "data/ui/get_jpl_eph_dlg.h"
#include "determination/determination_host.h"
#include "engine/engine_parts.h"
#include "app/option_sheet.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_resource_ids.h"
#include "resources/option_strings.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/data/test_http_server.h"
#include "tests/determination_ui/view_session.h"
#include "tests/views_ui/x_wheel.h"

namespace {

// Drives the options sheet, the observer-location dialog and the data-locations page through
// scripted ViewSession steps, using real mouse and key events from wxUIActionSimulator. Shown
// finds each modal window among the top-level windows, and the small helpers read and replace its
// fields by control id. Downloads go to a LocalHttpServer serving files from the session's folder;
// one URL sends its data slowly so the abort button can be pressed. Values are gathered in the
// steps and checked after Run, against the message list, the INI the session uses, and the INI the
// migration created.
template <class T>
T* Shown()
{
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* d = dynamic_cast<T*>(w); d && d->IsShown())
      return d;
  return nullptr;
}

void MoveTo(const wxPoint& screen)
{
  // A new simulator for each call, since each helper sends its own short sequence of events.
  wxUIActionSimulator sim;
  sim.MouseMove(screen);
}

void ClickAt(const wxPoint& screen)
{
  wxUIActionSimulator sim;
  sim.MouseMove(screen);
  // The pointer is moved first, so the click lands where ScreenOf places it.
  sim.MouseClick();
}

// Clicks the tab of the sheet's page.
void ClickTab(int page)
{
  // Assumes the sheet is shown, since the result of Shown is used without a null check.
  ViewSession::ClickBookTab(Shown<COption>()->GetBookCtrl(), page);
}

int Page()
{
  return Shown<COption>()->GetBookCtrl()->GetSelection();
}

wxWindow* Control(int id)
{
  return Shown<COption>()->FindWindow(id);
}

std::string Text(wxWindow* top, int id)
{
  auto* edit = dynamic_cast<wxTextCtrl*>(top->FindWindow(id));
  return edit ? FromWx(edit->GetValue()) : std::string();
}

void Fill(wxWindow* top, int id, const std::string& text)
{
  // Selected and typed over, as a user replaces a field.
  auto* edit = dynamic_cast<wxTextCtrl*>(top->FindWindow(id));
  // Focus and select-all come first, so the simulated typing replaces the field's whole text
  // rather than adding to it.
  edit->SetFocus();
  edit->SelectAll();
  wxUIActionSimulator sim;
  sim.Text(text.c_str());
}

// The native folder chooser of GTK is no member of the top-level window
// list: its show events tell when it is open.
class FolderDialogWatch : public wxEventFilter {
public:
  // The filter is active from construction to destruction, so the test holds it in a unique_ptr
  // only around the folder chooser.
  FolderDialogWatch() { wxEvtHandler::AddFilter(this); }
  ~FolderDialogWatch() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override
  {
    // Only show events of wxDirDialog matter. m_shown holds the dialog while it is visible and
    // returns to null when it hides.
    if (event.GetEventType() == wxEVT_SHOW)
      if (auto* d = dynamic_cast<wxDirDialog*>(event.GetEventObject()))
        m_shown = static_cast<wxShowEvent&>(event).IsShown() ? d : nullptr;
    // Event_Skip leaves each event to its usual handlers, so watching never changes how the dialog
    // behaves.
    return Event_Skip;
  }
  wxDirDialog* m_shown = nullptr;
};

size_t Count(const ViewSession& s, const std::string& text)
{
  // Each message whose text matches adds one, so duplicates are counted and compared before and
  // after a stop.
  size_t n = 0;
  for (const auto& m : s.m_ui.m_messages)
    n += m.text == text;
  return n;
}

bool Recorded(const ViewSession& s, const std::string& text)
{
  for (const auto& m : s.m_ui.m_messages)
    if (m.text == text)
      return true;
  return false;
}

} // namespace

TEST(OptionSheetDisplay, MenuOpensEachPageDownloadsLockTheSheetAndOkWrites)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  ViewSession session("options_display");
  LocalHttpServer server(session.m_dir);
  ASSERT_TRUE(server.Running());
  // Real events make the sheet react to simulated input as it would to a user.
  session.m_ui.m_bRealEvents = true;
  const std::string mpcorb = session.m_dir + "MPCORB.DAT";
  // 4 MB in 64 KiB pieces 40 ms apart: a few seconds, long enough to press 中止.
  const std::string slowUrl = server.Url("/trickle?size=4194304&chunk=65536&ms=40");

  const std::string obsCodes = TestDataPath("obscodes/ObsCodes.html");
  // Without the station page the download has nothing to serve, so the test is skipped rather than
  // failed.
  if (obsCodes.empty() || !FileExists(obsCodes))
    GTEST_SKIP() << MissingDataMessage("obscodes/ObsCodes.html");
  CopyWholeFile(obsCodes, session.m_dir + "ObsCodes.html");
  const std::string codesUrl = server.Url("/files/ObsCodes.html");
  std::string stationReport;
  size_t messagesBefore = 0;
  const std::string obsFolder = session.m_dir + "bin/obs/";
  std::unique_ptr<FolderDialogWatch> watch;
  std::string chosenFolder;
  const std::string html = session.m_dir + "page.html";
  // An HTML page is given to the sheet as the planetary file, so the ephemeris reader later fails
  // on it and reports that.
  WriteFileAtomic(html, "<html><body>Not Found</body></html>");
  const std::string newIni = session.m_dir + "docs/Tessarune/Tessarune.INI";
  std::vector<std::string> topics;
  bool refusedWhileBusy = false, downloadDialogShown = false;
  std::string iniLineAfter;
  bool ephButtonHidden = false, lockedWhileBusy = false, tabStayed = false, unlockedAfter = false;
  int progressSeen = 0;
  std::string statusBusy, statusAfter, locStatus, locTexts;
  bool migrateEnabled = false;
  size_t stopsBefore = 0;
  // Initialised to true, so the EXPECT_FALSE after the run fails unless the comet-abort step
  // actually ran and found no failure text.
  bool cometStopSaid = false, cometFailureSaid = true;
  std::vector<ViewStep> steps = {
      {"view", nullptr, [] { return ViewSession::View() != nullptr; }},
      {"command 148 while a calculation runs", [] {
         // Marking the determination as busy makes the options command refuse and report another
         // calculation running.
         OpenWindows().m_pDetermination->m_session.Busy().m_bBusy = 1;
         ViewSession::PostCommand(ID_OPTIONS);
       },
       [&] { return Recorded(session, kMsgOtherCalculationRunning); }, 30, 0.5},
      {"calculation ends", [&] {
         // The sheet must not have opened while the busy flag was set.
         refusedWhileBusy = Shown<COption>() == nullptr;
         OpenWindows().m_pDetermination->m_session.Busy().m_bBusy = 0;
       },
       nullptr},
      {"command 148", [] { ViewSession::PostCommand(ID_OPTIONS); }, [] { return Shown<COption>() != nullptr; }, 30,
       0.8},
      {"observation folder", [&] { Fill(Shown<COption>(), 1090, obsFolder); },
       [&] { return Text(Shown<COption>(), 1090) == obsFolder; }},
      {"参照", [&] {
         watch = std::make_unique<FolderDialogWatch>();
         // The filter is created before the click, so the chooser's show event cannot be missed.
         ViewSession::ClickButtonOf(Shown<COption>(), 1088);
       },
       [&] { return watch->m_shown != nullptr; }, 30, 1.5},
      {"choose the folder shown", [] {
         wxUIActionSimulator sim;
         // Return accepts the folder the chooser shows, which the field had preset; the stored
         // result has no trailing slash.
         sim.Char(WXK_RETURN);
       },
       [&] { return watch->m_shown == nullptr; }, 30, 0.5},
      {"basic page", [&] {
         // Destroying the watch removes its filter before the rest of the run.
         watch.reset();
         chosenFolder = Text(Shown<COption>(), 1090);
         ViewSession::SaveScreenshot(Shown<COption>(), "options_basic");
       },
       nullptr},
      {"tab 惑星暦", [] { ClickTab(1); }, [] { return Page() == 1; }, 30, 0.6},
      {"planetary page", [&] {
         // True only when control 1501 exists and is hidden.
         ephButtonHidden = Control(1501) && !Control(1501)->IsShown();
         ViewSession::SaveScreenshot(Shown<COption>(), "options_planetary");
       },
       nullptr},
      // The information mark opens its topic beside the modal sheet.
      {"mark 1412", [] { ViewSession::ClickButtonOf(Shown<COption>(), 1412); },
       [] { return g_pInfoHelp && g_pInfoHelp->IsShownOnScreen(); }, 30, 0.5},
      {"planetary topic", [&] {
         topics.push_back(g_pInfoHelp->m_strTitle);
         ViewSession::SaveScreenshot(g_pInfoHelp, "options_planetary_topic");
         ViewSession::ClickButtonOf(g_pInfoHelp, wxID_OK);
       },
       [] { return g_pInfoHelp == nullptr; }},
      {"受信(&1)...", [] { ViewSession::ClickButtonOf(Shown<COption>(), 1279); },
       [] { return Shown<CGetJplEph>() != nullptr; }, 30, 0.5},
      {"close the download dialog", [&] {
         downloadDialogShown = true;
         // Closing the download dialog returns to the sheet, which is still modal.
         ViewSession::ClickButtonOf(Shown<CGetJplEph>(), wxID_OK);
       },
       [] { return Shown<CGetJplEph>() == nullptr; }},
      {"planetary file", [&] { Fill(Shown<COption>(), 1089, html); },
       [&] { return Text(Shown<COption>(), 1089) == html; }},
      {"tab MPC", [] { ClickTab(2); }, [] { return Page() == 2; }, 30, 0.6},
      {"station URL", [&] { Fill(Shown<COption>(), 1212, codesUrl); },
       [&] { return Text(Shown<COption>(), 1212) == codesUrl; }},
      {"受信(&2)", [&] {
         // The count from before the click lets the condition wait for whatever message the
         // download adds.
         messagesBefore = session.m_ui.m_messages.size();
         ViewSession::ClickButtonOf(Shown<COption>(), 1280);
       },
       [&] { return session.m_ui.m_messages.size() > messagesBefore; }},
      {"station report", [&] { stationReport = session.m_ui.m_messages.back().text; }, nullptr},
      {"catalogue fields", [&] {
         Fill(Shown<COption>(), 1281, mpcorb);
       },
       [&] { return Text(Shown<COption>(), 1281) == mpcorb; }},
      {"catalogue URL", [&] { Fill(Shown<COption>(), 1283, slowUrl); },
       [&] { return Text(Shown<COption>(), 1283) == slowUrl; }},
      {"受信(&3)", [&] {
         // One OK answer is scripted for the message box the catalogue download may raise.
         session.m_ui.m_scriptedAnswers = {MsgAnswer::Ok};
         ViewSession::ClickButtonOf(Shown<COption>(), 1284);
       },
       [] { return dynamic_cast<wxGauge*>(Control(1287))->GetValue() >= 10; }},
      {"busy", [&] {
         progressSeen = dynamic_cast<wxGauge*>(Control(1287))->GetValue();
         statusBusy = FromWx(dynamic_cast<wxStaticText*>(Control(1288))->GetLabel());
         // While downloading, OK, Cancel and the buttons 1280, 1282 and 1495 must be disabled,
         // with only the abort button 1289 enabled.
         lockedWhileBusy = !Control(wxID_OK)->IsEnabled() && !Control(wxID_CANCEL)->IsEnabled() &&
                           !Control(1280)->IsEnabled() && !Control(1282)->IsEnabled() &&
                           !Control(1495)->IsEnabled() && Control(1289)->IsEnabled();
         ViewSession::SaveScreenshot(Shown<COption>(), "options_mpc_downloading");
         // The tab click is made while busy; the next step checks that the page stayed on 2.
         ClickTab(3);
       },
       nullptr, 30, 0.5},
      {"中止(&T)", [&] {
         tabStayed = Page() == 2;
         ViewSession::ClickButtonOf(Shown<COption>(), 1289);
       },
       [] { return Control(wxID_OK)->IsEnabled(); }},
      {"after abort", [&] {
         statusAfter = FromWx(dynamic_cast<wxStaticText*>(Control(1288))->GetLabel());
         // After the abort the catalogue button is enabled again, abort is disabled and the gauge
         // is back at 0.
         unlockedAfter = Control(1284)->IsEnabled() && !Control(1289)->IsEnabled() &&
                         dynamic_cast<wxGauge*>(Control(1287))->GetValue() == 0;
       },
       nullptr},
      // A comet download stopped by 中止 says so, not that the URL or the line failed.
      {"slow comet URL", [&] { Fill(Shown<COption>(), 1285, slowUrl); },
       [&] { return Text(Shown<COption>(), 1285) == slowUrl; }},
      {"受信(&4) slowly", [] { ViewSession::ClickButtonOf(Shown<COption>(), 1286); },
       [] { return Control(1289)->IsEnabled(); }, 30, 0.5},
      {"中止(&T) of the comets", [&] {
         // Counting before the click tells this stop's message apart from the earlier catalogue
         // abort.
         stopsBefore = Count(session, "中止しました。");
         ViewSession::ClickButtonOf(Shown<COption>(), 1289);
       },
       [] { return Control(wxID_OK)->IsEnabled(); }},
      {"after the comet abort", [&] {
         cometStopSaid = Count(session, "中止しました。") == stopsBefore + 1;
         // The comet failure text must not appear for a stopped download; its real failure is
         // provoked next with a 404 URL.
         cometFailureSaid = Recorded(session, OptionText::kCometFailed);
       },
       nullptr, 30, 0.3},
      {"comet URL", [&] { Fill(Shown<COption>(), 1285, server.Url("/status/404")); },
       [&] { return Text(Shown<COption>(), 1285) == server.Url("/status/404"); }},
      {"受信(&4)", [] { ViewSession::ClickButtonOf(Shown<COption>(), 1286); },
       [&] { return Recorded(session, OptionText::kCometFailed); }},
      {"MPC page", [] { ViewSession::SaveScreenshot(Shown<COption>(), "options_mpc"); }, nullptr, 30, 0.3},
      {"tab データの場所", [] { ClickTab(3); }, [] { return Page() == 3; }, 30, 0.6},
      {"locations page", [&] {
         locStatus = FromWx(dynamic_cast<wxStaticText*>(Control(1392))->GetLabel());
         // The loop runs at most once and serves as a null check on the parent; it collects the
         // labels of the static texts beside button 1391, each ended by a newline.
         for (wxWindow* w = Control(1391)->GetParent(); w && locTexts.empty(); w = nullptr)
           for (wxWindow* child : w->GetChildren())
             if (auto* text = dynamic_cast<wxStaticText*>(child))
               locTexts += FromWx(text->GetLabel()) + "\n";
         migrateEnabled = Control(1391)->IsEnabled();
         ViewSession::SaveScreenshot(Shown<COption>(), "options_locations");
       },
       nullptr},
      {"mark 1410", [] { ViewSession::ClickButtonOf(Shown<COption>(), 1410); },
       [] { return g_pInfoHelp && g_pInfoHelp->IsShownOnScreen(); }, 30, 0.5},
      {"locations topic", [&] {
         topics.push_back(g_pInfoHelp->m_strTitle);
         ViewSession::SaveScreenshot(g_pInfoHelp, "options_locations_topic");
         ViewSession::ClickButtonOf(g_pInfoHelp, wxID_OK);
       },
       [] { return g_pInfoHelp == nullptr; }},
      {"移行する(&M)...", [&] {
         // Two OK answers are scripted for the migration's confirmation and its closing message.
         session.m_ui.m_scriptedAnswers = {MsgAnswer::Ok, MsgAnswer::Ok};
         ViewSession::ClickButtonOf(Shown<COption>(), 1391);
       },
       [&] { return FileExists(newIni) && !session.m_ui.m_messages.empty() &&
                    session.m_ui.m_messages.back().caption == OptionText::kMigrateCaption &&
                    session.m_ui.m_messages.back().icon == MsgIcon::Information; }},
      {"after the migration", [&] {
         // The profile path is read after the migration to confirm that the new INI is now in use.
         iniLineAfter = TheApp().m_profile.Path();
         ViewSession::SaveScreenshot(Shown<COption>(), "options_locations_migrated");
       },
       nullptr, 30, 0.3},
      {"OK", [] { ViewSession::ClickButtonOf(Shown<COption>(), wxID_OK); },
       [] { return Shown<COption>() == nullptr; }},
  };
  // The run fails here only when Run itself fails; failed steps are listed by FailedSteps.
  ASSERT_TRUE(session.Run({}, std::move(steps)));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_TRUE(refusedWhileBusy);
  // The chooser returns the folder without the trailing slash that was typed.
  EXPECT_EQ(chosenFolder, session.m_dir + "bin/obs");
  EXPECT_TRUE(downloadDialogShown);
  EXPECT_EQ(topics, (std::vector<std::string>{"なぜ惑星暦という巨大なデータが要るのか", "なぜ2か所に分けるのか"}));
  EXPECT_TRUE(ephButtonHidden);
  EXPECT_GE(progressSeen, 10);
  EXPECT_EQ(statusBusy.rfind("MPCORB.DAT を受信中", 0), 0u) << statusBusy;
  EXPECT_TRUE(lockedWhileBusy);
  EXPECT_TRUE(tabStayed);
  EXPECT_TRUE(Recorded(session, "中止しました。"));
  EXPECT_TRUE(cometStopSaid);
  EXPECT_FALSE(cometFailureSaid);
  EXPECT_EQ(statusAfter, "");
  EXPECT_TRUE(unlockedAfter);
  // Neither the catalogue nor its partial file is left behind after the abort.
  EXPECT_FALSE(FileExists(mpcorb));
  EXPECT_FALSE(FileExists(mpcorb + ".part"));
  EXPECT_EQ(locStatus, "移行先: " + session.m_dir + "docs/Tessarune/");
  // The group names this system's folders, none of another.
  EXPECT_NE(locTexts.find("既定の置き場所を\n    " + session.m_dir + "docs/Tessarune/ にしました。"), std::string::npos)
      << locTexts;
  EXPECT_NE(locTexts.find("よう\n    " + session.m_dir + "local/Tessarune/ に置きます。"), std::string::npos) << locTexts;
  EXPECT_EQ(locTexts.find("OneDrive"), std::string::npos);
  EXPECT_EQ(locTexts.find("LOCALAPPDATA"), std::string::npos);
  EXPECT_TRUE(migrateEnabled);
  // The migration moved the old settings aside and made the copy the one in use.
  EXPECT_EQ(iniLineAfter, newIni);
  // The old INI was kept under a .bak name beside where it stood.
  EXPECT_TRUE(FileExists(session.m_dir + "bin/Tessarune.INI.bak"));
  EXPECT_EQ(session.Setting("SIGNATURE"), "<none>");
  // The downloads wrote their keys before it; OK wrote the visited pages' keys into the new file.
  const IniFile ini(newIni);
  auto key = [&ini](const char* k) { return ini.GetString(kSettingsSection, k, "<none>"); };
  EXPECT_EQ(key("WHOIS_MPCORB"), mpcorb);
  // The catalogue URL was written even though its download was aborted.
  EXPECT_EQ(key("WHOIS_MPCORBURL"), slowUrl);
  EXPECT_EQ(key("COMETELSURL"), server.Url("/status/404"));
  EXPECT_EQ(key("OBSCODESURL"), codesUrl);
  // The station list the session made from the same page gains nothing.
  EXPECT_EQ(stationReport.rfind("観測所コードファイルを更新しました。\r\n\r\n追加: 0件   上書き: 0件", 0), 0u)
      << stationReport;
  EXPECT_EQ(key("SIGNATURE"), "");
  // The field named the folder the migration copied to the target's own
  // "obs": it followed, and OK kept the new settings' default.
  EXPECT_EQ(key("OBSFOLDER"), "");
  EXPECT_EQ(key("CO2R0"), "10.8");
  EXPECT_EQ(key("DATADIR"), "");
  EXPECT_EQ(key("EPHDIR"), session.m_dir + "bin/");
  // The new planetary path is no planetary file: the reader has none and says so.
  EXPECT_EQ(key("DE406FILE"), html);
  EXPECT_TRUE(Recorded(session, OptionText::kEphReadFailed));
  // The failed read of the HTML page leaves no ephemeris end date.
  EXPECT_EQ(g_dJplEnd, 0);
}

namespace {

CLocationDlg* Location()
{
  return Shown<CLocationDlg>();
}

// The screen point of a place on the map as the dialog shows it now.
wxPoint ScreenOf(double lon, double lat)
{
  CLocationDlg* dlg = Location();
  // ToMap gives map client coordinates for the dialog's current area and zoom, which are then
  // rounded and turned into a screen point.
  const MapPoint p = ToMap(dlg->Area(), dlg->View(), lon, lat);
  return dlg->MapWindow()->ClientToScreen(wxPoint(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))));
}

} // namespace

TEST(LocationDisplay, ClickZoomAndDragTheMapThenOkStoresTheNormalisedPlace)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  ViewSession session("location_display");
  const std::string texture = "/usr/share/xplanet/images/earth.jpg";
  std::string clickedLon, clickedTz;
  MapView zoomed, dragged;
  wxPoint dragEnd;
  GeoPoint underCursor{0, 0};
  // Without the texture file both maps are plain; the zoom and drag checks do not depend on it.
  bool textured = FileExists(texture);
  std::vector<ViewStep> steps = {
      {"view", nullptr, [] { return ViewSession::View() != nullptr; }},
      {"command 32805", [] { ViewSession::PostCommand(ID_LOCATION); }, [] { return Location() != nullptr; }, 30, 0.8},
      {"plain map", [] { ViewSession::SaveScreenshot(Location(), "location_zoom1_plain"); }, nullptr},
      {"click 7.5° E", [] { ClickAt(ScreenOf(7.5, 10)); },
       [] { return Text(Location(), CLocationDlg::IDC_TZ) == "1.0"; }},
      {"click 7.5° W", [&] {
         clickedLon = Text(Location(), CLocationDlg::IDC_LON);
         ClickAt(ScreenOf(-7.5, 10));
       },
       [] { return Text(Location(), CLocationDlg::IDC_LON) == "-7.50"; }},
      {"cancel", [&] {
         clickedTz = Text(Location(), CLocationDlg::IDC_TZ);
         ViewSession::ClickButtonOf(Location(), wxID_CANCEL);
         // The texture is copied only after the first dialog closes, so the second opening shows
         // the textured map.
         if (textured)
           CopyWholeFile(texture, session.m_dir + "bin/earth_texture.jpg");
       },
       [] { return Location() == nullptr; }},
      {"command 32805 again", [] { ViewSession::PostCommand(ID_LOCATION); }, [] { return Location() != nullptr; },
       30, 0.8},
      {"textured map", [] { ViewSession::SaveScreenshot(Location(), "location_zoom1_texture"); }, nullptr},
      {"pointer over Japan", [] { MoveTo(ScreenOf(135, 35)); }, nullptr, 30, 0.3},
      {"wheel", [] { TurnWheel(true); }, [] { return Location()->View().zoom == 2; }},
      {"wheel again", [] { TurnWheel(true); }, [] { return Location()->View().zoom == 4; }, 30, 0.5},
      {"zoomed", [&] {
         zoomed = Location()->View();
         const wxPoint at = Location()->MapWindow()->ScreenToClient(wxGetMousePosition());
         // The place under the pointer after zooming should still be 135° E, 35° N.
         underCursor = FromMap(Location()->Area(), zoomed, at.x, at.y);
         ViewSession::SaveScreenshot(Location(), "location_zoom4_texture");
       },
       nullptr},
      {"right button down", [] {
         wxUIActionSimulator sim;
         sim.MouseDown(wxMOUSE_BTN_RIGHT);
       },
       [] { return Location()->Dragging(); }},
      {"drag", [&] {
         const wxPoint at = wxGetMousePosition();
         dragEnd = wxPoint(at.x - 100, at.y);
         wxUIActionSimulator sim;
         // Ten moves of 10 pixels to the left give a 100-pixel drag.
         for (int i = 1; i <= 10; ++i)
           sim.MouseMove(at.x - 10 * i, at.y);
       },
       // Until the last move has reached the map, not for a fixed time. On a
       // loaded server the last synthetic move can go missing; moving to the
       // end point again pans by what is left and by nothing once it is there.
       [&] {
         // 100 px at zoom 4 pans by 100/720 of 90°, which is 12.5° further east.
         if (std::fabs(Location()->View().centreLon - zoomed.centreLon - 12.5) < 1e-9)
           return true;
         // Moving again to the same end point pans only by what is still missing.
         wxUIActionSimulator().MouseMove(dragEnd.x, dragEnd.y);
         return false;
       }, 30, 0.5},
      {"right button up", [] {
         wxUIActionSimulator sim;
         // Releasing the button must end the drag before the view is read.
         sim.MouseUp(wxMOUSE_BTN_RIGHT);
       },
       [] { return !Location()->Dragging(); }},
      {"dragged", [&] {
         dragged = Location()->View();
         ViewSession::SaveScreenshot(Location(), "location_zoom4_dragged");
       },
       nullptr},
      {"type latitude", [] { Fill(Location(), CLocationDlg::IDC_LAT, "95"); },
       [] { return Text(Location(), CLocationDlg::IDC_LAT) == "95"; }},
      {"type longitude", [] { Fill(Location(), CLocationDlg::IDC_LON, "540"); },
       [] { return Text(Location(), CLocationDlg::IDC_LON) == "540"; }},
      {"type zone", [] { Fill(Location(), CLocationDlg::IDC_TZ, "15"); },
       [] { return Text(Location(), CLocationDlg::IDC_TZ) == "15"; }},
      {"OK", [] { ViewSession::ClickButtonOf(Location(), wxID_OK); }, [] { return Location() == nullptr; }},
  };
  // Each expectation below reads values gathered during the run or the settings written by OK.
  ASSERT_TRUE(session.Run({}, std::move(steps)));
  EXPECT_EQ(session.FailedSteps(), "");
  // The first click placed 7.5° E and set zone 1.0; the west click then gave -7.50 and zone 0.0.
  EXPECT_EQ(clickedLon, "7.50");
  EXPECT_EQ(clickedTz, "0.0");
  // The wheel kept 135° E, 35° N under the pointer (within a pixel: 0.125° at zoom 4).
  EXPECT_EQ(zoomed.zoom, 4);
  EXPECT_NEAR(underCursor.lon, 135, 0.25);
  EXPECT_NEAR(underCursor.lat, 35, 0.25);
  // 100 pixels to the left at zoom 4: 100/720 of 90° further east.
  EXPECT_NEAR(dragged.centreLon - zoomed.centreLon, 12.5, 1e-9);
  // A horizontal drag leaves the centre latitude unchanged.
  EXPECT_EQ(dragged.centreLat, zoomed.centreLat);
  EXPECT_EQ(session.Setting("OBSLAT"), "90.0000");
  // 540° wraps to 180° (540 - 360), the latitude is clamped at 90 and the zone at 14.
  EXPECT_EQ(session.Setting("OBSLON"), "180.0000");
  EXPECT_EQ(session.Setting("OBSTZ"), "14.00");
}

namespace {

// The static text of a window's tree that carries label (null: none).
wxStaticText* FindStaticText(wxWindow* parent, const std::string& label)
{
  // The search is depth-first: each child is tested, then its own subtree, so the first match in
  // that order is returned.
  for (wxWindow* w : parent->GetChildren()) {
    if (auto* text = dynamic_cast<wxStaticText*>(w); text && FromWx(text->GetLabel()) == label)
      return text;
    if (wxStaticText* found = FindStaticText(w, label))
      return found;
  }
  return nullptr;
}

} // namespace

// A long observation folder (a long home) on the data-locations page, the
// sheet opened through the menu: the line shows the path cut in the middle,
// whole as its tip, and the sheet keeps its size with every line inside it.
TEST(OptionSheetDisplay, ALongPathIsCutOnTheLocationsPage)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  ViewSession session("options_long_path");
  // A folder path of the given length is made under the session folder; an empty result means it
  // could not be made.
  const std::string folder = MakeLongFolder(session.m_dir, 230);
  ASSERT_NE(folder, "");
  std::string ini;
  ASSERT_TRUE(ReadWholeFile(session.m_dir + "bin/Tessarune.INI", ini));
  // The OBSFOLDER line is added to the INI before the session starts, so the sheet reads the long
  // path when it opens.
  ASSERT_TRUE(WriteFileAtomic(session.m_dir + "bin/Tessarune.INI", ini + "OBSFOLDER=" + folder + "\r\n"));
  int widthBefore = -1, widthAfter = -1, pageWidth = -1, lineRight = -1;
  bool found = false, cut = false;
  std::string tip;
  std::vector<ViewStep> steps = {
      {"view shown", nullptr, [] { return ViewSession::View() && ViewSession::View()->IsShownOnScreen(); }},
      ViewSession::OpenMenuStep(3, ID_OPTIONS_TOOLBAR),
      {"環境設定", [] { ViewSession::ClickMenuItem(ID_OPTIONS_TOOLBAR); }, [] { return Shown<COption>() != nullptr; },
       30, 0.8},
      {"tab データの場所", [&] {
         // Each look step returns early when the sheet is missing, so found stays false and the
         // asserts report it instead of crashing.
         if (!Shown<COption>())
           return;
         // The width is taken on the first page, before the locations page is laid out.
         widthBefore = Shown<COption>()->GetSize().x;
         ClickTab(3);
       },
       [] { return Shown<COption>() && Page() == 3; }, 30, 0.8},
      {"look", [&] {
         COption* sheet = Shown<COption>();
         if (!sheet)
           return;
         widthAfter = sheet->GetSize().x;
         wxWindow* page = sheet->GetBookCtrl()->GetCurrentPage();
         pageWidth = page->GetClientSize().x;
         if (wxStaticText* line = FindStaticText(page, folder)) {
           found = true;
           // The label's right edge in page coordinates must not pass the page's client width.
           lineRight = page->ScreenToClient(line->GetScreenPosition()).x + line->GetSize().x;
           // Pango reports whether the GTK label actually ellipsized its text, which pixels alone
           // would not show.
           cut = pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(line->GetHandle())));
           tip = FromWx(line->GetToolTipText());
         }
         ViewSession::SaveScreenshot(sheet, "options_locations_long_path");
       },
       nullptr},
      {"cancel", [] { if (Shown<COption>()) ViewSession::ClickButtonOf(Shown<COption>(), wxID_CANCEL); },
       [] { return Shown<COption>() == nullptr; }},
  };
  ASSERT_TRUE(session.Run({}, std::move(steps)));
  EXPECT_EQ(session.FailedSteps(), "");
  ASSERT_TRUE(found);
  EXPECT_TRUE(cut);
  EXPECT_EQ(tip, folder);
  // The sheet must keep its width when the long line is shown.
  EXPECT_EQ(widthAfter, widthBefore);
  EXPECT_LE(lineRight, pageWidth);
}
