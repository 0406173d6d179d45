// The numbers of the distance scan held on small made-up arcs and on a real
// tracklet: the fit sample's station, window and cap, the direction and
// observer state it gives, the planetary file's span around the Earth's
// velocity, and the grid of distances and range rates against a scan of the
// same grid written out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "astro/jpl_eph.h"
#include "determination/improvement_commands.h"
#include "determination/view_fit_run.h"
#include "engine/differential_correction.h"
#include "engine/distance_scan.h"
#include "engine/engine_parts.h"
#include "engine/fit_run.h"
#include "engine/integrator/state_elements.h"
#include "engine/orbit_session.h"
#include "platform/numbers.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/determination/quiet_session_hosts.h"
#include "tests/engine/test_improvement_support.h"

namespace {

// An observer that keeps the warnings and log entries of a run and counts
// its progress and result-pane updates.
class NotesObserver : public QuietObserver {
public:
  void ShowProgress(const char*) override { ++m_progress; }
  void LogEntry(const std::string& text) override { m_log += text; }
  void ImprovementResultChanged(int) override { ++m_results; }
  void Warning(const std::string& text) override { m_warnings.push_back(text); }
  int m_progress = 0, m_results = 0;
  std::string m_log;
  std::vector<std::string> m_warnings;
};

// A made-up object moving uniformly on the sky, seen by observers whose
// position moves uniformly: the sky's default passes 0 h a few hours after the
// middle (α = 2π − 0.002 + 0.02 t, taken into [0, 2π); δ = 0.3 − 0.01 t).
struct Sky {
  double ra0 = 2 * M_PI - 0.002, raRate = 0.02, dec0 = 0.3, decRate = -0.01;
  double sun0[3] = {-0.9, -0.4, -0.17}, sunRate[3] = {0.007, -0.015, -0.0065};  // observer → Sun, AU, AU/day

  double RaAt(double t) const { return std::fmod(ra0 + raRate * t, 2 * M_PI); }
  double DecAt(double t) const { return dec0 + decRate * t; }
  void DirectionAt(double t, double L[3]) const {
    const double a = ra0 + raRate * t, d = DecAt(t);
    L[0] = std::cos(d) * std::cos(a), L[1] = std::cos(d) * std::sin(a), L[2] = std::sin(d);
  }
};
const Sky kSky;

struct Sighting {
  double t;  // days from `epoch`
  const char* station;
};

// The session's observations: the sightings at epoch + t, each one usable,
// followed by the reader's end mark. Observers that stay put are given the
// Sun vector of t = 0, as a file does that gives every observation one
// observer position.
void Observe(OrbitSession& session, double epoch, const std::vector<Sighting>& sightings, bool observersMove = true,
             const Sky& sky = kSky) {
  DetClass* det = session.Observations();
  std::free(det->m_pOrbObs);
  det->m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(sightings.size() + 1, sizeof(ObservationRecord)));
  for (size_t i = 0; i < sightings.size(); ++i) {
    ObservationRecord& o = det->m_pOrbObs[i];
    const double t = sightings[i].t;
    o.m_dJdTt = o.m_dJdUtc = epoch + t;
    o.m_dRa = sky.RaAt(t);
    o.m_dDec = sky.DecAt(t);
    std::snprintf(o.m_szStation, sizeof o.m_szStation, "%s", sightings[i].station);
    for (int k = 0; k < 3; ++k) o.m_dSun[k] = sky.sun0[k] + (observersMove ? sky.sunRate[k] * t : 0.0);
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
      // The first observation as near the middle as the last four: it is the
      // reference, and the window doubles to 1.4 days to take three of G96.
      {"the first as near as the last", 0.0, {{0, "G96"}, {1, "G96"}, {1, "G96"}, {1, "F51"}, {1, "F51"}}, 0, 5, 3, 1,
       1.4},
      // Two of G96 only: the doubling stops once the window passes the arc
      // plus a day, at 1.4 days past 1.35 and, where the arc plus a day is
      // 1.4 exactly, at 2.8.
      {"1.4 past an arc of 0.35 plus a day", 0.0,
       {{-0.175, "F51"}, {-0.1, "F51"}, {0, "G96"}, {0.05, "G96"}, {0.175, "F51"}}, 0, 5, 2, 0.35, 1.4},
      {"1.4 at an arc of 0.4 plus a day", 0.0, {{-0.2, "F51"}, {-0.1, "F51"}, {0, "G96"}, {0.05, "G96"}, {0.2, "F51"}},
       0, 5, 2, 0.4, 2.8},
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
    EXPECT_NEAR(g.raRate, kSky.raRate, 1e-9);
    EXPECT_NEAR(g.decRate, kSky.decRate, 1e-9);
    EXPECT_NEAR(g.dec0, kSky.DecAt(c.t0), 1e-12);
    double L[3], before[3], after[3];
    kSky.DirectionAt(c.t0, L);
    kSky.DirectionAt(c.t0 - 1e-4, before);
    kSky.DirectionAt(c.t0 + 1e-4, after);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(g.L[k], L[k], 1e-12) << k;
      EXPECT_NEAR(g.Ldot[k], (after[k] - before[k]) / 2e-4, 1e-9) << k;
      EXPECT_EQ(g.obsPos[k], -(kSky.sun0[k] + kSky.sunRate[k] * c.t0)) << k;
      EXPECT_NEAR(g.obsVel[k], -kSky.sunRate[k], 1e-9) << k;
    }
  }
}

