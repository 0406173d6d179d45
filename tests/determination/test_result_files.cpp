// The result files of the orbit-determination view: the residual block of
// the report files, the one-line element layouts, the proposed file names,
// the solution file written and read back (bit for bit, refusals that leave
// the live solution alone), the report files in code page 932, and 2015 AB
// solved, saved and restored in a fresh view.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/mpeph_store.h"
#include "astro/time_scales.h"
#include "data/element_file.h"
#include "data/element_record.h"
#include "determination/element_text.h"
#include "determination/obs_loading.h"
#include "determination/residual_report.h"
#include "determination/result_files.h"
#include "determination/solution_file.h"
#include "engine/busy_state.h"
#include "engine/engine_parts.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text_util.h"
#include "tests/common/stepping_clock.h"
#include "tests/determination/determination_test_support.h"

namespace {

constexpr double kArcsec = M_PI / 180.0 / 3600.0;
constexpr double kDegR = M_PI / 180.0;

// count observations on 2015 Jan 1 + i days at 0.25 UTC, all used, "568".
void GiveObservations(CDeterminationDisplay& view, int count) {
  DetClass& det = *view.m_pDetClass;
  std::free(det.m_pOrbObs);
  det.m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(count + 1, sizeof(ObservationRecord)));
  for (int i = 0; i < count; ++i) {
    ObservationRecord& o = det.m_pOrbObs[i];
    o.m_dJdUtc = CalendarToJd(2015, 1, 1.25 + i);
    o.m_dJdTt = o.m_dJdUtc + 0.0008;
    std::strcpy(o.m_szStation, "568");
    o.m_chQuality = ' ';
    o.m_dWeight = 1.0;
  }
  det.m_pOrbObs[count].m_dJdUtc = -1.0;
  det.m_nObsCount = count;
}

ObservationRecord Obs(double raArcsec, double decArcsec, int rejected, int unknown = 0) {
  ObservationRecord o{};
  o.m_dResRa = raArcsec * kArcsec;
  o.m_dResDec = decArcsec * kArcsec;
  o.m_bRejected = static_cast<unsigned char>(rejected);
  o.m_nUnknownStation = unknown;
  return o;
}

TEST(ResidualCells, UsedRejectedLargeAndUnknown) {
  struct Case {
    ObservationRecord obs;
    const char* ra;
    const char* dec;
  };
  const Case cases[] = {
      {Obs(1.23, -0.56, 0), "  1.2+ ", " 0.6- "},
      {Obs(0.0, 0.0, 0), "  0.0  ", " 0.0  "},
      {Obs(-0.04, 0.04, 0), "  0.0  ", " 0.0  "},  // prints as 0.0: no sign
      {Obs(12.34, -3.0, 1), "(12.3+ ", " 3.0-)"},
      {Obs(1.5, 2.0, 1), " (1.5+ ", " 2.0+)"},
      {Obs(0.0, 0.0, 1), " (0.0+ ", " 0.0+)"},
      {Obs(99.949, 1.0, 0), " 99.9+ ", " 1.0+ "},
      // 99.95" in either coordinate: both in degrees.
      {Obs(99.951, 1.0, 0), " 0.03+ ", "0.00  "},
      {Obs(1.0, -180.0, 0), " 0.00  ", "0.05- "},
      {Obs(-99.951, 1.0, 1), "(0.03- ", "0.00 )"},
      {Obs(5.0, 5.0, 1, 1), "(  .   ", "  .  )"},
  };
  for (const Case& c : cases) {
    std::string ra, dec;
    FormatResidualCells(c.obs, ra, dec);
    EXPECT_EQ(ra, c.ra) << c.obs.m_dResRa / kArcsec;
    EXPECT_EQ(dec, c.dec) << c.obs.m_dResDec / kArcsec;
  }
}

TEST(ResidualBlock, HeadingByTheDatesOfTheUsedObservations) {
  CDeterminationDisplay view(false);
  GiveObservations(view, 3);
  ObservationRecord* obs = view.m_pDetClass->m_pOrbObs;
  struct Case {
    double first, last;  // UTC calendar days of 2015 (Jan 1 = 1)
    double mean;
    const char* heading;
  };
  const Case cases[] = {
      {-0.75, 3.75, 0.456, ">From 2 observations 2014 Dec. 30-2015 Jan. 3, mean residual 0\".46."},
      {3.25, 38.5, 1.995, ">From 2 observations 2015 Jan. 3-Feb. 7, mean residual 2\".00."},
      {3.25, 17.5, 12.3449, ">From 2 observations 2015 Jan. 3-17, mean residual 12\".34."},
      {3.25, 3.75, -1.0, ">From 2 observations 2015 Jan. 3-3, mean residual 0\".00."},
  };
  for (const Case& c : cases) {
    obs[0].m_dJdUtc = CalendarToJd(2015, 1, c.first);
    obs[2].m_dJdUtc = CalendarToJd(2015, 1, c.last);
    obs[1].m_bRejected = 1;  // between them, not counted
    view.m_session.Fit().m_dMeanResidual = c.mean;
    const std::string block = FormatResidualBlock(view, nullptr);
    EXPECT_EQ(block.substr(0, block.find('\n')), c.heading);
  }
  // No used observation: no dates to print.
  for (int i = 0; i < 3; ++i) obs[i].m_bRejected = 1;
  const std::string block = FormatResidualBlock(view, nullptr);
  EXPECT_EQ(block.substr(0, block.find('\n')), ">From 0 observations, mean residual 0\".00.");
}

TEST(ResidualBlock, ThreeColumnsDownThePageAndOneStation) {
  CDeterminationDisplay view(false);
  GiveObservations(view, 7);
  ObservationRecord* obs = view.m_pDetClass->m_pOrbObs;
  obs[1].m_dResRa = 1.23 * kArcsec;
  obs[1].m_dResDec = -0.56 * kArcsec;
  obs[4].m_chQuality = 'Y';
  std::strcpy(obs[4].m_szStation, "G96");
  obs[4].m_dJdUtc = CalendarToJd(2015, 1, 5.123454);
  const std::string all = FormatResidualBlock(view, nullptr);
  EXPECT_EQ(all.substr(all.find('\n') + 1),
            "150101 568  0.0   0.0    150104 568  0.0   0.0    150107 568  0.0   0.0   \n"
            "150102 568  1.2+  0.6-   150105 G96  0.0   0.0  Y\n"
            "150103 568  0.0   0.0    150106 568  0.0   0.0   \n");
  const std::string g96 = FormatResidualBlock(view, "G96");
  EXPECT_EQ(g96.substr(g96.find('\n') + 1), "2015 01 05.12345 G96  0.0   0.0  Y\n");
  EXPECT_EQ(FormatResidualBlock(view, "XXX").find('\n') + 1, FormatResidualBlock(view, "XXX").size());
  // One observation: one row of one cell, nothing read beyond the array.
  GiveObservations(view, 1);
  const std::string one = FormatResidualBlock(view, nullptr);
  EXPECT_EQ(one.substr(one.find('\n') + 1), "150101 568  0.0   0.0   \n");
}

TEST(ResidualBlock, NonGravitationalParametersFollowTheHeading) {
  CDeterminationDisplay view(false);
  GiveObservations(view, 2);
  EngineParts& engine = view.m_session.Parts();
  engine.context.m_settings.m_bNonGrav = 1;
  engine.context.m_settings.m_bNonGravA3 = 1;
  engine.context.m_state.m_el.m_dA1 = 1.5e-8;
  engine.context.m_state.m_el.m_dA2 = -2.5e-10;
  engine.context.m_state.m_el.m_dA3 = 3.0e-11;
  std::string block = FormatResidualBlock(view, "568");
  EXPECT_NE(block.find(", mean residual 0\".00.   Nongravitational\n"
                       "      parameters A1 = +1.5000, A2 = -0.025000, A3 = +0.003000.\n2015 01 01.25000"),
            std::string::npos)
      << block;
  engine.context.m_settings.m_nNonGravModel = 1;
  engine.context.m_settings.m_bNonGravA3 = 0;
  block = FormatResidualBlock(view, "568");
  EXPECT_NE(block.find("      parameters Y1 = +1.5000, Y2 = -0.025000.\n"
                       "      Sublimating molecules are CO or N2 using Yabushita's theory.\n"),
            std::string::npos)
      << block;
  // Radiation pressure: beta = A1 / k², A/M = A1 (au/day² in m/s²) / 4.54e-6 N/m² at 1 au.
  engine.context.m_settings.m_nNonGravModel = 3;
  engine.context.m_state.m_el.m_dA1 = 1e-10;
  engine.fit.m_bErrValid = 1;
  engine.fit.m_dErrA1 = 2e-11;
  const double perA1 = 1.495978707e11 / (86400.0 * 86400.0) / 4.53980733564685e-6;
  block = FormatResidualBlock(view, "568");
  EXPECT_NE(block.find("      parameter A1 = +0.010000.\n"
                       "      Solar radiation pressure, radial only (A2 = A3 = 0).\n" +
                       FormatC("      beta = %.3e, A/M = %.3e m^2/kg (assuming C_R = 1).\n",
                               1e-10 / (kGaussK * kGaussK), 1e-10 * perA1) +
                       FormatC("      A/M uncertainty +/- %.3e m^2/kg (A1 S/N = 5.0).\n", 2e-11 * perA1)),
            std::string::npos)
      << block;
}

