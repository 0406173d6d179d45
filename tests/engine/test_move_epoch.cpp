// Moving elements to a new epoch with its report: the round trip and the
// block it leaves, the busy guard around both runs, the refusal of a busy
// engine, a planetary file that fails during the run, the 2029 approach of
// (99942) Apophis with its globe hand-over, the after-the-fact surface
// notes and where a Moon impact puts its report.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/impact_tracker.h"
#include "engine/integrator/close_approach.h"
#include "engine/integrator/collision.h"
#include "determination/determination_host.h"
#include "engine/move_epoch.h"
#include "engine/short_arc.h"
#include "engine/integrator/observation_list.h"
#include "engine/tool_sinks.h"
#include "platform/ui_services.h"
#include "tests/common/stepping_clock.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_integration_support.h"

namespace {

constexpr double k1960 = 2436960.5;  // 1960 Feb 1
constexpr double kHundredYears = 36500.0;

// Number after a label in the report.
double ValueAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  if (at == std::string::npos) return NAN;
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

class MoveEpoch : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string de = TestDataPath("de/lnxp1960p2060.405");
    if (de.empty() || !TestDataFileExists(de)) GTEST_SKIP() << "reference data not found: de/lnxp1960p2060.405";
    m_jpl = std::make_unique<JplReaderScope>(de);
  }

  // A main-belt run prepared from 1960 Feb 1 over days, not quiet.
  void PrepareBelt(TestRun& run, double days) {
    run.Prepare(kBeltT0, kBeltR, kBeltV, k1960, 0.0, true);
    ASSERT_EQ(run.Run(), 0);
    const ElementBlock at1960 = run.state->m_el;
    run.Prepare(kBeltT0, kBeltR, kBeltV, k1960 + days, 0.0, true);
    run.state->m_el = at1960;
    run.state->m_dEpoch = k1960;
    run.engine.busy.m_bAutoRunning = 0;
  }

  HeadlessUiServices m_ui;
  ScopedUi m_scopedUi{m_ui};
  HeadlessToolSinks m_sinks;
  ScopedToolSinks m_scopedSinks{m_sinks};
  HostControl m_result, m_progress, m_status, m_approach;
  std::unique_ptr<JplReaderScope> m_jpl;
};

}  // namespace

// A hundred years out and back: the return lands within 1e-5 day of the
// starting T, and the state leaves with the whole block of the end time,
// exactly as a run without the round trip leaves it.
TEST_F(MoveEpoch, HundredYearRoundTripKeepsTheEndBlock) {
  TestRun once, twice;
  PrepareBelt(once, kHundredYears);
  PrepareBelt(twice, kHundredYears);
  ImpactTrackerSet trackers;
  twice.state->m_pImpacts = &trackers;
  HostControl plain;
  ASSERT_EQ(MoveEpochAndReport(&once.engine.context, &once.engine.fit, &once.engine.busy, &plain, once.state.get(),
      nullptr, nullptr, nullptr, 99, 0), 0);
  ASSERT_EQ(MoveEpochAndReport(&twice.engine.context, &twice.engine.fit, &twice.engine.busy, &m_result,
      twice.state.get(), &m_progress, &m_status, nullptr, 99,
                               kMoveRoundTrip),
            0);
  const std::string& text = m_result.m_strText;
  ASSERT_NE(text.find("\r\n【積分誤差(往復積分による評価)】\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  復路帰着日と開始元期のずれ: +0.000000 日\r\n"), std::string::npos) << text;
  const double dT = ValueAfter(text, "  ΔT    : ");
  std::printf("%s\n", text.substr(text.find("【積分誤差")).c_str());
  EXPECT_LT(std::fabs(dT), 1e-5);
  EXPECT_LT(std::fabs(ValueAfter(text, "  Δq    : ")), 1e-12);  // measured 4e-14

  const IntegrationState& a = *once.state;
  const IntegrationState& b = *twice.state;
  EXPECT_EQ(std::memcmp(&a.m_el, &b.m_el, sizeof(ElementBlock)), 0) << "a, M, n, P or Q of the return run left behind";
  EXPECT_EQ(b.m_el.m_dEpoch, k1960 + kHundredYears);
  EXPECT_EQ(b.m_dEpoch, a.m_dEpoch);
  EXPECT_EQ(b.m_dEnd, a.m_dEnd);
  EXPECT_EQ(b.m_dDirection, 1.0);
  EXPECT_EQ(b.m_dStep, a.m_dStep);
  EXPECT_EQ(b.m_pImpacts, &trackers);
  EXPECT_EQ(b.m_pProgress, nullptr);
  EXPECT_EQ(m_status.m_strText, "計算完了");
  EXPECT_EQ(m_progress.m_nProgress, 100);
  EXPECT_EQ(twice.engine.busy.m_bBusy, 0);
  EXPECT_EQ(m_sinks.m_bGlobeOpen, false);  // no tracker came near anything
}

