#pragma once
// An orbit as six perihelion elements: the value the tool windows, the
// element listings and the element conversions hand over in place of six
// loose doubles. The angles are ecliptic, mean equinox of J2000.
#include <numbers>

struct OrbitElements {
  double T = 0;     // perihelion time, JD TT
  double q = 0;     // perihelion distance, AU
  double e = 0;     // eccentricity
  double peri = 0;  // argument of perihelion, rad
  double node = 0;  // longitude of the ascending node, rad
  double incl = 0;  // inclination, rad
};

// Brings an inclination that a correction or a random draw pushed outside
// [0, π] back into it: the same orbit plane seen from its other side, so the
// node and the argument of perihelion turn by π. reduce takes an angle into
// (0, 2π]; it is the caller's own, since the libraries that fold round their
// reductions differently and each keeps its results to the bit.
template <class Reduce>
void FoldInclination(double& inclRad, double& nodeRad, double& periRad, Reduce reduce)
{
  // std::numbers here, not angle_units.h: this header reaches files that
  // keep constants of those names of their own.
  constexpr double pi = std::numbers::pi;
  const auto turn = [&]() {
    nodeRad = reduce(nodeRad + pi);
    periRad = reduce(periRad + pi);
  };
  if (inclRad < 0.0) {
    inclRad = -inclRad;
    turn();
  }
  if (inclRad > pi) {
    inclRad = 2.0 * pi - inclRad;
    turn();
  }
}
