#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "astro/jpl_eph.h"
#include "data/observation_reader.h"
#include "platform/app_services.h"
#include "platform/encoding.h"
#include "platform/named_lock.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"
#include "tests/data/test_observation_support.h"

namespace fs = std::filesystem;

namespace {

constexpr double kDegToRad = M_PI / 180.0;
constexpr double kArcsecToRad = kDegToRad / 3600.0;
constexpr double kAuKm = 149597870.7;
constexpr double kEarthRadiusAu = 4.2635212454e-5;

const char* const kMsgUnreadable = "観測ファイルを読み込めませんでした。";
const char* const kMsgNoObservations = "観測ファイルから観測データを読み取れませんでした。";
const char* const kMsgEmpty = "観測ファイルを読み込めませんでした。\r\nファイルが空で、観測データがありません。";
const char* const kMsgTempFile = "観測ファイルの変換用一時ファイルを作成できませんでした。";

// The observation array of one call, released with free().
struct Observations {
  ~Observations() { std::free(obs); }
  ObservationRecord* obs = nullptr;
  int count = 0;
  const ObservationRecord& operator[](int i) const { return obs[i]; }
};

double Norm(const double v[3])
{
  return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Lines of a file of real observations whose years fall inside the planetary
// file's span (1960-2059), pairs of roving and satellite lines kept together.
std::string LinesFrom1960(const std::string& text)
{
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    const int year = std::atoi(line.substr(15, 4).c_str());
    if (line.size() >= 19 && year >= 1960 && year < 2060)
      out += line + "\n";
  }
  return out;
}

// Records, with every message, whether another program could take the lock
// that readers of observation files once shared: a message shown while it is
// held would freeze every other reader until the user answers.
class LockProbingUi : public HeadlessUiServices {
public:
  MsgAnswer ShowMessage(const std::string& caption, const std::string& text, MsgIcon icon,
                        MsgButtons buttons) override
  {
    NamedLock probe;
    m_lockFree.push_back(probe.Acquire("Tessarune_AdesTempFile", 0));
    return HeadlessUiServices::ShowMessage(caption, text, icon, buttons);
  }
  std::vector<bool> m_lockFree;
};

class ObservationReaderTest : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    s_suiteDir = MakeTempDir("obs_suite");
    const std::string stations = StationLinesFromObsCodesPage();
    s_stationsFile = stations.empty() ? "" : WriteTestFile(s_suiteDir, "stations.txt", stations);
    const std::string de = TestDataPath("de/lnxp1960p2060.405");
    s_haveEphemeris = !de.empty() && TestDataFileExists(de);
    s_oldDe406 = TheApp().m_szDe406File;
    s_oldDe441 = TheApp().m_szDe441File;
    TheApp().m_szDe406File = de;
    TheApp().m_szDe441File = s_suiteDir + "no-de441.bin";
    delete g_pJplEph;
    g_pJplEph = new CJplEph(TheApp().Paths());
  }

  static void TearDownTestSuite()
  {
    delete g_pJplEph;
    g_pJplEph = nullptr;
    TheApp().m_szDe406File = s_oldDe406;
    TheApp().m_szDe441File = s_oldDe441;
    fs::remove_all(s_suiteDir);
  }

  void SetUp() override
  {
    if (s_stationsFile.empty() || !s_haveEphemeris || !g_pJplEph->IsOpen())
      GTEST_SKIP() << "reference data not found: obscodes/ObsCodes.html and de/lnxp1960p2060.405";
    m_dir = MakeTempDir("obs");
    m_tmp = m_dir + "tmp/";
    fs::create_directory(m_tmp);
    const char* old = std::getenv("TMPDIR");
    m_oldTmp = old ? old : "";
    m_hadTmp = old != nullptr;
    setenv("TMPDIR", m_tmp.c_str(), 1);
    m_stations = std::make_unique<ScopedStationsFile>(s_stationsFile);
  }

  void TearDown() override
  {
    if (m_dir.empty())
      return;
    if (m_hadTmp)
      setenv("TMPDIR", m_oldTmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
    m_stations.reset();
    fs::remove_all(m_dir);
  }

  // A read as the view makes it: the notes shown after it, those of a
  // failure kept back while m_quiet (a batch run, the scan's catalogue match).
  int Read(const std::string& path, Observations& out)
  {
    m_lastRead = CTessaruneLib::ReadMpcObs(path, &out.obs);
    CTessaruneLib::ShowObsReadNotes(m_lastRead, m_quiet);
    out.count = m_lastRead.count;
    return out.count;
  }
  bool m_quiet = false;
  CTessaruneLib::ObsReadResult m_lastRead;

  int ReadText(std::string_view bytes, Observations& out, const std::string& name = "obs.txt")
  {
    return Read(WriteTestFile(m_dir, name, bytes), out);
  }

  std::string RealFile(const std::string& relative)
  {
    const std::string path = TestDataPath(relative);
    return path.empty() ? std::string() : ReadTestFile(path);
  }

  std::vector<std::string> MessageTexts() const
  {
    std::vector<std::string> texts;
    for (const auto& m : m_ui.m_messages)
      texts.push_back(m.text);
    return texts;
  }

  static std::string s_suiteDir;
  static std::string s_stationsFile;
  static bool s_haveEphemeris;
  static std::string s_oldDe406, s_oldDe441;

  LockProbingUi m_ui;
  ScopedUi m_scopedUi{m_ui};
  std::unique_ptr<ScopedStationsFile> m_stations;
  std::string m_dir, m_tmp, m_oldTmp;
  bool m_hadTmp = false;
};

std::string ObservationReaderTest::s_suiteDir;
std::string ObservationReaderTest::s_stationsFile;
bool ObservationReaderTest::s_haveEphemeris = false;
std::string ObservationReaderTest::s_oldDe406;
std::string ObservationReaderTest::s_oldDe441;

