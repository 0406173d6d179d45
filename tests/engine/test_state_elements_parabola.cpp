// The state-to-elements conversion at and next to the parabola.
#include <gtest/gtest.h>

#include <cmath>

#include "astro/constants.h"
#include "engine/integrator/state_elements.h"

namespace {

// With alpha = 2 - r w^2 (w = v / k) the semi-major axis is r / alpha, which
// a parabolic state would make infinite: below 1e-12 in size alpha is taken
// as 1e-12 with its sign, and an alpha of exactly 0 as +1e-12, so that a
// parabola comes out as the longest ellipse, never as a hyperbola. The side
// decides whether the orbit is told as elliptic or hyperbolic (e < 1 or
// e >= 1) and the sign of the 1/a shown with it.
TEST(StateElementsParabola, SemiMajorAxisNearTheParabola) {
  const double t = 2460000.5, r = 2.0;
  const struct {
    const char* name;
    double alpha;  // 2 - r w^2 of the state
    double a;      // AU
  } kCases[] = {
      {"exactly parabolic", 0.0, 2e12},
      {"just elliptic", 5e-13, 2e12},
      {"just hyperbolic", -5e-13, -2e12},
      // Past the guard r / alpha stands.
      {"elliptic past the guard", 1.5e-12, r / 1.5e-12},
      {"hyperbolic past the guard", -1.5e-12, -r / 1.5e-12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // At perihelion on the x axis, moving along y in the equator.
    const double position[3] = {r, 0.0, 0.0};
    const double velocity[3] = {0.0, kGaussK * std::sqrt((2.0 - c.alpha) / r), 0.0};
    OsculatingElements el{};
    ConvertStateToElements(t, position, velocity, true, el);
    // The state's alpha is known to some 1e-15 from the rounding of w.
    EXPECT_NEAR(el.a / c.a, 1.0, 1e-3);
    EXPECT_EQ(el.e < 1.0, c.a > 0.0);
    EXPECT_NEAR(el.q, r, 5e-12);
    EXPECT_NEAR(el.T, t, 1e-9);
  }
}

}  // namespace
