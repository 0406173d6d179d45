#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "astro/time_scales.h"
#include "data/run_notes.h"
#include "engine/integrator/collision.h"
#include "engine/integrator/force_model.h"
#include "engine/engine_parts.h"
#include "engine/run_panes.h"
#include "engine/run_preparation.h"
#include "platform/engine_window.h"

namespace {

constexpr double kKmPerAu = 149597870.7;

class TextWindow : public EngineWindow {
public:
  std::string GetText() const override { return m_text; }
  void SetText(const std::string& text) override { m_text = text; }
  std::string m_text;
};

struct CalcRun {
  EngineParts engine;
  std::unique_ptr<IntegrationState> state = std::make_unique<IntegrationState>();
  TextWindow window;
  CalcRun()
  {
    SetupIntegrationState(engine.context, engine.fit, state.get());
    state->m_dStep = 0.01;
  }
  // One step at time t with the distances (km) of every body and of the Sun.
  void Step(double t, double bodyKm, int body, double sunAu = 1.0)
  {
    state->m_dTime = t;
    for (int i = 0; i < 10; ++i)
      state->m_dDistance[i] = i == body ? bodyKm / kKmPerAu : 1.0;
    state->m_dSunDistance10 = sunAu;
    PaneRunSink sink(&engine.context, &window);
    DetectCollision(&engine.context, &sink, state.get());
  }
};

} // namespace

TEST(DetectCollision, ReportsTheMoonOnceAndNeverTheEarth)
{
  CalcRun run;
  const double t0 = CalendarToJd(2030, 5, 1.5);
  // Geometry of the impact: object 1000 km from the Moon towards the Sun's side.
  for (int c = 0; c < 3; ++c) {
    run.state->m_dRel[9][c] = c == 0 ? 1000.0 / kKmPerAu : 0.0;   // from the Moon to the object
    run.state->m_dRel[2][c] = c == 0 ? 1000.0 / kKmPerAu - 0.00257 : 0.0;  // from the Earth, beyond the object
    run.state->Pos()[10][c][0] = c == 0 ? -1.0 : 0.0;           // the object, heliocentric
  }
  run.Step(t0, 3000.0, 9);
  run.Step(t0 + 0.01, 1000.0, 9);
  run.Step(t0 + 0.02, 500.0, 9);
  run.Step(t0 + 0.03, 3000.0, 2);
  run.Step(t0 + 0.04, 10.0, 2);  // the Earth has no collision radius here
  // One collision, the Moon's, struck on the side facing the Earth and the Sun.
  const CollisionReport& met = run.engine.context.m_collisions;
  ASSERT_EQ(met.size(), 1u);
  const CollisionNote& moon = met[0];
  EXPECT_EQ(moon.body, 9);
  EXPECT_NEAR(moon.radiusKm, 1737.4, 0.05);
  EXPECT_LT(moon.earthAngle, 90.0);
  EXPECT_LT(moon.sunAngle, 90.0);
  EXPECT_FALSE(moon.backward);
  EXPECT_EQ(run.window.m_text, CollisionReportText(met));
  EXPECT_NEAR(run.state->m_dCollMinDistance[9], 500.0 / kKmPerAu, 1e-15);

  // The crossing time: between the two samples, where 1737.4 km was passed.
  int y, mo, d, hh, mi;
  const double tc = t0 + 0.01 * (3000.0 - 1737.4) / (3000.0 - 1000.0);
  CollisionTimeUtc(tc, y, mo, d, hh, mi);
  ASSERT_TRUE(moon.timed);
  EXPECT_EQ(std::vector<int>(moon.utc, moon.utc + 5), (std::vector<int>{y, mo, d, hh, mi}));
}

TEST(DetectCollision, SunOncePerRunAndTheBackwardNote)
{
  CalcRun run;
  run.state->m_dStep = -0.5;
  const double t0 = CalendarToJd(2031, 1, 1.0);
  run.Step(t0, 9e9, -1, 0.01);
  run.Step(t0 - 0.5, 9e9, -1, 0.004);
  run.Step(t0 - 1.0, 9e9, -1, 0.01);
  run.Step(t0 - 1.5, 9e9, -1, 0.003);
  const CollisionReport& met = run.engine.context.m_collisions;
  ASSERT_EQ(met.size(), 1u);
  EXPECT_EQ(met[0].body, -1);
  EXPECT_TRUE(met[0].backward);
}

