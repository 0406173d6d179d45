// "neocp_scan.csv" against cells written out by hand: quoting, a row never
// scanned, a hyperbolic orbit with clones; the same bytes under a locale with
// a decimal comma; rows being computed and unscanned local rows left out.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <numbers>

#include "neocp/scan_csv.h"
#include "platform/numbers.h"
#include "tests/common/test_data.h"
#include "tests/neocp/scan_fixtures.h"

namespace {

std::string Join(const std::vector<std::string>& cells)
{
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i)
    line += (i ? "," : "") + cells[i];
  return line;
}

std::vector<std::string> Cells(std::vector<std::string> head, size_t total)
{
  head.resize(total);
  return head;
}

NeocpScanRow NeverScanned()
{
  NeocpScanRow r = ListRow("A,1", 87, 6, 0.12, 22.3);
  r.note = "say \"hi\"";
  r.fate = "gone\naway";
  return r;
}

std::vector<std::string> NeverScannedCells()
{
  return Cells({"\"A,1\"", "", "", "新規", "\"gone\naway\"", "\"say \"\"hi\"\"\"", "", "87", "22.3", "", "", "", "",
                "", "6", "6", "", "0.12"},
               kCsvColumns);
}

NeocpScanRow Hyperbolic()
{
  NeocpScanRow r = CompleteRow("B2", 2 * 0.0025695552897999907, 0.001);
  r.elapsed_sec = 12.25;
  r.epoch = 2460700.5;
  r.tpass = 2460650.25;
  r.qdis = 0.9;
  r.ecc = 1.25;
  r.peri = std::numbers::pi / 2;
  r.node = std::numbers::pi;
  r.inc = std::numbers::pi / 6;
  r.scan_jd0 = 2460600.5;
  r.scan_jd1 = 2460800.5;
  r.n_invalid = 2;
  r.clo_median = 0.01;
  r.lov_mode = 1;
  r.lov_ratio = 150;
  r.sigma0 = 0.5;
  r.obs_path = "/x/B2.obs";
  r.known_checked = 1;
  return r;
}

std::vector<std::string> HyperbolicCells()
{
  return {"B2", "", "", "完了", "", "", "", "50", "21.0", "AI+共分散",
          "", "", "", "", "5", "5", "5", "0.5000", "0.4000", "2460700.5",
          "2460650.250000", "0.90000000", "1.25000000", "90.00000", "180.00000", "30.00000", "",
          "2024/10/16 23:59", "2025/05/04 23:59", "0.00513911", "2.0000", "768800", "2025/01/24 23:59",
          "2460700.50000", "0", "200", "198", "2", "0", "0.000000", "", "",
          "0.00100000", "0.3892", "149598", "2025/01/25 17:59", "2460701.25000", "0", "",
          "0.01000000", "3.8917", "LOV", "150.0", "0.5000", "0", "12.2",
          "/x/B2.obs", "", "", "", "なし", "", "0", "0.0000", "", "", "", "", "", ""};
}

// A locale with a decimal comma, made for this program (false when it cannot be).
bool SwitchToDecimalComma()
{
  const std::string dir = MakeTempDir("locale");
  const std::string cmd = "localedef -i de_DE -f UTF-8 " + dir + "de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0 && std::system(("test -d " + dir + "de_DE.UTF-8").c_str()) != 0)
    return false;
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

} // namespace

TEST(ScanCsv, CellsOfAFewRows)
{
  std::vector<std::string> cells;
  FormatCsvRow(NeverScanned(), cells);
  EXPECT_EQ(cells, NeverScannedCells());
  FormatCsvRow(Hyperbolic(), cells);
  EXPECT_EQ(cells, HyperbolicCells());
  EXPECT_EQ(HyperbolicCells().size(), static_cast<size_t>(kCsvColumns));

  // Once observations were read, columns 15 and 18 leave the list's values.
  NeocpScanRow r = NeverScanned();
  r.n_obs = 9;
  r.arc_days = 0.123456;
  FormatCsvRow(r, cells);
  EXPECT_EQ(cells[14], "9");
  EXPECT_EQ(cells[15], "6");
  EXPECT_EQ(cells[17], "0.1235");
  // An elliptic orbit gets its a.
  r = Hyperbolic();
  r.ecc = 0.5;
  FormatCsvRow(r, cells);
  EXPECT_EQ(cells[26], "1.80000000");

  // A known candidate: its offsets from the prediction in arcminutes.
  r = Hyperbolic();
  r.known_name = "(433) Eros";
  r.known_desig = "00433";
  r.known_nobs = 4;
  r.known_arc = 0.0625;
  r.known_along = 0.25;
  r.known_cross = -0.1;
  r.known_dmag = 0.3;
  r.known_shift = 0.00125;
  r.known_rms0 = 12.5;
  r.known_rms = 0.75;
  FormatCsvRow(r, cells);
  const std::vector<std::string> known = {"(433) Eros", "00433", "4",    "0.0625", "15.00",
                                          "-6.00",      "0.3",   "0.00125", "12.50", "0.75"};
  EXPECT_EQ(std::vector<std::string>(cells.end() - 10, cells.end()), known);
}

