// Where the searches against known objects find their catalogues.
#include <gtest/gtest.h>

#include <filesystem>

#include "data/comet_list.h"
#include "determination/determination_host.h"
#include "neocp/known_catalogues.h"
#include "neocp/scan_dlg.h"
#include "neocp/view_scan.h"
#include "platform/app_services.h"
#include "tests/common/test_data.h"
#include "tests/data/test_http_server.h"
#include "tests/neocp/scan_fixtures.h"

namespace {

// Data and ephemeris folders and a settings file of the test's own.
struct CatalogueFolders {
  // Saves the app's data and ephemeris folders and settings path, then points them at fresh data/
  // and eph/ folders under a temp root, with the settings file inside the data folder, so each
  // test's settings writes go to a file of its own.
  explicit CatalogueFolders(const std::string& tag)
  {
    CTessaruneApp& app = TheApp();
    m_savedData = app.m_szDataDir;
    m_savedEph = app.m_szEphDir;
    m_savedProfile = app.m_profile.Path();
    root = MakeTempDir(tag);
    app.m_szDataDir = root + "data/";
    app.m_szEphDir = root + "eph/";
    std::filesystem::create_directories(app.m_szDataDir);
    std::filesystem::create_directories(app.m_szEphDir);
    app.m_profile.SetPath(app.m_szDataDir + "Tessarune.INI");
  }
  // Puts back the three values saved by the constructor.
  ~CatalogueFolders()
  {
    CTessaruneApp& app = TheApp();
    app.m_szDataDir = m_savedData;
    app.m_szEphDir = m_savedEph;
    app.m_profile.SetPath(m_savedProfile);
  }
  // Paths are built by appending to it directly, as in root + "data/".
  std::string root;

private:
  std::string m_savedData, m_savedEph, m_savedProfile;
};

} // namespace

TEST(KnownCatalogues, MpcorbFromTheSettingThenDataThenEphemerisFolder)
{
  CatalogueFolders f("known_mpcorb");
  CTessaruneApp& app = TheApp();
  const std::string chosen = f.root + "chosen/MPCORB.DAT";
  const std::string data = app.m_szDataDir + "MPCORB.DAT";
  const std::string eph = app.m_szEphDir + "MPCORB.DAT";
  std::filesystem::create_directories(f.root + "chosen");
  // Each case says which of the three candidate files exist and what the setting holds, and
  // expects the setting's file first, then the data folder's, then the ephemeris folder's, or ""
  // when none is found.
  struct Case {
    const char* setting;  // "chosen", "missing" or ""
    bool chosenExists, dataExists, ephExists;
    std::string expected;
  };
  // The second case pads the setting with spaces, so a padded setting must still find the chosen
  // file; the sixth names an absent file with both folders empty and expects "".
  const Case cases[] = {
      {"chosen", true, true, true, chosen},   {"  chosen ", true, true, true, chosen},
      {"missing", false, true, true, data},   {"", false, true, true, data},
      {"", false, false, true, eph},          {"chosen", false, false, false, ""},
      {"", false, false, false, ""},
  };
  for (const Case& c : cases) {
    // Every file is removed and rewritten for each case, so nothing left by an earlier case
    // changes the outcome.
    for (const auto& [path, exists] : {std::pair{chosen, c.chosenExists}, std::pair{data, c.dataExists},
                                       std::pair{eph, c.ephExists}}) {
      std::filesystem::remove(path);
      if (exists) WriteFileText(path, "x");
    }
    std::string setting = c.setting;
    // Only the word chosen is replaced by the full path, so the padded case keeps its spaces in
    // the written setting.
    if (setting.find("chosen") != std::string::npos) setting.replace(setting.find("chosen"), 6, chosen);
    // The nowhere folder is never created, so this setting names a file that cannot exist.
    if (setting == "missing") setting = f.root + "nowhere/MPCORB.DAT";
    app.WriteProfileString(kSettingsSection, "WHOIS_MPCORB", setting.c_str());
    EXPECT_EQ(FindMpcorbFile(), c.expected) << "setting '" << c.setting << "'";
  }
  // With neither folder set, the working folder's file is not taken for theirs.
  const std::filesystem::path working = std::filesystem::current_path();
  std::filesystem::current_path(f.root + "chosen");
  WriteFileText("MPCORB.DAT", "x");
  // Clearing both folders while the working folder holds MPCORB.DAT checks that an unset folder
  // does not resolve to the bare name in the working folder.
  app.m_szDataDir.clear();
  app.m_szEphDir.clear();
  app.WriteProfileString(kSettingsSection, "WHOIS_MPCORB", "");
  EXPECT_EQ(FindMpcorbFile(), "");
  std::filesystem::current_path(working);
}

