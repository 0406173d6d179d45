// The impact probability's report, status and globe: the rule that marks a
// result unreliable at its edges (σ0 of 10″, a fifth of the clones
// discarded), which clones are orbits and how they are drawn, the date a
// short arc is read to, the lines of one body hit or of several, the globe
// and the orbit diagram after an impact, the log pane, and the progress,
// cancel and memory shortage as the clones run. Most cases run Apophis
// through its 2029 encounter or objects aimed at Mercury and the Moon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "astro/frames.h"
#include "astro/jpl_eph.h"
#include "data/observation_record.h"
#include "determination/determination_host.h"
#include "engine/differential_correction.h"
#include "engine/impact_probability.h"
#include "engine/integrator/observation_list.h"
#include "engine/tool_sinks.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/address_space.h"
#include "tests/common/stepping_clock.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_impact_probability_support.h"
#include "tests/engine/test_integration_support.h"

namespace {

constexpr const char* kUnreliableOnGlobe = "  ※信用できません(計算ログを参照)";

// A progress bar and a status line that keep every position and text shown.
class RecordingControl : public HostControl {
public:
  void SetText(const std::string& text) override {
    HostControl::SetText(text);
    m_texts.push_back(text);
  }
  void SetProgress(int percent) override {
    HostControl::SetProgress(percent);
    m_positions.push_back(percent);
  }
  std::vector<std::string> m_texts;
  std::vector<int> m_positions;
};

// Asks the running calculation to stop, as the cancel dialog does, while
// dispatching the given event (0: never).
class CancellingUi : public HeadlessUiServices {
public:
  bool PumpOneEvent() override {
    if (m_busy && ++m_pumps == m_cancelAt) m_busy->m_nCancel = 1;
    return false;
  }
  BusyState* m_busy = nullptr;
  int m_pumps = 0;
  int m_cancelAt = 0;
};

class ImpactProbabilityReport : public ImpactProbabilityFixture<CancellingUi> {
protected:
  void SetUp() override {
    ImpactProbabilityFixture::SetUp();
    if (IsSkipped()) return;
    m_run.engine.context.m_pObserver = &m_view.m_engineObserver;
    PrepareApophis();
  }
  // Through the Earth encounter of 2029 April 13 (38000 km from the centre).
  void PrepareApophis() { Prepare(kApophisT0, kApophisR, kApophisV, 200.0); }
  const std::string& GlobeLine() const { return m_sinks.m_globe.m_strSubCaption; }
};

constexpr double kPlus[6] = {1, 1, 1, 1, 1, 1};
constexpr double kTiny[6] = {1e-7, 1e-9, 1e-9, 1e-9, 1e-9, 1e-9};

}  // namespace

// σ0 above 10″ or more than a fifth of the clones discarded: the report warns
// and the globe's line says so; σ0 of 10″ and exactly a fifth do not. The
// clones lie on a line of variations along which all six elements move
// together (ρ = 0.9999): clone i sits at c = (i - 0.5) 6 / 100 - 3 with
// e = e0 + c σe and q = q0 - c σq, so σe = e0 / 1.8 leaves e < 0 on the 20
// clones below c = -1.8, and σq = q0 / 2.94 adds the last clone (c = 2.97)
// with q < 0. Clones with 0 <= e < 0.1 or 0 <= q < 0.1 are orbits.
TEST_F(ImpactProbabilityReport, TheUnreliableRuleAtItsEdges) {
  const double e0 = m_run.state->m_el.m_dE, q0 = m_run.state->m_el.m_dQ;
  ASSERT_GT(e0, 0.15);
  ASSERT_LT(e0, 0.25);
  struct Case {
    const char* name;
    double sigma0;
    int N;
    double eRunsOut, qRunsOut;  // c where e, q reach 0; 0: they barely move
    int invalid;
    const char* warning;  // null: none
  } cases[] = {
      {"sigma0 10", 10.0, 5, 0, 0, 0, nullptr},
      {"sigma0 10.04", 10.04, 5, 0, 0, 0, "※この確率は信用できません: 観測誤差σ0が10.0\"もあり、軌道がまだ観測に合っていません。\r\n"},
      {"a fifth discarded", 0.4, 100, -1.8, 0, 20, nullptr},
      {"one more discarded", 0.4, 100, -1.8, 2.94, 21,
       "※この確率は信用できません: 100個中21個(21%)が軌道として成立せず捨てられました。\r\n"
       "  捨てたぶんだけ残りは公平な標本でなくなるため、割合を確率とみなせません。\r\n"},
      // 10 / 29 = 34.48 %: the clones below c = -0.93.
      {"ten of 29 discarded", 0.4, 29, -0.93, 0, 10,
       "※この確率は信用できません: 29個中10個(34%)が軌道として成立せず捨てられました。\r\n"},
  };
  const double sign[6] = {1, 1, 1, 1, -1, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double sigma[6];
    std::memcpy(sigma, kTiny, sizeof sigma);
    if (c.eRunsOut != 0.0) sigma[5] = e0 / -c.eRunsOut;
    if (c.qRunsOut != 0.0) sigma[4] = q0 / c.qRunsOut;
    SetCovariance(sigma, sign, 0.9999, c.sigma0);
    m_sinks.m_globe.m_strSubCaption.clear();
    ASSERT_EQ(Compute(c.N), 0);
    const int valid = c.N - c.invalid;
    EXPECT_TRUE(Has(FormatC("クローン数  : %d (有効 %d, 不成立 %d)\r\n", c.N, valid, c.invalid))) << Text();
    EXPECT_EQ(Has("信用できません"), c.warning != nullptr) << Text();
    if (c.warning) {
      EXPECT_TRUE(Has(c.warning)) << Text();
    }
    // The nominal orbit passes the Earth inside its tracking window: the globe shows the Earth.
    const std::string line = FormatC("地球衝突確率 0.00%%  (0/%d)", valid);
    EXPECT_EQ(GlobeLine(), c.warning ? line + kUnreliableOnGlobe : line);
  }
}

