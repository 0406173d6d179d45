// Placement of the improvement epoch: the 40-day grid point after the
// observations, or before them for an object that approaches the Earth at
// the arc's end; the move of the elements there, placed again when it
// crossed the Earth (inside the arc for an object the Earth has captured).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "astro/frames.h"
#include "astro/jpl_eph.h"
#include "determination/determination_host.h"
#include "determination/view_fit_run.h"
#include "engine/busy_state.h"
#include "engine/engine_parts.h"
#include "engine/epoch_placement.h"
#include "engine/fit_run.h"
#include "engine/step_setting.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_integration_support.h"

namespace {

// An observation at tt (JD TT) from where the Sun lies at sun (AU).
struct Sighting {
  double tt;
  double sun[3];
  unsigned char rejected = 0, byHand = 0;
  int unknownStation = 0;
};

class EpochPlacementTest : public ::testing::Test {
protected:
  void Observe(const std::vector<Sighting>& sightings) {
    DetClass* det = m_view.m_pDetClass;
    std::free(det->m_pOrbObs);
    det->m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(sightings.size() + 1, sizeof(ObservationRecord)));
    for (size_t i = 0; i < sightings.size(); ++i) {
      ObservationRecord& o = det->m_pOrbObs[i];
      o.m_dJdTt = o.m_dJdUtc = sightings[i].tt;
      for (int c = 0; c < 3; ++c) o.m_dSun[c] = sightings[i].sun[c];
      o.m_bRejected = sightings[i].rejected;
      o.m_bByHand = sightings[i].byHand;
      o.m_nUnknownStation = sightings[i].unknownStation;
    }
    det->m_pOrbObs[sightings.size()].m_dJdUtc = -1.0;
    det->m_nObsCount = static_cast<int>(sightings.size());
  }
  // The span of the observations first..last, as the improvement hands it over.
  EpochPlacement Placement(int first, int last) {
    m_engine.context.m_settings.m_nFirstObs = first;
    m_engine.context.m_settings.m_nLastObs = last;
    const ObservationRecord* obs = m_view.m_pDetClass->m_pOrbObs;
    return EpochPlacement{&m_options, &m_observer, &m_view.m_session, m_view.m_pDetClass, &m_state, nullptr,
                          obs[first].m_dJdTt, obs[last].m_dJdTt};
  }

  HeadlessUiServices m_ui;
  ScopedUi m_scopedUi{m_ui};
  CDetermination m_view;
  EngineParts& m_engine = m_view.m_session.Parts();
  IntegrationState& m_state = m_engine.context.m_state;
  ViewFitObserver m_observer{m_view};
  FitOptions m_options;
};

// The number after label in text; NAN when the label is absent.
double NumberAfter(const std::string& text, const std::string& label) {
  const size_t at = text.find(label);
  return at == std::string::npos ? NAN : std::strtod(text.c_str() + at + label.size(), nullptr);
}

// ---- the default epoch --------------------------------------------------

// A circular orbit of 1 AU in the ecliptic, at its perihelion at JD kT0.
constexpr double kT0 = 2459990.0;

// Seen at tt from a point on the line from the Sun to the object, d AU short
// of it: the two-body orbit's observer distance is d.
Sighting SightingAt(double tt, double d) {
  double P[3], Q[3];
  OrbitOrientationVectors(0.0, 0.0, 0.0, P, Q);
  const double angle = kGaussK * (tt - kT0);
  Sighting s{tt, {}};
  for (int c = 0; c < 3; ++c) s.sun[c] = -(1.0 - d) * (std::cos(angle) * P[c] + std::sin(angle) * Q[c]);
  return s;
}

