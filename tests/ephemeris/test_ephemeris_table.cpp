// The ephemeris table's text: fields that do not fit, the rounding and
// carries of positions and dates, the time grid and its refusals, and the
// two layouts' headers and special texts.
#include <gtest/gtest.h>

#include <string>

#include "astro/time_scales.h"
#include "ephemeris/ephemeris_table.h"
#include "tests/ephemeris/ephemeris_test_support.h"

namespace {

EphemerisRow PlainRow(double jd) {
  EphemerisRow r{};
  r.m_dJdTT = jd;
  r.m_dRaHours = 12.5;
  r.m_dDecDeg = 10.25;
  r.m_dDeltaAu = 1.23456;
  r.m_dRAu = 2.3456;
  r.m_dRaChangeMin = 1.5;
  r.m_dDecChangeArcmin = -2.5;
  r.m_dRateArcminPerDay = 12.3;
  r.m_dMotionPaDeg = 45.0;
  r.m_dElongationDeg = 120.0;
  r.m_dPhaseDeg = 20.0;
  r.m_dM1 = 12.3;
  r.m_dM2 = 99.9;
  r.m_dMoonSeparationDeg = 90.0;
  r.m_dMoonIllumination = 0.5;
  return r;
}

}  // namespace

// A value wider than its column loses decimals, then becomes stars: never a
// dropped sign or leading digit (keeping the last n characters printed a Δ of
// 123.45 AU as 23.45, an m1 of -10.0 as 10.0, a Dec motion of -123.4 as 123.4).
TEST(EphemerisFields, ValuesThatDoNotFitCannotBeMisread) {
  struct Case {
    double value;
    int decimals;
    size_t width;
    bool sign;
    const char* text;
  } const cases[] = {
      {1.23456, 5, 8, false, " 1.23456"},  {123.45, 5, 8, false, "123.4500"},  {-10.0, 1, 4, false, " -10"},
      {12.3, 1, 4, false, "12.3"},         {-123.4, 1, 5, true, " -123"},      {99.9, 1, 5, true, "+99.9"},
      {-0.001, 2, 7, true, "  -0.00"},     {123456.0, 1, 5, true, "*****"},    {0.53, 2, 4, false, "0.53"},
      {-12345.678, 2, 7, true, " -12346"}, {0.0, 2, 7, true, "  +0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FitFixed(c.value, c.decimals, c.width, c.sign), c.text);
  }
}

TEST(EphemerisFields, PositionsRoundAndCarry) {
  EXPECT_EQ(FormatEphemerisRa(23.0 + 59.996 / 60.0), "00 00.00");
  EXPECT_EQ(FormatEphemerisRa(5.5), "05 30.00");
  EXPECT_EQ(FormatEphemerisRa(12.0 + 34.5645 / 60.0), "12 34.56");  // 34.5645 min, below the half
  EXPECT_EQ(FormatEphemerisDec(-0.5), "-00 30.0");
  EXPECT_EQ(FormatEphemerisDec(0.5), "+00 30.0");
  EXPECT_EQ(FormatEphemerisDec(0.0), "+00 00.0");
  EXPECT_EQ(FormatEphemerisDec(-11.0 - 59.96 / 60.0), "-12 00.0");
}

TEST(EphemerisFields, RowTimesCarryIntoTheNextMonthAndYear) {
  struct Case {
    int y, m, d;
    double seconds;  // into the day
    int ey, em, ed, eh, emin;
  } const cases[] = {
      {2024, 11, 30, 86399.0, 2024, 12, 1, 0, 0},
      {2024, 12, 31, 86370.0, 2025, 1, 1, 0, 0},
      {2024, 2, 28, 86390.0, 2024, 2, 29, 0, 0},
      {2023, 2, 28, 86390.0, 2023, 3, 1, 0, 0},
      {2024, 9, 4, 16 * 3600.0 + 41 * 60.0 + 29.0, 2024, 9, 4, 16, 41},
      {2024, 9, 4, 12 * 3600.0 + 59 * 60.0 + 29.95, 2024, 9, 4, 12, 59},  // 59.499 minutes: not yet 13:00
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y * 10000 + c.m * 100 + c.d);
    int y, m, d, h, mi;
    EphemerisRowDate(CalendarToJd(c.y, c.m, c.d) + c.seconds / 86400.0, y, m, d, h, mi);
    EXPECT_EQ(y, c.ey);
    EXPECT_EQ(m, c.em);
    EXPECT_EQ(d, c.ed);
    EXPECT_EQ(h, c.eh);
    EXPECT_EQ(mi, c.emin);
  }
}

