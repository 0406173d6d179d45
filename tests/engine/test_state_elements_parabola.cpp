// The state-to-elements conversion on ellipses next to the parabola (the
// guard on a itself is held in test_state_elements_conversion.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "astro/constants.h"
#include "engine/integrator/state_elements.h"

namespace {

// The heliocentric state at t on an ellipse with perihelion distance q,
// eccentricity e and perihelion time T, in the equator with perihelion on
// the x axis: Newton's method on Kepler's equation, from E = pi, which
// converges for every e below 1.
void EllipticState(double q, double e, double T, double t, double position[3], double velocity[3]) {
  const double a = q / (1.0 - e), k = kGaussK;
  const double M = std::remainder(k / std::pow(a, 1.5) * (t - T), 2.0 * std::numbers::pi);
  double E = M < 0.0 ? -std::numbers::pi : std::numbers::pi;
  for (int i = 0; i < 100; ++i)
    E -= (E - e * std::sin(E) - M) / (1.0 - e * std::cos(E));
  const double r = a * (1.0 - e * std::cos(E)), s = std::sqrt(1.0 - e * e);
  position[0] = a * (std::cos(E) - e);
  position[1] = a * s * std::sin(E);
  position[2] = 0.0;
  velocity[0] = -k * std::sqrt(a) * std::sin(E) / r;
  velocity[1] = k * std::sqrt(a) * s * std::cos(E) / r;
  velocity[2] = 0.0;
}

// Past e = 0.97 the perihelion time comes from the universal form of
// Kepler's equation, elliptic for every positive a: also for an ellipse as
// small as a tenth of an AU, the orbit of an object that dives into the Sun
// (perihelion inside its 0.00465 AU) within days.
TEST(StateElementsParabola, SmallNearParabolicEllipse) {
  const double t = 2460000.5;
  const struct {
    const char* name;
    double q, e, dt;  // AU, -, t - T in days
  } kCases[] = {
      {"a 0.08 AU, a day before perihelion", 0.0016, 0.98, -1.0},
      {"a 0.08 AU, two days after", 0.0016, 0.98, 2.0},
      {"a 0.05 AU, at e 0.99", 0.0005, 0.99, 0.7},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    double position[3], velocity[3];
    EllipticState(c.q, c.e, t - c.dt, t, position, velocity);
    OsculatingElements el{};
    ConvertStateToElements(t, position, velocity, true, el);
    EXPECT_NEAR(el.T, t - c.dt, 2e-9);  // a few units in the last place of the Julian day
    EXPECT_NEAR(el.q, c.q, 1e-16);
    EXPECT_NEAR(el.e, c.e, 1e-15);
    EXPECT_NEAR(el.a, c.q / (1.0 - c.e), 1e-15);
    EXPECT_EQ(el.M, -1.0);
  }
}

}  // namespace
