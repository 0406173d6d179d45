/*
 * Fills a table of ephemeris rows for an object on a two-body orbit. The first pass writes each
 * row's time, Sun and Moon fields. The second adds the object's place, distances, phase and
 * elongation, two magnitudes, daily motion and its separation from the Moon.
 * FillEphemerisObjectRows reads each row's m_dJdTT and m_dSunAu, so FillEphemerisSunAndMoon must
 * run first over the same rows, as ComputeEphemerisRows does. When the orbit solver fails at a
 * row, that row and all later ones are marked missing, and the count of rows already filled is
 * returned.
 */
#include "astro/ephemeris_rows.h"

#include <algorithm>
#include <cmath>

#include "astro/angle_units.h"
#include "astro/frames.h"
#include "astro/two_body.h"

namespace {

// One radian in arcminutes, about 3437.7.
constexpr double kArcminPerRad = kDegPerRad * 60.0;
constexpr double kMinTimePerDeg = 4.0;   // minutes of time per degree of right ascension
// Magnitudes brighter than -10 are reported as -10.
constexpr double kMagnitudeFloor = -10.0;
constexpr double kPhaseCoefficientK2 = 5.0;  // the nuclear slope that takes the phase term
// Added per degree of phase angle to the second magnitude, only when K2 equals 5.
constexpr double kPhaseMagPerDeg = 0.03;
// Above this eccentricity the change of place with the perihelion time is not computed.
constexpr double kVariationMaxE = 0.98;

// Angle in degrees [0, 180] from its cosine. Rounding can carry the cosine of
// a nearly flat triangle past +-1; a degenerate triangle (a zero side, 0/0)
// gives 0.
double AngleFromCosineDeg(double c) {
  c = std::max(-1.0, std::min(1.0, c));  // NaN becomes 1
  // atan2 of the sine and the cosine keeps precision near 0 and 180 degrees, where acos loses it.
  return std::atan2(std::sqrt(1.0 - c * c), c) * kDegPerRad;
}

double Magnitude(double H, double K, double deltaAu, double rAu) {
  // e.g. H 10, K 10, delta 1 AU and r 2 AU give 10 + 0 + 10 × 0.301 = 13.01.
  return H + 5.0 * std::log10(deltaAu) + K * std::log10(rAu);
}

double WithFloor(double mag) { return mag < kMagnitudeFloor ? kMagnitudeFloor : mag; }

// Right-ascension difference brought into [-pi, pi] by one turn.
double RaDifference(double ra2, double ra1) {
  double d = ra2 - ra1;
  // e.g. ra1 6.2 rad and ra2 0.1 rad give d = -6.1, below -pi, so adding 2 pi yields about 0.18,
  // the short way across 0h.
  if (d >= kPi)
    d -= 2.0 * kPi;
  else if (d <= -kPi)
    d += 2.0 * kPi;
  return d;
}

// Set before each motion computation, so a skipped or failed step leaves these columns marked
// missing.
void MarkMotionMissing(EphemerisRow& row) {
  row.m_dRaChangeMin = kEphemerisMissing;
  row.m_dDecChangeArcmin = kEphemerisMissing;
  row.m_dRateArcminPerDay = kEphemerisMissing;
  row.m_dMotionPaDeg = kEphemerisMissing;
}

void MarkObjectMissing(EphemerisRow& row) {
  // Every object column goes missing; the time, Sun and Moon fields filled earlier stay.
  row.m_dRaHours = row.m_dDecDeg = row.m_dRaRad = row.m_dDecRad = kEphemerisMissing;
  row.m_dDeltaAu = row.m_dRAu = row.m_dTrueAnomalyRad = kEphemerisMissing;
  row.m_dElongationDeg = row.m_dPhaseDeg = kEphemerisMissing;
  row.m_dM1 = row.m_dM2 = kEphemerisUnknownMagnitude;
  row.m_dMoonSeparationDeg = kEphemerisMissing;
  MarkMotionMissing(row);
}

// Sun, Moon and time fields of a row.
void FillSunAndMoon(double jdTT, EphemerisRow& row) {
  double sunOfDate[3];
  double betaRad = 0.0;
  // The J2000 vector lands in m_dSunAu, which FillEphemerisObjectRows passes to the two-body
  // solver for this row's date.
  GeocentricSun(jdTT, row.m_dSunAu, sunOfDate, row.m_dSunLongitudeRad, betaRad, row.m_dSunDistanceAu);
  row.m_dJdTT = jdTT;
  // The Sun's place of date; atan2 keeps a zero vector (no planetary file) finite.
  const double sunRa = std::atan2(sunOfDate[1], sunOfDate[0]);
  const double sunDec = std::atan2(sunOfDate[2], std::hypot(sunOfDate[0], sunOfDate[1]));
  GeocentricMoon(jdTT, row.m_dMoonRaRad, row.m_dMoonDecRad);
  double pa = 0.0, psi = 0.0;
  PositionAngleAndSeparation(sunRa, sunDec, row.m_dMoonRaRad, row.m_dMoonDecRad, pa, psi);
  // The Sun–Moon separation psi sets the lit fraction: (1 - cos psi) / 2 is 0 at psi 0 and 1 at
  // psi 180 degrees.
  row.m_dMoonIllumination = (1.0 - std::cos(psi)) / 2.0;
}

// The object's J2000 place against the Moon of date: the object goes to the
// Moon's frame first (taken as they are, the two frames put precession's
// third of a degree by 2024 into the separation).
double MoonSeparationDeg(double raRad, double decRad, const EphemerisRow& row) {
  // Unit vector of the J2000 direction, precessed to date and turned back into angles of date.
  double v[3] = {std::cos(decRad) * std::cos(raRad), std::cos(decRad) * std::sin(raRad), std::sin(decRad)};
  PrecessJ2000ToDate(v, row.m_dJdTT);
  double raOfDate = 0.0, decOfDate = 0.0, pa = 0.0, sep = 0.0;
  SkyAngles(v, raOfDate, decOfDate);
  PositionAngleAndSeparation(raOfDate, decOfDate, row.m_dMoonRaRad, row.m_dMoonDecRad, pa, sep);
  return sep * kDegPerRad;
}

}  // namespace

