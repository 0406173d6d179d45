// Element-file layouts, the catalogue line parser and ReadElementFile.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "data/element_file.h"
#include "platform/encoding.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"
#include "tests/common/test_data.h"

namespace {

// Catalogue line of (1) Ceres, from the MPCORB.DAT excerpt in the shared data.
const char* const kCeresMpcorb =
    "00001    3.4   0.15 K205V 162.68631   73.73161   80.28698   10.58862  0.0775571  0.21406009   "
    "2.7676569  0 MPO492748  6751 115 1801-2019 0.60 M-v 30h Williams   0000      (1) Ceres              "
    "20190915";
// AllCometEls.txt lines (shared data) and lines written in the same columns
// from the MPC comet list (CometEls.json, 2022).
const char* const kHaleBopp =
    "    CJ95O010  1997 03 29.6884  0.911359  0.994936  130.5984  283.3688   88.9864  20200707  -2.0  4.0  "
    "C/1995 O1 (Hale-Bopp)                                    MPC106342";
const char* const k73P =
    "0073P         2022 08 25.7898  0.972962  0.685329  199.4891   69.6101   11.2278  20220824  11.5  6.0  "
    "73P/Schwassmann-Wachmann                                 MPEC 2022";
const char* const kOumuamua =
    "0001I         2017 09  9.4886  0.255240  1.199252  241.6845   24.5997  122.6778  20170904  23.0  2.0  "
    "1I/`Oumuamua                                             MPC107687";
// Short minor-planet lines with the catalogue's values of (1) Ceres and of
// 2020 AB (MPC orbit record, epoch MJD 59000, M from its perihelion time).
const char* const kCeresShort =
    "00001    3.4  0.15 K205V 162.686  73.732  80.287  10.589 0.07756   2.76766  MPC  ";
const char* const k2020AbShort =
    "K20A00B 26.0  0.15 K205V  75.605 157.448 284.025   4.850 0.41184   1.67713  MPC  ";
// Long one-line comet line with Halley's elements from AllCometEls.txt.
const char* const kHalleyLong =
    "1P     19860120.43210000  0.6043870000 0.9661800000 111.22680000  58.28750000 162.30350000 20200707"
    "                            X";

constexpr double kJdTol = 1e-6;     // days
constexpr double kValueTol = 1e-12; // the columns' own digits

struct LineCase {
  const char* name;
  std::string line;
  int layout;
  const char* key;
  const char* readable;
  double epoch, t, m, q, a, e, peri, node, incl, h1, h, k1, spare, g;
  int mpcorb;
};

void ExpectRecord(const LineCase& c, const ElementRecord& r) {
  EXPECT_EQ(r.m_nLayout, c.layout);
  EXPECT_EQ(r.m_szKey, c.key);
  EXPECT_EQ(r.m_szName, c.readable);
  EXPECT_NEAR(r.m_dEpoch, c.epoch, kJdTol);
  EXPECT_NEAR(r.m_dT, c.t, kJdTol);
  EXPECT_NEAR(r.m_dM, c.m, kValueTol);
  EXPECT_NEAR(r.m_dQ, c.q, kValueTol);
  EXPECT_NEAR(r.m_dA, c.a, kValueTol);
  EXPECT_NEAR(r.m_dE, c.e, kValueTol);
  EXPECT_NEAR(r.m_dPeri, c.peri, kValueTol);
  EXPECT_NEAR(r.m_dNode, c.node, kValueTol);
  EXPECT_NEAR(r.m_dIncl, c.incl, kValueTol);
  EXPECT_NEAR(r.m_dH1, c.h1, kValueTol);
  EXPECT_NEAR(r.m_dH, c.h, kValueTol);
  EXPECT_NEAR(r.m_dK1, c.k1, kValueTol);
  EXPECT_NEAR(r.m_dMagSpare, c.spare, kValueTol);
  EXPECT_NEAR(r.m_dG, c.g, kValueTol);
  EXPECT_EQ(r.m_bMpcorb, c.mpcorb);
}

std::string Blanked(std::string line, int firstCol, int lastCol) {
  for (int col = firstCol; col <= lastCol; ++col) line[col - 1] = ' ';
  return line;
}

std::string WithColumns(std::string line, int firstCol, const std::string& text) {
  if (line.size() < firstCol - 1 + text.size()) line.resize(firstCol - 1 + text.size(), ' ');
  line.replace(firstCol - 1, text.size(), text);
  return line;
}

// Numbers that fill their fields from the first column on (a negative G,
// angles of 100 degrees or more, e of 1 or more, a of 100 AU or more) and, in
// a catalogue line, a digit in column 20, which no field claims: a field that
// lost its first column or reached into the next one would read otherwise.
std::string FullShortLine() {
  std::string line = kCeresShort;
  for (const auto& [col, text] : {std::pair<int, const char*>{14, "-0.12"}, {34, "357.448"}, {42, "284.025"},
                                  {50, "122.678"}, {58, "1.20113"}, {66, "506.12345"}})
    line = WithColumns(line, col, text);
  return line;
}

std::string FullCatalogueLine() {
  std::string line = kCeresMpcorb;
  for (const auto& [col, text] :
       {std::pair<int, const char*>{9, "10.54"}, {15, "-0.12"}, {20, "7"}, {38, "357.44812"}, {49, "284.02534"},
        {60, "122.67812"}, {71, "1.2011300"}, {93, "506.1234567"}})
    line = WithColumns(line, col, text);
  return line;
}

// A comet line whose numbers fill their fields to both edges (a month of two
// digits, a day of five decimals followed by a q of 90 AU or more, e, angles
// and inclination of every column, H1 of two decimals, K1 of two digits)
// with digits in columns 51, 71, 81, 90, 96, 101 and 102, which no field
// claims.
std::string FullCometLine() {
  std::string line = kHaleBopp;
  for (const auto& [col, text] :
       {std::pair<int, const char*>{20, "12"}, {23, "29.68845"}, {31, "93.9113590"}, {42, "0.99493617"},
        {52, "130.59841"}, {62, "283.368817"}, {72, "108.986417"}, {90, "7"}, {91, "15.25"}, {96, "7"},
        {97, "10.07"}, {102, "7"}})
    line = WithColumns(line, col, text);
  return line;
}

// A long comet line whose numbers fill their fields to both edges (two-digit
// months and day of the epoch, q of 10 AU or more, e of 1 or more, a node of
// 100 degrees or more) with digits in columns 7 and 100, which no field
// claims.
std::string FullLongCometLine() {
  std::string line = kHalleyLong;
  for (const auto& [col, text] : {std::pair<int, const char*>{7, "7"}, {12, "12"}, {26, "10.6043870000"},
                                  {40, "1.0661800000"}, {66, "158.28750000"}, {92, "202011177"}})
    line = WithColumns(line, col, text);
  return line;
}

const std::vector<LineCase>& LineCases() {
  static const std::vector<LineCase> cases = {
      {"layout 1, numbered", kCeresShort, 1, "00001    3.4", "(1)", 2459000.5, -1, 162.686, (1 - 0.07756) * 2.76766,
       2.76766, 0.07756, 73.732, 80.287, 10.589, -1, 3.4, -1, -1, 0.15, 0},
      {"layout 1, provisional designation", k2020AbShort, 1, "K20A00B 26.0", "2020 AB", 2459000.5, -1, 75.605,
       (1 - 0.41184) * 1.67713, 1.67713, 0.41184, 157.448, 284.025, 4.850, -1, 26.0, -1, -1, 0.15, 0},
      {"layout 1, every number from its first column", FullShortLine(), 1, "00001    3.4", "(1)", 2459000.5, -1,
       162.686, (1 - 1.20113) * 506.12345, 506.12345, 1.20113, 357.448, 284.025, 122.678, -1, 3.4, -1, -1, -0.12,
       0},
      {"layout 2, every number from its first column", FullCatalogueLine(), 2, "00001  ", "(1) Ceres", 2459000.5, -1,
       162.68631, (1 - 1.20113) * 506.1234567, 506.1234567, 1.20113, 357.44812, 284.02534, 122.67812, -1, 10.54,
       -1, -1, -0.12, 1},
      {"layout 2, catalogue line", kCeresMpcorb, 2, "00001  ", "(1) Ceres", 2459000.5, -1, 162.68631,
       (1 - 0.0775571) * 2.7676569, 2.7676569, 0.0775571, 73.73161, 80.28698, 10.58862, -1, 3.4, -1, -1, 0.15, 1},
      {"layout 3, long-period comet", kHaleBopp, 3, "    CJ95O010", "C/1995 O1 (Hale-Bopp)                     ",
       2459037.5, 2450537.1884, -1, 0.911359, -1, 0.994936, 130.5984, 283.3688, 88.9864, -2.0, -1, 10.0, 0, -1, 0},
      {"layout 3, q of 10 AU or more", WithColumns(kHaleBopp, 31, "1"), 3, "    CJ95O010",
       "C/1995 O1 (Hale-Bopp)                     ", 2459037.5, 2450537.1884, -1, 10.911359, -1, 0.994936,
       130.5984, 283.3688, 88.9864, -2.0, -1, 10.0, 0, -1, 0},
      {"layout 3, every number to both edges of its field", FullCometLine(), 3, "    CJ95O010",
       "C/1995 O1 (Hale-Bopp)                     ", 2459037.5, 2450812.18845, -1, 93.911359, -1, 0.9949361,
       130.59841, 283.36881, 108.98641, 15.25, -1, 25.0, 0, -1, 0},
      {"layout 3, numbered periodic comet", k73P, 3, "0073P       ", "73P/Schwassmann-Wachmann                  ",
       2459815.5, 2459817.2898, -1, 0.972962, -1, 0.685329, 199.4891, 69.6101, 11.2278, 11.5, -1, 15.0, 0, -1, 0},
      {"layout 3, hyperbolic interstellar", kOumuamua, 3, "0001I       ",
       "1I/`Oumuamua                              ", 2458000.5, 2458005.9886, -1, 0.255240, -1, 1.199252,
       241.6845, 24.5997, 122.6778, 23.0, -1, 5.0, 0, -1, 0},
      {"layout 3, blank epoch columns", Blanked(kHaleBopp, 82, 89), 3, "    CJ95O010",
       "C/1995 O1 (Hale-Bopp)                     ", -1, 2450537.1884, -1, 0.911359, -1, 0.994936, 130.5984,
       283.3688, 88.9864, -2.0, -1, 10.0, 0, -1, 0},
      // The first and the last day of the year, each at the edges of month and day.
      {"layout 3, epoch on the first of January", WithColumns(k73P, 82, "20230101"), 3, "0073P       ",
       "73P/Schwassmann-Wachmann                  ", 2459945.5, 2459817.2898, -1, 0.972962, -1, 0.685329,
       199.4891, 69.6101, 11.2278, 11.5, -1, 15.0, 0, -1, 0},
      {"layout 3, epoch on the last of December", WithColumns(k73P, 82, "20221231"), 3, "0073P       ",
       "73P/Schwassmann-Wachmann                  ", 2459944.5, 2459817.2898, -1, 0.972962, -1, 0.685329,
       199.4891, 69.6101, 11.2278, 11.5, -1, 15.0, 0, -1, 0},
      // A month or a day past the calendar's is no epoch.
      {"layout 3, epoch in a thirteenth month", WithColumns(k73P, 82, "20221301"), 3, "0073P       ",
       "73P/Schwassmann-Wachmann                  ", -1, 2459817.2898, -1, 0.972962, -1, 0.685329, 199.4891,
       69.6101, 11.2278, 11.5, -1, 15.0, 0, -1, 0},
      {"layout 3, epoch on a 32nd day", WithColumns(k73P, 82, "20230132"), 3, "0073P       ",
       "73P/Schwassmann-Wachmann                  ", -1, 2459817.2898, -1, 0.972962, -1, 0.685329, 199.4891,
       69.6101, 11.2278, 11.5, -1, 15.0, 0, -1, 0},
      {"layout 3, 56-character name keeps 42", WithColumns(k73P, 103, std::string(56, 'N')), 3, "0073P       ",
       "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", 2459815.5, 2459817.2898, -1, 0.972962, -1, 0.685329,
       199.4891, 69.6101, 11.2278, 11.5, -1, 15.0, 0, -1, 0},
      {"layout 4, every number to both edges of its field", FullLongCometLine(), 4, "1P    ", "1P    ", 2459170.5,
       2446784.9321, -1, 10.604387, -1, 1.066180, 111.2268, 158.2875, 162.3035, -1, -1, -1, -1, -1, 0},
      {"layout 4", kHalleyLong, 4, "1P    ", "1P    ", 2459037.5, 2446450.9321, -1, 0.604387, -1, 0.966180,
       111.2268, 58.2875, 162.3035, -1, -1, -1, -1, -1, 0},
  };
  return cases;
}

TEST(ElementLines, EachLayoutGivesItsFields) {
  for (const LineCase& c : LineCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ElementLineLayout(c.line), c.layout);
    ElementRecord r;
    r.m_dT = 123.0;  // leftovers of a previous line must not survive
    r.m_szName = "old";
    ParseElementLine(&r, c.line, c.layout);
    ExpectRecord(c, r);
  }
}

