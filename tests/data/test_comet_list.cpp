#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/comet_list.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "tests/common/test_data.h"
#include "tests/data/test_http_server.h"

namespace fs = std::filesystem;

namespace {

// One list line: the packed designation, the orbit columns 13-102 of 1P's
// real line, the name.
std::string CometLine(const std::string& packed, const std::string& name)
{
  std::string line = packed;
  line.resize(12, ' ');
  line += "  1986 01 20.4321  0.604387  0.966180  111.2268   58.2875  162.3035  20200707   4.0  6.0  ";
  return line + name + "\r\n";
}

// Lines in the list's layout, with fragments, a provisional comet without a
// parenthesised name, a numbered one without a '/', comets of types I and D
// and of the centuries I and L, and keys of neither of a comet's forms; well
// over 1000 bytes.
std::string SampleList()
{
  return CometLine("0001P", "1P/Halley") + CometLine("0009P", "9P/Tempel") + CometLine("0073P", "73P/Schwassmann-Wachmann") +
         CometLine("0073P      b", "73P-B/Schwassmann-Wachmann") + CometLine("    CJ95O010", "C/1995 O1 (Hale-Bopp)") +
         CometLine("    PK99X02c", "P/1999 X2-C (Frag)") + CometLine("    PK99X02b", "P/1999 X2-B (Frag)") +
         CometLine("    CK25A010", "C/2025 A1") + CometLine("    CK20F030", "C/2020 F3 (NEOWISE)") +
         CometLine("    CK30A010", "   ") + CometLine("0002I", "2I/Borisov") + CometLine("0003D", "3D/Biela") +
         CometLine("    CI95O010", "C/1895 O1 (Test)") + CometLine("    CL01A010", "C/2101 A1 (Test)") +
         CometLine("    CM01A010", "C/2201 A1 (Test)") + CometLine("X001P", "X001P/Odd") + CometLine("0X01P", "0X01P/Odd") +
         CometLine("00X1P", "00X1P/Odd") + CometLine("0004P", "Faye") + "short line\r\n";
}

// The sample as the server sends it: comet lines only.
std::string ServedList()
{
  std::string list = SampleList();
  list.erase(list.find("short line\r\n"));
  return list;
}

class CometListTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    m_dir = MakeTempDir("comet");
    m_server = std::make_unique<LocalHttpServer>(m_dir + "srv/");
    ASSERT_TRUE(CreateFolder(m_dir + "srv/"));
    ASSERT_TRUE(m_server->Running());
    m_savedDataDir = TheApp().m_szDataDir;
    m_savedIni = TheApp().m_profile.Path();
    TheApp().m_szDataDir = m_dir;
    TheApp().m_profile.SetPath(m_dir + "Tessarune.INI");
    g_mapCometNames.clear();
    g_bCometNamesLoaded = 0;
    g_bCometElsDownloadTried = 0;
  }
  void TearDown() override
  {
    TheApp().m_szDataDir = m_savedDataDir;
    TheApp().m_profile.SetPath(m_savedIni);
    g_mapCometNames.clear();
    g_bCometNamesLoaded = 0;
    g_bCometElsDownloadTried = 0;
    m_server.reset();
    fs::remove_all(m_dir);
  }
  void SetUrl(const std::string& path)
  {
    ASSERT_TRUE(TheApp().m_profile.WriteString("SYSTEM", "COMETELSURL", m_server->Url(path).c_str()));
  }
  std::string ListFile() const
  {
    std::string bytes;
    ReadWholeFile(m_dir + "AllCometEls.txt", bytes);
    return bytes;
  }

  std::string m_dir, m_savedDataDir, m_savedIni;
  std::unique_ptr<LocalHttpServer> m_server;
};

TEST_F(CometListTest, NamesFromTheRealList)
{
  TSR_REQUIRE_DATA(path, "catalogues/skyfield_CometEls.txt");
  ASSERT_TRUE(CopyWholeFile(path, m_dir + "AllCometEls.txt"));
  ASSERT_EQ(LoadCometNames(), 1);
  EXPECT_EQ(g_bCometNamesLoaded, 1);
  EXPECT_EQ(g_mapCometNames.size(), 3u);
  std::string name;
  ASSERT_EQ(FindCometName("    CK20F030", name), 1);
  EXPECT_EQ(name, "C/2020 F3 (NEOWISE)");
  std::string text = "1P";
  AppendCometName("0001P       ", text);
  EXPECT_EQ(text, "1P/Halley");
  text = "C/1995 O1";
  AppendCometName("    CJ95O010", text);
  EXPECT_EQ(text, "C/1995 O1 (Hale-Bopp)");
}

