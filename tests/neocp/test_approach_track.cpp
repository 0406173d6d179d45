// The approach track a clone's geocentric points give the globe: samples
// five minutes apart from half an hour before the approach, each placed
// between the recorded points around it, at the distance of that place.
#include <gtest/gtest.h>

#include <cmath>

#include "astro/constants.h"
#include "astro/impact_tracker.h"
#include "engine/integrator/geo_track.h"
#include "neocp/earth_screening.h"

namespace {

constexpr double kApproachJd = 2460330.5;
constexpr double kMinute = 1.0 / 1440.0;

// A straight pass: the place at jd, AU, J2000 equatorial (every coordinate
// different, so no two can stand in for each other).
void PlaceAt(double jd, double p[3]) {
  const double t = jd - kApproachJd;
  p[0] = 3e-5 + 2.0e-3 * t;
  p[1] = -4e-5 + 1.5e-3 * t;
  p[2] = 2e-5 - 1.0e-3 * t;
}

// Points seven minutes apart over the 84 minutes about the approach: the
// samples fall between them, one (at +15 minutes) on a point.
void RecordPass(GeoTrackBuffer& points) {
  for (int k = -6; k <= 6; ++k) {
    const double jd = kApproachJd + (7.0 * k + 1.0) * kMinute;
    double p[3];
    PlaceAt(jd, p);
    points.Append(jd, p);
  }
}

}  // namespace

TEST(ApproachTrack, SamplesLieOnThePassAtTheirDistance) {
  const double radius = g_dGeoTrackRadius;
  g_dGeoTrackRadius = 1.0;
  GeoTrackBuffer points;
  RecordPass(points);
  ASSERT_EQ(points.m_nCount, 13);
  ImpactTracker hit;
  hit.m_dLat = 0.3;
  hit.m_dLon = -1.2;
  hit.m_dHitDistKm = 6478.1;
  for (const bool hits : {false, true}) {
    SCOPED_TRACE(hits ? "hit" : "passed");
    ApproachTrack track;
    SampleApproachTrack(points, kApproachJd, hits ? &hit : nullptr, track);
    // Without a hit: -30 to +30 minutes; with one: -30 to -5 and the hit.
    ASSERT_EQ(track.count, hits ? 7 : 13);
    const int sampled = hits ? 6 : 13;
    for (int n = 0; n < sampled; ++n) {
      const double minutes = 5.0 * (n - 6);
      EXPECT_EQ(track.minutes[n], minutes);
      double p[3];
      PlaceAt(kApproachJd + minutes * kMinute, p);
      EXPECT_NEAR(track.km[n], std::hypot(p[0], p[1], p[2]) * kAstronomicalUnitKm, 1e-3) << n;
    }
    if (!hits) continue;
    EXPECT_EQ(track.minutes[6], 0.0);
    EXPECT_EQ(track.km[6], 6478.1);
    EXPECT_NEAR(track.lat[6], 0.3 * 180.0 / M_PI, 1e-12);
    EXPECT_NEAR(track.lon[6], -1.2 * 180.0 / M_PI, 1e-12);
  }
  g_dGeoTrackRadius = radius;
}

// Samples the recorded points do not bracket are left out, and the track
// still ends at +30 minutes: recorded from six minutes before the approach to
// 43 after, it runs from -5 to +30 minutes, not on to +35.
TEST(ApproachTrack, UnbracketedSamplesAreLeftOutAndTheTrackEndsAtHalfAnHour) {
  const double radius = g_dGeoTrackRadius;
  g_dGeoTrackRadius = 1.0;
  GeoTrackBuffer points;
  for (int k = -1; k <= 6; ++k) {
    const double jd = kApproachJd + (7.0 * k + 1.0) * kMinute;
    double p[3];
    PlaceAt(jd, p);
    points.Append(jd, p);
  }
  ApproachTrack track;
  SampleApproachTrack(points, kApproachJd, nullptr, track);
  ASSERT_EQ(track.count, 8);
  for (int n = 0; n < track.count; ++n) EXPECT_EQ(track.minutes[n], 5.0 * (n - 1)) << n;
  g_dGeoTrackRadius = radius;
}