// The epoch of a comet line needs all eight of its columns to be digits: a
// blank in any one of them (a date typed short) leaves the epoch unknown. The
// date has no zero that would make a part of it invalid on its own.
TEST(ElementLines, CometEpochNeedsEveryDigit) {
  const std::string dated = WithColumns(k73P, 82, "20221124");
  for (int col = 82; col <= 89; ++col) {
    SCOPED_TRACE(col);
    const std::string line = WithColumns(dated, col, " ");
    ASSERT_EQ(ElementLineLayout(line), 3);
    ElementRecord r;
    ParseElementLine(&r, line, 3);
    EXPECT_EQ(r.m_dEpoch, -1.0);
    EXPECT_NEAR(r.m_dT, 2459817.2898, kJdTol);
  }
  // The year must be above 0; the first year of the era is one.
  const std::pair<const char*, double> years[] = {{"00010101", 1721423.5}, {"00000101", -1.0}};
  for (const auto& [date, epoch] : years) {
    SCOPED_TRACE(date);
    ElementRecord r;
    ParseElementLine(&r, WithColumns(k73P, 82, date), 3);
    EXPECT_NEAR(r.m_dEpoch, epoch, kJdTol);
  }
}

// A line of no layout parsed all the same leaves a record of no layout, with
// nothing of an earlier one.
TEST(ElementLines, NoLayoutGivesAnEmptyRecord) {
  ElementRecord r;
  ParseElementLine(&r, kCeresMpcorb, 2);
  ParseElementLine(&r, kCeresMpcorb, 0);
  EXPECT_EQ(r.m_nLayout, 0);
  EXPECT_EQ(r.m_bMpcorb, 0);
  EXPECT_EQ(r.m_szName, "");
  EXPECT_EQ(r.m_dA, -1.0);
}