TEST(KnownCatalogues, CometListReceivedWhenMissingWithItsNote)
{
  CatalogueFolders f("known_comets");
  const std::string path = TheApp().m_szDataDir + "AllCometEls.txt";
  // received is what the download callback returns and writes decides whether the file actually
  // appears, so the third case reports success without a file and must get the still-missing note.
  struct Case {
    bool present;       // the list is there before
    int received;       // what the download answers
    bool writes;        // the download leaves the file
    std::string expectedPath, expectedNote;
    int downloads;
  };
  // A list already present is returned with an empty note and no download; otherwise exactly one
  // download runs and the note tells received, still missing or not received.
  const Case cases[] = {
      {true, 1, true, path, "", 0},
      {false, 1, true, path, kCometNoteReceived, 1},
      {false, 1, false, "", kCometNoteStillMissing, 1},
      {false, 0, false, "", kCometNoteNotReceived, 1},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path);
    if (c.present) WriteFileText(path, "x");
    int downloads = 0;
    int cursorDuringDownload = 0;
    // note starts as "old" so each case proves the search overwrites it, even with "".
    std::string note = "old";
    const std::string found = FindCometElementsFile(note, [&] {
      ++downloads;
      // Sampling the wait-cursor count inside the callback checks the cursor is held during the
      // download; the check after the call shows it is back to 0.
      cursorDuringDownload = TheApp().m_nWaitCursorCount;
      if (c.writes) WriteFileText(path, "x");
      return c.received;
    });
    EXPECT_EQ(found, c.expectedPath) << c.present << c.received << c.writes;
    EXPECT_EQ(note, c.expectedNote) << c.present << c.received << c.writes;
    EXPECT_EQ(downloads, c.downloads);
    if (downloads) {
      EXPECT_GT(cursorDuringDownload, 0);
    }
    EXPECT_EQ(TheApp().m_nWaitCursorCount, 0);
  }

  // The real receiver against a list that isn't served.
  LocalHttpServer server(f.root);
  // The URL set below names a file the server does not serve, so the default receiver fails and
  // the search must give "" with the not-received note.
  ASSERT_TRUE(server.Running());
  std::filesystem::remove(path);
  TheApp().WriteProfileString(kSettingsSection, "COMETELSURL", server.Url("/files/AllCometEls.txt").c_str());
  std::string note;
  EXPECT_EQ(FindCometElementsFile(note), "");
  EXPECT_EQ(note, kCometNoteNotReceived);
}

// The catalogue searches fetch a missing comet list within their run: while a
// server drips it a byte every 200 ms the status line shows the transfer and
// the window's events are dispatched, and 中止 ends the fetch (and the run).
TEST(KnownCatalogues, ACometListFetchedForASearchStopsOnAbort)
{
  // Keeps the latest status text and counts event pumps; from the second pump on, once the status
  // starts with the receiving prefix for AllCometEls.txt, it calls OnAbort as a press of 中止 would.
  class Pressing : public CNeocpScanDlg {
  public:
    using CNeocpScanDlg::CNeocpScanDlg;
    int m_nPumps = 0;
    std::string m_strLastStatus;
    void SetStatusText(const std::string& text) override { m_strLastStatus = text; }

  protected:
    // 中止 arrives with the window's events once the transfer shows.
    bool DispatchPendingEvents(int) override
    {
      if (++m_nPumps > 1 && m_strLastStatus.rfind("AllCometEls.txt を受信中… ", 0) == 0)
        OnAbort();
      return false;
    }
  };
  CatalogueFolders f("known_comets_drip");
  std::string list;
  // Forty identical element lines give a body long enough to outlast several pumps.
  for (int i = 0; i < 40; ++i)
    list += "    CK25A010  2025 01 15.0000  1.000000  1.000000  100.0000  200.0000   30.0000  20250101  10.0  4.0  C/2025 A1 (Test)\n";
  WriteFileText(f.root + "comets.txt", list);
  LocalHttpServer server(f.root);
  ASSERT_TRUE(server.Running());
  // The cut sits 30 bytes before the end of the list, so the transfer is still running when the
  // abort arrives.
  TheApp().WriteProfileString(kSettingsSection, "COMETELSURL",
                              server.Url("/deliver?file=comets.txt&then=drip&ms=200&cut=" + std::to_string(list.size() - 30)).c_str());
  CDetermination view(false);
  Pressing dlg(MakeScanView(&view));
  // BeginScanRun and EndScanRun bracket the run the fetch belongs to.
  dlg.BeginScanRun();
  std::string note;
  EXPECT_EQ(dlg.FindCometsForRun(note), "");
  EXPECT_EQ(note, kCometNoteNotReceived);
  // The abort flag set by OnAbort stays at 1 after the search, and no partial list is left at the
  // comet elements path.
  EXPECT_EQ(dlg.m_bAbort.load(), 1);
  EXPECT_FALSE(std::filesystem::exists(CometElementsPath()));
  dlg.EndScanRun();
}
