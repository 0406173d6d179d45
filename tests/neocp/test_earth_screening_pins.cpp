// The Earth screening's own figures on orbits that cost no integration: the
// status line's refresh period, its texts, the counts of orbits that are no
// orbit at all, and which orbits and legs a clone run starts for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "astro/body_rotation.h"
#include "determination/determination_display.h"
#include "determination/solution_file.h"
#include "engine/integrator/engine_clock.h"
#include "engine/integrator/geo_track.h"
#include "engine/scan_progress.h"
#include "neocp/earth_screening.h"
#include "neocp/scan_dlg.h"
#include "neocp/scan_row.h"
#include "tests/engine/test_improvement_support.h"
#include "tests/neocp/ranging_fixtures.h"

namespace {

// Two observations a day apart in 2023, well inside the planetary file.
class ScreeningPins : public RealObservationTest {
protected:
  void SetUp() override {
    RealObservationTest::SetUp();
    if (IsSkipped()) return;
    DetClass* det = m_view.m_pDetClass;
    det->m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(3, sizeof(ObservationRecord)));
    det->m_pOrbObs[0].m_dJdTt = 2460000.5;
    det->m_pOrbObs[1].m_dJdTt = 2460001.5;
    det->m_pOrbObs[2].m_dJdUtc = -1.0;
    det->m_nObsCount = 2;
  }
  CDeterminationDisplay m_view{false};
};

// A record that is no orbit: both legs are refused before any integration.
CloneRecord NoOrbit() {
  CloneRecord r{};
  r.epoch = 2460001.0;
  r.q = 0.9;
  r.e = NAN;
  r.weight = 1.0;
  r.plausible = 1;
  return r;
}

}  // namespace

// The status line is refreshed when more than 250 ms passed since it was
// last written: orbits 251 ms apart each get one, orbits 250 ms apart every
// second one. Only orbits that are no orbit: the nominal orbit fails with
// every clone, which the row says.
TEST_F(ScreeningPins, StatusLineEveryQuarterSecondAndNoOrbitAtAll) {
  const CloneRecord nominal = NoOrbit();
  const std::vector<CloneRecord> clones(6, NoOrbit());
  struct Case {
    uint32_t stepMs;
    std::vector<int> shown;  // the orbits (0 the nominal) whose turn wrote the line
  };
  const Case cases[] = {{251, {0, 1, 2, 3, 4, 5, 6}}, {250, {0, 2, 4, 6}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stepMs);
    StepPerPump clock(c.stepMs);
    m_view.m_session.Context().m_pClock = &clock;
    NeocpScanRow row{};
    ResetScanRow(row, ScanRowReset::AllFields);
    row.desig = "P10xYzA";
    const int result = ScreenEarthApproaches(m_view.m_session, SolutionFileContextOf(m_view), NeocpScanSettings{},
                                             row, nominal, clones.data(), 6, nullptr, &clock);
    m_view.m_session.Context().m_pClock = nullptr;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(row.status, 4);
    EXPECT_EQ(row.note, "名目軌道を調べる期間まで積分できませんでした");
    EXPECT_EQ(row.n_invalid, 6);
    EXPECT_EQ(row.n_valid, 0);
    ASSERT_EQ(clock.texts.size(), c.shown.size());
    for (size_t i = 0; i < c.shown.size(); ++i) {
      const int j = c.shown[i];
      EXPECT_EQ(clock.texts[i], j == 0 ? std::string("P10xYzA: 名目軌道の最接近を調べています...")
                                       : "P10xYzA: クローン " + std::to_string(j) + "/6  衝突 0");
    }
  }
}

// A clone run starts only for an orbit and a leg longer than five steps.
// The step comes from the leg: halved from half a day until the leg holds
// 40 of them, but not below 2^-13 day, so a leg of a minute runs on that
// least step and needs to be longer than five of them.
TEST_F(ScreeningPins, CloneRunStartsForAnOrbitAndALegOfMoreThanFiveSteps) {
  constexpr double kLeast = 1.0 / 8192.0;  // day
  struct Case {
    const char* name;
    double q, e, incl, leg;  // leg: end minus epoch, days
    int starts;
  };
  const Case cases[] = {
      {"a month", 0.9, 0.2, 0.1, 30.0, 1},
      {"a month back", 0.9, 0.2, 0.1, -30.0, 1},
      {"five least steps", 0.9, 0.2, 0.1, 5.0 * kLeast, 0},
      {"five least steps back", 0.9, 0.2, 0.1, -5.0 * kLeast, 0},
      {"a little over five", 0.9, 0.2, 0.1, 5.05 * kLeast, 1},
      {"a sungrazer", 0.05, 0.2, 0.1, 30.0, 1},
      {"a parabola-like path through the Sun's centre", 0.0, 0.99, 0.1, 30.0, 1},
      {"a circle", 0.9, 0.0, 0.1, 30.0, 1},
      {"retrograde in the ecliptic", 0.9, 0.2, M_PI, 30.0, 1},
      {"negative perihelion distance", -0.1, 0.2, 0.1, 30.0, 0},
      {"negative eccentricity", 0.9, -0.01, 0.1, 30.0, 0},
      {"inclination beyond 180 degrees", 0.9, 0.2, M_PI + 1e-9, 30.0, 0},
      {"no eccentricity", 0.9, NAN, 0.1, 30.0, 0},
  };
  for (const Case& c : cases) {
    CloneRecord rec = NoOrbit();
    rec.T = rec.epoch - 10.0;
    rec.q = c.q;
    rec.e = c.e;
    rec.incl = c.incl;
    IntegrationState state{};
    EXPECT_EQ(SetupCloneRun(m_view.m_session.Context(), m_view.m_session.Fit(), m_view.m_pDetClass, &state, rec,
                            rec.epoch + c.leg),
              c.starts)
        << c.name;
  }
}

