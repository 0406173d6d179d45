#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "data/ades_conversion.h"
#include "platform/numbers.h"

namespace {

// An 80-column line from its fields: (first column, text) pairs over blanks.
std::string Line(std::initializer_list<std::pair<int, const char*>> fields)
{
  std::string line(80, ' ');
  for (const auto& [col, text] : fields)
    line.replace(static_cast<size_t>(col - 1), std::string(text).size(), text);
  return line;
}

AdesFields Record(std::initializer_list<std::pair<const char*, const char*>> fields)
{
  AdesFields map;
  for (const auto& [name, value] : fields)
    map[name] = value;
  return map;
}

std::vector<std::string> Convert(const AdesFields& fields, int expected = 1)
{
  std::vector<std::string> lines;
  EXPECT_EQ(ConvertAdesToMpcLines(fields, lines), expected);
  return lines;
}

TEST(AdesConversion, FitsNumbersToTenColumns)
{
  struct Case {
    double x;
    const char* text;
  };
  static const Case kCases[] = {
      {6378.137, "6378.13700"}, {0.5, "0.50000000"}, {9.999999999, "10.0000000"},
      {1833.31, "1833.31000"}, {123456789.4, " 123456789"}, {9999999999.0, "9999999999"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    std::string buf;
    EXPECT_EQ(FitNumberToWidth(c.x, buf), 1);
    EXPECT_EQ(buf, c.text);
  }
  std::string buf;
  EXPECT_EQ(FitNumberToWidth(1e10, buf), 0);
  // Rounding that adds a digit to one decimal is written again without it.
  EXPECT_EQ(FitNumberToWidth(99999999.96, buf), 1);
  EXPECT_EQ(buf, " 100000000");
  EXPECT_EQ(FitNumberToWidth(std::numeric_limits<double>::infinity(), buf), 0);
  EXPECT_EQ(FitNumberToWidth(std::numeric_limits<double>::quiet_NaN(), buf), 0);
}

TEST(AdesConversion, WritesAnOrdinaryObservation)
{
  const auto lines = Convert(Record({{"trkSub", "K16S99K"},
                                     {"stn", "G96"},
                                     {"obsTime", "2022-12-25T09:14:20.983Z"},
                                     {"ra", "128.151179"},
                                     {"dec", "17.176650"},
                                     {"mag", "21.98"},
                                     {"band", "G"}}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], Line({{6, "K16S99K"},
                            {15, "C2022 12 25.38496508 32 36.283+17 10 35.94"},
                            {66, "22.0 G"},
                            {78, "G96"}}));
}

TEST(AdesConversion, RoundsAndCarriesWithoutCalendarCarry)
{
  struct Case {
    const char* name;
    const char* obsTime;
    const char* ra;
    const char* dec;
    const char* columns16to56;
  };
  static const Case kCases[] = {
      {"day fraction rounds to day 32", "2020-01-31T23:59:59.9999", "10", "-10", "2020 01 32.00000000 40 00.000-10 00 00.00"},
      {"right ascension wraps", "2020-01-01T00:00", "359.99999999", "0", "2020 01 01.00000000 00 00.000+00 00 00.00"},
      {"declination carries into degrees", "2020-01-01T12:00:00", "15", "-12.9999999", "2020 01 01.50000001 00 00.000-13 00 00.00"},
      {"seconds default to 0", "2020-01-01T06:30Z", "0.0001", "89.99", "2020 01 01.27083300 00 00.024+89 59 24.00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto lines = Convert(Record({{"stn", "500"}, {"obsTime", c.obsTime}, {"ra", c.ra}, {"dec", c.dec}}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(15, 41), c.columns16to56);
  }
}

TEST(AdesConversion, RefusesIncompleteRecords)
{
  struct Case {
    const char* name;
    AdesFields fields;
  };
  const AdesFields good = Record({{"stn", "500"}, {"obsTime", "2020-05-06T01:02:03"}, {"ra", "10"}, {"dec", "20"}});
  const auto without = [&](const char* name) {
    AdesFields f = good;
    f.erase(name);
    return f;
  };
  const auto with = [&](const char* name, const char* value) {
    AdesFields f = good;
    f[name] = value;
    return f;
  };
  const Case kCases[] = {
      {"no station", without("stn")},
      {"no time", without("obsTime")},
      {"no right ascension", without("ra")},
      {"empty declination", with("dec", "")},
      {"time without minutes", with("obsTime", "2020-05-06T01")},
      // A field with no digit is not read as 0: the hour is not range-checked.
      {"time with an empty hour", with("obsTime", "2020-05-06T:02:03")},
      {"time whose hour is a sign alone", with("obsTime", "2020-05-06T+:02:03")},
      {"time without its T", with("obsTime", "2020-05-06:02:03")},
      {"seconds past any double", with("obsTime", "2020-05-06T01:02:1e999")},
      {"year before 1000", with("obsTime", "0999-05-06T01:02")},
      {"month 13", with("obsTime", "2020-13-06T01:02")},
      {"day 0", with("obsTime", "2020-05-00T01:02")},
      {"seconds that would widen the day", with("obsTime", "2020-05-06T01:02:99999999")},
      // UTC only: a zone's offset or a fraction the time does not read would move the instant.
      {"time with a zone", with("obsTime", "2020-05-06T10:02:03+09:00")},
      {"minutes with a zone", with("obsTime", "2020-05-06T10:02+09:00")},
      {"seconds with a comma", with("obsTime", "2020-05-06T01:02:03,5Z")},
      {"right ascension 360", with("ra", "360")},
      {"declination past the pole", with("dec", "-90.0001")},
      // A position in another form, or with more than its number, would be read as its leading number.
      {"sexagesimal right ascension", with("ra", "12:34:56.7")},
      {"declination with a letter", with("dec", "17.17665O")},
      {"satellite position with a comma", Record({{"stn", "C51"}, {"obsTime", "2020-05-06T01:02"}, {"ra", "1"},
                                                  {"dec", "2"}, {"sys", "ICRF_KM"}, {"pos1", "6378,137"},
                                                  {"pos2", "1"}})},
      {"roving altitude with a unit", Record({{"stn", "247"}, {"obsTime", "2020-05-06T01:02"}, {"ra", "1"},
                                              {"dec", "2"}, {"sys", "WGS84"}, {"pos1", "-70.5"}, {"pos2", "-30.2"},
                                              {"pos3", "2400m"}})},
      {"satellite without pos2", Record({{"stn", "C51"}, {"obsTime", "2020-05-06T01:02"}, {"ra", "1"}, {"dec", "2"},
                                          {"sys", "ICRF_KM"}, {"pos1", "100"}})},
      {"satellite position too far", Record({{"stn", "C51"}, {"obsTime", "2020-05-06T01:02"}, {"ra", "1"},
                                              {"dec", "2"}, {"sys", "ICRF_KM"}, {"pos1", "1e10"}, {"pos2", "1"}})},
      {"roving longitude too far", Record({{"stn", "247"}, {"obsTime", "2020-05-06T01:02"}, {"ra", "1"},
                                            {"dec", "2"}, {"sys", "WGS84"}, {"pos1", "1e10"}, {"pos2", "1"}})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Convert(c.fields, 0);
  }
  Convert(good, 1);
}

// The record's stated bounds, each at its edge and just past it: the year
// from 1000, months 1 to 12, days 1 to 31, 0 <= ra < 360, -90 <= dec <= 90,
// a magnitude shown only for 0 < mag < 100, a roving altitude kept from 0 to
// 99999 m, and the seconds carried into the minute from 59.9995 s of right
// ascension and 59.995" of declination.
TEST(AdesConversion, BoundsOfTheRecordAtTheirEdges)
{
  struct Case {
    const char* name;
    const char* field;
    const char* value;
    int accepted;
    int line, column;      // where the text is looked for (line 0 or 1, 1-based column)
    const char* expected;  // nullptr: nothing looked for
  };
  const Case kCases[] = {
      {"year 1000", "obsTime", "1000-05-06T01:02", 1, 0, 16, "1000 05 06"},
      {"month 1", "obsTime", "2020-01-06T01:02", 1, 0, 16, "2020 01 06"},
      {"month 12", "obsTime", "2020-12-06T01:02", 1, 0, 16, "2020 12 06"},
      {"day 1", "obsTime", "2020-05-01T01:02", 1, 0, 16, "2020 05 01"},
      {"day 31", "obsTime", "2020-05-31T01:02", 1, 0, 16, "2020 05 31"},
      {"day 32", "obsTime", "2020-05-32T01:02", 0, 0, 0, nullptr},
      {"month 0", "obsTime", "2020-00-06T01:02", 0, 0, 0, nullptr},
      {"right ascension 0", "ra", "0", 1, 0, 33, "00 00 00.000"},
      {"right ascension below 0", "ra", "-0.0001", 0, 0, 0, nullptr},
      {"right ascension 359.9999", "ra", "359.9999", 1, 0, 33, "23 59 59.976"},
      {"declination -90", "dec", "-90", 1, 0, 45, "-90 00 00.00"},
      {"declination 90", "dec", "90", 1, 0, 45, "+90 00 00.00"},
      {"declination past the north pole", "dec", "90.0001", 0, 0, 0, nullptr},
      {"0h 0m 59.9994s", "ra", "0.2499975", 1, 0, 33, "00 00 59.999"},
      {"0h 0m 59.9996s carried", "ra", "0.24999833333333335", 1, 0, 33, "00 01 00.000"},
      {"0d 0' 59.994\"", "dec", "0.016665", 1, 0, 45, "+00 00 59.99"},
      {"0d 0' 59.996\" carried", "dec", "0.016665555555555555", 1, 0, 45, "+00 01 00.00"},
      {"magnitude 0", "mag", "0", 1, 0, 66, "    "},
      {"magnitude 0.1", "mag", "0.1", 1, 0, 66, " 0.1"},
      {"magnitude 99.9", "mag", "99.9", 1, 0, 66, "99.9"},
      {"magnitude 100", "mag", "100", 1, 0, 66, "    "},
      {"altitude 0", "pos3", "0", 1, 1, 57, "    0"},
      {"altitude 99999", "pos3", "99999", 1, 1, 57, "99999"},
      {"altitude 100000", "pos3", "100000", 1, 1, 57, "    0"},
      {"altitude -0.4", "pos3", "-0.4", 1, 1, 57, "    0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    AdesFields fields = Record({{"stn", "247"}, {"obsTime", "2020-05-06T01:02:03"}, {"ra", "10"}, {"dec", "20"}});
    if (c.line == 1 || std::string(c.field) == "pos3")
      fields.insert({{"sys", "WGS84"}, {"pos1", "10"}, {"pos2", "-45"}});
    fields[c.field] = c.value;
    const auto lines = Convert(fields, c.accepted);
    if (!c.expected)
      continue;
    ASSERT_GT(lines.size(), static_cast<size_t>(c.line));
    EXPECT_EQ(lines[c.line].substr(c.column - 1, std::string(c.expected).size()), c.expected);
  }
}

TEST(AdesConversion, ModesDesignationsAndBands)
{
  struct Case {
    const char* mode;
    char column15;
  };
  // Video ("VID") must not become 'V', which announces a roving observer's second line.
  static const Case kModes[] = {{"CCD", 'C'}, {"CMO", 'B'}, {"VID", 'n'}, {"PHO", 'P'}, {"ENC", 'e'},
                                {"MIC", 'M'}, {"MER", 'T'}, {"OCC", 'E'}, {"XYZ", 'C'}, {"", 'C'}};
  for (const Case& c : kModes) {
    SCOPED_TRACE(c.mode);
    const auto lines = Convert(Record({{"stn", "500"}, {"obsTime", "2020-05-06T01:02"}, {"ra", "1"}, {"dec", "2"},
                                       {"mode", c.mode}}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0][14], c.column15);
  }

  const auto base = [](std::initializer_list<std::pair<const char*, const char*>> extra) {
    AdesFields f = Record({{"stn", "T12XY"}, {"obsTime", "2020-05-06T01:02"}, {"ra", "1"}, {"dec", "2"}});
    for (const auto& [k, v] : extra)
      f[k] = v;
    return Convert(f).at(0);
  };
  EXPECT_EQ(base({{"permID", "433"}, {"provID", "1898 DQ"}}).substr(0, 12), "00433       ");
  EXPECT_EQ(base({{"provID", "2022 KW"}}).substr(0, 12), "     K22K00W");
  EXPECT_EQ(base({}).substr(77, 3), "T12");
  EXPECT_EQ(base({{"nucMag", "0"}, {"band", "G"}, {"mag", "18.25"}}).substr(65, 6), "18.2 T");
  EXPECT_EQ(base({{"nucMag", "1"}, {"mag", "18.26"}}).substr(65, 6), "18.3 N");
  EXPECT_EQ(base({{"band", "Vr"}, {"mag", "99.97"}}).substr(65, 6), "     V");  // rounds past four columns
  EXPECT_EQ(base({{"mag", "0"}}).substr(65, 6), "      ");
  EXPECT_EQ(base({{"mag", "2l.9"}, {"band", "G"}}).substr(65, 6), "     G");  // not its leading 2
}

TEST(AdesConversion, SatelliteAndRovingSecondLines)
{
  const auto sat = [](const char* sys, const char* x, const char* y, const char* z) {
    return Convert(Record({{"permID", "319"}, {"stn", "C57"}, {"obsTime", "2010-10-22T12:22:12.59Z"}, {"ra", "36.5"},
                           {"dec", "-5.25"}, {"sys", sys}, {"pos1", x}, {"pos2", y}, {"pos3", z}}));
  };
  const auto km = sat("ICRF_KM", "1833.310", "-1882.459", "-3409.399");
  ASSERT_EQ(km.size(), 2u);
  EXPECT_EQ(km[0].substr(0, 32), "00319         S2010 10 22.515423");
  EXPECT_EQ(km[1], Line({{1, "00319"},
                         {15, "s2010 10 22.515423"},
                         {33, "1 +1833.31000 -1882.45900 -3409.39900"},
                         {78, "C57"}}));
  // The same place in AU: every component below one, each with its own sign.
  const auto au = sat("ICRF_AU", "0.0000122545", "-0.0000125834", "-0.0000227902");
  ASSERT_EQ(au.size(), 2u);
  EXPECT_EQ(au[1].substr(32, 37), "2 +0.00001225 -0.00001258 -0.00002279");

  const auto roving = Convert(Record({{"provID", "2023 AB"}, {"stn", "247"}, {"obsTime", "2023-08-26T04:36:22"},
                                      {"ra", "313.92"}, {"dec", "-8.3"}, {"sys", "WGS84"}, {"pos1", "-10.5"},
                                      {"pos2", "38.11385"}, {"pos3", "1234.4"}}));
  ASSERT_EQ(roving.size(), 2u);
  EXPECT_EQ(roving[0][14], 'V');
  EXPECT_EQ(roving[1], Line({{6, "K23A00B"},
                             {15, "v2023 08 26.191921"},
                             {35, "349.500000 +38.113850  1234"},
                             {78, "247"}}));
  // A negative or too great altitude is written as 0; a missing pos3 counts as 0.
  const auto low = Convert(Record({{"stn", "247"}, {"obsTime", "2023-08-26T04:36"}, {"ra", "1"}, {"dec", "1"},
                                   {"sys", "WGS84"}, {"pos1", "10"}, {"pos2", "-45"}, {"pos3", "-20"}}));
  EXPECT_EQ(low.at(1).substr(34, 27), "10.0000000 -45.000000     0");
  // A longer station name gives its first three characters to both lines, each of 80 columns.
  const auto longName = Convert(Record({{"stn", "247XY"}, {"obsTime", "2023-08-26T04:36"}, {"ra", "1"}, {"dec", "1"},
                                        {"sys", "ICRF_KM"}, {"pos1", "1"}, {"pos2", "2"}}));
  ASSERT_EQ(longName.size(), 2u);
  for (const std::string& line : longName)
    EXPECT_EQ(line.size() == 80 ? line.substr(77) : line, "247");
}

TEST(AdesConversion, GathersXmlFields)
{
  const std::string xml = R"(<ades version="2022"><obsBlock><obsData>
    <optical>
      <provID>2022 KW</provID>
      <!-- a comment -->
      <trkSub/>
      <stn>T12</stn>
      <obsTime>2023-06-15T13:44:30.18Z</obsTime>
      <ra unit="deg">1.0</ra>
      <ra>325.589699</ra>
      <dec> +0.560433 </dec>
      <mode><b>PHO</b></mode>
      <instrumentDescription><ra>1.0</ra></instrumentDescription>
    </optical>
    <optical></optical>
    <optical><stn>T12</stn><ra>1</ra><dec>1</dec></optical>
    <optical type="x"><stn>T12</stn><obsTime>2023-06-15T13:44</obsTime><ra>1</ra><dec>1</dec></optical>
    <radar><stn>253</stn></radar>
  </obsData></obsBlock></ades>)";
  std::vector<std::string> lines;
  AdesCounts counts;
  ConvertAdesXml(xml, lines, counts);
  EXPECT_EQ(counts.converted, 1);
  // A child element is its field's markup, not a field of the record: the
  // right ascension stays the record's own. The second record is empty and
  // the third has no time; the fourth, a start tag with attributes, is not a
  // record.
  EXPECT_EQ(counts.skipped, 2);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], Line({{6, "K22K00W"},
                            {15, "C2023 06 15.57257221 42 21.528+00 33 37.56"},
                            {78, "T12"}}));
}

// Opening tags that are never closed (the fuzzed file: 20,000 "<a>" in one
// record) or repeated "<optical>" openings hide none of the fields after them;
// nor does a closing mark or another name's closing tag just before a field's
// own. A closing tag cut before its ">" closes nothing.
TEST(AdesConversion, UnclosedTagsLeaveTheFieldsAfterThem)
{
  const std::string fields = "<provID>2022 KW</provID><stn>T12</stn><obsTime>2023-06-15T13:44:30.18Z</obsTime>"
                             "<ra>325.589699</ra><dec>+0.560433</dec><mode>CCD</mode>";
  const size_t split = fields.find("<obsTime>");
  const size_t stn = fields.find("<stn>T12</stn>");
  const auto withStn = [&](const char* element) { return std::string(fields).replace(stn, 14, element); };
  std::string unclosed;
  for (int i = 0; i < 20000; ++i)
    unclosed += "<a>";
  std::string openings;
  for (int i = 0; i < 20000; ++i)
    openings += "<optical>";
  const struct {
    const char* name;
    std::string xml;
    int converted, skipped;
  } cases[] = {
      {"unclosed tags alone", "<?xml version=\"1.0\"?>\n<ades version=\"2017\"><obsBlock><obsData>\n<optical>" +
                                 unclosed + "</optical>\n</obsData></obsBlock></ades>\n", 0, 1},
      {"unclosed tags before the fields", "<optical>" + unclosed + fields + "</optical>", 1, 0},
      {"unclosed tags between the fields", "<optical>" + fields.substr(0, split) + unclosed + fields.substr(split) + "</optical>", 1, 0},
      {"unclosed runs of closing marks", "<optical>" + fields + std::string(5000, '<') + "</</</</" + "</optical>", 1, 0},
      {"many openings, one closing", openings + fields + "</optical>", 1, 0},
      {"a closing mark just before the closing tag", "<optical>" + withStn("<stn>T12</</stn>") + "</optical>", 1, 0},
      {"another closing tag and a line end before it", "<optical>" + withStn("<stn>T12</b>\n</stn>") + "</optical>", 1, 0},
      {"the closing tag cut before its >", "<optical>" + withStn("") + "<stn>T12</stn</optical>", 0, 1},
      {"a record never closed", "<optical>" + fields, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    AdesCounts counts;
    ConvertAdesXml(c.xml, lines, counts);
    EXPECT_EQ(counts.converted, c.converted);
    EXPECT_EQ(counts.skipped, c.skipped);
    if (c.converted == 1) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0], Line({{6, "K22K00W"},
                                {15, "C2023 06 15.57257221 42 21.528+00 33 37.56"},
                                {78, "T12"}}));
    }
  }
}

