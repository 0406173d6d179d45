// Impact trackers on synthetic tracks that cross, graze and miss.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "astro/body_rotation.h"
#include "astro/impact_tracker.h"
#include "astro/jpl_eph.h"
#include "platform/app_services.h"
#include "tests/common/test_data.h"

namespace {
// While set, every allocation of this program fails, as when memory runs out
// (this file replaces the program's operator new and delete).
bool g_failAllocations = false;
}  // namespace

// Not inlined: a delete expression seen to call free() reads to the
// compiler as a mismatch with its new.
[[gnu::noinline]] void* operator new(std::size_t size) {
  if (!g_failAllocations)
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr double kKmPerAu = 149597870.7;
constexpr double kT0 = 2460000.5;
constexpr double kEarthCaptureKm = 6478.137;

constexpr double kDegPerRad = 57.295779513082320876798;

// Feeds a sample given in km.
void StepKm(ImpactTracker& t, double jd, double xKm, double yKm, double zKm) {
  const double v[3] = {xKm / kKmPerAu, yKm / kKmPerAu, zKm / kKmPerAu};
  t.Step(jd, std::sqrt(xKm * xKm + yKm * yKm + zKm * zKm) / kKmPerAu, v);
}

// Straight lines x U + b M (km) with U and M orthonormal and no component of
// either zero, so that a fault in any one coordinate of the tracker's sums
// shows: the line passes the centre at distance b, at x = 0.
constexpr double kU[3] = {2.0 / 7.0, 3.0 / 7.0, 6.0 / 7.0};
constexpr double kM[3] = {3.0 / 7.0, -6.0 / 7.0, 2.0 / 7.0};

void OnLineAu(double xKm, double bKm, double v[3]) {
  for (int i = 0; i < 3; ++i) v[i] = (xKm * kU[i] + bKm * kM[i]) / kKmPerAu;
}

// A sample on the line, its distance from the right triangle (x, b).
void StepOnLine(ImpactTracker& t, double jd, double xKm, double bKm) {
  double v[3];
  OnLineAu(xKm, bKm, v);
  t.Step(jd, std::hypot(xKm, bKm) / kKmPerAu, v);
}

TEST(ImpactTracker, EarthTrackWindowAndCaptureDistance) {
  ImpactTracker t;  // the Earth by default
  EXPECT_EQ(t.m_nBody, 2);
  EXPECT_NEAR(t.CaptureDistanceAu(), 4.330367116649074e-05, 1e-19);
  StepKm(t, kT0, 384398.0, 0, 0);         // just beyond 60.268 radii (384397.6 km)
  StepKm(t, kT0 + 0.1, 384397.0, 0, 0);   // just inside
  StepKm(t, kT0 + 0.2, 6478.2, 0, 0);     // just above the capture distance
  ASSERT_EQ(t.m_track.size(), 2u);
  EXPECT_NEAR(t.m_track[0].distKm, 384397.0, 1e-6);
  EXPECT_EQ(t.m_track[1].jdTT, kT0 + 0.2);
  EXPECT_EQ(t.m_bHit, 0);
  EXPECT_EQ(t.m_nDirection, 1);
  EXPECT_EQ(ImpactTracker().ClosestApproachTime(), 0.0);
}

// The radius of every body, its capture distance (the radius; the Earth's
// atmosphere adds 100 km) and its track window (60.268 radii).
TEST(ImpactTracker, EveryBodyCapturesAtItsRadiusAndTracksWithinSixtyRadii) {
  const struct {
    int body;
    double radiusKm;
  } bodies[] = {{0, 2439.7}, {1, 6051.8},  {2, 6378.137}, {3, 3396.2}, {4, 71492.0},
                {5, 60268.0}, {6, 25559.0}, {7, 24764.0},  {8, 1188.3}, {9, 1737.4}};
  for (const auto& b : bodies) {
    SCOPED_TRACE(b.body);
    ImpactTracker t;
    t.m_nBody = b.body;
    EXPECT_NEAR(t.CaptureDistanceAu() * kKmPerAu, b.radiusKm + (b.body == 2 ? 100.0 : 0.0), 1e-6);
    EXPECT_NEAR(t.TrackWindowAu() * kKmPerAu, 60.268 * b.radiusKm, 1e-6);
  }
  // A body index outside 0-9 has neither: a fall from 0.2 AU through 3000 km
  // leaves no track and no impact.
  for (int body : {-1, 10}) {
    SCOPED_TRACE(body);
    ImpactTracker t;
    t.m_nBody = body;
    StepKm(t, kT0, 0.2 * kKmPerAu, 0, 0);
    StepKm(t, kT0 + 1, 3000.0, 0, 0);
    t.FinishRun();
    EXPECT_EQ(t.m_bHit, 0);
    EXPECT_TRUE(t.m_track.empty());
  }
}

// Samples exactly on the track window and on the capture sphere.
TEST(ImpactTracker, SamplesOnTheWindowAndCaptureEdges) {
  const double dt = 1.0 / 128;
  {
    // The window's edge is in the track, the capture sphere is not; a segment
    // ending on the sphere hits there.
    ImpactTracker t;
    const double window = t.TrackWindowAu(), capture = t.CaptureDistanceAu();
    const double atWindow[3] = {0, window, 0}, atCapture[3] = {0, capture, 0};
    t.Step(kT0, window, atWindow);
    t.Step(kT0 + dt, capture, atCapture);
    ASSERT_EQ(t.m_track.size(), 1u);
    EXPECT_EQ(t.m_track[0].jdTT, kT0);
    t.FinishRun();
    ASSERT_EQ(t.m_bHit, 1);
    EXPECT_EQ(t.m_nMode, kImpactModeCrossing);
    EXPECT_NEAR(t.m_dHitJd, kT0 + dt, 1e-9);
    EXPECT_NEAR(t.m_dHitDistKm, kEarthCaptureKm, 1e-6);
  }
  {
    // A segment whose closest point touches the sphere hits there.
    ImpactTracker t;
    const double capture = t.CaptureDistanceAu();
    const double a[3] = {-1e-4, capture, 0}, b[3] = {1e-4, capture, 0};
    t.Step(kT0, std::hypot(1e-4, capture), a);
    t.Step(kT0 + dt, std::hypot(1e-4, capture), b);
    t.FinishRun();
    ASSERT_EQ(t.m_bHit, 1);
    EXPECT_EQ(t.m_nMode, kImpactModeClosest);
    EXPECT_NEAR(t.m_dHitJd, kT0 + dt / 2, 1e-9);
    EXPECT_NEAR(t.m_dHitDistKm, kEarthCaptureKm, 1e-9);
  }
  {
    // Only a sample above the capture distance starts a segment: one on the
    // sphere, or a run that starts inside, reports no impact.
    ImpactTracker onSphere, inside;
    const double capture = onSphere.CaptureDistanceAu();
    const double atCapture[3] = {0, 0, capture};
    onSphere.Step(kT0, capture, atCapture);
    StepKm(onSphere, kT0 + dt, 0, 0, 3000.0);
    onSphere.FinishRun();
    EXPECT_EQ(onSphere.m_bHit, 0);
    StepKm(inside, kT0, 5000.0, 0, 0);
    StepKm(inside, kT0 + dt, 3000.0, 0, 0);
    StepKm(inside, kT0 + 2 * dt, 1000.0, 0, 0);
    inside.FinishRun();
    EXPECT_EQ(inside.m_bHit, 0);
  }
}

// A track that enters the capture distance between two samples: crossing
// interpolated linearly in distance, found when the run ends even though no
// later sample ever comes.
TEST(ImpactTracker, CrossingInTheLastSegmentIsFoundWhenTheRunEnds) {
  const double dt = 600.0 / 86400.0;
  ImpactTracker t;
  StepKm(t, kT0, 20000.0, 0, 0);
  StepKm(t, kT0 + dt, 10000.0, 0, 0);
  StepKm(t, kT0 + 2 * dt, 5000.0, 0, 0);  // inside: the run ends here
  EXPECT_EQ(t.m_bHit, 0);                 // the segment waits for a later sample
  t.FinishRun();
  ASSERT_EQ(t.m_bHit, 1);
  EXPECT_EQ(t.m_nMode, kImpactModeCrossing);
  const double f = (10000.0 - kEarthCaptureKm) / 5000.0;
  EXPECT_NEAR((t.m_dHitJd - (kT0 + dt)) / dt, f, 1e-6);
  EXPECT_NEAR(t.m_dHitDistKm, kEarthCaptureKm, 1e-6);
  // Times near JD 2.46e6 carry about 4e-5 s of rounding.
  EXPECT_NEAR(t.m_dSpeedKmS, 5000.0 / 600.0, 1e-6);
  EXPECT_NEAR(t.m_dSampleInterval * 86400.0, 600.0, 1e-4);
  ASSERT_FALSE(t.m_track.empty());
  EXPECT_EQ(t.m_track.back().jdTT, t.m_dHitJd);
  EXPECT_NEAR(t.m_track.back().distKm, kEarthCaptureKm, 1e-6);

  // Further samples change nothing once hit: no second impact, no track
  // beyond the impact point.
  const size_t points = t.m_track.size();
  StepKm(t, kT0 + 3 * dt, 100.0, 0, 0);
  StepKm(t, kT0 + 4 * dt, 0, 9000.0, 0);
  t.FinishRun();
  EXPECT_NEAR(t.m_dHitDistKm, kEarthCaptureKm, 1e-6);
  EXPECT_NEAR((t.m_dHitJd - (kT0 + dt)) / dt, f, 1e-6);
  ASSERT_EQ(t.m_track.size(), points);
  EXPECT_EQ(t.m_track.back().jdTT, t.m_dHitJd);
}

// Straight passes between two samples both outside the capture distance:
// the closest point inside the segment decides.
TEST(ImpactTracker, ClosestPointBetweenSamplesHitsGrazesAndMisses) {
  struct Case {
    const char* name;
    double missKm;  // distance of the straight line from the centre
    bool hit;
  } cases[] = {
      {"through 5000 km", 5000.0, true},
      {"grazing inside", kEarthCaptureKm - 0.05, true},
      {"grazing outside", kEarthCaptureKm + 0.05, false},
      {"miss at 20000 km", 20000.0, false},
  };
  const double dt = 0.01;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImpactTracker t;
    // The first sample 30000 km out, the second past the closest point, then
    // two more so that the segment is tested by Step.
    const double half = std::sqrt(9e8 - c.missKm * c.missKm);
    StepKm(t, kT0, -half, c.missKm, 0);
    StepKm(t, kT0 + dt, half * 0.5, c.missKm, 0);
    StepKm(t, kT0 + 2 * dt, half * 2.0, c.missKm, 0);
    StepKm(t, kT0 + 3 * dt, half * 3.0, c.missKm, 0);
    t.FinishRun();
    EXPECT_EQ(t.m_bHit, c.hit ? 1 : 0);
    if (!c.hit) continue;
    EXPECT_EQ(t.m_nMode, kImpactModeClosest);
    EXPECT_NEAR(t.m_dHitDistKm, c.missKm, 1e-6);
    // The closest point lies at 2/3 of the first segment (x from -half to +half/2).
    EXPECT_NEAR(t.m_dHitJd, kT0 + dt * 2.0 / 3.0, 1e-9);
    EXPECT_NEAR(t.m_dSpeedKmS, 1.5 * half / (dt * 86400.0), 1e-5);  // km/s
  }
}

