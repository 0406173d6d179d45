// The scan list: cell texts, sorting by clicking column headers, row colours.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "astro/angle_units.h"
#include "astro/time_scales.h"
#include "neocp/scan_files.h"
#include "neocp/scan_row.h"
#include "tests/neocp/scan_fixtures.h"

namespace {

// A row from ListRow with only its H changed; kScanUnknown gives a row with no H for the
// missing-value cases.
NeocpScanRow WithH(const std::string& desig, double h)
{
  NeocpScanRow r = ListRow(desig);
  r.h = h;
  return r;
}

} // namespace

TEST(ScanList, ClicksToggleTheDirectionAndMissingValuesStayLast)
{
  ScanDialogFixture f("scan_sort_h");
  f.SetTable({WithH("A", 20.5), WithH("B", kScanUnknown), WithH("C", 18.0), WithH("D", 22.0), WithH("E", 18.0)});
  const int kH = 15;
  f.dlg.OnColumnClick(kH);
  EXPECT_EQ(f.DisplayedDesigs(), (std::vector<std::string>{"C", "E", "A", "D", "B"}));
  EXPECT_EQ(f.dlg.m_table.SortAscending(), 1);
  f.dlg.OnColumnClick(kH);
  EXPECT_EQ(f.DisplayedDesigs(), (std::vector<std::string>{"D", "A", "E", "C", "B"}));
  f.dlg.OnColumnClick(kH);
  EXPECT_EQ(f.DisplayedDesigs(), (std::vector<std::string>{"C", "E", "A", "D", "B"}));
  // Another column starts ascending; a scan in progress blocks sorting.
  f.dlg.OnColumnClick(0);
  EXPECT_EQ(f.DisplayedDesigs(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  // m_bRunning set by hand stands for a scan in progress. The click on column 0 must leave the
  // ascending sort as it was, where a second click would otherwise turn it descending.
  f.dlg.m_bRunning = 1;
  f.dlg.OnColumnClick(0);
  EXPECT_EQ(f.dlg.m_table.SortAscending(), 1);
  f.dlg.m_bRunning = 0;
  // Column 19 is no sort column: the click leaves the sort on column 0.
  f.dlg.OnColumnClick(19);
  EXPECT_EQ(f.dlg.m_table.SortColumn(), 0);
}

// Column 13's key is the negated impact probability, so ascending puts the most impacts first:
// HIGH (last argument 20), then LOW (1), then NONE (0, key 0). The unscanned row has no valid
// clone, so its key is 9e9 and it stays last both ways.
TEST(ScanList, ImpactProbabilityAscendingPutsTheHighestFirst)
{
  ScanDialogFixture f("scan_sort_impact");
  f.SetTable({CompleteRow("LOW", 0.1, 0.05, 1), ListRow("UNSCANNED"), CompleteRow("HIGH", 0.1, 0.0, 20),
              CompleteRow("NONE", 0.1, 0.05, 0)});
  f.dlg.OnColumnClick(13);
  EXPECT_EQ(f.DisplayedDesigs(), (std::vector<std::string>{"HIGH", "LOW", "NONE", "UNSCANNED"}));
  f.dlg.OnColumnClick(13);
  EXPECT_EQ(f.DisplayedDesigs(), (std::vector<std::string>{"NONE", "LOW", "HIGH", "UNSCANNED"}));
}

// Column 1 sorts by the note's text. B's provisional designation "2025 XB1" comes before C's PCCP
// text, a digit before a letter. A, with no text, stays last in both directions.
TEST(ScanList, EmptyNotesStayLastInBothDirections)
{
  ScanDialogFixture f("scan_sort_note");
  NeocpScanRow a = ListRow("A"), b = ListRow("B"), c = ListRow("C");
  b.prov_des = "2025 XB1";
  c.on_pccp = 1;
  f.SetTable({a, b, c});
  f.dlg.OnColumnClick(1);
  EXPECT_EQ(f.DisplayedDesigs(), (std::vector<std::string>{"B", "C", "A"}));
  f.dlg.OnColumnClick(1);
  EXPECT_EQ(f.DisplayedDesigs(), (std::vector<std::string>{"C", "B", "A"}));
}

// Each column's sort key at the edges of its conditions; 9e9 is no value.
TEST(ScanList, SortKeysOfTheColumnsAtTheirEdges)
{
  using Change = void (*)(NeocpScanRow&);
  // Each case changes one field of a fresh ListRow("K1") and gives the key that GetScanSortKey
  // returns for that column; 9e9 marks no key, which sorts last.
  const struct {
    const char* what;
    // The list's column, counted from 0 as OnColumnClick counts it; 0 is the designation.
    int column;
    // Column 3 ranks the state: computing -1, never scanned 0, updated since its scan 1, skipped
    // 11, complete 19. Rows whose list state is PCCP, left, merged, removed or provisional get 100
    // to 104. Columns 13, 16 and 17 negate their values so ascending puts the largest first, and
    // an impacting nominal or clone keys 0.
    Change change;
    // In column 2, a candidate with a residual of 1.5" and an arc of 0.05 day keys as the residual
    // itself. A residual of 1.6" keys 4.6 and an arc of 0.04 day keys 4.0, both 3 above the
    // residual, so doubtful candidates sort after plausible ones; no candidate or no check keys
    // 9e9.
    double key;
  } cases[] = {
      {"a plausible candidate", 2, [](NeocpScanRow& r) { r.known_checked = 1, r.known_name = "X", r.known_rms = 1.5, r.known_arc = 0.05; }, 1.5},
      {"a candidate of 1.6\"", 2, [](NeocpScanRow& r) { r.known_checked = 1, r.known_name = "X", r.known_rms = 1.6, r.known_arc = 0.05; }, 4.6},
      {"a candidate of 0.04 day", 2, [](NeocpScanRow& r) { r.known_checked = 1, r.known_name = "X", r.known_rms = 1.0, r.known_arc = 0.04; }, 4.0},
      {"checked, no candidate", 2, [](NeocpScanRow& r) { r.known_checked = 1, r.known_rms = 1.0, r.known_arc = 1.0; }, 9e9},
      {"a name not checked", 2, [](NeocpScanRow& r) { r.known_checked = 0, r.known_name = "X", r.known_rms = 1.0; }, 9e9},
      {"left the NEOCP", 3, [](NeocpScanRow& r) { r.list_state = kListLeft; }, 101},
      {"provisional", 3, [](NeocpScanRow& r) { r.list_state = kListProvisional; }, 104},
      {"on the PCCP", 3, [](NeocpScanRow& r) { r.list_state = kListPccp; }, 100},
      {"removed", 3, [](NeocpScanRow& r) { r.list_state = kListRemoved; }, 103},
      {"merged", 3, [](NeocpScanRow& r) { r.list_state = kListMerged; }, 102},
      {"computing", 3, [](NeocpScanRow& r) { r.status = kScanComputing; }, -1},
      {"never scanned", 3, [](NeocpScanRow& r) { r.status = kScanNever; }, 0},
      {"updated since its scan", 3, [](NeocpScanRow& r) { r.status = kScanComplete, r.nobs_at_scan = 5, r.list_nobs = 6; }, 1},
      {"complete", 3, [](NeocpScanRow& r) { r.status = kScanComplete, r.nobs_at_scan = 6, r.list_nobs = 6; }, 19},
      {"skipped", 3, [](NeocpScanRow& r) { r.status = kScanSkipped; }, 11},
      {"ranged with one used", 4, [](NeocpScanRow& r) { r.n_used = 1, r.mode = 2; }, 2},
      {"none used: no way", 4, [](NeocpScanRow& r) { r.n_used = 0, r.mode = 2; }, 9e9},
      {"one observation read", 5, [](NeocpScanRow& r) { r.n_obs = 1, r.list_nobs = 7; }, 1},
      {"none read: the list's count", 5, [](NeocpScanRow& r) { r.n_obs = 0, r.list_nobs = 7; }, 7},
      {"none read nor listed", 5, [](NeocpScanRow& r) { r.n_obs = 0, r.list_nobs = kScanUnknown; }, 9e9},
      {"one read: its arc", 6, [](NeocpScanRow& r) { r.n_obs = 1, r.arc_days = 0.25, r.list_arc = 0.5; }, 0.25},
      {"none read: the list's arc", 6, [](NeocpScanRow& r) { r.n_obs = 0, r.arc_days = 0.25, r.list_arc = 0.5; }, 0.5},
      {"no arc", 6, [](NeocpScanRow& r) { r.n_obs = 0, r.list_arc = kScanUnknown; }, 9e9},
      {"one used: its residual", 7, [](NeocpScanRow& r) { r.n_used = 1, r.rms = 0.75; }, 0.75},
      {"none used: no residual", 7, [](NeocpScanRow& r) { r.n_used = 0, r.rms = 0.75; }, 9e9},
      {"nominal only: its approach", 8, [](NeocpScanRow& r) { r.status = kScanNominalOnly, r.nom_dist = 0.02; }, 0.02},
      {"an impacting nominal", 8, [](NeocpScanRow& r) { r.status = kScanComplete, r.nom_impact = 1, r.nom_dist = 0.02; }, 0},
      {"aborted: no orbit", 8, [](NeocpScanRow& r) { r.status = kScanAborted, r.nom_dist = 0.02; }, 9e9},
      {"a nominal date", 9, [](NeocpScanRow& r) { r.nom_jd = 2460700.5; }, 2460700.5},
      {"no nominal date", 9, [](NeocpScanRow& r) { r.nom_jd = 0; }, 9e9},
      {"a nominal date just above nought", 9, [](NeocpScanRow& r) { r.nom_jd = 0.5; }, 0.5},
      {"one valid clone", 10, [](NeocpScanRow& r) { r.status = kScanComplete, r.n_valid = 1, r.clo_dist = 0.03; }, 0.03},
      {"one valid clone, LD column", 11, [](NeocpScanRow& r) { r.status = kScanComplete, r.n_valid = 1, r.clo_dist = 0.03; }, 0.03},
      {"an impacting clone", 10, [](NeocpScanRow& r) { r.status = kScanComplete, r.n_valid = 1, r.clo_impact = 1, r.clo_dist = 0.03; }, 0},
      {"no valid clone", 10, [](NeocpScanRow& r) { r.status = kScanComplete, r.n_valid = 0, r.clo_dist = 0.03; }, 9e9},
      {"nominal only: no clones", 11, [](NeocpScanRow& r) { r.status = kScanNominalOnly, r.n_valid = 5, r.clo_dist = 0.03; }, 9e9},
      {"a clone's date", 12, [](NeocpScanRow& r) { r.clo_jd = 2460701.25; }, 2460701.25},
      {"no clone's date", 12, [](NeocpScanRow& r) { r.clo_jd = 0; }, 9e9},
      {"a clone's date just above nought", 12, [](NeocpScanRow& r) { r.clo_jd = 0.5; }, 0.5},
      {"one valid clone: the probability negated", 13, [](NeocpScanRow& r) { r.n_valid = 1, r.imp_prob = 0.125; }, -0.125},
      {"no valid clone: no probability", 13, [](NeocpScanRow& r) { r.n_valid = 0, r.imp_prob = 0.125; }, 9e9},
      {"one valid clone: the median", 14, [](NeocpScanRow& r) { r.n_valid = 1, r.clo_median = 0.5; }, 0.5},
      {"no valid clone: no median", 14, [](NeocpScanRow& r) { r.n_valid = 0, r.clo_median = 0.5; }, 9e9},
      {"H", 15, [](NeocpScanRow& r) { r.h = 21.5; }, 21.5},
      {"no H", 15, [](NeocpScanRow& r) { r.h = kScanUnknown; }, 9e9},
      {"the score negated", 16, [](NeocpScanRow& r) { r.score = 87; }, -87},
      {"no score", 16, [](NeocpScanRow& r) { r.score = kScanUnknown; }, 9e9},
      {"a tenth of a second negated", 17, [](NeocpScanRow& r) { r.elapsed_sec = 0.1; }, -0.1},
      {"no time", 17, [](NeocpScanRow& r) { r.elapsed_sec = 0; }, 9e9},
      {"the designation: no key", 0, [](NeocpScanRow&) {}, 9e9},
      {"the note's text: no key", 18, [](NeocpScanRow&) {}, 9e9},
  };
  // Each case starts from a fresh row, so no change carries into the next one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NeocpScanRow r = ListRow("K1");
    c.change(r);
    EXPECT_EQ(GetScanSortKey(r, c.column), c.key);
  }
}

// A missing key stays last in both directions wherever its row stands; the
// note columns sort by their texts, not by the rows' order.
TEST(ScanList, MissingKeysLastAndNotesByTheirTexts)
{
  // M's H is unknown and M is the first row, yet it sorts last both ways.
  ScanDialogFixture f("scan_sort_first_missing");
  f.SetTable({WithH("M", kScanUnknown), WithH("X", 20.0), WithH("Y", 21.0)});
  f.dlg.OnColumnClick(15);
  EXPECT_EQ(f.DisplayedDesigs(), (std::vector<std::string>{"X", "Y", "M"}));
  f.dlg.OnColumnClick(15);
  EXPECT_EQ(f.DisplayedDesigs(), (std::vector<std::string>{"Y", "X", "M"}));
  // A descending sort straight from the rows' order (as a stored sort is restored).
  f.SetTable({WithH("M", kScanUnknown), WithH("X", 20.0), WithH("Y", 21.0)});
  // SortBy(15, 0) sorts descending at once, with no ascending sort before it; the unknown H still
  // comes last.
  f.dlg.m_table.SortBy(15, 0);
  EXPECT_EQ(f.DisplayedDesigs(), (std::vector<std::string>{"Y", "X", "M"}));
  // Two keys of 9e9 or more are equal: the rows' order decides, whatever
  // order the list showed before (here by designation, descending).
  NeocpScanRow far = CompleteRow("FAR", 1e10, 0.1), none = CompleteRow("NONE", 9e9, 0.1);
  // FAR (1e10 AU) and NONE (9e9 AU) both have no key in column 8. Two clicks on column 0 display
  // NONE, NEAR, FAR. The sort on column 8 then puts NEAR first and FAR before NONE, as in the
  // rows' order, not the displayed one.
  f.SetTable({far, none, CompleteRow("NEAR", 0.01, 0.1)});
  f.dlg.OnColumnClick(0);
  f.dlg.OnColumnClick(0);
  f.dlg.OnColumnClick(8);
  EXPECT_EQ(f.DisplayedDesigs(), (std::vector<std::string>{"NEAR", "FAR", "NONE"}));

  // Column 1 orders by the provisional designations XA1, XB2, XC3, giving B, A, C. Column 18
  // orders by the note texts a, b, c, giving C, A, B, and descending B, A, C.
  NeocpScanRow a = ListRow("A"), b = ListRow("B"), c = ListRow("C");
  a.prov_des = "2025 XB2", a.note = "b";
  b.prov_des = "2025 XA1", b.note = "c";
  c.prov_des = "2025 XC3", c.note = "a";
  f.SetTable({a, b, c});
  f.dlg.OnColumnClick(1);
  EXPECT_EQ(f.DisplayedDesigs(), (std::vector<std::string>{"B", "A", "C"}));
  f.dlg.OnColumnClick(18);
  EXPECT_EQ(f.DisplayedDesigs(), (std::vector<std::string>{"C", "A", "B"}));
  f.dlg.OnColumnClick(18);
  EXPECT_EQ(f.DisplayedDesigs(), (std::vector<std::string>{"B", "A", "C"}));
}

// GetScanRowColours gives an optional background and an optional text colour; each case checks
// which of the two is set and, where set, its value.
TEST(ScanList, RowColours)
{
  struct Case {
    const char* what;
    NeocpScanRow row;
    bool hasBackground;
    uint32_t background;
    bool hasText;
    uint32_t text;
  };
  NeocpScanRow computing = ListRow("X");
  computing.status = kScanComputing;
  NeocpScanRow gone = CompleteRow("X", 1.0, 1.0);
  // A row that has left the list is marked by its text colour.
  gone.list_state = kListLeft;
  NeocpScanRow failed = ListRow("X");
  failed.status = kScanNoOrbit;
  // The failed scan counted as many observations as the list has now, so the row is not taken as
  // updated.
  failed.nobs_at_scan = failed.list_nobs;
  NeocpScanRow updated = failed;
  // With three more observations on the list than at the scan, the row takes the same background
  // as a new row instead of the failed row's text colour.
  updated.list_nobs = failed.nobs_at_scan + 3;
  NeocpScanRow blue = CompleteRow("X", 1.0, 1.0);
  // just_scanned marks a complete row far from Earth (1 AU both ways) by its text colour alone.
  blue.just_scanned = 1;
  NeocpScanRow nominalImpact = CompleteRow("X", 0.0, 0.1);
  nominalImpact.nom_impact = 1;
  // A closest clone at 0.002 AU is inside one lunar distance of 0.00257 AU. Clone impact and
  // nominal impact share a background. Nominal 0.04 AU and closest 0.03 AU fall within 0.05 AU,
  // while 0.5 and 0.3 AU get no colour.
  const Case cases[] = {
      {"closest clone inside one LD", CompleteRow("X", 0.2, 0.002), true, 0xBEE2FF, false, 0},
      {"clone impact", CompleteRow("X", 0.2, 0.0, 2), true, 0xCDCDFF, false, 0},
      {"nominal impact", nominalImpact, true, 0xCDCDFF, false, 0},
      {"within 0.05 AU", CompleteRow("X", 0.04, 0.03), true, 0xCDFAFF, false, 0},
      {"far", CompleteRow("X", 0.5, 0.3), false, 0, false, 0},
      {"computing", computing, true, 0xFFEEE1, false, 0},
      {"new", ListRow("X"), true, 0xDEF4DE, false, 0},
      {"updated since its scan", updated, true, 0xDEF4DE, false, 0},
      {"failed", failed, false, 0, true, 0x808080},
      {"left the list", gone, false, 0, true, 0x6E6E6E},
      {"just scanned", blue, false, 0, true, 0xFF0000},
  };
  for (const Case& c : cases) {
    const ScanRowColours got = GetScanRowColours(c.row);
    EXPECT_EQ(got.hasBackground, c.hasBackground) << c.what;
    if (c.hasBackground) {
      EXPECT_EQ(got.background, c.background) << c.what;
    }
    EXPECT_EQ(got.hasText, c.hasText) << c.what;
    if (c.hasText) {
      EXPECT_EQ(got.text, c.text) << c.what;
    }
  }
}

TEST(ScanList, CellTexts)
{
  // The nominal approach is exactly one lunar distance, the closest clone is at 0.05 AU, and there
  // are 3 impacting clones. 5 observations at the scan against 8 on the list now make the state
  // "更新" and the count "5→8".
  NeocpScanRow r = CompleteRow("P21abc", 0.0025695552897999907, 0.05, 3);
  r.nobs_at_scan = 5;
  r.list_nobs = 8;
  r.elapsed_sec = 12.4;
  r.fate = "gone";
  r.note = "limit";
  struct Case {
    int column;
    const char* text;
  };
  // 0.05 AU is 19.46 LD, shown "19.5", and 7479894 km at 149597870.7 km per AU. 3 of 198 clones is
  // 1.515 %, shown "1.5% (3/198)". 12.4 s shows "12", and fate and note are joined by " / ".
  const Case cases[] = {
      {3, "更新"},        {4, "AI+共分散"},   {5, "5→8"},   {6, "0.50"},         {7, "0.40"},
      {8, "1.000"},       {10, "19.5"},      {11, "7479894"}, {13, "1.5% (3/198)"}, {15, "21.0"},
      {16, "50"},         {17, "12"},        {18, "gone / limit"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetScanListCell(r, c.column), c.text) << c.column;
  // A list row with every listed number unknown shows "-" in the count, arc, H and score columns,
  // and "新規" as its state.
  NeocpScanRow unknown = ListRow("U", kScanUnknown, kScanUnknown, kScanUnknown, kScanUnknown);
  for (int column : {5, 6, 15, 16})
    EXPECT_EQ(GetScanListCell(unknown, column), "-") << column;
  EXPECT_EQ(GetScanListCell(unknown, 3), "新規");
}

TEST(ScanRowTexts, DerivedTexts)
{
  // 9e9 AU stands for no distance and shows "-"; a JD of 0 shows nothing.
  EXPECT_EQ(FormatLdCell(9e9), "-");
  EXPECT_EQ(FormatLdCell(0.0025695552897999907), "1.000");
  EXPECT_EQ(FormatLdCell(0.05), "19.5");
  EXPECT_EQ(FormatJdCell(0), "");
  // 2023-02-25 0h TT is 23:58:50.8 UT the day before, rounded to the minute.
  EXPECT_EQ(FormatJdCell(2460000.5), "2023/02/24 23:59");

  // An arc of 1 day and e 1.05 pass the cometary test. PCCP joins in front with "・", and e 1.1
  // lies outside the tested range, leaving PCCP alone.
  NeocpScanRow r = CompleteRow("X", 1, 1);
  r.arc_days = 1.0;
  r.ecc = 1.05;
  EXPECT_EQ(GetScanNote(r), "彗星的軌道") << "hyperbolic: no Tisserand test";
  r.on_pccp = 1;
  EXPECT_EQ(GetScanNote(r), "PCCP・彗星的軌道");
  r.ecc = 1.1;
  EXPECT_EQ(GetScanNote(r), "PCCP");
  // a = 3.5 AU, e = 0.6, i = 0: TJ = 5.2044/3.5 + 2 sqrt(0.64 * 3.5 / 5.2044) = 2.799 < 3.
  r.ecc = 0.6;
  r.qdis = 1.4;
  r.inc = 0;
  EXPECT_EQ(GetScanNote(r), "PCCP・彗星的軌道");
  r.qdis = 0.9;  // a = 2.25: TJ = 3.43
  EXPECT_EQ(GetScanNote(r), "PCCP");
  // A provisional designation replaces the whole note, though q 1.4 with e 0.6 is cometary.
  r.prov_des = "2025 AB";
  r.qdis = 1.4;
  EXPECT_EQ(GetScanNote(r), "2025 AB");

  // FormatKnownCandidate is empty before the check and "なし" when checked without a candidate.
  // Otherwise it gives the name, mean residual and along-track offset, with 0.5° shown as +30.0'.
  NeocpScanRow k = ListRow("K");
  EXPECT_EQ(FormatKnownCandidate(k), "");
  k.known_checked = 1;
  EXPECT_EQ(FormatKnownCandidate(k), "なし");
  k.known_name = "(1) Ceres";
  k.known_rms = 0.8;
  k.known_arc = 0.1;
  k.known_along = 0.5;
  EXPECT_EQ(FormatKnownCandidate(k), "(1) Ceres  0.8\" (+30.0')");
  // 0.001° is 3.6", shown "+4"". A residual of 2.0", over 1.5", adds "?", and the comet flag adds
  // "彗星".
  k.known_along = 0.001;
  k.known_is_comet = 1;
  k.known_rms = 2.0;
  EXPECT_EQ(FormatKnownCandidate(k), "? 彗星 (1) Ceres  2.0\" (+4\")");
  // -1.25° is shown in degrees with one decimal, "-1.2°".
  k.known_along = -1.25;
  EXPECT_EQ(FormatKnownCandidate(k), "? 彗星 (1) Ceres  2.0\" (-1.2°)");
}

// The reset values of the state table's columns: -9999 for the list's
// unknown numbers, -1 for the closest clone's unknown residual, 9e9 AU for
// the unknown distances, empty texts and 0 elsewhere; a reset that keeps the
// list's fields leaves those (the list, the fate and the known-object match)
// as they were.
TEST(ScanRowTexts, ResetValuesOfTheStateColumns)
{
  // kNotZero lists the columns whose reset value is not "0"; kListFields lists those that a
  // KeepListFields reset leaves as they were.
  const std::map<std::string, std::string> kNotZero = {
      {"desig", ""},          {"score", "-9999"},  {"list_nobs", "-9999"}, {"list_arc", "-9999"},
      {"h", "-9999"},         {"nobs_at_scan", "-9999"}, {"prov_des", ""}, {"prov_name", ""},
      {"fate", ""},           {"fate_short", ""},  {"known_name", ""},     {"known_desig", ""},
      {"note", ""},           {"clo_rms", "-1"},   {"nom_dist", "9000000000"}, {"clo_dist", "9000000000"},
      {"clo_median", "9000000000"}, {"obs_path", ""}, {"best_path", ""},   {"closest_path", ""},
      {"clones_path", ""},
  };
  const std::set<std::string> kListFields = {
      "desig", "score", "list_nobs", "list_arc", "h", "list_state", "nobs_at_scan", "prov_des", "prov_name", "fate",
      "fate_short", "on_pccp", "known_checked", "known_is_comet", "known_nobs", "known_arc", "known_name",
      "known_desig", "known_along", "known_cross", "known_dmag", "known_shift", "known_rms0", "known_rms",
  };
  std::vector<std::string> header;
  // The state header names 77 columns. The row is filled from one line with 7 in every column, a
  // value no reset produces, so a kept field still reads 7 after the reset.
  SplitTabFields(GetScanStateHeaderLine(), header);
  ASSERT_EQ(header.size(), 77u);
  const std::string sevens = [&header] {
    std::string line = "7";
    for (size_t k = 1; k < header.size(); ++k)
      line += "\t7";
    return line;
  }();
  // Each reset kind runs on a fresh row read from the same line, which is then written back and
  // compared column by column.
  for (const ScanRowReset reset : {ScanRowReset::AllFields, ScanRowReset::KeepListFields}) {
    NeocpScanRow row;
    ParseScanStateLine(header, sevens, row);
    ResetScanRow(row, reset);
    std::vector<std::string> values;
    SplitTabFields(FormatScanStateLine(row), values);
    ASSERT_EQ(values.size(), header.size());
    for (size_t k = 0; k < header.size(); ++k) {
      SCOPED_TRACE(header[k]);
      const auto found = kNotZero.find(header[k]);
      const std::string resetValue = found == kNotZero.end() ? "0" : found->second;
      // A field keeps its 7 only for a KeepListFields reset, and only if it is one of the list's
      // fields.
      const bool kept = reset == ScanRowReset::KeepListFields && kListFields.count(header[k]);
      EXPECT_EQ(values[k], kept ? "7" : resetValue);
    }
  }
}

// The cometary note's Tisserand test at its edge TJ = 3, with Jupiter at
// 5.2044 AU: orbits of a = 2 AU whose eccentricity is solved in closed form
// for a TJ just below and just above 3 (the note moves with a_J by 1e-4 AU).
TEST(ScanRowTexts, CometaryNoteAtTisserandThree)
{
  // Jupiter at 5.2044 AU and a = 2 AU give aJ/a = 2.6022. For TJ = 3 - 2e-5 at i = 0, the solved e
  // is about 0.947 and q about 0.106 AU.
  const double aJ = 5.2044, a = 2.0;
  struct Case {
    double tj, inc;  // inc in degrees
    bool cometary;
  };
  static const Case kCases[] = {
      {3 - 2e-5, 0, true}, {3 + 2e-5, 0, false}, {3 - 2e-5, 20, true}, {3 + 2e-5, 20, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "TJ " << c.tj << ", i " << c.inc);
    // TJ = aJ/a + 2 cos i sqrt((1 - e^2) a / aJ) solved for e.
    const double cosI = std::cos(c.inc * kRadPerDeg);
    // root stands for sqrt((1 - e^2) a / aJ): the part of TJ left after aJ/a, divided by 2 cos i.
    const double root = (c.tj - aJ / a) / (2 * cosI);
    // Squaring root gives 1 - e^2 = root^2 aJ / a.
    const double e = std::sqrt(1 - root * root * aJ / a);
    NeocpScanRow r = CompleteRow("T", 1, 1);
    // An arc of one day passes the half-day condition of the cometary test.
    r.arc_days = 1.0;
    r.ecc = e;
    // The row holds q and e, not a; a = q / (1 - e) gives back 2 AU.
    r.qdis = a * (1 - e);
    r.inc = c.inc * kRadPerDeg;
    EXPECT_EQ(GetScanNote(r), c.cometary ? "彗星的軌道" : "");
  }
}

// The conditions of the cometary test at their edges, on an orbit that is
// cometary whenever it is tested: some observations used, a nominal orbit
// (status 8 or 9), an arc of half a day, q above 0, e from 1 up to 1.1.
TEST(ScanRowTexts, CometaryNoteOnlyForAnOrbitOfHalfADay)
{
  struct Case {
    const char* what;
    int nUsed, status;
    double arcDays, qdis, ecc;
    bool cometary;
  };
  // Each case moves one condition to its edge on a row that otherwise passes. An arc of 0.4999 day
  // misses and q 0 misses, while e of exactly 1 and of 1.0999 still count; DerivedTexts shows e
  // 1.1 already outside.
  static const Case kCases[] = {
      {"one observation used", 1, kScanComplete, 0.5, 1.0, 1.05, true},
      {"none used", 0, kScanComplete, 0.5, 1.0, 1.05, false},
      {"nominal orbit only", 1, kScanNominalOnly, 0.5, 1.0, 1.05, true},
      {"arc under half a day", 1, kScanComplete, 0.4999, 1.0, 1.05, false},
      {"q 0", 1, kScanComplete, 0.5, 0.0, 1.05, false},
      {"e 1 exactly", 1, kScanComplete, 0.5, 1.0, 1.0, true},
      {"e just under 1.1", 1, kScanComplete, 0.5, 1.0, 1.0999, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    NeocpScanRow r = CompleteRow("T", 1, 1);
    r.n_used = c.nUsed;
    r.status = c.status;
    r.arc_days = c.arcDays;
    r.qdis = c.qdis;
    r.ecc = c.ecc;
    EXPECT_EQ(GetScanNote(r), c.cometary ? "彗星的軌道" : "");
  }
}

// The known candidate's offset in degrees from 1 degree on, in arcminutes
// from 1 arcminute on, in arcseconds below.
TEST(ScanRowTexts, KnownCandidateOffsetUnitsAtTheirEdges)
{
  struct Case {
    double along;  // degrees
    const char* offset;
  };
  // 0.999° is 59.94', shown "+59.9'". 0.0166° is 59.76", below one arcminute and so shown in
  // arcseconds though it rounds to "+60"". 59.49" rounds down to "+59"".
  static const Case kCases[] = {
      {1.0, "+1.0°"},   {-1.0, "-1.0°"}, {0.999, "+59.9'"},
      {1.0 / 60, "+1.0'"}, {-1.0 / 60, "-1.0'"}, {0.0166, "+60\""}, {59.49 / 3600, "+59\""},
  };
  // Name, residual and arc stay fixed, so only the offset text changes between cases.
  NeocpScanRow k = ListRow("K");
  k.known_checked = 1;
  k.known_name = "(1) Ceres";
  k.known_rms = 0.8;
  k.known_arc = 0.1;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.along);
    k.known_along = c.along;
    EXPECT_EQ(FormatKnownCandidate(k), std::string("(1) Ceres  0.8\" (") + c.offset + ")");
  }
  // Doubtful past a mean residual of 1.5".
  k.known_along = 0.5;
  // 1.51" is shown rounded to 1.5" yet is past 1.5", so the "?" follows the unrounded residual.
  k.known_rms = 1.51;
  EXPECT_EQ(FormatKnownCandidate(k), "? (1) Ceres  1.5\" (+30.0')");
}

// Distances in lunar distances with three decimals below 10, one from 10 on.
TEST(ScanRowTexts, DistanceCellDecimalsFromTenLunarDistances)
{
  const double kLd = 0.0025695552897999907;  // AU, 384400 km
  // 9.99 LD keeps three decimals; from exactly 10 LD on there is one decimal, so 10.04 shows
  // "10.0".
  EXPECT_EQ(FormatLdCell(9.99 * kLd), "9.990");
  EXPECT_EQ(FormatLdCell(10 * kLd), "10.0");
  EXPECT_EQ(FormatLdCell(10.04 * kLd), "10.0");
}

// A time cell rounds to the nearest minute of UT: 30 seconds into a minute
// shows the next one, a hundredth of a second earlier the minute itself.
TEST(ScanRowTexts, TimeCellRoundsAtHalfAMinute)
{
  // The time is built in UT and turned into TT with DeltaT, since FormatJdCell takes TT and shows
  // UT, as the 2460000.5 case in DerivedTexts shows.
  struct Case {
    double seconds;  // after 2025-03-10 12:00 UT
    const char* cell;
  };
  static const Case kCases[] = {
      {29.99, "2025/03/10 12:00"}, {30.01, "2025/03/10 12:01"}, {89.99, "2025/03/10 12:01"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.seconds);
    // Day 10.5 is noon of 10 March, and the seconds are added as a fraction of 86400.
    const double jdUt = CalendarToJd(2025, 3, 10.5) + c.seconds / 86400;
    EXPECT_EQ(FormatJdCell(DeltaT(kDeltaTUtToTt, jdUt)), c.cell);
  }
}

// The status texts at the ends of their range: statuses 1 to 9 by name in the
// state column, 10 "計算中…" (there before the list's own state, also for a
// row that has left the list), none outside 0 to 10; clones to show from one
// valid clone of a complete scan.
TEST(ScanRowTexts, StatusTextsAtTheEndsOfTheirRange)
{
  // -1 and one past kScanComputing give no name.
  EXPECT_EQ(GetScanStatusName(-1), "");
  EXPECT_EQ(GetScanStatusName(kScanComputing), "計算中…");
  EXPECT_EQ(GetScanStatusName(kScanComputing + 1), "");
  NeocpScanRow r = CompleteRow("S", 1, 1);
  r.status = kScanSkipped;
  EXPECT_EQ(GetScanStateText(r), "飛ばした");
  r.status = kScanComplete;
  EXPECT_EQ(GetScanStateText(r), "完了");
  r.status = kScanComputing;
  // A computing row shows "計算中…" whether it is on the NEOCP or has left it.
  for (int state : {kListOnNeocp, kListLeft}) {
    r.list_state = state;
    EXPECT_EQ(GetScanStateText(r), "計算中…") << state;
  }
  r.list_state = kListOnNeocp;
  r.status = kScanComplete;
  // One valid clone in a complete scan is enough for HasScanClones; none gives false.
  r.n_valid = 1;
  EXPECT_TRUE(HasScanClones(r));
  r.n_valid = 0;
  EXPECT_FALSE(HasScanClones(r));
}
