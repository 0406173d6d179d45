// The ephemeris view on real data: the worked example (2024 RW1, which met
// the Earth on 2024 September 4) with its globe, and 67P/Churyumov-
// Gerasimenko against JPL Horizons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "astro/ephemeris_rows.h"
#include "astro/time_scales.h"
#include "platform/numbers.h"
#include "tests/ephemeris/ephemeris_test_support.h"
#include "tests/engine/test_integration_support.h"

namespace {

constexpr double kArcsecPerRad = 206264.80624709636;

}  // namespace

// "入力例(&S)" and "位置推算(&C)": 481 rows; the globe gets the Earth, the
// path, the impact marker and the lighting. An independent two-body
// computation on DE405 crosses 6478 km (R + 100 km) at 16:41.1 UTC, near
// 20.5° N 125.2° E.
TEST_F(EphCalcTest, WorkedExampleMeetsTheEarth) {
  RunExample();
  const std::vector<std::string> rows = TextLines(m_form.GetItemText(kEphOutput), 2);
  ASSERT_EQ(rows.size(), 481u);
  EXPECT_EQ(rows.front().substr(0, 19), " 2024 Sep. 03 00:00");
  EXPECT_EQ(rows.back().substr(0, 19), " 2024 Sep. 05 00:00");

  ASSERT_TRUE(m_sinks.m_bGlobeOpen);
  const HeadlessGlobe& g = m_sinks.m_globe;
  EXPECT_TRUE(g.m_bShown);
  EXPECT_EQ(g.m_nBody, 2);
  EXPECT_EQ(g.m_strCaption, "2024 RW1");
  EXPECT_NEAR(g.m_orbit.q, 0.7340340, 1e-12);
  ASSERT_EQ(g.m_bMarker, 1);
  EXPECT_EQ(g.m_crMarker, 255u);
  ASSERT_EQ(g.m_strMarker.rfind("Impact\n2024/ 9/ 4 16:", 0), 0u) << g.m_strMarker;
  const int minute = std::atoi(g.m_strMarker.c_str() + std::string("Impact\n2024/ 9/ 4 16:").size());
  EXPECT_NEAR(minute, 41, 1);
  EXPECT_NEAR(g.m_dMarkerLat, 20.5, 1.0);
  EXPECT_NEAR(g.m_dMarkerLon, 125.2, 1.0);
  EXPECT_FALSE(g.m_path.empty());
  for (size_t i = 1; i < g.m_path.size(); ++i) EXPECT_LT(g.m_path[i - 1].jd, g.m_path[i].jd);
  EXPECT_EQ(g.m_bSubSolar, 1);
  EXPECT_EQ(g.m_bApex, 1);
  EXPECT_EQ(g.m_bSubEarth, 0);
  // 16:41 UTC on September 4: the Sun stands over about 7° N, 112° W.
  EXPECT_NEAR(g.m_dSubSolarLat, 7.0, 1.0);
  EXPECT_NEAR(g.m_dSubSolarLon, -(16 + 41 / 60.0 - 12) * 15 + 0.0, 2.0);
}

// In the worked example about 270 rows move faster than 99.9' a day in
// declination: each printed motion reads back as the row's value, sign and
// leading digits included.
TEST_F(EphCalcTest, FastMotionsKeepSignsAndDigits) {
  RunExample();
  const EphForm& f = m_form;
  const std::vector<std::string> lines = TextLines(m_form.GetItemText(kEphOutput), 2);
  ASSERT_EQ(lines.size(), 481u);

  std::vector<EphemerisRow> rows(482);
  ComputeEphemerisRows(0, ' ', 0, CalendarToJd(2024, 9, 3), 0.1 / 24, 482, f.m_orbit.m_dT, f.m_orbit.m_dQ,
                       f.m_orbit.m_dE, f.m_orbit.m_dPeri, f.m_orbit.m_dNode, f.m_orbit.m_dIncl, 0, 0, 0, 0, 0, 0,
                       rows.data());
  int fast = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    // Columns: date 19, then "  hh mm.mm  ±dd mm.m  Delta(8)  r(8)  RA(7)  Dec(5)".
    const std::string& line = lines[k];
    const double delta = std::atof(line.substr(41, 8).c_str());
    const double raMotion = std::atof(line.substr(61, 7).c_str());
    const double decMotion = std::atof(line.substr(70, 5).c_str());
    const EphemerisRow& r = rows[k];
    SCOPED_TRACE(line);
    if (std::fabs(r.m_dDecChangeArcmin) >= 99.95) ++fast;
    const double decTolerance = std::fabs(r.m_dDecChangeArcmin) >= 99.95 ? 0.5 : 0.05;
    const double raTolerance = std::fabs(r.m_dRaChangeMin) >= 999.995 ? 0.5 : 0.005;
    EXPECT_NEAR(decMotion, r.m_dDecChangeArcmin, decTolerance + 1e-9);
    EXPECT_NEAR(raMotion, r.m_dRaChangeMin, raTolerance + 1e-9);
    EXPECT_NEAR(delta, r.m_dDeltaAu, 5e-6 + 1e-12);
  }
  EXPECT_GT(fast, 250);
}