TEST_F(CometListTest, LookupWithFallBacks)
{
  ASSERT_TRUE(WriteBytesFile(m_dir + "AllCometEls.txt", SampleList()));
  ASSERT_EQ(LoadCometNames(), 1);
  EXPECT_EQ(g_mapCometNames.count("    CK30A010"), 0u);  // an empty name stores nothing
  const std::pair<const char*, const char*> found[] = {
      {"    CJ95O010", "C/1995 O1 (Hale-Bopp)"},
      {"0001PJ82U010", "1P/Halley"},                      // numbered, provisional part ignored
      {"0073P      b", "73P-B/Schwassmann-Wachmann"},     // fragment held by itself
      {"0073P      d", "73P/Schwassmann-Wachmann"},       // numbered comet first
      {"    CK20F03b", "C/2020 F3 (NEOWISE)"},            // parent of a fragment
      {"    CK20F03a", "C/2020 F3 (NEOWISE)"},            // fragments a and z alike
      {"    CK20F03z", "C/2020 F3 (NEOWISE)"},
      {"    PK99X020", "P/1999 X2-B (Frag)"},             // parent held only as fragments
  };
  for (const auto& [packed, expected] : found) {
    std::string name;
    EXPECT_EQ(FindCometName(packed, name), 1) << packed;
    EXPECT_EQ(name, expected) << packed;
  }
  // Not listed; a number of other than four digits is no numbered comet.
  for (const char* packed : {"    CK21A010", "X001PJ82U010", "0X01PJ82U010", "00X1PJ82U010"}) {
    std::string name = "unchanged";
    EXPECT_EQ(FindCometName(packed, name), 0) << packed;
    EXPECT_EQ(name, "unchanged") << packed;
  }
}

// The name is columns 103-158: a line that ends in column 103 has a name of
// one character, one that runs on past column 158 is cut there.
TEST_F(CometListTest, NameIsColumns103To158)
{
  const std::string longName = std::string(55, 'A') + "BC";
  ASSERT_TRUE(WriteBytesFile(m_dir + "AllCometEls.txt", CometLine("0002P", "X") + CometLine("0003P", longName)));
  ASSERT_EQ(LoadCometNames(), 1);
  const std::pair<const char*, std::string> found[] = {{"0002P       ", "X"}, {"0003P       ", longName.substr(0, 56)}};
  for (const auto& [packed, expected] : found) {
    std::string name;
    EXPECT_EQ(FindCometName(packed, name), 1) << packed;
    EXPECT_EQ(name, expected) << packed;
  }
}

// A line whose designation columns hold characters beyond ASCII is stored and
// looked up under the same 12 characters (it was stored under 12 characters
// and looked up under 12 bytes, so never found).
TEST_F(CometListTest, DesignationBeyondAsciiIsFoundAsStored)
{
  const std::string packed = "    CK\xC3\xA9" "0F030";  // "é": 12 characters in 13 bytes
  const std::string line = packed + std::string(90, ' ') + "C/20e0 F3 (Test)\r\n";
  ASSERT_TRUE(WriteBytesFile(m_dir + "AllCometEls.txt", SampleList() + line));
  ASSERT_EQ(LoadCometNames(), 1);
  std::string name;
  ASSERT_EQ(FindCometName(packed, name), 1);
  EXPECT_EQ(name, "C/20e0 F3 (Test)");
  name.clear();
  ASSERT_EQ(FindCometName("    CJ95O010", name), 1);  // ASCII keys as before
  EXPECT_EQ(name, "C/1995 O1 (Hale-Bopp)");
}

