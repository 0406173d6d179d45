// The figures the ephemeris calculation derives and shows for its orbit: the
// asteroid form's perihelion time, q, a, n and P against catalogue values,
// the eccentricity bounds of P and of the variation, the period's bound at
// the planetary file's end, what the tool windows are handed, and the table
// it writes when memory or the orbit gives out.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "astro/time_scales.h"
#include "determination/determination_host.h"
#include "engine/observation_set.h"
#include "ephemeris/ephemeris_fields.h"
#include "platform/numbers.h"
#include "tests/ephemeris/ephemeris_test_support.h"

namespace {

const char* const kMonth5[] = {"Jan. ", "Feb. ", "Mar. ", "Apr. ", "May  ", "June ",
                               "July ", "Aug. ", "Sept.", "Oct. ", "Nov. ", "Dec. "};

// The first line of text holding piece; empty when none does.
std::string LineWith(const std::string& text, const std::string& piece) {
  for (const std::string& line : TextLines(text))
    if (line.find(piece) != std::string::npos) return line;
  return {};
}

// The number that follows label on the line of text that holds it.
double NumberAfter(const std::string& text, const std::string& label) {
  const std::string line = LineWith(text, label);
  return line.empty() ? NAN : std::atof(line.c_str() + line.find(label) + label.size());
}

void SetFields(EphForm& f, const std::vector<std::pair<int, const char*>>& fields) {
  for (const auto& [id, text] : fields) f.SetItemText(id, text);
}

// The worked example's orbit over September 3-5 2024 in day steps.
void DailyExample(EphForm& f) {
  f.OnSample();
  f.OnStepDays();
  f.SetItemText(kEphStep, "1");
}

}  // namespace

