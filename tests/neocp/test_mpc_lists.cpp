// The MPC's follow-up lists read into the scan's terms: pccp.txt lines by
// token count, the items of the page of objects that left the NEOCP, month
// names in Japanese and the designation helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "neocp/mpc_lists.h"

TEST(MpcLists, PccpLinesGiveSetKeysAndDetailedEntriesByTokenCount)
{
  // 33 tokens: the last four fields come from tokens 28..31, token 32 is dropped.
  std::string longLine = "LONG33 77 2025 12 16.5 6.5 -12.3 20.1";
  for (int t = 8; t < 28; ++t)
    longLine += " w" + std::to_string(t);
  longLine += " 14 2.75 18.4 0.9 IGNORED";
  const std::string text = "  ELEVEN 10 2025 12 16 1.5 2.5 20 a b c\r\n"  // 11 tokens: key only
                           "\n"
                           "TWELVE\t96.5x 2025 12 16.25 5.0536 +25.9431 19.5 word 4 0.12 28.5 abc\r\n" +
                           longLine + "\n" +
                           "DUP 1 2025 1 1 1 1 1 x 1 1 1 1\n"
                           "DUP 2 2025 1 1 1 1 1 x 9 9 9 9\n"
                           "VERYLONGDESIGNATION17 1 2 3 4 5 6 7 8 9 10 11";
  std::set<std::string> desigs;
  std::map<std::string, NeocpEntry> entries;
  const PccpLeftOut leftOut = ParsePccpText(text, desigs, &entries);
  EXPECT_EQ(desigs, (std::set<std::string>{"ELEVEN", "TWELVE", "LONG33", "DUP"}));
  EXPECT_EQ(leftOut.badNames, 1) << "a designation longer than the NEOCP list's";
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries.count("ELEVEN"), 0u);

  const NeocpEntry& t = entries.at("TWELVE");
  EXPECT_STREQ(t.m_szDesig, "TWELVE");
  EXPECT_DOUBLE_EQ(t.m_dScore, 96.5);  // leading number of "96.5x"
  EXPECT_DOUBLE_EQ(t.m_dDiscYear, 2025);
  EXPECT_DOUBLE_EQ(t.m_dDiscMonth, 12);
  EXPECT_DOUBLE_EQ(t.m_dDiscDay, 16.25);
  EXPECT_DOUBLE_EQ(t.m_dV, 19.5);
  EXPECT_DOUBLE_EQ(t.m_dRa, 5.0536);
  EXPECT_DOUBLE_EQ(t.m_dDec, 25.9431);
  EXPECT_DOUBLE_EQ(t.m_dNObs, 4);
  EXPECT_DOUBLE_EQ(t.m_dArc, 0.12);
  EXPECT_DOUBLE_EQ(t.m_dH, 28.5);
  EXPECT_DOUBLE_EQ(t.m_dNotSeenDays, 0);  // "abc" is no number
  EXPECT_STREQ(t.m_szUpdated, "");

  const NeocpEntry& l = entries.at("LONG33");
  EXPECT_DOUBLE_EQ(l.m_dDec, -12.3);
  EXPECT_DOUBLE_EQ(l.m_dNObs, 14);
  EXPECT_DOUBLE_EQ(l.m_dArc, 2.75);
  EXPECT_DOUBLE_EQ(l.m_dH, 18.4);
  EXPECT_DOUBLE_EQ(l.m_dNotSeenDays, 0.9);

  EXPECT_DOUBLE_EQ(entries.at("DUP").m_dNObs, 9);  // the later line replaces

  std::set<std::string> only;
  ParsePccpText(text, only, nullptr);
  EXPECT_EQ(only, desigs);
}

