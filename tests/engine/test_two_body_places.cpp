// The places of the two-body correction's orbits computed a block of
// observations at a time: each observation's numbers are those of its own
// computation to the bit, whatever the other observations of its block take
// (more light-time passes, fewer orbits, an orbit above e 0.97 whose place
// comes from the series), and the nominal orbit is seen where the
// observer-centred two-body position of the astronomy library puts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "astro/angle_units.h"
#include "astro/frames.h"
#include "astro/two_body.h"
#include "data/observation_record.h"
#include "engine/two_body_places.h"

namespace {

constexpr double kDeg = 3.141592653589793 / 180.0;

struct Orbits {
  double nominal[6];     // T (JD TT), peri, node, incl (rad), q (AU), e
  double variations[6];
  TrialOrbitVectors P{}, Q{};
};

Orbits MakeOrbits(double q, double e, double de, double incl) {
  Orbits o{{2454400.5, 97.6 * kDeg, 274.3 * kDeg, incl * kDeg, q, e}, {1e-3, 1e-6, 1e-6, 1e-6, 1e-7, de}};
  for (int i = 0; i < kTwoBodyOrbitsMax; ++i) {
    double angles[3] = {o.nominal[1], o.nominal[2], o.nominal[3]};
    if (i >= 2 && i <= 4) angles[i - 2] += o.variations[i - 1];
    double p[3], qv[3];
    OrbitOrientationVectors(angles[0], angles[1], angles[2], p, qv);
    for (int c = 0; c < 3; ++c) o.P[c][i] = p[c], o.Q[c][i] = qv[c];
  }
  return o;
}

}  // namespace

TEST(TwoBodyPlaces, ABlockGivesEachObservationItsOwnNumbers) {
  // Observers about 1 AU from the Sun over half a year: places near
  // perihelion and far from it, close to the Earth and not.
  ObservationRecord obs[kTwoBodyPlacesBlock] = {};
  const double days[kTwoBodyPlacesBlock] = {-40.0, 0.3, 55.0, 170.0};
  for (int k = 0; k < kTwoBodyPlacesBlock; ++k) {
    const double angle = 0.0172 * days[k] + 0.4;
    obs[k].m_dJdTt = 2454400.5 + days[k];
    obs[k].m_dSun[0] = -std::cos(angle), obs[k].m_dSun[1] = -0.917 * std::sin(angle),
    obs[k].m_dSun[2] = -0.398 * std::sin(angle);
  }
  // e 0.969 with a variation of 0.002: the varied-e orbit is solved by the
  // series; at e 0.975 every orbit is; at e 0.971 all but the varied-e one,
  // which starts from the distance of the one before, also on an orbit
  // tilted 75° that takes the object above 45° of declination. The block's
  // places start as NaN, the lone ones as 0: nothing the caller's places held is read.
  const struct {
    double e, de, incl;
  } cases[] = {{0.43, 2e-3, 0.77}, {0.969, 2e-3, 0.77}, {0.975, 2e-3, 0.77}, {0.971, -2e-3, 0.77}, {0.971, -2e-3, 75.0}};
  for (const auto& [e, de, incl] : cases) {
    SCOPED_TRACE(testing::Message() << "e " << e << ", i " << incl);
    const Orbits o = MakeOrbits(1.0, e, de, incl);
    const int counts[kTwoBodyPlacesBlock] = {7, 1, 7, 6};
    TwoBodyPlaces block[kTwoBodyPlacesBlock];
    std::fill_n(&block[0].helio[0][0], kTwoBodyPlacesBlock * sizeof(TwoBodyPlaces) / sizeof(double), std::nan(""));
    int status[kTwoBodyPlacesBlock] = {-2, -2, -2, -2};
    TwoBodyOrbitPositionsOfBlock(0, kTwoBodyPlacesBlock, counts, o.nominal, o.variations, o.P, o.Q, obs, block, status);
    for (int k = 0; k < kTwoBodyPlacesBlock; ++k) {
      SCOPED_TRACE(k);
      ASSERT_EQ(status[k], 0);
      // The lone call fills its caller's one slot and writes nothing past it.
      TwoBodyPlaces slots[2] = {}, untouched;
      std::fill_n(&untouched.helio[0][0], sizeof(TwoBodyPlaces) / sizeof(double), std::nan(""));
      slots[1] = untouched;
      const TwoBodyPlaces& alone = slots[0];
      ASSERT_EQ(TwoBodyOrbitPositions(k, counts[k], o.nominal, o.variations, o.P, o.Q, obs, slots[0]), 0);
      EXPECT_EQ(std::memcmp(&slots[1], &untouched, sizeof untouched), 0);
      for (int i = 0; i < counts[k]; ++i) {
        EXPECT_EQ(std::memcmp(block[k].helio[i], alone.helio[i], sizeof alone.helio[i]), 0) << "orbit " << i;
        EXPECT_EQ(std::memcmp(block[k].geo[i], alone.geo[i], sizeof alone.geo[i]), 0) << "orbit " << i;
      }
      double P0[3], Q0[3], ra, dec, delta, r, nu;
      for (int c = 0; c < 3; ++c) P0[c] = o.P[c][0], Q0[c] = o.Q[c][0];
      ASSERT_EQ(TwoBodyGeocentricPosition(o.nominal[0], o.nominal[4], e, P0, Q0, obs[k].m_dJdTt, obs[k].m_dSun, ra,
                                          dec, delta, r, nu),
                0);
      const double* g = block[k].geo[0];
      const double gRa = std::atan2(g[1], g[0]), gDec = std::atan2(g[2], std::hypot(g[0], g[1]));
      // The two light-time iterations stop on tolerances of their own, and
      // the library's fixed-point iteration stops at a step below 1e-14,
      // which at e 0.969 (a 32 AU) leaves E some 3e-13 from the root that
      // Newton's method reaches: 10 µas at e 0.43 (measured 1e-8"), 30 µas
      // at e 0.969 (measured 1.05e-5").
      const double tolerance = e < 0.9 ? 1e-5 : 3e-5;
      EXPECT_NEAR(std::remainder(gRa - ra, 2 * 3.141592653589793) * std::cos(dec) * kArcsecPerRad, 0.0, tolerance);
      EXPECT_NEAR((gDec - dec) * kArcsecPerRad, 0.0, tolerance);
    }
  }
}