// A circular orbit fitted with e held fixed: the covariance leaves e out
// (five parameters), every clone keeps e = 0 exactly, and such a clone is an
// orbit like any other.
TEST_F(ImpactProbabilityReport, ClonesOfACircularOrbitWithEHeldAreOrbits) {
  ElementBlock& el = m_run.state->m_el;
  el.m_dE = 0.0;
  el.m_dQ = 1.2;
  const double sigma[6] = {1e-3, 1e-6, 1e-6, 1e-6, 1e-7, 0.0};
  SetCovariance(sigma, kPlus, 0.0, 0.4, 5);
  ASSERT_EQ(Compute(20), 0);
  EXPECT_TRUE(Has("クローン数  : 20 (有効 20, 不成立 0)\r\n")) << Text();
}

// A short arc is read to the impact the report names: the nominal orbit's,
// else the earliest clone's (the time on the report's line), else the end of
// the run. Two observations 0.1 day apart, the last at the start of the run.
TEST_F(ImpactProbabilityReport, AShortArcIsReadToTheImpactOnTheReport) {
  std::vector<ObservationRecord> obs(3);
  obs[0].m_dJdTt = obs[0].m_dJdUtc = kApophisT0 - 0.1;
  obs[1].m_dJdTt = obs[1].m_dJdUtc = kApophisT0;
  obs[2].m_dJdUtc = -1.0;
  ObservationList list;
  list.m_pOrbObs = obs.data();
  list.m_nObsCount = 2;
  m_run.engine.context.m_pObservations = &list;
  struct Case {
    const char* name;
    double sigmaT;  // days, along the line of variations (ρ = 0.9999 with peri)
    int hits;
  } cases[] = {
      // The two clones at ±1.5σ pass as the nominal orbit does, 38000 km out.
      {"no impact", 1e-6, 0},
      // The clone 29 minutes early hits: the other, as late, passes further out.
      {"one clone hits", 0.0133, 1},
  };
  const double sigma[6] = {0.0, 1e-6, 0, 0, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double s[6];
    std::memcpy(s, sigma, sizeof s);
    s[0] = c.sigmaT;
    SetCovariance(s, kPlus, 0.9999, 0.4, 2);
    ASSERT_EQ(Compute(2), 0);
    double readTt = m_run.state->m_dEnd;
    if (c.hits > 0) {
      // FormatTtAsUtc's time, UTC; TT - UTC is 69.184 s from 2017 on.
      const size_t at = Text().find("衝突時刻    : ");
      ASSERT_NE(at, std::string::npos) << Text();
      int y = 0, mo = 0, d = 0, h = 0, mi = 0;
      double sec = 0.0;
      ASSERT_EQ(std::sscanf(Text().c_str() + at, "衝突時刻    : %d/%d/%d %d:%d:%lf UTC\r\n", &y, &mo, &d, &h, &mi, &sec), 6)
          << Text();
      ASSERT_EQ(y * 10000 + mo * 100 + d, 20290413) << Text();
      // One impact time, not a range.
      EXPECT_EQ(Text().substr(at, Text().find("\r\n", at) - at).find("～"), std::string::npos) << Text();
      readTt = 2462239.5 + (h * 3600 + mi * 60 + sec + 69.184) / 86400.0;
    }
    const size_t at = Text().find("の弧だけで決めた軌道の");
    ASSERT_NE(at, std::string::npos) << Text();
    EXPECT_TRUE(Has("※この確率は信用できません: 2個の観測・144分の弧だけで決めた軌道の")) << Text();
    const double hours = std::strtod(Text().c_str() + at + std::strlen("の弧だけで決めた軌道の"), nullptr);
    EXPECT_NEAR(hours, (readTt - kApophisT0) * 24.0, 0.051) << Text();
    // The numbers read across the reach carry the mark; the upper bound of no
    // impact among two clones is 300 / 2.
    EXPECT_TRUE(Has(c.hits ? "衝突確率    : 50.00 %  (1 / 2)  対象: 地球  ※信用できません\r\n"
                           : "衝突確率    : 0.00 %  (0 / 2)  ※信用できません\r\n"))
        << Text();
    if (c.hits == 0) {
      EXPECT_TRUE(Has("(衝突は検出されませんでした。95%上限の目安: 150.00 %)\r\n")) << Text();
    }
    EXPECT_EQ(GlobeLine(), FormatC("地球衝突確率 %.2f%%  (%d/2)%s", 50.0 * c.hits, c.hits, kUnreliableOnGlobe));
  }
}

