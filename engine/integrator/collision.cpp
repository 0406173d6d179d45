#include "engine/integrator/collision.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/time_scales.h"
#include "engine/integrator/integration_context.h"
#include "platform/numbers.h"

const double kCollisionRadiusKm[10] = {2439.7, 6051.8, 0.0,   3396.2, 71492.0,
                                       60268.0, 25559.0, 24764.0, 1188.3, 1737.4};

namespace {

constexpr double kKmPerAu = kAstronomicalUnitKm;
constexpr double kFar = 9e8;

// The surface radii in AU, divided once rather than at every step.
const std::array<double, 10> kCollisionRadiusAu = [] {
  std::array<double, 10> au{};
  std::transform(std::begin(kCollisionRadiusKm), std::end(kCollisionRadiusKm), au.begin(),
                 [](double km) { return km / kKmPerAu; });
  return au;
}();

// Angle between two vectors in degrees; a vector shorter than 1e-12 counts as 1e-12 long.
double AngleDeg(const double a[3], const double b[3])
{
  const double na = std::max(std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]), 1e-12);
  const double nb = std::max(std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]), 1e-12);
  const double c = std::clamp((a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (na * nb), -1.0, 1.0);
  return std::acos(c) * kDegPerRad;
}

// Time at which the distance crossed the radius between the last two steps.
double CrossingTime(const IntegrationState* state, double prev, double now, double radiusAu)
{
  const double h = state->m_dStep;
  return (state->m_dTime - h) + h * (prev - radiusAu) / (prev - now);
}

CollisionNote PlanetCollision(const IntegrationState* state, int i, double radiusKm, double tc)
{
  CollisionNote note;
  note.body = i;
  note.radiusKm = radiusKm;
  note.timed = state->m_pImpacts == nullptr;
  if (note.timed)
    CollisionTimeUtc(tc, note.utc[0], note.utc[1], note.utc[2], note.utc[3], note.utc[4]);
  const double* n = state->m_dRel[i];
  double toEarth[3], toSun[3];
  for (int c = 0; c < 3; ++c) {
    toEarth[c] = n[c] - state->m_dRel[2][c];
    toSun[c] = n[c] - state->Pos()[10][c][0];
  }
  note.earthAngle = AngleDeg(n, toEarth);
  note.sunAngle = AngleDeg(n, toSun);
  note.backward = state->m_dStep < 0.0;
  return note;
}

void Report(IntegrationContext* engine, RunSink* sink, const CollisionNote& note)
{
  engine->m_collisions.push_back(note);
  if (!RunIsQuiet(*engine) && sink)
    sink->Collided(note);
}

} // namespace

void CollisionTimeUtc(double jdTT, int& year, int& month, int& day, int& hour, int& minute)
{
  double y, mo, d;
  JdToCalendar(DeltaT(kDeltaTTtToUt, jdTT), y, mo, d);
  double whole = std::floor(d);
  double hours = (d - whole) * 24.0;
  double h = std::floor(hours);
  double m = (hours - h) * 60.0;
  CarryDateTime(y, mo, whole, h, m);
  year = static_cast<int>(y);
  month = static_cast<int>(mo);
  day = static_cast<int>(whole);
  hour = static_cast<int>(h);
  minute = static_cast<int>(m);
}

void DetectCollision(IntegrationContext* engine, RunSink* sink, IntegrationState* state)
{
  for (int i = 0; i < 10; ++i) {
    const double d = state->m_dDistance[i];
    const double p = state->m_dCollPrevDistance[i];
    state->m_dCollPrevDistance[i] = d;
    if (d < kFar && d < state->m_dCollMinDistance[i]) {
      state->m_dCollMinDistance[i] = d;
      state->m_dCollMinTime[i] = state->m_dTime;
    }
    const double R = kCollisionRadiusKm[i];
    const double Rau = kCollisionRadiusAu[i];
    if (R > 0.0 && !state->m_bCollided[i] && d < kFar && p < kFar && p > Rau && d <= Rau) {
      state->m_bCollided[i] = 1;
      Report(engine, sink, PlanetCollision(state, i, R, CrossingTime(state, p, d, Rau)));
    }
  }
  const double d = state->m_dSunDistance10;
  const double p = state->m_dSunPrevDistance;
  state->m_dSunPrevDistance = d;
  if (!state->m_bSunReached && d < kFar && p < kFar && p > kSunCollisionRadiusAu && d <= kSunCollisionRadiusAu) {
    state->m_bSunReached = 1;
    CollisionNote sun;
    CollisionTimeUtc(CrossingTime(state, p, d, kSunCollisionRadiusAu), sun.utc[0], sun.utc[1], sun.utc[2], sun.utc[3],
                     sun.utc[4]);
    sun.backward = state->m_dStep < 0.0;
    Report(engine, sink, sun);
  }
}