// The log's heading: the counts, the arc, the middle time as a calendar date
// (rounded to hundredths of a day, into the next month where it must) and the
// motion in degrees per day, α̇ taken along the sky (times cos δ).
TEST(DistanceScanPins, HeaderShowsTheArcAndTheMotionInDegreesPerDay) {
  struct Case {
    double epoch;
    const char* date;
  };
  // JD 2460000.5 is 2023 February 25.0 TT; 2460004.4965 is February 28.9965.
  for (const Case& c : {Case{2460000.5, "2023/2/25.00"}, Case{2460004.4965, "2023/3/1.00"}}) {
    OrbitSession session;
    Observe(session, c.epoch, {{-3, "F51"}, {-0.3, "G96"}, {0, "G96"}, {0.3, "G96"}, {3.2, "F51"}});
    NotesObserver observer;
    FitRun run{&session, FitOptions{}, &observer};
    ScanGeometry g;
    ASSERT_TRUE(PrepareScanGeometry(run, g));
    // 0.02 rad/day × cos 0.3 = 1.0947°/day; −0.01 rad/day = −0.5730°/day.
    EXPECT_EQ(ScanHeader(g), std::string("【距離走査による初期軌道決定(試作)】\r\n  有効観測 5個 / 弧 6.2日 / 中央時刻 ") + c.date +
                                 " TT (あてはめ 3個・窓±0.3日)\r\n  角速度 dα/dt=+1.0947度/日  dδ/dt=-0.5730度/日\r\n"
                                 "  格子: ρ=0.002〜0.032AU(対数12点) × ρ̇=±3km/s(13点) → 最良点の周りを7×7で細分\r\n"
                                 "  ※走査中は画面が固まります。Escキーで中止\r\n");
  }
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
    EXPECT_NEAR(g.raRate, kSky.raRate, 1e-9);  // the motion stays as fitted
    EXPECT_NEAR(g.decRate, kSky.decRate, 1e-9);
    // The file's own velocity of the Sun seen from the Earth, turned round
    // (the differences over a tenth of a day are 2e-9 AU/day off it).
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(g.obsVel[k], -sunFromEarth[3 + k], 6e-9) << k;
  }
}

