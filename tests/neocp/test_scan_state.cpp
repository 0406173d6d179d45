// The state table "neocp_scan_state.tsv": written and read back whole, read
// tolerantly, set aside when it is not ours, never overwritten when it could
// not be read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "data/neocp_list.h"
#include "neocp/scan_files.h"
#include "platform/app_services.h"
#include "platform/ui_services.h"
#include "tests/common/test_data.h"
#include "tests/data/sync_failure.h"
#include "tests/neocp/scan_fixtures.h"

namespace fs = std::filesystem;

namespace {

const std::string kBom = "\xEF\xBB\xBF";

// The 63 objects of the real list as list rows, then one row of every status
// and every list state that the table stores.
std::vector<NeocpScanRow> RealAndEveryStatus()
{
  std::vector<NeocpScanRow> rows;
  const std::string json = ReadFileText(TestDataPath("catalogues/neocp_json_derived_from_neosjl_neocp_txt.json"));
  NeocpEntry* entries = nullptr;
  const int n = ParseNeocpJson(json, &entries);
  for (int i = 0; i < n; ++i)
    rows.push_back(ListRow(entries[i].m_szDesig, entries[i].m_dScore, entries[i].m_dNObs, entries[i].m_dArc,
                           entries[i].m_dH));
  std::free(entries);
  for (int status = kScanSkipped; status <= kScanComplete; ++status) {
    NeocpScanRow r = CompleteRow("S" + std::to_string(status), 0.01 * status, 0.002 * status);
    r.status = status;
    r.list_state = status % 6;
    rows.push_back(r);
  }
  return rows;
}

} // namespace