// Minor planets typed in the asteroid form from their catalogue records (the
// MPC's MPCORB lines of Ceres and Vesta, its orbit record of (2062) Aten) and
// orbits of a = 1 AU with M of exactly 180° and of e = 0: the T fields hold the
// perihelion the catalogue's own mean motion gives (M above 180° counts to
// the next perihelion), the handbook block prints that T, a, the catalogue's
// n and P, and the P field the period. The form held the worked example's T
// before: the block printed that T for Ceres. The asteroid law's m1 line
// has no H1 and K1.
TEST_F(EphCalcTest, AsteroidFormAgreesWithCatalogueMotions) {
  struct Case {
    const char* name;
    const char *epochYear, *epochMonth, *epochDay, *M, *a, *e, *peri, *node, *incl;
    double epochJd;
    double mToPerihelion;  // degrees of mean anomaly from the perihelion meant to the epoch
    double n;              // degrees a day, the catalogue's
    const char* P;         // years
  } const cases[] = {
      {"Ceres", "2020", "5", "31.0", "162.68631", "2.7676569", "0.0775571", "73.73161", "80.28698", "10.58862",
       2459000.5, 162.68631, 0.21406009, "4.60"},
      {"Vesta", "2020", "5", "31.0", "204.32771", "2.3620141", "0.0885158", "150.87484", "103.80908", "7.14190",
       2459000.5, 204.32771 - 360, 0.27150657, "3.63"},
      {"Aten", "2022", "8", "9.0", "256.365893", "0.9669250788", "0.1828049652", "148.0536882", "108.5405812",
       "18.9341894", 2459800.5, 256.365893 - 360, 360 / 347.2863099, "0.95"},
      // n of a = 1 AU: a revolution in the Gaussian year of 365.2568983 days.
      {"half a revolution", "2024", "1", "1.0", "180", "1", "0.1", "10", "20", "30", 2460310.5, 180,
       360 / 365.2568983, "1.00"},
      {"circular", "2024", "1", "1.0", "10", "2.5", "0", "10", "20", "30", 2460310.5, 10,
       360 / (365.2568983 * std::pow(2.5, 1.5)), "3.95"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EphForm f;
    DailyExample(f);
    f.OnAsteroidMagnitude();
    f.OnAsteroidElements();
    f.OnHandbookLayout();
    SetFields(f, {{kEphObject, c.name}, {kEphEpochYear, c.epochYear}, {kEphEpochMonth, c.epochMonth},
                  {kEphEpochDay, c.epochDay}, {kEphM, c.M}, {kEphA, c.a}, {kEphE, c.e}, {kEphPeri, c.peri},
                  {kEphNode, c.node}, {kEphIncl, c.incl}, {kEphH2, "5.0"}, {kEphH1, "15.0"}, {kEphK1, "10.0"}});
    f.OnCalc();
    const std::string out = f.GetItemText(kEphOutput);

    double jdT = 0;
    ASSERT_TRUE(ReadDateFields(f.GetItemText(kEphTYear), f.GetItemText(kEphTMonth), f.GetItemText(kEphTDay), jdT));
    EXPECT_NEAR(jdT, c.epochJd - c.mToPerihelion / c.n, 3e-5);
    const double a = std::atof(c.a), e = std::atof(c.e);
    EXPECT_NEAR(std::atof(f.GetItemText(kEphQ).c_str()), a * (1 - e), 6e-8);
    EXPECT_EQ(f.GetItemText(kEphP), c.P);

    const int month = std::atoi(f.GetItemText(kEphTMonth).c_str());
    ASSERT_TRUE(month >= 1 && month <= 12) << f.GetItemText(kEphTMonth);
    EXPECT_EQ(LineWith(out, "T     ="),
              FormatC("          T     = %s %s %8.5f TT", f.GetItemText(kEphTYear).c_str(), kMonth5[month - 1],
                      std::atof(f.GetItemText(kEphTDay).c_str())))
        << out;
    EXPECT_NEAR(NumberAfter(out, "a ="), a, 6e-8) << out;
    EXPECT_NEAR(NumberAfter(out, "n ="), c.n, 1.5e-8) << out;
    EXPECT_NE(LineWith(out, "P =").find(FormatC("P =%7s years", c.P)), std::string::npos) << out;
    // The greyed H1 and K1 are another object's.
    EXPECT_EQ(LineWith(out, "m1 ="), "          m1 =  0.0 + 5 log(Delta) +  0.0 log(r)") << out;
  }
}

// An H0 of exactly 0 means no m2: "H2/H0" and "K2" are emptied and the
// column says unknown; any other H0 stays and gives a magnitude.
TEST_F(EphCalcTest, AsteroidMagnitudeOfH0ZeroIsUnknown) {
  EphForm& f = m_form;
  DailyExample(f);
  f.OnAsteroidMagnitude();
  for (const char* h0 : {"0", "1.0"}) {
    SCOPED_TRACE(h0);
    SetFields(f, {{kEphH2, h0}, {kEphK2, "5"}});
    f.OnCalc();
    const bool known = std::string(h0) != "0";
    EXPECT_EQ(f.GetItemText(kEphH2), known ? h0 : "");
    EXPECT_EQ(f.GetItemText(kEphK2), known ? "5" : "");
    const std::vector<std::string> rows = TextLines(f.GetItemText(kEphOutput), 2);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].find("--.-  --.-") == std::string::npos, known) << rows[0];
  }
}

// An epoch typed as 4713 BC January 2.0, JD 0.5 at the start of the day
// count, is an epoch like any other: the comet form shows M at it and hands
// it to the orbit diagram, the asteroid form counts M from it and keeps it in
// its fields.
TEST_F(EphCalcTest, EpochAtTheStartOfTheDayCountIsAnEpoch) {
  EphForm& f = m_form;
  m_sinks.OpenOrbitDiagram();
  DailyExample(f);
  SetFields(f, {{kEphEpochYear, "-4712"}, {kEphEpochMonth, "1"}, {kEphEpochDay, "2.0"}});
  f.OnCalc();
  EXPECT_NE(f.GetItemText(kEphM), "");
  EXPECT_EQ(m_sinks.m_diagram.m_orbit.m_dEpoch, 0.5);

  f.OnAsteroidElements();
  SetFields(f, {{kEphM, "0"}, {kEphA, "1"}, {kEphE, "0.5"}});
  f.OnCalc();
  EXPECT_EQ(f.GetItemText(kEphEpochYear), "-4712");
  EXPECT_EQ(f.GetItemText(kEphEpochDay), "2.0");
  EXPECT_NEAR(f.m_orbit.m_dT, 0.5, 1e-9);  // M = 0: the perihelion at the epoch
  EXPECT_EQ(f.GetItemText(kEphTDay), "2.00000");
}