TEST(AdesConversion, PsvHeadersAndDataLines)
{
  AdesPsvHeader header;
  std::vector<std::string> lines;
  AdesCounts counts;
  ConvertAdesPsvLine("  T12|2023-06-15T13:44:30Z|1|2", header, lines, counts);  // before any header
  EXPECT_EQ(counts.converted + counts.skipped, 0);
  ConvertAdesPsvLine("permID |stn |obsTime                 |ra        |dec", header, lines, counts);
  EXPECT_EQ(header.names, (std::vector<std::string>{"permID", "stn", "obsTime", "ra", "dec"}));
  ConvertAdesPsvLine("  433  |T12 |2023-06-15T13:44:30.18Z|325.589699|+0.560433|surplus", header, lines, counts);
  // A line with fewer pieces than its header was cut short: left out, not counted.
  EXPECT_FALSE(ConvertAdesPsvLine("  433  |T12 |2023-06-15T13:44:30.18Z|325.58", header, lines, counts));
  EXPECT_TRUE(ConvertAdesPsvLine("  433  |T12 |2023-06-15T13:44:30.18Z|          |+0.560433", header, lines, counts));
  EXPECT_EQ(counts.converted, 1);
  EXPECT_EQ(counts.skipped, 1);
  ConvertAdesPsvLine("stn|obsTime|ra|dec|trkSub", header, lines, counts);
  ConvertAdesPsvLine("W84|2023-06-15T13:44:30.18Z|325.589699|+0.560433|A10TlFw", header, lines, counts);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 12), "00433       ");
  EXPECT_EQ(lines[1].substr(0, 12), "     A10TlFw");
  EXPECT_EQ(lines[1].substr(77, 3), "W84");
}

