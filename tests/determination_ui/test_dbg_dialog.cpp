// The developer dialog in the running program (under xvfb-run), opened by the
// options page's button in developer mode and by command 32772: a generator
// run over 1970-2050 from the real catalogue excerpt with its four missing
// asteroids made of (3), the file chosen in the save dialog, the log and the
// file it leaves; then the test ephemeris.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include <wx/bookctrl.h>
#include <wx/textctrl.h>

#include "app/option_sheet.h"
#include "astro/mpeph_store.h"
#include "engine/ui/dbg_dlg.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_resource_ids.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/determination_ui/dialog_watch.h"
#include "tests/determination_ui/view_session.h"

namespace {

CDbg* ShownDbg()
{
  // Returns the first developer dialog that is shown on screen, or null; Text and SetField use its
  // result unchecked, so they are called only while it is open.
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* dlg = dynamic_cast<CDbg*>(w); dlg && dlg->IsShownOnScreen())
      return dlg;
  return nullptr;
}

COption* Sheet()
{
  // Unlike ShownDbg, only IsShown is checked, so the sheet counts as soon as it is shown.
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* sheet = dynamic_cast<COption*>(w); sheet && sheet->IsShown())
      return sheet;
  return nullptr;
}

std::string Text(int id)
{
  // The static_cast assumes that the id names a text control in the shown dialog.
  return FromWx(static_cast<wxTextCtrl*>(ShownDbg()->FindWindow(id))->GetValue());
}

void SetField(int id, const char* value)
{
  static_cast<wxTextCtrl*>(ShownDbg()->FindWindow(id))->SetValue(value);
}

bool Said(const ViewSession& session, const std::string& text)
{
  // Needs an exact match against any message the session's UI services recorded.
  for (const auto& m : session.m_ui.m_messages)
    if (m.text == text)
      return true;
  return false;
}

// The catalogue excerpt with its four missing asteroids made of (3).
std::string GeneratorCatalogue(const std::string& excerpt)
{
  std::string catalogue;
  EXPECT_TRUE(ReadWholeFile(excerpt, catalogue));
  // Searching for a newline before "00003 " finds the (3) line only where it starts a line, and
  // never the file's first line.
  const size_t at = catalogue.find("\n00003 ");
  // Keeps the line from the space after the number through its newline: with newlines at 100 and
  // 300, substr(106, 195) covers characters 106 to 300.
  const std::string juno = catalogue.substr(at + 6, catalogue.find('\n', at + 1) - at - 5);
  // Each copy gets a new five-digit number in front of the (3) line, and the newline kept in juno
  // ends each appended line.
  for (const char* number : {"00007", "00324", "00010", "00015"})
    catalogue += number + juno;
  return catalogue;
}

} // namespace

