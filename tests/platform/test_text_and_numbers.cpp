/*
 * Checks the helpers that read and write the program's text and numbers: fixed-column fields of
 * observation lines, a decimal reader that stops early, number formatting and parsing that ignore
 * the locale, conversion between UTF-8, UTF-16LE and code page 932 with detection of a file's
 * encoding, and folding of long lines for a fixed-width pane. Most tests run a table of cases
 * under SCOPED_TRACE, so a failure names its case. The locale test changes the process's numeric
 * locale and restores it before its remaining checks.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "platform/encoding.h"
#include "platform/fixed_field.h"
#include "platform/numbers.h"
#include "platform/text_util.h"

// Columns count from 1 and include both ends. For example, the year in columns 16 to 19 reads
// "2008". Blank columns and columns past the line's end read as 0.
TEST(FixedField, ReadsColumnsAsTheFormatsWriteThem)
{
  // An 80-column observation line: RA hours in 33-34, Dec degrees in 45-47.
  const std::string line =
      "     K08T03C  C2008 10 06.96936 23 35 41.57 +07 05 54.0          20.0 V      G96";
  struct Case {
    const char* name;
    int first, last;
    double value;
  } cases[] = {
      {"year", 16, 19, 2008},         {"day with fraction", 24, 32, 6.96936},
      {"ra hours", 33, 34, 23},       {"ra seconds", 39, 44, 41.57},
      {"signed dec degrees", 45, 47, 7}, {"blank magnitude columns", 59, 64, 0},
      {"past the end", 81, 90, 0},    {"magnitude", 66, 70, 20.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(FixedDouble(line, c.first, c.last), c.value);
  }
  EXPECT_EQ(FixedInt(line, 16, 19), 2008);
  EXPECT_TRUE(FixedBlank(line, 59, 64));
  EXPECT_FALSE(FixedBlank(line, 66, 70));
}

TEST(FixedField, DecimalReaderStopsAtTheFirstOtherCharacter)
{
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"", 0},         {"   ", 0},      {"-0.5", -0.5},    {"+12 34", 12},  {"  .25x", 0.25},
      {"1e3", 1000},   {"1e", 1},       {"-", 0},          {"abc", 0},      {"0.1", 0.1},
      {"-07", -7},     {"123456.789012", 123456.789012},
  };
  // The cases show where reading stops. "+12 34" ends at the space and gives 12. "1e" drops the
  // exponent that has no digits and gives 1. Text with no leading number gives 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(ReadDecimal(c.text), c.value);
  }
}

TEST(Numbers, FormattingAndParsingIgnoreTheUserLocale)
{
  // A locale with a decimal comma, when the machine has one.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // The name is copied because a later setlocale call may overwrite the string that setlocale
  // returns.
  std::string saved = old ? old : "C";
  // Where the machine lacks this locale, setlocale returns null and the checks run in the
  // unchanged locale. The switched flag only decides the log note.
  bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  EXPECT_EQ(FormatC("%.3f", 1.5), "1.500");
  double v = 0;
  EXPECT_TRUE(ParseDouble(" 2.25 ", v));
  EXPECT_EQ(v, 2.25);
  EXPECT_DOUBLE_EQ(StringToDouble("10.8"), 10.8);
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!switched)
    GTEST_LOG_(INFO) << "no decimal-comma locale here; checked in the C locale only";

  // ParseDouble accepts surrounding spaces, as " 2.25 " showed. It refuses empty text, trailing
  // characters, a decimal comma, a doubled sign, and the words nan and inf.
  for (const char* bad : {"", "1.5x", "nan", "inf", "1,5", "--1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseDouble(bad, v));
  }
  // The 600-character result checks that FormatC does not cut long output short.
  EXPECT_EQ(FormatC("%s", std::string(600, 'x').c_str()).size(), 600u);
}

TEST(Encoding, ProgramTextsRoundTripThroughCodePage932)
{
  // Half-width kana, the long dash of the calculation log, and a message text.
  const std::string texts[] = {
      "Epheme ﾌｧｲﾙ (*.eph)",
      "――― 12:34:56 ―――\r\n",
      "ほかの計算を実行中です。終わってからもう一度お試しください。",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    std::string sjis, back;
    ASSERT_TRUE(Utf8ToCp932(t, sjis));
    ASSERT_TRUE(Cp932ToUtf8(sjis, back));
    EXPECT_EQ(back, t);
  }
  std::string sjis;
  ASSERT_TRUE(Utf8ToCp932("ﾌ", sjis));
  EXPECT_EQ(sjis, "\xCC");  // half-width kana are single bytes in CP932
}

TEST(Encoding, DecodesTheThreeFileEncodings)
{
  // The encoders make the UTF-16 and CP932 bytes from the same text. Each of the four forms must
  // decode back to that text and report which encoding it was found in.
  std::string utf16;
  ASSERT_TRUE(Utf8ToUtf16Le("軌道 K08T03C", utf16, true));
  std::string sjis;
  ASSERT_TRUE(Utf8ToCp932("軌道 K08T03C", sjis));
  struct Case {
    const char* name;
    std::string bytes;
    TextEncoding encoding;
  } cases[] = {
      {"utf-16 with bom", utf16, TextEncoding::Utf16Le},
      {"utf-8 with bom", std::string(kUtf8Bom) + "軌道 K08T03C", TextEncoding::Utf8},
      {"utf-8", "軌道 K08T03C", TextEncoding::Utf8},
      {"cp932", sjis, TextEncoding::Cp932},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    TextEncoding enc;
    ASSERT_TRUE(DecodeTextBytes(c.bytes, text, &enc));
    EXPECT_EQ(text, "軌道 K08T03C");
    EXPECT_EQ(enc, c.encoding);
  }
}

TEST(Encoding, StrictUtf8RejectsMalformedSequences)
{
  const char* bad[] = {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE3\x81", "\x80"};
  for (const char* b : bad) {
    SCOPED_TRACE(::testing::PrintToString(std::string(b)));
    EXPECT_FALSE(IsStrictUtf8(b));
  }
  EXPECT_TRUE(IsStrictUtf8("ascii and 日本語 and \xF0\x9F\x98\x80"));
  std::string out;
  EXPECT_FALSE(Utf16LeToUtf8(std::string("\xFF\xFE\x00\xD8", 4), out));  // lone high surrogate
  EXPECT_FALSE(Utf16LeToUtf8(std::string("\xFF\xFE\x41", 3), out));      // odd length
}

// A long Japanese note broken for a pane of fixed-width lines: after the last
// "、" or "。" that fits, else at the width; a kanji or "、" takes two
// columns, ASCII and the half-width kana one; line ends kept.
TEST(FoldDisplayLines, BreaksAfterTheLastCommaOrStopThatFits)
{
  const struct {
    const char* text;
    size_t columns;
    const char* eol;
    const char* folded;
  } cases[] = {
      {"あいう、えお。かき", 8, "|", "あいう、|えお。|かき"},
      {"あいうえお", 6, "|", "あいう|えお"},
      {"ｱｲｳ、ab", 6, "|", "ｱｲｳ、|ab"},
      {"あ、いいいいい", 6, "|", "あ、|いいい|いい"},
      {"あいう\r\nえ\r\n", 4, "\r\n", "あい\r\nう\r\nえ\r\n"},
      {"Mean residual 0.5 arc seconds.", 30, "\n", "Mean residual 0.5 arc seconds."},
      {"", 10, "\n", ""},
  };
  // For example, "あ、いいいいい" at 6 columns: "あ、" ends at column 4, which is the last break point that
  // fits. The remaining five kanji need 10 columns and have no break point, so they are cut at the
  // width into "いいい" and "いい".
  for (const auto& c : cases)
    EXPECT_EQ(FoldDisplayLines(c.text, c.columns, c.eol), c.folded) << c.text;
}