// The globe and the orbit diagram after the clones of an orbit that hits and
// of one that passes: Apophis with T 0.02 day (29 minutes) early comes down
// at 21:16 UTC; its clones, about a second apart in T, come down within a few tenths of a
// degree of it.
// The diagram marks the nominal orbit's impact, and nothing when it passes
// (an earlier run's mark goes).
TEST_F(ImpactProbabilityReport, TheNominalImpactOnTheGlobeAndTheDiagram) {
  m_sinks.m_bDiagramOpen = true;
  for (const bool hits : {true, false}) {
    SCOPED_TRACE(hits ? "hits" : "passes");
    PrepareApophis();
    if (hits) m_run.state->m_el.m_dT -= 0.02;
    const double sigma[6] = {1e-5, 1e-9, 1e-9, 1e-9, 1e-11, 1e-11};
    SetCovariance(sigma, kPlus, 0.0, 0.4);
    m_sinks.m_diagram.m_dImpactJd = 2462000.5;
    ASSERT_EQ(Compute(10), 0);
    const HeadlessGlobe& globe = m_sinks.m_globe;
    EXPECT_EQ(globe.m_nBody, kBodyEarth);
    if (!hits) {
      EXPECT_TRUE(Has("衝突確率    : 0.00 %  (0 / 10)\r\n")) << Text();
      EXPECT_EQ(globe.m_bMarker, 0);
      EXPECT_EQ(m_sinks.m_diagram.m_dImpactJd, 0.0);
      EXPECT_TRUE(globe.m_cloneImpacts.empty());
      continue;
    }
    ASSERT_TRUE(Has("衝突確率    : 100.00 %  (10 / 10)  対象: 地球\r\n")) << Text();
    // Detected between samples of the run's finest step, 0.5 day / 4096 = 10.55 s.
    // A forward run's detection has no note after it.
    EXPECT_TRUE(Has("名目軌道    : 地球に衝突する (2029/ 4/13 21:16 UTC)  [検出サンプル間隔 10.5 秒]\r\n※クローンは"))
        << Text();
    EXPECT_TRUE(Has("実際に使われた最小の積分間隔: 10.5469秒(0.00012207日) = 基準 0.5日 の 1/4096")) << Text();
    // 21:16 UTC, the nearest minute; TT - UTC = 69.184 s.
    EXPECT_NEAR(m_sinks.m_diagram.m_dImpactJd, 2462239.5 + (21 * 3600 + 16 * 60 + 69.184) / 86400.0, 31.0 / 86400.0);
    ASSERT_EQ(globe.m_bMarker, 1);
    ASSERT_EQ(globe.m_cloneImpacts.size(), 10u);
    for (const HeadlessGlobe::PathPoint& p : globe.m_cloneImpacts) {
      EXPECT_NEAR(p.latDeg, globe.m_dMarkerLat, 1.0);
      EXPECT_NEAR(p.lonDeg, globe.m_dMarkerLon, 1.0);
    }
  }
}