TEST(DbgDialog, DeveloperButtonOpensItAndTheGeneratorWritesTheFile)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(excerpt, "catalogues/skyfield_MPCORB.excerpt.DAT");
  ViewSession session("dbg_dialog");
  session.m_ui.m_bRealEvents = true;
  // Built before the run; a step writes it into the data directory as MPCORB.DAT once the view
  // exists.
  const std::string catalogue = GeneratorCatalogue(excerpt);
  const std::string target = session.m_dir + "mpeph.dat";

  DialogWatch<wxFileDialog> files;
  files.Register();
  std::string fields, log, status, ephemeris, planets;
  std::vector<ViewStep> steps = {
      {"view", nullptr, [] { return ViewSession::View() != nullptr; }},
      {"catalogue", [&] { ASSERT_TRUE(WriteFileAtomic(TheApp().m_szDataDir + "MPCORB.DAT", catalogue)); }, nullptr},
      // Developer mode shows the options page's rebuild button, the way in.
      {"command 148", [] {
         // Developer mode is switched on before the options command is posted, so the sheet is
         // built with its rebuild button.
         TheApp().m_bDeveloper = 1;
         ViewSession::PostCommand(ID_OPTIONS);
       },
       [] { return Sheet() != nullptr; }, 30, 0.8},
      {"tab 惑星暦", [] { ViewSession::ClickBookTab(Sheet()->GetBookCtrl(), 1); },
       [] { return Sheet()->GetBookCtrl()->GetSelection() == 1; }, 30, 0.6},
      {"button 1501", [] { ViewSession::ClickButtonOf(Sheet(), 1501); }, [] { return ShownDbg() != nullptr; }, 30,
       0.5},
      {"fields", [&] {
         // Read before the years are overwritten, so the check below sees the dialog's defaults.
         fields = Text(CDbg::IDC_START_YEAR) + " " + Text(CDbg::IDC_END_YEAR) + " " + Text(CDbg::IDC_INTERVAL);
         SetField(CDbg::IDC_START_YEAR, "1970");
         SetField(CDbg::IDC_END_YEAR, "2050");
       },
       nullptr},
      {"生成", [] { ViewSession::ClickButtonOf(ShownDbg(), CDbg::IDC_GENERATE); },
       [&] { return files.m_pOpen != nullptr; }},
      // GTK's save chooser takes the folder and the name apart.
      {"save as", [&] {
         // The folder and the name are set separately, and the wait compares the joined path with
         // the target.
         files.m_pOpen->SetDirectory(ToWx(session.m_dir));
         files.m_pOpen->SetFilename("mpeph.dat");
       },
       [&] { return FromWx(files.m_pOpen->GetPath()) == target; }, 30, 0.5},
      {"save", [&] { files.m_pOpen->EndModal(wxID_OK); }, [&] { return Said(session, "正常に作成しました。"); }, 60},
      {"settle", nullptr, nullptr, 30, 0.5},
      {"read", [&] {
         // Read only after the success message is seen and a short settle.
         log = Text(CDbg::IDC_LOG);
         status = Text(CDbg::IDC_STATUS);
         ViewSession::SaveScreenshot(ShownDbg(), "dbg_dialog_generated");
       },
       nullptr},
      {"Button2", [] { ViewSession::ClickButtonOf(ShownDbg(), CDbg::IDC_TEST_EPHEMERIS); },
       [] { return Text(CDbg::IDC_LOG).rfind("Date/", 0) == 0; }, 30, 0.5},
      {"test ephemeris", [&] {
         ephemeris = Text(CDbg::IDC_LOG);
         ViewSession::SaveScreenshot(ShownDbg(), "dbg_dialog_test_ephemeris");
       },
       nullptr},
      {"DE406", [] { ViewSession::ClickButtonOf(ShownDbg(), CDbg::IDC_PLANET_DUMP); },
       [] { return Text(CDbg::IDC_LOG).rfind("01 ", 0) == 0; }},
      {"planets", [&] { planets = Text(CDbg::IDC_LOG); }, nullptr},
      {"OK", [] { ViewSession::ClickButtonOf(ShownDbg(), wxID_OK); }, [] { return ShownDbg() == nullptr; }},
      {"close the sheet", [] { ViewSession::ClickButtonOf(Sheet(), wxID_CANCEL); }, [] { return Sheet() == nullptr; }},
      // Command 32772 reaches the same dialog.
      {"command 32772", [] { ViewSession::PostCommand(ID_DEBUG_DLG); }, [] { return ShownDbg() != nullptr; }, 30,
       0.5},
      {"OK again", [] { ViewSession::ClickButtonOf(ShownDbg(), wxID_OK); }, [] { return ShownDbg() == nullptr; }},
  };
  // No file is given, so the dialog works from the catalogue that was written and not from a
  // loaded orbit.
  ASSERT_TRUE(session.Run({}, std::move(steps)));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(fields, "1600 2300 100");
  // The log starts with the range that was set, 293 epochs of 7 bodies, and then the catalogue's
  // name.
  EXPECT_EQ(log.rfind("摂動用小惑星暦の生成  1970年〜2050年  元期の間隔 100日  293組×7天体\nMPCORB.DAT: ", 0), 0u)
      << log;
  EXPECT_NE(log.find("(324) Bamberga を計算中..."), std::string::npos);
  // The exact byte count is part of the expected log line.
  EXPECT_NE(log.find("完成: " + target + "  (115016 バイト)"), std::string::npos) << log;
  EXPECT_EQ(status.rfind("  (15) Eunomia  JD ", 0), 0u) << status;
  MpephStore store;
  // The test expects 1 from loading the written file, with the 293 epochs that the log reported.
  EXPECT_EQ(LoadMpephFile(store, target), 1);
  EXPECT_EQ(store.m_header.nEpochs, 293);
  // The test ephemeris log is expected to hold exactly 43 newlines.
  EXPECT_EQ(std::count(ephemeris.begin(), ephemeris.end(), '\n'), 43);
  // Ten bodies, one line each (1900 lies outside the 1960-2060 file: zeros).
  EXPECT_EQ(std::count(planets.begin(), planets.end(), '\n'), 10);
  // Body 10 is expected as a line of zeros.
  EXPECT_NE(planets.find("\n10 +0.000000000000000 +0.000000000000000 +0.000000000000000\n"), std::string::npos)
      << planets;
}

