#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "data/designation.h"

namespace {

struct UnpackCase {
  const char* packed;  // columns 1-12
  const char* text;
};

TEST(Designation, UnpacksThePackedColumns)
{
  static const UnpackCase kCases[] = {
      {"00433       ", "(433)"},
      {"A0001       ", "(100001)"},
      {"~0000       ", "(620000)"},
      {"~000z       ", "(620061)"},
      {"12345       ", "(12345)"},
      {"00001K05A00A", "(1) = 2005 AA"},
      {"0029P       ", "  29P"},
      {"0001P       ", "   1P"},
      {"0073P      b", "  73P-B"},
      {"0073P     ab", "  73P-AB"},
      {"0073P      z", "  73P-Z"},  // the last fragment letter
      {"0073P     b ", "  73P"},    // column 12 blank: no fragment, whatever column 11 holds
      {"0003D       ", "   3D"},
      {"0001I       ", "   1I"},
      {" 073P       ", "073P"},  // a blank among the number's four columns: no numbered comet
      {"0012PJ54O010", "  12P/1954 O1"},
      {"            ", ""},
      {"    CK19Q040", "    C/2019 Q4"},
      {"    PK19Q04b", "    P/2019 Q4-B"},
      {"    C_OA000H", "    C/2024 AS620"},
      {"     J95X00A", "1995 XA"},
      {"     I98P00A", "1898 PA"},  // the first and last century letters, I and L
      {"     L01A00B", "2101 AB"},
      {"     K07Tf8A", "2007 TA418"},
      {"     K24A00b", "2024 A-B"},
      {"     _OA000H", "2024 AS620"},
      {"     _OA004S", "2024 AB631"},
      {"     PLS2040", "2040 P-L"},
      {"     T1S3138", "3138 T-1"},
      {"    SK19J050", "    S/2019 J 5"},
      {"    SK19S110", "    S/2019 S 11"},
      {"    SJ99J010", "    S/1999 J 1"},  // a decade other than the 10s
      {"  ZTF0ABC   ", "ZTF0ABC"},
      {"   4CK19Q040", "4CK19Q040"},  // column 4 not blank: no comet's provisional form
      {"     P10abcd", "P10abcd"},
      {"     JX5X00A", "JX5X00A"},  // temporary names that start like a century but lack its two digits
      {"     J9XX00A", "J9XX00A"},
      {" 4  CK19Q040", "4  CK19Q040"},
      {" X   _OA000H", "X   _OA000H"},
      {" X   J95X00A", "X   J95X00A"},
  };
  for (const UnpackCase& c : kCases) {
    SCOPED_TRACE(c.packed);
    EXPECT_EQ(UnpackDesignation(c.packed), c.text);
  }
  // Fewer than 12 columns read as if padded with blanks.
  EXPECT_EQ(UnpackDesignation("00433"), "(433)");
  // A blank in the second or third of the number's columns is no numbered comet either.
  EXPECT_NE(UnpackDesignation("0 73P       "), "  73P");
  EXPECT_NE(UnpackDesignation("00 3P       "), "   3P");
}

TEST(Designation, UnpacksProvisionalForms)
{
  static const UnpackCase kCases[] = {
      {"J95X00A", "1995 XA"}, {"K05A12B", "2005 AB12"}, {"J95O010", "1995 O1"}, {"K07Tf8A", "2007 TA418"},
      {"K19Q04b", "2019 Q4-B"}, {"I98P00A", "1898 PA"}, {"_OA000H", "2024 AS620"}, {"_OA004S", "2024 AB631"},
  };
  for (const UnpackCase& c : kCases) {
    SCOPED_TRACE(c.packed);
    EXPECT_EQ(UnpackProvisionalDesignation(c.packed), c.text);
  }
  // A malformed extended form (blanks or symbols among its digits, as from a
  // trkSub "_1") still names a letter of the order, never a byte beyond it.
  for (const char* packed : {"_      ", "_1     ", "_OA-000", "_OA!!!!"}) {
    SCOPED_TRACE(packed);
    const std::string text = UnpackProvisionalDesignation(packed);
    const size_t blank = text.find(' ');
    ASSERT_NE(blank, std::string::npos);
    ASSERT_GT(text.size(), blank + 2);
    EXPECT_NE(std::string_view("ABCDEFGHJKLMNOPQRSTUVWXYZ").find(text[blank + 2]), std::string_view::npos) << text;
  }
  EXPECT_EQ(UnpackDesignation(PackAdesDesignation("", "", "_1")).substr(0, 4), "2001");
}

TEST(Designation, PacksMinorPlanetProvisionals)
{
  struct Case {
    const char* text;
    const char* packed;  // nullptr: refused
  };
  static const Case kCases[] = {
      {"2005 AB12", "K05A12B"},
      {"  2005 AB12 ", "K05A12B"},
      {"1995 XA", "J95X00A"},
      {"2007 TA418", "K07Tf8A"},
      {"2024 AS620", "_OA000H"},
      {"2024 AB631", "_OA004S"},
      {"2010 AA620", "_AA0000"},  // the first and last years of the extended form
      {"2061 YZ620", "_zY000O"},
      {"1898 PA", "I98P00A"},
      {"1800 AA", "I00A00A"},    // the four centuries from 1800 to 2199
      {"2199 YZ", "L99Y00Z"},
      {"2200 AA", nullptr},
      {"2005 1A", nullptr},      // a digit for the half-month letter
      {"2024 AI620", nullptr},   // no I among the second letters
      {"2005 AB620", nullptr},   // the extended form starts in 2010
      {"2009 AA620", nullptr},
      {"2062 AA620", nullptr},
      {"1799 AB", nullptr},      // century 17
      {"2005 A12", nullptr},
      {"2005 AB1x", nullptr},
      {"2005AB12", nullptr},
      {"2061 AZ99999999999", nullptr},  // past four base-62 digits
      {"2024 AB619", "K24Az9B"},        // the last cycle of the short form
      {"2024 AL591673", "_OAzzzz"},     // the last of four base-62 digits, 14776335
      {"2024 AM591673", nullptr},       // one past it
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string packed = "unchanged";
    const int ok = PackMinorPlanetProvisional(c.text, packed);
    if (c.packed) {
      EXPECT_EQ(ok, 1);
      EXPECT_EQ(packed, c.packed);
      std::string text = c.text;
      text.erase(0, text.find_first_not_of(' '));
      text.erase(text.find_last_not_of(' ') + 1);
      EXPECT_EQ(UnpackProvisionalDesignation(packed), text);
    } else {
      EXPECT_EQ(ok, 0);
    }
  }
}

TEST(Designation, PacksCometProvisionals)
{
  std::string packed;
  ASSERT_EQ(PackCometProvisional("1995 O1", packed), 1);
  EXPECT_EQ(packed, "J95O010");
  ASSERT_EQ(PackCometProvisional("2019 Q4", packed), 1);
  EXPECT_EQ(packed, "K19Q040");
  ASSERT_EQ(PackCometProvisional("2020 F619", packed), 1);
  EXPECT_EQ(packed, "K20Fz90");
  EXPECT_EQ(PackCometProvisional("2020 F620", packed), 0);
  EXPECT_EQ(PackCometProvisional("2019 Q4-B", packed), 0);
  EXPECT_EQ(PackCometProvisional("1700 A1", packed), 0);
  // Six characters are enough: a comet's provisional designation without its number is number 0.
  ASSERT_EQ(PackCometProvisional("2019 Q", packed), 1);
  EXPECT_EQ(packed, "K19Q000");
  EXPECT_EQ(PackCometProvisional(" 2019 ", packed), 0);
}

TEST(Designation, PacksAdesIdentifiers)
{
  struct Case {
    const char* permID;
    const char* provID;
    const char* trkSub;
    const char* desig;
  };
  static const Case kCases[] = {
      {"433", "", "", "00433       "},
      {" 433 ", "2005 AB12", "", "00433       "},
      {"100001", "", "", "A0001       "},
      {"99999", "", "", "99999       "},  // the edges of the three numbered forms
      {"100000", "", "", "A0000       "},
      {"619999", "", "", "z9999       "},
      {"620000", "", "", "~0000       "},
      {"15396335", "", "", "~zzzz       "},
      {"15396336", "", "", "    15396336"},
      {"620061", "", "", "~000z       "},
      {"12P", "", "", "0012P       "},
      {"1P", "", "", "0001P       "},
      {"1234P", "", "", "1234P       "},   // the longest number of a periodic comet's form
      {"12345P", "", "", "     12345P "},
      {"", "", "ABCDEFGHIJKLM", "ABCDEFGHIJKL"},  // a name of 13 characters: its first 12
      {"", "2005 AB12", "", "     K05A12B"},
      {"", "C/2019 Q4", "", "    CK19Q040"},
      {"", "2024 AS620", "xyz", "     _OA000H"},
      {"", "", "P10abcd", "     P10abcd"},
      {"", "", "ABCDEFGHIJ", "  ABCDEFGHIJ"},
      {"", "", "ABCDEFGH", "    ABCDEFGH"},
      {"", "", "ABCDEFGHIJKLMN", "ABCDEFGHIJKL"},
      {"", "", "A B C", "     ABC    "},
      {"", "", "X", "     X      "},  // the shortest identifier
      {"", "C/2019 Q4-B", "", "  C/2019Q4-B"},  // an unpackable identifier is placed as written
      {"", "", "", "            "},
      {"99999999", "", "", "    99999999"},      // a number past the packed forms
      {"18446744073709552049", "", "", "184467440737"},  // 2^64 + 433: no wrap to (433)
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.permID) + "|" + c.provID + "|" + c.trkSub);
    EXPECT_EQ(PackAdesDesignation(c.permID, c.provID, c.trkSub), c.desig);
  }
}

// A numbered periodic comet (four digits and D, I or P) or a packed comet
// provisional designation (C, D, I, P or X, then the century I, J or K), told
// from the text before any "=".
TEST(Designation, TellsPackedCometDesignations)
{
  struct Case {
    const char* designation;
    bool comet;
  };
  static const Case kCases[] = {
      {"0073P", true},   {"0099P", true},     {"0003D", true},      {"0001I", true},     {"  0073P  ", true},
      {"0073P=2005 AB", true}, {"CK19Q040", true}, {"PJ54O010", true}, {"XI98P010", true},
      {"A073P", false},  {"0A73P", false},    {"00A3P", false},     {"007AP", false},    {"00433", false},
      {"K19Q040", false}, {"CH19Q040", false}, {"2005 AB=0073P", false}, {"", false},
      {"CJ", true},      {"C", false},        {"0073", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.designation);
    EXPECT_EQ(IsPackedCometDesignation(c.designation), c.comet);
  }
}

} // namespace