// The time's fields are read as "%4d-%2d-%2dT%2d:%2d": a field of one digit
// more ends after its width, the separator then does not follow, and the
// record is refused instead of read as another date; a day carried past its
// columns is refused too.
TEST(AdesConversion, TimeFieldsNoWiderThanTheirPattern)
{
  struct Case {
    const char* obsTime;
    const char* date;  // columns 16-32, nullptr: refused
  };
  static const Case kCases[] = {
      {"2020-5-6T1:2", "2020 05 06.043056"},
      {"02020-05-06T01:02", nullptr},
      {"2020-005-06T01:02", nullptr},
      {"2020-05-006T01:02", nullptr},
      {"2020-05-06T001:02", nullptr},
      {"2020-05-06T01:002", nullptr},
      {"2020-05-06T01:02:9000000", nullptr},  // seconds that carry the day past 99: 18 columns
      {"2020-05-06T01:02:3e1Z", "2020 05 06.043403"},  // seconds with an exponent, as "%lf" reads them: 30 s
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.obsTime);
    const auto lines = Convert(Record({{"stn", "247"}, {"obsTime", c.obsTime}, {"ra", "10"}, {"dec", "20"}}),
                               c.date ? 1 : 0);
    if (c.date) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].substr(15, 17), c.date);
    }
  }
}