// An orbit read from elements alone has no observations: the search of the
// isolated tracklets may integrate the view's orbit with the session's
// empty set, and its clone run starts as any orbit's does.
TEST_F(ScreeningPins, CloneRunStartsWithoutObservations) {
  CloneRecord rec = NoOrbit();
  rec.T = rec.epoch - 10.0;
  rec.e = 0.2;
  rec.incl = 0.1;
  DetClass none;
  for (const DetClass* det : {static_cast<const DetClass*>(nullptr), static_cast<const DetClass*>(&none)}) {
    IntegrationState state{};
    EXPECT_EQ(SetupCloneRun(m_view.m_session.Context(), m_view.m_session.Fit(), det, &state, rec, rec.epoch + 30.0), 1)
        << (det ? "an empty set" : "no set");
  }
}

namespace {

constexpr double kPassJd = 2460480.5;
constexpr double kMinute = 1.0 / 1440.0;

// A bent pass inside the Moon's distance, AU, J2000 equatorial: a sample
// placed between other recorded points than those about it comes off the
// chord by tens of kilometres.
void PassPlace(double minutes, double p[3]) {
  const double t = minutes * kMinute;
  p[0] = 1.1e-3 + 2.0e-3 * t + 0.05 * t * t;
  p[1] = -0.6e-3 + 1.5e-3 * t - 0.03 * t * t;
  p[2] = 0.4e-3 - 1.0e-3 * t + 0.02 * t * t;
}

}  // namespace

// The track samples the pass every five minutes from half an hour before
// the approach to half an hour after, each on the chord between the latest
// recorded point at or before it and the earliest at or after it, in
// whatever order the run recorded them (a backward run records from the
// latest on, a restarted start-up goes back over times already recorded).
// A sample on the first or the last recorded point is that point. Latitude
// and east longitude of the place in degrees, its distance in km.
TEST(ScreeningTrackPins, SamplesLieOnTheChordOfTheRecordedPointsAboutThem) {
  const double radius = g_dGeoTrackRadius;
  g_dGeoTrackRadius = 1.0;
  // Points 12 minutes apart from -30 to +30 minutes: the ends fall on samples.
  const std::vector<double> grid = {-30, -18, -6, 6, 18, 30};
  struct Case {
    const char* name;
    std::vector<double> recorded;  // minutes, in the order recorded
  };
  const Case cases[] = {
      {"forward", grid},
      {"backward", {30, 18, 6, -6, -18, -30}},
      {"out of order", {6, -30, -18, -6, 30, 18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeoTrackBuffer points;
    for (double m : c.recorded) {
      double p[3];
      PassPlace(m, p);
      points.Append(kPassJd + m * kMinute, p);
    }
    ApproachTrack track;
    SampleApproachTrack(points, kPassJd, nullptr, track);
    ASSERT_EQ(track.count, 13);
    for (int n = 0; n < 13; ++n) {
      SCOPED_TRACE(n);
      const double m = 5.0 * (n - 6);
      EXPECT_EQ(track.minutes[n], m);
      size_t hi = 0;
      while (grid[hi] < m) ++hi;
      const size_t lo = grid[hi] == m ? hi : hi - 1;
      double a[3], b[3], p[3], lat = 0, lon = 0;
      PassPlace(grid[lo], a);
      PassPlace(grid[hi], b);
      const double f = lo == hi ? 0.0 : (m - grid[lo]) / (grid[hi] - grid[lo]);
      for (int k = 0; k < 3; ++k) p[k] = a[k] + f * (b[k] - a[k]);
      PlanetRotationSubPoint(kBodyEarth, kPassJd + m * kMinute, p[0], p[1], p[2], lat, lon);
      EXPECT_NEAR(track.km[n], std::hypot(p[0], p[1], p[2]) * kAstronomicalUnitKm, 5e-4);
      EXPECT_NEAR(track.lat[n], lat * 180.0 / M_PI, 2e-7);
      EXPECT_NEAR(track.lon[n], lon * 180.0 / M_PI, 2e-7);
    }
  }
  g_dGeoTrackRadius = radius;
}
