/*
 * Turns a period into a time grid and computed rows into fixed-column text. The grid gives a start
 * JD, a step and a row count, or a status that is worded as a refusal. Each layout writes a header
 * whose hour column depends on whether every row falls at one hour, then one line per row. Every
 * numeric field passes through FitFixed, so a wide value loses decimals or turns into asterisks
 * instead of pushing later columns. The handbook layout adds a title and an element block, and a
 * blank line after every fifth row.
 */
#include "ephemeris/ephemeris_table.h"

#include <cmath>

#include "astro/time_scales.h"
#include "platform/numbers.h"

namespace {

// Month names of the handbook heading, five characters each.
const char* const kMonthName5[12] = {"Jan. ", "Feb. ", "Mar. ", "Apr. ", "May  ", "June ",
                                     "July ", "Aug. ", "Sept.", "Oct. ", "Nov. ", "Dec. "};

// Right-aligns a year in five characters when fed "    %d": 2024 gives " 2024", 800 gives "  800".
std::string Last(const std::string& text, size_t n) { return text.size() > n ? text.substr(text.size() - n) : text; }

const char* MonthName4(int month) { return month >= 1 && month <= 12 ? g_aszMonthAbbrev[month - 1] : "????"; }

// Minutes round to hundredths and carry: 5.99999 h gives 6000 hundredths, so minutes reset to 0
// and the hour becomes 6; an hour that reaches 24 wraps to 0.
std::string RaParts(double raHours, std::string& minutes) {
  int h = static_cast<int>(raHours);
  double m = 0.01 * std::trunc(6000.0 * (raHours - h) + 0.5);
  if (m >= 60.0) {
    m = 0.0;
    ++h;
  }
  if (h >= 24) h = 0;
  minutes = FormatC("%05.2f", m);
  return FormatC("%02d", h);
}

// The sign comes from the declination itself, so -0.01° prints "-00" with "00.6" minutes, where an
// integer degree would lose it; minutes round to tenths and carry into the degree.
std::string DecParts(double decDeg, std::string& arcmin) {
  const double a = std::fabs(decDeg);
  int d = static_cast<int>(a);
  double m = 0.1 * std::trunc(600.0 * (a - d) + 0.5);
  if (m >= 60.0) {
    m = 0.0;
    ++d;
  }
  arcmin = FormatC("%04.1f", m);
  return FormatC("%s%02d", decDeg < 0 ? "-" : "+", d);
}

// Rates of 9999.95 and more are capped so the column keeps one decimal.
std::string Rate(double rate) { return rate >= 9999.95 ? std::string("9999.9") : FitFixed(rate, 1, 6); }

// A position angle that rounds to 360 prints as 0.
std::string PositionAngle(double pa) {
  const std::string s = FitFixed(pa, 0, 3);
  return s == "360" ? std::string("  0") : s;
}

// The sentinel for an unknown magnitude prints as "--.-" instead of a number.
std::string Magnitude(double m) { return m == kEphemerisUnknownMagnitude ? std::string("--.-") : FitFixed(m, 1, 4); }

// The hour a table's header names, or kTimedRows when each row carries its
// own time: rows in hour steps, and day-step rows between whole hours (a
// start day with a fraction puts every day-step row at its time of day).
constexpr int kTimedRows = -1;

// Hour steps are always timed. For day steps only the first row is read: if it falls on a whole
// hour that hour names the header, otherwise every row carries its time. No rows gives hour 0.
int RowHour(const EphemerisLayoutInput& in, const EphemerisRow* rows, long count) {
  if (in.bHours) return kTimedRows;
  if (count < 1) return 0;
  int y, mo, d, h, mi;
  EphemerisRowDate(rows[0].m_dJdTT, y, mo, d, h, mi);
  return mi == 0 ? h : kTimedRows;
}

// ---- standard layout ----

// rowHour: the hour every row falls at, or kTimedRows.
std::string StandardHeader(const EphemerisLayoutInput& in, int rowHour) {
  // A timed header drops the hour from its first line and puts "h  m" units on the second,
  // matching the " hh:mm" the rows add to the date.
  const bool timed = rowHour == kTimedRows;
  std::string l1 = timed ? "Date/            TT  " : FormatC("Date/ %.2dh  %s  ", rowHour, "TT");
  std::string l2 = timed ? "               h  m  " : "               ";
  l1 += "R.A.(2000.0) Decl     Delta      r       ";
  l2 += "  h  m       o  '      AU        AU       ";
  // Variation changes only the heading; the units line below is the same for both.
  l1 += in.bVariation ? "Variation T=+1  " : " Daily motion   ";
  l2 += "  m       '     ";
  l1 += "   Mot./PA   Elong  Phase   m1    m2   Moon Age\r\n";
  l2 += "    '    o     o      o                 o      \r\n";
  return l1 + l2;
}

std::string StandardRow(const EphemerisRow& r, bool timed) {
  int y, mo, d, h, mi;
  EphemerisRowDate(r.m_dJdTT, y, mo, d, h, mi);
  // Date column: five-character year, four-character month name, two-digit day.
  std::string date = Last(FormatC("    %d", y), 5) + " " + MonthName4(mo) + " " + FormatC("%.2d", d);
  if (timed) date += FormatC(" %.2d:%.2d", h, mi);
  std::string raMin, decMin;
  const std::string raH = RaParts(r.m_dRaHours, raMin);
  const std::string dec = DecParts(r.m_dDecDeg, decMin);
  return FormatC("%s  %s %s  %s %s  %s  %s  %s  %s    %s/%s  %s  %s  %s  %s  %s  %s\r\n", date.c_str(), raH.c_str(),
                 raMin.c_str(), dec.c_str(), decMin.c_str(), FitFixed(r.m_dDeltaAu, 5, 8).c_str(),
                 FitFixed(r.m_dRAu, 4, 8).c_str(), FitFixed(r.m_dRaChangeMin, 2, 7, true).c_str(),
                 FitFixed(r.m_dDecChangeArcmin, 1, 5, true).c_str(), Rate(r.m_dRateArcminPerDay).c_str(),
                 PositionAngle(r.m_dMotionPaDeg).c_str(), FitFixed(r.m_dElongationDeg, 1, 5).c_str(),
                 FitFixed(r.m_dPhaseDeg, 1, 5).c_str(), Magnitude(r.m_dM1).c_str(), Magnitude(r.m_dM2).c_str(),
                 FitFixed(r.m_dMoonSeparationDeg, 0, 3).c_str(), FitFixed(r.m_dMoonIllumination, 2, 4).c_str());
}

// ---- handbook layout ----

std::string HandbookElements(const EphemerisLayoutInput& in) {
  // The epoch line appears only for a positive epochJd, its day rounded to one decimal.
  std::string s;
  if (in.epochJd > 0) {
    double y, m, d;
    JdToCalendarForDecimals(in.epochJd, 1, y, m, d);
    const int mi = static_cast<int>(m);
    s += FormatC("          Epoch = %4d %s %-8.1f TT\r\n", static_cast<int>(y), kMonthName5[mi - 1], d);
  }
  // The T fields as entered; a month without a name is shown as the date the
  // calculation made of them.
  double ty = in.tYear, tm = in.tMonth, td = in.tDay;
  const int enteredMonth = static_cast<int>(tm);
  // An entered month outside 1..12 cannot index the month names, so year, month and day come from
  // the computed T instead.
  if (enteredMonth < 1 || enteredMonth > 12) JdToCalendarForDecimals(in.jdT, 5, ty, tm, td);
  s += FormatC("          T     = %4d %s %8.5f TT\r\n", static_cast<int>(ty), kMonthName5[static_cast<int>(tm) - 1],
               td + 1e-13);
  // Each value gets a small positive offset before printing, so one lying just under a rounding
  // half prints rounded up.
  const double peri = in.periDeg + 1e-13, node = in.nodeDeg + 1e-13, incl = in.inclDeg + 1e-13;
  const double q = in.q + 1e-12, e = in.e + 1e-9;
  // Above e = 0.98 only the angles, q and e are printed; closer orbits add e, a, n and P in a
  // right-hand column.
  if (in.e > 0.98) {
    s += FormatC("          Peri. = %9.5f\r\n", peri);
    s += FormatC("          Node  = %9.5f   2000.0\r\n", node);
    s += FormatC("          Incl. = %9.5f\r\n", incl);
    s += FormatC("          q     = %11.7f AU\r\n", q);
    s += FormatC("          e     = %11.7f   \r\n\r\n", e);
  } else {
    s += FormatC("          Peri. = %9.5f                e =  %10.7f\r\n", peri, e);
    s += FormatC("          Node  = %9.5f   2000.0       a = %11.7f AU\r\n", node, in.a);
    s += FormatC("          Incl. = %9.5f                n =  %11.8f\r\n", incl, in.n);
    s += FormatC("          q     = %11.7f AU           P =%7.2f years\r\n\r\n", q, in.P);
  }
  // A shift prints its size with its own sign: rf = -30 gives "r(t-30)".
  if (in.rf != 0)
    s += FormatC("          m1 = %4.1f + 5 log(Delta) + %4.1f log(r(t%c%ld))\r\n\r\n", in.H1, in.K1,
                 in.rf < 0 ? '-' : '+', in.rf < 0 ? -in.rf : in.rf);
  else
    s += FormatC("          m1 = %4.1f + 5 log(Delta) + %4.1f log(r)\r\n\r\n", in.H1, in.K1);
  return s;
}

// Rows that carry their time of day widen the date column by " hh:mm": the
// header names no hour then, and its second line gives the time's units.
std::string HandbookHeader(const EphemerisLayoutInput& in, int rowHour) {
  const bool timed = rowHour == kTimedRows;
  // Years heading from the start year's first four characters and the end year's last two, e.g.
  // "2024/25".
  std::string years = in.startYearText.substr(0, 4) + "/" + Last(in.endYearText, 2);
  std::string s = timed ? std::string("           TT") : FormatC("%3dh TT", rowHour);
  s += "   R.A.(2000) Decl.   Delta    r    ";
  if (timed) years += "  h  m";
  if (in.bVariation) {
    s += " Variation     m1   Mot./PA   Elong. \r\n";
    s += years + "    h  m      。 ，                 for T=+1 day          '    。    。\r\n";
  } else {
    s += "Daily motion   m1   Elong. \r\n";
    s += years + "    h  m      。 ，                   m       ，           。\r\n";
  }
  return s;
}

std::string HandbookRow(const EphemerisLayoutInput& in, const EphemerisRow& r, bool timed) {
  int y, mo, day, h, mi;
  EphemerisRowDate(r.m_dJdTT, y, mo, day, h, mi);
  // Handbook rows carry month and day only; the years are in the header.
  std::string date = FormatC("%s %2d", MonthName4(mo), day);
  if (timed) date += FormatC(" %.2d:%.2d", h, mi);
  std::string raMin, decMin;
  const std::string raH = RaParts(r.m_dRaHours, raMin);
  const std::string dec = DecParts(r.m_dDecDeg, decMin);
  std::string raMotion = FitFixed(r.m_dRaChangeMin, 2, 7, true);
  // A signed zero such as "-0.00" comes from FitFixed's sign of a tiny negative; it is printed
  // unsigned here.
  if (raMotion == "  +0.00" || raMotion == "  -0.00") raMotion = "   0.00";
  std::string decMotion = FitFixed(r.m_dDecChangeArcmin, 1, 5, true);
  if (decMotion == " +0.0" || decMotion == " -0.0") decMotion = "  0.0";
  // Any m1 from 22.05 up, which would print 22.1 or more, shows as "  . ".
  const std::string m1 = r.m_dM1 >= 22.05 ? std::string("  . ") : FitFixed(r.m_dM1, 1, 4);
  const std::string elong = FitFixed(r.m_dElongationDeg, 1, 5);
  // Delta and r take three decimals in seven columns each and are joined to the motion field
  // without a separating space.
  const std::string delta = FitFixed(r.m_dDeltaAu, 3, 7), dist = FitFixed(r.m_dRAu, 3, 7);
  if (in.bVariation)
    return FormatC("%s  %s %s %s %s %s%s%s  %s  %s%s/%s  %s\r\n", date.c_str(), raH.c_str(), raMin.c_str(),
                   dec.c_str(), decMin.c_str(), delta.c_str(), dist.c_str(), raMotion.c_str(), decMotion.c_str(),
                   m1.c_str(), Rate(r.m_dRateArcminPerDay).c_str(), PositionAngle(r.m_dMotionPaDeg).c_str(),
                   elong.c_str());
  return FormatC("%s  %s %s %s %s %s%s%s  %s  %s  %s\r\n", date.c_str(), raH.c_str(), raMin.c_str(), dec.c_str(),
                 decMin.c_str(), delta.c_str(), dist.c_str(), raMotion.c_str(), decMotion.c_str(), m1.c_str(),
                 elong.c_str());
}

}  // namespace