// The seconds of the place are carried into the minute from 59.9995 s of
// right ascension and 59.995" of declination (where they would print as 60),
// not a ten-thousandth later: places just inside and outside each edge.
TEST(AdesConversion, SecondsCarriedFromTheirRoundingEdge)
{
  struct Case {
    const char* field;
    double seconds;  // of right ascension or of arc
    int column;
    const char* text;
  };
  static const Case kCases[] = {
      {"ra", 59.99948, 33, "00 00 59.999"}, {"ra", 59.99952, 33, "00 01 00.000"},
      {"dec", 59.9948, 45, "+00 00 59.99"}, {"dec", 59.9952, 45, "+00 01 00.00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.field << " " << c.seconds);
    AdesFields fields = Record({{"stn", "247"}, {"obsTime", "2020-05-06T01:02:03"}, {"ra", "10"}, {"dec", "20"}});
    const double degrees = std::string(c.field) == "ra" ? c.seconds / 240 : c.seconds / 3600;
    fields[c.field] = FormatC("%.12f", degrees);
    const auto lines = Convert(fields);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(static_cast<size_t>(c.column - 1), 12), c.text);
  }
}

// The second line's positions at their edges: a missing component is 0 with
// a plus sign; a roving observer's east longitude is turned into 0 to 360 only
// when it is negative.
TEST(AdesConversion, SecondLinePositionsAtTheirEdges)
{
  struct Case {
    const char* sys;
    const char* pos1;
    const char* pos3;  // nullptr: absent
    int column;
    const char* text;
  };
  static const Case kCases[] = {
      {"ICRF_KM", "1833.31", nullptr, 59, "+0.00000000"},
      {"WGS84", "0", nullptr, 35, "0.00000000 +38.000000     0"},
      {"WGS84", "0.5", "10", 35, "0.50000000"},
      {"WGS84", "-0.5", "10", 35, "359.500000"},
      {"WGS84", "9999999999", nullptr, 35, "9999999999 +38.000000"},  // the widest that fits
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.sys << " " << c.pos1);
    AdesFields fields = Record({{"stn", "247"}, {"obsTime", "2020-05-06T01:02:03"}, {"ra", "10"}, {"dec", "20"},
                                {"sys", c.sys}, {"pos1", c.pos1}, {"pos2", "38"}});
    if (c.pos3)
      fields["pos3"] = c.pos3;
    const auto lines = Convert(fields);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(static_cast<size_t>(c.column - 1), std::string(c.text).size()), c.text);
  }
  // An altitude under a metre is rounded, not taken for a negative one; a
  // latitude of 11 characters does not fit its 10 columns.
  const auto rounded = Convert(Record({{"stn", "247"}, {"obsTime", "2020-05-06T01:02"}, {"ra", "1"}, {"dec", "1"},
                                       {"sys", "WGS84"}, {"pos1", "10"}, {"pos2", "-45"}, {"pos3", "0.7"}}));
  EXPECT_EQ(rounded.at(1).substr(56, 5), "    1");
  Convert(Record({{"stn", "247"}, {"obsTime", "2020-05-06T01:02"}, {"ra", "1"}, {"dec", "1"}, {"sys", "WGS84"},
                  {"pos1", "10"}, {"pos2", "-100"}}),
          0);
}

} // namespace