TEST(EphemerisGrid, RowsOfAPeriodAndItsRefusals) {
  EphemerisPeriod days{2024, 9, 3, 2024, 9, 5, 0, 1, false};
  EphemerisGrid g = BuildEphemerisGrid(days);
  EXPECT_EQ(g.status, kGridOk);
  EXPECT_EQ(g.count, 3);
  EXPECT_EQ(g.startJd, CalendarToJd(2024, 9, 3));

  EphemerisPeriod hours{2024, 9, 3, 2024, 9, 5, 0, 0.1, true};
  g = BuildEphemerisGrid(hours);
  EXPECT_EQ(g.count, 481);
  EXPECT_DOUBLE_EQ(g.stepDays, 0.1 / 24);

  EphemerisPeriod half = days;
  half.step = 0.5;  // a day step is whole: 0
  g = BuildEphemerisGrid(half);
  EXPECT_EQ(g.status, kGridNoStep);
  EXPECT_EQ(g.count, 0);
  EXPECT_FALSE(GridRefusalText(g).empty());

  EphemerisPeriod backwards{2024, 9, 5, 2024, 9, 3, 0, 1, false};
  EXPECT_EQ(BuildEphemerisGrid(backwards).status, kGridNoRows);

  EphemerisPeriod decades{1990, 1, 1, 2030, 1, 1, 0, 0.001, true};  // 350 million rows
  g = BuildEphemerisGrid(decades);
  EXPECT_EQ(g.status, kGridTooMany);
  EXPECT_NE(GridRefusalText(g).find("100000"), std::string::npos);

  EphemerisPeriod year{2024, 1, 1, 2025, 1, 1, 0, 1, true};
  EXPECT_EQ(BuildEphemerisGrid(year).count, 8785);  // 366 days of hours and the last instant

  // The edges of the count: exactly the most rows are still a table. Hour steps start at the hour field's hour
  // and round the count to the nearest (31 hours of 7-hour steps: 4.43, four
  // rows); day steps from a day with a fraction truncate it (2.95: two).
  struct Count {
    const char* name;
    EphemerisPeriod period;
    long count;
    double startJd;
  } const counts[] = {
      {"the most rows", {2000, 1, 1, 2000, 1, 100000, 0, 1, false}, kMaxEphemerisRows, CalendarToJd(2000, 1, 1)},
      {"7-hour steps from 06h", {2024, 9, 3, 2024, 9, 4, 6, 7, true}, 4, CalendarToJd(2024, 9, 3) + 0.25},
      {"a start day with a fraction", {2024, 9, 3.05, 2024, 9, 5, 0, 1, false}, 2, CalendarToJd(2024, 9, 3.05)},
  };
  for (const Count& c : counts) {
    SCOPED_TRACE(c.name);
    g = BuildEphemerisGrid(c.period);
    EXPECT_EQ(g.status, kGridOk);
    EXPECT_EQ(g.count, c.count);
    EXPECT_EQ(g.startJd, c.startJd);
  }
}

TEST(EphemerisLayouts, StandardHeaderAndRows) {
  EphemerisLayoutInput in;
  const EphemerisRow row = PlainRow(CalendarToJd(2024, 9, 3));
  std::string text = FormatStandardLayout(in, &row, 1);
  EXPECT_EQ(text.rfind("Date/ 00h  TT  R.A.(2000.0) Decl", 0), 0u) << text;
  EXPECT_NE(text.find(" Daily motion "), std::string::npos);
  std::vector<std::string> body = TextLines(text, 2);
  ASSERT_EQ(body.size(), 1u);
  EXPECT_EQ(body[0],
            " 2024 Sep. 03  12 30.00  +10 15.0   1.23456    2.3456    +1.50   -2.5      12.3/ 45  120.0   20.0  "
            "12.3  --.-   90  0.50");

  in.bHours = true;
  in.bVariation = true;
  EphemerisRow odd = PlainRow(CalendarToJd(2024, 9, 3) + 0.1 / 24);
  odd.m_dMotionPaDeg = 359.7;
  odd.m_dRateArcminPerDay = 10000.0;
  text = FormatStandardLayout(in, &odd, 1);
  EXPECT_EQ(text.rfind("Date/            TT  R.A.", 0), 0u);
  EXPECT_NE(text.find("Variation T=+1"), std::string::npos);
  body = TextLines(text, 2);
  EXPECT_EQ(body[0].substr(0, 19), " 2024 Sep. 03 00:06");
  EXPECT_NE(body[0].find("9999.9/  0"), std::string::npos) << body[0];

  // One row at noon in day steps: the header names its hour. A Moon 7
  // degrees away is printed without decimals like one 90 away.
  in.bHours = false;
  EphemerisRow noon = PlainRow(CalendarToJd(2024, 9, 3.5));
  noon.m_dMoonSeparationDeg = 7.0;
  text = FormatStandardLayout(in, &noon, 1);
  EXPECT_EQ(text.rfind("Date/ 12h  TT  R.A.", 0), 0u) << text;
  const std::string noonRow = TextLines(text, 2).at(0);
  EXPECT_EQ(noonRow.substr(noonRow.size() - 15), "--.-    7  0.50") << noonRow;
}