// The clones are the nominal orbit plus L z with standard normal deviates z:
// with σe = e0 / 1.2 and σq = q0 / 1.2 uncorrelated, a clone is discarded for
// e < 0 or q < 0 with the probability 1 - Φ(1.2)² = 0.2169. Among 5000 clones
// the share lies within three binomial standard deviations (0.0175) of it; a
// mean of 0.1 or a deviation of 1.1 moves it by 0.033 or 0.040. A run of
// 15 minutes keeps each clone cheap.
TEST_F(ImpactProbabilityReport, TheClonesDrawStandardNormalDeviates) {
  m_run.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 0.01, 0.0, true);
  const double e0 = m_run.state->m_el.m_dE, q0 = m_run.state->m_el.m_dQ;
  const double sigma[6] = {1e-6, 1e-9, 1e-9, 1e-9, q0 / 1.2, e0 / 1.2};
  SetCovariance(sigma, kPlus, 0.0, 0.4);
  constexpr int N = 5000;
  const double valid = 0.5 * std::erfc(-1.2 / std::sqrt(2.0));
  const double expected = 1.0 - valid * valid;
  ASSERT_EQ(Compute(N), 0);
  const size_t at = Text().find("不成立 ");
  ASSERT_NE(at, std::string::npos) << Text();
  const double share = std::atoi(Text().c_str() + at + std::strlen("不成立 ")) / static_cast<double>(N);
  EXPECT_NEAR(share, expected, 3.0 * std::sqrt(expected * (1.0 - expected) / N));
}

