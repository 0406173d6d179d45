// The numbers of the distance scan held on small made-up arcs and on a real
// tracklet: the fit sample's station, window and cap, the direction and
// observer state it gives, the planetary file's span around the Earth's
// velocity, and the grid of distances and range rates against a scan of the
// same grid written out here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "astro/jpl_eph.h"
#include "engine/distance_scan.h"
#include "engine/engine_parts.h"
#include "engine/fit_run.h"
#include "engine/orbit_session.h"
#include "platform/numbers.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_improvement_support.h"

namespace {

// An observer that keeps the warnings and log entries of a run.
class NotesObserver : public FitObserver {
public:
  void ShowProgress(const char*) override { ++m_progress; }
  void LogEntry(const std::string& text) override { m_log += text; }
  void ResidualsChanged(bool) override {}
  void ScrollTo(int) override {}
  void StepUsed(double) override {}
  void NonGravChanged() override {}
  void UncertaintiesChanged(const AreaToMassEstimate&, int) override {}
  void ImprovementResultChanged(int) override {}
  void PicksChanged(int) override {}
  void PreliminaryOrbitFound() override {}
  void EpochProposed(double) override {}
  void EpochFieldsChanged(std::optional<double>) override {}
  void IntegrationStarted() override {}
  void CloseApproachesChanged(CloseApproachRecord*) override {}
  void Warning(const std::string& text) override { m_warnings.push_back(text); }
  int m_progress = 0;
  std::string m_log;
  std::vector<std::string> m_warnings;
};

// A made-up object moving uniformly on the sky: α = 2π − 0.002 + 0.02 t
// (taken into [0, 2π), so that it passes 0 h a few hours after the middle),
// δ = 0.3 − 0.01 t, seen by observers whose Sun vector moves uniformly.
constexpr double kRa0 = 2 * M_PI - 0.002, kRaRate = 0.02, kDec0 = 0.3, kDecRate = -0.01;
constexpr double kSun0[3] = {-0.9, -0.4, -0.17}, kSunRate[3] = {0.007, -0.015, -0.0065};

double RaAt(double t) { return std::fmod(kRa0 + kRaRate * t, 2 * M_PI); }
double DecAt(double t) { return kDec0 + kDecRate * t; }
void DirectionAt(double t, double L[3]) {
  const double a = kRa0 + kRaRate * t, d = DecAt(t);
  L[0] = std::cos(d) * std::cos(a), L[1] = std::cos(d) * std::sin(a), L[2] = std::sin(d);
}

struct Sighting {
  double t;  // days from `epoch`
  const char* station;
};

// The session's observations: the sightings at epoch + t, each one usable,
// followed by the reader's end mark. Observers that stay put are given the
// Sun vector of t = 0, as a file does that gives every observation one
// observer position.
void Observe(OrbitSession& session, double epoch, const std::vector<Sighting>& sightings, bool observersMove = true) {
  DetClass* det = session.Observations();
  std::free(det->m_pOrbObs);
  det->m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(sightings.size() + 1, sizeof(ObservationRecord)));
  for (size_t i = 0; i < sightings.size(); ++i) {
    ObservationRecord& o = det->m_pOrbObs[i];
    const double t = sightings[i].t;
    o.m_dJdTt = o.m_dJdUtc = epoch + t;
    o.m_dRa = RaAt(t);
    o.m_dDec = DecAt(t);
    std::snprintf(o.m_szStation, sizeof o.m_szStation, "%s", sightings[i].station);
    for (int k = 0; k < 3; ++k) o.m_dSun[k] = kSun0[k] + (observersMove ? kSunRate[k] * t : 0.0);
  }
  det->m_pOrbObs[sightings.size()].m_dJdUtc = -1.0;
  det->m_nObsCount = static_cast<int>(sightings.size());
}

// n sightings from G96 spread evenly over [from, to].
std::vector<Sighting> Spread(int n, double from, double to) {
  std::vector<Sighting> out;
  for (int i = 0; i < n; ++i) out.push_back({from + (to - from) * i / (n - 1), "G96"});
  return out;
}