TEST(CollisionTimeUtc, RoundsToTheMinuteWithCarries)
{
  struct Case {
    int y, m;
    double day;  // UTC
    int ey, em, ed, eh, emin;
  } cases[] = {
      {2030, 11, 30 + (23 * 3600 + 59 * 60 + 40) / 86400.0, 2030, 12, 1, 0, 0},
      {2030, 12, 31 + (23 * 3600 + 59 * 60 + 40) / 86400.0, 2031, 1, 1, 0, 0},
      {2032, 2, 28 + (23 * 3600 + 59 * 60 + 31) / 86400.0, 2032, 2, 29, 0, 0},
      {2030, 6, 15 + (10 * 3600 + 20 * 60 + 29) / 86400.0, 2030, 6, 15, 10, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    const double jdTT = DeltaT(kDeltaTUtToTt, CalendarToJd(c.y, c.m, c.day));
    int y, mo, d, hh, mi;
    CollisionTimeUtc(jdTT, y, mo, d, hh, mi);
    EXPECT_EQ(y, c.ey);
    EXPECT_EQ(mo, c.em);
    EXPECT_EQ(d, c.ed);
    EXPECT_EQ(hh, c.eh);
    EXPECT_EQ(mi, c.emin);
  }
}

// The surface each body is struck at: a step that ends just above the
// radius reports nothing, one that ends just below it reports the body with
// that radius; the Earth is left to the impact trackers, and the Sun's
// photosphere lies at 696000 km.
TEST(DetectCollision, StrikesEachBodyAtItsStatedRadius)
{
  const struct {
    int body;  // -1 the Sun
    double radiusKm;
  } surfaces[] = {
      {0, 2439.7}, {1, 6051.8}, {3, 3396.2}, {4, 71492.0}, {5, 60268.0}, {6, 25559.0},
      {7, 24764.0}, {8, 1188.3}, {9, 1737.4}, {-1, 696000.0},
  };
  const double t0 = CalendarToJd(2030, 5, 1.5);
  for (const auto& s : surfaces)
    for (double factor : {1.0 + 1e-6, 1.0 - 1e-6}) {
      SCOPED_TRACE(testing::Message() << "body " << s.body << " at " << factor << " of its radius");
      CalcRun run;
      const double km = s.radiusKm * factor;
      if (s.body < 0) {
        run.Step(t0, 9e9, -1, 2.0 * s.radiusKm / kKmPerAu);
        run.Step(t0 + 0.01, 9e9, -1, km / kKmPerAu);
      } else {
        run.Step(t0, 2.0 * s.radiusKm, s.body);
        run.Step(t0 + 0.01, km, s.body);
      }
      const CollisionReport& met = run.engine.context.m_collisions;
      ASSERT_EQ(met.size(), factor < 1.0 ? 1u : 0u);
      if (met.empty())
        continue;
      EXPECT_EQ(met[0].body, s.body);
      if (s.body >= 0) {
        EXPECT_EQ(met[0].radiusKm, s.radiusKm);
      }
    }
  // The Earth, even passed through its centre.
  CalcRun earth;
  earth.Step(t0, 20000.0, 2);
  earth.Step(t0 + 0.01, 0.0, 2);
  EXPECT_TRUE(earth.engine.context.m_collisions.empty());
}

namespace {

// The angle between two vectors in degrees, from their cross and dot products.
double AngleBetween(const double a[3], const double b[3])
{
  const double x[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  return std::atan2(std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]), dot) * 180.0 / std::numbers::pi;
}

} // namespace