// The first token names the object's files and its CSV row: only a
// designation as the NEOCP writes them is taken, and one list names at most
// kPccpMaxObjects objects.
TEST(MpcLists, PccpTakesOnlyDesignationsAndABoundedList)
{
  const std::string details = " 100 2024 12 14.5 12.345 +10.5 20.1 Updated 3 0.05 22.1 0.1\n";
  const char* const refused[] = {"=1+2*3", "@SUM(1+1)", "-2+3", "..", "../../../x", "\x1b[31mRED\x1b[0m",
                                 "A/B", "A_B", "P21\xE8\xA6\xB3", "AAAAAAAAAAAAAAAA"};
  std::string text;
  for (const char* name : refused)
    text += name + details;
  text += "AB" + details + "C0Q6E52" + details + "AAAAAAAAAAAAAAA" + details;
  std::set<std::string> desigs;
  std::map<std::string, NeocpEntry> entries;
  PccpLeftOut leftOut = ParsePccpText(text, desigs, &entries);
  EXPECT_EQ(desigs, (std::set<std::string>{"AB", "C0Q6E52", "AAAAAAAAAAAAAAA"}));
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_EQ(leftOut.badNames, static_cast<int>(std::size(refused)));
  EXPECT_EQ(leftOut.beyondBound, 0);

  // A list far beyond any real one: the first kPccpMaxObjects objects, and
  // their later lines, are taken.
  text.clear();
  for (int i = 0; i < kPccpMaxObjects + 500; ++i)
    text += "P" + std::to_string(i) + details;
  text += "P0" + details;
  desigs.clear();
  entries.clear();
  leftOut = ParsePccpText(text, desigs, &entries);
  EXPECT_EQ(desigs.size(), static_cast<size_t>(kPccpMaxObjects));
  EXPECT_EQ(entries.size(), static_cast<size_t>(kPccpMaxObjects));
  EXPECT_EQ(desigs.count("P999"), 1u);
  EXPECT_EQ(desigs.count("P1000"), 0u);
  EXPECT_EQ(leftOut.beyondBound, 500);
  EXPECT_EQ(leftOut.badNames, 0);
}

TEST(MpcLists, PccpNumbersTakeTheLongestDecimalPrefix)
{
  struct Case {
    const char* token;
    double value;
  } const cases[] = {{"12.5abc", 12.5}, {"-3e2x", -300}, {"1e", 1}, {"+.5", 0.5}, {"e5", 0}, {"-", 0},
                     {".", 0},          {"7.", 7},       {"inf", 0}, {"0x10", 0},
                     // every digit of an exponent, 0 and 9 included
                     {"2e9", 2e9},      {"5e05", 5e5},   {"3e10", 3e10}, {"4e19", 4e19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    std::set<std::string> desigs;
    std::map<std::string, NeocpEntry> entries;
    ParsePccpText(std::string("K ") + c.token + " 0 0 0 0 0 0 0 0 0 0", desigs, &entries);
    EXPECT_DOUBLE_EQ(entries.at("K").m_dScore, c.value);
    EXPECT_EQ(std::signbit(entries.at("K").m_dScore), std::signbit(c.value)) << "a lone sign is no minus nought";
  }
  // A designation of letters and digits, each class at both its ends.
  std::set<std::string> desigs;
  ParsePccpText("A09Zaz 1 2025 1 1 1 1 1 x 1 1 1 1", desigs, nullptr);
  EXPECT_EQ(desigs, std::set<std::string>{"A09Zaz"});
}

TEST(MpcLists, PrevDesItemsReadEveryFormOnThePage)
{
  const std::string page =
      "<html><body><p>Objects</p>\n<ul>\n"
      "<li> <a href=\"x\">2024 AB12</a> = A10xyz (Jan. 5.23 UT)&nbsp; [see <a href=\"m\">MPEC 2024-A123</a>]\n"
      "<li>Comet C/2024 A1 (Name) = A10cmt\t(Feb.\r\n 6 UT)\n"
      "<li>A10nc was not confirmed (Mar. 7.5 UT)\n"
      "<li>A10amp was eaten &amp; gone  (June 1 UT)\n"
      "<li>A10amp2 was lost &amp; found &amp;&nbsp;lost&nbsp;again (July 4 UT)\n"
      "<li>A10nodate was not confirmed\n"
      "<li>A10noclose was a star (Oct. 5)\n"
      "<li>A10noopen was a star Oct. 5 UT)\n"
      "<li>A10lt was a star (May 1 UT) <b\n"
      "<li>A10oneword (Sept. 3 UT)\n"
      "<li>(1 UT)\n"
      "<li>A10rep was a star (Oct. 1 UT)\n"
      "<li>2024 ZZ9 = A10rep (Oct. 2 UT)\n"
      "<li>Latin1 \xE9t\xE9 was a star (Dec. 9 UT)\n"
      "</ul>\n"
      "<li>A10after was a star (Nov. 1 UT)"
      "<p>2024 XX1 = A10outside (Nov. 2 UT)</p>";
  std::map<std::string, PrevDesItem> items;
  ParsePrevDesPage(page, items);
  // A page cut off right after an item's MPEC reference.
  ParsePrevDesPage("<li>2024 CD3 = A10end (Apr. 2 UT) [see MPEC 2024-G07", items);

  struct Want {
    const char* key;
    const char* assigned;
    const char* phrase;
    const char* date;
    const char* mpec;
  } const wants[] = {
      {"A10xyz", "2024 AB12", "", "1月5.23日", "MPEC 2024-A123"},
      {"A10cmt", "C/2024 A1 (Name)", "", "2月6日", ""},
      {"A10nc", "", "was not confirmed", "3月7.5日", ""},
      {"A10amp", "", "was eaten & gone", "6月1日", ""},
      {"A10amp2", "", "was lost & found & lost again", "7月4日", ""},  // each entity, twice
      {"A10rep", "", "was a star", "10月1日", ""},  // the first item of a key wins
      {"Latin1", "", "\xC3\xA9t\xC3\xA9 was a star", "12月9日", ""},
      {"A10after", "", "was a star", "11月1日", ""},  // after </ul> the item runs to the page's end
      {"A10lt", "", "was a star", "5月1日", ""},      // a tag left open drops the rest of its item
      {"A10end", "2024 CD3", "", "4月2日", "MPEC 2024-G07"},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.key);
    ASSERT_EQ(items.count(w.key), 1u);
    const PrevDesItem& item = items.at(w.key);
    EXPECT_EQ(item.m_strAssigned, w.assigned);
    EXPECT_EQ(item.m_strPhrase, w.phrase);
    EXPECT_EQ(item.m_strDate, w.date);
    EXPECT_EQ(item.m_strMpec, w.mpec);
  }
  // No date, a date without either parenthesis, a one-word head, a date alone: skipped.
  EXPECT_EQ(items.size(), std::size(wants));
}