// 67P: the JPL K212/38 elements of 2016-10-30 integrated with the planets and
// A1, A2 to 2023-03-11.0 TT, entered in the comet form, give the Horizons
// places of 2023 March 7-15 at 0h UT (HH 0.019 h TT). An independent
// integration with the same forces on DE405 gets 0.08" and 60 km; without
// A1 and A2 it misses by 0.7" and 1,400 km.
TEST_F(EphCalcTest, CometAgainstHorizons) {
  TSR_REQUIRE_DATA(horizons, "ephem/horizons_67P_K212-38_excerpt.txt");

  const double t0 = 2457691.5, t1 = CalendarToJd(2023, 3, 11);
  const double r0[3] = {-3.671444539611959E+00, -1.497762385991873E+00, -4.027133458856754E-01};
  const double v0[3] = {-2.291930438111897E-03, -6.813786631688840E-03, -3.374841349586171E-03};
  TestRun run;
  run.engine.context.m_settings.m_bNonGrav = 1;
  run.engine.context.m_settings.m_nNonGravModel = 0;  // the standard g(r) of water ice
  run.Prepare(t0, r0, v0, t1, 0.0, true);
  run.state->m_el.m_dA1 = 6.253191828728E-10;
  run.state->m_el.m_dA2 = -9.530938230455E-11;
  ASSERT_EQ(run.Run(), 0) << run.engine.context.m_strMessage;
  const ElementBlock& el = run.state->m_el;

  EphForm& f = m_form;
  double y, m, d;
  JdToCalendar(el.m_dT, y, m, d);
  f.SetItemText(kEphObject, "67P/Churyumov-Gerasimenko");
  f.SetItemText(kEphTYear, FormatC("%d", static_cast<int>(y)));
  f.SetItemText(kEphTMonth, FormatC("%d", static_cast<int>(m)));
  f.SetItemText(kEphTDay, FormatC("%.7f", d));
  f.SetItemText(kEphQ, FormatC("%.10f", el.m_dQ));
  f.SetItemText(kEphE, FormatC("%.9f", el.m_dE));
  f.SetItemText(kEphPeri, FormatC("%.7f", el.m_dPeri * 180 / M_PI));
  f.SetItemText(kEphNode, FormatC("%.7f", el.m_dNode * 180 / M_PI));
  f.SetItemText(kEphIncl, FormatC("%.7f", el.m_dIncl * 180 / M_PI));
  f.SetItemText(kEphH1, "12.8");
  f.SetItemText(kEphK1, "8");
  f.SetItemText(kEphStartYear, "2023");
  f.SetItemText(kEphStartMonth, "3");
  f.SetItemText(kEphStartDay, "7");
  f.SetItemText(kEphEndYear, "2023");
  f.SetItemText(kEphEndMonth, "3");
  f.SetItemText(kEphEndDay, "15");
  f.OnStepHours();
  f.SetItemText(kEphHour, "0.019");
  f.SetItemText(kEphStep, "24");
  f.OnCalc();
  const std::vector<std::string> lines = TextLines(f.GetItemText(kEphOutput), 2);
  ASSERT_EQ(lines.size(), 9u) << f.GetItemText(kEphOutput);

  // The rows as the view computed them, for the accuracy of the numbers themselves.
  std::vector<EphemerisRow> rows(10);
  ComputeEphemerisRows(0, ' ', 0, CalendarToJd(2023, 3, 7) + 0.019 / 24, 1.0, 10, f.m_orbit.m_dT, f.m_orbit.m_dQ,
                       f.m_orbit.m_dE, f.m_orbit.m_dPeri, f.m_orbit.m_dNode, f.m_orbit.m_dIncl, 12.8, 0, 8, 0, 0, 0,
                       rows.data());

  std::ifstream in(horizons);
  std::string line;
  size_t k = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#' || line.find('=') != std::string::npos) continue;
    int yy, mm, dd, hh, mi, rah, ram, decd, decm;
    double ras, decs, delta;
    char sign;
    if (std::sscanf(line.c_str(), "%d-%d-%d %d:%d %d %d %lf %c%d %d %lf %lf", &yy, &mm, &dd, &hh, &mi, &rah, &ram,
                    &ras, &sign, &decd, &decm, &decs, &delta) != 13)
      continue;
    ASSERT_LT(k, 9u);
    SCOPED_TRACE(line);
    const double raRef = (rah + ram / 60.0 + ras / 3600.0) * 15.0 / 180.0 * M_PI;
    const double decRef = (sign == '-' ? -1 : 1) * (decd + decm / 60.0 + decs / 3600.0) / 180.0 * M_PI;
    const EphemerisRow& r = rows[k];
    double dRa = r.m_dRaRad - raRef;
    if (dRa > M_PI) dRa -= 2 * M_PI;
    if (dRa < -M_PI) dRa += 2 * M_PI;
    EXPECT_LT(std::fabs(dRa * std::cos(decRef)) * kArcsecPerRad, 0.3);
    EXPECT_LT(std::fabs(r.m_dDecRad - decRef) * kArcsecPerRad, 0.3);
    EXPECT_LT(std::fabs(r.m_dDeltaAu - delta), 1.5e-6);

    // The printed text within its own precision: 0.01 min of RA, 0.1' of Dec, 1e-5 AU.
    const std::string& row = lines[k];
    EXPECT_EQ(row.substr(0, 19), FormatC(" %d Mar. %02d 00:01", yy, dd));
    const double raPrinted = std::atof(row.substr(21, 2).c_str()) + std::atof(row.substr(24, 5).c_str()) / 60.0;
    EXPECT_NEAR(raPrinted, rah + ram / 60.0 + ras / 3600.0, 0.005 / 60.0 + 1e-5 / 3600.0);
    const double decAbs = std::atof(row.substr(32, 2).c_str()) + std::atof(row.substr(35, 4).c_str()) / 60.0;
    EXPECT_EQ(row[31], sign);
    EXPECT_NEAR(decAbs, decd + decm / 60.0 + decs / 3600.0, 0.05 / 60.0 + 0.3 / 3600.0);
    EXPECT_NEAR(std::atof(row.substr(41, 8).c_str()), delta, 5e-6 + 1.5e-6);
    ++k;
  }
  EXPECT_EQ(k, 9u);
}