// With the automatic step the move leaves the step class of the smallest
// step it used: a main-belt month never deepens the step, so that is the
// base step itself, whatever class the caller had set.
TEST_F(MoveEpoch, StepClassFollowsTheStepTheMoveUsed) {
  const std::pair<double, int> cases[] = {{1.0, 0}, {0.5, 1}, {0.25, 2}, {0.125, 3}, {0.0625, 3}};
  for (const auto& [step, stepClass] : cases) {
    SCOPED_TRACE(step);
    TestRun run;
    run.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 30.0, step, true);
    run.engine.busy.m_bAutoRunning = 0;
    run.state->m_nStepClass = 7;
    HostControl result;
    ASSERT_EQ(MoveEpochAndReport(&run.engine.context, &run.engine.fit, &run.engine.busy, &result, run.state.get(),
        nullptr, nullptr, nullptr, 99, 0), 0)
        << result.m_strText;
    ASSERT_EQ(run.state->m_nMaxStepLevel, 0);
    EXPECT_EQ(run.state->m_dBaseStep, step);
    EXPECT_EQ(run.state->m_nStepClass, stepClass);
  }
  // A fixed step leaves the caller's class. The bar starts at nought, shows
  // the run's first step at once (the clock stands still at 100 ms, within
  // the interval between updates) and ends at 100 %.
  class Bar : public HostControl {
  public:
    void SetProgress(int percent) override { m_shown.push_back(percent); }
    std::vector<int> m_shown;
  } bar;
  SteppingClock still(0);
  still.m_now = 100;
  TestRun fixed;
  fixed.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 30.0, 0.25, false);
  fixed.engine.SetClock(&still);
  fixed.engine.busy.m_bAutoRunning = 0;
  fixed.state->m_nStepClass = 7;
  HostControl result;
  ASSERT_EQ(MoveEpochAndReport(&fixed.engine.context, &fixed.engine.fit, &fixed.engine.busy, &result,
      fixed.state.get(), &bar, &m_status, nullptr, 99, 0), 0);
  EXPECT_EQ(fixed.state->m_nStepClass, 7);
  ASSERT_EQ(bar.m_shown.size(), 3u);
  EXPECT_EQ(bar.m_shown.front(), 0);
  EXPECT_EQ(bar.m_shown.back(), 100);
  EXPECT_EQ(m_status.m_strText, "計算完了");
}

// The return run holds the busy guard: events are dispatched during it and
// the cancel button stops it; the forward result stays with a note.
TEST_F(MoveEpoch, RoundTripRunsInsideTheBusyGuardAndCanBeCancelled) {
  class CancelOnReturn : public HeadlessUiServices {
  public:
    bool PumpOneEvent() override {
      if (m_result && m_result->m_strText.find("【積分間隔のログ】") != std::string::npos) {
        m_nBusyOnReturn = m_engine->busy.m_bBusy;
        m_engine->busy.m_nCancel = 1;
      }
      return false;
    }
    EngineParts* m_engine = nullptr;
    HostControl* m_result = nullptr;
    int m_nBusyOnReturn = -1;
  } ui;
  ScopedUi scoped(ui);
  SteppingClock clock(50);  // the busy guard pumps
  TestRun run;
  PrepareBelt(run, 2000.0);
  run.engine.SetClock(&clock);
  ui.m_engine = &run.engine;
  ui.m_result = &m_result;
  ASSERT_EQ(MoveEpochAndReport(&run.engine.context, &run.engine.fit, &run.engine.busy, &m_result, run.state.get(),
      &m_progress, &m_status, nullptr, 99,
                               kMoveRoundTrip),
            0);
  EXPECT_EQ(ui.m_nBusyOnReturn, 1);
  EXPECT_NE(m_result.m_strText.find("\r\n【積分誤差】復路の積分が完了しなかったため計算できませんでした。\r\n"),
            std::string::npos)
      << m_result.m_strText;
  EXPECT_EQ(m_status.m_strText, "中止しました");
  EXPECT_EQ(run.engine.busy.m_bBusy, 0);
  EXPECT_EQ(run.engine.busy.m_nCancel, 0);
  EXPECT_EQ(run.state->m_el.m_dEpoch, k1960 + 2000.0);
}