TEST(ElementLines, RecognitionNeedsEveryBlankPointAndLength) {
  struct Case {
    const char* name;
    std::string line;
    int layout;
  };
  const std::string ceresShort = kCeresShort;
  const std::string comet = kHaleBopp;
  const std::string halley = kHalleyLong;
  const Case cases[] = {
      {"catalogue line with a CR LF", std::string(kCeresMpcorb) + "\r\n", 2},
      {"catalogue line of 180 characters", std::string(kCeresMpcorb).substr(0, 180), 2},
      {"catalogue line of 179 characters", std::string(kCeresMpcorb).substr(0, 179), 0},
      {"catalogue line without the point of e", WithColumns(kCeresMpcorb, 72, "5"), 0},
      {"short line of 80 characters", ceresShort.substr(0, 80), 1},
      {"short line of 79 characters", ceresShort.substr(0, 79), 0},
      {"short line with column 8 filled", WithColumns(ceresShort, 8, "X"), 0},
      {"comet line of 102 characters", comet.substr(0, 102), 3},
      {"comet line of 101 characters", comet.substr(0, 101), 0},
      {"comet line with a letter in the year's last column", WithColumns(comet, 18, "x"), 0},
      {"comet line with q of 10 AU or more", WithColumns(comet, 31, "1"), 3},
      {"comet line with a letter before q", WithColumns(comet, 31, "x"), 0},
      {"long comet line of 127 characters", halley.substr(0, 127), 4},
      {"long comet line of 126 characters", halley.substr(0, 126), 0},
      {"long comet line with column 91 filled", WithColumns(halley, 91, "1"), 0},
      {"catalogue header rule", std::string(200, '-'), 0},
      {"empty line", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ElementLineLayout(c.line), c.layout);
    EXPECT_EQ(IsMpcorbLine(c.line), c.layout == 2 ? 1 : 0);
    EXPECT_EQ(IsCometOneLine(c.line), c.layout == 3 ? 1 : 0);
  }
}