TEST(ScanCsv, FileInDisplayOrderAndUnderADecimalCommaLocale)
{
  ScanDialogFixture f("scan_csv");
  NeocpScanRow computing = ListRow("RUNNING");
  computing.status = kScanComputing;
  NeocpScanRow localNew = ListRow("localnew");
  localNew.list_state = kListLocalFile;
  NeocpScanRow localDone = Hyperbolic();
  localDone.desig = "localdone";
  localDone.list_state = kListLocalFile;
  f.SetTable({Hyperbolic(), computing, localNew, NeverScanned(), localDone});
  f.dlg.OnColumnClick(0);  // "A,1" before "B2"
  f.dlg.m_bStateLoaded = 1;
  ASSERT_EQ(f.dlg.SaveCsv(ScanCsvRows::Neocp), 1);
  const std::string expected = "\xEF\xBB\xBF" + GetCsvHeaderLine() + "\r\n" + Join(NeverScannedCells()) + "\r\n" +
                               Join(HyperbolicCells()) + "\r\n";
  const std::string path = f.dlg.m_strScanDir + "/neocp_scan.csv";
  EXPECT_EQ(ReadFileText(path), expected);
  EXPECT_EQ(GetCsvHeaderLine().substr(0, 34), "トラックレットID,仮符号,");

  ASSERT_EQ(f.dlg.SaveCsv(ScanCsvRows::LocalFiles), 1);
  std::vector<std::string> local = HyperbolicCells();
  local[0] = "localdone";
  EXPECT_EQ(ReadFileText(f.dlg.m_strFileDir + "/neocp_scan.csv"),
            "\xEF\xBB\xBF" + GetCsvHeaderLine() + "\r\n" + Join(local) + "\r\n");

  const std::string old = std::setlocale(LC_ALL, nullptr);
  if (!SwitchToDecimalComma()) {
    GTEST_LOG_(INFO) << "no decimal-comma locale could be made; checked in the C locale only";
    return;
  }
  ASSERT_EQ(FormatC("%.1f", 0.5), "0.5");
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 0.5);
  EXPECT_STREQ(probe, "0,5") << "the locale is in force";
  std::remove(path.c_str());
  EXPECT_EQ(f.dlg.SaveCsv(ScanCsvRows::Neocp), 1);
  EXPECT_EQ(ReadFileText(path), expected);
  std::setlocale(LC_ALL, old.c_str());
}

TEST(ScanCsv, Quoting)
{
  struct Case {
    const char* in;
    const char* out;
  };
  for (const Case& c : {Case{"plain", "plain"}, Case{"a,b", "\"a,b\""}, Case{"q\"", "\"q\"\"\""},
                        Case{"cr\r", "\"cr\r\""}, Case{"", ""},
                        // what a spreadsheet would compute is written as text
                        Case{"=1+2*3", "\"'=1+2*3\""}, Case{"@SUM(1+1)", "\"'@SUM(1+1)\""}, Case{"-2+3", "\"'-2+3\""},
                        Case{"+A1", "\"'+A1\""}, Case{"\t=1", "\"'\t=1\""}, Case{"\r=1", "\"'\r=1\""},
                        Case{"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""}, Case{"-", "\"'-\""},
                        // a plain number stays one, sign and all; a sign inside a text is no formula
                        Case{"-12.5", "-12.5"}, Case{"+3", "+3"}, Case{"-0.00125", "-0.00125"}, Case{"a=1", "a=1"},
                        Case{"-9", "-9"}, Case{"+90.5", "+90.5"},
                        // a number after any other formula sign is computed all the same
                        Case{"=12", "\"'=12\""}, Case{"@9", "\"'@9\""}, Case{"\t1", "\"'\t1\""},
                        Case{"2025 AB", "2025 AB"}})
    EXPECT_EQ(CsvQuote(c.in), c.out) << c.in;
}