// The asteroid form without an epoch (fields empty, or a month of 13) takes
// the T fields' date as the epoch, moves that date into the epoch fields as
// typed and counts M from it: 90° at 1 AU is 91.31 days after perihelion.
TEST_F(EphCalcTest, AsteroidFormWithoutAnEpochCountsFromTheTFields) {
  for (const char* month : {"", "13"}) {
    SCOPED_TRACE(month);
    EphForm f;
    DailyExample(f);
    f.OnAsteroidElements();
    SetFields(f, {{kEphEpochYear, "2024"}, {kEphEpochMonth, month}, {kEphEpochDay, "5"}, {kEphTYear, "2024"},
                  {kEphTMonth, "1"}, {kEphTDay, "1.5"}, {kEphM, "90"}, {kEphA, "1"}, {kEphE, "0.5"}});
    f.OnCalc();
    EXPECT_EQ(f.GetItemText(kEphEpochYear), "2024");
    EXPECT_EQ(f.GetItemText(kEphEpochMonth), "1");
    EXPECT_EQ(f.GetItemText(kEphEpochDay), "1.5");
    EXPECT_NEAR(f.m_orbit.m_dT, 2460311.0 - 90 * 365.2568983 / 360, 1e-6);
    EXPECT_NE(f.GetItemText(kEphOutput).find(" 2024 Sep. 05 "), std::string::npos);
  }
}

// A perihelion time 0.35 s before October 1.0 shows, to the five decimals
// of its day, as October 1.00000: the fields and the handbook's T line carry
// the rounding into the month.
TEST_F(EphCalcTest, PerihelionTimeRoundsIntoTheNextMonth) {
  EphForm& f = m_form;
  DailyExample(f);
  f.OnAsteroidElements();
  f.OnHandbookLayout();
  SetFields(f, {{kEphEpochYear, "2024"}, {kEphEpochMonth, "9"}, {kEphEpochDay, "30.999996"}, {kEphM, "0"},
                {kEphA, "1"}, {kEphE, "0.5"}});
  f.OnCalc();
  EXPECT_EQ(f.GetItemText(kEphTYear), "2024");
  EXPECT_EQ(f.GetItemText(kEphTMonth), "10");
  EXPECT_EQ(f.GetItemText(kEphTDay), "1.00000");
  EXPECT_EQ(LineWith(f.GetItemText(kEphOutput), "T     ="), "          T     = 2024 Oct.   1.00000 TT");
}

// P = a^1.5 years only up to e = 0.999 (the bound itself included), for q
// of 1 AU in the comet form; above it the field is empty, and so it is for a
// parabola and a hyperbola.
TEST_F(EphCalcTest, PeriodFieldOnlyUpToEccentricity0999) {
  struct Case {
    const char* e;
    const char* P;
  } const cases[] = {
      {"0.5", "2.83"},         // a = 2 AU
      {"0.9985", "17213.26"},  // a = 666.67 AU
      {"0.999", "31622.78"},   // a = 1000 AU
      {"0.999191", ""},        // C/2020 F3 (NEOWISE)
      {"1", ""},
      {"1.2", ""},
  };
  EphForm& f = m_form;
  DailyExample(f);
  f.SetItemText(kEphQ, "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.e);
    f.SetItemText(kEphE, c.e);
    f.OnCalc();
    EXPECT_EQ(f.GetItemText(kEphP), c.P);
    EXPECT_NE(f.GetItemText(kEphOutput).find(" 2024 Sep. 05 "), std::string::npos);
  }
}