// The columns each layout looks at: a blank, a point or a digit, put out of
// place, and the line is of no layout.
struct LayoutMarksCase {
  int layout;
  const char* line;
  std::vector<int> cols;
};

const std::vector<LayoutMarksCase>& LayoutMarks() {
  static const std::vector<LayoutMarksCase> cases = {
      {1, kCeresShort, {8, 11, 16, 29, 37, 45, 53, 59, 69, 13, 19, 25, 33, 41, 49, 57, 65, 75}},
      {2, kCeresMpcorb, {14, 26, 36, 47, 58, 69, 80, 92, 104, 11, 17, 30, 41, 52, 63, 72, 83, 96}},
      {3, kHaleBopp, {18, 32, 42, 19, 22, 31, 41, 61, 25, 33, 43, 55, 65, 75}},
      {4, kHalleyLong, {16, 28, 41, 56, 69, 82, 39, 52, 65, 78, 91}},
  };
  return cases;
}

TEST(ElementLines, EveryMarkOfALayoutIsTested) {
  for (const LayoutMarksCase& c : LayoutMarks()) {
    ASSERT_EQ(ElementLineLayout(c.line), c.layout);
    for (int col : c.cols) {
      SCOPED_TRACE(testing::Message() << "layout " << c.layout << ", column " << col);
      EXPECT_EQ(ElementLineLayout(WithColumns(c.line, col, "x")), 0);
    }
  }
}

