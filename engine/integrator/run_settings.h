#pragma once
// The force model and observation range an orbit's runs keep from call to
// call: the view's switches, the loaded elements' non-gravitational model and
// the fit's Apophis range set them, every run of the integrator reads them.
// One value, so that a caller that needs other settings for a while keeps
// and puts back the whole.

// The variation amounts of the element-varied orbits (engine/variation_amounts.h).
inline constexpr int kVariationCount = 9;
// Standard amounts: the defaults and the reference of every bound on them.
inline constexpr double kStandardVariation[kVariationCount] = {
    0.001,  // T, days
    1e-5,   // argument of perihelion, rad
    1e-5,   // node, rad
    1e-5,   // inclination, rad
    1e-6,   // q, AU
    1e-6,   // e
    1e-10,  // A1, AU/day²
    1e-11,  // A2, AU/day²
    1e-11,  // A3, AU/day²
};

struct RunSettings {
  int m_nAsteroidSet = 0;         // PerturberSet 0..6
  int m_bNonGrav = 0;             // non-gravitational forces on
  int m_bNonGravA3 = 0;           // A3 used and solved
  int m_nNonGravModel = 0;        // NonGravModel 0..3
  double m_dVariation[kVariationCount] = {kStandardVariation[0], kStandardVariation[1], kStandardVariation[2],
                                         kStandardVariation[3], kStandardVariation[4], kStandardVariation[5],
                                         kStandardVariation[6], kStandardVariation[7], kStandardVariation[8]};
                                  // variation amounts: T (d), peri, node, incl (rad), q (AU), e, A1-A3 (AU/d²)
  int m_bRelativity = 1;          // solar relativistic term
  int m_bEarthJ2 = 1;             // Earth oblateness term
  int m_bApophis = 0;             // "Apophisモード"
  int m_nFirstObs = 0, m_nLastObs = 0;  // the observation range of "Apophisモード"
};