// "Variation" with e up to 0.98 (the bound included): the header says so and
// the motion columns hold what T one day later moves the place by, as two
// daily tables for T and T + 1 day print it.
TEST_F(EphCalcTest, VariationIsTheMoveOfTheNextDaysPerihelion) {
  EphForm& f = m_form;
  DailyExample(f);
  SetFields(f, {{kEphE, "0.98"}, {kEphStartYear, "2025"}, {kEphStartMonth, "6"}, {kEphStartDay, "1"},
                {kEphEndYear, "2025"}, {kEphEndMonth, "6"}, {kEphEndDay, "3"}});
  f.OnCalc();
  const std::vector<std::string> atT = TextLines(f.GetItemText(kEphOutput), 2);
  f.SetItemText(kEphTDay, "18.43771");
  f.OnCalc();
  const std::vector<std::string> atNextT = TextLines(f.GetItemText(kEphOutput), 2);
  f.SetItemText(kEphTDay, "17.43771");
  f.OnVariation();
  ASSERT_EQ(f.m_nMotionItem, 1);
  f.OnCalc();
  const std::string text = f.GetItemText(kEphOutput);
  EXPECT_NE(text.find("Variation T=+1"), std::string::npos) << text;
  const std::vector<std::string> varied = TextLines(text, 2);
  ASSERT_EQ(varied.size(), 3u) << text;
  ASSERT_EQ(atT.size(), 3u);
  ASSERT_EQ(atNextT.size(), 3u);
  // Day-step rows: " yyyy Mon. dd  hh mm.mm  +dd mm.m  Delta(8)  r(8)  RA(7)  Dec(5)".
  const auto ra = [](const std::string& row) {
    return std::atof(row.substr(15, 2).c_str()) * 60 + std::atof(row.substr(18, 5).c_str());
  };
  const auto dec = [](const std::string& row) {
    const double v = std::atof(row.substr(26, 2).c_str()) * 60 + std::atof(row.substr(29, 4).c_str());
    return row[25] == '-' ? -v : v;
  };
  for (size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(varied[k] + "\n" + atNextT[k]);
    EXPECT_EQ(varied[k].substr(0, 53), atT[k].substr(0, 53));  // the place itself is T's
    EXPECT_NEAR(std::atof(varied[k].substr(55, 7).c_str()), ra(atNextT[k]) - ra(atT[k]), 0.0151);
    EXPECT_NEAR(std::atof(varied[k].substr(64, 5).c_str()), dec(atNextT[k]) - dec(atT[k]), 0.151);
  }
  f.OnHandbookLayout();
  f.OnCalc();
  EXPECT_NE(f.GetItemText(kEphOutput).find("for T=+1 day"), std::string::npos) << f.GetItemText(kEphOutput);
}

// The rows' Sun and Moon come from the planetary file up to a day after the
// last row (the daily motion looks a day ahead): with the file ending on
// 2040 January 7.0, rows to January 6 are computed and a row on January 8 is
// refused, whatever the step.
TEST(EphemerisCalc, LastRowStaysADayInsideThePlanetaryFile) {
  TSR_REQUIRE_DATA(de, "de/lnxp2000p2040.405");
  HeadlessToolSinks sinks;
  ScopedToolSinks scoped(sinks);
  JplReaderScope jpl(de);
  EphForm f;
  DailyExample(f);
  SetFields(f, {{kEphStartYear, "2040"}, {kEphStartMonth, "1"}, {kEphStartDay, "2"}, {kEphEndYear, "2040"},
                {kEphEndMonth, "1"}, {kEphStep, "2"}});
  f.SetItemText(kEphEndDay, "6");
  f.OnCalc();
  const std::string inside = f.GetItemText(kEphOutput);
  EXPECT_NE(inside.find(" 2040 Jan. 06 "), std::string::npos) << inside;
  EXPECT_EQ(inside.find("範囲"), std::string::npos) << inside;
  f.SetItemText(kEphEndDay, "8");
  f.OnCalc();
  EXPECT_NE(f.GetItemText(kEphOutput).find("範囲(1999/12/24～2040/1/7)を外れている"), std::string::npos)
      << f.GetItemText(kEphOutput);
}

