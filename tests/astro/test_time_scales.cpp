// Calendar conversions, clock carries, the TT - UT table, sidereal time and
// nutation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <iterator>
#include <limits>
#include <numbers>
#include <string>

#include "astro/jpl_eph.h"
#include "astro/time_scales.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"

namespace {

constexpr double kRadPerDeg = std::numbers::pi / 180;
constexpr double kRadPerArcsec = kRadPerDeg / 3600;

struct CalendarCase {
  const char* name;
  double year, month, day, jd;
};

// Dates and Julian days agree in both directions, across the 1582 reform, at
// year 0 and before the era.
const CalendarCase kCalendar[] = {
    {"J2000", 2000, 1, 1.5, 2451545.0},
    {"first Gregorian day", 1582, 10, 15.0, 2299160.5},
    {"last Julian day", 1582, 10, 4.0, 2299159.5},
    {"last Julian day, noon", 1582, 10, 4.5, 2299160.0},
    {"year 1", 1, 1, 1.0, 1721423.5},
    {"year 0", 0, 1, 1.0, 1721057.5},
    {"JD 0", -4712, 1, 1.5, 0.0},
    {"leap day of year -4 (Julian rule)", -4, 2, 29.0, 1719655.5},
    {"1900 March 1 (not a leap year)", 1900, 3, 1.0, 2415079.5},
    {"2024 leap day, evening", 2024, 2, 29.75, 2460370.25},
    {"December 31", 2023, 12, 31.0, 2460309.5},
};

TEST(Calendar, DatesAndJulianDaysBothWays) {
  for (const CalendarCase& c : kCalendar) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CalendarToJd(c.year, c.month, c.day), c.jd);
    double y, m, d;
    EXPECT_EQ(JdToCalendar(c.jd, y, m, d), static_cast<int>(c.month));
    EXPECT_EQ(y, c.year);
    EXPECT_EQ(m, c.month);
    EXPECT_EQ(d, c.day);
  }
}

TEST(Calendar, DroppedDaysOf1582AreTakenAsGregorian) {
  EXPECT_EQ(CalendarToJd(1582, 10, 5), 2299150.5);
  EXPECT_EQ(CalendarToJd(1582, 10, 14), 2299159.5);
}

// The calendar is chosen by the date's decimal year s = year + (month - 1)/12
// + day/365.25, taken negative for a year of 0 or less: Gregorian only for s
// above 1582.763. So 1582 October 4 is Julian up to s = 1582.763 itself (day
// 4.74825) and Gregorian just after; a long count of days runs on the calendar
// of the year it reaches, but from a year of 0 or less (on, or a few days back)
// on the Julian.
// A month is moved to the year before (as 13 or 14) only below 2.1.
TEST(Calendar, CalendarAndMonthChosenFromTheDateAsGiven) {
  const CalendarCase kCases[] = {
      {"1582 October 4.74825, s = 1582.763: Julian", 1582, 10, 4.74825, 2299159.5 + 0.74825},
      {"1582 October 4.7483: Gregorian", 1582, 10, 4.7483, 2299149.5 + 0.7483},
      {"600000 days from year 1 January 0: Gregorian", 1, 1, 600000, 1721424.5 + 600000},
      {"the same from year 0: Julian", 0, 1, 600000, 1721056.5 + 600000},
      {"the same from year -1: Julian", -1, 1, 600000, 1720691.5 + 600000},
      {"five days back from year 0 January 0: Julian", 0, 1, -5, 1721056.5 - 5},
      {"month 2.1 counts on its own year", 2000, 2.1, 1, 2451577.5},
      {"month 2.15 as well", 2000, 2.15, 1, 2451578.5},
  };
  for (const CalendarCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(CalendarToJd(c.year, c.month, c.day), c.jd, 1e-6);
  }
}