// ---- one-line elements and names ----

ElementBlock Ellipse() {
  ElementBlock el{};
  el.m_dEpoch = CalendarToJd(2025, 11, 30.5);
  el.m_dT = el.m_dEpoch - 100.0;
  el.m_dQ = 1.2;
  el.m_dE = 0.4;
  el.m_dPeri = 10.0 * kDegR;
  el.m_dNode = 200.0 * kDegR;
  el.m_dIncl = 5.5 * kDegR;
  return el;
}

TEST(OneLineElements, PackedEpochs) {
  EXPECT_EQ(PackedEpoch(2025, 11, 30), "K25BU");
  EXPECT_EQ(PackedEpoch(2024, 3, 5), "K2435");
  EXPECT_EQ(PackedEpoch(1899, 12, 31), "I99CV");
}

// The decimal points stand where the catalogue's do, so every field lines up.
void SameDecimalPoints(const std::string& ours, const std::string& theirs, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    EXPECT_EQ(ours[i] == '.', theirs[i] == '.') << "column " << i + 1 << "\n" << ours << "\n" << theirs;
  }
}

TEST(OneLineElements, ReadBackByTheCatalogueReaders) {
  CDeterminationDisplay view(false);
  EngineParts& engine = view.m_session.Parts();
  engine.context.m_state.m_el = Ellipse();
  engine.context.m_state.m_bAsteroid = 1;
  engine.fit.m_bPerturbations = 1;
  const double a = 1.2 / 0.6, n = 0.01720209895 / std::pow(a, 1.5) / kDegR;
  const double m = 100.0 * n;  // degrees after 100 days
  // A line of each catalogue, when the reference data are there.
  std::string mpcorb, cometEls;
  const std::string mpcorbPath = TestDataPath("catalogues/skyfield_MPCORB.excerpt.DAT");
  const std::string cometPath = TestDataPath("catalogues/skyfield_CometEls.txt");
  if (!mpcorbPath.empty() && TestDataFileExists(mpcorbPath)) {
    const std::string text = ReadTestFile(mpcorbPath);
    mpcorb = text.substr(text.find("\n00001 ") + 1, 202);
  }
  if (!cometPath.empty() && TestDataFileExists(cometPath)) cometEls = ReadTestFile(cometPath).substr(0, 160);

  for (const char* desig : {"A0345       ", "     K15A00B"}) {
    view.m_strDesignation = desig;
    const std::string line = FormatMpcOneLine(view);
    ASSERT_EQ(line.size(), 203u);
    EXPECT_EQ(line.substr(0, 7), desig[0] == ' ' ? "K15A00B" : "A0345  ");
    EXPECT_EQ(line.substr(20, 5), "K25BU");
    // Blank magnitude columns: the catalogue reader's own layout test wants
    // H and G, so the line is read as a catalogue line directly.
    ElementRecord r;
    ParseElementLine(&r, line.substr(0, 202), 2);
    if (!mpcorb.empty()) SameDecimalPoints(line, mpcorb, 20, 103);
    EXPECT_NEAR(r.m_dM, m, 6e-6);
    EXPECT_NEAR(r.m_dPeri, 10.0, 6e-6);
    EXPECT_NEAR(r.m_dNode, 200.0, 6e-6);
    EXPECT_NEAR(r.m_dIncl, 5.5, 6e-6);
    EXPECT_NEAR(r.m_dE, 0.4, 6e-8);
    EXPECT_NEAR(r.m_dA, a, 6e-8);
    EXPECT_NEAR(r.m_dEpoch, CalendarToJd(2025, 11, 30.0), 1e-9);
    EXPECT_EQ(line.substr(81, 10), FormatC("%10.8f", n));  // degrees per day
  }

  // A comet, and a minor planet beyond e = 0.97: the comet layout.
  view.m_strDesignation = "    CK20F030";
  for (int asteroid : {0, 1}) {
    engine.context.m_state.m_bAsteroid = asteroid;
    engine.context.m_state.m_el.m_dE = 0.999191;
    engine.context.m_state.m_el.m_dQ = 0.294707;
    const std::string line = FormatMpcOneLine(view);
    ASSERT_EQ(line.size(), 169u);
    const std::string l = line.substr(0, 168);
    ASSERT_EQ(ElementLineLayout(l), 3) << l;
    if (!cometEls.empty()) SameDecimalPoints(l, cometEls, 12, 89);
    ElementRecord r;
    ParseElementLine(&r, l, 3);
    EXPECT_NEAR(r.m_dQ, 0.294707, 6e-7);
    EXPECT_NEAR(r.m_dE, 0.999191, 6e-7);
    EXPECT_NEAR(r.m_dT, std::floor(engine.context.m_state.m_el.m_dT * 1e4 + 0.5) / 1e4, 1e-4);
    EXPECT_EQ(l.substr(81, 8), "20251130");
  }
}

TEST(ResultFileNames, ProposedNames) {
  CDeterminationDisplay view(false);
  EngineParts& engine = view.m_session.Parts();
  engine.context.m_state.m_el.m_dEpoch = CalendarToJd(2024, 3, 5.5);
  std::tm today{};
  today.tm_year = 124;
  today.tm_mon = 6;
  today.tm_mday = 9;
  struct Case {
    const char* packed;
    int perturbations, nonGrav, model;
    const char* name;
  };
  const Case cases[] = {
      {"K24A01B", 1, 2 - 2, 0, "K24A01B_E20240305.IMP"},
      {"K24A01B", 1, 1, 2, "K24A01B_E20240305_C1.IMP"},
      {"K24A01B", 1, 1, 0, "K24A01B_E20240305_A1.IMP"},
      {"K24A01B", 1, 1, 1, "K24A01B_E20240305_Y1.IMP"},
      {"K24A01B", 1, 1, 3, "K24A01B_E20240305_S1.IMP"},
      {" K24A01B=K24A01C ", 1, 0, 0, "K24A01B=K24A01C_E20240305.IMP"},
      {"K24A 01B", 1, 1, 2, "--NAME--_E20240305.IMP"},
      {"K24/01B", 0, 0, 0, "--NAME--_D20240709.IMP"},
      {"", 0, 0, 0, "--NAME--_D20240709.IMP"},
      {"K24A01B", 0, 1, 2, "K24A01B_D20240709.IMP"},
  };
  for (const Case& c : cases) {
    view.m_strPackNames = c.packed;
    engine.fit.m_bPerturbations = c.perturbations;
    engine.context.m_settings.m_bNonGrav = c.nonGrav;
    engine.context.m_settings.m_nNonGravModel = c.model;
    EXPECT_EQ(DefaultResultFileName(view, today), c.name);
  }
}

// ---- the solution file ----

std::string Key(const std::string& text, const std::string& key) {
  const size_t at = text.find("\r\n" + key);
  if (at == std::string::npos) return {};
  return text.substr(at + 2, text.find("\r\n", at + 2) - at - 2);
}

class SolutionFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    m_dir = MakeTempDir("solution_file");
    EngineParts& engine = m_view.m_session.Parts();
    ElementBlock& el = engine.context.m_state.m_el;
    el = Ellipse();
    el.m_dT = 2460000.1 + 1.0 / 3.0;
    el.m_dQ = 0.1 + 0.2;
    el.m_dPeri = std::nextafter(M_PI, 4.0);
    el.m_dNode = 1e-300;
    el.m_dIncl = 2.0 / 3.0;
    el.m_dA1 = -1.234567890123e-9;
    engine.context.m_state.m_dStep = -0.0625;
    engine.context.m_state.m_bAsteroid = 1;
    engine.fit.m_bErrValid = 1;
    engine.fit.m_dErrT = 1.0 / 7.0;
    engine.fit.m_dErrA3 = 3e-12;
    engine.fit.m_dMeanResidual = 0.123456789;
    engine.fit.m_nUsedObs = 41;
    GiveObservations(m_view, 3);
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  std::string m_dir;
  HeadlessUiServices m_ui;
  ScopedUi m_scopedUi{m_ui};
  CDeterminationDisplay m_view{false};
};

TEST_F(SolutionFileTest, KeysInColumn14AndDoublesBitForBit) {
  const ElementBlock& el = m_view.m_session.Context().m_state.m_el;
  const std::string text = FormatSolutionFileText(m_view, m_view.m_session.Context().m_state);
  ForEachLine(text, [](std::string_view line) {
    if (!line.empty() && line[0] != '#' && line.find('=') != std::string_view::npos) {
      EXPECT_EQ(line.find('='), 13u) << line;
    }
  });
  EXPECT_EQ(text.substr(0, text.find("\r\n")), "# Tessarune 軌道要素(再現用)");
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
  EXPECT_EQ(Key(text, "Daystep"), "Daystep      = -0.0625   # 積分間隔(日)");
  EXPECT_EQ(Key(text, "Peri "), FormatC("Peri         = 3.1415926535897936   # %.10f 度", 180.0));
  EXPECT_NE(Key(text, "# a"), "");
  EXPECT_NE(Key(text, "# M"), "");

  SolutionFileRecord rec;
  ParseSolutionFileText(text, rec);
  const double pairs[][2] = {{rec.epoch, el.m_dEpoch}, {rec.T, el.m_dT},       {rec.q, el.m_dQ},
                             {rec.e, el.m_dE},         {rec.peri, el.m_dPeri}, {rec.node, el.m_dNode},
                             {rec.incl, el.m_dIncl},   {rec.A[0], el.m_dA1},   {rec.step, -0.0625},
                             {rec.errors[0], 1.0 / 7.0}, {rec.errors[11], 3e-12}};
  for (const auto& p : pairs) EXPECT_EQ(std::memcmp(&p[0], &p[1], sizeof(double)), 0) << p[0] << " " << p[1];
  EXPECT_EQ(rec.errValid, 1);
  EXPECT_EQ(rec.mpOrbit, 1);
  EXPECT_EQ(rec.flags, "...");

  // e = 0.98: a is -1 and there is no mean anomaly.
  m_view.m_session.Context().m_state.m_el.m_dE = 0.98;
  const std::string near = FormatSolutionFileText(m_view, m_view.m_session.Context().m_state);
  EXPECT_EQ(Key(near, "# a"), "# a          = -1   # AU (q/(1-e) から求まる従属量)");
  EXPECT_EQ(Key(near, "# M"), "");
}

// The coarse perturber code names the asteroid set only when the asteroid
// store is loaded.
TEST_F(SolutionFileTest, CoarsePerturberCodeBySetAndStore) {
  EngineParts& engine = m_view.m_session.Parts();
  engine.fit.m_bPerturbations = 1;
  MpephStore& store = GetPerturberTable();
  const int loadedBefore = store.m_bLoaded;
  const char* const codes[] = {"M-P", "M-Pv", "M-Pc", "M-Pp", "M-Pe", "M-Ph", "M-Pv+", "M-P"};
  for (int loaded : {1, 0}) {
    store.m_bLoaded = loaded;
    for (int set = 0; set < 8; ++set) {
      engine.context.m_settings.m_nAsteroidSet = set;
      const std::string line = Key(FormatSolutionFileText(m_view, engine.context.m_state), "PertCoarse");
      EXPECT_EQ(line.substr(0, line.find("   #")), std::string("PertCoarse   = ") + (loaded ? codes[set] : "M-P"))
          << "set " << set << " loaded " << loaded;
    }
  }
  store.m_bLoaded = loadedBefore;
}

TEST_F(SolutionFileTest, FlagsAndWeightsLines) {
  GiveObservations(m_view, 80);
  ObservationRecord* obs = m_view.m_pDetClass->m_pOrbObs;
  obs[0].m_nUnknownStation = 1;
  obs[0].m_bRejected = obs[0].m_bByHand = 1;  // the unknown station wins
  obs[1].m_bByHand = obs[1].m_bRejected = 1;
  obs[2].m_bRejected = 1;
  for (int i = 10; i < 22; ++i) obs[i].m_dWeight = 0.5 + i;
  const std::string text = FormatSolutionFileText(m_view, m_view.m_session.Context().m_state);
  EXPECT_NE(text.find("ObsCount     = 80   # 除外1 手動除外1 コード不明1\r\n"
                      "ObsFlags     = XFR" + std::string(77, '.') + "\r\nObsFlags     = \r\n"
                      "ObsWeights   = 10:10.5 11:11.5 12:12.5 13:13.5 14:14.5 15:15.5 16:16.5 17:17.5 18:18.5 19:19.5\r\n"
                      "ObsWeights   = 20:20.5 21:21.5\r\n"),
            std::string::npos)
      << text;
  SolutionFileRecord rec;
  ParseSolutionFileText(text, rec);
  EXPECT_EQ(rec.flags.size(), 80u);
}

TEST_F(SolutionFileTest, BatchFileNotesAndDropFit) {
  const std::string path = m_dir + "batch.IMP";
  ASSERT_TRUE(WriteSolutionFileForBatch(m_view, path, m_view.m_session.Context().m_state, "first\r\nsecond\n", 1));
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(path, bytes));
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(bytes.substr(3, 43), "# first\r\n# second\r\n# Tessarune 軌道要素");
  for (const char* gone : {"MeanResidual", "UsedObs", "ErrValid", "ErrT ", "ErrA3"})
    EXPECT_EQ(bytes.find(gone), std::string::npos) << gone;
  // The valid errors leave two empty lines in a row where they stood.
  EXPECT_NE(bytes.find("\")\r\n\r\n\r\nObsCount"), std::string::npos);
  const std::string full = SolutionFileTextForBatch(m_view, m_view.m_session.Context().m_state, "", 0);
  EXPECT_NE(full.find("MeanResidual = 0.123456789"), std::string::npos);
  EXPECT_FALSE(WriteSolutionFileForBatch(m_view, m_dir + "no/such/folder.IMP", m_view.m_session.Context().m_state, "",
      0));
}

TEST_F(SolutionFileTest, ParsingRules) {
  struct Case {
    const char* text;
    int keys;
  };
  const Case cases[] = {
      {"# T = 5\r\n", 0},
      {"  # T = 5\n", 0},       // an indented "#" is an unknown key
      {"t = 5\nEPOCH = 1\n", 0},  // keys are case-sensitive
      {"no equals sign\n", 0},
      {"\xEF\xBB\xBFT = 5   # comment\r\n", 1},
      {"T=5\nT = 6\n", 2},
  };
  for (const Case& c : cases) {
    SolutionFileRecord rec;
    ParseSolutionFileText(c.text, rec);
    EXPECT_EQ(rec.keys, c.keys) << c.text;
  }
  SolutionFileRecord rec;
  ParseSolutionFileText("T=5\nT = 6  # later wins\nq = .5x\ne = abc\nObsFlags = ..\nObsFlags = R\nObsWeights = 1:2\n", rec);
  EXPECT_EQ(rec.T, 6.0);
  EXPECT_EQ(rec.q, 0.5);
  EXPECT_TRUE(rec.hasQ);
  EXPECT_FALSE(rec.hasE);  // no number: not an eccentricity of 0
  EXPECT_EQ(rec.flags, "..R");
  EXPECT_EQ(rec.weights, " 1:2");
}