TEST_F(MoveEpoch, BusyEngineRefusesAndChangesNothing) {
  TestRun run;
  PrepareBelt(run, 100.0);
  const ElementBlock before = run.state->m_el;
  run.engine.busy.m_bBusy = 1;
  m_result.m_strText = "前の結果";
  EXPECT_EQ(MoveEpochAndReport(&run.engine.context, &run.engine.fit, &run.engine.busy, &m_result, run.state.get(),
      &m_progress, &m_status, nullptr, 99, 1), -1);
  EXPECT_EQ(m_result.m_strText, "前の結果");
  EXPECT_EQ(std::memcmp(&before, &run.state->m_el, sizeof before), 0);
  EXPECT_EQ(run.engine.busy.m_bBusy, 1);
}

// The planetary file that fails during a move is reported as the planetary
// failure, in the run's own words where it gave them: at the boundary stop
// of an original or future orbit (the file gone just after the step that
// crossed it) the barycentre message, before it the generic one. Only a run
// that fails in itself says [21]. The status says the run did not complete.
TEST_F(MoveEpoch, PlanetaryFileFailureIsNotCalledNonConvergence) {
  // The progress bar of the run, which the engine updates after every step
  // on this clock: it takes the planetary file away at the chosen moment.
  class FileGoes : public HostControl {
  public:
    void SetProgress(int percent) override {
      HostControl::SetProgress(percent);
      if (m_jpl && m_state->m_dSunDistance >= m_dAt) {
        m_jpl->Reopen("");
        m_jpl = nullptr;
      }
    }
    JplReaderScope* m_jpl = nullptr;
    const IntegrationState* m_state = nullptr;
    double m_dAt = 0.0;
  };
  struct Case {
    const char* name;
    double goneBelowBoundary;  // AU under the boundary where the file goes; < 0 never
    bool unusableStep;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"at the boundary", 0.0, false, -2, "惑星データにアクセスできなかったため、太陽系重心への変換ができませんでした。"},
      {"before the boundary", 1.0, false, -2, "惑星データにアクセスできませんでした。"},
      {"unusable step", -1.0, true, -1, "収束が起きなかったので計算を中止しました[21]"},
  };
  const std::string de = TestDataPath("de/lnxp1960p2060.405");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_jpl->Reopen(de);
    SteppingClock clock(1000);  // past the progress interval at every reading
    TestRun run;
    PrepareBelt(run, 4000.0);
    run.engine.SetClock(&clock);
    // Forwards from 1960 (prepared from the 2023 state, the step points back).
    run.state->m_dDirection = 1.0;
    run.state->m_dStep = std::fabs(run.state->m_dStep);
    // A future orbit whose boundary lies just inside the aphelion, which the
    // belt orbit reaches within its period of some 2,000 days.
    const ElementBlock& el = run.state->m_el;
    const double aphelion = el.m_dQ * (1.0 + el.m_dE) / (1.0 - el.m_dE);
    run.state->m_nOrbitKind = 2;
    run.state->m_dStopDistance = aphelion - 0.05;
    if (c.unusableStep) run.state->m_dStep = NAN;
    run.state->m_nStepClass = 7;  // a failed move leaves the caller's step class
    FileGoes progress;
    progress.m_state = run.state.get();
    progress.m_dAt = c.goneBelowBoundary >= 0.0 ? run.state->m_dStopDistance - c.goneBelowBoundary : 1e9;
    progress.m_jpl = m_jpl.get();
    progress.m_nProgress = 50;  // a bar left over: the run starts it at nought
    m_result.m_strText.clear();
    EXPECT_EQ(MoveEpochAndReport(&run.engine.context, &run.engine.fit, &run.engine.busy, &m_result, run.state.get(),
        &progress, &m_status, nullptr, 99, 0), c.code);
    EXPECT_EQ(m_result.m_strText, c.text);
    // The run's last progress text ("計算中: ...") would say it still runs.
    EXPECT_EQ(m_status.m_strText, "計算を完了できませんでした");
    if (c.unusableStep) {
      EXPECT_EQ(progress.m_nProgress, 0);
    }
    EXPECT_EQ(progress.m_jpl == nullptr, c.goneBelowBoundary >= 0.0) << "the file went as planned";
    EXPECT_EQ(run.engine.busy.m_bBusy, 0);
    EXPECT_EQ(run.state->m_nStepClass, 7);
  }
}