TEST(Calendar, RoundTripOverTheWholeRange) {
  for (double jd = -250000.25; jd < 3000000; jd += 977.3) {
    double y, m, d;
    JdToCalendar(jd, y, m, d);
    ASSERT_GE(m, 1);
    ASSERT_LE(m, 12);
    ASSERT_GE(d, 1);
    ASSERT_LT(d, 32);
    ASSERT_NEAR(CalendarToJd(y, m, d), jd, 1e-8) << y << "-" << m << "-" << d;
  }
  // Consecutive days stay consecutive through the year -1/0 boundary and the reform.
  for (const double jd0 : {1720690.5, 2299155.5}) {
    for (int i = 0; i < 400; ++i) {
      double y1, m1, d1, y2, m2, d2;
      JdToCalendar(jd0 + i, y1, m1, d1);
      JdToCalendar(jd0 + i + 1, y2, m2, d2);
      const bool sameMonth = y2 == y1 && m2 == m1 && d2 == d1 + 1;
      const bool nextMonth = d2 == 1 && ((y2 == y1 && m2 == m1 + 1) || (m1 == 12 && m2 == 1 && y2 == y1 + 1));
      const bool reform = y1 == 1582 && m1 == 10 && d1 == 4 && d2 == 15;
      const bool nextDay = sameMonth || nextMonth || reform;
      ASSERT_TRUE(nextDay) << y1 << "-" << m1 << "-" << d1 << " then " << y2 << "-" << m2 << "-" << d2;
    }
  }
}

// Any double gives a date whose year and month are ints: beyond the span
// the date at its end, for no number year 0, month 1 and no day.
TEST(Calendar, AnyDoubleGivesADateOfIntegers) {
  const double inf = std::numeric_limits<double>::infinity();
  const double big = std::numeric_limits<double>::max();
  for (const double jd : {1e300, 1e18, big, inf, kCalendarJdLimit + 0.5, -1e300, -1e18, -big, -inf}) {
    SCOPED_TRACE(jd);
    double y, m, d;
    JdToCalendar(jd, y, m, d);
    ASSERT_LE(std::fabs(y), 300000);
    ASSERT_GE(m, 1);
    ASSERT_LE(m, 12);
    ASSERT_GE(d, 1);
    ASSERT_LT(d, 32);
    EXPECT_EQ(CalendarToJd(y, m, d), jd > 0 ? kCalendarJdLimit : -kCalendarJdLimit);
  }
  double y, m, d;
  EXPECT_EQ(JdToCalendar(std::nan(""), y, m, d), 1);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(m, 1);
  EXPECT_TRUE(std::isnan(d));
}

struct PrintedDayCase {
  double year, month, day;  // the instant
  int decimals;
  const char* printed;  // "%d/%d/%.Nf" of the date for that many decimals
};

// A day that rounds up past the month's last prints as the next month's first;
// one that stays inside the month prints as it is.
const PrintedDayCase kPrintedDays[] = {
    {2024, 1, 31.99996, 4, "2024/2/1.0000"},    {2024, 1, 31.99994, 4, "2024/1/31.9999"},
    {2024, 1, 31.96, 1, "2024/2/1.0"},          {2024, 1, 31.6, 0, "2024/2/1"},
    {2023, 2, 28.96, 1, "2023/3/1.0"},          {2024, 2, 28.96, 1, "2024/2/29.0"},
    {2024, 2, 29.996, 2, "2024/3/1.00"},        {2024, 2, 29.994, 2, "2024/2/29.99"},
    {1900, 2, 28.97, 1, "1900/3/1.0"},          {2000, 2, 28.97, 1, "2000/2/29.0"},
    {2024, 4, 30.999996, 5, "2024/5/1.00000"},  {2024, 4, 30.96, 1, "2024/5/1.0"},
    {2023, 12, 31.999996, 5, "2024/1/1.00000"}, {2023, 12, 31.999994, 5, "2023/12/31.99999"},
    {-1, 12, 31.97, 1, "0/1/1.0"},              {2024, 3, 1.00004, 4, "2024/3/1.0000"},
    {1582, 10, 4.97, 1, "1582/10/15.0"},        {1582, 10, 31.96, 1, "1582/11/1.0"},
};