// E0 is the grid point after the last observation (JD 2460010.2 → 2460040.5,
// 2023 April 6), unless the two-body orbit comes within 0.1 AU at the end of
// the arc and, at the rate it closes in over the arc, would reach the Earth
// before E0: then the grid point at or before the first observation (JD
// 2460000.2 → 2459960.5, 2023 January 16), with the reason in the log. An
// arc of at most a day that ends within 0.00173 AU keeps its epoch at 0h of
// its last day. The distances are those at the span's ends, not at the
// observations outside it (taken very close here).
TEST_F(EpochPlacementTest, DefaultEpochAfterTheArcUnlessTheEarthIsNearAtItsEnd) {
  m_state.m_el = {};
  m_state.m_el.m_dT = kT0;
  m_state.m_el.m_dQ = 1.0;
  constexpr double kAfter = 2460040.5, kBefore = 2459960.5, kBeforeShort = 2460000.5, kLastDay = 2460009.5;
  struct Case {
    const char* what;
    double first, last;  // TT of the span's ends
    double d1, d2;       // observer distances there
    double epoch;
    const char* note;  // the start of the log's line, null: none
    double noted;      // the distance it gives
  };
  const char* before = "観測期間の終わりで地球に接近(地心距離 ";
  const char* deep = "観測期間が1日以内で、終わりには地球の引力が太陽の引力より強い距離(地球の半径の約41倍以内、地心距離 ";
  const Case cases[] = {
      {"far", 2460000.2, 2460010.2, 0.5, 0.3, kAfter, nullptr, 0},
      {"just inside 0.1 AU", 2460000.2, 2460010.2, 0.5, 0.0995, kBefore, before, 0.0995},
      {"just outside 0.1 AU", 2460000.2, 2460010.2, 0.5, 0.1005, kAfter, nullptr, 0},
      {"first observed on a grid point", 2460000.5, 2460010.2, 0.5, 0.0995, kBeforeShort, before, 0.0995},
      {"receding", 2460000.2, 2460010.2, 0.05, 0.08, kAfter, nullptr, 0},
      {"as far at both ends", 2460000.2, 2460010.2, 0.05, 0.05, kAfter, nullptr, 0},
      // At the arc's rate the Earth is reached 28.6 days after the last observation, before E0 (30.3).
      {"reached before E0", 2460000.2, 2460010.2, 0.0675, 0.05, kBefore, before, 0.05},
      {"reached after E0", 2460000.2, 2460010.2, 0.066, 0.05, kAfter, nullptr, 0},  // 31.25 days
      {"no arc", 2460010.2, 2460010.2, 0.5, 0.05, kAfter, nullptr, 0},
      {"a tenth of a second", 2460010.2 - 1.5e-6, 2460010.2, 0.5, 0.05, kBeforeShort, before, 0.05},
      {"half a day, deep", 2460009.7, 2460010.2, 0.01, 0.0015, kLastDay, deep, 0.0015},
      {"a day, deep", 2460009.25, 2460010.25, 0.01, 0.0015, kLastDay, deep, 0.0015},
      {"half a day after noon, deep", 2460010.05, 2460010.55, 0.01, 0.0015, kLastDay + 1.0, deep, 0.0015},
      {"half a day, outside the deep encounter", 2460009.7, 2460010.2, 0.01, 0.0019, kBeforeShort, before, 0.0019},
      {"over a day, deep", 2460009.0, 2460010.2, 0.01, 0.0015, kBeforeShort, before, 0.0015},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Observe({SightingAt(c.first - 3.0, 0.001), SightingAt(c.first, c.d1), SightingAt(0.5 * (c.first + c.last), 0.2),
             SightingAt(c.last, c.d2), SightingAt(c.last + 3.0, 0.0005)});
    m_view.m_strCalcLog.clear();
    EXPECT_EQ(DefaultImprovementEpoch(Placement(1, 3)), c.epoch);
    const std::string& log = m_view.m_strCalcLog;
    if (!c.note) {
      EXPECT_TRUE(log.empty()) << log;
      continue;
    }
    EXPECT_NEAR(NumberAfter(log, c.note), c.noted, 1e-6) << log;
    // The distance to five decimals and the date of the epoch (six for the deep encounter).
    if (c.epoch == kBefore) {
      EXPECT_NE(log.find("しているため、元期を観測期間の手前(2023/1/16.0)に置きました。元期を接近の先に置くと、"
                         "積分が接近を横断して改良が収束しなくなります。\r\n"),
                std::string::npos)
          << log;
    }
    if (c.note == deep) {
      EXPECT_NE(log.find(std::string(" AU)まで近づいているため、元期を最後の観測の日の0時(") +
                         (c.epoch == kLastDay ? "2023/3/6.0" : "2023/3/7.0") + ")に置きました。"),
                std::string::npos)
          << log;
    }
  }
  // The distance scan's trial orbits place the same epoch without a word.
  m_engine.fit.m_bTrialOrbits = 1;
  m_view.m_strCalcLog.clear();
  EXPECT_EQ(DefaultImprovementEpoch(Placement(1, 3)), kBeforeShort);
  EXPECT_TRUE(m_view.m_strCalcLog.empty()) << m_view.m_strCalcLog;
}