// (99942) Apophis through 2029 April 13: the approach list gives the date
// and the distance, the globe the approach path without an impact marker,
// captioned with the name of the object the engine's run is on.
TEST_F(MoveEpoch, ApophisApproachOf2029) {
  CDetermination named(false);
  named.m_strObjectName = "(99942) Apophis";
  TestRun run;
  run.engine.context.m_pObserver = &named.m_engineObserver;
  run.Prepare(kApophisT0, kApophisR, kApophisV, kApophisT0 + 200.0, 0.0, true);
  run.engine.busy.m_bAutoRunning = 0;
  CloseApproachRecord record;
  record.Init(kApophisT0, kApophisT0 + 200.0, run.state->m_dStep);
  ImpactTrackerSet trackers;
  run.state->m_pApproach = &record;
  run.state->m_pImpacts = &trackers;
  m_sinks.m_bDiagramOpen = true;
  m_sinks.m_diagram.m_dImpactJd = 1.0;
  ASSERT_EQ(MoveEpochAndReport(&run.engine.context, &run.engine.fit, &run.engine.busy, &m_result, run.state.get(),
      nullptr, nullptr, &m_approach,
                               kApproachAllBodies, 0),
            0)
      << m_result.m_strText;
  // JPL's close-approach data: 2029-04-13 21:46 TDB (21:45 UTC), 0.000254 AU = 38,012 km from the centre.
  const std::string& list = m_approach.m_strText;
  const size_t earth = list.find("地球");
  ASSERT_NE(earth, std::string::npos) << list;
  const std::string entry = list.substr(earth, list.find("火星") - earth);
  std::printf("%s\n", entry.c_str());
  // The ten bodies without an asteroid set, the Moon's the last section.
  EXPECT_EQ(list.find("\r\n\r\n", list.rfind("月")) + 4, list.size()) << list;
  EXPECT_NE(entry.find("  2029/ 4/13.90"), std::string::npos) << entry;
  EXPECT_NEAR(ValueAfter(entry, "AU\r\n"), 38012.0, 20.0) << entry;
  const HeadlessGlobe& globe = m_sinks.m_globe;
  ASSERT_TRUE(globe.m_bShown);
  EXPECT_EQ(globe.m_nBody, kBodyEarth);
  EXPECT_EQ(globe.m_bMarker, 0);
  ASSERT_FALSE(globe.m_path.empty());
  double closest = 1e30, when = 0;
  for (const auto& p : globe.m_path)
    if (p.distKm < closest) closest = p.distKm, when = p.jd;
  std::printf("closest track point %.1f km at JD %.5f\n", closest, when);
  EXPECT_NEAR(closest, 38012.0, 20.0);
  EXPECT_NEAR(when, 2462240.4077, 0.002);
  EXPECT_EQ(globe.m_bSubSolar, 1);
  EXPECT_EQ(globe.m_bSubEarth, 0);
  EXPECT_EQ(m_sinks.m_diagram.m_dImpactJd, 0.0);
  EXPECT_EQ(m_result.m_strText.find("【接近】"), std::string::npos);
  EXPECT_EQ(globe.m_strCaption, "(99942) Apophis");
}