TEST(ElementLines, CatalogueNameIsCutAndTrimmed) {
  const std::string base = std::string(kCeresMpcorb).substr(0, 166);
  ElementRecord r;
  ParseMpcorbLine(&r, base);
  EXPECT_EQ(r.m_szName, "");
  ParseMpcorbLine(&r, base + "A");
  EXPECT_EQ(r.m_szName, "A");
  ParseMpcorbLine(&r, base + "   (433) Eros");
  EXPECT_EQ(r.m_szName, "(433) Eros");
  ParseMpcorbLine(&r, base + "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");  // 30 characters
  EXPECT_EQ(r.m_szName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01");
  EXPECT_EQ(r.m_dT, -1.0);
  EXPECT_EQ(r.m_dH1, -1.0);
  EXPECT_EQ(r.m_dK1, -1.0);
  EXPECT_EQ(r.m_dMagSpare, -1.0);
  EXPECT_EQ(r.m_bMpcorb, 1);
  EXPECT_EQ(r.m_nLayout, 2);
}

// The day of a long comet line's T has eight decimals: a digit after them, in
// column 25, which no field claims, would move T by a few units of its last
// place, far less than kJdTol, so this takes a tolerance of that place.
TEST(ElementLines, LongCometDayEndsAtColumn24) {
  const std::string line = WithColumns(kHalleyLong, 25, "9");
  ASSERT_EQ(ElementLineLayout(line), 4);
  ElementRecord r;
  ParseElementLine(&r, line, 4);
  EXPECT_NEAR(r.m_dT, 2446450.9321, 2e-9);  // 1986-01-20.4321
}

// A comet line's name runs from column 103 to the line's end, however short.
TEST(ElementLines, CometNameStartsAtColumn103) {
  const std::string bare = std::string(k73P).substr(0, 102);
  const std::pair<std::string, const char*> cases[] = {{bare, ""}, {bare + "A", "A"}, {bare + "73P\r\n", "73P"}};
  for (const auto& [line, name] : cases) {
    SCOPED_TRACE(name);
    ASSERT_EQ(ElementLineLayout(line), 3);
    ElementRecord r;
    ParseElementLine(&r, line, 3);
    EXPECT_EQ(r.m_szName, name);
  }
}

TEST(ElementLines, ShortLineNamesUnpackOnlyTheDesignationColumns) {
  struct Case {
    const char* desig;
    const char* name;
  };
  const Case cases[] = {
      {"00433  ", "(433)"},   {"A0001  ", "(100001)"}, {"~0000  ", "(620000)"},
      {"K20A00B", "2020 AB"}, {"J95X00A", "1995 XA"},  {"K07Tf8A", "2007 TA418"},
      {"PLS2040", "2040 P-L"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desig);
    const std::string line = WithColumns(kCeresShort, 1, c.desig);
    ASSERT_EQ(ElementLineLayout(line), 1);
    ElementRecord r;
    ParseElementLine(&r, line, 1);
    EXPECT_EQ(r.m_szName, c.name);
    EXPECT_EQ(r.m_szKey, line.substr(0, 12));
  }
}

TEST(ElementLines, PackedDates) {
  struct Case {
    const char* packed;
    double jd;
  };
  const Case cases[] = {
      {"K205V", 2459000.5},  // 2020-05-31
      {"J9611", 2450083.5},  // 1996-01-01
      {"K24CA", 2460654.5},  // 2024-12-10
      {"I0011", 2378496.5},  // 1800-01-01
      {"L0011", 2488069.5},  // 2100-01-01
      {"K2499", 2460562.5},  // 2024-09-09
      {"K24A0", 2460583.5},  // 2024-10-00, the last of September
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packed);
    EXPECT_NEAR(PackedDateToJd(c.packed), c.jd, kJdTol);
  }
}

// Scripted answers to the file and object questions.
class ScriptedElementUi : public ElementFileUi {
public:
  bool AskElementFilePath(std::string& path) override {
    ++m_asks;
    if (m_path.empty()) return false;
    path = m_path;
    return true;
  }
  int SelectObject(const std::vector<ElementRecord>& records, int count) override {
    m_offered.clear();
    for (int i = 0; i < count; ++i) m_offered.push_back(records[i].m_szName);
    return m_pick;
  }
  std::string m_path;
  int m_pick = -1;
  int m_asks = 0;
  std::vector<std::string> m_offered;
};

class ScopedElementUi {
public:
  explicit ScopedElementUi(ElementFileUi& ui) { SetElementFileUi(&ui); }
  ~ScopedElementUi() { SetElementFileUi(nullptr); }
};

std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = MakeTempDir("element_file") + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

class ReadElementFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Every layout, CR LF and LF endings, lines of no layout between them.
    m_path = WriteFile("mixed.txt", std::string("Des'n     H     G   Epoch\r\n") + kCeresShort + "\r\n" +
                                        kCeresMpcorb + "\r\n\r\n" + kHaleBopp + "\n" + "garbage line\n" +
                                        kHalleyLong + "\n" + k2020AbShort);
  }
  std::string m_path;
  ScriptedElementUi m_ui;
};

TEST_F(ReadElementFileTest, ReadsEveryLayoutInFileOrder) {
  std::vector<ElementRecord> records;
  int count = -5;
  ASSERT_EQ(ReadElementFile(m_path, &records, &count, nullptr), 1);
  ASSERT_EQ(count, 5);
  ASSERT_EQ(records.size(), 5u);
  const int layouts[] = {1, 2, 3, 4, 1};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(records[i].m_nLayout, layouts[i]) << i;
  EXPECT_EQ(records[1].m_szName, "(1) Ceres");
  EXPECT_EQ(records[4].m_szName, "2020 AB");
}

TEST_F(ReadElementFileTest, PickStoresTheIndexOrCancelsEverything) {
  ScopedElementUi scoped(m_ui);
  std::vector<ElementRecord> records(1);
  int count = -5;
  int selected = -5;

  m_ui.m_pick = 2;
  ASSERT_EQ(ReadElementFile(m_path, &records, &count, &selected), 1);
  EXPECT_EQ(selected, 2);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(m_ui.m_offered.size(), 5u);
  EXPECT_EQ(m_ui.m_offered[2], records[2].m_szName);

  m_ui.m_pick = 0;
  ASSERT_EQ(ReadElementFile(m_path, &records, &count, &selected), 1);
  EXPECT_EQ(selected, 0);

  for (int pick : {-1, 5}) {
    SCOPED_TRACE(pick);
    std::vector<ElementRecord> untouched(7);
    int count2 = -5;
    int selected2 = -5;
    m_ui.m_pick = pick;
    EXPECT_EQ(ReadElementFile(m_path, &untouched, &count2, &selected2), 0);
    EXPECT_EQ(untouched.size(), 7u);
    EXPECT_EQ(count2, -5);
    EXPECT_EQ(selected2, -5);
  }
}

