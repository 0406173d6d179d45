// Angles of the state-to-elements conversion at their ends.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "astro/constants.h"
#include "engine/integrator/state_elements.h"

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// A state at perihelion on the equinox direction (the x axis, in the ecliptic
// and the equator alike), moving out of the ecliptic at 20 degrees: both the
// perihelion and the ascending node lie on the x axis, so the argument of
// perihelion and the node are 0 exactly. An angle is lifted into [0, 2 pi)
// only when it is negative: 0 stays 0 and does not print as a full turn.
TEST(StateElementsAngles, ZeroAnglesStayZero) {
  const double ce = std::cos(kObliquityJ2000Rad), se = std::sin(kObliquityJ2000Rad);
  const double ci = std::cos(20 * kDeg), si = std::sin(20 * kDeg);
  // The mean anomaly at perihelion is 0, not a full turn; past e = 0.97 it is -1.
  const struct {
    double e, M;
  } kCases[] = {{0.5, 0.0}, {0.975, -1.0}, {1.1, -1.0}};
  for (const auto& [e, expectedM] : kCases) {
    SCOPED_TRACE(e);
    const double q = 1.0;
    const double speed = kGaussK * std::sqrt((1.0 + e) / q);  // at perihelion
    const double position[3] = {q, 0.0, 0.0};
    // Ecliptic (0, cos i, sin i) turned to the equator.
    const double velocity[3] = {0.0, speed * (ce * ci - se * si), speed * (se * ci + ce * si)};
    OsculatingElements el{};
    ConvertStateToElements(2451545.0, position, velocity, true, el);
    EXPECT_EQ(el.peri, 0.0);
    EXPECT_EQ(el.node, 0.0);
    EXPECT_NEAR(el.incl, 20 * kDeg, 1e-12);
    EXPECT_NEAR(el.e, e, 1e-12);
    EXPECT_NEAR(el.T, 2451545.0, 1e-9);
    EXPECT_EQ(el.M, expectedM);
  }
}

// At aphelion the mean anomaly is pi exactly, and the perihelion time is the
// next one, half a period (Kepler's third law) after the state's time.
TEST(StateElementsAngles, AphelionCountsToTheNextPerihelion) {
  const double a = 2.0, e = 0.5, t = 2451545.0;
  const double r = a * (1.0 + e);
  const double speed = kGaussK * std::sqrt(2.0 / r - 1.0 / a);  // vis-viva
  const double position[3] = {r, 0.0, 0.0}, velocity[3] = {0.0, speed, 0.0};
  OsculatingElements el{};
  ConvertStateToElements(t, position, velocity, true, el);
  EXPECT_EQ(el.M, std::numbers::pi);
  const double period = 2 * std::numbers::pi * std::pow(a, 1.5) / kGaussK;
  EXPECT_NEAR(el.T, t + period / 2, 1e-6);
}

}  // namespace
