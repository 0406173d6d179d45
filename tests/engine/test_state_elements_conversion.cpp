// The state-to-elements conversion where the orbit's energy is all but zero.
#include <gtest/gtest.h>

#include <cmath>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "engine/integrator/state_elements.h"

namespace {

// A state at r AU whose speed gives r / a = 2 - r v^2 / k^2 = alpha (vis-viva
// with the Sun's GM = k^2), the velocity 50 degrees off the radius so that the
// point is neither perihelion nor aphelion. The direction vectors are exact
// unit vectors at right angles.
void StateWithAlpha(double r, double alpha, double position[3], double velocity[3])
{
  const double u[3] = {0.6, -0.48, 0.64}, n[3] = {0.8, 0.36, -0.48};
  const double speed = kGaussK * std::sqrt((2.0 - alpha) / r);
  const double c = std::cos(50.0 * kRadPerDeg), s = std::sin(50.0 * kRadPerDeg);
  for (int i = 0; i < 3; ++i) {
    position[i] = r * u[i];
    velocity[i] = speed * (c * u[i] + s * n[i]);
  }
}

} // namespace

// a = r / alpha holds down to |alpha| = 1e-12, where a is 1e12 r; below it
// alpha is held at 1e-12 with its sign, so that a stays finite and keeps telling an
// orbit that is barely bound from one that barely escapes. alpha is known to
// some 6e-16 here (the rounding of r v^2 near 2), 4 parts in 10000 of it.
TEST(StateElementsConversion, SemiMajorAxisNearTheParabolaKeepsItsSign)
{
  const double r = 1.7;
  const struct {
    double alpha, aOverR;
  } kCases[] = {
      {1.5e-12, 1.0 / 1.5e-12}, {-1.5e-12, -1.0 / 1.5e-12},  // above the floor: vis-viva's own a
      {0.5e-12, 1e12},          {-0.5e-12, -1e12},          // below it: held at r / 1e-12
  };
  for (const auto& [alpha, aOverR] : kCases) {
    SCOPED_TRACE(alpha);
    double position[3], velocity[3];
    StateWithAlpha(r, alpha, position, velocity);
    OsculatingElements el{};
    ConvertStateToElements(2451545.0, position, velocity, true, el);
    EXPECT_NEAR(el.a / r / aOverR, 1.0, 2e-3);
    // Bound below e = 1, escaping above it, whatever the floor did to a.
    if (alpha > 0) {
      EXPECT_LT(el.e, 1.0);
    } else {
      EXPECT_GT(el.e, 1.0);
    }
  }

  // A state exactly on the parabola (r = 2 AU, speed k, at right angles: r v^2
  // / k^2 = 2 with no rounding at all) counts as the widest ellipse there is,
  // alpha taken as +1e-12.
  const double position[3] = {0.0, 2.0, 0.0}, velocity[3] = {kGaussK, 0.0, 0.0};
  OsculatingElements el{};
  ConvertStateToElements(2451545.0, position, velocity, true, el);
  EXPECT_DOUBLE_EQ(el.a, 2e12);
  EXPECT_LT(el.e, 1.0);
  EXPECT_NEAR(el.q, 2.0, 1e-11);
}