TEST(Calendar, DayRoundedForPrintingCarriesPastTheMonthsEnd) {
  for (const PrintedDayCase& c : kPrintedDays) {
    SCOPED_TRACE(c.printed);
    // From the whole day: 1582 October 4.97 is read as Gregorian otherwise.
    const double jd = CalendarToJd(c.year, c.month, std::floor(c.day)) + (c.day - std::floor(c.day));
    double y, m, d;
    const int month = JdToCalendarForDecimals(jd, c.decimals, y, m, d);
    EXPECT_EQ(month, static_cast<int>(m));
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d/%.*f", static_cast<int>(y), static_cast<int>(m), c.decimals, d);
    EXPECT_STREQ(text, c.printed);
    // The printed date is the instant to its last digit.
    EXPECT_NEAR(CalendarToJd(y, m, std::strtod(std::strchr(std::strchr(text, '/') + 1, '/') + 1, nullptr)), jd,
                0.5 * std::pow(10.0, -c.decimals) + 1e-9);
  }
}

// Every date that does not print past its month's end is JdToCalendar's, bit for bit.
TEST(Calendar, DayRoundedForPrintingElsewhereIsTheCalendarsOwn) {
  for (double jd = 2299150.3; jd < 2470000; jd += jd < 2305000 || jd > 2440000 ? 0.7000031 : 1e4) {
    for (const int decimals : {1, 2, 4, 5}) {
      double y0, m0, d0, y1, m1, d1, y, m, d;
      JdToCalendar(jd, y0, m0, d0);
      // Half the last digit later is the next day, in another month, where the day rounds up past the month's end.
      JdToCalendar(jd + 0.5 * std::pow(10.0, -decimals), y1, m1, d1);
      const bool carried = std::floor(d1) != std::floor(d0) && (m1 != m0 || (d1 >= 15 && d0 < 5));
      JdToCalendarForDecimals(jd, decimals, y, m, d);
      SCOPED_TRACE(testing::Message() << jd << " " << decimals);
      ASSERT_EQ(y, carried ? y1 : y0);
      ASSERT_EQ(m, carried ? m1 : m0);
      ASSERT_EQ(d, carried ? std::floor(d1) : d0);
    }
  }
  double y, m, d;
  JdToCalendarForDecimals(std::nan(""), 2, y, m, d);
  EXPECT_TRUE(std::isnan(d));
}

TEST(Calendar, GregorianOnlyFormulaForIntegerDates) {
  EXPECT_EQ(YmdToJd(2000, 1, 1.5), 2451545.0);
  EXPECT_EQ(YmdToJd(2024, 3, 1.0), 2460370.5);
  EXPECT_EQ(YmdToJd(1900, 2, 28.0), 2415078.5);
  EXPECT_EQ(YmdToJd(2000, 3, 1.0), 2451604.5);  // after the leap day of a fourth century
  // No Julian branch: 1582 October 4 is read as Gregorian.
  EXPECT_EQ(YmdToJd(1582, 10, 4.0), 2299149.5);
}

// Against the C library's month names: a name of at most four letters is
// written out (blank-padded to four), any other is cut to three letters and
// a point.
TEST(Calendar, MonthAbbreviations) {
  for (int i = 0; i < 12; ++i) {
    std::tm date{};
    date.tm_mon = i;
    char full[32], shortName[32];
    ASSERT_GT(std::strftime(full, sizeof full, "%B", &date), 0u);
    ASSERT_GT(std::strftime(shortName, sizeof shortName, "%b", &date), 0u);
    std::string expected = std::strlen(full) <= 4 ? std::string(full) : std::string(shortName, 3) + ".";
    expected.resize(4, ' ');
    EXPECT_EQ(std::string(g_aszMonthAbbrev[i]), expected) << full;
  }
}