// Up to four points the fit is the least-squares line, from five the
// parabola; either gives up on a determinant of its normal equations (in the
// abscissa scaled to ±1) below 1e-12, whatever the points' values: points a
// millionth of a day apart at a day from the middle, where the line's
// determinant is the square of their spacing.
TEST(DistanceScanPins, ValueAndRateFitTakesALineUpToFourPointsAndGivesUpBelowItsDeterminant) {
  struct Case {
    const char* what;
    std::vector<double> x;
    int result;
    double value, rate;  // of y = x², where the fit is compared
  };
  const Case cases[] = {
      // x̄ = 0.5, ȳ = 1.5, Σ(x − x̄)² = 5 = Σ(x − x̄)(y − ȳ): slope 1, value 1.
      {"four points: a line", {-1, 0, 1, 2}, 0, 1.0, 1.0},
      {"five points: the parabola", {-1, 0, 1, 2, 3}, 0, 0.0, 0.0},
      {"line, determinant 1.44e-12", {1.0, 1.0000012}, 0, NAN, NAN},
      {"line, determinant 0.90e-12", {1.0, 1.00000095}, -1, NAN, NAN},
      {"line, one time", {0.2, 0.2, 0.2}, -1, NAN, NAN},
      {"parabola, determinant 1.50e-12", {0.9856, 0.9892, 0.9928, 0.9964, 1.0}, 0, NAN, NAN},
      {"parabola, determinant 0.91e-12", {0.9868, 0.9901, 0.9934, 0.9967, 1.0}, -1, NAN, NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<double> y;
    for (double x : c.x) y.push_back(x * x);
    double value = 0, rate = 0;
    ASSERT_EQ(FitValueAndRate(c.x.data(), y.data(), static_cast<int>(c.x.size()), value, rate), c.result);
    if (std::isnan(c.value)) continue;
    EXPECT_NEAR(value, c.value, 1e-12);
    EXPECT_NEAR(rate, c.rate, 1e-12);
  }
}

// The rows and the result of the grid walked here, trial by trial:
// twelve distances 0.002 × 16^(i/11) AU by thirteen range rates
// (0.5 j − 3) km/s, then seven distances best × 1.287^((i − 3)/3) by seven
// rates best + (j − 3)/6 km/s, the best taken over at once by a strictly
// lower cost, so that the fine grid moves with it while it is scanned; a
// trial costing 1e9 is skipped. The best is the orbit left in the engine.
struct WalkedScan {
  std::string rows;
  double bestCost = 1e9;
};

WalkedScan WalkGrid(FitRun& run, const ScanGeometry& g) {
  const double kmPerSecond = 86400.0 / 149597870.7;  // AU/day
  WalkedScan out;
  double bestRho = 0, bestRate = 0;
  int evaluated = 0, skipped = 0;
  auto row = [&](int stage, double rho, auto rateOf, int count) {
    double rowCost = 1e9, rowRate = 0;
    for (int j = 0; j < count; ++j) {
      const double rate = rateOf(j);
      double pos[3], vel[3];
      for (int k = 0; k < 3; ++k) {
        pos[k] = g.obsPos[k] + rho * g.L[k];
        vel[k] = g.obsVel[k] + rate * g.L[k] + rho * g.Ldot[k];
      }
      const double cost = DistanceScanCost(run, g.t0, pos, vel);
      if (cost >= 1e9) {
        ++skipped;
        continue;
      }
      ++evaluated;
      if (cost < rowCost) rowCost = cost, rowRate = rate;
      if (cost < out.bestCost) out.bestCost = cost, bestRho = rho, bestRate = rate;
    }
    out.rows += rowCost < 1e9 ? FormatC("  [%d段] ρ=%.5f AU : 最良 %.1f\" (ρ̇=%+.2f km/s)\r\n", stage, rho, rowCost,
                                        rowRate / kmPerSecond)
                              : FormatC("  [%d段] ρ=%.5f AU : 候補なし\r\n", stage, rho);
  };
  for (int i = 0; i < 12; ++i)
    row(1, 0.002 * std::pow(16.0, i / 11.0), [&](int j) { return (0.5 * j - 3.0) * kmPerSecond; }, 13);
  for (int i = 0; i < 7; ++i)
    row(2, bestRho * std::pow(1.287, (i - 3) / 3.0), [&](int j) { return bestRate + (j - 3) / 6.0 * kmPerSecond; }, 7);
  if (out.bestCost < 1e9) {
    out.rows += FormatC(
        "【距離走査の結果】評価 %d候補(場違いで省略 %d)\r\n  最良: ρ=%.5f AU  ρ̇=%+.2f km/s  平均残差 %.3f\"\r\n"
        "  この解を画面に設定しました。[手動]で改良してください。\r\n",
        evaluated, skipped, bestRho, bestRate / kmPerSecond, out.bestCost);
  } else {
    out.rows += "【距離走査の結果】格子内に評価できる候補がありませんでした。\r\n";
  }
  return out;
}

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size())) ++n;
  return n;
}