// The window starts at 0.35 day and holds observations that lie exactly that
// far from the middle one; it doubles until it holds three of the middle
// observation's station or passes the arc plus a day, and it never takes more
// than 256. The direction, its rate and the observer's state come out of the
// sample as the made-up motion has them.
TEST(DistanceScanPins, FitSampleWindowStationAndCap) {
  struct Case {
    const char* what;
    double epoch;  // 0 where an offset must be exactly 0.35 day
    std::vector<Sighting> sightings;
    double t0;     // the reference, days from epoch
    int usable, sampleSize;
    double arc, w;
  };
  const Case cases[] = {
      {"at the window's edge", 0.0, {{-3, "F51"}, {-0.35, "G96"}, {0, "G96"}, {0.35, "G96"}, {3, "F51"}}, 0, 5, 3, 6,
       0.35},
      {"doubled once", 0.0, {{-3, "F51"}, {-0.5, "G96"}, {0, "G96"}, {0.5, "G96"}, {3, "F51"}}, 0, 5, 3, 6, 0.7},
      {"other stations stay out", 0.0,
       {{-3, "F51"}, {-0.1, "G97"}, {-0.05, "G96"}, {0, "G96"}, {0.05, "G96"}, {0.1, "G9"}, {3, "F51"}}, 0, 7, 3, 6,
       0.35},
      // Two observations as near the middle: the earlier one is the reference.
      {"a tie", 0.0, {{-3, "F51"}, {-0.5, "G96"}, {-0.25, "G96"}, {0.25, "G96"}, {3, "F51"}}, -0.25, 5, 3, 6, 0.7},
      // Two of the middle station: 0.35, 0.7, 1.4 and 2.8 day, which passes
      // the arc of 1.24 days plus one.
      {"past the arc plus a day", 0.0, {{-0.6, "F51"}, {0, "G96"}, {0.02, "G96"}, {0.6, "F51"}, {0.64, "F51"}}, 0.02,
       5, 2, 1.24, 2.8},
      {"301 in the window", 2460000.5, Spread(301, -0.15, 0.15), Spread(301, -0.15, 0.15)[150].t, 301, 256, 0.3,
       0.35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OrbitSession session;
    Observe(session, c.epoch, c.sightings);
    NotesObserver observer;
    FitRun run{&session, FitOptions{}, &observer};
    ScanGeometry g;
    ASSERT_TRUE(PrepareScanGeometry(run, g)) << (observer.m_warnings.empty() ? "" : observer.m_warnings[0]);
    EXPECT_TRUE(observer.m_warnings.empty());
    EXPECT_EQ(observer.m_log, "");  // the observers move: no stand-in velocity
    EXPECT_EQ(g.usable, c.usable);
    EXPECT_EQ(g.sampleSize, c.sampleSize);
    EXPECT_NEAR(g.arc, c.arc, 1e-9);
    EXPECT_EQ(g.w, c.w);
    EXPECT_EQ(g.t0, c.epoch + c.t0);
    // A uniform motion is fitted exactly by a line or a parabola.
    EXPECT_NEAR(g.raRate, kRaRate, 1e-9);
    EXPECT_NEAR(g.decRate, kDecRate, 1e-9);
    EXPECT_NEAR(g.dec0, DecAt(c.t0), 1e-12);
    double L[3], before[3], after[3];
    DirectionAt(c.t0, L);
    DirectionAt(c.t0 - 1e-4, before);
    DirectionAt(c.t0 + 1e-4, after);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(g.L[k], L[k], 1e-12) << k;
      EXPECT_NEAR(g.Ldot[k], (after[k] - before[k]) / 2e-4, 1e-9) << k;
      EXPECT_EQ(g.obsPos[k], -(kSun0[k] + kSunRate[k] * c.t0)) << k;
      EXPECT_NEAR(g.obsVel[k], -kSunRate[k], 1e-9) << k;
    }
  }
}