// ---- the move and its re-placement ---------------------------------------

class EpochMoveTest : public EpochPlacementTest {
protected:
  void SetUp() override {
    const std::string de = TestDataPath("de/lnxp2000p2040.405");
    if (de.empty() || !TestDataFileExists(de)) GTEST_SKIP() << MissingDataMessage("de/lnxp2000p2040.405");
    m_jpl = std::make_unique<JplReaderScope>(de);
  }
  // The elements, osculating at from, of an object that passes the Earth at
  // miss AU at from + days, moving speed km/s relative to it at right angles
  // to the line between them; days 0: it is there at from.
  void PassTheEarth(double from, double days, double miss, double speed) {
    const double t = from + days;
    double earth[6];
    int valid = 0;
    JplPleph(t, kJplEarth, kJplSun, earth, valid);
    ASSERT_TRUE(valid);
    double r[3], v[3];
    for (int c = 0; c < 3; ++c) {
      r[c] = earth[c] + (c == 2 ? miss : 0.0);
      v[c] = earth[3 + c] + (c == 0 ? speed * 86400.0 / kTestKmPerAu : 0.0);
    }
    TestRun run;
    run.Prepare(t, r, v, from, 0.0, true);
    if (days != 0.0) {
      ASSERT_EQ(run.Run(), 0);
    }
    SetupIntegrationState(m_engine.context, m_engine.fit, &m_state);
    m_state.m_el = run.state->m_el;
    ASSERT_EQ(m_state.m_el.m_dEpoch, from);
  }
  // Where the object of the elements now in the state is at epoch, by a run of its own.
  ElementBlock CarriedTo(const ElementBlock& el, double epoch) {
    TestRun run;
    SetupIntegrationState(run.engine.context, run.engine.fit, run.state.get());
    run.state->m_el = el;
    run.state->m_dEpoch = el.m_dEpoch;
    run.state->m_dEnd = epoch;
    run.state->m_dDirection = epoch > el.m_dEpoch ? 1.0 : -1.0;
    run.state->m_chMode = kModeCalculation;
    run.state->m_nBodies = 1;
    run.state->m_pGeoTrack = nullptr;
    ApplyStepDays(0.0, run.state.get());
    EXPECT_EQ(run.Run(), 0);
    return run.state->m_el;
  }

  std::unique_ptr<JplReaderScope> m_jpl;
};