// An original or a future orbit stops at its boundary distance with
// barycentric elements. The round trip starts back from the heliocentric
// elements of that point, so that its block shows the integration's own
// error, as after any move: barycentric elements taken as heliocentric would
// put the Sun's way about the barycentre into it.
TEST_F(MoveEpoch, RoundTripFromTheBoundaryStartsBackFromHeliocentricElements) {
  for (int kind : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "orbit kind " << kind);
    TestRun run;
    run.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0 + 3000.0, 1.0, true);
    run.state->m_nOrbitKind = kind;
    run.state->m_dStopDistance = 2.75;
    run.engine.busy.m_bAutoRunning = 0;
    HostControl result;
    ASSERT_EQ(MoveEpochAndReport(&run.engine.context, &run.engine.fit, &run.engine.busy, &result, run.state.get(),
        nullptr, nullptr, nullptr, 99, kMoveRoundTrip), 0) << result.m_strText;
    // Stopped at the boundary (83 days out) or, without a stop, at the end.
    EXPECT_EQ(run.state->m_el.m_dEpoch, kBeltT0 + (kind == 0 ? 3000.0 : 83.0));
    // Measured: ΔT below 5e-9 days, Δq 3e-15 AU, Δe 1e-14 (from the
    // barycentric elements: ΔT 4.7 days, Δq 0.01 AU).
    const std::string& text = result.m_strText;
    ASSERT_NE(text.find("  復路帰着日と開始元期のずれ: +0.000000 日\r\n"), std::string::npos) << text;
    EXPECT_LT(std::fabs(ValueAfter(text, "  ΔT    : ")), 1e-7) << text;
    EXPECT_LT(std::fabs(ValueAfter(text, "  Δq    : ")), 1e-13) << text;
    EXPECT_LT(std::fabs(ValueAfter(text, "  Δe    : ")), 1e-13) << text;
  }
}