TEST(CarryDateTime, RoundsTheMinuteAndCarriesThroughTheCalendar) {
  const struct {
    const char* name;
    double y, m, d, h, min;
    double ey, em, ed, eh, emin;
  } kCases[] = {
      {"end of November", 2023, 11, 30, 23, 59.6, 2023, 12, 1, 0, 0},
      {"end of year", 2023, 12, 31, 23, 59.5, 2024, 1, 1, 0, 0},
      {"leap February", 2024, 2, 28, 23, 59.7, 2024, 2, 29, 0, 0},
      {"Julian leap year 1500", 1500, 2, 28, 23, 59.7, 1500, 2, 29, 0, 0},
      {"1900 is no leap year", 1900, 2, 28, 23, 59.7, 1900, 3, 1, 0, 0},
      {"rounds down", 2023, 5, 6, 7, 12.4, 2023, 5, 6, 7, 12},
      {"rounds up within the hour", 2023, 5, 6, 7, 12.5, 2023, 5, 6, 7, 13},
      {"carries into the hour only", 2023, 5, 6, 7, 59.9, 2023, 5, 6, 8, 0},
      {"carries into the day only", 2023, 5, 6, 23, 59.9, 2023, 5, 7, 0, 0},
      {"into the day in January", 2024, 1, 15, 23, 59.9, 2024, 1, 16, 0, 0},
      {"into the day in December", 2023, 12, 15, 23, 59.9, 2023, 12, 16, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    double y = c.y, m = c.m, d = c.d, h = c.h, min = c.min;
    CarryDateTime(y, m, d, h, min);
    EXPECT_EQ(y, c.ey);
    EXPECT_EQ(m, c.em);
    EXPECT_EQ(d, c.ed);
    EXPECT_EQ(h, c.eh);
    EXPECT_EQ(min, c.emin);
  }
}

TEST(DeltaT, StepsAtTheirThresholds) {
  const struct {
    const char* name;
    int direction;
    double jd, expectedShift;
  } kCases[] = {
      {"threshold belongs to the row below", 1, 2457754.5, 0.000789},
      {"just after the last threshold", 1, 2457754.5000001, 0.000801},
      {"no extrapolation", 1, 2460000, 0.000801},
      {"TT to UT subtracts", 2, 2460000, -0.000801},
      {"other directions add", 0, 2460000, 0.000801},
      {"the twelve-hour step of 1888", 1, 2410637.0, -0.000088},
      {"just after it", 1, 2410637.2, -0.000094},
      {"oldest row", 1, 2335033.6, -0.000156},
      {"before the table", 1, 2335033.5, 0},
      {"before the table, TT to UT", 2, 2000000, 0},
      {"non-monotonic values", 1, 2435473.6, 0.000365},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DeltaT(c.direction, c.jd), c.jd + c.expectedShift);
  }
}