int ComputeEphemerisRows(int noMotion, char /*unused*/, int variation, double startJdTT, double stepDays,
                         int count, double jdT, double qAu, double e, double periRad, double nodeRad,
                         double inclRad, double H1, double H2, double K1, double K2, double /*G*/,
                         double rShiftDays, EphemerisRow* rows) {
  // Nothing is written for an empty count or null rows; the return is the number of rows that got
  // an object place.
  if (count < 1 || !rows) return 0;
  FillEphemerisSunAndMoon(startJdTT, stepDays, count, rows);
  return FillEphemerisObjectRows(noMotion, variation, count, jdT, qAu, e, periRad, nodeRad, inclRad, H1, H2, K1, K2,
                                 rShiftDays, rows);
}

void FillEphemerisSunAndMoon(double startJdTT, double stepDays, int count, EphemerisRow* rows) {
  for (int k = 0; k < count; ++k) FillSunAndMoon(startJdTT + k * stepDays, rows[k]);
}

int FillEphemerisObjectRows(int noMotion, int variation, int count, double jdT, double qAu, double e,
                            double periRad, double nodeRad, double inclRad, double H1, double H2, double K1,
                            double K2, double rShiftDays, EphemerisRow* rows) {
  if (count < 1 || !rows) return 0;
  double P[3], Q[3];
  OrbitOrientationVectors(periRad, nodeRad, inclRad, P, Q);

  // The perihelion-time variation replaces the daily RA and Dec change only when variation is 1
  // and e is at most 0.98.
  const bool variationOfT = variation == 1 && e <= kVariationMaxE;
  for (int k = 0; k < count; ++k) {
    EphemerisRow& row = rows[k];
    const double t = row.m_dJdTT;
    double ra, dec, delta, r, nu;
    if (TwoBodyGeocentricPosition(jdT, qAu, e, P, Q, t, row.m_dSunAu, ra, dec, delta, r, nu) != 0) {
      // A solver failure ends the table: this and all later rows are marked missing, and k, the
      // number of rows filled, is returned.
      for (int j = k; j < count; ++j) MarkObjectMissing(rows[j]);
      return k;
    }
    row.m_dRaRad = ra;
    row.m_dDecRad = dec;
    row.m_dDeltaAu = delta;
    row.m_dRAu = r;
    row.m_dTrueAnomalyRad = nu;
    // Radians to hours at 15 degrees per hour.
    row.m_dRaHours = ra * kDegPerRad / 15.0;
    row.m_dDecDeg = dec * kDegPerRad;

    const double R = row.m_dSunDistanceAu;
    // Law of cosines in the Sun–object–Earth triangle with sides r, delta and R: phase is the
    // angle at the object, elongation the angle at the Earth; e.g. r 1, delta 1, R sqrt(2) give
    // cosine 0, a phase of 90 degrees.
    row.m_dPhaseDeg = AngleFromCosineDeg((r * r + delta * delta - R * R) / (2.0 * r * delta));
    row.m_dElongationDeg = AngleFromCosineDeg((delta * delta + R * R - r * r) / (2.0 * delta * R));

    // An H1 of exactly 0 marks the first magnitude unknown.
    if (H1 == 0.0) {
      row.m_dM1 = kEphemerisUnknownMagnitude;
    } else {
      double rShifted = r;
      // With a shift, m1 uses the heliocentric distance at t + rShiftDays with the row's own
      // delta; a failed solution sets rShifted to -1, which marks m1 unknown.
      if (rShiftDays != 0.0) {
        double pos[3];
        if (TwoBodyStateLightTime(t + rShiftDays, jdT, qAu, e, P, Q, delta, pos, nullptr) == 0)
          rShifted = std::sqrt(pos[0] * pos[0] + pos[1] * pos[1] + pos[2] * pos[2]);
        else
          rShifted = -1.0;
      }
      row.m_dM1 = rShifted > 0.0 ? WithFloor(Magnitude(H1, K1, delta, rShifted)) : kEphemerisUnknownMagnitude;
    }
    if (H2 == 0.0) {
      row.m_dM2 = kEphemerisUnknownMagnitude;
    } else {
      double m2 = Magnitude(H2, K2, delta, r);
      // e.g. a phase angle of 40 degrees adds 1.2 magnitudes.
      if (K2 == kPhaseCoefficientK2) m2 += kPhaseMagPerDeg * row.m_dPhaseDeg;
      row.m_dM2 = WithFloor(m2);
    }

    // Cleared first, so noMotion or a failed next-day solution leaves the motion columns missing.
    MarkMotionMissing(row);
    if (!noMotion) {
      double sunNext[3], sunNextOfDate[3], lambda, beta, dist;
      // The object one day later is solved with the Sun of that day.
      GeocentricSun(t + 1.0, sunNext, sunNextOfDate, lambda, beta, dist);
      double ra1, dec1, delta1, r1, nu1;
      if (TwoBodyGeocentricPosition(jdT, qAu, e, P, Q, t + 1.0, sunNext, ra1, dec1, delta1, r1, nu1) == 0) {
        double pa = 0.0, sep = 0.0;
        PositionAngleAndSeparation(ra, dec, ra1, dec1, pa, sep);
        // e.g. a separation of 0.01 rad between the two days is about 34.4 arcmin per day.
        row.m_dRateArcminPerDay = sep * kArcminPerRad;
        row.m_dMotionPaDeg = pa * kDegPerRad;
        // RA change in minutes of time, 4 per degree; RaDifference keeps a passage through 0h from
        // reading as a full turn.
        row.m_dRaChangeMin = RaDifference(ra1, ra) * kDegPerRad * kMinTimePerDeg;
        row.m_dDecChangeArcmin = (dec1 - dec) * kArcminPerRad;
      }
      if (variationOfT) {
        double raT, decT, deltaT, rT, nuT;
        // Same date t with the perihelion time one day later: the RA and Dec change become the
        // shift per day of T, replacing the daily values while the rate and position angle stay.
        if (TwoBodyGeocentricPosition(jdT + 1.0, qAu, e, P, Q, t, row.m_dSunAu, raT, decT, deltaT, rT, nuT) == 0) {
          row.m_dRaChangeMin = RaDifference(raT, ra) * kDegPerRad * kMinTimePerDeg;
          row.m_dDecChangeArcmin = (decT - dec) * kArcminPerRad;
        } else {
          row.m_dRaChangeMin = row.m_dDecChangeArcmin = kEphemerisMissing;
        }
      }
    }

    // Computed whether or not motion is.
    row.m_dMoonSeparationDeg = MoonSeparationDeg(ra, dec, row);
  }
  return count;
}

// Angle in degrees opposite side c; e.g. sides 3, 4, 5 give cosine 0, so 90 degrees.
double TriangleAngle(double a, double b, double c) {
  return AngleFromCosineDeg((a * a + b * b - c * c) / (2.0 * a * b));
}

// Returns 0, leaving the outputs untouched, for fewer than two points or when all x are (nearly)
// equal, making the determinant d about zero.
int LinearFit(const double x[], const double y[], int n, double& intercept, double& slope, double& rms) {
  if (n < 2) return 0;
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  for (int i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  const double d = n * sxx - sx * sx;
  if (std::fabs(d) < 1e-12) return 0;
  // e.g. x {0,1,2} and y {1,3,5}: sx 3, sy 9, sxx 5, sxy 13, d 6, intercept (45 - 39) / 6 = 1,
  // slope (39 - 27) / 6 = 2.
  intercept = (sxx * sy - sxy * sx) / d;
  slope = (n * sxy - sy * sx) / d;
  double ss = 0.0;
  for (int i = 0; i < n; ++i) {
    const double res = slope * x[i] + intercept - y[i];
    ss += res * res;
  }
  // The residual mean square divides by n.
  rms = std::sqrt(ss / n);
  return 1;
}