TEST_F(CometListTest, AppendingNames)
{
  ASSERT_TRUE(WriteBytesFile(m_dir + "AllCometEls.txt", SampleList()));
  SetUrl("/files/none.txt");  // a download attempt finds nothing
  struct Case {
    const char* packed;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"0001P       ", "1P", "1P/Halley"},
      {"0009P       ", "9P", "9P/Tempel"},
      {"0004P       ", "4P", "4P"},                             // listed without a '/'
      {"0001P       ", "1P/Halley", "1P/Halley"},               // already named
      {"0073P      b", "73P-B", "73P-B/Schwassmann-Wachmann"},
      {"    CJ95O010", "C/1995 O1", "C/1995 O1 (Hale-Bopp)"},
      {"    CK25A010", "C/2025 A1", "C/2025 A1"},               // no parenthesised name
      {"    AK20F030", "A/2020 F3", "A/2020 F3"},               // form fits, no such comet
      {"0001A       ", "1A", "1A"},                             // not a comet's numbered form
      {"    CA20F030", "C/2020 F3", "C/2020 F3"},               // century letter out of range
      {"0002I       ", "2I", "2I/Borisov"},
      {"0003D       ", "3D", "3D/Biela"},
      {"    CI95O010", "C/1895 O1", "C/1895 O1 (Test)"},        // the first century letter
      {"    CL01A010", "C/2101 A1", "C/2101 A1 (Test)"},        // the last
      {"    CM01A010", "C/2201 A1", "C/2201 A1"},               // beyond it, though listed
      {"X001P       ", "X001P", "X001P"},                       // no number of four digits, though listed
      {"0X01P       ", "0X01P", "0X01P"},
      {"00X1P       ", "00X1P", "00X1P"},
      {"K20F03A     ", "2020 FA", "2020 FA"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    AppendCometName(c.packed, text);
    EXPECT_EQ(text, c.expected) << c.packed;
  }
}

TEST_F(CometListTest, DownloadKeepsOldListUnlessAnswerIsAList)
{
  const std::string good = ServedList();
  ASSERT_GE(good.size(), 1000u);
  std::string page = "<html>" + std::string(2000, ' ') + "</html>\r\n";
  ASSERT_TRUE(WriteBytesFile(m_dir + "srv/good.txt", good));
  ASSERT_TRUE(WriteBytesFile(m_dir + "srv/small.txt", good.substr(0, 999)));
  ASSERT_TRUE(WriteBytesFile(m_dir + "srv/page.html", page));
  // One good line in a page of another kind: the old check took it.
  ASSERT_TRUE(WriteBytesFile(m_dir + "srv/one.txt", CometLine("0001P", "1P/Halley") + std::string(20, '\n') + page));
  const std::string cutInLine = std::to_string(good.size() - 30);
  // Whole comet lines of exactly 1000 bytes and of one byte less (the last
  // name one letter shorter); 19 comet lines in 20 (a share of 0.95) and 18
  // in 19.
  std::string list1000;
  for (const char digit : std::string("12345678"))
    list1000 += CometLine(std::string("000") + digit + "P", digit + std::string("P/A"));
  list1000 += CometLine("0009P", "9P/" + std::string(1000 - list1000.size() - 102 - 2 - 3, 'T'));
  ASSERT_EQ(list1000.size(), 1000u);
  const std::string list999 = list1000.substr(0, 996) + "\r\n";
  std::string share95;
  for (int i = 0; i < 19; ++i)
    share95 += CometLine("0001P", "1P/Halley");
  const std::string share94 = share95.substr(share95.find('\n') + 1) + "LIST OF COMETS\r\n";
  share95 += "LIST OF COMETS\r\n";
  // Whole comet lines a byte beyond the 16 MiB a list may take.
  std::string tooLarge;
  const std::string halley = CometLine("0001P", "1P/Halley");
  while (tooLarge.size() + 2 * halley.size() < (16u << 20) + 1)
    tooLarge += halley;
  tooLarge += CometLine("0002P", "2P/" + std::string((16u << 20) + 1 - tooLarge.size() - 102 - 2 - 3, 'E'));
  // One comet line of 1000 bytes; 1000 bytes of blank lines; 19 comet lines
  // each followed by a blank line (the share counts the others alone).
  const std::string oneComet = CometLine("0001P", "1P/" + std::string(1000 - 102 - 2 - 3, 'H'));
  const std::string blank(1000, '\n');
  std::string spaced;
  for (int i = 0; i < 19; ++i)
    spaced += halley + "\r\n";
  // 30 comet lines, so that one cut line would stay within the share.
  std::string list30;
  for (int i = 0; i < 30; ++i)
    list30 += halley;
  for (const auto& [file, bytes] : {std::pair<const char*, const std::string&>{"tooLarge.txt", tooLarge},
                                    {"oneComet.txt", oneComet},
                                    {"blank.txt", blank},
                                    {"spaced.txt", spaced},
                                    {"list30.txt", list30},
                                    {"list1000.txt", list1000},
                                    {"list999.txt", list999},
                                    {"share95.txt", share95},
                                    {"share94.txt", share94}})
    ASSERT_TRUE(WriteBytesFile(m_dir + "srv/" + file, bytes));
  struct Case {
    const char* name;
    std::string path;
    int result;
    const std::string* body = nullptr;  // the list written, when not the good one
  };
  const std::vector<Case> cases = {
      {"a list", "/files/good.txt", 1},
      {"a list without length", "/deliver?file=good.txt&cl=0", 1},
      {"999 bytes", "/files/small.txt", 0},
      {"1000 bytes of whole lines", "/files/list1000.txt", 1, &list1000},
      {"999 bytes of whole lines", "/files/list999.txt", 0},
      {"19 comet lines in 20", "/files/share95.txt", 1, &share95},
      {"18 comet lines in 19", "/files/share94.txt", 0},
      {"a byte beyond 16 MiB", "/files/tooLarge.txt", 0},
      {"one comet line", "/files/oneComet.txt", 1, &oneComet},
      {"blank lines", "/files/blank.txt", 0},
      {"comet lines among blank lines", "/files/spaced.txt", 1, &spaced},
      {"error page with status 404", "/status/404", 0},
      {"page that is not a list", "/files/page.html", 0},
      {"error page with status 200", "/deliver?html=200000", 0},
      {"noise", "/deliver?random=200000", 0},
      {"noise said to be gzip", "/deliver?random=200000&enc=gzip", 0},
      {"one comet line among others", "/files/one.txt", 0},
      {"body cut short", "/short?size=1500&declared=3000", 0},
      {"cut inside a line, no length", "/deliver?file=good.txt&cl=0&cut=" + cutInLine, 0},
      {"30 comet lines cut inside the last, no length",
       "/deliver?file=list30.txt&cl=0&cut=" + std::to_string(list30.size() - 30), 0},
      {"server falls silent", "/deliver?file=good.txt&cut=" + cutInLine + "&then=stall&ms=" + kStallMs, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytesFile(m_dir + "AllCometEls.txt", "old list"));
    SetUrl(c.path);
    const bool stalls = c.path.find("then=stall") != std::string::npos;
    EXPECT_EQ(DownloadCometElements(stalls ? &kStallTimeouts : &kPatientTimeouts), c.result);
    EXPECT_EQ(ListFile(), c.result ? (c.body ? *c.body : good) : "old list");
  }
  EXPECT_EQ(TheApp().m_nWaitCursorCount, 0);
}