// Real lines of every note type and precision. Their stations are left out of
// the station file of this test, so that lines from before the planetary
// file's span read without a position of the Sun.
TEST_F(ObservationReaderTest, ReadsEachLineTypeAndPrecision)
{
  struct Case {
    const char* name;
    const char* line;
    double jdUtc;
    int raH;
    double raM, raS;
    char decSign;
    int decD;
    double decM, decS;
    char quality;
    double mag;
    char band;
  };
  static const Case kCases[] = {
      {"A, day to 4 decimals",
       "00433         A1893 10 29.4132  06 08 59.32 +53 39 04.2                 HA053802", 2412765.9132, 6, 8,
       59.32, '+', 53, 39, 4.2, 'Y', 0, ' '},
      {"B, full precision with magnitude",
       "00433        KB2023 07 18.97210321 59 17.392-09 36 24.35         12.2 GX~6wvMB72", 2460144.472103, 21, 59,
       17.392, '-', 9, 36, 24.35, ' ', 12.2, 'G'},
      {"M, right ascension in decimal minutes",
       "00433         M1898 09 12.78761 20 48.4     -05 58 33.1                pAN150058", 2414545.28761, 20, 48.4, 0,
       '-', 5, 58, 33.1, 'Y', 0, ' '},
      {"N", "00433         N1900 10 22.70108 02 38 57.55 +52 15 05.9                qAN160135", 2415315.20108, 2,
       38, 57.55, '+', 52, 15, 5.9, ' ', 0, ' '},
      {"T, magnitude to 2 decimals",
       "00433         T1988 08 07.22134501 11 37.361+21 20 55.19         12.77V CMC05950", 2447380.721345, 1, 11,
       37.361, '+', 21, 20, 55.19, ' ', 12.77, 'V'},
      {"X, whole seconds of declination",
       "00433I98P00A* X1898 08 14.9672  21 31 50.8  -05 57 43            11.0   AN147548", 2414516.4672, 21, 31, 50.8,
       '-', 5, 57, 43, 'Y', 11.0, ' '},
      {"n, declination between 0 and -1",
       "00433         n1931 01 28.03019 10 27 32.73 -00 48 17.2                qJO014016", 2426369.53019, 10, 27,
       32.73, '-', 0, 48, 17.2, ' ', 0, ' '},
      {"blank note type",
       "00433          1898 09 20.88897 20 42 53.05 -05 59 42.4                m24429000", 2414553.38897, 20, 42,
       53.05, '-', 5, 59, 42.4, ' ', 0, ' '},
      {"declination without seconds",
       "00433         A1898 08 13.89338 21 33.8     -05 58               10.0   AN147020", 2414515.39338, 21, 33.8, 0,
       '-', 5, 58, 0, 'X', 10.0, ' '},
      {"declination with column 52 blank: no seconds, whatever follows",
       "00433        KB2023 07 18.97210321 59 17.392-09 36  4.35         12.2 GX~6wvMB72", 2460144.472103, 21, 59,
       17.392, '-', 9, 36, 0, 'X', 12.2, 'G'},
      {"declination without seconds: degrees from columns 46-47 alone, a stray digit in 48",
       "00433        KB2023 07 18.97210321 59 17.392-19736               12.2 GX~6wvMB72", 2460144.472103, 21, 59,
       17.392, '-', 19, 36, 0, 'X', 12.2, 'G'},
      {"declination in decimal minutes",
       "01566         A1952 06 23.11944 01 29 38    -16 05.3                    M0937079", 2434186.61944, 1, 29, 38,
       '-', 16, 5.3, 0, 'Y', 0, ' '},
      {"declination in decimal minutes to 2 decimals",
       "01566         A1952 06 23.11944 01 29 38    +12 34.57                   M0937079", 2434186.61944, 1, 29, 38,
       '+', 12, 34.57, 0, 'Y', 0, ' '},
      // Columns 1-12 are copied, not tested: a name there reads as well.
      {"a name for a designation, north",
       "(433) Eros    N1900 10 22.70108 02 38 57.55 +52 15 05.9                qAN160135", 2415315.20108, 2,
       38, 57.55, '+', 52, 15, 5.9, ' ', 0, ' '},
      {"a name for a designation, south",
       "(433) Eros    n1931 01 28.03019 10 27 32.73 -00 48 17.2                qJO014016", 2426369.53019, 10, 27,
       32.73, '-', 0, 48, 17.2, ' ', 0, ' '},
  };
  std::string text;
  for (const Case& c : kCases)
    text += std::string(c.line) + "\r\n";
  ScopedStationsFile stations(WriteTestFile(m_dir, "stations.txt", "G96 249.211280.845107+0.533611Mt. Lemmon\n"));
  Observations o;
  ASSERT_EQ(ReadText(text, o), static_cast<int>(std::size(kCases)));
  EXPECT_TRUE(m_ui.m_messages.empty());
  for (int i = 0; i < o.count; ++i) {
    const Case& c = kCases[i];
    const ObservationRecord& r = o[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(std::string(r.m_szDesig), std::string(c.line, 12));
    EXPECT_EQ(r.m_chObsType, c.line[14]);
    EXPECT_NEAR(r.m_dJdUtc, c.jdUtc, 1e-8);  // 1 ms
    EXPECT_NEAR((r.m_dJdTt - r.m_dJdUtc) * 86400, 0.0, 80.0);  // seconds: TT - UT of these years
    const double ra = (c.raH + c.raM / 60 + c.raS / 3600) * 15 * kDegToRad;
    const double dec = (c.decSign == '-' ? -1 : 1) * (c.decD + c.decM / 60 + c.decS / 3600) * kDegToRad;
    EXPECT_NEAR(r.m_dRa / kArcsecToRad, ra / kArcsecToRad, 1e-6);  // arcseconds
    EXPECT_NEAR(r.m_dDec / kArcsecToRad, dec / kArcsecToRad, 1e-6);
    EXPECT_EQ(r.m_chQuality, c.quality);
    const bool reduced = c.quality != ' ';
    EXPECT_EQ(r.m_bRejected, reduced);
    EXPECT_EQ(r.m_bByHand, reduced);
    EXPECT_EQ(r.m_dMag, c.mag);
    EXPECT_EQ(r.m_chBand, c.band);
    EXPECT_EQ(std::string(r.m_szStation), std::string(c.line + 77, 3));
    EXPECT_EQ(r.m_nUnknownStation, 1);
    EXPECT_EQ(r.m_dLongitude, -1.0);
    EXPECT_EQ(r.m_dRhoCos, -1.0);
    for (const double component : r.m_dSun)
      EXPECT_EQ(component, -1.0);
    EXPECT_EQ(r.m_dWeight, 1.0);
    EXPECT_EQ(r.m_dResRa, 0.0);
    EXPECT_EQ(r.m_dResDec, 0.0);
    EXPECT_EQ(r.m_bPicked + r.m_bDuplicate + r.m_bStationRejected, 0);
  }
  EXPECT_EQ(o[o.count].m_dJdUtc, -1.0);
  EXPECT_EQ(o[o.count].m_dRa, 0.0);
}

// The observer-to-Sun vectors of a fixed station, a satellite and a roving observer.
TEST_F(ObservationReaderTest, PlacesTheObserver)
{
  const std::string text =
      "     K16S99K 1C2022 12 25.38496508 32 36.283+17 10 35.94         21.98GV     G96\n"
      "00433         S2011 10 23.34124006 53 03.495+46 43 06.69               X~7lwF275\n"
      "00433         s2011 10 23.3412401 + 4353.0030 -  481.6100 + 1382.3400   ~7lwF275\n"
      "00433         V2023 08 26.19193220 55 41.10 -08 18 29.6          15.1 VV~7811270\n"
      "00433         v2023 08 26.1919321 237.76096  +38.11385      0           ~7811270\n"
      "00433         V2023 08 26.19193220 55 41.10 -08 18 29.6          15.1 VV~78112ZZ\n"
      "00433         v2023 08 26.1919321 237.76096  +38.11385      0           ~78112ZZ\n"
      "00433         V2023 08 26.19193220 55 41.10 -08 18 29.6          15.1 VV~7811270\n"
      "00433         v2023 08 26.1919321 237.76096  -33.45678   2450           ~7811270\n"
      "00433         S2011 10 23.34124006 53 03.495+46 43 06.69               X~7lwF275\n"
      "00433         s2011 10 23.3412402 +0.00002910 -0.00000322 +0.00000925   ~7lwF275\n"
      "00433         S2011 10 23.34124006 53 03.495+46 43 06.69               X~7lwF275\n"
      "00433         s2011 10 23.3412401 - 4353.0030 +  481.6100 - 1382.3400   ~7lwF275\n"
      "00433         V2023 08 26.19193220 55 41.10 -08 18 29.6          15.1 VV~7811270\n"
      "00433         v2023 08 26.1919321 237.76096  -33.45678  12000           ~7811270\n"
      "00433         S2011 10 23.34124006 53 03.495+46 43 06.69               X~7lwF275\n"
      "00433         s2011 10 23.3412401 +42164.0000 -  481.6100 + 1382.3400   ~7lwF275\n";
  Observations o;
  ASSERT_EQ(ReadText(text, o), 9);

  double sun[3];
  // G96: a pure rotation of the station's offset, which points north.
  ASSERT_EQ(JplPosition(o[0].m_dJdTt, kJplSun, kJplEarth, sun), 0);
  double offset[3] = {o[0].m_dSun[0] - sun[0], o[0].m_dSun[1] - sun[1], o[0].m_dSun[2] - sun[2]};
  EXPECT_NEAR(Norm(offset) * kAuKm, std::hypot(0.845107, 0.533611) * kEarthRadiusAu * kAuKm, 1e-6);  // km
  EXPECT_NEAR(offset[2] * kAuKm, -0.533611 * kEarthRadiusAu * kAuKm, 50.0);  // km: precession since J2000
  EXPECT_EQ(o[0].m_dLongitude, 249.21128);
  EXPECT_EQ(o[0].m_nUnknownStation, 0);

  // Satellite: the geocentric position of its second line, in km.
  ASSERT_EQ(JplPosition(o[1].m_dJdTt, kJplSun, kJplEarth, sun), 0);
  const double satKm[3] = {4353.0030, -481.6100, 1382.3400};
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR((sun[k] - o[1].m_dSun[k]) * kAuKm, satKm[k], 1e-6);
  EXPECT_EQ(o[1].m_dLongitude, 0.0);
  EXPECT_EQ(o[1].m_chObsType, 'S');

  // Roving observer at sea level: the constants of its geodetic latitude
  // (WGS84 flattening) to within 100 m, and an offset of that length.
  const double phi = 38.11385 * kDegToRad, f = 1 / 298.257223563;
  const double cc = 1 / std::sqrt(std::cos(phi) * std::cos(phi) + (1 - f) * (1 - f) * std::sin(phi) * std::sin(phi));
  const double rhoCos = cc * std::cos(phi), rhoSin = (1 - f) * (1 - f) * cc * std::sin(phi);
  const double storedPerRadius = -kEarthRadiusAu * 1e7;
  EXPECT_EQ(o[2].m_dLongitude, 237.76096);
  EXPECT_NEAR(o[2].m_dRhoCos / storedPerRadius * 6378.137, rhoCos * 6378.137, 0.1);  // km
  EXPECT_NEAR(o[2].m_dRhoSin / storedPerRadius * 6378.137, rhoSin * 6378.137, 0.1);
  ASSERT_EQ(JplPosition(o[2].m_dJdTt, kJplSun, kJplEarth, sun), 0);
  double rov[3] = {o[2].m_dSun[0] - sun[0], o[2].m_dSun[1] - sun[1], o[2].m_dSun[2] - sun[2]};
  EXPECT_NEAR(Norm(rov) * kAuKm, std::hypot(rhoCos, rhoSin) * 6378.137, 0.1);

  // An unknown code still gives a record, a roving one too: its second line
  // is passed over, not read as an observation of its own.
  EXPECT_EQ(o[3].m_chObsType, 'V');
  EXPECT_EQ(o[3].m_nUnknownStation, 1);
  EXPECT_EQ(o[3].m_dSun[0], -1.0);
  EXPECT_EQ(o[3].m_dRhoSin, -1.0);

  // Roving 2450 m up in the south: the stored constants of the stated
  // approximation, h = 1.57e-7 a metre.
  const double south = -33.45678 * kDegToRad, h = 2450 * 1.57e-7, stored = -4.2635212454e-5 * 1e7;
  EXPECT_EQ(o[4].m_dLongitude, 237.76096);
  EXPECT_NEAR(o[4].m_dRhoCos, std::cos(south) * (1.00168 - 0.00168 * std::cos(2 * south) + h) * stored, 1e-9);
  EXPECT_NEAR(o[4].m_dRhoSin, std::sin(south) * (0.99497 - 0.00167 * std::cos(2 * south) + h) * stored, 1e-9);

  // Satellite with any unit but '1' in column 33: its coordinates in AU.
  ASSERT_EQ(JplPosition(o[5].m_dJdTt, kJplSun, kJplEarth, sun), 0);
  const double satAu[3] = {0.0000291, -0.00000322, 0.00000925};
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR((sun[k] - o[5].m_dSun[k]) * kAuKm, satAu[k] * kAuKm, 1e-6);

  // The first satellite's mirror image: each sign in its own column.
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR((sun[k] - o[6].m_dSun[k]) * kAuKm, -satKm[k], 1e-6);

  // An altitude of five digits, 12 km up.
  const double high = 12000 * 1.57e-7;
  EXPECT_NEAR(o[7].m_dRhoCos, std::cos(south) * (1.00168 - 0.00168 * std::cos(2 * south) + high) * stored, 1e-9);
  EXPECT_NEAR(o[7].m_dRhoSin, std::sin(south) * (0.99497 - 0.00167 * std::cos(2 * south) + high) * stored, 1e-9);

  // A satellite whose X fills all ten digit columns, at the geostationary distance.
  EXPECT_NEAR((sun[0] - o[8].m_dSun[0]) * kAuKm, 42164.0, 1e-6);
}

// Each number ends at its last column: a digit in the column after it (the
// band's, or the blank between two fields of a second line) joins no number.
// The same pairs read with those columns blank and with digits there; every
// field fills its columns to the last one.
TEST_F(ObservationReaderTest, NumbersEndAtTheirLastColumn)
{
  const std::string blank =
      "00433         V2023 08 26.19193220 55 41.10 -08 18 29.6          15.12VV~7811270\n"
      "00433         v2023 08 26.1919321 237.761234 +38.113851  2450           ~7811270\n"
      "00433         S2011 10 23.34124006 53 03.495+46 43 06.69         17.35GX~7lwF275\n"
      "00433         s2011 10 23.3412401 +42164.0000 -481.610000 +1382.34000   ~7lwF275\n";
  const std::string digits =
      "00433         V2023 08 26.19193220 55 41.10 -08 18 29.6          15.127V~7811270\n"
      "00433         v2023 08 26.1919321 237.7612345+38.1138512 24507          ~7811270\n"
      "00433         S2011 10 23.34124006 53 03.495+46 43 06.69         17.358X~7lwF275\n"
      "00433         s2011 10 23.3412401 +42164.00005-481.6100003+1382.340009  ~7lwF275\n";
  Observations a, b;
  ASSERT_EQ(ReadText(blank, a, "blank.obs"), 2);
  ASSERT_EQ(ReadText(digits, b, "digits.obs"), 2);
  EXPECT_EQ(a[0].m_dMag, 15.12);
  EXPECT_EQ(a[0].m_dLongitude, 237.761234);
  EXPECT_EQ(a[1].m_dMag, 17.35);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b[i].m_dMag, a[i].m_dMag);
    EXPECT_EQ(b[i].m_dLongitude, a[i].m_dLongitude);
    EXPECT_EQ(b[i].m_dRhoCos, a[i].m_dRhoCos);
    EXPECT_EQ(b[i].m_dRhoSin, a[i].m_dRhoSin);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(b[i].m_dSun[k], a[i].m_dSun[k]) << k;
  }
}