TEST(ScanState, RowsComeBackExactlyWithEscapedTextsAndNonFiniteNumbers)
{
  ScanDialogFixture f("scan_state_roundtrip");
  NeocpScanRow odd = CompleteRow("A\tB", 0.1 + 0.2, 1e-300, 3);
  odd.note = "line1\r\nline2\\n not an escape\\";
  odd.fate = "tab\there";
  odd.known_name = "(433) Eros";
  odd.known_checked = 1;
  odd.rho_best = std::numeric_limits<double>::quiet_NaN();
  odd.rho_hi = std::numeric_limits<double>::infinity();
  odd.rho_lo = -std::numeric_limits<double>::infinity();
  odd.tpass = 2460123.456789012345;
  NeocpScanRow local = ListRow("myfile");
  local.list_state = kListLocalFile;
  local.status = kScanComplete;
  std::vector<NeocpScanRow> rows = {odd, local};
  if (!TestDataDir().empty()) {
    std::vector<NeocpScanRow> more = RealAndEveryStatus();
    rows.insert(rows.end(), more.begin(), more.end());
  }
  f.SetTable(rows);
  f.dlg.m_bStateLoaded = 1;
  ASSERT_TRUE(f.dlg.SaveState());

  const std::string file = ReadFileText(f.dlg.StatePath());
  ASSERT_EQ(file.compare(0, 3, kBom), 0);
  EXPECT_EQ(file.find("myfile"), std::string::npos) << "local-file rows are not stored";
  EXPECT_NE(file.find("\r\nA\\tB\t"), std::string::npos);
  EXPECT_NE(file.find("\tnan\t"), std::string::npos);
  EXPECT_NE(file.find("\t9000000000\t"), std::string::npos) << "9e9 in %.17g";

  // A second dialog that already holds a local-file row loads the table.
  ScanDialogFixture g("scan_state_roundtrip_reader");
  g.dlg.m_strScanDir = f.dlg.m_strScanDir;
  g.SetTable({local});
  ASSERT_TRUE(g.dlg.LoadState());
  ASSERT_EQ(g.dlg.m_table.Count(), static_cast<int>(rows.size()));
  int k = 0;
  for (const NeocpScanRow& r : rows) {
    if (r.list_state == kListLocalFile)
      continue;
    const NeocpScanRow& back = g.dlg.m_table.Row(k++);
    EXPECT_EQ(FormatScanStateLine(back), FormatScanStateLine(r)) << r.desig;
  }
  const NeocpScanRow& back = g.dlg.m_table.Row(0);
  EXPECT_EQ(back.desig, "A\tB");
  EXPECT_EQ(back.note, odd.note);
  EXPECT_EQ(back.fate, odd.fate);
  EXPECT_EQ(back.nom_dist, 0.1 + 0.2);
  EXPECT_EQ(back.clo_dist, 1e-300);
  EXPECT_EQ(back.tpass, odd.tpass);
  EXPECT_TRUE(std::isnan(back.rho_best));
  EXPECT_EQ(back.rho_hi, std::numeric_limits<double>::infinity());
  EXPECT_EQ(back.rho_lo, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(g.dlg.m_table.Row(g.dlg.m_table.Count() - 1).desig, "myfile") << "the dialog's local row stays, last";
}

TEST(ScanState, ReaderTakesColumnsByNameAndRepairsStates)
{
  ScanDialogFixture f("scan_state_tolerant");
  fs::create_directories(f.dlg.m_strScanDir);
  const std::string text = kBom +
                           "desig\tunknown_col\tstatus\tscore\tlist_state\tnote\r\n"
                           "KEEP1\tzzz\t9\t87\t0\tok\r\n"
                           "WASRUNNING\t\t10\t\t9\r\n"
                           "LOCAL\t\t3\t5\t6\tx\r\n"
                           "\t\t3\t5\t0\tno designation\r\n"
                           "SHORT\tx\t4\r\n"
                           "\r\n"
                           "LONG\tx\t2\t12\t1\tnote\textra1\textra2\r\n";
  WriteFileText(f.dlg.StatePath(), text);
  ASSERT_TRUE(f.dlg.LoadState());
  ASSERT_EQ(f.DisplayedDesigs(), (std::vector<std::string>{"KEEP1", "WASRUNNING", "SHORT", "LONG"}));
  const NeocpScanRow* r = f.dlg.m_table.Rows();
  EXPECT_EQ(r[0].status, kScanComplete);
  EXPECT_EQ(r[0].score, 87);
  EXPECT_EQ(r[0].note, "ok");
  // Missing columns keep the reset values.
  EXPECT_EQ(r[0].h, kScanUnknown);
  EXPECT_EQ(r[0].nom_dist, kScanNoDistance);
  EXPECT_EQ(r[0].clo_rms, kScanNoResidual);
  EXPECT_EQ(r[0].n_used, 0);
  EXPECT_EQ(r[1].status, kScanAborted) << "a scan that never finished";
  EXPECT_EQ(r[1].list_state, kListOnNeocp) << "unknown list state";
  EXPECT_EQ(r[1].score, kScanUnknown) << "empty number keeps its reset";
  EXPECT_EQ(r[2].status, kScanNoOrbit);
  EXPECT_EQ(r[2].score, kScanUnknown) << "short line";
  EXPECT_EQ(r[3].list_state, kListLeft);
  EXPECT_EQ(r[3].note, "note");
}

// The copies a partly read table left in the scan folder.
std::vector<std::string> CopiesAside(const std::string& folder)
{
  std::vector<std::string> copies;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind("neocp_scan_state_読めなかった_", 0) == 0)
      copies.push_back(e.path().string());
  return copies;
}

// A dialog on a scan folder that holds a state table, its messages recorded.
struct StateFileFixture {
  StateFileFixture(const std::string& tag, const std::string& text) : f(tag), original(kBom + text)
  {
    fs::create_directories(f.dlg.m_strScanDir);
    WriteFileText(f.dlg.StatePath(), original);
  }
  HeadlessUiServices ui;
  ScopedUi scoped{ui};
  ScanDialogFixture f;
  std::string original;
};