// The progress bar and the status line are refreshed when more than 200 ms
// have passed since the last refresh, with the orbit's number i (0 the
// nominal one), N, the impacts so far and i / N in percent; the end shows
// 100 % and "計算完了". Every clone of Apophis with T 0.02 day early hits.
TEST_F(ImpactProbabilityReport, ProgressAndStatusEvery200Ms) {
  m_run.state->m_el.m_dT -= 0.02;
  const double sigma[6] = {1e-5, 1e-9, 1e-9, 1e-9, 1e-11, 1e-11};
  SetCovariance(sigma, kPlus, 0.0, 0.4);
  const auto status = [](int i, int n, int hits) {
    return FormatC("衝突確率計算中: %4d/%4d   衝突 %4d   [ESC]で中止", i, n, hits);
  };
  struct Case {
    const char* name;
    int N;
    uint32_t msPerOrbit;  // the clock moves on by this much at each reading: once before the loop, once per orbit
    int result;
    std::vector<int> positions;
    std::vector<std::string> texts;
  } cases[] = {
      // Readings 100 ms apart: orbit 2 is the first 300 ms on, orbit 3 only 100 ms after it.
      {"three clones", 3, 100, 0, {0, 66, 100}, {status(2, 3, 1), "計算完了"}},
      {"one clone", 1, 201, 0, {0, 0, 100, 100}, {status(0, 1, 0), status(1, 1, 0), "計算完了"}},
      {"no clone", 0, 201, -1, {0, 0, 100}, {status(0, 0, 0), "計算完了"}},
      {"a count below 0", -5, 201, -1, {0, 0, 100}, {status(0, 0, 0), "計算完了"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SteppingClock clock(c.msPerOrbit);
    m_run.engine.context.m_pClock = &clock;
    RecordingControl progress, statusLine;
    EXPECT_EQ(ComputeImpactProbability(m_run.engine.context, m_run.engine.fit, m_run.engine.busy, &m_result,
                  m_run.state.get(), c.N, &progress, &statusLine, 1u),
              c.result);
    m_run.engine.context.m_pClock = nullptr;
    EXPECT_EQ(progress.m_positions, c.positions);
    EXPECT_EQ(statusLine.m_texts, c.texts);
  }
}

// Clones that hit one body or two. Mercury: an object 0.5 day out, falling
// on it at 10 km/s straight towards the Sun, at 00:00 TT on 2023 January 18;
// a spread of 86 s in T leaves some clones passing it. The Moon: an object
// 0.1 day beyond the Moon, coming straight at the Earth's centre through the
// Moon's at 20 km/s; a clone early or late in T by Δt is shifted sideways by
// about 24 km/s × Δt (the Earth's orbital speed across the path), so beyond
// 72 s (the Moon's radius) it misses the Moon and falls on the Earth five
// hours later, within 300 s (the Earth's radius with the capture margin,
// drawn in by its gravity). On the line of variations with three clones at
// c = -2, 0, 2 and σT = 75 s about a nominal orbit 40 s late or early, the
// middle one hits the Moon 960 km off its centre and the outer two the Earth. Several bodies give the plain probability line, then one line
// per body in the order of the bodies, with the unweighted share of each.
// The closest approaches of the globe's body are those on its report line.
TEST_F(ImpactProbabilityReport, ImpactsOnOneBodyOrOnSeveral) {
  const double tHit = kBeltT0 + 1.0;
  const double kmPerS = 86400.0 / kTestKmPerAu;  // AU/day
  struct Case {
    const char* name;
    int target;     // JPL number of the body aimed at
    double lead;    // days from the start to the aimed time
    double speed;   // km/s
    double sigmaT;  // days
    double rho;     // of T and peri; 0.9999 puts the clones on the line of variations
    double shiftT;  // days added to the nominal orbit's T
    int N;
    int body;  // the nominal orbit's body
    const char* bodyName;
    int earth, moon;  // the clones that hit each, -1 when left to the draw
    const char* nominal;
  } cases[] = {
      {"Mercury", kJplMercury, 0.5, 10.0, 1e-3, 0.0, 0.0, 20, 0, "水星", 0, 0, "名目軌道    : 水星に衝突する (2023/ 1/17 23:5"},
      // 1737 km before the Moon's centre: 87 s before 23:58:51 UTC.
      {"the Moon and the Earth", kJplMoon, 0.1, 20.0, 0.003, 0.0, 0.0, 30, 9, "月", -1, -1,
       "名目軌道    : 月に衝突する (2023/ 1/17 23:57 UTC)"},
      // 40 s later or earlier: the clone at c = -2 passes the Moon furthest
      // out or nearest, the one at c = 2 the other way.
      {"the Moon and the Earth on the line, late", kJplMoon, 0.1, 20.0, 75.0 / 86400.0, 0.9999, -40.0 / 86400.0, 3, 9,
       "月", 2, 1, "名目軌道    : 月に衝突する (2023/ 1/17 23:58 UTC)"},
      {"the Moon and the Earth on the line, early", kJplMoon, 0.1, 20.0, 75.0 / 86400.0, 0.9999, 40.0 / 86400.0, 3, 9,
       "月", 2, 1, "名目軌道    : 月に衝突する (2023/ 1/17 23:57 UTC)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double t0 = tHit - c.lead;
    if (c.target == kJplMoon) {
      PrepareThroughTheMoon(tHit, t0, -c.speed, 0.5);
      if (HasFatalFailure()) return;
    } else {
      double body[6], r[3], v[3];
      int ok = 0;
      JplPleph(t0, c.target, kJplSun, body, ok);
      ASSERT_EQ(ok, 1);
      const double dist = std::sqrt(body[0] * body[0] + body[1] * body[1] + body[2] * body[2]);
      for (int k = 0; k < 3; ++k) {
        const double relative = -c.speed * kmPerS * body[k] / dist;
        r[k] = body[k] - relative * c.lead;
        v[k] = body[3 + k] + relative;
      }
      Prepare(t0, r, v, 0.5);
    }
    m_run.state->m_el.m_dT += c.shiftT;
    const double sigma[6] = {c.sigmaT, 1e-9, 1e-9, 1e-9, 1e-11, 1e-11};
    SetCovariance(sigma, kPlus, c.rho, 0.4, c.rho > 0.0 ? 2 : 6);
    ASSERT_EQ(Compute(c.N), 0);
    EXPECT_TRUE(Has(c.nominal)) << Text();
    const int N = c.N;
    std::string lines;
    int hits = 0;
    if (c.body == 0) {
      // Only Mercury is hit: its name on the probability line, no shares.
      const size_t at = Text().find("衝突確率    : ");
      ASSERT_NE(at, std::string::npos) << Text();
      hits = std::atoi(std::strstr(Text().c_str() + at, "(") + 1);
      ASSERT_GT(hits, 0) << Text();
      ASSERT_LT(hits, N) << Text();
      EXPECT_FALSE(Has("内訳")) << Text();
      lines = FormatC("衝突確率    : %.2f %%  (%d / %d)  対象: 水星\r\n", 100.0 * hits / N, hits, N);
    } else {
      const auto share = [&](const char* name) {
        const size_t at = Text().find(FormatC("  内訳 %s: ", name));
        return at == std::string::npos ? 0 : std::atoi(std::strchr(Text().c_str() + at, '(') + 1);
      };
      const int earth = share("地球"), moon = share("月");
      ASSERT_GT(earth, 0) << Text();
      ASSERT_GT(moon, 0) << Text();
      if (c.earth >= 0) {
        EXPECT_EQ(earth, c.earth) << Text();
        EXPECT_EQ(moon, c.moon) << Text();
      }
      hits = earth + moon;
      // Every clone that does not hit the Earth passes inside its window
      // (60 Earth radii), those that hit the Moon too.
      EXPECT_TRUE(Has(FormatC("最接近点群  : 地球 %d点 (", N - earth))) << Text();
      lines = FormatC("衝突確率    : %.2f %%  (%d / %d)\r\n  内訳 地球: %.2f %% (%d)\r\n  内訳 月: %.2f %% (%d)\r\n",
                      100.0 * hits / N, hits, N, 100.0 * earth / N, earth, 100.0 * moon / N, moon);
    }
    // The probability and its shares, then the closest approaches.
    EXPECT_TRUE(Has(lines + "最接近点群  : ")) << Text();
    const HeadlessGlobe& globe = m_sinks.m_globe;
    EXPECT_EQ(globe.m_nBody, c.body);
    const int onGlobe = c.body == 0 ? hits : std::atoi(std::strchr(Text().c_str() + Text().find("  内訳 月: "), '(') + 1);
    EXPECT_EQ(GlobeLine(), FormatC("%s衝突確率 %.2f%%  (%d/%d)", c.bodyName, 100.0 * onGlobe / N, onGlobe, N));
    EXPECT_EQ(globe.m_cloneImpacts.size(), static_cast<size_t>(onGlobe));
    ASSERT_FALSE(globe.m_cloneClosest.empty());
    double lo = 1e99, hi = 0.0;
    for (const HeadlessGlobe::PathPoint& p : globe.m_cloneClosest) {
      lo = std::min(lo, p.distKm);
      hi = std::max(hi, p.distKm);
    }
    EXPECT_TRUE(Has(FormatC("最接近点群  : %s %d点 (中心距離 %.0f ～ %.0f km)\r\n", c.bodyName,
                            static_cast<int>(globe.m_cloneClosest.size()), lo, hi)))
        << Text();
    if (c.body == 0) {
      // Every clone that misses Mercury passes inside its window.
      EXPECT_EQ(globe.m_cloneClosest.size(), static_cast<size_t>(N - hits));
      EXPECT_GT(lo, 2439.7);
    }
  }
}

// The covariance belongs to elements of the same epoch within 1e-6 day
// (0.09 s); 1.1e-6 day off is refused, 0.9e-6 day is not.
TEST_F(ImpactProbabilityReport, TheCovarianceEpochWithin1e6Day) {
  for (const double off : {1.1e-6, -1.1e-6, 0.9e-6}) {
    SCOPED_TRACE(off);
    SetCovariance(kTiny, kPlus, 0.0, 0.4);
    m_run.engine.fit.m_dCovarianceEpoch += off;
    m_ui.m_messages.clear();
    m_result.m_strText = "前の結果";
    EXPECT_EQ(Compute(0), -1);
    if (std::fabs(off) > 1e-6) {
      ASSERT_EQ(m_ui.m_messages.size(), 1u);
      EXPECT_EQ(m_ui.m_messages[0].text, kMsgCovarianceEpoch);
    } else {
      EXPECT_TRUE(m_ui.m_messages.empty());
    }
  }
}

// With a log pane the nominal orbit's step log goes there, once: the clones
// run quietly and add nothing to it, and the result pane holds the report.
TEST_F(ImpactProbabilityReport, TheLogPaneHoldsTheNominalOrbitsLogAlone) {
  m_run.state->m_el.m_dT -= 0.02;
  const double sigma[6] = {1e-5, 1e-9, 1e-9, 1e-9, 1e-11, 1e-11};
  SetCovariance(sigma, kPlus, 0.0, 0.4);
  HostControl log;
  log.m_strText = "前のログ";
  ASSERT_EQ(ComputeImpactProbability(m_run.engine.context, m_run.engine.fit, m_run.engine.busy, &m_result,
                m_run.state.get(), 3, nullptr, nullptr, 1u, &log),
            0);
  const std::string& text = log.m_strText;
  EXPECT_EQ(text.rfind("\r\n【積分間隔のログ(名目軌道)】\r\n積分開始: ", 0), 0u) << text;
  EXPECT_EQ(text.find("積分開始", text.find("積分開始") + 1), std::string::npos) << text;
  // The run's summary closes it: no clone's step changes follow.
  const size_t summary = text.find("\r\n(参考)");
  ASSERT_NE(summary, std::string::npos) << text;
  EXPECT_EQ(text.find("\r\n", summary + 2) + 2, text.size()) << text;
  EXPECT_EQ(Text().rfind("【惑星衝突確率(モンテカルロ法)】\r\nクローン数  : 3 (有効 3, 不成立 0)\r\n", 0), 0u) << Text();
  EXPECT_FALSE(Has("積分開始")) << Text();
}

// A run backward in time that meets the Moon: an object 0.1 day beyond it,
// moving straight away from the Earth through the Moon's centre at 20 km/s,
// run back half a day. The detection is marked as one of a backward run.
TEST_F(ImpactProbabilityReport, ABackwardRunMarksTheNominalImpact) {
  const double tHit = kBeltT0 + 1.0;
  PrepareThroughTheMoon(tHit, tHit + 0.1, 20.0, -0.5);
  if (HasFatalFailure()) return;
  SetCovariance(kTiny, kPlus, 0.0, 0.4);
  ASSERT_EQ(Compute(2), 0);
  // 1737 km after the Moon's centre: 87 s after 23:58:51 UTC.
  EXPECT_TRUE(Has("名目軌道    : 月に衝突する (2023/ 1/18  0:00 UTC)  [検出サンプル間隔 ")) << Text();
  EXPECT_TRUE(Has(" 秒]\r\n※過去方向の積分中の検出のため位置・時刻の信頼性が低い。未来方向で確認のこと\r\n※クローンは")) << Text();
}

// The cancel asked for while an event is dispatched stops the loop before
// the next orbit: asked during the first event, before the nominal orbit,
// nothing runs and the result pane keeps what it held.
TEST_F(ImpactProbabilityReport, ACancelStopsBeforeTheNextOrbit) {
  SetCovariance(kTiny, kPlus, 0.0, 0.4);
  m_ui.m_busy = &m_run.engine.busy;
  m_ui.m_cancelAt = 1;
  m_result.m_strText = "前の結果";
  EXPECT_EQ(Compute(10), -2);
  m_run.engine.busy.m_nCancel = 0;
  EXPECT_EQ(m_ui.m_pumps, 1);
  EXPECT_EQ(Text(), "前の結果");
  EXPECT_EQ(m_status.m_strText, "中止しました");
  EXPECT_EQ(m_progress.m_nProgress, 0);
}

// A clone whose run fails counts as discarded, the first clone as any other:
// an orbit at its perihelion (q = 0.3 AU, e = 0.5) at the start, its three
// clones on a line along which q moves by 0.15 AU per σ. The first (c = -2)
// starts 0.001 AU (150000 km) from the Sun's centre, deep inside the Sun,
// and its run fails; its elements are an orbit all the same.
TEST_F(ImpactProbabilityReport, AFailedCloneRunIsDiscarded) {
  m_run.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 1.0, 0.0, true);
  m_run.engine.busy.m_bAutoRunning = m_run.engine.fit.m_bAutoStop = 0;
  ElementBlock& el = m_run.state->m_el;
  el.m_dT = m_run.state->m_dEpoch;
  el.m_dQ = 0.3;
  el.m_dE = 0.5;
  double sigma[6];
  std::memcpy(sigma, kTiny, sizeof sigma);
  sigma[4] = (0.3 - 0.001) / 2.0;
  SetCovariance(sigma, kPlus, 0.99999999, 0.4);
  ASSERT_EQ(Compute(3), 0);
  EXPECT_TRUE(Has("クローン数  : 3 (有効 2, 不成立 1)\r\n")) << Text();
}

// The systematic error of 0.5″ is added in quadrature for any σ0 above 0:
// √(0.05² + 0.5²) = 0.5025. With σ0 = 0 there is nothing to scale.
TEST_F(ImpactProbabilityReport, TheObservationErrorLine) {
  struct Case {
    double sigma0;
    const char* line;
  } cases[] = {
      {0.05, "観測の誤差  : σ0 0.050\" に系統誤差 0.5\" を見込んで 0.502\" として計算\r\n"},
      {0.0, "観測の誤差  : 残差から求めたσ0 0.000\" のみ(系統誤差は見込んでいない)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sigma0);
    SetCovariance(kTiny, kPlus, 0.0, c.sigma0);
    m_run.engine.fit.m_bAddSystematicError = 1;
    ASSERT_EQ(Compute(2), 0);
    EXPECT_TRUE(Has(c.line)) << Text();
  }
}

// Without a nominal orbit near any body the globe shows the body most clones
// hit. The Mercury impactor of 2023 January 18 with T 0.05 day late passes
// it 200000 km out (its orbital speed of 47 km/s across the path), outside
// its tracking window of 147000 km; of three clones on the line at c = -2,
// 0, 2 with σT = 0.025 day the first has the impactor's own T and hits.
TEST_F(ImpactProbabilityReport, TheGlobeShowsTheBodyMostClonesHit) {
  const double tHit = kBeltT0 + 1.0, t0 = tHit - 0.5;
  const double speed = 10.0 * 86400.0 / kTestKmPerAu;  // AU/day
  double body[6];
  int ok = 0;
  JplPleph(t0, kJplMercury, kJplSun, body, ok);
  ASSERT_EQ(ok, 1);
  const double dist = std::sqrt(body[0] * body[0] + body[1] * body[1] + body[2] * body[2]);
  double r[3], v[3];
  for (int k = 0; k < 3; ++k) {
    const double relative = -speed * body[k] / dist;
    r[k] = body[k] - relative * 0.5;
    v[k] = body[3 + k] + relative;
  }
  m_run.Prepare(t0, r, v, t0 + 1.0, 0.0, true);
  m_run.engine.busy.m_bAutoRunning = m_run.engine.fit.m_bAutoStop = 0;
  m_run.state->m_el.m_dT += 0.05;
  const double sigma[6] = {0.025, 1e-9, 0, 0, 0, 0};
  SetCovariance(sigma, kPlus, 0.9999, 0.4, 2);
  ASSERT_EQ(Compute(3), 0);
  // Weights exp(-c²/2): e^-2 of 1 + 2 e^-2 hit.
  const double w = std::exp(-2.0);
  EXPECT_TRUE(Has(FormatC("衝突確率    : %.2f %%  (1 / 3)  対象: 水星\r\n", 100.0 * w / (1.0 + 2.0 * w)))) << Text();
  EXPECT_TRUE(Has("名目軌道    : 衝突しない\r\n")) << Text();
  EXPECT_FALSE(Has("最接近点群  : 水星")) << Text();
  EXPECT_EQ(m_sinks.m_globe.m_nBody, kBodyMercury);
  EXPECT_EQ(GlobeLine(), "水星衝突確率 33.33%  (1/3)");
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// When the lists cannot be had the call returns -1 at once, silently: the
// list of impacts is asked for all N clones at the start, and 2^31 - 1 of
// them (51 GB) do not fit in 256 MB more than the process holds. Should
// anything run, the first event dispatched cancels it.
TEST_F(ImpactProbabilityReport, WithoutMemoryForTheListsNothingRuns) {
  SetCovariance(kTiny, kPlus, 0.0, 0.4);
  m_ui.m_busy = &m_run.engine.busy;
  m_ui.m_cancelAt = 1;
  m_result.m_strText = "前の結果";
  struct rlimit old;
  ASSERT_TRUE(LimitAddressSpace(256, &old));
  const int r = Compute(std::numeric_limits<int>::max());
  setrlimit(RLIMIT_AS, &old);
  m_run.engine.busy.m_nCancel = 0;
  EXPECT_EQ(r, -1);
  EXPECT_EQ(m_ui.m_pumps, 0);
  EXPECT_TRUE(m_ui.m_messages.empty());
  EXPECT_EQ(Text(), "前の結果");
  EXPECT_EQ(m_status.m_strText, "");
  EXPECT_EQ(m_run.engine.busy.m_bBusy, 0);
}
#endif