TEST_F(ObservationReaderTest, ReadsTheErosHistory)
{
  const std::string eros = RealFile("obs/mpc80/neosjl_433.txt");
  if (eros.empty())
    GTEST_SKIP() << "reference data not found: obs/mpc80/neosjl_433.txt";
  Observations o;
  // 14,493 lines from 1960 on: 12,255 first lines with 1,790 satellite and 448 roving pairs.
  ASSERT_EQ(ReadText(LinesFrom1960(eros), o), 12255);
  int satellites = 0, roving = 0, reduced = 0;
  for (int i = 0; i < o.count; ++i) {
    const ObservationRecord& r = o[i];
    ASSERT_EQ(r.m_nUnknownStation, 0) << i;
    const double dist = Norm(r.m_dSun);
    ASSERT_TRUE(dist > 0.98 && dist < 1.02) << i;  // the Earth's distance from the Sun
    satellites += r.m_chObsType == 'S';
    roving += r.m_chObsType == 'V';
    reduced += r.m_bRejected;
  }
  EXPECT_EQ(satellites, 1790);
  EXPECT_EQ(roving, 448);
  EXPECT_GT(reduced, 0);
  EXPECT_EQ(o[o.count].m_dJdUtc, -1.0);

  // The whole history reaches back before the planetary file.
  Observations all;
  EXPECT_EQ(ReadText(eros, all, "eros.txt"), CTessaruneLib::kObsNoSunPosition);
  EXPECT_EQ(all.obs, nullptr);
  // The refusal names the first observation outside the file's span.
  ASSERT_GT(m_lastRead.sunFailureJdTt, 0.0);
  EXPECT_LT(m_lastRead.sunFailureJdTt, g_dJplStart);
  EXPECT_NE(CTessaruneLib::SunPositionRefusal(m_lastRead.sunFailureJdTt).find("の前の観測があるため"), std::string::npos);
}

TEST_F(ObservationReaderTest, ReadsHubbleSatelliteLines)
{
  const std::string text = RealFile("obs/mpc80/orbitfinder_1I.txt");
  if (text.empty())
    GTEST_SKIP() << "reference data not found: obs/mpc80/orbitfinder_1I.txt";
  Observations o;
  ASSERT_EQ(ReadText(text, o), 215);
  int hubble = 0;
  double sun[3];
  for (int i = 0; i < o.count; ++i) {
    if (o[i].m_chObsType != 'S')
      continue;
    ++hubble;
    ASSERT_EQ(JplPosition(o[i].m_dJdTt, kJplSun, kJplEarth, sun), 0);
    const double d[3] = {sun[0] - o[i].m_dSun[0], sun[1] - o[i].m_dSun[1], sun[2] - o[i].m_dSun[2]};
    const double km = Norm(d) * kAuKm;
    EXPECT_TRUE(km > 6700 && km < 7100) << km;  // the telescope's orbit
  }
  EXPECT_EQ(hubble, 30);
}

// The same observations as 80-column lines, ADES PSV and ADES XML.
TEST_F(ObservationReaderTest, AdesSamplesMatchTheir80ColumnTwins)
{
  const std::string base = "obs/neocp_like/digest2_sample";
  const std::string obs = RealFile(base + ".obs"), psv = RealFile(base + ".psv"), xml = RealFile(base + ".xml");
  if (obs.empty() || psv.empty() || xml.empty())
    GTEST_SKIP() << "reference data not found: " << base;
  Observations a, b, c;
  ASSERT_EQ(ReadText(obs, a, "a.obs"), 3);
  ASSERT_EQ(ReadText(psv, b, "b.psv"), 3);
  ASSERT_EQ(ReadText(xml, c, "c.xml"), 3);
  for (const Observations* other : {&b, &c}) {
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const ObservationRecord &x = a[i], &y = (*other)[i];
      EXPECT_EQ(std::string(x.m_szDesig), std::string(y.m_szDesig));
      EXPECT_EQ(std::string(x.m_szStation), std::string(y.m_szStation));
      EXPECT_NEAR((x.m_dJdUtc - y.m_dJdUtc) * 86400, 0.0, 0.2);  // seconds: the XML times differ by 8 ms
      EXPECT_NEAR((x.m_dRa - y.m_dRa) / kArcsecToRad, 0.0, 0.02);
      EXPECT_NEAR((x.m_dDec - y.m_dDec) / kArcsecToRad, 0.0, 0.01);
      EXPECT_EQ(x.m_chBand, y.m_chBand);
      EXPECT_NEAR(x.m_dMag, y.m_dMag, 0.05 + 1e-9);  // the ADES magnitude rounded to the line's width
      EXPECT_EQ(y.m_chQuality, ' ');
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR((x.m_dSun[k] - y.m_dSun[k]) * kAuKm, 0.0, 5.0);  // km in 0.2 s
    }
  }
  EXPECT_TRUE(m_ui.m_messages.empty());
}