TEST_F(ReadElementFileTest, EmptyPathAsksForTheFile) {
  ScopedElementUi scoped(m_ui);
  std::vector<ElementRecord> records;
  int count = 0;
  EXPECT_EQ(ReadElementFile("", &records, &count, nullptr), 0);  // cancelled
  EXPECT_EQ(m_ui.m_asks, 1);
  m_ui.m_path = m_path;
  EXPECT_EQ(ReadElementFile("", &records, &count, nullptr), 1);
  EXPECT_EQ(count, 5);
}

TEST(ReadElementFile, FailuresAndEmptyFiles) {
  std::vector<ElementRecord> records;
  int count = -5;
  EXPECT_EQ(ReadElementFile(MakeTempDir("element_file") + "missing.elm", &records, &count, nullptr), -1);
  EXPECT_EQ(ReadElementFile(WriteFile("none.txt", "nothing of any layout\n"), &records, &count, nullptr), 0);
  EXPECT_EQ(ReadElementFile(WriteFile("empty.txt", ""), &records, &count, nullptr), 0);
  EXPECT_EQ(count, -5);
  // Headless: no file is asked for, nothing is picked.
  EXPECT_EQ(ReadElementFile("", &records, &count, nullptr), 0);
  int selected = -5;
  EXPECT_EQ(ReadElementFile(WriteFile("one.txt", kCeresMpcorb), &records, &count, &selected), 0);
  EXPECT_EQ(selected, -5);
  // A folder opens but cannot be read.
  ElementFileWhy why;
  EXPECT_EQ(ReadElementFile(MakeTempDir("element_file_folder"), &records, &count, nullptr, &why), -1);
  EXPECT_EQ(why.outcome, ElementFileOutcome::Unreadable);
  // Only lines cut short: no element line, and nothing said of the cut ones.
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  EXPECT_EQ(ReadElementFile(WriteFile("only_cut.txt", std::string(kCeresMpcorb).substr(0, 120) + "\n"), &records,
                            &count, nullptr, &why),
            0);
  EXPECT_EQ(why.outcome, ElementFileOutcome::NoRecord);
  EXPECT_TRUE(ui.m_messages.empty());
}

// Lines of any length: an empty one does not end the file, and one past 510
// characters is read from its first 510.
TEST(ReadElementFile, EmptyAndOverlongLines) {
  const std::string overlong = std::string(kHaleBopp).substr(0, 102) + std::string(450, 'N');
  std::vector<ElementRecord> records;
  int count = 0;
  ASSERT_EQ(ReadElementFile(WriteFile("lines.txt", std::string(kCeresMpcorb) + "\n\n" + overlong + "\n\n" +
                                                       kHalleyLong + "\n"),
                            &records, &count, nullptr),
            1);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(records[0].m_szName, "(1) Ceres");
  EXPECT_EQ(records[1].m_szKey, "    CJ95O010");
  EXPECT_EQ(records[1].m_szName, std::string(42, 'N'));
  EXPECT_EQ(records[2].m_szKey, "1P    ");
}

// A line of a layout cut short (a copy or an edit broken off) is left out
// and named with its number, in every layout; a header, a remark or a line of
// another form says nothing.
TEST(ReadElementFile, CutLinesAreNamed) {
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  const std::string mpcorb = kCeresMpcorb, comet = kHaleBopp, longComet = kHalleyLong, shortLine = kCeresShort;
  const std::vector<std::pair<int, std::string>> cut = {
      {2, shortLine.substr(0, 79)}, {4, mpcorb.substr(0, 120)}, {5, comet.substr(0, 60)}, {6, longComet.substr(0, 100)},
      {7, shortLine.substr(0, 69)}};  // ends on the point of a
  std::string text = "Des'n     H     G   Epoch     M        Peri.      Node       Incl.       e\r\n";
  text += cut[0].second + "\r\n" + k2020AbShort + "\r\n";
  for (size_t i = 1; i < cut.size(); ++i) text += cut[i].second + "\n";
  text += "--------------------------------------------------------------------------------\n" + comet + "\n";
  std::vector<ElementRecord> records;
  int count = 0;
  ASSERT_EQ(ReadElementFile(WriteFile("cut.txt", text), &records, &count, nullptr), 1);
  EXPECT_EQ(count, 2);
  std::string note = "軌道要素ファイルの 5 行は途中で切れているため、読み飛ばしました。";
  for (const auto& [number, line] : cut) note += FormatC("\r\n%d行目: ", number) + line;
  ASSERT_EQ(ui.m_messages.size(), 1u);
  EXPECT_EQ(ui.m_messages[0].text, note);
  EXPECT_EQ(ui.m_messages[0].icon, MsgIcon::Warning);

  // The real catalogue's header, whole lines of every layout: nothing.
  ui.m_messages.clear();
  ASSERT_EQ(ReadElementFile(WriteFile("whole.txt", std::string(kCeresShort) + "\n" + kCeresMpcorb + "\n" + kHaleBopp +
                                                       "\n" + kHalleyLong + "\n"),
                            &records, &count, nullptr),
            1);
  TSR_REQUIRE_DATA(header, "catalogues/findorb_mpcorb.hdr");
  EXPECT_EQ(ReadElementFile(header, &records, &count, nullptr), 0);
  EXPECT_TRUE(ui.m_messages.empty());
}