EphemerisGrid BuildEphemerisGrid(const EphemerisPeriod& p) {
  EphemerisGrid g;
  // Day steps are truncated, so a day step of 0.5 becomes 0 and is refused; hour steps are
  // converted to days.
  g.stepDays = p.bHours ? p.step / 24.0 : std::trunc(p.step);
  if (!(g.stepDays > 0)) {
    g.status = kGridNoStep;
    return g;
  }
  const double hourDays = p.bHours ? p.hour / 24.0 : 0.0;
  g.startJd = CalendarToJd(p.startYear, p.startMonth, p.startDay) + hourDays;
  // The end instant is the end day plus one step. Day step 10 from Jan 1 to Jan 31 ends at Feb 10:
  // 40/10 = 4 rows, Jan 1, 11, 21, 31. In hour steps 0.5 is added before truncation: step 6 h from
  // Jan 1 to Jan 2 gives 1.25/0.25 + 0.5 = 5.5, so 5 rows.
  const double endJd = CalendarToJd(p.endYear, p.endMonth, p.endDay + g.stepDays) + hourDays;
  const double rows = (endJd - g.startJd) / g.stepDays + (p.bHours ? 0.5 : 0.0);
  if (!(rows >= 1.0)) {
    g.status = kGridNoRows;
    return g;
  }
  if (rows > static_cast<double>(kMaxEphemerisRows)) {
    g.status = kGridTooMany;
    // Too many rows still reports the cap as the count, for the refusal text.
    g.count = kMaxEphemerisRows;
    return g;
  }
  g.count = static_cast<long>(rows);
  return g;
}