// Straight passes onto several bodies between two samples, worked out on the
// line x U + b M: entering the capture sphere of radius Rc where
// x = -sqrt(Rc^2 - b^2), or, with both samples outside, through its closest
// point x = 0 when b <= Rc. Time linear in x; the speed is the chord over the
// interval (intervals of powers of two days, exact beside JD 2.46e6).
TEST(ImpactTracker, StraightPassesOntoTheBodies) {
  struct Case {
    const char* name;
    int body;
    double captureKm;
    double bKm, xAKm, xBKm;  // miss distance, the two samples along the line
    double dtDays;
    int mode;  // 0 no impact
  } cases[] = {
      {"Earth, straight down", 2, 6478.137, 0.0, -20000.0, -3000.0, 1.0 / 128, kImpactModeCrossing},
      {"Earth, oblique", 2, 6478.137, 5000.0, -30000.0, -1000.0, 1.0 / 128, kImpactModeCrossing},
      // f = 0.06: a crossing interpolated in distance would lie at f = 0.11.
      {"Earth, entering just after the first sample", 2, 6478.137, 6000.0, -2600.0, 0.0, 1.0 / 256,
       kImpactModeCrossing},
      {"Earth, through between samples", 2, 6478.137, 5000.0, -30000.0, 20000.0, 1.0 / 128, kImpactModeClosest},
      {"Earth, through just after the first sample", 2, 6478.137, 5000.0, -5000.0, 60000.0, 1.0 / 64,
       kImpactModeClosest},
      {"Mercury, through between samples", 0, 2439.7, 2000.0, -9000.0, 6000.0, 1.0 / 256, kImpactModeClosest},
      {"Mars, grazing inside", 3, 3396.2, 3396.15, -20000.0, 20000.0, 1.0 / 64, kImpactModeClosest},
      {"Mars, grazing outside", 3, 3396.2, 3396.25, -20000.0, 20000.0, 1.0 / 64, 0},
      {"Jupiter, oblique", 4, 71492.0, 50000.0, -150000.0, -10000.0, 1.0 / 32, kImpactModeCrossing},
      {"Neptune, straight down", 7, 24764.0, 0.0, -100000.0, -20000.0, 1.0 / 32, kImpactModeCrossing},
      {"Moon, oblique", 9, 1737.4, 1000.0, -5000.0, 0.0, 1.0 / 256, kImpactModeCrossing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImpactTracker t;
    t.m_nBody = c.body;
    StepOnLine(t, kT0, c.xAKm, c.bKm);
    StepOnLine(t, kT0 + c.dtDays, c.xBKm, c.bKm);
    t.FinishRun();
    ASSERT_EQ(t.m_bHit, c.mode != 0 ? 1 : 0);
    if (c.mode == 0) continue;
    const double x = c.mode == kImpactModeCrossing ? -std::sqrt(c.captureKm * c.captureKm - c.bKm * c.bKm) : 0.0;
    const double f = (x - c.xAKm) / (c.xBKm - c.xAKm);
    EXPECT_EQ(t.m_nMode, c.mode);
    EXPECT_NEAR(t.m_dHitJd, kT0 + f * c.dtDays, 1e-9);  // two steps of the JD's last digit
    EXPECT_NEAR(t.m_dHitDistKm, c.mode == kImpactModeCrossing ? c.captureKm : c.bKm, 1e-9);
    const double speed = (c.xBKm - c.xAKm) / (c.dtDays * 86400.0);
    EXPECT_NEAR(t.m_dSpeedKmS, speed, 1e-12 * speed);
    EXPECT_EQ(t.m_dSampleInterval, c.dtDays);
    // The impact point's place: the body's sub-point of the point on the line.
    double point[3], lat, lon;
    OnLineAu(x, c.bKm, point);
    PlanetRotationSubPoint(c.body, t.m_dHitJd, point[0], point[1], point[2], lat, lon);
    EXPECT_NEAR(t.m_dLat, lat, 1e-12);
    EXPECT_NEAR(t.m_dLon, lon, 1e-12);
    // The track ends at the impact point, in degrees.
    ASSERT_FALSE(t.m_track.empty());
    const ImpactTrackPoint& last = t.m_track.back();
    EXPECT_EQ(last.jdTT, t.m_dHitJd);
    EXPECT_NEAR(last.distKm, t.m_dHitDistKm, 1e-9);
    EXPECT_NEAR(last.latDeg, lat * kDegPerRad, 1e-10);
    EXPECT_NEAR(last.lonDeg, lon * kDegPerRad, 1e-10);
  }
}

TEST(ImpactTracker, RepeatedSampleReplacesAndIsNotTestedTwice) {
  ImpactTracker t;
  StepKm(t, kT0, 20000.0, 0, 0);
  StepKm(t, kT0 + 0.01, 5000.0, 0, 0);   // a trial step inside the body...
  StepKm(t, kT0 + 0.01, 15000.0, 0, 0);  // ...recomputed outside: it replaces the sample
  StepKm(t, kT0 + 0.02, 12000.0, 0, 0);
  t.FinishRun();
  EXPECT_EQ(t.m_bHit, 0);
  EXPECT_EQ(t.m_last.jdTT, kT0 + 0.02);
  EXPECT_NEAR(t.m_prev.distAu * kKmPerAu, 15000.0, 1e-6);

  // The recomputed position replaces the trial's too: the trial's would put
  // the next segment through the centre (the recomputed ones pass 12000 and
  // 10607 km out).
  ImpactTracker moved;
  StepKm(moved, kT0, 20000.0, 0, 0);
  StepKm(moved, kT0 + 0.01, 5000.0, 0, 0);
  StepKm(moved, kT0 + 0.01, 0, 15000.0, 0);
  StepKm(moved, kT0 + 0.02, -15000.0, 0, 0);
  moved.FinishRun();
  EXPECT_EQ(moved.m_bHit, 0);

  // A step recomputed twice, the second time inside: the segment from the
  // sample before it hits, at the time and speed of that segment.
  const double dt = 1.0 / 128;
  ImpactTracker twice;
  StepKm(twice, kT0, 20000.0, 0, 0);
  StepKm(twice, kT0 + dt, 15000.0, 0, 0);
  StepKm(twice, kT0 + dt, 12000.0, 0, 0);
  StepKm(twice, kT0 + dt, 4000.0, 0, 0);
  twice.FinishRun();
  ASSERT_EQ(twice.m_bHit, 1);
  EXPECT_NEAR(twice.m_dHitJd, kT0 + dt * (20000.0 - kEarthCaptureKm) / 16000.0, 1e-9);
  EXPECT_NEAR(twice.m_dSpeedKmS, 16000.0 / (dt * 86400.0), 1e-9);
}

TEST(ImpactTracker, BackwardRunKeepsTheTrackInItsOwnOrder) {
  const double dt = 0.01;
  ImpactTracker t;
  for (int i = 0; i < 6; ++i) StepKm(t, kT0 - i * dt, 30000.0 - 4000.0 * i, 100.0, 0);
  StepKm(t, kT0 - 6 * dt, 3000.0, 100.0, 0);
  t.FinishRun();
  ASSERT_EQ(t.m_bHit, 1);
  EXPECT_EQ(t.m_nDirection, -1);
  EXPECT_GT(t.m_dSpeedKmS, 0.0);
  EXPECT_GT(t.m_dSampleInterval, 0.0);
  for (size_t i = 1; i < t.m_track.size(); ++i) EXPECT_LT(t.m_track[i].jdTT, t.m_track[i - 1].jdTT);
  std::string report;
  t.FormatReport(report);
  EXPECT_NE(report.find("※過去方向の積分中の検出です。"), std::string::npos);

  // An earlier time in a forward track replaces what follows it, and so
  // does a repeated time in either direction.
  ImpactTracker f;
  const double v[3] = {1e-4, 0, 0}, w[3] = {2e-4, 0, 0};
  for (double jd : {kT0, kT0 + 1, kT0 + 2, kT0 + 1.5}) f.AddTrackPoint(jd, v);
  ASSERT_EQ(f.m_track.size(), 3u);
  EXPECT_EQ(f.m_track.back().jdTT, kT0 + 1.5);
  for (int direction : {1, -1}) {
    SCOPED_TRACE(direction);
    ImpactTracker r;
    r.AddTrackPoint(kT0, v);
    r.AddTrackPoint(kT0 + direction, v);
    r.AddTrackPoint(kT0 + direction, w);
    ASSERT_EQ(r.m_track.size(), 2u);
    EXPECT_EQ(r.m_nDirection, direction);
    EXPECT_NEAR(r.m_track.back().distKm, 2e-4 * kKmPerAu, 1e-6);
  }
}

// The track's array holds 64 points at first and doubles when full; a point
// whose memory cannot be had is dropped and the run goes on.
TEST(ImpactTracker, TrackGrowsFromSixtyFourPointsAndDropsAPointWithoutMemory) {
  ImpactTracker t;
  const double v[3] = {1e-4, 0, 0};
  t.AddTrackPoint(kT0, v);
  EXPECT_EQ(t.m_track.capacity(), 64u);
  for (int i = 1; i < 128; ++i) t.AddTrackPoint(kT0 + i, v);
  EXPECT_EQ(t.m_track.capacity(), 128u);
  bool threw = false;
  g_failAllocations = true;
  try {
    t.AddTrackPoint(kT0 + 128, v);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  g_failAllocations = false;
  EXPECT_FALSE(threw);
  ASSERT_EQ(t.m_track.size(), 128u);
  EXPECT_EQ(t.m_track.back().jdTT, kT0 + 127);
  t.AddTrackPoint(kT0 + 129, v);
  EXPECT_EQ(t.m_track.capacity(), 256u);
  EXPECT_EQ(t.m_track.back().jdTT, kT0 + 129);
}

// The track keeps max(24 h, 24 h x R / 6378.137 km) before the hit: a day
// for the Earth, the Moon and a body index outside 0-9 (the Earth's radius),
// 11.2 days for Jupiter, 9.4 for Saturn. Points two minutes either side of
// that edge, and for a whole day one on it.
TEST(ImpactTracker, TrimKeepsTheLastDayOrMoreForLargeBodies) {
  const struct {
    int body;
    double keepDays;
  } cases[] = {{2, 1.0}, {9, 1.0}, {10, 1.0}, {4, 71492.0 / 6378.137}, {5, 60268.0 / 6378.137}};
  const double v[3] = {1e-3, 0, 0}, twoMinutes = 2.0 / 1440, hit = kT0 + 20.0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    ImpactTracker t;
    t.m_nBody = c.body;
    t.AddTrackPoint(hit - c.keepDays - twoMinutes, v);
    if (c.keepDays == 1.0) t.AddTrackPoint(hit - 1.0, v);
    t.AddTrackPoint(hit - c.keepDays + twoMinutes, v);
    t.AddTrackPoint(hit, v);
    t.m_dHitJd = hit;
    t.TrimTrack();
    ASSERT_EQ(t.m_track.size(), c.keepDays == 1.0 ? 3u : 2u);
    EXPECT_NEAR(t.m_track.front().jdTT, c.keepDays == 1.0 ? hit - 1.0 : hit - c.keepDays + twoMinutes, 1e-9);
    EXPECT_EQ(t.m_track.back().jdTT, hit);
  }
}

// The hit time once hit, else the time of the closest track point, the
// first of equals.
TEST(ImpactTracker, ClosestApproachTime) {
  ImpactTracker t;
  const double near[3] = {0, 2e-4, 0}, far[3] = {3e-4, 0, 0};
  t.AddTrackPoint(kT0, far);
  t.AddTrackPoint(kT0 + 1, near);
  t.AddTrackPoint(kT0 + 2, near);
  t.AddTrackPoint(kT0 + 3, far);
  EXPECT_EQ(t.ClosestApproachTime(), kT0 + 1);
  t.m_bHit = 1;
  t.m_dHitJd = kT0 + 3.5;
  EXPECT_EQ(t.ClosestApproachTime(), kT0 + 3.5);
}

TEST(ImpactTracker, ReportTexts) {
  ImpactTracker t;
  t.m_nBody = 4;
  t.m_bHit = 1;
  t.m_dHitJd = 2454746.614919 + 0.000754;  // 2008-10-07 02:45:29 UTC in TT
  t.m_dLat = 10.0 / 57.295779513082320876798;
  t.m_dLon = -30.0 / 57.295779513082320876798;
  t.m_dSpeedKmS = 61.234;
  t.m_dSampleInterval = 600.0 / 86400.0;
  t.m_nMode = kImpactModeCrossing;
  std::string text;
  t.FormatTimeUtc(text);
  EXPECT_EQ(text, "2008/10/ 7  2:45 UTC");
  t.FormatReport(text);
  EXPECT_EQ(text,
            "【木星衝突を検出】 2008/10/ 7  2:45 UTC\r\n"
            "  衝突点の緯度: +10.000°\r\n"
            "  衝突点の経度: -30.000° (体系III西経 30.000°W)\r\n"
            "  突入速度(木星との相対速度): 61.23 Km/s\r\n"
            "  検出方式: 閾値通過 (サンプル間隔 600.0 秒)\r\n");
  t.m_nBody = 9;
  t.m_nMode = kImpactModeClosest;
  t.FormatReport(text);
  EXPECT_NE(text.find("  衝突点の経度: -30.000°\r\n"), std::string::npos);
  EXPECT_NE(text.find("検出方式: サンプル間最接近"), std::string::npos);
  t.m_bHit = 0;
  t.FormatReport(text);
  EXPECT_EQ(text, "");

  // The minute is rounded, three seconds either side of the half minute
  // before the next hour and day (TT - UTC 65.184 s in 2008).
  const struct {
    double utcSeconds;  // of 2008-10-07
    const char* text;
  } times[] = {{2 * 3600 + 59 * 60 + 27, "2008/10/ 7  2:59 UTC"},
               {23 * 3600 + 59 * 60 + 27, "2008/10/ 7 23:59 UTC"},
               {23 * 3600 + 59 * 60 + 33, "2008/10/ 8  0:00 UTC"}};
  for (const auto& c : times) {
    t.m_dHitJd = 2454746.5 + (c.utcSeconds + 65.184) / 86400.0;
    t.FormatTimeUtc(text);
    EXPECT_EQ(text, c.text);
  }

  // Saturn's System III west longitude lies in [0, 360); a day between samples.
  t.m_bHit = 1;
  t.m_nBody = 5;
  t.m_dSampleInterval = 1.0;
  const struct {
    double lonDeg;
    const char* text;
  } longitudes[] = {{0.0, "  衝突点の経度: +0.000° (体系III西経 0.000°W)\r\n"},
                    {30.0, "  衝突点の経度: +30.000° (体系III西経 330.000°W)\r\n"},
                    {-180.0, "  衝突点の経度: -180.000° (体系III西経 180.000°W)\r\n"}};
  for (const auto& c : longitudes) {
    t.m_dLon = c.lonDeg / 57.295779513082320876798;
    t.FormatReport(text);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_NE(text.find("(サンプル間隔 86400.0 秒)"), std::string::npos) << text;
  }

  // A body index outside 0-9 has no name.
  t.m_nBody = 10;
  t.FormatReport(text);
  EXPECT_EQ(text.rfind("【?衝突を検出】", 0), 0u) << text;
}

// A set reads and writes its ten trackers only: what lies behind it in
// memory, here bytes that would read as an eleventh tracker hit at once,
// stays as it was and is not chosen.
TEST(ImpactTrackerSet, KeepsToItsTenTrackers) {
  alignas(ImpactTrackerSet) unsigned char memory[sizeof(ImpactTrackerSet) + sizeof(ImpactTracker)];
  std::memset(memory, 1, sizeof memory);
  ImpactTrackerSet* set = new (memory) ImpactTrackerSet;
  for (size_t i = sizeof(ImpactTrackerSet); i < sizeof memory; ++i) EXPECT_EQ(memory[i], 1) << i;
  EXPECT_EQ(set->AnyHit(), 0);
  EXPECT_EQ(set->FirstHitOrClosest(), 2);
  set->~ImpactTrackerSet();
}

TEST(ImpactTrackerSet, FirstHitOrClosest) {
  {
    ImpactTrackerSet set;
    EXPECT_EQ(set.AnyHit(), 0);
    EXPECT_EQ(set.FirstHitOrClosest(), 2);
    for (int i = 0; i < kBodyCount; ++i) EXPECT_EQ(set.m_trackers[i].m_nBody, i);
  }
  {
    ImpactTrackerSet set;
    set.m_trackers[9].m_bHit = 1;
    set.m_trackers[9].m_dHitJd = 10.0;
    set.m_trackers[2].m_bHit = 1;
    set.m_trackers[2].m_dHitJd = 10.0;
    EXPECT_EQ(set.AnyHit(), 1);
    EXPECT_EQ(set.FirstHitOrClosest(), 2);
    set.m_trackers[9].m_dHitJd = 9.0;
    EXPECT_EQ(set.FirstHitOrClosest(), 9);
  }
  {
    // 64000 km from the Earth is 10.03 radii, 700000 km from Jupiter 9.79.
    ImpactTrackerSet set;
    const double earth[3] = {64000.0 / kKmPerAu, 0, 0}, jupiter[3] = {700000.0 / kKmPerAu, 0, 0};
    set.m_trackers[2].AddTrackPoint(kT0, earth);
    set.m_trackers[4].AddTrackPoint(kT0, jupiter);
    EXPECT_EQ(set.FirstHitOrClosest(), 4);
    EXPECT_EQ(set.m_trackers[2].ClosestApproachTime(), kT0);
  }
  {
    // Mercury, index 0, hit first; a body tracked but not hit does not count.
    ImpactTrackerSet set;
    set.m_trackers[0].m_bHit = 1;
    set.m_trackers[0].m_dHitJd = 5.0;
    const double near[3] = {7000.0 / kKmPerAu, 0, 0};
    set.m_trackers[2].AddTrackPoint(kT0, near);
    EXPECT_EQ(set.FirstHitOrClosest(), 0);
    set.m_trackers[2].m_bHit = 1;
    set.m_trackers[2].m_dHitJd = 10.0;
    EXPECT_EQ(set.FirstHitOrClosest(), 0);
  }
  {
    // The earliest hit wins over a later one that came closer in radii: the
    // Earth struck at its capture distance (1.016 radii), the Moon later
    // passed 1000 km (0.58 radii) from its centre.
    ImpactTrackerSet set;
    const double earth[3] = {kEarthCaptureKm / kKmPerAu, 0, 0}, moon[3] = {1000.0 / kKmPerAu, 0, 0};
    set.m_trackers[2].AddTrackPoint(kT0, earth);
    set.m_trackers[2].m_bHit = 1;
    set.m_trackers[2].m_dHitJd = kT0;
    set.m_trackers[9].AddTrackPoint(kT0 + 1, moon);
    set.m_trackers[9].m_bHit = 1;
    set.m_trackers[9].m_dHitJd = kT0 + 1;
    EXPECT_EQ(set.FirstHitOrClosest(), 2);
  }
  {
    // Without hits: Mercury at 5 of its radii beats the Earth at 10; the
    // Earth and the Moon both at 8 radii: the lower index.
    ImpactTrackerSet set;
    set.m_trackers[0].m_track.push_back({0, 0, 5 * 2439.7, kT0});
    set.m_trackers[2].m_track.push_back({0, 0, 10 * 6378.137, kT0});
    EXPECT_EQ(set.FirstHitOrClosest(), 0);
    set.m_trackers[0].m_track.clear();
    set.m_trackers[9].m_track.push_back({0, 0, 8 * 1737.4, kT0});
    set.m_trackers[2].m_track.push_back({0, 0, 8 * 6378.137, kT0});
    EXPECT_EQ(set.FirstHitOrClosest(), 2);
  }
  {
    // Ending the run tests every tracker's last segment.
    ImpactTrackerSet set;
    const double a[3] = {3000.0 / kKmPerAu, 0, 0}, b[3] = {1000.0 / kKmPerAu, 0, 0};
    set.m_trackers[9].Step(kT0, 3000.0 / kKmPerAu, a);
    set.m_trackers[9].Step(kT0 + 0.01, 1000.0 / kKmPerAu, b);
    EXPECT_EQ(set.AnyHit(), 0);
    set.FinishRun();
    EXPECT_EQ(set.AnyHit(), 1);
    EXPECT_EQ(set.FirstHitOrClosest(), 9);
  }
}

// Sub-solar and apex points need the planetary file.
TEST(ImpactTracker, SubSolarAndApexPoints) {
  ImpactTracker t;
  const double v[3] = {1e-4, 0, 0};
  const double solstice = 2460482.5 + 20.0 / 24.0 + 51.0 / 1440.0;  // 2024-06-20 20:51 UTC
  t.AddTrackPoint(solstice, v);
  double lat = 1, lon = 1;
  CJplEph* saved = g_pJplEph;
  g_pJplEph = nullptr;
  for (int body : {2, 4}) {
    SCOPED_TRACE(body);
    t.m_nBody = body;
    lat = lon = 1;
    t.SubSolarPoint(lat, lon);
    EXPECT_EQ(lat, 0.0);
    EXPECT_EQ(lon, 0.0);
    lat = lon = 1;
    t.ApexSubPoint(lat, lon);
    EXPECT_EQ(lat, 0.0);
    EXPECT_EQ(lon, 0.0);
  }
  g_pJplEph = saved;

  TSR_REQUIRE_DATA(path, "de/lnxp1960p2060.405");
  CTessaruneApp& app = TheApp();
  const std::string savedDe441 = app.m_szDe441File, savedDe406 = app.m_szDe406File;
  app.m_szDe441File = path;
  app.m_szDe406File.clear();
  g_pJplEph = new CJplEph(TheApp().Paths());
  ASSERT_TRUE(g_pJplEph->IsOpen());
  t.m_nBody = 2;
  t.SubSolarPoint(lat, lon);
  // The Sun over the tropic of Cancer (declination 23.4393 degrees), as the
  // geodetic latitude of that direction.
  const double tropic = std::atan(std::tan(23.4393 / 57.29577951308232) / (0.9966471893352525 * 0.9966471893352525));
  EXPECT_NEAR(lat, tropic * 57.29577951308232, 0.005);
  t.ApexSubPoint(lat, lon);
  EXPECT_NEAR(lat, 0.0, 0.5);  // the Earth moves towards the equinox direction then
  // Jupiter: the Sun's latitude is the angle between its direction and the
  // equator, under the pole of the IAU model (267.99 deg, 64.50 deg in 2024).
  t.m_nBody = 4;
  t.SubSolarPoint(lat, lon);
  double sun[3];
  ASSERT_EQ(JplPosition(solstice, kJplSun, 5, sun), 0);
  const double T = (solstice - 2451545.0) / 36525, ra = (268.056595 - 0.006499 * T) / 57.29577951308232,
               dec = (64.495303 + 0.002413 * T) / 57.29577951308232;
  const double pole[3] = {std::cos(dec) * std::cos(ra), std::cos(dec) * std::sin(ra), std::sin(dec)};
  const double sunLat = std::asin((pole[0] * sun[0] + pole[1] * sun[1] + pole[2] * sun[2]) /
                                  std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]));
  EXPECT_NEAR(lat, sunLat * 57.29577951308232, 1e-6);
  // The apex: the body's heliocentric motion over the next 0.02 day, whose
  // direction is its velocity halfway, here a central difference of the
  // file's positions over 0.002 day. They agree to 1e-8 degrees; the
  // Earth's velocity turns 0.005 degrees in 0.005 day, Jupiter's 0.0004.
  for (int body : {2, 4}) {
    SCOPED_TRACE(body);
    t.m_nBody = body;
    t.ApexSubPoint(lat, lon);
    double before[3], after[3], motion[3], apexLat, apexLon;
    ASSERT_EQ(JplPosition(solstice + 0.009, body + 1, kJplSun, before), 0);
    ASSERT_EQ(JplPosition(solstice + 0.011, body + 1, kJplSun, after), 0);
    for (int i = 0; i < 3; ++i) motion[i] = after[i] - before[i];
    PlanetRotationSubPoint(body, solstice, motion[0], motion[1], motion[2], apexLat, apexLon);
    EXPECT_NEAR(lat, apexLat * 57.29577951308232, 5e-8);
    EXPECT_NEAR(lon, apexLon * 57.29577951308232, 5e-8);
  }
  delete g_pJplEph;
  g_pJplEph = saved;
  app.m_szDe441File = savedDe441;
  app.m_szDe406File = savedDe406;
}

}  // namespace
