// The NEOCP pick dialog's table: cells, sort clicks, sorting and the search
// for a typed designation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "data/neocp_table.h"

namespace {

const char* const kList = R"([
 {"Temp_Desig": "P21abcd", "Score": 87, "Discovery_year": 2025, "Discovery_month": 3, "Discovery_day": 5.25,
  "R.A.": 5.5, "Decl.": -20.15, "V": 20.34, "Updated": "Updated Sept. 12.5 UT", "NObs": 6, "Arc": 0.125,
  "H": 22.1, "Not_Seen_dys": 1.5},
 {"Temp_Desig": "A11xyz", "Discovery_month": 12, "R.A.": 23.9999, "Decl.": 10.5, "NObs": 3},
 {"Temp_Desig": "C44Q", "Score": 100, "Discovery_year": 2025, "Discovery_month": 12, "Discovery_day": 16.3,
  "R.A.": 6.124, "Decl.": 20.1517, "V": 19.5, "Updated": "Added Dec. 16.73 UT", "NObs": 2, "Arc": 0.0,
  "H": 29.6, "Not_Seen_dys": 0.495},
 {"Temp_Desig": "p21ABCD", "Score": 3, "NObs": 12}
])";

struct Entries {
  NeocpEntry* p = nullptr;
  int n = 0;
  Entries() { n = ParseNeocpJson(kList, &p); }
  ~Entries() { std::free(p); }
  std::vector<std::string> Desigs() const
  {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
      out.push_back(p[i].m_szDesig);
    return out;
  }
};

TEST(NeocpTable, CellTexts)
{
  Entries e;
  ASSERT_EQ(e.n, 4);
  std::vector<std::string> row, empty;
  for (int c = 0; c < kNeocpColumnCount; ++c) {
    row.push_back(NeocpCellText(e.p[0], c));
    empty.push_back(NeocpCellText(e.p[1], c));
  }
  EXPECT_EQ(row, (std::vector<std::string>{"P21abcd", "87", "2025/03/05.2", "05 30.0", "-20 09", "20.3", "6", "0.12",
                                           "22.1", "1.50", "更新 9月12.5日"}));
  EXPECT_EQ(empty, (std::vector<std::string>{"A11xyz", "-", "-", "00 00.0", "+10 30", "-", "3", "-", "-", "-", ""}));
  const NeocpColumn want[kNeocpColumnCount] = {
      {"仮符号", false, 83}, {"スコア", true, 48}, {"発見", false, 93}, {"赤経", true, 58},
      {"赤緯", true, 56},    {"V等", true, 44},    {"観測数", true, 52}, {"弧(日)", true, 52},
      {"H", true, 43},       {"未観測(日)", true, 70}, {"更新", false, 110},
  };
  for (int c = 0; c < kNeocpColumnCount; ++c) {
    SCOPED_TRACE(c);
    EXPECT_STREQ(NeocpColumnAt(c).header, want[c].header);
    EXPECT_EQ(NeocpColumnAt(c).rightAligned, want[c].rightAligned);
    EXPECT_EQ(NeocpColumnAt(c).width, want[c].width);
  }
  // A column outside the table reads as the first, not past the table's end.
  for (const int outside : {-1, kNeocpColumnCount, 1000})
    EXPECT_EQ(&NeocpColumnAt(outside), &NeocpColumnAt(0)) << outside;
}

TEST(NeocpTable, ClicksChooseColumnAndDirection)
{
  int column = -1, descending = 0;
  const int firstDescending[kNeocpColumnCount] = {0, 1, 1, 0, 0, 0, 1, 1, 0, 0, 1};
  for (int c = 0; c < kNeocpColumnCount; ++c) {
    NeocpSortClick(c, column, descending);
    EXPECT_EQ(column, c);
    EXPECT_EQ(descending, firstDescending[c]) << c;
  }
  NeocpSortClick(10, column, descending);
  EXPECT_EQ(descending, 0);
  NeocpSortClick(11, column, descending);
  NeocpSortClick(-1, column, descending);
  EXPECT_EQ(column, 10);
  EXPECT_EQ(descending, 0);
  // A second click on any column turns its first direction round, a third
  // turns it back.
  for (int c = 0; c < kNeocpColumnCount; ++c) {
    column = c == 0 ? 1 : 0;
    NeocpSortClick(c, column, descending);
    NeocpSortClick(c, column, descending);
    EXPECT_EQ(descending, 1 - firstDescending[c]) << c;
    NeocpSortClick(c, column, descending);
    EXPECT_EQ(descending, firstDescending[c]) << c;
  }
}

// "赤経" clicked twice sorts by right ascension descending, then "仮符号" by
// designation ascending; two entries are sorted as well as more. The search
// for a typed designation finds the first row and looks no further than the
// count it is given.
TEST(NeocpTable, TwoClicksOnAnAscendingColumnSortDescending)
{
  Entries e;
  ASSERT_EQ(e.n, 4);
  int column = -1, descending = 0;
  NeocpSortClick(3, column, descending);
  NeocpSortClick(3, column, descending);
  SortNeocpEntries(e.p, e.n, column, descending);
  EXPECT_EQ(e.Desigs(), (std::vector<std::string>{"A11xyz", "C44Q", "P21abcd", "p21ABCD"}));
  NeocpSortClick(0, column, descending);
  SortNeocpEntries(e.p, e.n, column, descending);
  EXPECT_EQ(e.Desigs(), (std::vector<std::string>{"A11xyz", "C44Q", "p21ABCD", "P21abcd"}));
  EXPECT_EQ(FindNeocpEntry(e.p, e.n, "A11xyz"), 0);
  EXPECT_EQ(FindNeocpEntry(e.p, e.n, "P21abcd"), 3);
  EXPECT_EQ(FindNeocpEntry(e.p, e.n - 1, "P21abcd"), -1);

  // Two entries are sorted too: by score, C44Q (100) before P21abcd (87).
  Entries two;
  std::swap(two.p[1], two.p[2]);
  two.n = 2;
  ASSERT_EQ(two.Desigs(), (std::vector<std::string>{"P21abcd", "C44Q"}));
  SortNeocpEntries(two.p, two.n, 1, 1);
  EXPECT_EQ(two.Desigs(), (std::vector<std::string>{"C44Q", "P21abcd"}));
}

TEST(NeocpTable, ScoreTwiceThenFindTheTypedDesignation)
{
  Entries e;
  int column = -1, descending = 0;
  NeocpSortClick(1, column, descending);
  SortNeocpEntries(e.p, e.n, column, descending);
  EXPECT_EQ(e.Desigs(), (std::vector<std::string>{"C44Q", "P21abcd", "p21ABCD", "A11xyz"}));
  NeocpSortClick(1, column, descending);
  SortNeocpEntries(e.p, e.n, column, descending);
  // Ascending; the object without a score stays last.
  EXPECT_EQ(e.Desigs(), (std::vector<std::string>{"p21ABCD", "P21abcd", "C44Q", "A11xyz"}));

  EXPECT_EQ(FindNeocpEntry(e.p, e.n, "P21abcd"), 1);
  EXPECT_EQ(FindNeocpEntry(e.p, e.n, "p21abcd"), -1);  // case matters
  EXPECT_EQ(FindNeocpEntry(e.p, e.n, ""), -1);

  // Unsorted (-1) keeps the received order.
  Entries fresh;
  SortNeocpEntries(fresh.p, fresh.n, -1, 0);
  EXPECT_EQ(fresh.Desigs(), (std::vector<std::string>{"P21abcd", "A11xyz", "C44Q", "p21ABCD"}));
}

} // namespace
