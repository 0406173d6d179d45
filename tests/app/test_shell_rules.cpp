/*
 * Checks the application's shell rules against small, exactly known inputs: which operation logs
 * are cleaned up, how window places are stored, read back, checked against the screens and kept in
 * the work area, which commands each visible function view enables, the About box's version line,
 * the choice of CPUs, the start without a display and the prepare-newcomer script. Most tests
 * build a table of cases and run each one against a fresh TempSettings, whose application object
 * reads and writes a settings file in its own temporary folder. The tests that run the program or
 * the script read their one line of output through a pipe and compare it whole.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/command_routing.h"
#include "app/cpu_selection.h"
#include "app/version_info.h"
#include "app/window_positions.h"
#include "data/oplog_cleanup.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "resources/app_resource_ids.h"
#include "tests/common/test_data.h"

namespace {

// ASSERT_TRUE here ends only this helper, not the calling test, so a failed write is reported and
// the test runs on to its own checks.
void Put(const std::string& path, const std::string& bytes)
{
  ASSERT_TRUE(WriteFileAtomic(path, bytes)) << path;
}

// An application object whose settings file lives in a fresh folder.
struct TempSettings {
  // Declared before app, so the folder exists before the constructor body points the settings file
  // and the data folder into it.
  std::string dir = MakeTempDir("shell");
  CTessaruneApp app;
  TempSettings() { app.m_profile.SetPath(dir + "Tessarune.INI"); app.m_szDataDir = dir; }
  bool Has(const char* key) const { return app.GetProfileString(kSettingsSection, key, "<none>") != "<none>"; }
};

} // namespace

TEST(OperationLogCleanUp, DeletesOnlyReadableSmallLogsWithoutACalculation)
{
  const std::string dir = MakeTempDir("oplog");
  const std::string marker(kOpLogCalcMarker);
  // The cases below size their files from this length: 65536 - 24 bytes of filler plus the marker
  // make a file of exactly 65536 bytes.
  ASSERT_EQ(marker.size(), 24u);
  struct Case {
    const char* name;
    std::string bytes;
    bool deleted;
  };
  const Case cases[] = {
      {"Tessarune_OpLog_20260101_000001.txt", std::string(30, 'a'), true},
      {"Tessarune_OpLog_20260101_000002.txt", std::string(), true},
      {"Tessarune_OpLog_20260101_000003.txt", std::string(80000, 'a'), false},
      {"Tessarune_OpLog_20260101_000004.txt", std::string(100, 'a') + marker, false},  // marker ends the file
      {"Tessarune_OpLog_20260101_000005.txt", "[x] " + marker + "\r\nmore", false},
      {"Tessarune_OpLog_20260101_000006.txt", std::string(65536 - 24, 'a') + marker, false},  // the largest read
      {"Tessarune_OpLog_20260101_000007.txt", std::string(65537, 'a'), false},  // too large to read
      {"Tessarune_OpLog_20260101_000008.txt", marker.substr(0, 23), true},      // cut marker
      {"Other_20260101.txt", std::string(30, 'a'), false},
      {"Tessarune_OpLog_20260101_000009.log", std::string(30, 'a'), false},
  };
  for (const Case& c : cases)
    Put(dir + c.name, c.bytes);
  // A folder whose name matches the log pattern must survive; only files are cleaned up.
  CreateFolder(dir + "Tessarune_OpLog_folder.txt");

  // Three cases are deleted here: the 30-byte log, the empty log and the log holding a marker cut
  // to 23 bytes. That count must equal the number CleanUpOperationLogs returns.
  int expected = 0;
  for (const Case& c : cases)
    expected += c.deleted ? 1 : 0;
  EXPECT_EQ(CleanUpOperationLogs(dir), expected);
  for (const Case& c : cases)
    EXPECT_EQ(FileExists(dir + c.name), !c.deleted) << c.name;
  EXPECT_TRUE(FolderExists(dir + "Tessarune_OpLog_folder.txt"));
}

TEST(WindowPositions, ResetDeletesEveryPlaceAndNothingElse)
{
  // Only OBSCOL0 and OBSCOL15 of the column widths are written, and OBSCOL16 is kept, so the test
  // checks both ends of the column range that the reset deletes.
  static const char* kPlaces[] = {
      "MAINWND_X",   "MAINWND_Y",  "MAINWND_W",         "MAINWND_H",         "MAINWND_MAX",       "GLOBEDLG_X",
      "GLOBEDLG_Y",  "ORBITVIEW_X", "ORBITVIEW_Y",      "MAGCURVE_X",        "MAGCURVE_Y",        "VISIBILITYCHART_X",
      "VISIBILITYCHART_Y", "VISIBILITYCHART_W", "VISIBILITYCHART_H", "OBSSPLIT", "OBSCOL0", "OBSCOL15",
  };
  static const char* kKept[] = {"OBSCOL16", "OBSLAT", "VISIBILITYCHART_PALETTE", "GLOBEEXPORTTYPE"};
  {
    SCOPED_TRACE("normal mode");
    TempSettings s;
    for (const char* k : kPlaces)
      s.app.WriteProfileString(kSettingsSection, k, "5");
    for (const char* k : kKept)
      s.app.WriteProfileString(kSettingsSection, k, "5");
    ResetStoredWindowPositions(s.app);
    for (const char* k : kPlaces)
      EXPECT_FALSE(s.Has(k)) << k;
    for (const char* k : kKept)
      EXPECT_TRUE(s.Has(k)) << k;
  }
  {
    SCOPED_TRACE("worker mode writes nothing");
    TempSettings s;
    s.app.WriteProfileString(kSettingsSection, "MAINWND_X", "5");
    // A non-empty worker job makes both the reset and the placement write leave the file alone:
    // MAINWND_X keeps "5" and no MAINWND_W appears.
    s.app.m_strNeocpWorker = "job.txt";
    ResetStoredWindowPositions(s.app);
    WriteMainWindowPlacement(s.app, {1, 2, 800, 600}, true);
    EXPECT_EQ(s.app.GetProfileString(kSettingsSection, "MAINWND_X"), "5");
    EXPECT_FALSE(s.Has("MAINWND_W"));
  }
}

TEST(WindowPositions, CloseWritesPlacementAndToolWindowCorners)
{
  TempSettings s;
  // A corner left of the screen, like -8, is stored as it is, and the maximized flag true is
  // stored as 1.
  WriteMainWindowPlacement(s.app, {-8, 12, 1000, 700}, true);
  WriteToolWindowPosition(s.app, "GLOBEDLG", -1200, 40);
  EXPECT_EQ(s.app.GetProfileInt(kSettingsSection, "MAINWND_X", 0), -8);
  EXPECT_EQ(s.app.GetProfileInt(kSettingsSection, "MAINWND_Y", 0), 12);
  EXPECT_EQ(s.app.GetProfileInt(kSettingsSection, "MAINWND_W", 0), 1000);
  EXPECT_EQ(s.app.GetProfileInt(kSettingsSection, "MAINWND_H", 0), 700);
  EXPECT_EQ(s.app.GetProfileInt(kSettingsSection, "MAINWND_MAX", 0), 1);
  EXPECT_EQ(s.app.GetProfileString(kSettingsSection, "GLOBEDLG_X"), "-1200");
  EXPECT_EQ(s.app.GetProfileString(kSettingsSection, "GLOBEDLG_Y"), "40");
}

TEST(WindowPositions, StoredPlacementIsUsedOnlyWhenLargeAndOnScreen)
{
  // Screen of 1920 x 1080. A placement is refused when it is narrower than 320 or lower than 240,
  // or when too little of it would show. At x=1801 only 1920 - 1801 = 119 columns show, which is
  // refused; at x=1800, y=1020 the window shows 120 columns and 60 rows, which is kept; at y=-541
  // with h=600 only 59 rows show, which is refused.
  const PixelRect screens{0, 0, 1920, 1080};
  struct Case {
    const char* name;
    const char* stored;  // settings lines
    std::optional<PixelRect> expected;
  };
  const Case cases[] = {
      {"usable", "MAINWND_X=100\r\nMAINWND_Y=50\r\nMAINWND_W=900\r\nMAINWND_H=600\r\n", PixelRect{100, 50, 900, 600}},
      {"nothing stored", "", std::nullopt},
      {"too narrow", "MAINWND_X=0\r\nMAINWND_Y=0\r\nMAINWND_W=319\r\nMAINWND_H=600\r\n", std::nullopt},
      {"too low", "MAINWND_X=0\r\nMAINWND_Y=0\r\nMAINWND_W=800\r\nMAINWND_H=239\r\n", std::nullopt},
      {"corner unset", "MAINWND_X=-30000\r\nMAINWND_Y=0\r\nMAINWND_W=800\r\nMAINWND_H=600\r\n", std::nullopt},
      {"monitor gone", "MAINWND_X=2500\r\nMAINWND_Y=0\r\nMAINWND_W=800\r\nMAINWND_H=600\r\n", std::nullopt},
      {"119 pixels seen", "MAINWND_X=1801\r\nMAINWND_Y=0\r\nMAINWND_W=800\r\nMAINWND_H=600\r\n", std::nullopt},
      {"120 x 60 seen", "MAINWND_X=1800\r\nMAINWND_Y=1020\r\nMAINWND_W=800\r\nMAINWND_H=600\r\n",
       PixelRect{1800, 1020, 800, 600}},
      {"59 pixels seen", "MAINWND_X=0\r\nMAINWND_Y=-541\r\nMAINWND_W=800\r\nMAINWND_H=600\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempSettings s;
    // The file is written whole, section header and CRLF lines included, so each case reads only
    // its own lines.
    Put(s.dir + "Tessarune.INI", std::string("[SYSTEM]\r\n") + c.stored);
    const auto r = StoredMainWindowRect(s.app, screens);
    ASSERT_EQ(r.has_value(), c.expected.has_value());
    if (r) {
      EXPECT_EQ(r->x, c.expected->x);
      EXPECT_EQ(r->y, c.expected->y);
      EXPECT_EQ(r->w, c.expected->w);
      EXPECT_EQ(r->h, c.expected->h);
    }
  }
}

TEST(WindowPositions, ToolWindowCornerOnlyWhenOnTheVirtualScreen)
{
  // A refused corner falls back to the default (60, 420) passed in. y=1031 leaves 49 pixels above
  // the bottom at 1080 and is refused; y=1030 leaves 50 and is kept. A text that is not wholly a
  // number, such as "left" or "200px", is refused rather than read as 0.
  const PixelRect screens{0, 0, 1920, 1080};
  struct Case {
    const char* stored;
    int x, y;
  } cases[] = {
      {"ORBITVIEW_X=300\r\nORBITVIEW_Y=200\r\n", 300, 200},
      {"ORBITVIEW_X=-10\r\nORBITVIEW_Y=200\r\n", 60, 420},   // left of the screen
      {"ORBITVIEW_X=300\r\nORBITVIEW_Y=1031\r\n", 60, 420},  // within 50 pixels of the bottom
      {"ORBITVIEW_X=1870\r\nORBITVIEW_Y=1030\r\n", 1870, 1030},
      {"ORBITVIEW_X=300\r\n", 60, 420},                        // one of the two missing
      {"ORBITVIEW_X=left\r\nORBITVIEW_Y=200\r\n", 60, 420},  // no number: not the screen's edge
      {"ORBITVIEW_X=300\r\nORBITVIEW_Y=200px\r\n", 60, 420},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    TempSettings s;
    Put(s.dir + "Tessarune.INI", std::string("[SYSTEM]\r\n") + c.stored);
    const PixelRect r = StoredToolWindowCorner(s.app, "ORBITVIEW", screens, 60, 420);
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.y, c.y);
  }
}

// A tool window is moved up and left as far as its frame needs to stay in
// the work area: the magnitude curve's default corner (430, 420) with its
// 1002 x 765 frame ran past the bottom of a 1000-pixel screen.
TEST(WindowPositions, ToolWindowKeptInTheWorkArea)
{
  // Worked numbers: 420 + 765 = 1185 passes the bottom at 1000, so y becomes 1000 - 765 = 235.
  // 1200 + 900 = 2100 passes 1600, so x becomes 700. A frame larger than the area goes to the
  // area's corner. In the offset area, which ends at 30 + 994 = 1024, y becomes 1024 - 500 = 524,
  // while x stays because 2000 + 700 = 2700 ends before 1600 + 1280 = 2880.
  struct Case {
    const char* name;
    PixelRect corner;
    int w, h;
    PixelRect area;
    int x, y;
  } cases[] = {
      {"past the bottom", {430, 420}, 1002, 765, {0, 0, 1600, 1000}, 430, 235},
      {"fits", {60, 120}, 900, 600, {0, 0, 1600, 1000}, 60, 120},
      {"past the right", {1200, 100}, 900, 600, {0, 0, 1600, 1000}, 700, 100},
      {"larger than the area", {430, 420}, 1800, 1200, {0, 0, 1600, 1000}, 0, 0},
      {"offset area with a panel", {2000, 900}, 700, 500, {1600, 30, 1280, 994}, 2000, 524},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelRect r = KeptInWorkArea(c.corner, c.w, c.h, c.area);
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.y, c.y);
  }
}

TEST(WindowPositions, ResetPlacesTheFrameOnFourFifthsOfTheWorkArea)
{
  // 1920 * 4 / 5 = 1536, and (1920 - 1536) / 2 = 192; the same for the height gives 864 and 108.
  const PixelRect a = CentredFourFifths({0, 0, 1920, 1080});
  EXPECT_EQ(a.x, 192);
  EXPECT_EQ(a.y, 108);
  EXPECT_EQ(a.w, 1536);
  EXPECT_EQ(a.h, 864);
  // Integer arithmetic on an offset work area with odd sizes.
  const PixelRect b = CentredFourFifths({10, 20, 1001, 767});
  // 1001 * 4 / 5 = 800 and 767 * 4 / 5 = 613, both truncated. x = 10 + 201 / 2 = 110 and y = 20 +
  // 154 / 2 = 97, each offset by the area's corner.
  EXPECT_EQ(b.w, 800);
  EXPECT_EQ(b.h, 613);
  EXPECT_EQ(b.x, 110);
  EXPECT_EQ(b.y, 97);
}

TEST(WindowPositions, FirstWindowGrowsToItsViewWithinTheWorkArea)
{
  struct Case {
    const char* name;
    PixelRect window;
    int growW, growH;
    PixelRect work, expected;
  };
  // Growth adds to the size only when it is positive. The result is then cut to the work area and
  // moved inside it: 700 + 1000 = 1700 passes 1600, so x becomes 600, and 500 + 700 = 1200 passes
  // 1000, so y becomes 300.
  const Case cases[] = {
      {"room enough", {0, 0, 800, 600}, 260, 190, {0, 0, 1600, 1000}, {0, 0, 1060, 790}},
      {"view smaller: never shrinks", {0, 0, 800, 600}, -40, -10, {0, 0, 1600, 1000}, {0, 0, 800, 600}},
      {"larger than the work area: cut to it", {0, 0, 800, 600}, 1000, 700, {0, 24, 1280, 776},
       {0, 24, 1280, 776}},
      {"would stand out on the right and below: moved in", {700, 500, 800, 600}, 200, 100, {0, 0, 1600, 1000},
       {600, 300, 1000, 700}},
      {"above and left of an offset work area: moved in", {0, 0, 800, 600}, 0, 0, {50, 30, 1550, 970},
       {50, 30, 800, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PixelRect r = GrowWithinWorkArea(c.window, c.growW, c.growH, c.work);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.w, c.expected.w);
    EXPECT_EQ(r.h, c.expected.h);
  }
}

TEST(CommandRouting, FormRuleAndToolRule)
{
  // With no function view visible, every form command and the tool rule are enabled. With one
  // visible, only its own command is enabled, and the tools stay enabled except while the Vaisala
  // view is shown.
  const int formCommands[] = {ID_DETERMINATION, ID_MOVE_EPOCH, ID_EPHEMERIDES, ID_EPH_LIST,
                              ID_WHOIS_OBS,     ID_VAISALA,    ID_CHECKING};
  // No function view visible: every command of the form rule and of the tool rule.
  for (int id : formCommands)
    EXPECT_TRUE(FormRuleEnables(id, std::nullopt)) << id;
  EXPECT_TRUE(ToolRuleEnables(std::nullopt));

  struct Row {
    FunctionView visible;
    int ownCommand;
    bool tools;
  };
  const Row rows[] = {
      {FunctionView::Ephemerides, ID_EPHEMERIDES, true}, {FunctionView::Determination, ID_DETERMINATION, true},
      {FunctionView::Vaisala, ID_VAISALA, false},        {FunctionView::EphList, ID_EPH_LIST, true},
      {FunctionView::MoveEpoch, ID_MOVE_EPOCH, true},    {FunctionView::WhoisObs, ID_WHOIS_OBS, true},
      {FunctionView::Checking, ID_CHECKING, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.ownCommand);
    for (int id : formCommands)
      EXPECT_EQ(FormRuleEnables(id, r.visible), id == r.ownCommand) << id;
    EXPECT_EQ(ToolRuleEnables(r.visible), r.tools);
    EXPECT_EQ(FunctionViewOfCommand(r.ownCommand), r.visible);
  }
  for (int id : {ID_ORBIT_VIEW, ID_GLOBE, ID_MAG_CURVE, ID_VISIBILITY_CHART})
    EXPECT_TRUE(IsToolRuleCommand(id)) << id;
  // ID_SEARCH_RANGE is in neither rule, so FormRuleEnables answers false for it even with nothing
  // visible.
  EXPECT_FALSE(IsToolRuleCommand(ID_SEARCH_RANGE));  // always enabled
  EXPECT_FALSE(FormRuleEnables(ID_SEARCH_RANGE, std::nullopt));
  EXPECT_EQ(TemplateOfFunctionView(FunctionView::Determination), IDR_DETERMINATION);
  EXPECT_EQ(TemplateOfFunctionView(FunctionView::EphList), IDR_EPH_LIST);
}

TEST(CommandRouting, FunctionViewCommandActivatesWaitsOrOpens)
{
  // The same visible view gives ActivateVisible when the flag is true and Nothing when it is
  // false, and no view with false gives OpenNew.
  EXPECT_EQ(DecideFunctionViewCommand(false, std::nullopt), FunctionViewAction::OpenNew);
  EXPECT_EQ(DecideFunctionViewCommand(true, FunctionView::Determination), FunctionViewAction::ActivateVisible);
  EXPECT_EQ(DecideFunctionViewCommand(false, FunctionView::Ephemerides), FunctionViewAction::Nothing);
  // Shown behind another function view: still activated.
  EXPECT_EQ(DecideFunctionViewCommand(true, FunctionView::Vaisala), FunctionViewAction::ActivateVisible);
}

TEST(AboutBox, VersionLine)
{
  // A build number of 0 is dropped from the line, any other is shown as "(Build n)", and missing
  // parts read as 0.
  EXPECT_EQ(FormatVersionLine(ParseVersion("2.0.8.0")), "Tessarune Version 2.0.8");
  EXPECT_EQ(FormatVersionLine(ParseVersion("2.0.8")), "Tessarune Version 2.0.8");
  EXPECT_EQ(FormatVersionLine(ParseVersion("2.1.8.3")), "Tessarune Version 2.1.8 (Build 3)");
  EXPECT_EQ(FormatVersionLine(ParseVersion("3")), "Tessarune Version 3.0.0");
  // The version compiled in is the project's, never the 0.0.0 of an unreadable text.
  EXPECT_GE(CompiledVersion().major, 2);
}

TEST(CpuSelection, KeepsTheCoresOfTheHighestCapacity)
{
  // Builds a small CPU tree in a temporary folder: a cpu<n> folder for each entry, holding
  // cpu_capacity only when a text is given, and a cpufreq folder beside them.
  auto machine = [](std::initializer_list<std::pair<int, const char*>> cpus) {
    const std::string root = MakeTempDir("cpus");
    CreateFolder(root + "cpufreq");
    for (const auto& [n, cap] : cpus) {
      const std::string d = root + "cpu" + std::to_string(n) + "/";
      CreateFolder(d);
      if (cap)
        Put(d + "cpu_capacity", cap);
    }
    return root;
  };
  EXPECT_EQ(HighestCapacityCpus(machine({{0, "512\n"}, {1, "1024\n"}, {2, "512\n"}, {3, "1024\n"}})),
            (std::vector<int>{1, 3}));
  EXPECT_TRUE(HighestCapacityCpus(machine({{0, "1024\n"}, {1, "1024\n"}})).empty());  // one class
  EXPECT_TRUE(HighestCapacityCpus(machine({{0, nullptr}, {1, nullptr}})).empty());   // none published
  // cpu10 sorts before cpu2 by name yet is chosen by its capacity, and cpu2 without a capacity
  // file is not counted.
  EXPECT_EQ(HighestCapacityCpus(machine({{0, "300\n"}, {10, "1024\n"}, {2, nullptr}})), (std::vector<int>{10}));
  EXPECT_TRUE(HighestCapacityCpus("/nonexistent/").empty());
}

TEST(StartWithoutDisplay, OneLineAndExitTwoWhetherDisplayIsUnsetOrUnreachable)
{
  // The program is looked up beside the running test binary, found through /proc/self/exe, not in
  // the current folder.
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/tessarune";
  ASSERT_TRUE(FileExists(exe));
  struct Case {
    const char* display;
    const char* reason;
  };
  // Nothing listens on display 4321; the host name cannot resolve.
  for (const Case& c : {Case{"", "DISPLAY is not set"}, Case{":4321", "DISPLAY=:4321 cannot be opened"},
                        Case{"nohost.invalid:0", "DISPLAY=nohost.invalid:0 cannot be opened"}}) {
    // "2>&1 >/dev/null" sends stderr into the pipe and stdout to /dev/null, so only the error line
    // is read, and echo adds the exit status. WAYLAND_DISPLAY is set empty, so DISPLAY alone
    // decides.
    const std::string command = std::string("DISPLAY=") + c.display + " WAYLAND_DISPLAY= '" + exe +
                                "' 2>&1 >/dev/null; echo \"exit $?\"";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, pipe))
      out.append(buf, n);
    pclose(pipe);
    EXPECT_EQ(out, std::string("tessarune: no display found (") + c.reason +
                       "); start it on a desktop or under xvfb-run\nexit 2\n")
        << c.display;
  }
}

namespace {

// Runs scripts/prepare-newcomer on a folder with the given data folder; its stdout.
std::string PrepareNewcomer(const std::string& bin, const std::string& data)
{
  // Without TSR_SOURCE_DIR the script is looked for under the current folder.
  const char* src = std::getenv("TSR_SOURCE_DIR");
  const std::string command = "TESSARUNE_TESTDATA='" + data + "' '" + (src ? src : ".") +
                              "/scripts/prepare-newcomer' '" + bin + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[512];
  // When popen fails, the loop reads nothing and the output stays empty, which the exact string
  // checks then fail on.
  while (size_t n = pipe ? fread(buf, 1, sizeof buf, pipe) : 0)
    out.append(buf, n);
  if (pipe)
    pclose(pipe);
  return out;
}

} // namespace

TEST(PrepareNewcomer, PreparesWheneverTheDataIsThereAndSaysWhyWhenNot)
{
  const std::string root = MakeTempDir("newcomer");
  const std::string data = root + "data";
  std::filesystem::create_directories(data + "/de");
  std::filesystem::create_directories(data + "/obscodes");
  Put(data + "/de/lnxp1960p2060.405", "planetary");
  // The station list sits between <pre> lines; stations.txt is expected to hold only the lines
  // between them.
  Put(data + "/obscodes/ObsCodes.html", "<pre>\nCode  Long.\n000   0.0000\n</pre>\n");

  // No data folder: nothing made, one line naming the folder and the variable.
  std::string out = PrepareNewcomer(root + "bin", root + "none");
  EXPECT_EQ(out, "prepare-newcomer: no shared data at " + root +
                     "none (set TESSARUNE_TESTDATA to the shared data folder); the settings stay in the home folder\n");
  EXPECT_FALSE(FileExists(root + "bin/Tessarune.INI"));

  // Data and no portable folder: both planetary paths on the DE405 file, the station list cut out.
  out = PrepareNewcomer(root + "bin", data);
  // Exactly one line of output, whose start is checked; the rest holds the folder's path.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_EQ(out.rfind("prepare-newcomer: prepared the portable data folder ", 0), 0u) << out;
  CTessaruneApp app;
  app.m_profile.SetPath(root + "bin/Tessarune.INI");
  // The stored paths are compared with the file's canonical path, so a link anywhere in the
  // temporary folder's path does not break the match.
  const std::string de = std::filesystem::canonical(data + "/de/lnxp1960p2060.405").string();
  EXPECT_EQ(app.GetProfileString(kSettingsSection, "DE441FILE"), de);
  EXPECT_EQ(app.GetProfileString(kSettingsSection, "DE406FILE"), de);
  std::string stations;
  ASSERT_TRUE(ReadWholeFile(root + "bin/stations.txt", stations));
  EXPECT_EQ(stations, "Code  Long.\n000   0.0000\n");

  // A portable folder already there is left as it is, and it says so.
  Put(root + "bin/Tessarune.INI", "[SYSTEM]\r\nDE441FILE=mine\r\n");
  out = PrepareNewcomer(root + "bin", data);
  EXPECT_EQ(out, "prepare-newcomer: nothing to do, the portable data folder exists (" + root + "bin/Tessarune.INI)\n");
  EXPECT_EQ(app.GetProfileString(kSettingsSection, "DE441FILE"), "mine");
}