// The list that an observation file's loading fetches by itself shows its
// progress and stops when asked, while the server drips a byte every 200 ms.
TEST_F(CometListTest, DownloadShowsProgressAndStops)
{
  const std::string good = ServedList();
  ASSERT_TRUE(WriteBytesFile(m_dir + "srv/good.txt", good));
  ASSERT_TRUE(WriteBytesFile(m_dir + "AllCometEls.txt", "old list"));
  SetUrl("/deliver?file=good.txt&then=drip&ms=200&cut=" + std::to_string(good.size() - 50));
  std::string text;
  DownloadProgress progress{nullptr, [&](const std::string& t) { text = t; }};
  TransferControl control;
  control.progress = &progress;
  int ended = 0;
  control.ended = [&] { ++ended; };
  StopOnceShown user(text);
  control.stop = user.Function();
  std::string name = "1P";
  {
    ScopedWaitCursor loading;  // the file's loading shows its own
    AppendCometName("0001P       ", name, &control);
    EXPECT_EQ(TheApp().m_nWaitCursorCount, 1);
  }
  ASSERT_TRUE(user.Asked()) << "never asked to stop with the progress shown";
  EXPECT_LT(StopOnceShown::Clock::now() - *user.Asked(), std::chrono::seconds(5));  // the drip lasts 10 s
  EXPECT_EQ(name, "1P");
  EXPECT_EQ(ListFile(), "old list");
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(text.rfind("AllCometEls.txt を受信中… 0.0 / 0.0 MB   ", 0), 0u) << text;
  EXPECT_EQ(TheApp().m_nWaitCursorCount, 0);
}