// A move that came within 0.01 AU of the Earth is placed again before the
// span (the grid point at or before its first observation), with the reason
// in the log, and the elements are those of the object there; at 0.015 AU,
// or when the caller does not allow it, the move stands. A grid point within
// 0.01 day of the start leaves the elements where they were.
TEST_F(EpochMoveTest, CrossingTheEarthPlacesTheEpochBeforeTheSpan) {
  struct Case {
    const char* what;
    double from;    // the elements' epoch; the Earth is passed 10 days later
    double first;   // the span's first observation
    double miss;    // AU
    bool mayReplace;
    double placed;  // 0: the target
  };
  const Case cases[] = {
      {"far enough", 2460010.5, 2460005.3, 0.015, true, 0},
      {"crossed", 2460010.5, 2460005.3, 0.007, true, 2460000.5},
      {"crossed, not to be placed again", 2460010.5, 2460005.3, 0.007, false, 0},
      {"crossed, from the grid point", 2460000.505, 2460000.6, 0.007, true, 2460000.505},
      {"crossed, from beside the grid point", 2460000.515, 2460000.6, 0.007, true, 2460000.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PassTheEarth(c.from, 10.0, c.miss, 10.0);
    const ElementBlock start = m_state.m_el;
    Observe({{c.first, {1, 0, 0}}, {c.first + 10.0, {1, 0, 0}}, {c.first + 20.0, {1, 0, 0}}});
    const double target = c.first + 50.0;
    m_view.m_strCalcLog.clear();
    double placed = 0.0;
    ASSERT_EQ(MoveElementsToEpoch(Placement(0, 2), target, c.from, false, c.mayReplace, placed), 0);
    const double want = c.placed != 0.0 ? c.placed : target;
    EXPECT_EQ(placed, want);
    EXPECT_EQ(m_state.m_el.m_dEpoch, want);
    const std::string& log = m_view.m_strCalcLog;
    if (c.placed == 0.0) {
      EXPECT_TRUE(log.empty()) << log;
    } else {
      EXPECT_NEAR(NumberAfter(log, "元期の移動が地球への接近(地心距離 "), c.miss, 1e-5) << log;
      EXPECT_NE(log.find(" AU)を横切ったため、元期を観測期間の手前(2023/2/25.0)に置き直します。"), std::string::npos)
          << log;
    }
    // The elements are the object's at the epoch placed, not carried on from the target.
    const ElementBlock wantElements = want == c.from ? start : CarriedTo(start, want);
    EXPECT_NEAR(m_state.m_el.m_dQ, wantElements.m_dQ, 1e-12);
    EXPECT_NEAR(m_state.m_el.m_dE, wantElements.m_dE, 1e-12);
    EXPECT_NEAR(m_state.m_el.m_dT, wantElements.m_dT, 1e-9);
  }
}

// An object the Earth has captured (it circles the Earth from 0.004 AU at
// 0.6 km/s when the move starts) gets its epoch inside the span: the grid
// point the move started on when it lies strictly inside, else the grid
// point at or before the median observation night (the next one when the
// median is nearer to it and it lies before the last observation, or when
// only the next lies inside). Nights are counted from the usable
// observations of the span not excluded by hand, a new night more than half
// a day after the last one counted. With no grid point inside, the epoch
// goes before the span as for any crossing.
TEST_F(EpochMoveTest, CapturedObjectGetsItsEpochInsideTheSpan) {
  constexpr double G0 = 2460000.5, G1 = 2460040.5, G2 = 2460080.5;
  struct Obs {
    double tt;
    char flag;  // 'r' rejected, 'h' rejected by hand, 'u' unknown station, 'x' outside the span, ' ' usable
  };
  struct Case {
    const char* what;
    double from;
    std::vector<Obs> obs;
    double placed;
    const char* date;  // of the epoch the log names
    bool inside;
  };
  const Case cases[] = {
      {"start on a grid point inside", G0 + 0.005, {{2459990.3, ' '}, {2460050.3, ' '}, {2460070.3, ' '}},
       G0 + 0.005, "2023/2/25.0", true},
      {"start beside a grid point", G0 + 0.015, {{2459990.3, ' '}, {2460050.3, ' '}, {2460070.3, ' '}}, G1,
       "2023/4/6.0", true},
      {"start on the first observation's grid point", G0, {{G0, ' '}, {2460050.3, ' '}, {2460070.3, ' '}}, G1,
       "2023/4/6.0", true},
      {"start on the last observation's grid point", G0, {{2459950.3, ' '}, {2459990.3, ' '}, {G0, ' '}},
       2459960.5, "2023/1/16.0", true},
      {"median night nearer the next grid point", 2460020.5,
       {{2460001.0, ' '}, {2460045.0, ' '}, {2460085.0, ' '}, {2460130.0, ' '}}, G2, "2023/5/16.0", true},
      {"median night midway", 2460020.5, {{2460001.0, ' '}, {2460060.5, ' '}, {2460130.0, ' '}}, G1, "2023/4/6.0",
       true},
      {"next grid point at the last observation", 2460020.5, {{2460001.0, ' '}, {2460070.0, ' '}, {G2, ' '}}, G1,
       "2023/4/6.0", true},
      {"only the next grid point inside", 2460020.5, {{G1, ' '}, {2460050.0, ' '}, {2460090.0, ' '}}, G2,
       "2023/5/16.0", true},
      {"nights, not observations", 2460020.5,
       {{2459900.0, 'x'}, {2460001.0, ' '}, {2460001.3, ' '}, {2460001.45, ' '}, {2460010.0, 'r'}, {2460012.0, 'h'},
        {2460014.0, 'u'}, {2460045.0, ' '}, {2460085.0, ' '}, {2460130.0, ' '}, {2460200.0, 'x'}, {2460240.0, 'x'}},
       G2, "2023/5/16.0", true},
      {"half a day after a night, in it", 2460020.5,
       {{2460001.0, ' '}, {2460001.5, ' '}, {2460045.0, ' '}, {2460085.0, ' '}, {2460130.0, ' '}}, G2,
       "2023/5/16.0", true},
      {"more than half a day after a night, the next", 2460020.5,
       {{2460001.0, ' '}, {2460001.55, ' '}, {2460045.0, ' '}, {2460085.0, ' '}, {2460130.0, ' '}}, G1,
       "2023/4/6.0", true},
      {"the median grid point at the last observation", 2460020.5, {{2459990.5, 'r'}, {G1, ' '}}, 2459960.5,
       "2023/1/16.0", false},
      {"the median just before a grid point, at the last observation", 2460020.5, {{2459990.5, 'r'}, {2460039.9, ' '}},
       G0, "2023/2/25.0", true},
      {"the next grid point at the last observation", 2460020.5, {{2460041.0, ' '}, {2460050.0, ' '}, {G2, ' '}},
       G1, "2023/4/6.0", false},
      {"no night", 2460020.5, {{2459990.3, 'r'}, {2460050.3, 'h'}, {2460070.3, 'r'}}, 2459960.5, "2023/1/16.0",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PassTheEarth(c.from, 0.0, 0.004, 0.6);
    const ElementBlock start = m_state.m_el;
    std::vector<Sighting> sightings;
    int first = -1, last = -1;
    for (size_t i = 0; i < c.obs.size(); ++i) {
      Sighting s{c.obs[i].tt, {1, 0, 0}};
      s.rejected = c.obs[i].flag == 'r' || c.obs[i].flag == 'h';
      s.byHand = c.obs[i].flag == 'h';
      s.unknownStation = c.obs[i].flag == 'u';
      sightings.push_back(s);
      if (c.obs[i].flag != 'x') {
        if (first < 0) first = static_cast<int>(i);
        last = static_cast<int>(i);
      }
    }
    Observe(sightings);
    m_view.m_strCalcLog.clear();
    double placed = 0.0;
    ASSERT_EQ(MoveElementsToEpoch(Placement(first, last), c.from + 150.0, c.from, false, true, placed), 0)
        << m_engine.context.m_strMessage;
    ASSERT_TRUE(m_state.m_bEarthBound || c.placed == c.from);
    EXPECT_EQ(placed, c.placed) << FormatC("%.3f", placed);
    EXPECT_EQ(m_state.m_el.m_dEpoch, c.placed);
    const std::string& log = m_view.m_strCalcLog;
    EXPECT_LT(NumberAfter(log, "元期の移動が地球への接近(地心距離 "), 0.004) << log;
    const std::string tail = c.inside ? ")を横切りました。この天体は地球に捕獲されて周回している(地球に対する運動の"
                                        "エネルギーが負)ので、元期を観測期間の中("
                                      : ")を横切ったため、元期を観測期間の手前(";
    EXPECT_NE(log.find(" AU" + tail + c.date + ")に置"), std::string::npos) << log;
    // Moved inside the span: in equal steps, fixed at what the trial run
    // measured (the Earth's pull halves the automatic 1/16 day at least once).
    if (c.inside && c.placed != c.from) {
      const double steps = (c.placed - c.from) / m_state.m_dStep;
      EXPECT_NEAR(steps, std::round(steps), 1e-6);
      EXPECT_GE(steps, 40.0);
      EXPECT_LE(std::fabs(m_state.m_dStep), 1.0 / 32.0);
      EXPECT_EQ(m_state.m_bStepControlWanted, 0);
    }
    // Placed where the move started: the elements it started from.
    if (c.placed == c.from) {
      EXPECT_EQ(m_state.m_el.m_dQ, start.m_dQ);
      EXPECT_EQ(m_state.m_el.m_dE, start.m_dE);
      EXPECT_EQ(m_state.m_el.m_dT, start.m_dT);
    }
  }
}

// A move to an epoch the user typed goes in at least 40 equal steps, none
// longer than the step setting's: 20 days at a 1-day setting in 40 steps of
// half a day, 100.5 days in 101. A span within 1e-9 day of a whole number of
// steps (the last place of a JD is 4.7e-10 day) takes that number. Backwards
// the steps are negative. The automatic step (0) is measured by a trial,
// then held fixed.
TEST_F(EpochMoveTest, TypedEpochIsReachedInAtLeastFortyEqualSteps) {
  struct Case {
    double setting, days, steps;
  };
  const Case cases[] = {{1.0, 20.0, 40},  {1.0, -20.0, 40},         {1.0, 100.0, 100}, {1.0, 100.5, 101},
                        {1.0, 100.0 + 5e-10, 100}, {1.0, 100.0 + 1.4e-9, 101}, {0.25, 5.0, 40},
                        {0.25, 12.0, 48}, {0.0, 20.0, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.setting << " d, " << c.days << " d");
    TestRun belt;
    belt.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0, 0.0, false);
    SetupIntegrationState(m_engine.context, m_engine.fit, &m_state);
    m_state.m_el = belt.state->m_el;
    Observe({{kBeltT0 - 30.0, {1, 0, 0}}, {kBeltT0 - 10.0, {1, 0, 0}}});
    m_options.stepDays = c.setting;
    double placed = 0.0;
    ASSERT_EQ(MoveElementsToEpoch(Placement(0, 1), kBeltT0 + c.days, kBeltT0, true, false, placed), 0);
    EXPECT_EQ(placed, kBeltT0 + c.days);
    EXPECT_EQ(m_state.m_dStep, (kBeltT0 + c.days - kBeltT0) / c.steps);
    EXPECT_EQ(m_state.m_bStepControlWanted, 0);
  }
}

// A move that cannot reach its epoch says why and places no epoch: past the
// end of the planetary file (JD 2466160.5) the planets are missing; a
// cancelled run keeps the cancel's own message.
TEST_F(EpochMoveTest, FailedMoveSaysWhy) {
  struct Case {
    const char* what;
    double target;
    bool cancel;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"beyond the planetary file", 2466200.5, false, kEnginePerturbersFailed, "惑星データにアクセスできませんでした。"},
      {"cancelled", kBeltT0 + 100.0, true, kEngineCancelled, "[中止]ボタンにより計算を中止しました。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestRun belt;
    belt.Prepare(kBeltT0, kBeltR, kBeltV, kBeltT0, 0.0, false);
    SetupIntegrationState(m_engine.context, m_engine.fit, &m_state);
    m_state.m_el = belt.state->m_el;
    Observe({{kBeltT0 - 30.0, {1, 0, 0}}, {kBeltT0 - 10.0, {1, 0, 0}}});
    m_engine.context.m_strMessage.clear();
    ASSERT_EQ(BeginBusy(&m_engine.busy), 0);
    m_engine.busy.m_nCancel = c.cancel ? 1 : 0;
    double placed = 0.0;
    EXPECT_EQ(MoveElementsToEpoch(Placement(0, 1), c.target, kBeltT0, false, true, placed), c.code);
    EndBusy(&m_engine.busy);
    EXPECT_EQ(m_engine.context.m_strMessage, c.message);
    EXPECT_EQ(placed, 0.0);
  }
}

}  // namespace