TEST(MoveEpochSurfaceNotes, PassesNearAndBelowTheSurface) {
  constexpr double kMarsAu = 3396.2 / kAstronomicalUnitKm, kMoonAu = 1737.4 / kAstronomicalUnitKm;
  const double t = 2460000.5;  // 2023 Feb 25 0:00 TT
  struct Case {
    const char* name;
    int body;
    double dmin;
    int reported;
    const char* expected;  // "" when no line
  } cases[] = {
      {"Mars at 2.5 radii", kBodyMars, 2.5 * kMarsAu, 0,
       "【接近】火星 の表面から 5094 km を通過: 2023/02/24 23:59 UTC 頃 (中心距離は半径の 2.50 倍) - "
       "衝突には至りませんでした\r\n"},
      {"Mars at 3.5 radii", kBodyMars, 3.5 * kMarsAu, 0, ""},
      {"Mars at 2.999 radii", kBodyMars, 2.999 * kMarsAu, 0,
       "【接近】火星 の表面から 6789 km を通過: 2023/02/24 23:59 UTC 頃 (中心距離は半径の 3.00 倍) - "
       "衝突には至りませんでした\r\n"},
      {"Mars at 3.001 radii", kBodyMars, 3.001 * kMarsAu, 0, ""},
      {"Mars at 3 radii", kBodyMars, 3.0 * kMarsAu, 0,
       "【接近】火星 の表面から 6792 km を通過: 2023/02/24 23:59 UTC 頃 (中心距離は半径の 3.00 倍) - "
       "衝突には至りませんでした\r\n"},
      {"Mars just above its surface", kBodyMars, 1.001 * kMarsAu, 0,
       "【接近】火星 の表面から 3 km を通過: 2023/02/24 23:59 UTC 頃 (中心距離は半径の 1.00 倍) - "
       "衝突には至りませんでした\r\n"},
      {"Mars on its surface", kBodyMars, kMarsAu, 0,
       "【惑星衝突(事後判定)】火星 の表面下に到達していました: 2023/02/24 23:59 UTC 頃 (最小中心距離 3396 km < 半径 "
       "3396 km)\r\n"},
      {"the Earth never", kBodyEarth, 1e-6, 0, ""},
      {"Mercury, the first body", kBodyMercury, 2.0 * 2439.7 / kAstronomicalUnitKm, 0,
       "【接近】水星 の表面から 2440 km を通過: 2023/02/24 23:59 UTC 頃 (中心距離は半径の 2.00 倍) - "
       "衝突には至りませんでした\r\n"},
      {"the Moon below its surface", kBodyMoon, 0.5 * kMoonAu, 0,
       "【惑星衝突(事後判定)】月 の表面下に到達していました: 2023/02/24 23:59 UTC 頃 (最小中心距離 869 km < 半径 "
       "1737 km)\r\n"},
      {"already reported", kBodyMoon, 0.5 * kMoonAu, 1, ""},
      {"on the surface, already reported", kBodyMars, kMarsAu, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = std::make_unique<IntegrationState>();
    for (int i = 0; i < 10; ++i) state->m_dCollMinDistance[i] = kNoDistance;
    state->m_dCollMinDistance[c.body] = c.dmin;
    state->m_dCollMinTime[c.body] = t;
    state->m_bCollided[c.body] = static_cast<unsigned char>(c.reported);
    EXPECT_EQ(FormatSurfaceNotes(state.get()), c.expected);
  }
}

// The round trip's error block: each difference is the return's value less
// the starting one, the angles taken the short way round, into (-180°, 180°]
// (a node that comes back across nought differs by a fraction of an
// arcsecond, not by a whole turn), in arcseconds (206264.806" a radian).
TEST(MoveEpochRoundTripBlock, DifferencesOfTheReturnWithTheAnglesTheShortWayRound) {
  const double turn = 2.0 * kPi;
  struct Case {
    const char* what;
    double before[3], after[3];  // argument of perihelion, node, inclination (rad)
    const char* shown[3];
  } cases[] = {
      {"across nought both ways, and a plain microradian", {turn - 1e-6, 1e-6, 0.5}, {1e-6, turn - 1e-6, 0.5 + 1e-6},
       {"+0.412530", "-0.412530", "+0.206265"}},
      {"half a turn either way is +180°", {0.0, kPi, 1.0}, {kPi, 0.0, 1.0}, {"+648000.000000", "+648000.000000", "+0.000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ElementBlock start{}, back{};
    start.m_dT = 2460000.5, back.m_dT = 2460000.5 + 1.5e-7;
    start.m_dQ = 1.2, back.m_dQ = 1.2 + 3e-12;
    start.m_dE = 0.3, back.m_dE = 0.3 - 4e-13;
    start.m_dPeri = c.before[0], back.m_dPeri = c.after[0];
    start.m_dNode = c.before[1], back.m_dNode = c.after[1];
    start.m_dIncl = c.before[2], back.m_dIncl = c.after[2];
    EXPECT_EQ(FormatRoundTripBlock(start, 2460000.5, back, 2460000.5 + 4e-6),
              std::string("\r\n【積分誤差(往復積分による評価)】\r\n"
                          "  復路帰着日と開始元期のずれ: +0.000004 日\r\n"
                          "  ΔT    : +0.00000015 日\r\n"
                          "  ΔPeri.: ") +
                  c.shown[0] + " \"\r\n  ΔNode : " + c.shown[1] + " \"\r\n  ΔIncl.: " + c.shown[2] +
                  " \"\r\n  Δq    : +3.000e-12 AU\r\n  Δe    : -4.000e-13\r\n");
  }
}

// The globe of a body other than the Earth marks the point below the Earth:
// on the Moon, which keeps one face to the Earth, that is the centre of the
// near side moved by the librations. The figures are the optical librations
// worked out apart from the Moon's mean orbit (the main terms of its
// longitude and latitude, the node and the 1.54° tilt of its equator): they
// leave out the physical libration and agree within 0.15°.
TEST_F(MoveEpoch, TheMoonsGlobeMarksTheEarthNearTheCentreOfItsNearSide) {
  const struct {
    double jd, lat, lon;
  } cases[] = {{2460000.5, -0.26, 7.42},    // 2023 Feb 25, a crescent
               {2460010.5, -5.43, -2.78},   // Mar 7, full
               {2460018.5, 5.02, -5.59}};   // Mar 15, a quarter
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jd);
    ImpactTracker moon;
    moon.m_nBody = kBodyMoon;
    moon.m_bHit = 1;
    moon.m_dHitJd = c.jd;
    HeadlessGlobe globe;
    ShowTrackerOnGlobe(globe, moon);
    ASSERT_EQ(globe.m_bSubEarth, 1);
    EXPECT_NEAR(globe.m_dSubEarthLat, c.lat, 0.4);
    EXPECT_NEAR(globe.m_dSubEarthLon, c.lon, 0.4);
  }
}

// An object falling on the Moon meets the collision check and the Moon's
// impact tracker in the same step: the impact report goes right under the
// collision report that heads the result, not above it.
TEST_F(MoveEpoch, MoonImpactReportFollowsTheCollisionReport) {
  const double t0 = 2460330.5;
  double earth[6], moon[6];
  int valid = 0, moonValid = 0;
  JplPleph(t0, kJplEarth, kJplSun, earth, valid);
  JplPleph(t0, kJplMoon, kJplEarth, moon, moonValid);
  ASSERT_TRUE(valid && moonValid);
  double r[3], v[3];
  for (int c = 0; c < 3; ++c) {
    const double towards = c == 0 ? 1.0 : 0.0;  // from 20,000 km out along x, closing at 3 km/s
    r[c] = earth[c] + moon[c] + towards * 20000.0 / kTestKmPerAu;
    v[c] = earth[3 + c] + moon[3 + c] - towards * 3.0 * 86400.0 / kTestKmPerAu;
  }
  TestRun run;
  run.Prepare(t0, r, v, t0 + 1.0, 0.0, true);
  run.engine.busy.m_bAutoRunning = 0;
  ImpactTrackerSet trackers;
  run.state->m_pImpacts = &trackers;
  // Fitted to an hour's arc ending at the start, the impact some two hours on
  // is read beyond it: its time line is marked and the warning follows it.
  ObservationRecord arc[3] = {};
  arc[0].m_dJdUtc = arc[0].m_dJdTt = t0 - 1.0 / 24.0;
  arc[1].m_dJdUtc = arc[1].m_dJdTt = t0;
  arc[2].m_dJdUtc = -1.0;
  ObservationList observations;
  observations.m_pOrbObs = arc;
  observations.m_nObsCount = 2;
  run.engine.context.m_pObservations = &observations;
  ASSERT_EQ(MoveEpochAndReport(&run.engine.context, &run.engine.fit, &run.engine.busy, &m_result, run.state.get(),
                               nullptr, nullptr, nullptr, kApproachAllBodies, 0),
            kEngineImpact)
      << m_result.m_strText;
  const std::string& text = m_result.m_strText;
  const std::string collision = CollisionReportText(run.engine.context.m_collisions);
  ASSERT_NE(collision, "");
  EXPECT_EQ(text.rfind(collision + "【月衝突を検出】", 0), 0u) << text;
  const size_t eol = text.find("\r\n", collision.size());
  ASSERT_NE(eol, std::string::npos);
  const std::string marked = std::string(kUntrustedMark) + "\r\n※この衝突時刻・場所は信用できません: 2個の観測・60分の弧";
  EXPECT_EQ(text.substr(eol - std::strlen(kUntrustedMark), marked.size()), marked) << text;
  EXPECT_NE(text.find("観測を増やしてください。\r\n  衝突点の緯度: "), std::string::npos) << text;
  // The globe marks the impact where the report puts it (to the report's 0.001°).
  ASSERT_TRUE(m_sinks.m_bGlobeOpen);
  EXPECT_EQ(m_sinks.m_globe.m_bMarker, 1);
  EXPECT_NEAR(m_sinks.m_globe.m_dMarkerLat, ValueAfter(text, "  衝突点の緯度: "), 1e-3) << text;
  EXPECT_NEAR(m_sinks.m_globe.m_dMarkerLon, ValueAfter(text, "  衝突点の経度: "), 1e-3) << text;
}