// The tool windows get the orbit with the magnitude law of the form: H1 and
// K1 under the comet law (a K1 of 0 reads as 10 in the search range), H0 and
// G under the asteroid law (no H for the search range, whose K is then 10).
TEST_F(EphCalcTest, ToolWindowsGetTheOrbitAndItsMagnitudeLaw) {
  EphForm& f = m_form;
  HeadlessToolSinks& s = m_sinks;
  s.OpenMagCurve();
  s.OpenVisibilityChart();
  s.OpenSearchRange();
  struct Case {
    bool asteroidLaw;
    const char *h1, *k1, *h2, *g;
    double h, gk;           // the curve's and the chart's
    double rangeH, rangeK;  // the search range's
  } const cases[] = {
      {false, "12.8", "8", "", "", 12.8, 8, 12.8, 8},
      {false, "12.8", "0", "", "", 12.8, 0, 12.8, 10},
      {false, "12.8", "1", "", "", 12.8, 1, 12.8, 1},
      {true, "12.8", "8", "17.5", "0.25", 17.5, 0.25, 0, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.h1) + " " + c.k1);
    DailyExample(f);
    if (c.asteroidLaw) f.OnAsteroidMagnitude();
    SetFields(f, {{kEphObject, "  2024 RW1 "}, {kEphH1, c.h1}, {kEphK1, c.k1}, {kEphH2, c.h2}, {kEphG, c.g}});
    f.OnCalc();
    const double T = CalendarToJd(2024, 10, 17.43771);
    for (const HeadlessHandOver* got : {&s.m_magCurve.m_got, &s.m_chart.m_got, &s.m_searchRange.m_got}) {
      EXPECT_EQ(got->m_strName, "2024 RW1");
      EXPECT_NEAR(got->m_orbit.T, T, 1e-6);
      EXPECT_NEAR(got->m_orbit.peri * 180 / M_PI, 249.62867, 1e-9);
      EXPECT_NEAR(got->m_orbit.node * 180 / M_PI, 162.45371, 1e-9);
      EXPECT_NEAR(got->m_orbit.incl * 180 / M_PI, 0.53092, 1e-9);
    }
    EXPECT_EQ(s.m_magCurve.m_got.m_dH, c.h);
    EXPECT_EQ(s.m_magCurve.m_got.m_dGK, c.gk);
    EXPECT_EQ(s.m_magCurve.m_got.m_bAsteroid, c.asteroidLaw ? 1 : 0);
    EXPECT_EQ(s.m_chart.m_got.m_dH, c.h);
    EXPECT_EQ(s.m_chart.m_got.m_dGK, c.gk);
    EXPECT_EQ(s.m_chart.m_got.m_bAsteroid, c.asteroidLaw ? 1 : 0);
    EXPECT_EQ(s.m_chart.m_got.m_dStartJd, CalendarToJd(2024, 9, 3));
    EXPECT_EQ(s.m_searchRange.m_got.m_dH, c.rangeH);
    EXPECT_EQ(s.m_searchRange.m_got.m_dGK, c.rangeK);
  }
  EXPECT_EQ(s.m_magCurve.m_nSolutions, 0);  // no orbit determination holds the object
}