// The log's heading: the counts, the arc, the middle time as a calendar date
// and the motion in degrees per day, α̇ taken along the sky (times cos δ).
TEST(DistanceScanPins, HeaderShowsTheArcAndTheMotionInDegreesPerDay) {
  OrbitSession session;
  Observe(session, 2460000.5, {{-3, "F51"}, {-0.3, "G96"}, {0, "G96"}, {0.3, "G96"}, {3.2, "F51"}});
  NotesObserver observer;
  FitRun run{&session, FitOptions{}, &observer};
  ScanGeometry g;
  ASSERT_TRUE(PrepareScanGeometry(run, g));
  // 0.02 rad/day × cos 0.3 = 1.0947°/day; −0.01 rad/day = −0.5730°/day.
  EXPECT_EQ(ScanHeader(g),
            "【距離走査による初期軌道決定(試作)】\r\n  有効観測 5個 / 弧 6.2日 / 中央時刻 2023/2/25.00 TT "
            "(あてはめ 3個・窓±0.3日)\r\n  角速度 dα/dt=+1.0947度/日  dδ/dt=-0.5730度/日\r\n"
            "  格子: ρ=0.002〜0.032AU(対数12点) × ρ̇=±3km/s(13点) → 最良点の周りを7×7で細分\r\n"
            "  ※走査中は画面が固まります。Escキーで中止\r\n");
}

// With observers that stay put the Earth's velocity stands in, by central
// differences ±0.05 day about the middle time, as long as both ends lie in
// the planetary file: its first day included, its last excluded.
TEST(DistanceScanPins, EarthVelocityStandsInInsideThePlanetaryFilesSpan) {
  const std::string de = TestDataPath("de/lnxp1960p2060.405");
  if (de.empty() || !TestDataFileExists(de)) GTEST_SKIP() << "de/lnxp1960p2060.405 not found";
  const std::string dir = MakeTempDir("distance_scan_pins");
  JplReaderScope jpl(dir + "/no-de441.bin", de);
  const double fileStart = g_dJplStart, fileEnd = g_dJplEnd;
  const double epoch = 2460000.5, t0 = epoch;
  int valid = 0;
  double sunFromEarth[6];
  JplPleph(t0, 11, 3, sunFromEarth, valid);
  ASSERT_EQ(valid, 1);
  struct Case {
    double start, end;
    bool taken;
  };
  const Case cases[] = {
      {fileStart, fileEnd, true},
      {t0 - 0.05, fileEnd, true},       {t0 - 0.055, fileEnd, true},     {t0 - 0.045, fileEnd, false},
      {fileStart, t0 + 0.05, false},    {fileStart, t0 + 0.055, true},   {fileStart, t0 + 0.045, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatC("span t0 %+.3f .. t0 %+.3f", c.start - t0, c.end - t0));
    g_dJplStart = c.start, g_dJplEnd = c.end;
    OrbitSession session;
    Observe(session, epoch, {{-3, "F51"}, {-0.2, "G96"}, {0, "G96"}, {0.2, "G96"}, {3, "F51"}}, false);
    NotesObserver observer;
    FitRun run{&session, FitOptions{}, &observer};
    ScanGeometry g;
    const bool taken = PrepareScanGeometry(run, g);
    g_dJplStart = fileStart, g_dJplEnd = fileEnd;
    ASSERT_EQ(taken, c.taken);
    if (!taken) {
      EXPECT_EQ(observer.m_warnings, std::vector<std::string>{"惑星データにアクセスできませんでした。"});
      continue;
    }
    EXPECT_TRUE(observer.m_warnings.empty());
    EXPECT_EQ(observer.m_log, "  ※観測者速度は地球中心の暦で代用しました(トラックレットが短すぎる)\r\n");
    // The file's own velocity of the Sun seen from the Earth, turned round
    // (the differences over a tenth of a day are 2e-9 AU/day off it).
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g.obsVel[k], -sunFromEarth[3 + k], 6e-9) << k;
  }
}

}  // namespace
