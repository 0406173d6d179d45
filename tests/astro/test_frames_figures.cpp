// Figures of the precession to the mean equator of date that the Sun and the
// Moon of date go through, against a worked example and the J2000-start forms,
// and of the Sun's ecliptic of date far from J2000.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "astro/constants.h"
#include "astro/frames.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRadPerDeg = kPi / 180;
constexpr double kRadPerArcsec = kRadPerDeg / 3600;

void UnitVector(double raRad, double decRad, double v[3]) {
  v[0] = std::cos(decRad) * std::cos(raRad);
  v[1] = std::cos(decRad) * std::sin(raRad);
  v[2] = std::sin(decRad);
}

double AngleArcsec(const double a[3], const double b[3]) {
  const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  return std::atan2(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), dot) / kRadPerArcsec;
}

}  // namespace

// The textbook's worked example: theta Persei from its J2000 place (proper
// motion to the date applied) to the mean equator of 2028 Nov 13.19 TD,
// 2h46m11.331s +49 20' 54.54". The century of the divisor is 36525 days: one
// day more moves the place by 0.04".
TEST(FramesFigures, PrecessionToDateOfTheTextbookExample) {
  double v[3];
  UnitVector(41.054063 * kRadPerDeg, 49.227750 * kRadPerDeg, v);
  PrecessJ2000ToDate(v, 2462088.69);
  double ra, dec;
  SkyAngles(v, ra, dec);
  const double raExpected = (2 + 46 / 60.0 + 11.331 / 3600) * 15 * kRadPerDeg;
  const double decExpected = (49 + 20 / 60.0 + 54.54 / 3600) * kRadPerDeg;
  EXPECT_NEAR((ra - raExpected) * std::cos(dec) / kRadPerArcsec, 0, 0.015);
  EXPECT_NEAR((dec - decExpected) / kRadPerArcsec, 0, 0.015);
}

// An interval run backwards swaps zeta and z and turns all three angles round:
// the IAU 1976 expressions about any start epoch agree with each other to
// every digit of their coefficients, so the angles from a start before J2000
// over the interval to J2000 must be those of the J2000-start forms,
// zeta = 2306.2181 t + 0.30188 t^2 + 0.017998 t^3,
// z = 2306.2181 t + 1.09468 t^2 + 0.018203 t^3,
// theta = 2004.3109 t - 0.42665 t^2 - 0.041833 t^3 (arcseconds, t centuries),
// with t the date and the roles reversed. A unit in the last digit of an
// epoch coefficient moves them by 1e-3" over ten centuries.
TEST(FramesFigures, PrecessionAnglesOfAReversedInterval) {
  struct Case {
    double startCenturies, intervalCenturies;
  };
  const Case cases[] = {{-1, 1}, {-4, 4}, {-10, 10}, {-7, 3}, {2, -5}, {-3, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.startCenturies << " + " << c.intervalCenturies);
    double zeta, z, theta, zetaBack, zBack, thetaBack;
    PrecessionAngles(c.startCenturies, c.intervalCenturies, zeta, z, theta);
    PrecessionAngles(c.startCenturies + c.intervalCenturies, -c.intervalCenturies, zetaBack, zBack, thetaBack);
    EXPECT_NEAR((zeta + zBack) / kRadPerArcsec, 0, 1e-10);
    EXPECT_NEAR((z + zetaBack) / kRadPerArcsec, 0, 1e-10);
    EXPECT_NEAR((theta + thetaBack) / kRadPerArcsec, 0, 1e-10);
    if (c.startCenturies + c.intervalCenturies == 0) {
      const double t = c.startCenturies;
      EXPECT_NEAR(-zeta / kRadPerArcsec, 2306.2181 * t + 1.09468 * t * t + 0.018203 * t * t * t, 1e-10);
      EXPECT_NEAR(-z / kRadPerArcsec, 2306.2181 * t + 0.30188 * t * t + 0.017998 * t * t * t, 1e-10);
      EXPECT_NEAR(-theta / kRadPerArcsec, 2004.3109 * t - 0.42665 * t * t - 0.041833 * t * t * t, 1e-10);
    }
  }
}

// Before J2000 the vector goes through the angles of the interval from the
// date to J2000, turned round. Against the J2000-start forms run backwards
// the place agrees to 0.008" in 1900 and 0.06" in 1800 (the two ways part as
// the cube of the interval); the first-order rate of the interval from the
// date, or a sign kept at +1, would move it by arcseconds.
TEST(FramesFigures, PrecessionBeforeJ2000IsTheJ2000FormRunBackwards) {
  struct Case {
    double jd;
    double tolArcsec;
  };
  const Case cases[] = {
      {2415020.5, 0.02},  // 1900 Jan 0.5
      {2378496.5, 0.15},  // 1800 Jan 0.5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jd);
    const double t = (c.jd - kJdJ2000) / 36525;
    const double zeta = (2306.2181 * t + 0.30188 * t * t + 0.017998 * t * t * t) * kRadPerArcsec;
    const double z = (2306.2181 * t + 1.09468 * t * t + 0.018203 * t * t * t) * kRadPerArcsec;
    const double theta = (2004.3109 * t - 0.42665 * t * t - 0.041833 * t * t * t) * kRadPerArcsec;
    for (const double raDeg : {0.0, 90.0, 200.0, 315.0}) {
      for (const double decDeg : {-60.0, 0.0, 35.0, 89.0}) {
        double v[3];
        UnitVector(raDeg * kRadPerDeg, decDeg * kRadPerDeg, v);
        // P = R3(-z) R2(theta) R3(-zeta), written out on the right ascension
        // and declination as the textbook does.
        const double a = std::cos(decDeg * kRadPerDeg) * std::sin(raDeg * kRadPerDeg + zeta);
        const double b = std::cos(theta) * std::cos(decDeg * kRadPerDeg) * std::cos(raDeg * kRadPerDeg + zeta) -
                         std::sin(theta) * std::sin(decDeg * kRadPerDeg);
        const double cc = std::sin(theta) * std::cos(decDeg * kRadPerDeg) * std::cos(raDeg * kRadPerDeg + zeta) +
                          std::cos(theta) * std::sin(decDeg * kRadPerDeg);
        double expected[3];
        UnitVector(std::atan2(a, b) + z, std::atan2(cc, std::hypot(a, b)), expected);
        PrecessJ2000ToDate(v, c.jd);
        const double d = AngleArcsec(v, expected);
        EXPECT_LT(d, c.tolArcsec);
      }
    }
  }
}

// The geometric Sun keeps within about 1" of the ecliptic of date (the Earth's
// swing about the Earth-Moon barycentre and the planets' pull); over these
// eight months of 2964 it reaches 1.1". Nine and a half centuries from J2000
// the higher terms of the mean obliquity count: a wrong sign of the cubic one
// tilts the ecliptic by 3" and takes the Sun 4" off it.
TEST(FramesFigures, SunStaysOnTheEclipticOfDateCenturiesAway) {
  TSR_REQUIRE_DATA(path, "de/excerpts/unxp0000.406");
  JplReaderScope reader(path);
  for (double jd = 2803792.5; jd < 2804048.5; jd += 8) {
    SCOPED_TRACE(jd);
    double j2000[3], ofDate[3], lambda, beta, dist;
    GeocentricSun(jd, j2000, ofDate, lambda, beta, dist);
    ASSERT_GT(dist, 0.98);
    EXPECT_NEAR(beta / kRadPerArcsec, 0, 1.5);
  }
}