// Whether a line of no layout, read after a whole line, is named as cut.
bool NamedAsCut(const std::string& line) {
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  std::vector<ElementRecord> records;
  int count = 0;
  EXPECT_EQ(ReadElementFile(WriteFile("one_cut.txt", std::string(kCeresMpcorb) + "\n" + line + "\n"), &records,
                            &count, nullptr),
            1);
  return !ui.m_messages.empty();
}

// A line shorter than its layout's is taken for one cut short only when every
// mark it reaches agrees and it reaches six of them; a whole-length line that
// fails a test of its layout was not cut.
TEST(ReadElementFile, CutLineAgreesWithEveryMarkItReaches) {
  const int lengths[] = {80, 180, 102, 127};
  for (const LayoutMarksCase& c : LayoutMarks()) {
    const std::string cut = std::string(c.line).substr(0, static_cast<size_t>(lengths[c.layout - 1] - 1));
    SCOPED_TRACE(testing::Message() << "layout " << c.layout);
    EXPECT_TRUE(NamedAsCut(cut));
    for (int col : c.cols) {
      if (c.layout == 3 && col == 31) continue;  // a blank or a digit: no mark
      SCOPED_TRACE(testing::Message() << "column " << col);
      EXPECT_FALSE(NamedAsCut(WithColumns(cut, col, "x")));
    }
  }
  // Six marks reached: columns 8 to 25 of a short line; five: one less.
  const std::string shortLine = kCeresShort;
  EXPECT_TRUE(NamedAsCut(shortLine.substr(0, 25)));
  EXPECT_FALSE(NamedAsCut(shortLine.substr(0, 24)));
  // The digits of a comet line's marks run from 0 to 9.
  const std::string cutComet = std::string(kHaleBopp).substr(0, 101);
  EXPECT_TRUE(NamedAsCut(WithColumns(WithColumns(cutComet, 18, "9"), 32, "0")));
  // A comet line of full length whose column 31 holds a letter.
  EXPECT_FALSE(NamedAsCut(WithColumns(std::string(kHaleBopp).substr(0, 102), 31, "x")));
}

// A file is decoded as a whole, as the observation reader decodes: the mark
// of the first line is dropped, and a code page 932 name reads as written.
TEST(ReadElementFile, EveryEncodingReadsTheSameNames) {
  const std::string comet = std::string(kHaleBopp).substr(0, 102) + "ヘール・ボップ彗星";
  const std::string text = "彗星の軌道要素\r\n" + comet + "\r\n" + kCeresMpcorb + "\r\n";
  std::string cp932, utf16;
  ASSERT_TRUE(Utf8ToCp932(text, cp932));
  ASSERT_TRUE(Utf8ToUtf16Le(text, utf16, true));
  // A UTF-16 file whose first line is an element line.
  std::string utf16First;
  ASSERT_TRUE(Utf8ToUtf16Le(std::string(kCeresMpcorb) + "\n" + text, utf16First, true));
  const struct {
    const char* name;
    std::string bytes;
    int count;
  } files[] = {{"utf8.txt", text, 2},
               {"bom.txt", std::string(kUtf8Bom) + kCeresMpcorb + "\n" + text, 3},
               {"cp932.txt", cp932, 2},
               {"utf16.txt", utf16, 2},
               {"utf16_first.txt", utf16First, 3}};
  for (const auto& [name, bytes, expected] : files) {
    SCOPED_TRACE(name);
    std::vector<ElementRecord> records;
    int count = 0;
    ASSERT_EQ(ReadElementFile(WriteFile(name, bytes), &records, &count, nullptr), 1);
    ASSERT_EQ(count, expected);
    EXPECT_EQ(records[count - 2].m_szName, "ヘール・ボップ彗星");
    EXPECT_EQ(records[count - 1].m_szName, "(1) Ceres");
    EXPECT_EQ(records[0].m_szKey, count == 3 ? "00001  " : "    CJ95O010");  // the line after the mark
  }
  // The mark is dropped whatever the rest decodes as: before the only line,
  // before a file that reads as code page 932, and before one with a byte
  // neither decoding takes (kept as it is).
  std::string cp932Tail;
  ASSERT_TRUE(Utf8ToCp932("彗星\r\n", cp932Tail));
  const std::string marked = std::string(kUtf8Bom) + kCeresMpcorb + "\r\n";
  for (const std::string& bytes : {marked, marked + cp932Tail, marked + "\x80\r\n"}) {
    std::vector<ElementRecord> firstOnly;
    int n = 0;
    ASSERT_EQ(ReadElementFile(WriteFile("bom_first.txt", bytes), &firstOnly, &n, nullptr), 1);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(firstOnly[0].m_szName, "(1) Ceres");
  }
  // A UTF-16 file of one element line, and one cut to an odd number of bytes.
  std::string alone;
  ASSERT_TRUE(Utf8ToUtf16Le(std::string(kCeresMpcorb) + "\r\n", alone, true));
  std::vector<ElementRecord> records;
  int count = 0;
  ASSERT_EQ(ReadElementFile(WriteFile("utf16_alone.txt", alone), &records, &count, nullptr), 1);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(records[0].m_szName, "(1) Ceres");
  ElementFileWhy why;
  EXPECT_EQ(ReadElementFile(WriteFile("utf16_odd.txt", "\xFF\xFE" "0"), &records, &count, nullptr, &why), -1);
  EXPECT_EQ(why.outcome, ElementFileOutcome::Unreadable);
  // Code page 932: a full-width character before the marks moves them once
  // decoded, so the line is no element line.
  std::string wide;
  ASSERT_TRUE(Utf8ToCp932("ア" + std::string(kCeresShort).substr(2), wide));
  ASSERT_EQ(ElementLineLayout(wide), 1);  // as bytes
  EXPECT_EQ(ReadElementFile(WriteFile("cp932_wide.txt", wide + "\r\n"), &records, &count, nullptr, &why), 0);
  EXPECT_EQ(why.outcome, ElementFileOutcome::NoRecord);
}