// Every row of the step table, held at its threshold: the first time after it
// takes the row's value, the threshold itself the row below (the oldest
// threshold no TT - UT at all). The rows are typed from the table as stated,
// not from the code, so a threshold or value off in its last digit shows.
TEST(DeltaT, EveryRowAtItsThreshold) {
  const struct {
    double fromJd, ttMinusUt;
  } kRows[] = {
      {2457754.5, 0.000801}, {2457204.5, 0.000789}, {2456109.5, 0.000777}, {2454832.5, 0.000766},
      {2453736.5, 0.000754}, {2451179.5, 0.000742}, {2450630.5, 0.000731}, {2450083.5, 0.000719},
      {2449534.5, 0.000708}, {2449169.5, 0.000696}, {2448804.5, 0.000685}, {2448257.5, 0.000673},
      {2447892.5, 0.000662}, {2447161.5, 0.00065}, {2446247.5, 0.000639}, {2445516.5, 0.000627},
      {2445151.5, 0.000616}, {2444786.5, 0.000604}, {2444239.5, 0.000592}, {2443874.5, 0.00058},
      {2443509.5, 0.000569}, {2443144.5, 0.000558}, {2442778.5, 0.000546}, {2442413.5, 0.000534},
      {2442048.5, 0.000523}, {2441683.5, 0.000511}, {2441499.5, 0.0005}, {2441317.5, 0.000488},
      {2440952.5, 0.000482}, {2440587.5, 0.000471}, {2440222.5, 0.000459}, {2439856.5, 0.000448},
      {2439491.5, 0.000438}, {2439126.5, 0.000428}, {2438761.5, 0.000418}, {2438395.5, 0.00041},
      {2438030.5, 0.000402}, {2437665.5, 0.000396}, {2437300.5, 0.000391}, {2436934.5, 0.000387},
      {2436569.5, 0.000381}, {2436204.5, 0.000376}, {2435839.5, 0.000369}, {2435473.5, 0.000365},
      {2435108.5, 0.000366}, {2434743.5, 0.00036}, {2434378.5, 0.000358}, {2434012.5, 0.000351},
      {2433647.5, 0.000343}, {2433282.5, 0.000341}, {2432551.5, 0.00033}, {2432186.5, 0.00032},
      {2431456.5, 0.00031}, {2430725.5, 0.0003}, {2429995.5, 0.00029}, {2428899.5, 0.00028},
      {2425612.5, 0.00027}, {2425246.5, 0.00026}, {2424516.5, 0.00027}, {2423785.5, 0.00026},
      {2423055.5, 0.00025}, {2422324.5, 0.00024}, {2421959.5, 0.00023}, {2421594.5, 0.00021},
      {2421229.5, 0.00022}, {2420863.5, 0.0002}, {2420133.5, 0.00018}, {2419768.5, 0.00017},
      {2419037.5, 0.00014}, {2418672.5, 0.00012}, {2418307.5, 0.0001}, {2417941.5, 0.00008},
      {2417576.5, 0.00007}, {2417211.5, 0.00005}, {2416846.5, 0.00004}, {2416480.5, 0.00002},
      {2416115.5, 0.00001}, {2415750.5, -0.00001}, {2415385.5, -0.00003}, {2415020.5, -0.00005},
      {2414290.5, -0.000068}, {2413559.5, -0.00008}, {2412829.5, -0.000089}, {2412098.5, -0.000095},
      {2411368.5, -0.000083}, {2410637.0, -0.000094}, {2409907.5, -0.000088}, {2409176.5, -0.000095},
      {2408446.5, -0.000093}, {2407715.5, -0.000097}, {2406985.5, -0.000092}, {2406254.5, -0.000089},
      {2405524.5, -0.000082}, {2405159.5, -0.000067}, {2404793.5, -0.000047}, {2404428.5, -0.00004},
      {2404063.5, -0.000022}, {2403698.5, -0.000002}, {2403332.5, 0.000004}, {2402967.5, 0.00001},
      {2401871.5, 0.000022}, {2400776.5, 0.000031}, {2400410.5, 0.000049}, {2398219.5, 0.000039},
      {2396758.5, 0.000033}, {2396393.5, 0.000014}, {2396027.5, 0.000041}, {2395662.5, 0.000014},
      {2395297.5, 0.000032}, {2394566.5, 0.000003}, {2394201.5, 0.000028}, {2390914.5, -0.000003},
      {2390183.5, 0.000027}, {2389818.5, 0.000011}, {2387627.5, 0.000029}, {2386896.5, 0.000039},
      {2385800.5, 0.000058}, {2382513.5, 0.000054}, {2378861.5, 0.000066}, {2375574.5, 0.000086},
      {2373018.5, 0.000096}, {2369000.5, 0.000076}, {2363886.5, 0.000024}, {2359138.5, -0.000005},
      {2355851.5, -0.000034}, {2351833.5, -0.000088}, {2345624.5, -0.000139}, {2335033.5, -0.000156},
  };
  static_assert(std::size(kRows) == 128);
  // TT - UT as each direction applies it; the sum with a Julian day rounds to
  // 2.4e-10 d, far below the 1e-6 d of a value's last digit.
  const auto added = [](double jd) { return DeltaT(kDeltaTUtToTt, jd) - jd; };
  const auto subtracted = [](double jd) { return jd - DeltaT(kDeltaTTtToUt, jd); };
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const double threshold = kRows[i].fromJd;
    SCOPED_TRACE(testing::Message() << std::setprecision(9) << threshold);
    const double after = std::nextafter(threshold, 3e6);
    const double below = i + 1 < std::size(kRows) ? kRows[i + 1].ttMinusUt : 0;
    EXPECT_NEAR(added(after), kRows[i].ttMinusUt, 1e-9);
    EXPECT_NEAR(subtracted(after), kRows[i].ttMinusUt, 1e-9);
    EXPECT_NEAR(added(threshold), below, 1e-9);
    EXPECT_NEAR(subtracted(threshold), below, 1e-9);
  }
}