class DistanceScanGrid : public RealObservationTest {
protected:
  bool LoadTracklet(CDetermination& view) {
    const std::string path = TestDataPath("obs/neocp_like/digest2_three-hr-tracklets.obs");
    if (!TestDataFileExists(path)) return false;
    std::istringstream in(ReadTestFile(path));
    std::string line, text;
    while (std::getline(in, line))
      if (line.size() >= 80 && line.substr(0, 12) == "     K21V32W") text += line + "\n";
    return LoadSessionObservations(view, WriteTestFile(s_dir, "tracklet.txt", text), s_stationsFile) > 0;
  }
};

// A trial is an orbit from q = 0.2 AU to q = 2 AU and from e = 0 to e = 0.9,
// each edge included: circles of exactly 1, 0.2 and 2 AU (e = 0, q = 0.2 and
// q = 2 to the bit) and e = 0.85 cost their mean residual, where q = 0.19 AU
// costs 1e9.
TEST_F(DistanceScanGrid, TrialsOnTheEdgesOfTheAcceptedOrbitsAreOrbits) {
  OrbitSession session;
  Observe(session, 2460000.5, {{-0.1, "G96"}, {-0.05, "G96"}, {0, "G96"}, {0.05, "G96"}, {0.1, "G96"}});
  NotesObserver observer;
  FitRun run{&session, FitOptions{}, &observer};
  struct Case {
    double r, speed;  // perihelion distance, speed there over the circular speed
    double q, e;      // as converted, where an edge is met exactly (else NAN)
    bool orbit;
  };
  const Case cases[] = {
      {1.0, 1.0, 1.0, 0.0, true},
      {0.2, 1.0, 0.2, NAN, true},
      {2.0, 1.0, 2.0, NAN, true},
      {0.5, std::sqrt(1.85), NAN, NAN, true},
      {0.19, 1.0, NAN, NAN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatC("r %.2f, speed %.3f", c.r, c.speed));
    const double t0 = 2460000.5, k = 0.01720209895;
    const double pos[3] = {c.r, 0, 0}, vel[3] = {0, c.speed * k / std::sqrt(c.r), 0};
    OrbitElements o;
    double M = 0, a = 0;
    StateToEclipticElements(t0, pos, vel, o, M, a);
    if (!std::isnan(c.q)) {
      EXPECT_EQ(o.q, c.q);
    }
    if (!std::isnan(c.e)) {
      EXPECT_EQ(o.e, c.e);
    }
    const double cost = DistanceScanCost(run, t0, pos, vel);
    EXPECT_EQ(cost < 1e9, c.orbit) << cost;
    if (c.orbit) {
      EXPECT_EQ(cost, session.Fit().m_dMeanResidual);
    }
  }
}

// A real three-hour tracklet (K21V32W) as the view's command scans it: every
// trial is an orbit, and the fine grid moves out past the coarse one.
TEST_F(DistanceScanGrid, RealTrackletRowsMatchTheGridWalkedOutHere) {
  CDetermination view, twin;
  if (!LoadTracklet(view) || !LoadTracklet(twin))
    GTEST_SKIP() << "obs/neocp_like/digest2_three-hr-tracklets.obs not found";
  RunDistanceScan(view);
  const std::string& log = view.m_strCalcLog;
  const size_t rows = log.find("  [1段]");
  ASSERT_NE(rows, std::string::npos) << log;
  ViewFitRun fit(twin);
  ScanGeometry g;
  ASSERT_TRUE(PrepareScanGeometry(fit.Run(), g));
  const WalkedScan walked = WalkGrid(fit.Run(), g);
  ASSERT_LT(walked.bestCost, 1e9);
  EXPECT_EQ(log.substr(rows), walked.rows);
  EXPECT_EQ(view.m_session.Fit().m_dMeanResidual, walked.bestCost);
  // The cost is the residual of the trial as it is, not corrected: the orbit
  // left measures the same again.
  ViewFitRun again(view);
  ASSERT_EQ(ImproveOrbitIteration(again.Run(), view.m_session.Context().m_state.m_dEpoch, 0), 0);
  EXPECT_NEAR(view.m_session.Fit().m_dMeanResidual, walked.bestCost, 1e-9);
}