TEST_F(CometListTest, OneDownloadPerRun)
{
  ASSERT_TRUE(WriteBytesFile(m_dir + "srv/good.txt", ServedList()));
  // No list, or one whose lines end before the names' column, and nothing to
  // fetch: the first call tries once, later ones only load.
  const std::string noNames = CometLine("0002P", "");
  for (const std::string* onDisk : {static_cast<const std::string*>(nullptr), &noNames}) {
    SCOPED_TRACE(onDisk ? "a list without names" : "no list");
    g_mapCometNames.clear();
    g_bCometNamesLoaded = 0;
    g_bCometElsDownloadTried = 0;
    fs::remove(m_dir + "AllCometEls.txt");
    if (onDisk) {
      ASSERT_TRUE(WriteBytesFile(m_dir + "AllCometEls.txt", *onDisk));
    }
    SetUrl("/status/404");
    std::string text = "1P";
    AppendCometName("0001P       ", text);
    EXPECT_EQ(text, "1P");
    EXPECT_EQ(g_bCometElsDownloadTried, 1);
    SetUrl("/files/good.txt");
    AppendCometName("0001P       ", text);
    EXPECT_EQ(text, "1P");
    EXPECT_EQ(FileExists(m_dir + "AllCometEls.txt"), onDisk != nullptr);
    // A list that another download puts in place (the NEOCP scan's) is read
    // at the next name all the same.
    ASSERT_TRUE(WriteBytesFile(m_dir + "AllCometEls.txt", CometLine("0002P", "2P/Encke")));
    text = "2P";
    AppendCometName("0002P       ", text);
    EXPECT_EQ(text, "2P/Encke");
  }
  std::string text = "1P";

  // A present list that lacks the comet: one download brings it.
  g_bCometElsDownloadTried = 0;
  ASSERT_TRUE(WriteBytesFile(m_dir + "AllCometEls.txt", CometLine("0002P", "2P/Encke")));
  AppendCometName("0001P       ", text);
  EXPECT_EQ(text, "1P/Halley");
  // A comet that list lacks in turn: no second download, though the server
  // now has it.
  ASSERT_TRUE(WriteBytesFile(m_dir + "srv/good.txt", ServedList() + CometLine("0099P", "99P/Kowal")));
  text = "99P";
  AppendCometName("0099P       ", text);
  EXPECT_EQ(text, "99P");
  EXPECT_EQ(ListFile(), ServedList());
}

// The first name of a run, in a fresh process (the death test runs the
// program again with only this test): a list on disk is read with no
// download (the server answers 404), a missing one is downloaded.
void NameAtTheRunsStart(bool listOnDisk)
{
  const std::string dir = MakeTempDir("cometfirst");
  std::string text = "1P";
  {
    LocalHttpServer server(dir + "srv/");
    if (!CreateFolder(dir + "srv/") || !WriteBytesFile(dir + "srv/list.txt", ServedList()))
      std::exit(2);
    TheApp().m_szDataDir = dir;
    TheApp().m_profile.SetPath(dir + "Tessarune.INI");
    TheApp().m_profile.WriteString("SYSTEM", "COMETELSURL",
                                   server.Url(listOnDisk ? "/status/404" : "/files/list.txt").c_str());
    if (listOnDisk && !WriteBytesFile(dir + "AllCometEls.txt", SampleList()))
      std::exit(2);
    AppendCometName("0001P       ", text);
  }
  fs::remove_all(dir);
  std::exit(text == "1P/Halley" ? 0 : 1);
}

TEST(CometListFirstUse, NamesComeFromTheListOnDiskOrItsDownload)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const bool listOnDisk : {true, false}) {
    SCOPED_TRACE(listOnDisk ? "list on disk" : "no list");
    EXPECT_EXIT(NameAtTheRunsStart(listOnDisk), ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(CometListTest, UrlSetting)
{
  EXPECT_EQ(CometElementsUrl(), kDefaultCometElsUrl);
  const std::pair<const char*, std::string> cases[] = {
      {"HTTPS://WWW.MinorPlanetCenter.net/IAU/MPCORB/CometEls.txt", kDefaultCometElsUrl},
      {"http://www.minorplanetcenter.net/iau/MPCORB/CometEls.txt", kDefaultCometElsUrl},
      {"  https://mirror.example/AllCometEls.txt ", "https://mirror.example/AllCometEls.txt"},
  };
  for (const auto& [stored, url] : cases) {
    ASSERT_TRUE(TheApp().m_profile.WriteString("SYSTEM", "COMETELSURL", stored));
    EXPECT_EQ(CometElementsUrl(), url) << stored;
  }
}

} // namespace