// Since 1972 the table steps where UTC took a leap second: there TT - UT
// grows by a second (rounded to the table's 0.09 s) and stands near TT - UTC,
// 32.184 s + TAI - UTC (within UT1 - UTC, under 0.9 s). The leap seconds as
// the earth-rotation service lists them: date and TAI - UTC from that day.
TEST(DeltaT, StepsAtEachLeapSecond) {
  const struct {
    int year, month, taiMinusUtc;
  } kLeapSeconds[] = {
      {1972, 1, 10}, {1972, 7, 11}, {1973, 1, 12}, {1974, 1, 13}, {1975, 1, 14}, {1976, 1, 15}, {1977, 1, 16},
      {1978, 1, 17}, {1979, 1, 18}, {1980, 1, 19}, {1981, 7, 20}, {1982, 7, 21}, {1983, 7, 22}, {1985, 7, 23},
      {1988, 1, 24}, {1990, 1, 25}, {1991, 1, 26}, {1992, 7, 27}, {1993, 7, 28}, {1994, 7, 29}, {1996, 1, 30},
      {1997, 7, 31}, {1999, 1, 32}, {2006, 1, 33}, {2009, 1, 34}, {2012, 7, 35}, {2015, 7, 36}, {2017, 1, 37},
  };
  constexpr double kHour = 1.0 / 24, kSecond = 1.0 / 86400;
  for (const auto& leap : kLeapSeconds) {
    SCOPED_TRACE(testing::Message() << leap.year << "-" << leap.month);
    const double jd = CalendarToJd(leap.year, leap.month, 1);
    const double after = (DeltaT(kDeltaTUtToTt, jd + kHour) - (jd + kHour)) / kSecond;
    const double before = (DeltaT(kDeltaTUtToTt, jd - kHour) - (jd - kHour)) / kSecond;
    EXPECT_NEAR(after, 32.184 + leap.taiMinusUtc, 0.95);
    // In 1972 January UTC itself stepped by 0.108 s, not a whole second.
    if (leap.year > 1972 || leap.month > 1) {
      EXPECT_NEAR(after - before, 1.0, 0.1);
    }
  }
}

// The table steps only at 0 h UT of January 1 or July 1 (and twelve hours
// before 1888 January 1): TT - UT holds from an hour after each such date to
// an hour before the next.
TEST(DeltaT, StepsOnlyAtTheHalfYears) {
  constexpr double kHour = 1.0 / 24;
  const auto start = [](int year, int month) {
    return CalendarToJd(year, month, 1) - (year == 1888 && month == 1 ? 0.5 : 0);
  };
  for (int year = 1600; year <= 2030; ++year) {
    for (const int month : {1, 7}) {
      SCOPED_TRACE(testing::Message() << year << "-" << month);
      const double from = start(year, month) + kHour;
      const double to = (month == 1 ? start(year, 7) : start(year + 1, 1)) - kHour;
      const double first = DeltaT(kDeltaTUtToTt, from) - from;
      EXPECT_NEAR(DeltaT(kDeltaTUtToTt, to) - to, first, 1e-8);  // the sums' rounding
    }
  }
}