TEST_F(ObservationReaderTest, ApolloHistoryInPsvMatchesTheLines)
{
  const std::string obs = RealFile("obs/mpc80/orbfit_1862.obs"), psv = RealFile("obs/ades/orbfit_1862.psv");
  if (obs.empty() || psv.empty())
    GTEST_SKIP() << "reference data not found: 1862 Apollo";
  const std::regex kTime("\\|\\s*(\\d{4})-\\d\\d-\\d\\dT");
  std::string psv1960;
  std::istringstream in(psv);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (line.find("obsTime") != std::string::npos ||
        (std::regex_search(line, m, kTime) && std::atoi(m[1].str().c_str()) >= 1960))
      psv1960 += line + "\n";
  }
  Observations a, b;
  ASSERT_GT(ReadText(LinesFrom1960(obs), a, "a.obs"), 0);
  ASSERT_GT(ReadText(psv1960, b, "b.psv"), 0);
  // Match each PSV observation to the line of the same station and time.
  int matched = 0;
  for (int j = 0; j < b.count; ++j) {
    for (int i = 0; i < a.count; ++i) {
      if (std::string(a[i].m_szStation) != b[j].m_szStation || std::fabs(a[i].m_dJdUtc - b[j].m_dJdUtc) > 2e-6)
        continue;
      ++matched;
      EXPECT_NEAR((a[i].m_dRa - b[j].m_dRa) / kArcsecToRad, 0.0, 0.08) << j;
      EXPECT_NEAR((a[i].m_dDec - b[j].m_dDec) / kArcsecToRad, 0.0, 0.06) << j;
      break;
    }
  }
  EXPECT_GE(matched, b.count * 95 / 100);
}

TEST_F(ObservationReaderTest, DecodesEveryEncoding)
{
  const std::string plain =
      "     K16S99K 1C2022 12 25.38496508 32 36.283+17 10 35.94         21.98GV     G96\n"
      "     K16S99K 1C2022 12 25.39527308 32 35.635+17 10 37.27         21.72GV     G96\n";
  const std::string japanese = "観測者: 山田太郎 (ｶﾅ)\n" + plain;
  std::string cp932, utf16, utf16be;
  ASSERT_TRUE(Utf8ToCp932(japanese, cp932));
  ASSERT_TRUE(Utf8ToUtf16Le(japanese, utf16, true));
  for (size_t i = 2; i + 1 < utf16.size(); i += 2)
    utf16be += std::string{utf16[i + 1], utf16[i]};
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case kCases[] = {
      {"ASCII", plain},
      {"UTF-8 with its mark", std::string(kUtf8Bom) + japanese},
      {"UTF-8", japanese},
      {"code page 932", cp932},
      {"UTF-16LE with its mark", utf16},
      {"code page 932 with a byte it does not know", cp932 + "\x80\xff\n"},
  };
  Observations ref;
  ASSERT_EQ(ReadText(plain, ref, "ref.txt"), 2);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Observations o;
    ASSERT_EQ(ReadText(c.bytes, o), 2);
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(o[i].m_dJdUtc, ref[i].m_dJdUtc);
      EXPECT_EQ(o[i].m_dRa, ref[i].m_dRa);
      EXPECT_EQ(o[i].m_dDec, ref[i].m_dDec);
      EXPECT_EQ(o[i].m_dSun[0], ref[i].m_dSun[0]);
    }
  }
  // UTF-16 is recognised only little-endian with its mark.
  Observations be;
  EXPECT_EQ(ReadText("\xFE\xFF" + utf16be, be), CTessaruneLib::kObsReadFailed);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{kMsgNoObservations});
}