// Files the loader refuses: each leaves the elements, flags and weights as they were.
TEST_F(SolutionFileTest, RefusedFilesChangeNothing) {
  EngineParts& engine = m_view.m_session.Parts();
  const std::string good = FormatSolutionFileText(m_view, engine.context.m_state);
  ObservationRecord* obs = m_view.m_pDetClass->m_pOrbObs;
  obs[1].m_bRejected = 1;
  obs[2].m_dWeight = 3.0;
  const ElementBlock before = engine.context.m_state.m_el;
  const int stateBefore = engine.fit.m_nCalcState = kCalcImprovedPerturbed;

  auto write = [&](const std::string& name, const std::string& bytes) {
    EXPECT_TRUE(WriteFileAtomic(m_dir + name, bytes));
    return m_dir + name;
  };
  const std::string cut = good.substr(0, good.find("Incl "));
  const auto withEpoch = [&](const std::string& value) {
    return good.substr(0, good.find("\r\nEpoch ")) + "\r\nEpoch = " + value + good.substr(good.find("\r\nT "));
  };
  // The good file with one value replaced; a line's 1-based number and text.
  const auto withValue = [](std::string text, const std::string& key, const std::string& value) {
    const size_t at = text.find("\r\n" + key + " ") + 2;
    const size_t from = text.find('=', at) + 2, to = text.find_first_of(" \r", from);
    return text.replace(from, to - from, value);
  };
  const auto lineOf = [](const std::string& text, const std::string& start) {
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + text.find("\n" + start), '\n') + 1);
  };
  const auto lineAt = [](const std::string& text, const std::string& start) {
    const size_t at = text.find("\n" + start) + 1;
    return text.substr(at, text.find('\r', at) - at);
  };
  const std::string letters = withValue(withValue(good, "Incl", "0.0959931O885968812"), "RejectOld", "6x");
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {m_dir + "missing.IMP", kMsgSolutionOpenFailed},
      {write("empty.IMP", ""), kMsgSolutionBadSize},
      {write("big.IMP", std::string(5 << 20, '#')), kMsgSolutionBadSize},
      {write("comments.IMP", "# only\r\n# comments\r\nUnknown = 1\r\n"), kMsgSolutionNothingKnown},
      {write("obs.IMP", ObsLine("     K15A00B", "2015 01 03.12345", "18.5", "568") + "\n"), kMsgSolutionNothingKnown},
      {write("cut.IMP", cut), "(ない値: Incl)"},
      {write("badq.IMP", good.substr(0, good.find("\r\nq ")) + "\r\nq = -1" + good.substr(good.find("\r\ne "))),
       "(正しくない値: q)"},
      // Epochs no calendar date stands for.
      {write("epoch1e300.IMP", withEpoch("1e300")), "(正しくない値: Epoch)"},
      {write("epoch1e18.IMP", withEpoch("1e18")), "(正しくない値: Epoch)"},
      {write("epochlow.IMP", withEpoch("-1.5e8")), "(正しくない値: Epoch)"},
      {write("exact.IMP", std::string(kSolutionFileMaxBytes, '#')), kMsgSolutionNothingKnown},
      // Cut inside a value: "Incl = 0.66666..." still reads as a number.
      {write("cutvalue.IMP", good.substr(0, good.find("Incl ") + 20)), "(最後の行が改行で終わっていません)"},
      {write("cutflags.IMP", good.substr(0, good.find("ObsFlags")) + "ObsFlags     = ..\r\n"),
       "(観測の状態が 3 個のうち 2 個しかありません)"},
      // A letter inside a value would end its number early and give another orbit or setting.
      {write("letters.IMP", letters), "再現用ファイルの 2 行は、値に数でない文字があるため、読み込みませんでした。\r\n" +
                                          std::to_string(lineOf(letters, "Incl ")) + "行目: " + lineAt(letters, "Incl ")},
  };
  for (const Case& c : cases) {
    m_ui.m_messages.clear();
    EXPECT_EQ(LoadSolutionFile(m_view, c.path), -1) << c.path;
    ASSERT_EQ(m_ui.m_messages.size(), 1u) << c.path;
    EXPECT_NE(m_ui.m_messages[0].text.find(c.message), std::string::npos) << m_ui.m_messages[0].text;
    EXPECT_EQ(std::memcmp(&engine.context.m_state.m_el, &before, sizeof before), 0) << c.path;
    EXPECT_EQ(engine.fit.m_nCalcState, stateBefore);
    EXPECT_EQ(obs[1].m_bRejected, 1);
    EXPECT_EQ(obs[2].m_dWeight, 3.0);
  }
  // Without observations: -1 and no message.
  m_ui.m_messages.clear();
  CDeterminationDisplay empty(false);
  EXPECT_EQ(LoadSolutionFile(empty, write("good.IMP", "\xEF\xBB\xBF" + good)), -1);
  EXPECT_TRUE(m_ui.m_messages.empty());
}

// Every file the writer makes reads as whole, whatever its observations'
// count (none, a full flags line and an empty one after it, one more),
// weights, batch form or line ends; a cut at a line's end before the
// observations' states is loaded with a warning, not refused.
TEST_F(SolutionFileTest, WrittenFilesReadWholeAndAFileWithoutItsEndIsFlagged) {
  for (const int count : {0, 3, 80, 81}) {
    GiveObservations(m_view, count);
    if (count > 2) m_view.m_pDetClass->m_pOrbObs[2].m_dWeight = 2.5;
    for (const int dropFit : {0, 1}) {
      std::string text = SolutionFileTextForBatch(m_view, m_view.m_session.Context().m_state, "note", dropFit);
      for (const bool lfOnly : {false, true}) {
        if (lfOnly) std::erase(text, '\r');
        SolutionFileRecord rec;
        ParseSolutionFileText("\xEF\xBB\xBF" + text, rec);
        EXPECT_EQ(SolutionFileCutReason(rec), "") << count << " " << dropFit << " " << lfOnly;
        EXPECT_TRUE(rec.hasObsCount);
        EXPECT_TRUE(rec.badNumbers.empty()) << rec.badNumbers.front().second;
      }
    }
  }
  GiveObservations(m_view, 3);
  const std::string good = FormatSolutionFileText(m_view, m_view.m_session.Context().m_state);
  const std::string path = m_dir + "noend.IMP";
  ASSERT_TRUE(WriteFileAtomic(path, good.substr(0, good.find("ObsCount"))));
  EXPECT_NE(LoadSolutionFile(m_view, path), -1);
  ASSERT_FALSE(m_ui.m_messages.empty());
  EXPECT_NE(m_ui.m_messages[0].text.find("観測の状態(ObsCount)がありません"), std::string::npos) << m_ui.m_messages[0].text;
}

// A state the writer never writes (a hand-typed "r", a "?") keeps its
// observation out of the fit and is named, file and observation, in a
// message and in the log; the next save writes it as rejected.
TEST_F(SolutionFileTest, AnUnknownObservationStateKeepsItsObservationOut) {
  GiveObservations(m_view, 5);
  const std::string good = FormatSolutionFileText(m_view, m_view.m_session.Context().m_state);
  const size_t at = good.find("ObsFlags     = ") + 15;
  const std::string path = m_dir + "typed.IMP";
  ASSERT_TRUE(WriteFileAtomic(path, std::string(good).replace(at, 5, "R.r?F")));
  m_ui.m_messages.clear();
  EXPECT_NE(LoadSolutionFile(m_view, path), -1);
  const ObservationRecord* obs = m_view.m_pDetClass->m_pOrbObs;
  const int rejected[5] = {1, 0, 1, 1, 1}, byHand[5] = {0, 0, 0, 0, 1};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(obs[i].m_bRejected, rejected[i]) << i;
    EXPECT_EQ(obs[i].m_bByHand, byHand[i]) << i;
    EXPECT_EQ(obs[i].m_nUnknownStation, 0) << i;
  }
  const std::string said = "再現用ファイル typed.IMP の観測の状態(ObsFlags)に X, F, R, . のどれでもない文字があるため、"
                           "その観測 2 個は除外して読み込みました。\r\n(観測 3 \"r\"、観測 4 \"?\")";
  ASSERT_FALSE(m_ui.m_messages.empty());
  EXPECT_EQ(m_ui.m_messages[0].text, said);
  EXPECT_NE(m_view.m_strCalcLog.find(said), std::string::npos) << m_view.m_strCalcLog;
  EXPECT_EQ(Key(FormatSolutionFileText(m_view, m_view.m_session.Context().m_state), "ObsFlags"), "ObsFlags     = R.RRF");
}