std::string GridRefusalText(const EphemerisGrid& g) {
  switch (g.status) {
  case kGridNoStep: return "間隔が0以下のため、位置推算表を作成できません。日単位の間隔は整数で指定してください。";
  case kGridNoRows: return "期間の終わりが始まりより前のため、位置推算表を作成できません。";
  case kGridTooMany:
    return FormatC("行数が上限の%ld行を超えるため、位置推算表を作成できません。"
                   "間隔を大きくするか、期間を短くしてください。",
                   kMaxEphemerisRows);
  default: return {};
  }
}

// Example: 123456.78 with one decimal in width 6 gives "123456.8" (8 characters), then "123457",
// which fits; 1234567 fills "******". With a sign the absolute value is formatted, so -0.004 at
// two decimals reads "-0.00".
std::string FitFixed(double value, int decimals, size_t width, bool withSign) {
  for (int d = decimals; d >= 0; --d) {
    const std::string s = withSign ? FormatC("%s%.*f", value < 0 ? "-" : "+", d, std::fabs(value))
                                   : FormatC("%.*f", d, value);
    if (s.size() <= width) return std::string(width - s.size(), ' ') + s;
  }
  return std::string(width, '*');
}

std::string FormatEphemerisRa(double raHours) {
  std::string minutes;
  const std::string h = RaParts(raHours, minutes);
  return h + " " + minutes;
}