// A name typed without its extension gets ".dat" after the toolkit's chooser
// looked at the name as typed: an existing mpeph.dat is asked about before it
// is replaced, and "いいえ" leaves it as it was.
TEST(DbgDialog, ExtensionAddedAfterTheDialogStillAsksBeforeOverwriting)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(excerpt, "catalogues/skyfield_MPCORB.excerpt.DAT");
  ViewSession session("dbg_dialog_overwrite");
  session.m_ui.m_bRealEvents = true;
  // The scripted answer No goes to the overwrite question.
  session.m_ui.m_scriptedAnswers = {MsgAnswer::No};
  const std::string catalogue = GeneratorCatalogue(excerpt);
  const std::string target = session.m_dir + "mpeph.dat";
  // Known content, compared at the end to show that nothing replaced it.
  ASSERT_TRUE(WriteFileAtomic(target, "an earlier table"));

  DialogWatch<wxFileDialog> files;
  files.Register();
  std::vector<ViewStep> steps = {
      {"view", nullptr, [] { return ViewSession::View() != nullptr; }},
      {"catalogue", [&] { ASSERT_TRUE(WriteFileAtomic(TheApp().m_szDataDir + "MPCORB.DAT", catalogue)); }, nullptr},
      {"command 32772", [] { ViewSession::PostCommand(ID_DEBUG_DLG); }, [] { return ShownDbg() != nullptr; }, 30,
       0.5},
      {"fields", [] {
         SetField(CDbg::IDC_START_YEAR, "1970");
         SetField(CDbg::IDC_END_YEAR, "2050");
       },
       nullptr},
      {"生成", [] { ViewSession::ClickButtonOf(ShownDbg(), CDbg::IDC_GENERATE); },
       [&] { return files.m_pOpen != nullptr; }},
      {"save as mpeph", [&] {
         files.m_pOpen->SetDirectory(ToWx(session.m_dir));
         // The name is given without its extension, so ".dat" is added only after the chooser has
         // checked the name.
         files.m_pOpen->SetFilename("mpeph");
       },
       // The toolkit may show the filter's extension in the path already.
       [&] {
         const std::string path = FromWx(files.m_pOpen->GetPath());
         // Either path is accepted, since the toolkit may have added the filter's extension
         // already.
         return path == session.m_dir + "mpeph" || path == target;
       },
       30, 0.5},
      {"save", [&] { files.m_pOpen->EndModal(wxID_OK); }, nullptr, 30, 1.0},
      {"OK", [] { ViewSession::ClickButtonOf(ShownDbg(), wxID_OK); }, [] { return ShownDbg() == nullptr; }},
  };
  ASSERT_TRUE(session.Run({}, std::move(steps)));
  EXPECT_EQ(session.FailedSteps(), "");
  // The question names the full target path, followed by "\r\n".
  EXPECT_TRUE(Said(session, target + "\r\nは既にあります。上書きしますか。"));
  EXPECT_FALSE(Said(session, "正常に作成しました。"));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(target, bytes));
  // The unchanged bytes show that the No answer kept the earlier file.
  EXPECT_EQ(bytes, "an earlier table");
}