// Made-up observers on a circular orbit of r AU looking at the Sun, so that
// a range rate is a radial kick of e = ρ̇/v_circular and q = r/(1 + e): at
// 2.6 AU no trial comes inside q = 2 AU and the user's orbit and the engine
// come back as they were; at 2.2 AU only the larger kicks give an orbit and
// the other trials are skipped and counted; at 0.2005 AU every coarse trial
// falls inside q = 0.2 AU, and the fine grid, with no best to centre on,
// sits at the observer with rates about 0: the trial without a kick, the
// observer's own circle, is the one orbit.
TEST_F(DistanceScanGrid, TrialsOutsideTheAcceptedOrbitsAreSkippedAndCounted) {
  for (const double r : {2.6, 2.2, 0.2005}) {
    SCOPED_TRACE(FormatC("r = %.1f AU", r));
    Sky sky;
    sky.ra0 = M_PI, sky.raRate = 0.001, sky.dec0 = 0.0, sky.decRate = 0.0005;
    const double circular = 0.01720209895 / std::sqrt(r);
    const double sun0[3] = {-r, 0, 0}, sunRate[3] = {0, -circular, 0};
    std::copy(sun0, sun0 + 3, sky.sun0);
    std::copy(sunRate, sunRate + 3, sky.sunRate);
    const std::vector<Sighting> sightings = {{-0.1, "G96"}, {-0.05, "G96"}, {0, "G96"}, {0.05, "G96"}, {0.1, "G96"}};
    OrbitSession session, twin;
    Observe(session, 2460000.5, sightings, true, sky);
    Observe(twin, 2460000.5, sightings, true, sky);
    NotesObserver observer, twinObserver;
    FitRun run{&session, FitOptions{}, &observer}, twinRun{&twin, FitOptions{}, &twinObserver};
    ScanGeometry g;
    ASSERT_TRUE(PrepareScanGeometry(run, g));
    // The user's orbit and the engine's state before the scan.
    ElementBlock& el = session.Context().m_state.m_el;
    el.m_dQ = 1.25, el.m_dE = 0.3, el.m_dT = 2459990.5;
    session.Context().m_state.m_dEpoch = 2459999.5;
    session.Fit().m_dMeanResidual = 7.5;
    session.Fit().m_nCalcState = kCalcPreliminary;
    session.Fit().m_bAutoStop = 0;
    session.Fit().m_bCovarianceValid = 1;
    std::string rows;
    const bool found = ScanDistanceGrid(run, g, rows);
    const WalkedScan walked = WalkGrid(twinRun, g);
    EXPECT_EQ(rows, walked.rows);
    EXPECT_EQ(found, r < 2.5);
    EXPECT_EQ(observer.m_progress, 19);  // after each row
    // The trials run quiet: no result pane, no notes of their own.
    EXPECT_EQ(observer.m_results, 0);
    EXPECT_EQ(observer.m_log, "");
    EXPECT_EQ(session.Fit().m_nCalcState, kCalcPreliminary);
    EXPECT_EQ(session.Fit().m_bAutoStop, 0);
    EXPECT_EQ(session.Fit().m_bTrialOrbits, 0);
    EXPECT_EQ(session.Busy().m_bAutoRunning, 0);
    if (found) {
      EXPECT_EQ(session.Fit().m_dMeanResidual, walked.bestCost);
      EXPECT_EQ(session.Fit().m_bCovarianceValid, 0);  // not the user's orbit's any more
      EXPECT_EQ(rows.find("(場違いで省略 0)"), std::string::npos) << rows;  // some trials were skipped
      continue;
    }
    EXPECT_EQ(CountOf(rows, "候補なし"), 19) << rows;
    EXPECT_EQ(el.m_dQ, 1.25);
    EXPECT_EQ(el.m_dE, 0.3);
    EXPECT_EQ(el.m_dT, 2459990.5);
    EXPECT_EQ(session.Context().m_state.m_dEpoch, 2459999.5);
    EXPECT_EQ(session.Fit().m_dMeanResidual, 7.5);
    EXPECT_EQ(session.Fit().m_bCovarianceValid, 1);
  }
}

}  // namespace