TEST_F(ObservationReaderTest, ResultCodesAndMessages)
{
  ObservationRecord* const sentinel = reinterpret_cast<ObservationRecord*>(0x10);
  const auto read = [&](const std::string& path) {
    ObservationRecord* p = sentinel;
    const CTessaruneLib::ObsReadResult r = CTessaruneLib::ReadMpcObs(path, &p);
    CTessaruneLib::ShowObsReadNotes(r, m_quiet);
    EXPECT_EQ(p, sentinel);  // left alone on failure
    return r.count;
  };
  const std::string line = "     K16S99K  C2022 12 25.38496508 32 36.283+17 10 35.94         22.0 G      G96";

  struct Case {
    const char* name;
    std::string path;
    int result;
    const char* message;  // nullptr: none
  };
  const Case kCases[] = {
      {"missing file", m_dir + "none.obs", -1, kMsgUnreadable},
      {"empty file", WriteTestFile(m_dir, "empty.obs", ""), -1, kMsgEmpty},
      {"nothing after the UTF-8 mark", WriteTestFile(m_dir, "bom.obs", kUtf8Bom), -1, kMsgEmpty},
      {"nothing after the UTF-16 mark", WriteTestFile(m_dir, "bom16.obs", "\xFF\xFE"), -1, kMsgEmpty},
      {"no observation", WriteTestFile(m_dir, "text.obs", "COD G96\nOBS A. Observer\n"), -1,
       kMsgNoObservations},
      {"roving line last", WriteTestFile(m_dir, "v.obs", line + "\n" + line.substr(0, 14) + "V" + line.substr(15) + "\n"),
       -4, nullptr},
      {"satellite line last", WriteTestFile(m_dir, "s.obs", line.substr(0, 14) + "S" + line.substr(15)), -4, nullptr},
      {"before the planetary file",
       WriteTestFile(m_dir, "old.obs", "00433         A1893 10 29.4132  06 08 59.32 +53 39 04.2                 HA053802\n"),
       -3, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    m_ui.m_messages.clear();
    m_ui.m_lockFree.clear();
    EXPECT_EQ(read(c.path), c.result);
    EXPECT_EQ(MessageTexts(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    EXPECT_EQ(m_ui.m_lockFree, std::vector<bool>(m_ui.m_messages.size(), true));
  }

  // The unreadable-file messages are held back while the NEOCP scan reads quietly.
  m_ui.m_messages.clear();
  m_quiet = true;
  EXPECT_EQ(read(kCases[0].path), -1);
  EXPECT_EQ(read(kCases[1].path), -1);
  EXPECT_EQ(read(kCases[4].path), -1);
  m_quiet = false;
  EXPECT_TRUE(m_ui.m_messages.empty());

  const std::string good = WriteTestFile(m_dir, "good.obs", line + "\n");
  {
    ScopedStationsFile none(m_dir + "no-stations.txt");
    EXPECT_EQ(read(good), -2);
  }
  {
    ScopedStationsFile empty(WriteTestFile(m_dir, "empty-stations.txt", ""));
    EXPECT_EQ(read(good), -2);
  }
  // No planetary file: the process's one reader is replaced, then restored.
  const std::string de406 = TheApp().m_szDe406File;
  delete g_pJplEph;
  TheApp().m_szDe406File = m_dir + "no-de406";
  g_pJplEph = new CJplEph(TheApp().Paths());
  EXPECT_EQ(read(good), -3);
  // Its refusal says the file is missing, not that the observation lies outside a span of nought days.
  ObservationRecord* noSun = nullptr;
  EXPECT_EQ(CTessaruneLib::SunPositionRefusal(CTessaruneLib::ReadMpcObs(good, &noSun).sunFailureJdTt),
            "DE406惑星データファイルがありません。\r[オプション]→[環境設定]でファイルの場所を確認してください。");
  delete g_pJplEph;
  TheApp().m_szDe406File = de406;
  g_pJplEph = new CJplEph(TheApp().Paths());
  ASSERT_TRUE(g_pJplEph->IsOpen());
}

// An observation outside the planetary file (DE405 of 1959 Dec 10 to 2060 Jan
// 30): the refusal names the file's span in whole days, the side the
// observation lies on, and its time in TT to five decimals of a day.
TEST_F(ObservationReaderTest, RefusalNamesTheSpanAndTheFirstObservationOutsideIt)
{
  const struct {
    const char* line;
    const char* side;
    const char* day;  // the UTC date of the line, to two decimals
  } kCases[] = {
      {"00433         A1893 10 29.4132  06 08 59.32 +53 39 04.2                 HA053802", "前", "1893/10/29.41"},
      {"00433         C2060 02 15.25000 06 08 59.32 +53 39 04.2                 HA053568", "後", "2060/2/15.25"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.day);
    ObservationRecord* none = nullptr;
    const CTessaruneLib::ObsReadResult read =
        CTessaruneLib::ReadMpcObs(WriteTestFile(m_dir, "outside.obs", std::string(c.line) + "\n"), &none);
    ASSERT_EQ(read.count, CTessaruneLib::kObsNoSunPosition);
    const std::string text = CTessaruneLib::SunPositionRefusal(read.sunFailureJdTt);
    const std::string head = std::string("惑星暦ファイルの範囲(1959/12/10～2060/1/30)の") + c.side +
                             "の観測があるため、読み込めません。\r範囲外の最初の観測: " + c.day;
    const std::string tail = " (TT)\r観測の期間を含む惑星暦ファイルを[オプション]→[環境設定]で指定してください。";
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    ASSERT_EQ(text.size(), head.size() + 3 + tail.size()) << text;
    EXPECT_EQ(text.substr(head.size() + 3), tail);
    // The three further decimals: with the two of the line's UTC, the day's
    // fraction of the observation's TT, rounded.
    const std::string decimals = text.substr(head.size(), 3);
    ASSERT_TRUE(std::all_of(decimals.begin(), decimals.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) << text;
    const std::string day = std::string(c.day) + decimals;
    const double printed = std::stod(day.substr(day.rfind('/') + 1));
    const double tt = read.sunFailureJdTt + 0.5;
    EXPECT_NEAR(printed - std::floor(printed), tt - std::floor(tt), 0.5e-5 + 1e-9);
  }
}

// The conversion file: one of this call's own, removed afterwards; one that
// cannot be written whole is a failure, even in a quiet run.
TEST_F(ObservationReaderTest, ConversionFileFailuresAreReported)
{
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "     K16S99K  C2022 12 25.38496508 32 36.283+17 10 35.94         22.0 G      G96\n";
  const std::string path = WriteTestFile(m_dir, "many.obs", text);
  Observations ok;
  ASSERT_EQ(Read(path, ok), 200);
  for (const auto& entry : fs::directory_iterator(m_tmp))
    EXPECT_EQ(entry.path().extension(), ".lock") << entry.path();

  m_quiet = true;
  // A temporary folder that does not exist.
  setenv("TMPDIR", (m_dir + "gone/").c_str(), 1);
  Observations noFolder;
  EXPECT_EQ(Read(path, noFolder), -1);
  setenv("TMPDIR", m_tmp.c_str(), 1);

  // A file size limit that cuts the write short.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  Observations shortWrite;
  const int result = Read(path, shortWrite);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  m_quiet = false;

  EXPECT_EQ(result, -1);
  EXPECT_EQ(shortWrite.obs, nullptr);
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{kMsgTempFile, kMsgTempFile}));
}

// A line cut short (a download, a copy or an edit) is left out and named by
// its number, at the end of the file or inside it; a whole line, a report's
// header, a line of blanks or no observation at all says nothing.
TEST_F(ObservationReaderTest, CutLinesAreNamed)
{
  const std::string a = "     K16S99K  C2022 12 25.38496508 32 36.283+17 10 35.94         22.0 G      G96";
  const std::string cutNote = "観測ファイルの最後の行(%d行目)は途中で切れているため、読み飛ばしました。\r\n";
  const auto named = [](const char* head, std::vector<std::pair<int, std::string>> lines) {
    std::string note = FormatC(head, static_cast<int>(lines.size()));
    for (const auto& [number, line] : lines)
      note += FormatC("\r\n%d行目: ", number) + line;
    return note;
  };
  const auto inside = [&](std::vector<std::pair<int, std::string>> lines) {
    return named("観測ファイルの %d 行は途中で切れているため、読み飛ばしました。", std::move(lines));
  };
  const std::string discovery = std::string(a).replace(12, 1, "*");
  const std::string fragment = std::string(a).replace(0, 12, "0073P      c");
  const std::string south = std::string(a).replace(44, 1, "-");
  // Second lines with a sign in column 45: a roving observer's latitude, a
  // satellite's Y coordinate, a column early.
  const std::string roving = "00433         v2023 08 26.1919321 237.760961+38.11385       0           ~7811270";
  const std::string satellite = "00433         s2011 10 23.3412401 + 4353.003-  481.6100 + 1382.3400     ~7lwF275";
  // Short lines that break a first line's form at the last column they reach
  // (the year's first or last digit, column 20, 26 or 45) are no cut lines.
  const std::vector<std::pair<int, std::string>> broken = {
      {2, std::string(a).replace(15, 1, "X").substr(0, 44)}, {3, std::string(a).replace(18, 1, "X").substr(0, 44)},
      {4, a.substr(0, 19) + "X"}, {5, a.substr(0, 25) + ","}, {6, a.substr(0, 44) + "x"}};
  std::string brokenText = a + "\n";
  for (const auto& [number, line] : broken)
    brokenText += line + "\n";
  const std::string xml = "<ades><optical><trkSub>XMLFIRST</trkSub><stn>G96</stn><obsTime>2022-12-25T08:00Z</obsTime>"
                          "<ra>128</ra><dec>17</dec><mode>VID</mode></optical>\n</ades>";
  const std::string psvHeader = "permID |stn |obsTime                 |ra        |dec       |mag\n";
  const std::string psv = "  433  |G96 |2022-12-25T09:00:00.00Z|128.200000|+17.100000|22.0";
  struct Case {
    const char* name;
    std::string text;
    int result;
    std::vector<std::string> messages;
  };
  const Case kCases[] = {
      {"cut after the right ascension", a + "\n" + a + "\n" + a.substr(0, 44), 2,
       {FormatC(cutNote.c_str(), 3) + a.substr(0, 44)}},
      {"cut after the declination's sign, south and north", a + "\n" + south.substr(0, 45) + "\n" + a.substr(0, 45), 1,
       {inside({{2, south.substr(0, 45)}}), FormatC(cutNote.c_str(), 3) + a.substr(0, 45)}},
      {"cut in the designation", "# header\r\n" + a + "\r\n" + a.substr(0, 9), 1,
       {FormatC(cutNote.c_str(), 3) + a.substr(0, 9)}},
      {"cut one column short", a + "\n" + a.substr(0, 79), 1, {FormatC(cutNote.c_str(), 2) + a.substr(0, 79)}},
      {"a discovery's line cut (its asterisk in column 13)", a + "\n" + discovery.substr(0, 44), 1,
       {FormatC(cutNote.c_str(), 2) + discovery.substr(0, 44)}},
      {"a comet fragment's line cut (its letter in column 12)", a + "\n" + fragment.substr(0, 44), 1,
       {FormatC(cutNote.c_str(), 2) + fragment.substr(0, 44)}},
      {"nothing but a cut line", a.substr(0, 60), -1, {FormatC(cutNote.c_str(), 1) + a.substr(0, 60), kMsgNoObservations}},
      {"cut inside the file", a + "\n" + a.substr(0, 44) + "\r\n" + a + "\n", 2, {inside({{2, a.substr(0, 44)}})}},
      {"cut inside and at the end", a.substr(0, 30) + "\n" + a + "\n" + a.substr(0, 12) + "\n" + a.substr(0, 50), 1,
       {inside({{1, a.substr(0, 30)}, {3, a.substr(0, 12)}}), FormatC(cutNote.c_str(), 4) + a.substr(0, 50)}},
      {"a short last line that ends with its line feed", a + "\n" + a.substr(0, 44) + "\n", 1,
       {inside({{2, a.substr(0, 44)}})}},
      {"a PSV line cut inside its values", psvHeader + psv.substr(0, 45) + "\n" + psv + "\n", 1,
       {inside({{2, psv.substr(0, 45)}})}},
      {"a PSV line cut last", psvHeader + psv + "\n" + psv.substr(0, 52), 1, {FormatC(cutNote.c_str(), 3) + psv.substr(0, 52)}},
      {"whole last line without its line feed", a + "\n" + a, 2, {}},
      {"a report's header and a line of blanks", "COD G96\nCON A. Observer\nNET Gaia DR2\n     \n" + a + "\n", 1, {}},
      {"a closing tag last", xml, 1, {}},
      {"a remark last", a + "\n" + "end of the list, 1 line", 1, {}},
      {"a line cut and run into the next, its line feed lost", a + "\n" + a.substr(0, 50) + a + "\n" + a + "\n", 3,
       {inside({{2, a.substr(0, 50)}})}},
      {"two whole lines run together", a + discovery + "\n", 2, {}},
      {"a character run into a whole line", a + "\n" + "7" + a + "\n", 2, {inside({{2, "7"}})}},
      {"a line cut and run into a roving and a satellite second line: no line of its own, so read as one line",
       a + "\n" + a.substr(0, 50) + roving + "\n" + a.substr(0, 50) + satellite + "\n", 1,
       {"観測ファイルの 2 行は、日付か位置の値がありえない範囲にあるため、読み飛ばしました。\r\n2行目: " +
        (a.substr(0, 50) + roving).substr(0, 100) + "...\r\n3行目: " + (a.substr(0, 50) + satellite).substr(0, 100) + "..."}},
      {"short lines of another form", brokenText, 1,
       {named("観測ファイルの %d 行は観測の行として読めないため、読み飛ばしました。", broken)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    m_ui.m_messages.clear();
    Observations o;
    EXPECT_EQ(ReadText(c.text, o), c.result);
    EXPECT_EQ(MessageTexts(), c.messages);
  }
}

// A letter, a sign or a second point in a number of the date or the place
// would end the number early and give another time or place: such a line is
// left out and named; a blank field still reads 0.
TEST_F(ObservationReaderTest, LinesWhoseNumbersAreNoNumbersAreNamed)
{
  const std::string a = "     K08T03C  C2008 10 06.28762 23 16 54.58 +07 49 25.8          18.8 Vrz9516G96";
  const auto with = [&](int col, const char* text) { return std::string(a).replace(col - 1, std::strlen(text), text); };
  const std::string note = "観測ファイルの %d 行は、日付か位置の欄に数字でない文字があるため、読み飛ばしました。";
  const std::vector<std::string> refused = {
      with(16, "2OO8"),         // year
      with(21, "1O"),           // month
      with(24, "Z6"),           // day
      with(24, "0.."),          // a second point in the day
      with(33, "Z3"),           // hours
      with(36, "-6"),           // minutes of right ascension
      with(42, "5x"),           // seconds of right ascension
      with(36, "16.9x    "),    // right ascension in decimal minutes
      with(47, "Z"),            // degrees
      with(49, "4.9"),          // a point in the minutes of declination
      with(53, "5e1"),          // seconds of declination
      with(49, "49.x"),         // declination in decimal minutes
      with(24, "06.2 762"),     // a blank inside the day: day 06.2
      with(39, "5 .58"),        // a blank inside the seconds of right ascension
      with(52, "2 .8"),         // a blank inside the seconds of declination
      with(45, "x"),            // a letter for the declination's sign
      with(45, " "),            // no sign
      with(16, "X"),            // the first column of each field
      with(21, "X"),
      with(36, "X6.91    "),
      with(39, "X"),
      with(46, "X"),
      with(49, "X9.43   "),     // declination in decimal minutes
      with(49, "X9      "),     // declination without seconds
      with(49, "X"),
      with(52, "X"),
      with(36, "16.9.1   "),    // a second point in decimal minutes of right ascension
      with(49, "49.4.3  "),     // and of declination
  };
  for (const std::string& line : refused) {
    SCOPED_TRACE(line);
    m_ui.m_messages.clear();
    Observations o;
    EXPECT_EQ(ReadText("# header\n" + a + "\n" + line + "\n", o), 1);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{FormatC(note.c_str(), 1) + "\r\n3行目: " + line});
  }
  // Every refused line in one file: the first five shown, the rest counted.
  std::string all;
  for (const std::string& line : refused) all += line + "\r\n";
  m_ui.m_messages.clear();
  Observations none;
  EXPECT_EQ(ReadText(all, none), -1);
  std::string named = FormatC(note.c_str(), static_cast<int>(refused.size()));
  for (int i = 0; i < 5; ++i) named += FormatC("\r\n%d行目: ", i + 1) + refused[i];
  EXPECT_EQ(MessageTexts(), (std::vector<std::string>{named + FormatC("\r\nほか %d 行", static_cast<int>(refused.size()) - 5),
                                                      kMsgNoObservations}));

  // The columns between the fields are not read: a letter or a digit there
  // leaves the line as it reads without it, in each form of the place, at
  // the pole too.
  struct Between {
    std::string plain;
    int col;
  };
  const std::string raMinutes = with(36, "16.91    "), decMinutes = with(49, "49.43   "), noSeconds = with(49, "49      ");
  const std::string pole = with(45, "+90 00 00.00"), poleMinutes = with(45, "+90 00.00000");
  const Between kBetween[] = {{a, 23},          {a, 35},          {a, 38},    {a, 48},    {a, 51},
                              {a, 57},          {raMinutes, 35},  {decMinutes, 48}, {decMinutes, 57}, {noSeconds, 51},
                              {pole, 48},       {pole, 51},       {pole, 57}, {poleMinutes, 48}, {poleMinutes, 57}};
  std::string pairs;
  std::vector<std::string> changed;
  for (const char* put : {"x", "9"})
    for (const Between& b : kBetween) {
      changed.push_back(std::string(b.plain).replace(static_cast<size_t>(b.col - 1), 1, put));
      pairs += b.plain + "\n" + changed.back() + "\n";
    }
  m_ui.m_messages.clear();
  Observations between;
  ASSERT_EQ(ReadText(pairs, between), 4 * static_cast<int>(std::size(kBetween)));
  EXPECT_TRUE(m_ui.m_messages.empty());
  for (int i = 0; i < between.count; i += 2) {
    SCOPED_TRACE(changed[static_cast<size_t>(i / 2)]);
    EXPECT_EQ(between[i + 1].m_dJdUtc, between[i].m_dJdUtc);
    EXPECT_EQ(between[i + 1].m_dRa, between[i].m_dRa);
    EXPECT_EQ(between[i + 1].m_dDec, between[i].m_dDec);
    EXPECT_EQ(between[i + 1].m_chQuality, between[i].m_chQuality);
  }

  // Blanks read as 0 in every field, as the fixed columns are read.
  m_ui.m_messages.clear();
  Observations blanks;
  ASSERT_EQ(ReadText(with(24, " 6.28762 ") + "\n" + with(39, "      ") + "\n" + with(49, "  ") + "\n", blanks), 3);
  EXPECT_TRUE(m_ui.m_messages.empty());
  EXPECT_NEAR(blanks[0].m_dJdUtc, 2454745.78762, 1e-8);
  EXPECT_NEAR(blanks[1].m_dRa, (23 + 16 / 60.0) * 15 * kDegToRad, 1e-12);
}

// Digits out of their range would be converted as they stand (month 13 as
// January of the next year, 75 minutes as an hour and a quarter): such a
// line is left out and named. The limits themselves are read.
TEST_F(ObservationReaderTest, LinesWhoseValuesAreOutOfRangeAreNamed)
{
  const std::string a = "     K08T03C  C2008 10 06.28762 23 16 54.58 +07 49 25.8          18.8 Vrz9516G96";
  const auto with = [&](int col, const char* text) { return std::string(a).replace(col - 1, std::strlen(text), text); };
  const std::vector<std::string> refused = {
      with(21, "13"),                  // month
      with(21, "00"),                  // month
      with(24, "45"),                  // day
      with(24, "00.5"),                // day
      with(16, "2007 02 29"),          // no 29 February in 2007
      with(16, "2100 02 29"),          // nor in 2100
      with(21, "11 31.5"),             // 30 November is the last
      with(16, "2008 02 30.00000"),    // the first moment past each month's last day
      with(21, "01 32.00000"),
      with(21, "03 32.00000"),
      with(21, "04 31.00000"),
      with(21, "05 32.00000"),
      with(21, "06 31.00000"),
      with(21, "07 32.00000"),
      with(21, "08 32.00000"),
      with(21, "09 31.00000"),
      with(21, "10 32.00000"),
      with(21, "11 31.00000"),
      with(21, "12 32.00000"),
      with(46, "90 10.00   "),         // beyond the pole in decimal minutes
      with(46, "90 00 6    "),         // and by seconds of one digit
      with(46, "90 10 00.0"),          // and by minutes alone
      with(33, "24"),                  // hours of right ascension
      with(36, "60"),                  // minutes
      with(39, "60.00"),               // seconds
      with(36, "60.00    "),           // decimal minutes
      with(46, "91"),                  // degrees of declination
      with(46, "90 00 00.1"),          // beyond the pole
      with(49, "60"),                  // minutes of declination
      with(52, "60.0"),                // seconds
      with(49, "60.00   "),            // decimal minutes of declination
  };
  const std::string note = "観測ファイルの %d 行は、日付か位置の値がありえない範囲にあるため、読み飛ばしました。";
  std::string text = a + "\n";
  for (const std::string& line : refused)
    text += line + "\n";
  Observations o;
  EXPECT_EQ(ReadText(text, o), 1);
  std::string named = FormatC(note.c_str(), static_cast<int>(refused.size()));
  for (int i = 0; i < 5; ++i)
    named += FormatC("\r\n%d行目: ", i + 2) + refused[static_cast<size_t>(i)];
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{named + FormatC("\r\nほか %d 行", static_cast<int>(refused.size()) - 5)});

  // The limits are read, each to its value.
  struct Edge {
    std::string line;
    double jdUtc, raHours, decDeg;
  };
  const Edge kEdges[] = {
      {with(16, "2008 02 29.99999"), 2454526.49999, 23 + 16 / 60.0 + 54.58 / 3600, 7 + 49 / 60.0 + 25.8 / 3600},
      {with(16, "2000 02 29.50000"), 2451604.0, 23 + 16 / 60.0 + 54.58 / 3600, 7 + 49 / 60.0 + 25.8 / 3600},
      {with(24, "31.90000"), 2454771.4, 23 + 16 / 60.0 + 54.58 / 3600, 7 + 49 / 60.0 + 25.8 / 3600},
      {with(24, "01.00000"), 2454740.5, 23 + 16 / 60.0 + 54.58 / 3600, 7 + 49 / 60.0 + 25.8 / 3600},
      {with(21, "12 31.99999"), 2454832.49999, 23 + 16 / 60.0 + 54.58 / 3600, 7 + 49 / 60.0 + 25.8 / 3600},
      {with(33, "23 59 59.99"), 2454745.78762, 24 - 0.01 / 3600, 7 + 49 / 60.0 + 25.8 / 3600},
      {with(45, "+90 00 00.0"), 2454745.78762, 23 + 16 / 60.0 + 54.58 / 3600, 90},
      {with(45, "-89 59 59.9"), 2454745.78762, 23 + 16 / 60.0 + 54.58 / 3600, -(90 - 0.1 / 3600)},
      {with(45, "-89 59.99   "), 2454745.78762, 23 + 16 / 60.0 + 54.58 / 3600, -(89 + 59.99 / 60)},
  };
  text.clear();
  for (const Edge& e : kEdges)
    text += e.line + "\n";
  m_ui.m_messages.clear();
  Observations edges;
  ASSERT_EQ(ReadText(text, edges), static_cast<int>(std::size(kEdges)));
  EXPECT_TRUE(m_ui.m_messages.empty());
  for (int i = 0; i < edges.count; ++i) {
    SCOPED_TRACE(kEdges[i].line);
    EXPECT_NEAR(edges[i].m_dJdUtc, kEdges[i].jdUtc, 1e-8);
    EXPECT_NEAR(edges[i].m_dRa, kEdges[i].raHours * 15 * kDegToRad, 1e-12);
    EXPECT_NEAR(edges[i].m_dDec, kEdges[i].decDeg * kDegToRad, 1e-12);
  }
}

// A magnitude that is no number ("1l.8" read as 1) is left blank, as an ADES
// record's is; the line's time and place are kept.
TEST_F(ObservationReaderTest, MagnitudeThatIsNoNumberIsLeftBlank)
{
  const std::string a = "     K08T03C  C2008 10 06.28762 23 16 54.58 +07 49 25.8          18.8 Vrz9516G96";
  const auto mag = [&](const char* text) { return std::string(a).replace(65, 5, text); };
  struct Case {
    std::string line;
    double mag;
  };
  const Case kCases[] = {{mag("1l.8 "), 0}, {mag("1 .8 "), 0}, {mag("18.8x"), 0}, {mag("18..8"), 0},
                         {mag("18.8 "), 18.8}, {mag(" 18.8"), 18.8}, {mag("12.77"), 12.77}, {mag("     "), 0}};
  std::string text;
  for (const Case& c : kCases)
    text += c.line + "\n";
  Observations o;
  ASSERT_EQ(ReadText(text, o), static_cast<int>(std::size(kCases)));
  EXPECT_TRUE(m_ui.m_messages.empty());
  for (int i = 0; i < o.count; ++i) {
    EXPECT_EQ(o[i].m_dMag, kCases[i].mag) << kCases[i].line;
    EXPECT_EQ(o[i].m_dJdUtc, o[0].m_dJdUtc);
    EXPECT_EQ(o[i].m_dDec, o[0].m_dDec);
  }
}

// Every line no reading takes is counted and the first named, save blanks, a
// report's header lines, radar lines and markup; a line longer than any
// observation line is no observation, whatever it begins with.
TEST_F(ObservationReaderTest, LinesOfNoObservationAreCountedAndNamed)
{
  const std::string a = "     K16S99K  C2022 12 25.38496508 32 36.283+17 10 35.94         22.0 G      G96";
  const std::string head = "観測ファイルの %d 行は観測の行として読めないため、読み飛ばしました。";
  {
    // Ten million lines of junk around one observation.
    std::string text;
    text.reserve(40'000'100);
    for (int i = 0; i < 5'000'000; ++i)
      text += "x y\n";
    text += a + "\n";
    for (int i = 0; i < 5'000'000; ++i)
      text += "y z\n";
    Observations o;
    EXPECT_EQ(ReadText(text, o), 1);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{FormatC(head.c_str(), 10'000'000) +
                                                       "\r\n1行目: x y\r\n2行目: x y\r\n3行目: x y\r\n4行目: x y\r\n5行目: x y"
                                                       "\r\nほか 9999995 行"});
  }
  // A user's remarks among as many observations say nothing; more remarks
  // than observations are told.
  const std::string remarks = "観測者: 山田\nremark two\n";
  m_ui.m_messages.clear();
  Observations two;
  EXPECT_EQ(ReadText(remarks + a + "\n" + a + "\n", two), 2);
  EXPECT_TRUE(m_ui.m_messages.empty());
  Observations one;
  EXPECT_EQ(ReadText(remarks + a + "\n", one), 1);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{FormatC(head.c_str(), 2) + "\r\n1行目: ???: ??\r\n2行目: remark two"});

  // A line that begins as an observation but runs on: 298 characters are
  // read as that observation, one more is no line of it.
  const std::string longest = a + std::string(298 - a.size(), ' ');
  const std::string tooLong = a + std::string(5'000'000, '7');
  const std::string quiet = "COD G96\nCON A. Observer\nNET Gaia DR2\nACK Thanks\n \t \n<ades version=\"2017\">\n"
                            "01566         R1968 06 14.229167               +    11541710   2388 252 JPLRS253\n"
                            "01566         r1968 06 14.229167S                        1000       252 JPLRS253\n";
  m_ui.m_messages.clear();
  Observations o;
  // Header keywords are three capitals or digits before a blank.
  const std::string keywords = "MEA A. Measurer\nZ09 zone\nAZ9 x\n";
  EXPECT_EQ(ReadText(quiet + longest + "\n" + tooLong + "\n" + a + std::string(299 - a.size(), ' ') + "\n" + keywords, o),
            1);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{FormatC(head.c_str(), 2) + "\r\n10行目: " + a +
                                                     std::string(100 - a.size(), '7') + "...\r\n11行目: " + a +
                                                     std::string(100 - a.size(), ' ') + "..."});

  // One such line is told when it is as long as an observation line (80
  // characters; 100 are shown whole); in a file without observations it
  // adds nothing to that failure.
  struct Told {
    std::string text;
    std::vector<std::string> messages;
  };
  const Told kTold[] = {
      {a + "\n" + a + "\n" + std::string(80, 'x') + "\n", {FormatC(head.c_str(), 1) + "\r\n3行目: " + std::string(80, 'x')}},
      {a + "\n" + std::string(100, 'x') + "\n", {FormatC(head.c_str(), 1) + "\r\n2行目: " + std::string(100, 'x')}},
      {"remark one\nremark two\n", {kMsgNoObservations}},
      // No header keywords: a small letter first, a sign second, no blank after the third.
      {"zZ9 x\nA-B x\nAB1-\n" + a + "\n", {FormatC(head.c_str(), 3) + "\r\n1行目: zZ9 x\r\n2行目: A-B x\r\n3行目: AB1-"}},
  };
  for (const Told& t : kTold) {
    SCOPED_TRACE(t.text);
    m_ui.m_messages.clear();
    Observations told;
    ReadText(t.text, told);
    EXPECT_EQ(MessageTexts(), t.messages);
  }
}