// Each state the file gives, over an observation whose station the list holds
// and over one whose station it lacks (no place to observe from): a station
// the list lacks keeps its observation out whatever the file says, and only
// the "." ones it overrules are counted in the log; a station the list has
// gained since the save still comes back as the file's "X" (the saved
// solution did not use it).
TEST_F(SolutionFileTest, EachStateOverAListedAndAnUnlistedStation) {
  struct Case {
    char state;
    bool listed;
    int unknown, rejected, byHand;
  };
  const Case cases[] = {
      {'.', true, 0, 0, 0},  {'R', true, 0, 1, 0},  {'F', true, 0, 1, 1},  {'X', true, 1, 1, 0},
      {'.', false, 1, 1, 0}, {'R', false, 1, 1, 0}, {'F', false, 1, 1, 1}, {'X', false, 1, 1, 0},
  };
  constexpr int n = static_cast<int>(std::size(cases));
  GiveObservations(m_view, n);
  std::string good = FormatSolutionFileText(m_view, m_view.m_session.Context().m_state);
  const size_t at = good.find("ObsFlags     = ") + 15;
  for (int i = 0; i < n; ++i) good[at + static_cast<size_t>(i)] = cases[i].state;
  const std::string path = m_dir + "stations.IMP";
  ASSERT_TRUE(WriteFileAtomic(path, good));
  ObservationRecord* obs = m_view.m_pDetClass->m_pOrbObs;
  for (int i = 0; i < n; ++i) {
    if (cases[i].listed) continue;
    obs[i].m_dLongitude = -1.0;  // as the reader leaves a station the list lacks
    obs[i].m_dSun[0] = obs[i].m_dSun[1] = obs[i].m_dSun[2] = -1.0;
  }
  ASSERT_NE(LoadSolutionFile(m_view, path), -1) << m_view.m_strCalcLog;
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(testing::Message() << "'" << cases[i].state << "' " << (cases[i].listed ? "listed" : "unlisted"));
    EXPECT_EQ(obs[i].m_nUnknownStation, cases[i].unknown);
    EXPECT_EQ(obs[i].m_bRejected, cases[i].rejected);
    EXPECT_EQ(obs[i].m_bByHand, cases[i].byHand);
  }
  EXPECT_NE(m_view.m_strCalcLog.find("観測所リストにない観測所の観測 1 個は、ファイルの状態によらず除外しました。"),
            std::string::npos)
      << m_view.m_strCalcLog;
  EXPECT_EQ(Key(FormatSolutionFileText(m_view, m_view.m_session.Context().m_state), "ObsFlags"),
            "ObsFlags     = .RFXXXXX");
}

// The fixed-e switch and field after a load, from a file solved with e held,
// one solved with e free and a hand-made one without the key, over a view
// with the box on (another e in the field) or off: the file's switch wins,
// a file without one leaves the box, and a box left on holds the file's e
// to the bit.
TEST_F(SolutionFileTest, FixedEccentricityBoxFollowsTheFileOrStays) {
  const std::string text = FormatSolutionFileText(m_view, m_view.m_session.Context().m_state);
  const double e = m_view.m_session.Context().m_state.m_el.m_dE;
  const size_t key = text.find("FixEcc       = 0");
  ASSERT_NE(key, std::string::npos);
  const size_t lineEnd = text.find("\r\n", key) + 2;
  struct Case {
    const char* file;  // "1", "0", or nullptr for no key
    int boxBefore, boxAfter;
  };
  const Case cases[] = {{"1", 0, 1}, {"1", 1, 1}, {"0", 1, 0}, {"0", 0, 0}, {nullptr, 1, 1}, {nullptr, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.file ? c.file : "no key") << ", box " << c.boxBefore);
    std::string file = text;
    if (c.file)
      file[key + 15] = c.file[0];
    else
      file.erase(key, lineEnd - key);
    const std::string path = m_dir + "fixed_e.IMP";
    ASSERT_TRUE(WriteFileAtomic(path, file));
    m_view.m_pDetClass->m_bFixEcc = c.boxBefore;
    m_view.SetCheck(kIdFixECheck, c.boxBefore);
    m_view.SetFixedEccentricityText("0.29");
    ASSERT_NE(LoadSolutionFile(m_view, path), -1) << m_view.m_strCalcLog;
    EXPECT_EQ(m_view.m_pDetClass->m_bFixEcc, c.boxAfter);
    EXPECT_EQ(m_view.IsChecked(kIdFixECheck), c.boxAfter);
    if (c.boxAfter) {
      double field = 0;
      ASSERT_TRUE(ParseDouble(m_view.FixedEccentricityText(), field)) << m_view.FixedEccentricityText();
      EXPECT_EQ(field, e);
    }
  }
}

// ---- report files ----

TEST_F(SolutionFileTest, ReportFilesInCodePage932WithCrLf) {
  EngineParts& engine = m_view.m_session.Parts();
  engine.fit.m_nCalcState = kCalcImprovedPerturbed;
  engine.fit.m_bPerturbations = 1;
  m_view.m_strObjectName = "テスト彗星 ✓";  // the check mark has no code in code page 932
  m_view.m_strElementBlockFile = "\nBLOCK\n\n";
  m_view.m_strDesignation = "     K15A00B";
  const std::string path = m_dir + "report.txt";
  ASSERT_TRUE(WriteFileAtomic(path, "old report"));
  for (int format : {kResultMpc8Line, kResultStationCheck, kResultMpc1Line}) {
    std::string error;
    ASSERT_TRUE(WriteResultFile(m_view, path, format, "568", &error)) << error;
    std::string bytes, utf8;
    ASSERT_TRUE(ReadWholeFile(path, bytes));
    ASSERT_TRUE(Cp932ToUtf8(bytes, utf8));
    std::string expected = format == kResultMpc1Line
                               ? FormatMpcOneLine(m_view)
                               : FormatMpcElements(m_view, engine.context.m_state.m_el,
                                                   format == kResultMpc8Line ? kReportFileFull : kReportFileStation) +
                                     FormatResidualBlock(m_view, format == kResultMpc8Line ? nullptr : "568");
    for (size_t p = 0; (p = expected.find('\n', p)) != std::string::npos; p += 2) expected.insert(p, "\r");
    const size_t mark = expected.find("✓");
    if (mark != std::string::npos) expected.replace(mark, std::strlen("✓"), "?");
    EXPECT_EQ(utf8, expected) << format;
  }
  // A file that cannot be written: refused with the reason, the old file kept.
  const std::string folder = m_dir + "folder.txt";
  std::filesystem::create_directory(folder);
  std::string error;
  EXPECT_FALSE(WriteResultFile(m_view, folder, kResultSolution, "", &error));
  EXPECT_EQ(error.rfind(kMsgResultNotCreated, 0), 0u) << error;
  EXPECT_TRUE(FolderExists(folder));
}

// ---- 2015 AB solved, saved, and restored in a fresh view ----

class SolutionRoundTripTest : public DeterminationTest {
protected:
  // 2015 AB opened as a user opens it, improved with perturbations until it converges.
  void Solve2015AB(const std::string& path) {
    CDeterminationDisplay& view = *m_view;
    view.SetItemText(kIdStepCombo, kStepAutomatic);
    OpenObsFile(view, File("2015AB.obs", ObservationLinesBetween(ReadTestFile(path), 1960, 2060)));
    ASSERT_TRUE(PickAndDetermine(view, CalendarToJd(2015, 1, 1), CalendarToJd(2015, 2, 28)));
    ASSERT_EQ(ImproveTwoBody(view, 20), 0);
    ASSERT_EQ(ImproveToConvergence(view, 30), 0) << view.m_session.Context().m_strMessage;
  }
};