// Where on Jupiter the object strikes, seen from the Earth and the Sun: the
// angles at the planet's centre between the object and each of them. A
// direction shorter than 1e-12 AU counts as 1e-12 long, so an object
// 0.5e-12 AU from the centre towards the Earth lies 60 degrees from it and
// one 1.1e-12 AU away on the line lies on it (the Earth's and the Sun's
// directions alike). A cosine that rounds past 1
// is taken as 1.
TEST(DetectCollision, StrikePointAnglesToTheEarthAndTheSun)
{
  const struct {
    double n[3];       // from Jupiter to the object
    double earth[3];   // from Jupiter to the Earth
    double sun[3];     // from Jupiter to the Sun
    double eDeg, sDeg;  // the angles, when not from the vectors themselves
  } cases[] = {
      {{3e-4, 2e-4, -1e-4}, {-4.1, 1.3, 0.2}, {-5.0, 1.1, 0.1}, -1, -1},
      {{-1e-4, 4e-4, 2.5e-4}, {-3.2, -2.9, 0.4}, {-2.3, -4.6, 0.05}, -1, -1},
      {{-2e-4, 1e-4, 3e-5}, {-4.9, 2.8, 0.3}, {-4.4, 2.2, -0.2}, -1, -1},
      {{0.5e-12, 0.0, 0.0}, {4.2, 0.0, 0.0}, {0.0, 0.0, 5.2}, 60.0, 90.0},
      {{0.0, 0.0, -0.5e-12}, {4.2, 0.0, 0.0}, {0.0, 0.0, 5.2}, 90.0, 120.0},
      {{1.1e-12, 0.0, 0.0}, {4.2, 0.0, 0.0}, {-5.2, 0.0, 0.0}, 0.0, 180.0},
      {{-3.37e-4, 2.8e-4, 3.16e-4}, {-3.033, 2.52, 2.844}, {3.033, -2.52, -2.844}, 0.0, 180.0},  // cosines round past 1
      // The Earth and the Sun 2^-41 AU from the centre: cos = 2^-41 / 1e-12.
      {{0x1p-13, 0.0, 0.0}, {0x1p-41, 0.0, 0.0}, {-0x1p-41, 0.0, 0.0}, 62.95132047995964, 117.04867952004038},
  };
  const double t0 = CalendarToJd(2030, 5, 1.5);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n[0] << " " << c.n[1] << " " << c.n[2]);
    CalcRun run;
    for (int k = 0; k < 3; ++k) {
      run.state->m_dRel[4][k] = c.n[k];
      run.state->m_dRel[2][k] = c.n[k] - c.earth[k];
      run.state->Pos()[10][k][0] = c.n[k] - c.sun[k];
    }
    run.Step(t0, 200000.0, 4);
    run.Step(t0 + 0.01, 70000.0, 4);
    const CollisionReport& met = run.engine.context.m_collisions;
    ASSERT_EQ(met.size(), 1u);
    EXPECT_NEAR(met[0].earthAngle, c.eDeg >= 0 ? c.eDeg : AngleBetween(c.n, c.earth), 1e-9);
    EXPECT_NEAR(met[0].sunAngle, c.sDeg >= 0 ? c.sDeg : AngleBetween(c.n, c.sun), 1e-9);
  }
}

// The bounds of a strike: a step that ends exactly on the surface strikes, one
// that starts exactly on it does not (it struck there), and distances count
// only below 9e8 AU (the detector's "none yet"); the Sun alike. A strike's
// time is where the step crossed the surface, linearly between its ends.
TEST(DetectCollision, StrikeAtTheEdgesOfItsBounds)
{
  const double moon = 1737.4 / kKmPerAu, sun = kSunCollisionRadiusAu;
  const struct {
    int body;  // 9 the Moon, -1 the Sun
    double previous, now;  // AU
    bool struck;
  } cases[] = {
      {9, 2.0 * moon, moon, true},      {9, moon, 0.5 * moon, false},
      {9, 8.5e8, 0.5 * moon, true},     {9, 9e8, 0.5 * moon, false},
      {-1, 2.0 * sun, sun, true},       {-1, sun, 0.5 * sun, false},
      {-1, 8.5e8, 0.5 * sun, true},     {-1, 9e8, 0.5 * sun, false},
  };
  const double t0 = CalendarToJd(2030, 5, 1.5), h = 0.05;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "body " << c.body << " from " << c.previous << " AU to " << c.now);
    CalcRun run;
    run.state->m_dStep = h;
    for (const double d : {c.previous, c.now}) {
      run.state->m_dTime = d == c.previous ? t0 : t0 + h;
      for (int i = 0; i < 10; ++i)
        run.state->m_dDistance[i] = i == c.body ? d : 1.0;
      run.state->m_dSunDistance10 = c.body < 0 ? d : 1.0;
      DetectCollision(&run.engine.context, nullptr, run.state.get());
    }
    const CollisionReport& met = run.engine.context.m_collisions;
    ASSERT_EQ(met.size(), c.struck ? 1u : 0u);
    if (!c.struck)
      continue;
    EXPECT_EQ(met[0].body, c.body);
    EXPECT_FALSE(met[0].backward);
    const double radius = c.body < 0 ? sun : moon;
    int utc[5];
    CollisionTimeUtc(t0 + h * (c.previous - radius) / (c.previous - c.now), utc[0], utc[1], utc[2], utc[3], utc[4]);
    EXPECT_EQ(std::vector<int>(met[0].utc, met[0].utc + 5), std::vector<int>(utc, utc + 5));
  }
  // The nearest distance: the first of two equal ones, one just under 9e8 AU,
  // none at 9e8 AU.
  CalcRun run;
  run.Step(t0, 5000.0, 9);
  run.Step(t0 + 0.01, 5000.0, 9);
  EXPECT_EQ(run.state->m_dCollMinTime[9], t0);
  for (const double d : {8.5e8, 9e8}) {
    CalcRun far;
    const double none = far.state->m_dCollMinDistance[9];
    far.state->m_dDistance[9] = d;
    DetectCollision(&far.engine.context, nullptr, far.state.get());
    EXPECT_EQ(far.state->m_dCollMinDistance[9], d < 9e8 ? d : none);
  }
}