// "捜索範囲" from the comet form hands the fields as they stand (angles in
// radians, a K1 of 0 as 10, no H under the asteroid law); from the asteroid
// form, which has no T field, the orbit of the last calculation, not fields
// edited since.
TEST_F(EphCalcTest, SearchRangeTakesTheCometFieldsOrTheLastOrbit) {
  EphForm& f = m_form;
  HeadlessSearchRange& range = m_sinks.m_searchRange;
  DailyExample(f);
  SetFields(f, {{kEphH1, "9.5"}, {kEphK1, "0"}});
  f.OnSearchRange();
  ASSERT_EQ(range.m_got.m_nShown, 1);
  EXPECT_EQ(range.m_got.m_strName, "2024 RW1");
  EXPECT_NEAR(range.m_got.m_orbit.T, CalendarToJd(2024, 10, 17.43771), 1e-9);
  EXPECT_DOUBLE_EQ(range.m_got.m_orbit.q, 0.7340340);
  EXPECT_DOUBLE_EQ(range.m_got.m_orbit.e, 0.7115577);
  EXPECT_NEAR(range.m_got.m_orbit.peri, 249.62867 * M_PI / 180, 1e-12);
  EXPECT_NEAR(range.m_got.m_orbit.node, 162.45371 * M_PI / 180, 1e-12);
  EXPECT_NEAR(range.m_got.m_orbit.incl, 0.53092 * M_PI / 180, 1e-12);
  EXPECT_EQ(range.m_got.m_dH, 9.5);
  EXPECT_EQ(range.m_got.m_dGK, 10.0);
  f.SetItemText(kEphK1, "4");
  f.OnSearchRange();
  EXPECT_EQ(range.m_got.m_dGK, 4.0);
  f.OnAsteroidMagnitude();
  f.OnSearchRange();
  EXPECT_EQ(range.m_got.m_dH, 0.0);
  EXPECT_EQ(range.m_got.m_dGK, 10.0);

  f.OnCometMagnitude();
  f.OnAsteroidElements();
  SetFields(f, {{kEphEpochYear, "2024"}, {kEphEpochMonth, "9"}, {kEphEpochDay, "1"}, {kEphA, "2.5"},
                {kEphM, "20"}, {kEphE, "0.5"}});
  f.OnCalc();
  ASSERT_TRUE(f.m_orbit.m_bValid);
  const int shown = range.m_got.m_nShown;
  f.SetItemText(kEphPeri, "100");  // not computed yet
  f.OnSearchRange();
  EXPECT_EQ(range.m_got.m_nShown, shown + 1);
  EXPECT_DOUBLE_EQ(range.m_got.m_orbit.T, f.m_orbit.m_dT);
  EXPECT_NEAR(range.m_got.m_orbit.peri, 249.62867 * M_PI / 180, 1e-12);
}

namespace {

// Tool windows whose search range cannot be opened.
class NoSearchRange : public HeadlessToolSinks {
public:
  SearchRangeSink* OpenSearchRange() override { return nullptr; }
};

}  // namespace

TEST(EphemerisCalc, SearchRangeThatDoesNotOpenIsLeftAlone) {
  NoSearchRange sinks;
  ScopedToolSinks scoped(sinks);
  EphForm f;
  f.OnSample();
  f.OnSearchRange();
  EXPECT_EQ(sinks.m_searchRange.m_got.m_nShown, 0);
}

namespace {

// The form of a window that hands the orbit-determination view over.
class HandedForm : public EphForm {
public:
  const CDetermination* HandedDetermination() const override { return m_det; }
  const CDetermination* m_det = nullptr;
};

// count observations of the object name, the end record after them.
void GiveObservations(CDetermination& det, const std::string& name, int count) {
  DetClass* obs = det.m_pDetClass;
  std::free(obs->m_pOrbObs);
  obs->m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(ObservationRecord)));
  for (int i = 0; i < count; ++i) obs->m_pOrbObs[i].m_dJdUtc = obs->m_pOrbObs[i].m_dJdTt = 2460550.5 + i;
  obs->m_pOrbObs[count].m_dJdUtc = -1.0;
  obs->m_nObsCount = count;
  det.m_strObjectName = name;
}

}  // namespace

// The magnitude curve takes the observations of the orbit-determination
// view when that view holds the object, however few, with the form's
// magnitude law; another object's are not its points.
TEST_F(EphCalcTest, MagnitudeCurveTakesTheViewsObservationsOfTheObject) {
  CDetermination det(false);
  HandedForm f;
  f.m_det = &det;
  m_sinks.OpenMagCurve();
  DailyExample(f);
  for (int count : {1, 5}) {
    SCOPED_TRACE(count);
    GiveObservations(det, "2024 RW1", count);
    const int solutions = m_sinks.m_magCurve.m_nSolutions;
    f.OnCalc();
    ASSERT_EQ(m_sinks.m_magCurve.m_nSolutions, solutions + 1);
    EXPECT_EQ(m_sinks.m_magCurve.m_nSolutionObs, count);
    EXPECT_EQ(m_sinks.m_magCurve.m_solution.m_strName, "2024 RW1");
    EXPECT_EQ(m_sinks.m_magCurve.m_solution.m_bAsteroid, 0);  // the comet law's curve
  }
  f.OnAsteroidMagnitude();
  f.OnCalc();
  EXPECT_EQ(m_sinks.m_magCurve.m_solution.m_bAsteroid, 1);
  GiveObservations(det, "2024 PT5", 5);
  const int solutions = m_sinks.m_magCurve.m_nSolutions, objects = m_sinks.m_magCurve.m_got.m_nShown;
  f.OnCalc();
  EXPECT_EQ(m_sinks.m_magCurve.m_nSolutions, solutions);
  EXPECT_EQ(m_sinks.m_magCurve.m_got.m_nShown, objects + 1);
}