// The page is taken whole when its last item is closed by "</ul>", or when
// "</html>", in any case, lies within its last 4096 bytes.
TEST(MpcLists, PrevDesPageEndsWholeAtItsListsOrPagesEnd)
{
  const std::string blanks(4089, ' ');
  struct Case {
    std::string page;
    bool whole;
  } const cases[] = {
      {"<ul><li>A1 was a star (Jan. 1 UT)</ul>", true},
      {"<ul><li>A1 was a star (Jan. 1 UT)", false},
      {"<ul><li>A1 was a star (Jan. 1 UT)</BODY></HTML>\r\n", true},
      {"<ul><li>A1 was a star (Jan. 1 UT)</Html>", true},
      {"</html>" + blanks, true},
      {"</html>" + blanks + " ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page.substr(0, 60));
    EXPECT_EQ(PrevDesPageEndsWhole(c.page), c.whole);
  }
}

TEST(MpcLists, MonthDaysInJapanese)
{
  struct Case {
    const char* in;
    const char* out;
  } const cases[] = {
      {"Jan. 5.23", "1月5.23日"}, {" Sept. 12.5 ", "9月12.5日"}, {"June 3", "6月3日"}, {"July. .7", "7月7日"},
      {"Dec 31", "12月31日"},     {" Jun. 3", " Jun. 3"},       {"jan. 5", "jan. 5"}, {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatJapaneseMonthDay(c.in), c.out) << c.in;
}

TEST(MpcLists, DesignationKindsAndPackedForms)
{
  struct Case {
    const char* desig;
    bool numberedComet;
    bool temporary;
    const char* packed;
  } const cases[] = {
      {"29P", true, false, "29P"},
      {"123456D", false, true, "123456D"},  // seven characters: not a numbered comet
      {"1I", true, false, "1I"},
      {"12345P", true, false, "12345P"},  // six characters: the longest
      {"10P", true, false, "10P"},        // every digit, 0 included
      {"433", false, true, "433"},        // no comet's letter
      {"X2P", false, true, "X2P"},        // a letter before the number
      {"1XP", false, true, "1XP"},
      {"P", false, true, "P"},
      {"A10xyz", false, true, "A10xyz"},
      {"2024 AB12", false, false, "K24A12B"},
      {" 1995 XA ", false, false, "J95X00A"},
      {"C/2024 A1", false, false, "CK24A010"},
      {"C/2024 A1 (Name)", false, false, "CK24A010"},
      {"C/2024 A1 (Name", false, false, "C/2024 A1 (Name"},  // no name without its closing parenthesis
      {"2024 AB12 and more", false, false, "2024 AB12 and more"},  // no designation, not cut to twelve
      {"(433)", false, false, "(433)"},
      {"", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desig);
    EXPECT_EQ(IsNumberedCometDesignation(c.desig), c.numberedComet);
    EXPECT_EQ(IsTemporaryDesignation(c.desig), c.temporary);
    EXPECT_EQ(ToPackedDesignation(c.desig), c.packed);
  }
}

TEST(MpcLists, FateTableMatchesPhrasesExactly)
{
  ASSERT_NE(FindNeocpFate("was not confirmed"), nullptr);
  EXPECT_STREQ(FindNeocpFate("was not confirmed")->fateShort, "確認されず");
  EXPECT_STREQ(FindNeocpFate("had bad astrometry")->fate, "位置の測定に問題があった");
  EXPECT_EQ(FindNeocpFate("Was not confirmed"), nullptr);
  EXPECT_EQ(FindNeocpFate("was not confirmed "), nullptr);
}