TEST(SiderealTime, GreenwichMeanAtJ2000AndRange) {
  EXPECT_NEAR(GreenwichMeanSiderealTime(2451545.0) / kRadPerDeg, 280.46061837, 1e-8);
  for (double jd = 2000000.3; jd < 2800000; jd += 12345.678) {
    const double g = GreenwichMeanSiderealTime(jd);
    ASSERT_GE(g, 0);
    ASSERT_LT(g, 2 * std::numbers::pi);
  }
  // The worked example of 1987 April 10 (before 2000, so the seconds of the
  // series are negative): 13h10m46.3668s at 0h UT, 8h34m57.0896s at 19h21m UT.
  constexpr double kRadPerSecondOfTime = 2 * std::numbers::pi / 86400;
  EXPECT_NEAR(GreenwichMeanSiderealTime(2446895.5) / kRadPerSecondOfTime, (13 * 60 + 10) * 60 + 46.3668, 1e-4);
  EXPECT_NEAR(GreenwichMeanSiderealTime(2446896.30625) / kRadPerSecondOfTime, (8 * 60 + 34) * 60 + 57.0896, 1e-4);
  // One sidereal day later the angle is back (to the polynomial's day rate).
  EXPECT_NEAR(GreenwichMeanSiderealTime(2451545.0 + 0.99726956633), GreenwichMeanSiderealTime(2451545.0), 1e-8);
}

// Against the worked example of 1987 April 10, 0h TD (JD 2446895.5): the
// full theory gives dpsi = -3.788", deps = +9.443", eps0 = 23 26' 27.407";
// the short series is good to about half an arcsecond.
TEST(Nutation, ShortSeriesAgainstTheFullTheory) {
  double dpsi, deps, eps0;
  const double returned = Nutation(2446895.5, dpsi, deps, eps0);
  EXPECT_EQ(returned, eps0);
  EXPECT_NEAR(dpsi / kRadPerArcsec, -3.788, 0.5);
  EXPECT_NEAR(deps / kRadPerArcsec, 9.443, 0.1);
  EXPECT_NEAR(eps0 / kRadPerArcsec, (23 * 60 + 26) * 60 + 27.407, 0.01);
}

// Each coefficient of the short series, against the nutation that JPL's DE405
// file carries (the full 1980 theory): the code's difference from JPL is
// projected onto the argument of each term over five turns of the Moon's
// node (1961-2054, every 0.73 days), where the other terms of the theory average
// out. The projection is the code's coefficient minus the theory's, a few
// thousandths of an arcsecond from the rounding to two decimals; a
// coefficient wrong by 0.01" shows.
TEST(Nutation, EachTermAgainstJplNutations) {
  TSR_REQUIRE_DATA(de405, "de/lnxp1960p2060.405");
  JplReaderScope reader(de405);
  ASSERT_TRUE(g_pJplEph->IsOpen());
  struct Term {
    const char* name;
    double sinDpsi, cosDeps;  // projections of the residual, arcseconds
  };
  Term terms[4] = {{"node", 0, 0}, {"2 Sun", 0, 0}, {"2 Moon", 0, 0}, {"2 node", 0, 0}};
  const double first = 2437300.5, step = 0.73;  // 1961 Feb 1, then five turns of the node
  const int n = 46565;
  for (int i = 0; i < n; ++i) {
    const double jd = first + i * step;
    double dpsi, deps, eps0, jpl[6];
    Nutation(jd, dpsi, deps, eps0);
    int valid = 0;
    JplPleph(jd, kJplNutations, 0, jpl, valid);
    ASSERT_EQ(valid, 1);
    const double rPsi = (dpsi - jpl[0]) / kRadPerArcsec, rEps = (deps - jpl[1]) / kRadPerArcsec;
    // Mean arguments (degrees): the Moon's node, the mean longitudes of the Sun and the Moon.
    const double t = (jd - 2451545.0) / 36525;
    const double node = (125.04452 - 1934.136261 * t) * kRadPerDeg;
    const double sun = (280.4665 + 36000.7698 * t) * kRadPerDeg;
    const double moon = (218.3165 + 481267.8813 * t) * kRadPerDeg;
    const double args[4] = {node, 2 * sun, 2 * moon, 2 * node};
    for (int k = 0; k < 4; ++k) {
      terms[k].sinDpsi += 2.0 / n * rPsi * std::sin(args[k]);
      terms[k].cosDeps += 2.0 / n * rEps * std::cos(args[k]);
    }
  }
  for (const Term& term : terms) {
    SCOPED_TRACE(term.name);
    EXPECT_NEAR(term.sinDpsi, 0.0, 0.008);
    EXPECT_NEAR(term.cosDeps, 0.0, 0.008);
  }
}

}  // namespace