// A line the reader takes only in part (or not at all) would be written over
// by the next save: it is named, and the file as it was is kept in a copy.
TEST(ScanState, LinesNotReadWholeAreNamedAndTheOriginalKept)
{
  const std::string header = "desig\tstatus\tscore\tlist_state\r\n";
  struct Case {
    const char* what;
    std::string body;
    const char* named;  // "" when the file is read whole
  };
  const Case cases[] = {
      {"whole, blank line", "A1\t9\t87\t0\r\n\r\nA2\t9\t50\t0\r\n", ""},
      {"short line", "A1\t9\t87\t0\r\nA2\t9\r\nA3\t9\t50\t0\r\n", "3 行目"},
      {"long line (two lines run together)", "A1\t9\t87\t0A2\t9\t50\t0\r\n", "2 行目"},
      {"no designation", "A1\t9\t87\t0\r\n\t9\t50\t0\r\n", "3 行目"},
      {"last line cut", "A1\t9\t87\t0\r\nA2\t9\t50\t1", "3 行目"},
      {"lines after a blank one counted", "A1\t9\t87\t0\r\n\r\n\r\nA2\t9\r\n", "5 行目"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StateFileFixture s("scan_state_part", header + c.body);
    ASSERT_TRUE(s.f.dlg.LoadState());
    EXPECT_EQ(s.f.DisplayedDesigs().front(), "A1") << "the rows are read as before";
    const std::vector<std::string> copies = CopiesAside(s.f.dlg.m_strScanDir);
    if (*c.named == '\0') {
      EXPECT_TRUE(copies.empty());
      EXPECT_TRUE(s.ui.m_messages.empty());
      continue;
    }
    ASSERT_EQ(copies.size(), 1u);
    ASSERT_EQ(s.ui.m_messages.size(), 1u);
    const std::string& told = s.ui.m_messages[0].text;
    EXPECT_NE(told.find(c.named), std::string::npos) << told;
    EXPECT_NE(told.find(s.f.dlg.StatePath()), std::string::npos);
    EXPECT_NE(told.find(copies[0]), std::string::npos);
    EXPECT_NE(s.f.dlg.m_strLog.find(c.named), std::string::npos);
    ASSERT_TRUE(s.f.dlg.SaveState());
    EXPECT_EQ(ReadFileText(copies[0]), s.original) << "the copy outlives the save";
  }
  // A run from the command line goes on unattended: told in the log, no box.
  StateFileFixture s("scan_state_part_unattended", header + cases[1].body);
  s.f.dlg.m_bCommandLineRun = 1;
  ASSERT_TRUE(s.f.dlg.LoadState());
  EXPECT_TRUE(s.ui.m_messages.empty());
  EXPECT_NE(s.f.dlg.m_strLog.find("3 行目"), std::string::npos);
}

TEST(ScanState, ColumnsTheTableHasNotAreNamedAndKept)
{
  StateFileFixture s("scan_state_columns", "desig\tstatus\tnew_col\r\nA1\t9\tkept\r\n");
  ASSERT_TRUE(s.f.dlg.LoadState());
  ASSERT_EQ(s.ui.m_messages.size(), 1u);
  EXPECT_NE(s.ui.m_messages[0].text.find("列 new_col"), std::string::npos) << s.ui.m_messages[0].text;
  EXPECT_EQ(s.ui.m_messages[0].text.find("行目"), std::string::npos) << "every line was read whole";
  const std::vector<std::string> copies = CopiesAside(s.f.dlg.m_strScanDir);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(ReadFileText(copies[0]), s.original);
}

TEST(ScanState, ATableReadInPartIsNotWrittenWhenNoCopyCanBeMade)
{
  StateFileFixture s("scan_state_part_nocopy", "desig\tstatus\tscore\r\nA1\t9\t87\r\nA2\t9\r\n");
  {
    ScopedSyncFailure failing;  // the copy is the one write a read makes
    EXPECT_FALSE(s.f.dlg.LoadState());
  }
  EXPECT_EQ(s.f.DisplayedDesigs(), (std::vector<std::string>{"A1", "A2"})) << "shown for reading";
  EXPECT_EQ(s.f.dlg.m_bStateLoaded, 0);
  ASSERT_EQ(s.ui.m_messages.size(), 1u);
  EXPECT_NE(s.ui.m_messages[0].text.find("表の記録を書き換えません"), std::string::npos) << s.ui.m_messages[0].text;
  EXPECT_NE(s.ui.m_messages[0].text.find("3 行目"), std::string::npos);
  EXPECT_TRUE(CopiesAside(s.f.dlg.m_strScanDir).empty());
  EXPECT_FALSE(s.f.dlg.SaveState());
  EXPECT_EQ(ReadFileText(s.f.dlg.StatePath()), s.original);
}

TEST(ScanState, ForeignHeaderIsSetAsideAndANewTableStarts)
{
  for (const char* header : {"Desig\tstatus", "desig \tstatus", "desig", ""}) {
    ScanDialogFixture f("scan_state_foreign");
    fs::create_directories(f.dlg.m_strScanDir);
    WriteFileText(f.dlg.StatePath(), kBom + header + "\r\nX\t1\r\n");
    ASSERT_TRUE(f.dlg.LoadState()) << header;
    EXPECT_EQ(f.dlg.m_table.Count(), 0);
    EXPECT_FALSE(fs::exists(f.dlg.StatePath()));
    int aside = 0;
    for (const auto& e : fs::directory_iterator(f.dlg.m_strScanDir))
      aside += e.path().filename().string().rfind("neocp_scan_state_読めなかった_", 0) == 0 ? 1 : 0;
    EXPECT_EQ(aside, 1) << header;
    EXPECT_NE(f.dlg.m_strLog.find("※表の記録の形式が違ったので"), std::string::npos);
    // The new, empty table is the header line alone and reads back empty.
    ASSERT_TRUE(f.dlg.SaveState());
    EXPECT_EQ(ReadFileText(f.dlg.StatePath()), kBom + GetScanStateHeaderLine() + "\r\n");
    f.dlg.m_folderLock.Unlock();  // as when the dialog closes
    ScanDialogFixture g("scan_state_foreign_reread");
    g.dlg.m_strScanDir = f.dlg.m_strScanDir;
    ASSERT_TRUE(g.dlg.LoadState());
    EXPECT_EQ(g.dlg.m_table.Count(), 0);
  }
}

TEST(ScanState, UnreadableTableIsNeverOverwritten)
{
  ScanDialogFixture f("scan_state_unreadable");
  fs::create_directories(f.dlg.m_strScanDir);
  // Larger than the reader takes (sparse: no disk used).
  const std::string path = f.dlg.StatePath();
  WriteFileText(path, kBom + "desig\tstatus\r\n");
  ASSERT_EQ(truncate(path.c_str(), 300L * 1024 * 1024), 0);
  f.SetTable({ListRow("NEW1")});
  EXPECT_FALSE(f.dlg.LoadState());
  EXPECT_EQ(f.dlg.m_bStateLoaded, 0);
  EXPECT_NE(f.dlg.m_strLog.find("※表の記録を読めませんでした。"), std::string::npos);
  EXPECT_FALSE(f.dlg.SaveState());
  EXPECT_EQ(f.dlg.SaveCsv(ScanCsvRows::Neocp), 0);
  EXPECT_EQ(fs::file_size(path), 300u * 1024 * 1024);
  EXPECT_FALSE(fs::exists(f.dlg.m_strScanDir + "/neocp_scan.csv"));
}

TEST(ScanState, MissingTableCountsAsLoaded)
{
  ScanDialogFixture f("scan_state_missing");
  f.SetTable({ListRow("KEPT")});
  ASSERT_TRUE(f.dlg.LoadState());
  EXPECT_EQ(f.dlg.m_bStateLoaded, 1);
  EXPECT_EQ(f.DisplayedDesigs(), std::vector<std::string>{"KEPT"});
  EXPECT_TRUE(f.dlg.SaveState()) << "the folder is created";
  fs::remove(f.dlg.StatePath());

  // Not when another instance holds the folder: it would be written over.
  ScanDialogFixture g("scan_state_missing_held");
  g.dlg.m_strScanDir = f.dlg.m_strScanDir;
  g.dlg.m_bStateLoaded = 1;  // as after a folder of its own
  EXPECT_FALSE(g.dlg.LoadState());
  EXPECT_EQ(g.dlg.m_bStateLoaded, 0);
  EXPECT_FALSE(g.dlg.SaveState());
  EXPECT_FALSE(fs::exists(g.dlg.StatePath()));
}

TEST(ScanFiles, EscapesSplitsAndReads)
{
  struct Case {
    std::string raw, escaped;
  };
  for (const Case& c : {Case{"a\\b", "a\\\\b"}, Case{"\t\r\n", "\\t\\r\\n"}, Case{"plain", "plain"}}) {
    EXPECT_EQ(EscapeStateField(c.raw), c.escaped);
    EXPECT_EQ(UnescapeStateField(c.escaped), c.raw);
  }
  EXPECT_EQ(UnescapeStateField("x\\qy\\"), "xqy\\") << "other escapes give the character; a final one stays";
  std::vector<std::string> parts;
  SplitLines("a\r\n\r\nb\r\r\n\nc", parts);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c"}));
  SplitTabFields("\tx\t", parts);
  EXPECT_EQ(parts, (std::vector<std::string>{"", "x", ""}));
  SplitTabFields("", parts);
  EXPECT_EQ(parts, std::vector<std::string>{""});
  const std::string dir = MakeTempDir("scan_files");
  std::string text = "old";
  WriteFileText(dir + "bom", kBom + "日本");
  ASSERT_EQ(ReadUtf8File(dir + "bom", text), 1);
  EXPECT_EQ(text, "日本");
  WriteFileText(dir + "empty", "");
  EXPECT_EQ(ReadUtf8File(dir + "empty", text), 1);
  EXPECT_EQ(text, "");
  EXPECT_EQ(ReadUtf8File(dir + "absent", text), 0);
}

// A table that cannot be written (here the scan folder's name is taken by a
// file) is told once in a message box, not at every save after it, and the
// save still answers false.
TEST(ScanState, FailedSaveIsToldOnce)
{
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  ScanDialogFixture f("scan_state_unwritable");
  WriteFileText(f.dir + "taken", "a file, not a folder");
  f.dlg.m_strScanDir = f.dir + "taken";
  f.SetTable({ListRow("LOST")});
  f.dlg.m_bStateLoaded = 1;
  EXPECT_FALSE(f.dlg.SaveState());
  EXPECT_FALSE(f.dlg.SaveState());
  ASSERT_EQ(ui.m_messages.size(), 1u);
  EXPECT_EQ(ui.m_messages[0].icon, MsgIcon::Warning);
  EXPECT_NE(ui.m_messages[0].text.find("スキャンの状態表を保存できませんでした。"), std::string::npos);
  EXPECT_NE(ui.m_messages[0].text.find(f.dlg.StatePath()), std::string::npos) << ui.m_messages[0].text;
}

// A result table that cannot be written (here a folder holds its name) is
// told once, as the state table's failure is; the state table is still
// written, and a later save writes the table whole.
TEST(ScanState, FailedCsvSaveIsToldOnce)
{
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  ScanDialogFixture f("scan_csv_unwritable");
  f.SetTable({ListRow("KEPT")});
  ASSERT_TRUE(f.dlg.LoadState());
  const std::string csv = f.dlg.m_strScanDir + "/neocp_scan.csv";
  fs::create_directories(csv + "/taken");
  EXPECT_TRUE(f.dlg.SaveState());
  EXPECT_EQ(f.dlg.SaveCsv(ScanCsvRows::Neocp), 0);
  EXPECT_EQ(f.dlg.SaveCsv(ScanCsvRows::Neocp), 0);
  ASSERT_EQ(ui.m_messages.size(), 1u);
  EXPECT_EQ(ui.m_messages[0].icon, MsgIcon::Warning);
  EXPECT_NE(ui.m_messages[0].text.find("スキャンの結果の表(neocp_scan.csv)を保存できませんでした。"), std::string::npos);
  EXPECT_NE(ui.m_messages[0].text.find(csv), std::string::npos) << ui.m_messages[0].text;

  fs::remove_all(csv);
  EXPECT_EQ(f.dlg.SaveCsv(ScanCsvRows::Neocp), 1);
  EXPECT_NE(ReadFileText(csv).find("KEPT"), std::string::npos);
  EXPECT_EQ(ui.m_messages.size(), 1u);

  // Once a save succeeded, a new failure leaves the file behind again and is told.
  fs::remove(csv);
  fs::create_directories(csv + "/taken");
  EXPECT_EQ(f.dlg.SaveCsv(ScanCsvRows::Neocp), 0);
  EXPECT_EQ(ui.m_messages.size(), 2u);

  // A run from the command line: no box; the log and exit code 3 say it.
  ScanDialogFixture g("scan_csv_unwritable_cmdline");
  g.SetTable({ListRow("KEPT")});
  ASSERT_TRUE(g.dlg.LoadState());
  fs::create_directories(g.dlg.m_strScanDir + "/neocp_scan.csv/taken");
  g.dlg.m_bCommandLineRun = 1;
  TheApp().m_nExitCode = 0;
  EXPECT_EQ(g.dlg.SaveCsv(ScanCsvRows::Neocp), 0);
  EXPECT_EQ(TheApp().m_nExitCode, 3);
  TheApp().m_nExitCode = 0;
  EXPECT_EQ(ui.m_messages.size(), 2u);
  EXPECT_NE(g.dlg.m_strLog.find("※スキャンの結果の表(neocp_scan.csv)を保存できませんでした。"), std::string::npos);
}