// A solution found without perturbations comes back as the orbit it was:
// measured from the file's epoch in the planets' field, 2015 AB's two-body
// orbit was 782" off the observations it fitted at 2.1".
TEST_F(SolutionRoundTripTest, ATwoBodySolutionIsMeasuredWithoutThePlanets) {
  TSR_REQUIRE_DATA(path, "obs/mpc80/orbfit_2015AB.obs");
  const std::string obsFile = File("2015AB.obs", ObservationLinesBetween(ReadTestFile(path), 1960, 2060));
  CDeterminationDisplay& view = *m_view;
  EngineParts& engine = view.m_session.Parts();
  OpenObsFile(view, obsFile);
  ASSERT_EQ(engine.fit.m_bPerturbations, 0);
  ASSERT_TRUE(PickAndDetermine(view, CalendarToJd(2015, 1, 1), CalendarToJd(2015, 2, 28)));
  ASSERT_EQ(ImproveTwoBody(view, 20), 0);
  const std::string saved = s_dir + "2015AB_two_body_EX.IMP";
  std::string error;
  ASSERT_TRUE(WriteResultFile(view, saved, kResultSolution, "", &error)) << error;
  const ElementBlock el = engine.context.m_state.m_el;
  // The next step measures the saved orbit before it corrects it.
  ASSERT_EQ(ImprovementStep(view), 0);
  const double mean = engine.fit.m_dMeanResidual;
  const int used = engine.fit.m_nUsedObs, count = view.m_pDetClass->m_nObsCount;
  std::vector<double> residuals;
  for (int i = 0; i < count; ++i)
    residuals.insert(residuals.end(), {view.m_pDetClass->m_pOrbObs[i].m_dResRa, view.m_pDetClass->m_pOrbObs[i].m_dResDec});
  m_view.reset();

  m_view = std::make_unique<CDeterminationDisplay>();
  CDeterminationDisplay& fresh = *m_view;
  OpenObsFile(fresh, obsFile);
  m_ui.m_messages.clear();
  ASSERT_EQ(LoadSolutionFile(fresh, saved), 0) << fresh.m_strCalcLog;
  EXPECT_TRUE(m_ui.m_messages.empty());
  const EngineParts& back = fresh.m_session.Parts();
  EXPECT_EQ(back.fit.m_bPerturbations, 0);
  EXPECT_EQ(back.fit.m_nCalcState, kCalcImprovedTwoBody);
  const ElementBlock& el2 = back.context.m_state.m_el;
  for (const auto& [a, b] : {std::pair{el.m_dEpoch, el2.m_dEpoch}, {el.m_dT, el2.m_dT}, {el.m_dQ, el2.m_dQ},
                             {el.m_dE, el2.m_dE}, {el.m_dPeri, el2.m_dPeri}, {el.m_dNode, el2.m_dNode},
                             {el.m_dIncl, el2.m_dIncl}})
    EXPECT_EQ(a, b);
  constexpr double kArcsecTolerance = 1e-6;
  EXPECT_NEAR(back.fit.m_dMeanResidual, mean, kArcsecTolerance);
  EXPECT_EQ(back.fit.m_nUsedObs, used);
  const ObservationRecord* obs = fresh.m_pDetClass->m_pOrbObs;
  for (int i = 0; i < count; ++i) {
    EXPECT_NEAR(obs[i].m_dResRa * kArcsecPerRad, residuals[2 * i] * kArcsecPerRad, kArcsecTolerance) << i;
    EXPECT_NEAR(obs[i].m_dResDec * kArcsecPerRad, residuals[2 * i + 1] * kArcsecPerRad, kArcsecTolerance) << i;
  }
  EXPECT_NE(fresh.m_strCalcLog.find(" のまま残差を計算します"), std::string::npos) << fresh.m_strCalcLog;
}

TEST_F(SolutionRoundTripTest, Asteroid2015ABComesBackDigitForDigit) {
  TSR_REQUIRE_DATA(path, "obs/mpc80/orbfit_2015AB.obs");
  const std::string obsFile = File("2015AB.obs", ObservationLinesBetween(ReadTestFile(path), 1960, 2060));
  CDeterminationDisplay& view = *m_view;
  EngineParts& engine = view.m_session.Parts();
  view.SetItemText(kIdStepCombo, kStepAutomatic);
  OpenObsFile(view, obsFile);
  ASSERT_TRUE(PickAndDetermine(view, CalendarToJd(2015, 1, 1), CalendarToJd(2015, 2, 28)));
  ASSERT_EQ(ImproveTwoBody(view, 20), 0);
  ASSERT_EQ(ImproveToConvergence(view, 30), 0) << engine.context.m_strMessage;
  ASSERT_TRUE(CanSaveResults(view));
  EXPECT_NE(view.GetItemText(kIdResultEdit).find("軌道分類: アモール群(地球接近小惑星)"), std::string::npos);
  // A weight and a rejection by hand travel with the file.
  ObservationRecord* obs = view.m_pDetClass->m_pOrbObs;
  obs[3].m_dWeight = 2.5;
  obs[5].m_bRejected = obs[5].m_bByHand = 1;
  ASSERT_EQ(ImprovementStep(view, 0), 0);

  const std::string saved = s_dir + "2015AB_EX.IMP";
  std::string error;
  ASSERT_TRUE(WriteResultFile(view, saved, kResultSolution, "", &error)) << error;
  const ElementBlock el = engine.context.m_state.m_el;
  const double mean = engine.fit.m_dMeanResidual;
  const int used = engine.fit.m_nUsedObs, count = view.m_pDetClass->m_nObsCount;
  std::vector<double> residuals;
  for (int i = 0; i < count; ++i) residuals.insert(residuals.end(), {obs[i].m_dResRa, obs[i].m_dResDec});
  const std::string report = view.GetItemText(kIdResultEdit);
  m_view.reset();

  // A new view on the same observations.
  m_view = std::make_unique<CDeterminationDisplay>();
  CDeterminationDisplay& fresh = *m_view;
  fresh.SetItemText(kIdStepCombo, kStepAutomatic);
  OpenObsFile(fresh, obsFile);
  ASSERT_EQ(fresh.m_pDetClass->m_nObsCount, count);
  m_ui.m_messages.clear();
  ASSERT_EQ(LoadSolutionFile(fresh, saved), 0) << fresh.m_session.Context().m_strMessage;
  EXPECT_TRUE(m_ui.m_messages.empty());
  const EngineParts& back = fresh.m_session.Parts();
  const ElementBlock& el2 = back.context.m_state.m_el;
  const double pairs[][2] = {{el.m_dEpoch, el2.m_dEpoch}, {el.m_dT, el2.m_dT},       {el.m_dQ, el2.m_dQ},
                             {el.m_dE, el2.m_dE},         {el.m_dPeri, el2.m_dPeri}, {el.m_dNode, el2.m_dNode},
                             {el.m_dIncl, el2.m_dIncl}};
  for (const auto& p : pairs) EXPECT_EQ(std::memcmp(&p[0], &p[1], sizeof(double)), 0) << p[0] << " " << p[1];
  EXPECT_EQ(back.fit.m_dMeanResidual, mean);
  EXPECT_EQ(back.fit.m_nUsedObs, used);
  EXPECT_EQ(back.fit.m_nCalcState, kCalcImprovedPerturbed);
  const ObservationRecord* obs2 = fresh.m_pDetClass->m_pOrbObs;
  EXPECT_EQ(obs2[3].m_dWeight, 2.5);
  EXPECT_TRUE(obs2[5].m_bByHand && obs2[5].m_bRejected);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(obs2[i].m_dResRa, residuals[2 * i]) << i;
    EXPECT_EQ(obs2[i].m_dResDec, residuals[2 * i + 1]) << i;
  }
  // The report: the same but for what the covariance gives (1/a's sigma, the P line).
  auto withoutCovariance = [](const std::string& text) {
    std::string out;
    ForEachLine(text, [&](std::string_view line) {
      if (line.rfind("1/a = ", 0) != 0 && line.rfind("P = ", 0) != 0) out += std::string(line) + "\n";
    });
    return out;
  };
  EXPECT_EQ(withoutCovariance(fresh.GetItemText(kIdResultEdit)), withoutCovariance(report));
  EXPECT_NE(fresh.m_strCalcLog.find("再現用ファイルを読み込みました: 2015AB_EX.IMP"), std::string::npos);

  // The same file with formal errors added, and with its epoch shifted or
  // with flags for only the first three observations. The load measures the orbit at the standard epoch it
  // had; the file's formal errors are shown only when that lies within 0.01
  // day of the file's epoch. Observations beyond the file's flags keep theirs,
  // and a message says the counts differ.
  std::string file;
  ASSERT_TRUE(ReadWholeFile(saved, file));
  file += "ErrValid     = 1\r\nErrT         = 0.25\r\nErrq         = 1e-07\r\n";
  const size_t epochAt = file.find("\r\nEpoch        = ") + 2;
  ASSERT_NE(epochAt, std::string::npos + 2);
  const size_t epochEnd = file.find("\r\n", epochAt);
  auto withEpoch = [&](double shift) {
    std::string text = file;
    text.replace(epochAt, epochEnd - epochAt, FormatC("Epoch        = %.17g", el.m_dEpoch + shift));
    return text;
  };
  // A whole file written for three observations: its count says so too (a
  // count above the flags it holds marks a file cut short, refused).
  std::string fewFlags;
  ForEachLine(file, [&](std::string_view line) {
    if (line.rfind("ObsCount", 0) == 0) fewFlags += "ObsCount     = 3\r\n";
    else if (line.rfind("ObsFlags", 0) != 0) fewFlags += std::string(line) + "\r\n";
    else if (line.find("= ") + 2 < line.size()) fewFlags += "ObsFlags     = R..\r\n";
  });
  struct Variant {
    const char* what;
    std::string text;
    bool errorsShown;
    bool flagsCut;
  };
  const Variant variants[] = {
      {"epoch 0.005 day later", withEpoch(0.005), true, false},
      {"epoch 0.02 day later", withEpoch(0.02), false, false},
      {"three flags", fewFlags, true, true},
  };
  const int fileFlag = obs2[count - 2].m_bRejected;
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.what);
    ObservationRecord* obs3 = fresh.m_pDetClass->m_pOrbObs;
    obs3[count - 1].m_bRejected = obs3[count - 1].m_bByHand = 1;
    obs3[count - 2].m_bRejected = 1;
    fresh.ClearCalcLog();
    m_ui.m_messages.clear();
    const std::string variant = s_dir + "2015AB_variant.IMP";
    ASSERT_TRUE(WriteFileAtomic(variant, v.text));
    ASSERT_EQ(LoadSolutionFile(fresh, variant), 0) << fresh.m_strCalcLog;
    EXPECT_EQ(back.context.m_state.m_el.m_dEpoch, el.m_dEpoch);
    EXPECT_EQ(back.fit.m_bErrValid, v.errorsShown ? 1 : 0);
    if (v.errorsShown) {
      EXPECT_EQ(back.fit.m_dErrT, 0.25);
      EXPECT_EQ(back.fit.m_dErrQ, 1e-7);
    }
    EXPECT_EQ(fresh.m_strCalcLog.find("へ移動したため、ファイルの軌道要素の平均誤差は表示しません。") == std::string::npos,
              v.errorsShown)
        << fresh.m_strCalcLog;
    if (v.flagsCut) {
      EXPECT_EQ(obs3[0].m_bRejected, 1);
      EXPECT_EQ(obs3[1].m_bRejected + obs3[2].m_bRejected, 0);
      EXPECT_TRUE(obs3[count - 1].m_bRejected && obs3[count - 1].m_bByHand);
      EXPECT_EQ(obs3[count - 2].m_bRejected, 1);
      ASSERT_EQ(m_ui.m_messages.size(), 1u);
      EXPECT_EQ(m_ui.m_messages[0].text.rfind(FormatC("観測の数が合いません(ファイル 3 個、いま読み込んでいる観測 %d 個)。",
                                                      count),
                                              0),
                0u)
          << m_ui.m_messages[0].text;
    } else {
      EXPECT_TRUE(m_ui.m_messages.empty());
      EXPECT_EQ(obs3[count - 2].m_bRejected, fileFlag);  // the file's flags cover every observation
    }
  }

  // The report files decode from code page 932 unchanged.
  for (int format : {kResultMpc8Line, kResultStationCheck, kResultMpc1Line}) {
    std::string bytes, utf8;
    ASSERT_TRUE(WriteResultFile(fresh, s_dir + "2015AB.txt", format, "G96", &error)) << error;
    ASSERT_TRUE(ReadWholeFile(s_dir + "2015AB.txt", bytes));
    ASSERT_TRUE(Cp932ToUtf8(bytes, utf8));
    EXPECT_EQ(utf8.find("\n"), utf8.find("\r\n") + 1);
  }
}