// A file far beyond any observation file is refused before it is read; one
// that the memory cannot hold fails with a message and the program goes on.
TEST_F(ObservationReaderTest, FilesBeyondTheBoundAreRefused)
{
  const std::string line = "     K16S99K  C2022 12 25.38496508 32 36.283+17 10 35.94         22.0 G      G96\n";
  // Sparse: no disk is used and nothing could be read in time if it were read.
  const std::string huge = WriteTestFile(m_dir, "huge.obs", line);
  ASSERT_EQ(truncate(huge.c_str(), (128L << 20) + 1), 0);
  Observations o;
  EXPECT_EQ(Read(huge, o), -1);
  EXPECT_EQ(o.obs, nullptr);
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{"観測ファイルを読み込めませんでした。\r\n"
                                                     "ファイルが大きすぎます(134217729 バイト)。観測ファイルとして読むのは 128 MB までです。"});
  // At the bound it is read.
  ASSERT_EQ(truncate(huge.c_str(), 128L << 20), 0);
  m_ui.m_messages.clear();
  Observations atBound;
  EXPECT_EQ(Read(huge, atBound), 1);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(ObservationReaderTest, ReadFailsWhenMemoryRunsOut)
{
  const std::string line = "     K16S99K  C2022 12 25.38496508 32 36.283+17 10 35.94         22.0 G      G96\n";
  std::string text;
  for (int i = 0; i < 400'000; ++i)
    text += line;
  const std::string path = WriteTestFile(m_dir, "many.obs", text);
  text.clear();
  text.shrink_to_fit();
  // Room for less than the file's bytes and its decoded text.
  long vmKb = 0;
  std::ifstream status("/proc/self/status");
  for (std::string l; std::getline(status, l);)
    if (l.compare(0, 7, "VmSize:") == 0)
      vmKb = std::atol(l.c_str() + 7);
  ASSERT_GT(vmKb, 0);
  struct rlimit old;
  getrlimit(RLIMIT_AS, &old);
  struct rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(vmKb) * 1024 + (40 << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  ObservationRecord* obs = nullptr;
  const CTessaruneLib::ObsReadResult r = CTessaruneLib::ReadMpcObs(path, &obs);
  setrlimit(RLIMIT_AS, &old);
  EXPECT_EQ(r.count, -1);
  EXPECT_EQ(obs, nullptr);
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_EQ(r.notes[0].text, "観測ファイルを読み込めませんでした。\r\nメモリーが足りません。");
  EXPECT_TRUE(r.notes[0].failure);
  Observations o;
  EXPECT_EQ(Read(path, o), 400'000) << "with the memory back the file reads";
}
#endif

TEST_F(ObservationReaderTest, LineSelectionAndOrder)
{
  const std::string a = "     K16S99K  C2022 12 25.38496508 32 36.283+17 10 35.94         22.0 G      G96";
  const std::string b = "     K16S99K  C2022 12 25.39527308 32 35.635+17 10 37.27         21.7 G      G96";
  std::string withBar = a;
  withBar[13] = '|';
  std::string twoBars = withBar;
  twoBars[60] = '|';
  std::string adjacentBars = withBar;
  adjacentBars[14] = '|';
  const std::string text =
      "# " + a + "\n" +                          // a comment
      "!" + a + "\n" +                           // a PSV comment
      a.substr(0, 79) + "\r\n" +                 // 79 characters
      withBar + "\r\r\n" +                       // one '|' in column 14: an 80-column line
      twoBars + "\n" +                           // PSV, before any header: ignored
      adjacentBars + "\n" +                      // the second '|' right after the first: PSV too
      "trkSub|stn|obsTime|ra|dec\n"
      "P10abcd|G96|2022-12-25T09:00:00Z|128.2|17.1\n"
      "P10nopl|G96|2022-12-25T09:00:00Z||17.1\n" +  // a PSV record without its right ascension: skipped
      a.substr(0, 14) + "V" + a.substr(15) + "\n" +  // a roving line without its second line
      b + "\n" +                                     // ... dropped with it
      "<ades><optical><trkSub>XMLFIRST</trkSub><stn>G96</stn><obsTime>2022-12-25T08:00Z</obsTime>"
      "<ra>128</ra><dec>17</dec><mode>VID</mode></optical>\n"
      "<optical><stn>G96</stn><obsTime>2022-12-25T08:01Z</obsTime><ra>128</ra><dec>17</dec><mode>VID</mode>"
      "<trkSub>VIDEO2</trkSub></optical><radar><stn>253</stn></radar>\n"
      "<optical><trkSub>NOPLACE</trkSub><stn>G96</stn><obsTime>2022-12-25T08:02Z</obsTime></optical>\n"
      "<occultation><stn>G96</stn></occultation></ades>\n" +
      b + "\n";
  Observations o;
  ASSERT_EQ(ReadText(text, o), 5);
  EXPECT_STREQ(o[0].m_szDesig, "    XMLFIRST");
  EXPECT_EQ(o[0].m_chObsType, 'n');
  EXPECT_STREQ(o[1].m_szDesig, "     VIDEO2 ");
  EXPECT_STREQ(o[2].m_szDesig, "     K16S99K");  // the line with '|' in column 14
  EXPECT_STREQ(o[3].m_szDesig, "     P10abcd");
  EXPECT_NEAR(o[4].m_dJdUtc - o[2].m_dJdUtc, 0.395273 - 0.384965, 1e-9);
  EXPECT_EQ(o[5].m_dJdUtc, -1.0);
  // The 79-character line named; seven observations counted (the dropped
  // pair among them); a radar and an occultation record, and an XML and a
  // PSV record without a place, skipped: four of every source.
  EXPECT_EQ(MessageTexts(),
            (std::vector<std::string>{"観測ファイルの 1 行は途中で切れているため、読み飛ばしました。\r\n3行目: " + a.substr(0, 79),
                                      "観測 7 件を読み込みます。\r\n"
                                      "(位置情報を持たないADES観測など、対応していない 4 件は読み飛ばしました)"}));
}

// A roving line whose next line is no roving second line, last in the file:
// the pair is dropped and its slot becomes the end record, zero but its time.
TEST_F(ObservationReaderTest, EndsWithAZeroRecordAfterADroppedPair)
{
  const std::string a = "     K16S99K  C2022 12 25.38496508 32 36.283+17 10 35.94         22.0 G      G96";
  const std::string b = "     K16S99K  C2022 12 25.39527308 32 35.635+17 10 37.27         21.7 G      G96";
  Observations o;
  ASSERT_EQ(ReadText(a + "\n" + a.substr(0, 14) + "V" + a.substr(15) + "\n" + b + "\n", o), 1);
  ObservationRecord end{};
  end.m_dJdUtc = -1.0;
  EXPECT_EQ(std::memcmp(&o[1], &end, sizeof end), 0);
}

} // namespace

namespace {

TEST(ObservationTextLines, ReadsPiecesOfEitherEncoding)
{
  const std::string dir = MakeTempDir("lines");
  const std::string text = "abc\r\n" + std::string(10, 'x') + "\n観測\n\r\n";
  std::string utf16, cp932;
  ASSERT_TRUE(Utf8ToUtf16Le(text, utf16, true));
  ASSERT_TRUE(Utf8ToCp932(text, cp932));
  const std::string pathUtf16 = WriteTestFile(dir, "u16.txt", utf16);
  const std::string pathCp932 = WriteTestFile(dir, "cp.txt", cp932);
  EXPECT_EQ(IsUtf16File(pathUtf16), 1);
  EXPECT_EQ(IsUtf16File(pathCp932), 0);
  EXPECT_EQ(IsUtf16File(dir + "none.txt"), -1);
  EXPECT_EQ(IsUtf16File(WriteTestFile(dir, "mark.txt", "\xFF\xFE")), 1);  // the mark and nothing else

  // Lines keep their line feed; a line longer than n - 1 characters comes in pieces.
  const std::vector<std::string> expected = {"abc\n", "xxxxxx", "xxxx\n", "観測\n", "\n"};
  for (const auto& [mode, path] : {std::pair{1, pathUtf16}, std::pair{0, pathCp932}}) {
    SCOPED_TRACE(mode);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<std::string> lines;
    std::string line;
    while (ReadTextLine(mode, line, 7, f))
      lines.push_back(line);
    std::fclose(f);
    EXPECT_EQ(lines, expected);  // the UTF-16 byte-order mark is not part of the first line
  }
  std::filesystem::remove_all(dir);
}

} // namespace
