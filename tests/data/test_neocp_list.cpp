#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "data/json_reader.h"
#include "data/neocp_list.h"
#include "platform/files.h"
#include "platform/text_util.h"
#include "tests/common/test_data.h"

namespace {

struct EntryArray {
  NeocpEntry* p = nullptr;
  ~EntryArray() { std::free(p); }
};

TEST(NeocpList, ReadsTheRealList)
{
  TSR_REQUIRE_DATA(path, "catalogues/neocp_json_derived_from_neosjl_neocp_txt.json");
  std::string json;
  ASSERT_TRUE(ReadWholeFile(path, json));
  EntryArray a;
  ASSERT_EQ(ParseNeocpJson(json, &a.p), 63);
  const NeocpEntry& first = a.p[0];
  EXPECT_STREQ(first.m_szDesig, "TF25LD3");
  EXPECT_STREQ(first.m_szUpdated, "追加 12月16.73日");
  EXPECT_EQ(first.m_dScore, 100.0);
  EXPECT_EQ(first.m_dDiscYear, 2025.0);
  EXPECT_EQ(first.m_dDiscMonth, 12.0);
  EXPECT_EQ(first.m_dDiscDay, 16.3);
  EXPECT_EQ(first.m_dRa, 6.124);
  EXPECT_EQ(first.m_dDec, 20.1517);
  EXPECT_EQ(first.m_dV, 20.3);
  EXPECT_EQ(first.m_dNObs, 2.0);
  EXPECT_EQ(first.m_dArc, 0.0);
  EXPECT_EQ(first.m_dH, 29.6);
  EXPECT_EQ(first.m_dNotSeenDays, 0.495);
  EXPECT_STREQ(a.p[1].m_szDesig, "ZTF109e");
  for (int i = 0; i < 63; ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(a.p[i].m_szDesig[0], '\0');
    EXPECT_NE(a.p[i].m_dScore, kJsonMissingNumber);
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// A list whose records do not fit in memory reads as no list: the count is 0
// and no array is handed out, as for a list without objects. Run in a child:
// the limit and the large blocks stay out of this process, whose other memory
// tests measure what it holds. The child's exit code: 0 as wanted, 1 a count
// other than 0, 2 an array handed out, 3 the limit not set, 4 a short list
// of the same objects not read once the memory is back.
TEST(NeocpList, AListWithoutMemoryForItsRecordsReadsAsNone)
{
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Records of some 400 MB: far more than a test program leaves free in
    // what it already holds, which the child inherits.
    constexpr int kObjects = 1'000'000, kFew = 1000;
    const std::string object = "{\"Temp_Desig\": \"A1\"},\n";
    std::string json = "[", few = "[";
    for (int i = 0; i < kObjects; ++i)
      json += object;
    for (int i = 0; i < kFew; ++i)
      few += object;
    json += "]";
    few += "]";
    long vmKb = 0;
    std::ifstream status("/proc/self/status");
    for (std::string l; std::getline(status, l);)
      if (l.compare(0, 7, "VmSize:") == 0)
        vmKb = std::atol(l.c_str() + 7);
    // Room for the places of the objects found (16 bytes each) but not for
    // their records of some 400 bytes each.
    struct rlimit old;
    getrlimit(RLIMIT_AS, &old);
    struct rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(vmKb) * 1024 + (48 << 20);
    if (vmKb <= 0 || setrlimit(RLIMIT_AS, &tight) != 0)
      _exit(3);
    NeocpEntry* entries = nullptr;
    const int count = ParseNeocpJson(json, &entries);
    setrlimit(RLIMIT_AS, &old);
    if (count != 0)
      _exit(1);
    if (entries)
      _exit(2);
    // The same objects, fewer of them, read once the memory is back.
    const int fewCount = ParseNeocpJson(few, &entries);
    std::free(entries);
    _exit(fewCount == kFew ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// The real list cut anywhere inside it (as an answer whose announced length
// is short of the list) is seen as cut; the whole list, with or without its
// final line end, and a bare object are whole.
TEST(NeocpList, AListCutShortIsToldFromAWholeOne)
{
  TSR_REQUIRE_DATA(path, "catalogues/neocp_json_derived_from_neosjl_neocp_txt.json");
  std::string json;
  ASSERT_TRUE(ReadWholeFile(path, json));
  const std::string body(TrimSpace(json));
  for (const std::string& whole : {json, body, body + "\r\n", std::string("{\"Temp_Desig\": \"A1\"}\n"),
                                   std::string(), std::string("\n")})
    EXPECT_TRUE(NeocpListEndsWhole(whole)) << whole.substr(0, 40);
  for (const size_t cut : {size_t{1}, body.size() / 2, body.size() - 3, body.size() - 1})
    EXPECT_FALSE(NeocpListEndsWhole(body.substr(0, cut))) << cut;
  EXPECT_FALSE(NeocpListEndsWhole("{\"Temp_Desig\": \"A1\", \"Sco"));
}

TEST(NeocpList, DamagedAndPartialJson)
{
  struct Case {
    const char* name;
    std::string json;
    int count;
    std::vector<std::string> desigs;
  };
  const std::vector<Case> cases = {
      {"empty text", "", 0, {}},
      {"no object", "[1, 2, 3]", 0, {}},
      {"objects without designation", "[{\"Score\": 5}, {\"Temp_Desig\": \"\"}]", 0, {}},
      {"object without designation skipped", "[{\"Score\": 5}, {\"Temp_Desig\": \"A1\"}, {\"Temp_Desig\": \"B2\"}]", 2,
       {"A1", "B2"}},
      {"cut inside the last object", "[{\"Temp_Desig\": \"A1\"}, {\"Temp_Desig\": \"B2\", \"Sco", 2, {"A1", "B2"}},
      {"cut inside a string", "[{\"Temp_Desig\": \"A1", 1, {"A1"}},
      {"designation cut to 15 characters", "{\"Temp_Desig\": \"ABCDEFGHIJKLMNOPQR\"}", 1, {"ABCDEFGHIJKLMNO"}},
      {"garbage between objects", "{\"Temp_Desig\": \"A1\"} ]]]:,, {\"Temp_Desig\": \"B2\"}", 2, {"A1", "B2"}},
      {"objects with nothing between them", "{\"Temp_Desig\": \"A1\"}{\"Temp_Desig\": \"B2\"}", 2, {"A1", "B2"}},
      {"an empty object", "[{}, {\"Temp_Desig\": \"A1\"}]", 1, {"A1"}},
      {"an object that lost its opening brace after an empty one", "[{}, \"Temp_Desig\": \"X\"}]", 0, {}},
      {"a closing brace inside a value ends its object", "[{\"Temp_Desig\": \"A1}B\"}]", 1, {"A1"}},
      {"braces inside a value", "[{\"Temp_Desig\": \"A1\", \"Updated\": \"" + std::string(100000, '{') + "\"}]", 1,
       {"A1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EntryArray a;
    EXPECT_EQ(ParseNeocpJson(c.json, &a.p), c.count);
    if (c.count == 0) {
      EXPECT_EQ(a.p, nullptr);
      continue;
    }
    ASSERT_NE(a.p, nullptr);
    for (int i = 0; i < c.count; ++i)
      EXPECT_EQ(a.p[i].m_szDesig, c.desigs[i]);
  }

  // Missing and non-numeric values read as -9999.0.
  EntryArray a;
  ASSERT_EQ(ParseNeocpJson("{\"Temp_Desig\": \"X\", \"Score\": null, \"V\": \"\", \"H\": \"21.5\", \"Arc\": n/a}", &a.p),
            1);
  EXPECT_EQ(a.p[0].m_dScore, kJsonMissingNumber);
  EXPECT_EQ(a.p[0].m_dV, kJsonMissingNumber);
  EXPECT_EQ(a.p[0].m_dH, 21.5);
  EXPECT_EQ(a.p[0].m_dArc, kJsonMissingNumber);
  EXPECT_EQ(a.p[0].m_dNObs, kJsonMissingNumber);
  EXPECT_STREQ(a.p[0].m_szUpdated, "");
}

// Coordinates the cells cannot show (a list value beyond the int range once
// showed as -2147483648) read as missing; the edges of the ranges stay.
TEST(NeocpList, CoordinatesOutsideTheirRangeReadAsMissing)
{
  const struct {
    const char* ra;
    const char* dec;
    double wantRa, wantDec;
  } cases[] = {
      {"1e10", "5", kJsonMissingNumber, 5.0},  // the fuzzed list's rows
      {"5", "-1e10", 5.0, kJsonMissingNumber},
      {"-0.1", "90.5", kJsonMissingNumber, kJsonMissingNumber},
      {"24.5", "-1e400", kJsonMissingNumber, kJsonMissingNumber},
      {"0", "-90", 0.0, -90.0},
      {"23.99", "90", 23.99, 90.0},
      {"24.05", "-90.05", kJsonMissingNumber, kJsonMissingNumber},  // just past the edges
      {"12", "90.05", 12.0, kJsonMissingNumber},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ra) + " " + c.dec);
    const std::string json = std::string("{\"Temp_Desig\": \"A1\", \"R.A.\": ") + c.ra + ", \"Decl.\": " + c.dec + "}\n";
    EntryArray a;
    ASSERT_EQ(ParseNeocpJson(json, &a.p), 1);
    EXPECT_EQ(a.p[0].m_dRa, c.wantRa);
    EXPECT_EQ(a.p[0].m_dDec, c.wantDec);
    if (c.wantRa == kJsonMissingNumber) {
      EXPECT_EQ(FormatRaCell(a.p[0].m_dRa), "-");
    }
    if (c.wantDec == kJsonMissingNumber) {
      EXPECT_EQ(FormatDecCell(a.p[0].m_dDec), "-");
    }
  }
}

TEST(NeocpList, UpdateTextInJapanese)
{
  const std::pair<const char*, const char*> cases[] = {
      {"Updated Sept. 12.5 UT", "更新 9月12.5日"},
      {"Added Dec. 16.73 UT", "追加 12月16.73日"},
      {"Added May 3.1 UT", "追加 5月3.1日"},
      {"Updated June 30.99 UT", "更新 6月30.99日"},
      {"Added Jan. 2.51 UT", "追加 1月2.51日"},
      {"Added Dec.16.73 UT", "追加 12月16.73日"},  // only the dot goes, not the figure after it
      {"Updated MarApr. 1 UT", "更新 3月Apr. 1日"},  // the first month name found is the month
      {"Updated Jun. 30.99 UT", "Updated Jun. 30.99 UT"},  // only "June" is a month name
      {"Updated Dec. 15.37 UT S", "更新 12月15.37 S日"},
      {"Updated Dec. 1 U UTT", "更新 12月1日"},  // a removal that joins another " UT"
      {"Moved Dec. 1.0 UT", "Moved Dec. 1.0 UT"},
      {"Updated", "Updated"},
      {" Updated Dec. 1 UT", " Updated Dec. 1 UT"},
      {"Updated dec. 1 UT", "Updated dec. 1 UT"},
      {"", ""},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(ConvertUpdatedText(in), out) << in;
  EXPECT_EQ(ConvertUpdatedText(std::string(100, 'x')), std::string(63, 'x'));
}

TEST(NeocpList, CellTexts)
{
  const std::pair<double, const char*> ra[] = {
      {5.5, "05 30.0"}, {6.124, "06 07.4"}, {0.0, "00 00.0"}, {5.999999, "06 00.0"}, {23.9999999, "00 00.0"},
      {-9999.0, "-"},
  };
  for (const auto& [v, text] : ra)
    EXPECT_EQ(FormatRaCell(v), text) << v;
  const std::pair<double, const char*> dec[] = {
      {20.1517, "+20 09"}, {-0.5, "-00 30"}, {19.999, "+20 00"}, {-68.99999, "-69 00"}, {0.0, "+00 00"},
      {-9999.0, "-"},
      // Declinations of the real list whose minutes, 59.46' and 5.46', lie just short of rounding up.
      {63.991, "+63 59"}, {-34.091, "-34 05"},
  };
  for (const auto& [v, text] : dec)
    EXPECT_EQ(FormatDecCell(v), text) << v;
  EXPECT_EQ(FormatNumberCell(20.25, "%.1f"), "20.2");
  EXPECT_EQ(FormatNumberCell(4.0, "%.0f"), "4");
  EXPECT_EQ(FormatNumberCell(-9999.0, "%.1f"), "-");
}

TEST(NeocpList, SortOrder)
{
  auto make = [](const char* desig, double score, double year, const char* updated) {
    NeocpEntry e{};
    std::snprintf(e.m_szDesig, sizeof e.m_szDesig, "%s", desig);
    std::snprintf(e.m_szUpdated, sizeof e.m_szUpdated, "%s", updated);
    e.m_dScore = score;
    e.m_dDiscYear = year;
    e.m_dDiscMonth = 1;
    e.m_dDiscDay = 1;
    return e;
  };
  const std::vector<NeocpEntry> base = {
      make("C3", 50, 2025, "b"), make("A1", kJsonMissingNumber, 2024, "a"), make("b2", 80, 2025, "c"),
      make("B2", 50, kJsonMissingNumber, "a"), make("D4", kJsonMissingNumber, 2026, "d"),
  };
  struct Case {
    const char* name;
    int column;
    int descending;
    std::vector<std::string> order;
  };
  const std::vector<Case> cases = {
      {"score ascending, missing last", 1, 0, {"B2", "C3", "b2", "A1", "D4"}},
      {"score descending, missing still last", 1, 1, {"b2", "C3", "B2", "D4", "A1"}},
      {"designation, lower case first", 0, 0, {"A1", "b2", "B2", "C3", "D4"}},
      {"date key with a missing year", 2, 0, {"B2", "A1", "b2", "C3", "D4"}},
      {"update text, ties by designation, descending", 10, 1, {"D4", "b2", "C3", "B2", "A1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<NeocpEntry> v = base;
    g_nNeocpSortColumn = c.column;
    g_bNeocpSortDescending = c.descending;
    std::qsort(v.data(), v.size(), sizeof(NeocpEntry), CompareNeocpEntries);
    std::vector<std::string> got;
    for (const NeocpEntry& e : v)
      got.push_back(e.m_szDesig);
    EXPECT_EQ(got, c.order);
  }
  g_nNeocpSortColumn = 99;
  EXPECT_EQ(CompareNeocpEntries(&base[0], &base[1]), 0);
  g_nNeocpSortColumn = 0;
  g_bNeocpSortDescending = 0;
}

// Which of two entries a sort puts first, asked both ways round: the rules of
// the designations, ties of a number decided by the designations, a missing
// number last in either direction, the weights of the date key, and the
// field each column of numbers sorts by.
TEST(NeocpList, WhichOfTwoEntriesComesFirst)
{
  const struct {
    int column, descending;
    const char* first;  // the fields of an object, the earlier one
    const char* second;
  } cases[] = {
      // Letters without regard to case, then lower case before upper case.
      {0, 0, R"("Temp_Desig": "a1")", R"("Temp_Desig": "A1")"},
      {0, 0, R"("Temp_Desig": "z1")", R"("Temp_Desig": "Z1")"},
      {0, 0, R"("Temp_Desig": "a2")", R"("Temp_Desig": "Z1")"},
      {0, 0, R"("Temp_Desig": "A9")", R"("Temp_Desig": "K1")"},
      {0, 0, R"("Temp_Desig": "K5")", R"("Temp_Desig": "K56")"},
      {0, 1, R"("Temp_Desig": "A1")", R"("Temp_Desig": "a1")"},
      // Equal or both missing numbers: the designations decide, in the direction;
      // a missing number comes last either way.
      {1, 0, R"("Temp_Desig": "B2", "Score": 50)", R"("Temp_Desig": "C3", "Score": 50)"},
      {1, 1, R"("Temp_Desig": "C3", "Score": 50)", R"("Temp_Desig": "B2", "Score": 50)"},
      {1, 0, R"("Temp_Desig": "A1")", R"("Temp_Desig": "D4")"},
      {1, 1, R"("Temp_Desig": "D4")", R"("Temp_Desig": "A1")"},
      {1, 0, R"("Temp_Desig": "Z9", "Score": 3)", R"("Temp_Desig": "A1")"},
      {1, 1, R"("Temp_Desig": "Z9", "Score": 3)", R"("Temp_Desig": "A1")"},
      // The date: one date ties, then the year outweighs the month and the month the day.
      {2, 0, R"("Temp_Desig": "B2", "Discovery_year": 2025, "Discovery_month": 12, "Discovery_day": 16.3)",
       R"("Temp_Desig": "C3", "Discovery_year": 2025, "Discovery_month": 12, "Discovery_day": 16.3)"},
      {2, 0, R"("Temp_Desig": "Z9", "Discovery_year": 2025, "Discovery_month": 3, "Discovery_day": 31.9)",
       R"("Temp_Desig": "A1", "Discovery_year": 2025, "Discovery_month": 4, "Discovery_day": 1.0)"},
      {2, 0, R"("Temp_Desig": "Z9", "Discovery_year": 2025, "Discovery_month": 12, "Discovery_day": 31.9)",
       R"("Temp_Desig": "A1", "Discovery_year": 2026, "Discovery_month": 1, "Discovery_day": 1.0)"},
      {3, 0, R"("Temp_Desig": "Z9", "R.A.": 5.05)", R"("Temp_Desig": "A1", "R.A.": 6.12)"},
      {4, 0, R"("Temp_Desig": "Z9", "Decl.": -16.36)", R"("Temp_Desig": "A1", "Decl.": 1.77)"},
      {5, 0, R"("Temp_Desig": "Z9", "V": 19.5)", R"("Temp_Desig": "A1", "V": 21.6)"},
      {6, 0, R"("Temp_Desig": "Z9", "NObs": 4)", R"("Temp_Desig": "A1", "NObs": 12)"},
      {7, 0, R"("Temp_Desig": "Z9", "Arc": 0.07)", R"("Temp_Desig": "A1", "Arc": 0.1)"},
      {8, 0, R"("Temp_Desig": "Z9", "H": 22.6)", R"("Temp_Desig": "A1", "H": 29.6)"},
      {9, 0, R"("Temp_Desig": "Z9", "Not_Seen_dys": 0.32)", R"("Temp_Desig": "A1", "Not_Seen_dys": 1.5)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + (c.descending ? " descending: " : ": ") + c.first + " | " + c.second);
    EntryArray first, second;
    ASSERT_EQ(ParseNeocpJson(std::string("{") + c.first + "}", &first.p), 1);
    ASSERT_EQ(ParseNeocpJson(std::string("{") + c.second + "}", &second.p), 1);
    g_nNeocpSortColumn = c.column;
    g_bNeocpSortDescending = c.descending;
    EXPECT_LT(CompareNeocpEntries(first.p, second.p), 0);
    EXPECT_GT(CompareNeocpEntries(second.p, first.p), 0);
    EXPECT_EQ(CompareNeocpEntries(first.p, first.p), 0);
  }
  g_nNeocpSortColumn = 0;
  g_bNeocpSortDescending = 0;
}

// The real list by designation: digits before letters, letters without
// regard to case ("orA0886" among the M's and P's, "ZTF109e" before
// "ZTF109K").
TEST(NeocpList, TheRealListByDesignation)
{
  TSR_REQUIRE_DATA(path, "catalogues/neocp_json_derived_from_neosjl_neocp_txt.json");
  std::string json;
  ASSERT_TRUE(ReadWholeFile(path, json));
  EntryArray a;
  const int n = ParseNeocpJson(json, &a.p);
  ASSERT_EQ(n, 63);
  g_nNeocpSortColumn = 0;
  g_bNeocpSortDescending = 0;
  std::qsort(a.p, static_cast<size_t>(n), sizeof(NeocpEntry), CompareNeocpEntries);
  std::vector<std::string> got;
  for (int i = 0; i < n; ++i)
    got.push_back(a.p[i].m_szDesig);
  const std::vector<std::string> want = {
      "5MF2621", "C181QY5", "C182YZ5", "C1839A5", "C183TJ5", "C183VF5", "C183VN5", "C183VU5", "C45GF81", "CDZPT02",
      "CDZQYU2", "CDZR192", "CDZR652", "KEay1If", "LA0BNrq", "MHD14G0", "MWNK447", "orA0886", "P12hQkG", "P12hxMW",
      "P12i5X1", "P12i60N", "P12iFHr", "P12iL57", "P12iRGS", "P12iRKu", "P12iRKv", "P12iXuH", "P12iZRM", "P12j0fx",
      "P12j2Q2", "P12j4oG", "P12j5Ip", "P12j7up", "P12j7vW", "P22bZYt", "P22i0pc", "P22iafu", "P22iHdv", "P22iL8Z",
      "P22iLar", "P22iLas", "P22iXk0", "P22ixMy", "P22j28D", "P22j28E", "ST25L37", "ST25L49", "ST25L52", "ST25L56",
      "ST25L61", "ST25L63", "ST25L65", "ST25L66", "TF25LA2", "TF25LD3", "X88123", "ZTF109e", "ZTF109K", "ZTF109L",
      "ZTF109Q", "ZTF109X", "ZTF109Z"};
  EXPECT_EQ(got, want);
}

} // namespace