TEST(ScanCsv, ImpactDatesFromTheFirstImpactingClone)
{
  // The earliest and latest entries of the clones that hit, each a cell; none without a hit.
  struct Case {
    int impacts;
    double first, last;
    const char *probability, *firstCell, *lastCell;
  };
  const Case cases[] = {
      {0, 0.0, 0.0, "0.000000", "", ""},
      {1, 2460701.25, 2460701.25, "0.005051", "2025/01/25 17:59", "2025/01/25 17:59"},
      {2, 2460700.5, 2460701.25, "0.010101", "2025/01/24 23:59", "2025/01/25 17:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.impacts);
    NeocpScanRow r = Hyperbolic();
    r.n_impact = c.impacts;
    r.imp_prob = c.impacts / 198.0;
    r.imp_jd_min = c.first;
    r.imp_jd_max = c.last;
    std::vector<std::string> cells;
    FormatCsvRow(r, cells);
    EXPECT_EQ(cells[38], std::to_string(c.impacts));
    EXPECT_EQ(cells[39], c.probability);
    EXPECT_EQ(cells[40], c.firstCell);
    EXPECT_EQ(cells[41], c.lastCell);
  }
}

// The cells' conditions at their edges: a distance of 9e9 AU or more is
// unknown; a exists below e = 1; the clone columns need a complete scan with
// a valid clone; the impact dates an impacting clone; the closest clone's
// residual is not negative; the time is above nought; the orbit columns an
// orbit (nominal only or complete).
TEST(ScanCsv, CellConditionsAtTheirEdges)
{
  struct Case {
    const char* what;
    void (*change)(NeocpScanRow&);
    int column;  // 1-based
    bool empty;
    const char* text = nullptr;  // the cell, where it tells the edge
  };
  const Case cases[] = {
      {"nominal approach below 9e9", [](NeocpScanRow& r) { r.nom_dist = 8999999999.0; }, 30, false},
      {"nominal approach of 9e9", [](NeocpScanRow& r) { r.nom_dist = 9000000000.0; }, 30, true},
      {"nominal LD of 9e9", [](NeocpScanRow& r) { r.nom_dist = 9000000000.0; }, 34, true},
      {"closest clone below 9e9", [](NeocpScanRow& r) { r.clo_dist = 8999999999.0; }, 43, false},
      {"closest clone of 9e9", [](NeocpScanRow& r) { r.clo_dist = 9000000000.0; }, 49, true},
      {"median of 9e9", [](NeocpScanRow& r) { r.clo_median = 9000000000.0; }, 51, true},
      {"median below 9e9", [](NeocpScanRow& r) { r.clo_median = 8999999999.0; }, 50, false},
      {"e just below 1", [](NeocpScanRow& r) { r.ecc = 0.999999; }, 27, false},
      {"e 1", [](NeocpScanRow& r) { r.ecc = 1.0; }, 27, true},
      {"no impacting clone", [](NeocpScanRow& r) { r.n_impact = 0; }, 41, true},
      {"one impacting clone", [](NeocpScanRow& r) { r.n_impact = 1, r.imp_jd_min = 2460701.0; }, 41, false},
      {"closest clone's residual 0", [](NeocpScanRow& r) { r.clo_rms = 0.0; }, 49, false},
      {"closest clone's residual below 0", [](NeocpScanRow& r) { r.clo_rms = -1e-9; }, 49, true},
      {"no time", [](NeocpScanRow& r) { r.elapsed_sec = 0.0; }, 56, true},
      {"a tenth of a second", [](NeocpScanRow& r) { r.elapsed_sec = 0.1; }, 56, false},
      {"no valid clone", [](NeocpScanRow& r) { r.n_valid = 0; }, 36, true},
      {"one valid clone", [](NeocpScanRow& r) { r.n_valid = 1; }, 36, false},
      {"nominal orbit only: no clones", [](NeocpScanRow& r) { r.status = kScanNominalOnly; }, 36, true},
      {"nominal orbit only: its approach", [](NeocpScanRow& r) { r.status = kScanNominalOnly; }, 30, false},
      {"aborted: no orbit", [](NeocpScanRow& r) { r.status = kScanAborted; }, 35, true},
      {"no observation used", [](NeocpScanRow& r) { r.n_used = 0; }, 19, true},
      {"one observation used", [](NeocpScanRow& r) { r.n_used = 1; }, 19, false},
      // One observation read: the counts and the arc are the row's own, not the list's.
      {"one observation read", [](NeocpScanRow& r) { r.n_obs = 1, r.list_nobs = 7; }, 15, false, "1"},
      {"one observation read: its arc", [](NeocpScanRow& r) { r.n_obs = 1, r.list_arc = 0.12; }, 18, false, "0.5000"},
      {"none read: the list's count", [](NeocpScanRow& r) { r.n_obs = 0, r.list_nobs = 7; }, 15, false, "7"},
      {"on the PCCP", [](NeocpScanRow& r) { r.on_pccp = 1; }, 7, false, "PCCP"},
      {"not on the PCCP", [](NeocpScanRow& r) { r.on_pccp = 0; }, 7, true},
      {"ranged", [](NeocpScanRow& r) { r.mode = 1; }, 10, false, "距離走査"},
      {"ranged and improved", [](NeocpScanRow& r) { r.mode = 2; }, 10, false, "距離走査+改良"},
      {"ranged: its best distance", [](NeocpScanRow& r) { r.mode = 1, r.rho_best = 0.0123456789; }, 12, false, "0.0123457"},
      {"fitted", [](NeocpScanRow& r) { r.mode = 0; }, 10, false, "AI+共分散"},
      {"fitted: no samples", [](NeocpScanRow& r) { r.mode = 0, r.n_samples = 500; }, 11, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NeocpScanRow r = CompleteRow("C3", 0.01, 0.001, 1);
    r.clo_rms = 0.5;
    r.elapsed_sec = 3.0;
    c.change(r);
    std::vector<std::string> cells;
    FormatCsvRow(r, cells);
    ASSERT_EQ(cells.size(), static_cast<size_t>(kCsvColumns));
    EXPECT_EQ(cells[c.column - 1].empty(), c.empty) << cells[c.column - 1];
    if (c.text) {
      EXPECT_EQ(cells[c.column - 1], c.text);
    }
  }
}