std::string FormatEphemerisDec(double decDeg) {
  std::string arcmin;
  const std::string d = DecParts(decDeg, arcmin);
  return d + " " + arcmin;
}

// The day's fraction splits into hour and minutes before the carry: day 15.75 gives day 15, hour
// 18, minute 0.
void EphemerisRowDate(double jd, int& year, int& month, int& day, int& hour, int& minute) {
  double y, m, d;
  JdToCalendar(jd, y, m, d);
  double whole = std::trunc(d);
  const double frac = d - whole;
  double h = std::trunc(24.0 * frac);
  double mi = (frac - h / 24.0) * 1440.0;
  CarryDateTime(y, m, whole, h, mi);
  year = static_cast<int>(y);
  month = static_cast<int>(m);
  day = static_cast<int>(whole);
  hour = static_cast<int>(h);
  minute = static_cast<int>(mi);
}

std::string FormatStandardLayout(const EphemerisLayoutInput& in, const EphemerisRow* rows, long count) {
  const int rowHour = RowHour(in, rows, count);
  std::string text = StandardHeader(in, rowHour);
  // About 140 characters a row are reserved so long tables do not regrow the string.
  text.reserve(text.size() + static_cast<size_t>(count) * 140);
  for (long k = 0; k < count; ++k) text += StandardRow(rows[k], rowHour == kTimedRows);
  return text;
}

std::string FormatHandbookLayout(const EphemerisLayoutInput& in, const EphemerisRow* rows, long count) {
  std::string text = FormatC("          Comet %s\r\n\r\n", in.name.c_str());
  text += HandbookElements(in);
  const int rowHour = RowHour(in, rows, count);
  text += HandbookHeader(in, rowHour);
  for (long k = 0; k < count; ++k) {
    text += HandbookRow(in, rows[k], rowHour == kTimedRows);
    // k % 5 == 4 puts the blank line after rows 5, 10, 15 and so on.
    if (k % 5 == 4) text += "\r\n";
  }
  return text;
}