TEST(EphemerisLayouts, HandbookHeadingRowsAndBlankLines) {
  EphemerisLayoutInput in;
  in.name = "2P/Encke";
  in.e = 0.85;
  in.epochJd = CalendarToJd(2023, 9, 8);
  in.tYear = 2023;
  in.tMonth = 10;
  in.tDay = 22.5;
  in.jdT = CalendarToJd(2023, 10, 22.5);
  in.q = 0.34;
  in.a = 2.2;
  in.P = 3.3;
  in.n = 0.3;
  in.H1 = 11.5;
  in.K1 = 10.0;
  in.rf = -5;
  in.startYearText = "2024";
  in.endYearText = "2025";
  std::vector<EphemerisRow> rows(11, PlainRow(CalendarToJd(2024, 9, 3)));
  rows[0].m_dRaChangeMin = -0.001;
  rows[0].m_dDecChangeArcmin = 0.01;
  rows[0].m_dM1 = 22.1;
  const std::string text = FormatHandbookLayout(in, rows.data(), 11);
  EXPECT_EQ(text.rfind("          Comet 2P/Encke\r\n\r\n          Epoch = 2023 Sept. 8.0      TT\r\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("          T     = 2023 Oct.  22.50000 TT\r\n"), std::string::npos);
  EXPECT_NE(text.find("P =   3.30 years"), std::string::npos);
  EXPECT_NE(text.find("log(r(t-5))"), std::string::npos);
  EXPECT_NE(text.find("\r\n2024/25    h  m"), std::string::npos);
  EXPECT_NE(text.find("Sep.  3  12 30.00 +10 15.0   1.235  2.346   0.00    0.0    . "), std::string::npos) << text;
  // An empty line after every fifth row: after the fifth and the tenth of
  // eleven, and none after the last.
  size_t blanks = 0;
  for (size_t at = text.find("120.0\r\n\r\nSep."); at != std::string::npos; at = text.find("120.0\r\n\r\nSep.", at + 1))
    ++blanks;
  EXPECT_EQ(blanks, 2u);
  EXPECT_EQ(text.substr(text.size() - 7), "120.0\r\n");

  // m1 from 22.05 on is a dot; just below it a figure.
  rows[1].m_dM1 = 22.05;
  rows[2].m_dM1 = 22.055;
  rows[3].m_dM1 = 22.04;
  const std::vector<std::string> lines = TextLines(FormatHandbookLayout(in, rows.data(), 4));
  const char* const m1Texts[] = {"  . ", "  . ", "  . ", "22.0"};
  size_t row = 0;
  for (const std::string& line : lines) {
    if (line.rfind("Sep.", 0) != 0) continue;
    ASSERT_LT(row, 4u);
    EXPECT_EQ(line.substr(line.size() - 11, 4), m1Texts[row]) << line;
    ++row;
  }
  EXPECT_EQ(row, 4u);

  // Dates of the heading: T fields of a named month as entered, even with a
  // day past the month's end; a month with no name as the calculation's date,
  // which like the epoch carries into the next month where its printed day
  // reaches past the end (31.999997 prints as 32.00000, 31.96 as 32.0); an
  // epoch of 0 is none, while one in the Julian period's first day is shown.
  struct Dates {
    double tYear, tMonth, tDay, jdT, epochJd;
    const char* t;
    const char* epoch;  // nullptr: no epoch line
  } const dates[] = {
      {2024, 1, 40.25, CalendarToJd(2024, 1, 40.25), 0, "T     = 2024 Jan.  40.25000 TT", nullptr},
      {2023, 12, 35.5, CalendarToJd(2023, 12, 35.5), 0, "T     = 2023 Dec.  35.50000 TT", nullptr},
      {2023, 13, 5, CalendarToJd(2024, 1, 31.999997), CalendarToJd(2024, 1, 31.96), "T     = 2024 Feb.   1.00000 TT",
       "Epoch = 2024 Feb.  1.0      TT"},
      {2023, 10, 22.5, CalendarToJd(2023, 10, 22.5), 0.75, "T     = 2023 Oct.  22.50000 TT", "Epoch = "},
  };
  for (const Dates& d : dates) {
    SCOPED_TRACE(d.t);
    in.tYear = d.tYear;
    in.tMonth = d.tMonth;
    in.tDay = d.tDay;
    in.jdT = d.jdT;
    in.epochJd = d.epochJd;
    const std::string heading = FormatHandbookLayout(in, rows.data(), 1);
    EXPECT_NE(heading.find(std::string("          ") + d.t + "\r\n"), std::string::npos) << heading;
    if (d.epoch) {
      EXPECT_NE(heading.find(d.epoch), std::string::npos) << heading;
    } else {
      EXPECT_EQ(heading.find("Epoch"), std::string::npos) << heading;
    }
  }

  // A start year typed with a decimal point: the label takes its first four
  // characters.
  in.startYearText = "2024.0";
  EXPECT_NE(FormatHandbookLayout(in, rows.data(), 1).find("\r\n2024/25    h  m"), std::string::npos);
}

// The heading's figures are printed after 1e-13 is added to the day of T and
// to the angles, 1e-12 to q and 1e-9 to e, which lifts a value a rounding
// error below a half of its last digit to the half: a value one and a half
// times its amount below the half still rounds down.
TEST(EphemerisLayouts, HandbookFiguresLiftedOnlyByTheirOwnAmount) {
  EphemerisLayoutInput in;
  in.e = 0.12345675 - 1.5e-9;
  in.tYear = 2024;
  in.tMonth = 10;
  in.tDay = 17.437715 - 1.5e-13;
  in.jdT = CalendarToJd(2024, 10, 17.437715);
  in.periDeg = 12.345675 - 1.5e-13;
  in.nodeDeg = 45.678915 - 1.5e-13;
  in.inclDeg = 5.432105 - 1.5e-13;
  in.q = 0.87654325 - 1.5e-12;
  in.startYearText = "2024";
  in.endYearText = "2024";
  const EphemerisRow row = PlainRow(CalendarToJd(2024, 9, 3));
  const std::string text = FormatHandbookLayout(in, &row, 1);
  for (const char* figure : {"T     = 2024 Oct.  17.43771 TT", "Peri. =  12.34567 ", "e =   0.1234567\r\n",
                             "Node  =  45.67891 ", "Incl. =   5.43210 ", "q     =   0.8765432 AU"}) {
    EXPECT_NE(text.find(figure), std::string::npos) << figure << "\n" << text;
  }
}

// The edges of the rows' words and of the handbook's element block: January
// and December by name in both layouts, a rate of motion that would round
// to 10000.0 capped (not printed as 10000), and a comet of e = 0.98 still
// given its a, n and P (the near-parabolic block starts above 0.98).
TEST(EphemerisLayouts, MonthsAtTheYearsEndsTheRateCapAndTheEdgeOfE) {
  EphemerisLayoutInput in;
  in.startYearText = "2024";
  in.endYearText = "2025";
  struct Case {
    double jd, rate;
    const char* standard;  // the start of the standard row
    const char* handbook;
    const char* rateText;
  } const cases[] = {
      {CalendarToJd(2025, 1, 5), 9999.94, " 2025 Jan. 05", "Jan.  5", " 9999.9/ 45"},
      {CalendarToJd(2024, 12, 31), 9999.95, " 2024 Dec. 31", "Dec. 31", " 9999.9/ 45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard);
    EphemerisRow row = PlainRow(c.jd);
    row.m_dRateArcminPerDay = c.rate;
    const std::string standard = TextLines(FormatStandardLayout(in, &row, 1), 2).at(0);
    EXPECT_EQ(standard.rfind(c.standard, 0), 0u) << standard;
    EXPECT_NE(standard.find(c.rateText), std::string::npos) << standard;
    const std::string handbook = FormatHandbookLayout(in, &row, 1);
    EXPECT_NE(handbook.find(std::string("\r\n") + c.handbook + "  12 30.00"), std::string::npos) << handbook;
  }

  in.e = 0.98;
  in.a = 50.0;
  in.q = 1.0;
  in.n = 0.0027876;
  in.P = 353.55;
  const EphemerisRow row = PlainRow(CalendarToJd(2024, 9, 3));
  const std::string text = FormatHandbookLayout(in, &row, 1);
  EXPECT_NE(text.find("a =  50.0000000 AU"), std::string::npos) << text;
  EXPECT_NE(text.find("P = 353.55 years"), std::string::npos) << text;

  in.e = 0.985;
  const std::string nearParabola = FormatHandbookLayout(in, &row, 1);
  EXPECT_NE(nearParabola.find("          e     =   0.9850000   \r\n"), std::string::npos) << nearParabola;
  EXPECT_EQ(nearParabola.find("a ="), std::string::npos) << nearParabola;
}