// Writing the report files leaves the report the pane shows: shown again (as
// the extended-display and signature boxes show it), it is the same text,
// mean residual, period and orbit class included.
TEST_F(SolutionRoundTripTest, ReportFilesLeaveThePanesReportAsShown) {
  TSR_REQUIRE_DATA(path, "obs/mpc80/orbfit_2015AB.obs");
  ASSERT_NO_FATAL_FAILURE(Solve2015AB(path));
  CDeterminationDisplay& view = *m_view;
  EngineParts& engine = view.m_session.Parts();
  const std::string shown = view.GetItemText(kIdResultEdit);
  ASSERT_NE(shown.find("Mean residual"), std::string::npos) << shown;
  ASSERT_NE(shown.find("軌道分類: "), std::string::npos) << shown;
  for (int format : {kResultMpc8Line, kResultStationCheck}) {
    SCOPED_TRACE(format);
    std::string error;
    ASSERT_TRUE(WriteResultFile(view, s_dir + "2015AB_report.txt", format, "F51", &error)) << error;
    view.ShowElementText(view.Window(kIdResultEdit), &engine.context.m_state, kReportRepeat);
    EXPECT_EQ(view.GetItemText(kIdResultEdit), shown);
  }
}

// A station the station list no longer holds has no place to observe from:
// the file's "." cannot bring its observations into the fit. 2015 AB saved
// with F51 known and loaded where the list lacks F51.
TEST_F(SolutionRoundTripTest, AStationMissingFromTheListStaysOutOfTheFit) {
  TSR_REQUIRE_DATA(path, "obs/mpc80/orbfit_2015AB.obs");
  ASSERT_NO_FATAL_FAILURE(Solve2015AB(path));
  ASSERT_EQ(m_view->m_session.Fit().m_nUsedObs, m_view->m_pDetClass->m_nObsCount);
  // One F51 observation rejected by hand: it stays so.
  ObservationRecord* saving = m_view->m_pDetClass->m_pOrbObs;
  int byHand = 0;
  while (std::strncmp(saving[byHand].m_szStation, "F51", 3) != 0) ++byHand;
  saving[byHand].m_bRejected = saving[byHand].m_bByHand = 1;
  const std::string saved = s_dir + "2015AB_stations_EX.IMP";
  std::string error;
  ASSERT_TRUE(WriteResultFile(*m_view, saved, kResultSolution, "", &error)) << error;

  std::string stations, withoutF51;
  ASSERT_TRUE(ReadWholeFile(s_stationsFile, stations));
  ForEachLine(stations, [&](std::string_view line) {
    if (line.rfind("F51", 0) != 0) withoutF51 += std::string(line) + "\n";
  });
  const std::string obsFile = File("2015AB.obs", ObservationLinesBetween(ReadTestFile(path), 1960, 2060));
  m_view = std::make_unique<CDeterminationDisplay>();
  CDeterminationDisplay& fresh = *m_view;
  fresh.SetItemText(kIdStepCombo, kStepAutomatic);
  ASSERT_GT(LoadSessionObservations(fresh, obsFile, File("stations_without_F51.txt", withoutF51)), 0);
  const ObservationRecord* obs = fresh.m_pDetClass->m_pOrbObs;
  int f51 = 0;
  for (int i = 0; i < fresh.m_pDetClass->m_nObsCount; ++i) f51 += std::strncmp(obs[i].m_szStation, "F51", 3) == 0;
  ASSERT_EQ(f51, 14);

  ASSERT_EQ(LoadSolutionFile(fresh, saved), 0) << fresh.m_strCalcLog;
  for (int i = 0; i < fresh.m_pDetClass->m_nObsCount; ++i) {
    const bool atF51 = std::strncmp(obs[i].m_szStation, "F51", 3) == 0;
    EXPECT_EQ(obs[i].m_nUnknownStation, atF51 ? 1 : 0) << i;
    EXPECT_EQ(obs[i].m_bRejected, atF51 ? 1 : 0) << i;
    EXPECT_EQ(obs[i].m_bByHand, i == byHand ? 1 : 0) << i;
  }
  EXPECT_EQ(fresh.m_session.Fit().m_nUsedObs, fresh.m_pDetClass->m_nObsCount - f51);
  // The other stations' 23 observations still fit at a fraction of an arcsecond.
  EXPECT_LT(fresh.m_session.Fit().m_dMeanResidual, 1.0);
  EXPECT_NE(fresh.m_strCalcLog.find("観測所リストにない観測所の観測 13 個は"), std::string::npos) << fresh.m_strCalcLog;
}