TEST(ReadElementFile, RefusalsNameTheFile) {
  ElementFileWhy why;
  why.path = "/data/comets.txt";
  why.outcome = ElementFileOutcome::NoRecord;
  EXPECT_EQ(ElementFileRefusal(why), "ファイル /data/comets.txt には軌道要素の行がありません。\r\n"
                                     "MPCORB形式、MPC 1行形式などの軌道要素ファイルを選んでください。");
  why.outcome = ElementFileOutcome::Unreadable;
  EXPECT_EQ(ElementFileRefusal(why), "ファイル /data/comets.txt を読めませんでした。");
  for (ElementFileOutcome quiet : {ElementFileOutcome::Done, ElementFileOutcome::Cancelled}) {
    why.outcome = quiet;
    EXPECT_EQ(ElementFileRefusal(why), "");
  }
}

TEST(ReadElementFile, RealCatalogueExtracts) {
  TSR_REQUIRE_DATA(mpcorb, "catalogues/skyfield_MPCORB.excerpt.DAT");
  TSR_REQUIRE_DATA(header, "catalogues/findorb_mpcorb.hdr");
  TSR_REQUIRE_DATA(comets, "catalogues/skyfield_CometEls.txt");
  std::vector<ElementRecord> records;
  int count = 0;
  ASSERT_EQ(ReadElementFile(mpcorb, &records, &count, nullptr), 1);
  ASSERT_EQ(count, 4);
  const char* const names[] = {"(1) Ceres", "(2) Pallas", "(3) Juno", "(4) Vesta"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(records[i].m_szName, names[i]);
    EXPECT_EQ(records[i].m_bMpcorb, 1);
  }
  EXPECT_NEAR(records[3].m_dA, 2.3620141, kValueTol);
  EXPECT_EQ(ReadElementFile(header, &records, &count, nullptr), 0);
  ASSERT_EQ(ReadElementFile(comets, &records, &count, nullptr), 1);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(records[1].m_szName.substr(0, 19), "C/2020 F3 (NEOWISE)");
  EXPECT_NEAR(records[1].m_dT, 2459034.1813, kJdTol);
  EXPECT_NEAR(records[1].m_dEpoch, 2459053.5, kJdTol);
  EXPECT_NEAR(records[1].m_dK1, 13.0, kValueTol);
}

TEST(ObjectSelection, ListsNamesAndHandsBackAValidIndex) {
  std::vector<ElementRecord> records(3);
  records[0].m_szName = "(1) Ceres";
  records[1].m_szName = "2020 AB";
  records[2].m_szName = "C/1995 O1 (Hale-Bopp)";
  ObjectSelection sel(records, 3);
  ASSERT_EQ(sel.Names().size(), 3u);
  EXPECT_EQ(sel.Names()[1], "2020 AB");
  EXPECT_EQ(sel.InitialSelection(), 0);
  sel.Confirm(2);
  EXPECT_EQ(sel.Selected(), 2);
  sel.Confirm(0);
  EXPECT_EQ(sel.Selected(), 0);
  sel.Confirm(-1);
  EXPECT_EQ(sel.Selected(), -1);
  sel.Confirm(3);
  EXPECT_EQ(sel.Selected(), -1);
  sel.Confirm(1);
  sel.Cancel();
  EXPECT_EQ(sel.Selected(), -1);
  EXPECT_EQ(ObjectSelection(records, 0).InitialSelection(), -1);
  // The count given, never more than the records hold.
  EXPECT_EQ(ObjectSelection(records, 2).Names(), std::vector<std::string>(sel.Names().begin(), sel.Names().begin() + 2));
  EXPECT_EQ(ObjectSelection(records, 5).Names().size(), 3u);
}

}  // namespace