// A perihelion 10^8 years away on a hyperbola: no row's place can be
// computed; the table says from which row on, after its header alone.
TEST_F(EphCalcTest, TableSaysFromWhichRowNoPlaceCameOut) {
  EphForm& f = m_form;
  DailyExample(f);
  SetFields(f, {{kEphTYear, "100000000"}, {kEphQ, "1"}, {kEphE, "1.5"}});
  f.OnCalc();
  const std::vector<std::string> lines = TextLines(f.GetItemText(kEphOutput));
  ASSERT_EQ(lines.size(), 3u) << f.GetItemText(kEphOutput);
  EXPECT_EQ(lines[0].rfind("Date/ 00h  TT  R.A.", 0), 0u);
  EXPECT_EQ(lines[2], "※1行目以降は位置を計算できませんでした。");
}

// A period of one day gives one row.
TEST_F(EphCalcTest, PeriodOfOneDayGivesOneRow) {
  EphForm& f = m_form;
  DailyExample(f);
  f.SetItemText(kEphEndDay, "3");
  f.OnCalc();
  const std::vector<std::string> rows = TextLines(f.GetItemText(kEphOutput), 2);
  ASSERT_EQ(rows.size(), 1u) << f.GetItemText(kEphOutput);
  EXPECT_EQ(rows[0].rfind(" 2024 Sep. 03  ", 0), 0u) << rows[0];
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// 99,901 rows of 0.24 h over 999 days (20 MB) when memory has run out: the
// box says so and nothing else, and no window is handed the orbit.
TEST_F(EphCalcTest, RowsThatDoNotFitInMemoryGiveAMessageOnly) {
  EphForm& f = m_form;
  f.OnSample();
  SetFields(f, {{kEphStartYear, "2024"}, {kEphStartMonth, "1"}, {kEphStartDay, "1"}, {kEphEndYear, "2026"},
                {kEphEndMonth, "9"}, {kEphEndDay, "26"}, {kEphStep, "0.24"}, {kEphHour, "0"}});
  m_sinks.OpenOrbitDiagram();
  long vmKb = 0;
  std::ifstream status("/proc/self/status");
  for (std::string l; std::getline(status, l);)
    if (l.compare(0, 7, "VmSize:") == 0) vmKb = std::atol(l.c_str() + 7);
  ASSERT_GT(vmKb, 0);
  std::vector<void*> held;
  held.reserve(1 << 16);
  struct rlimit old;
  getrlimit(RLIMIT_AS, &old);
  struct rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(vmKb) * 1024 + (8 << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  // Every megabyte still to be had, the heap's free blocks of earlier tests
  // included, then four given back for the calculation's small needs.
  while (held.size() < held.capacity()) {
    void* block = std::malloc(1 << 20);
    if (!block) break;
    held.push_back(block);
  }
  for (int i = 0; i < 4 && !held.empty(); ++i) {
    std::free(held.back());
    held.pop_back();
  }
  f.OnCalc();
  for (void* block : held) std::free(block);
  setrlimit(RLIMIT_AS, &old);
  EXPECT_EQ(f.GetItemText(kEphOutput), "メモリが不足したため、位置推算表を作成できません。期間を短くしてください。");
  EXPECT_EQ(m_sinks.m_diagram.m_nShown, 0);
}
#endif