// A solution found with the eccentricity held fixed comes back with it held
// at the file's value, whatever the fixed-e field held before, and the box
// shows it; a file solved with e free frees it again.
TEST_F(SolutionRoundTripTest, AFixedEccentricityComesBackWithItsValueAndItsBox) {
  TSR_REQUIRE_DATA(path, "obs/mpc80/orbfit_2015AB.obs");
  ASSERT_NO_FATAL_FAILURE(Solve2015AB(path));
  CDeterminationDisplay& view = *m_view;
  EngineParts& engine = view.m_session.Parts();
  const std::string freeFile = s_dir + "2015AB_free_EX.IMP", fixedFile = s_dir + "2015AB_fixed_EX.IMP";
  std::string error;
  ASSERT_TRUE(WriteResultFile(view, freeFile, kResultSolution, "", &error)) << error;

  // e held at 0.2836, as the box and the field hold it.
  view.m_pDetClass->m_bFixEcc = 1;
  view.SetCheck(kIdFixECheck, 1);
  view.SetFixedEccentricityText("0.2836");
  ASSERT_EQ(ImproveToConvergence(view, 30), 0) << engine.context.m_strMessage;
  ASSERT_EQ(ImprovementStep(view, 0), 0);
  ASSERT_EQ(engine.context.m_state.m_el.m_dE, 0.2836);
  ASSERT_LT(engine.fit.m_dMeanResidual, 1.0);
  ASSERT_TRUE(WriteResultFile(view, fixedFile, kResultSolution, "", &error)) << error;
  const ElementBlock fixedEl = engine.context.m_state.m_el;
  const double fixedMean = engine.fit.m_dMeanResidual;

  // Another e tried, then the saved solution loaded back.
  view.SetFixedEccentricityText("0.29");
  ASSERT_EQ(ImprovementStep(view), 0);
  ASSERT_EQ(LoadSolutionFile(view, fixedFile), 0) << view.m_strCalcLog;
  EXPECT_EQ(engine.context.m_state.m_el.m_dE, fixedEl.m_dE);
  EXPECT_EQ(engine.context.m_state.m_el.m_dQ, fixedEl.m_dQ);
  EXPECT_EQ(engine.fit.m_dMeanResidual, fixedMean);
  EXPECT_EQ(view.m_pDetClass->m_bFixEcc, 1);
  EXPECT_EQ(view.IsChecked(kIdFixECheck), 1);
  double field = 0;
  ASSERT_TRUE(ParseDouble(view.FixedEccentricityText(), field)) << view.FixedEccentricityText();
  EXPECT_EQ(field, fixedEl.m_dE);
  // The next correction keeps e where the file had it.
  ASSERT_EQ(ImprovementStep(view), 0);
  EXPECT_EQ(engine.context.m_state.m_el.m_dE, fixedEl.m_dE);

  // The solution with e free: the box is cleared with the switch.
  ASSERT_EQ(LoadSolutionFile(view, freeFile), 0) << view.m_strCalcLog;
  EXPECT_EQ(view.m_pDetClass->m_bFixEcc, 0);
  EXPECT_EQ(view.IsChecked(kIdFixECheck), 0);

  // A file made by hand that holds e and switches the non-gravitational
  // terms on: the improvement could not solve the terms (A2 would stay at
  // its start), so the orbit comes with its terms and e freed.
  std::string text;
  ASSERT_TRUE(ReadWholeFile(fixedFile, text));
  const size_t effect = text.find("Effect       = 0");
  ASSERT_NE(effect, std::string::npos);
  text[effect + 15] = '1';
  const std::string both = s_dir + "2015AB_both_EX.IMP";
  ASSERT_TRUE(WriteFileAtomic(both, text));
  view.ClearCalcLog();
  ASSERT_EQ(LoadSolutionFile(view, both), 0) << view.m_strCalcLog;
  EXPECT_EQ(engine.context.m_settings.m_bNonGrav, 1);
  EXPECT_EQ(view.m_pDetClass->m_bFixEcc, 0);
  EXPECT_EQ(view.IsChecked(kIdFixECheck), 0);
  EXPECT_NE(view.m_strCalcLog.find("[eを固定]を外して読み込みました。"), std::string::npos) << view.m_strCalcLog;
  const double a2 = engine.context.m_state.m_el.m_dA2;
  ASSERT_EQ(ImprovementStep(view), 0);
  EXPECT_NE(engine.context.m_state.m_el.m_dA2, a2);
}

// Presses the stop button of the cancel dialog at the first pump that finds
// it open, as the user would.
class StopWhenAsked : public HeadlessUiServices {
public:
  bool PumpOneEvent() override {
    ++m_pumps;
    if (m_dialogs.m_nOpened > 0 && m_engine->busy.m_nCancel == 0) m_dialogs.PressStop(m_engine->busy);
    return false;
  }
  EngineParts* m_engine = nullptr;
  HeadlessCancelDialogs m_dialogs;
  int m_pumps = 0;
};

// The reload command's residual pass over a perturbed arc runs under the
// busy guard: it pumps the window's events, offers the cancel dialog, and a
// stop ends it as a cancelled run ends, the guard released. Without a stop it
// gives the file's orbit and residuals as the plain restore does.
TEST_F(SolutionRoundTripTest, TheReloadCommandCanBeCancelled) {
  TSR_REQUIRE_DATA(path, "obs/mpc80/orbfit_2015AB.obs");
  const std::string obsFile = File("2015AB.obs", ObservationLinesBetween(ReadTestFile(path), 1960, 2060));
  CDeterminationDisplay& view = *m_view;
  view.SetItemText(kIdStepCombo, kStepAutomatic);
  OpenObsFile(view, obsFile);
  ASSERT_TRUE(PickAndDetermine(view, CalendarToJd(2015, 1, 1), CalendarToJd(2015, 2, 28)));
  ASSERT_EQ(ImproveTwoBody(view, 20), 0);
  ASSERT_EQ(ImproveToConvergence(view, 30), 0) << view.m_session.Context().m_strMessage;
  const std::string saved = s_dir + "2015AB_reload_EX.IMP";
  std::string error;
  ASSERT_TRUE(WriteResultFile(view, saved, kResultSolution, "", &error)) << error;
  m_view.reset();

  auto viewOnTheObservations = [&] {
    auto v = std::make_unique<CDeterminationDisplay>();
    v->SetItemText(kIdStepCombo, kStepAutomatic);
    OpenObsFile(*v, obsFile);
    return v;
  };
  const std::unique_ptr<CDeterminationDisplay> restored = viewOnTheObservations();
  ASSERT_EQ(LoadSolutionFile(*restored, saved), 0);

  SteppingClock clock(50);
  StopWhenAsked stopping;
  SetCancelDialogs(&stopping.m_dialogs);
  int result = 0;
  const std::unique_ptr<CDeterminationDisplay> fresh = viewOnTheObservations();
  fresh->m_session.SetClock(&clock);
  stopping.m_engine = &fresh->m_session.Parts();
  {
    ScopedUi scoped(stopping);
    result = ReloadSolutionFile(*fresh, saved);
  }
  SetCancelDialogs(nullptr);
  fresh->m_session.SetClock(nullptr);
  EXPECT_EQ(result, -9);
  EXPECT_GT(stopping.m_pumps, 0);
  EXPECT_EQ(stopping.m_dialogs.m_nOpened, 1);
  const EngineParts& cancelled = fresh->m_session.Parts();
  EXPECT_EQ(cancelled.busy.m_bBusy, 0);
  EXPECT_EQ(cancelled.busy.m_nCancel, 0);
  EXPECT_EQ(cancelled.busy.m_hCancelDlg, nullptr);
  ASSERT_FALSE(stopping.m_messages.empty());
  EXPECT_EQ(stopping.m_messages.back().text.rfind("軌道要素は読み込みましたが、残差の計算ができませんでした。", 0), 0u)
      << stopping.m_messages.back().text;
  EXPECT_NE(fresh->m_strCalcLog.find(kMsgCancelledByButton), std::string::npos) << fresh->m_strCalcLog;

  // Uncancelled, the command restores what the plain restore does, bit for bit.
  const std::unique_ptr<CDeterminationDisplay> whole = viewOnTheObservations();
  ASSERT_EQ(ReloadSolutionFile(*whole, saved), 0);
  EXPECT_EQ(whole->m_session.Busy().m_bBusy, 0);
  EXPECT_EQ(whole->m_session.Fit().m_dMeanResidual, restored->m_session.Fit().m_dMeanResidual);
  EXPECT_EQ(whole->m_session.Fit().m_nUsedObs, restored->m_session.Fit().m_nUsedObs);
  const ObservationRecord* a = whole->m_pDetClass->m_pOrbObs;
  const ObservationRecord* b = restored->m_pDetClass->m_pOrbObs;
  for (int i = 0; i < whole->m_pDetClass->m_nObsCount; ++i) {
    EXPECT_EQ(a[i].m_dResRa, b[i].m_dResRa) << i;
    EXPECT_EQ(a[i].m_dResDec, b[i].m_dResDec) << i;
  }
}

}  // namespace
