#include "engine/two_body_places.h"

#include <algorithm>
#include <cmath>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "data/observation_record.h"

namespace {

constexpr int kMaxPasses = 10000;
constexpr int kMaxNewtonSteps = 100;
constexpr double kKeplerTolerance = 1e-14;
constexpr double kLightDistanceTolerance = 1e-10;  // AU

// One observation's orbits, one after another, as a small machine whose
// Step makes one iteration of Kepler's equation: the elliptic orbits by
// Newton's method on x - e sin(M + x), kept within the bracket of the root,
// from the root of the last light-time pass, the others through
// TwoBodyPositionForObserver at once. The fixed-point iteration
// x <- e sin(M + x) it replaced took some 45 sines a place at e 0.49, one
// waiting on the one before; Newton's method settles in a few steps of a
// sine and a cosine and converges for every e below 1 (the fixed point
// circled for ever near 0.97).
// An orbit's perihelion time, q and e, and where e <= 0.97 its semi-major
// axis, mean motion and semi-minor axis: the same at every observation, so
// taken once for a block of them (a power and a square root each).
struct OrbitShape {
  double T = 0, q = 0, e = 0, a = 0, n = 0, b = 0;
};

void TakeOrbitShapes(int count, const double* nominal, const double* variations, OrbitShape shapes[]) {
  for (int i = 0; i < count; ++i) {
    OrbitShape& s = shapes[i];
    s.T = nominal[0] + (i == 1 ? variations[0] : 0.0);
    s.q = nominal[4] + (i == 5 ? variations[4] : 0.0);
    s.e = nominal[5] + (i == 6 ? variations[5] : 0.0);
    if (s.e > 0.97) continue;
    // Orbits 1-4 vary T or an angle: orbit 0's q and e, the same numbers.
    if (i >= 1 && i <= 4) {
      s.a = shapes[0].a, s.n = shapes[0].n, s.b = shapes[0].b;
      continue;
    }
    s.a = s.q / (1.0 - s.e);
    s.n = kGaussK / std::pow(s.a, 1.5);
    s.b = s.a * std::sqrt(1.0 - s.e * s.e);
  }
}

class PlaceLane {
public:
  void Begin(const ObservationRecord& o, int count, const OrbitShape* shapes, const TrialOrbitVectors& P,
             const TrialOrbitVectors& Q, TwoBodyPlaces& out) {
    o_ = &o, count_ = count, shapes_ = shapes, P_ = &P, Q_ = &Q, out_ = &out;
    orbit_ = 0;
    l_ = 1.0;
    status_ = kRunning;
    StartOrbit();
  }
  bool Running() const { return status_ == kRunning; }
  int Status() const { return status_; }

  void Step() {
    if (KeplerNewtonStep(M_, e_, kKeplerTolerance, x_, lo_, hi_)) return EndPass();
    if (++iterations_ >= kMaxNewtonSteps) status_ = -1;
  }

private:
  static constexpr int kRunning = 1;

  void StartOrbit() {
    for (; orbit_ < count_; ++orbit_) {
      const int i = orbit_;
      const OrbitShape& shape = shapes_[i];
      T_ = shape.T;
      const double q = shape.q;
      e_ = shape.e;
      if (e_ <= 0.97) {
        a_ = shape.a;
        n_ = shape.n;
        b_ = shape.b;
        x_ = 0.0;
        pass_ = 0;
        return StartPass();
      }
      double* geo = out_->geo[i];
      if (TwoBodyPositionForObserver(i, o_->m_dJdTt, T_, q, e_, *P_, *Q_, o_->m_dSun, out_->helio[i], geo) != 0) {
        status_ = -1;
        return;
      }
      l_ = std::sqrt(geo[0] * geo[0] + geo[1] * geo[1] + geo[2] * geo[2]);
    }
    status_ = 0;
  }

  void StartPass() {
    M_ = std::remainder(n_ * (o_->m_dJdTt - kLightTimeDaysPerAu * l_ - T_), kTwoPi);
    lo_ = -e_;
    hi_ = e_;
    iterations_ = 0;
  }

  // The place of the pass's root; the next orbit once the light distance
  // settles (the distance the pass started from carries over), else the
  // next pass from the new distance.
  void EndPass() {
    const int i = orbit_;
    const double E = M_ + x_;
    const double cx = a_ * (std::cos(E) - e_), sy = b_ * std::sin(E);
    double* helio = out_->helio[i];
    double* geo = out_->geo[i];
    for (int c = 0; c < 3; ++c) {
      helio[c] = cx * (*P_)[c][i] + sy * (*Q_)[c][i];
      geo[c] = helio[c] + o_->m_dSun[c];
    }
    const double g = std::sqrt(geo[0] * geo[0] + geo[1] * geo[1] + geo[2] * geo[2]);
    if (std::fabs(g - l_) < kLightDistanceTolerance) {
      ++orbit_;
      return StartOrbit();
    }
    l_ = g;
    if (++pass_ >= kMaxPasses) {
      status_ = -1;
      return;
    }
    StartPass();
  }

  const ObservationRecord* o_ = nullptr;
  int count_ = 0;
  const OrbitShape* shapes_ = nullptr;
  const TrialOrbitVectors *P_ = nullptr, *Q_ = nullptr;
  TwoBodyPlaces* out_ = nullptr;
  int status_ = 0, orbit_ = 0, pass_ = 0;
  double l_ = 1.0;                         // light distance, AU
  double T_ = 0, e_ = 0, a_ = 0, n_ = 0, b_ = 0;  // the orbit's perihelion time, e, a, mean motion, semi-minor axis
  double M_ = 0, x_ = 0;                   // the pass's mean anomaly, E - M
  double lo_ = 0, hi_ = 0;                 // the bracket of the pass's root
  int iterations_ = 0;
};

}  // namespace

void TwoBodyOrbitPositionsOfBlock(int first, int n, const int counts[], const double nominal[6],
                                  const double variations[6], const TrialOrbitVectors& P, const TrialOrbitVectors& Q,
                                  const ObservationRecord* obs, TwoBodyPlaces places[], int status[]) {
  n = std::clamp(n, 0, kTwoBodyPlacesBlock);
  OrbitShape shapes[kTwoBodyOrbitsMax];
  int orbits = 0;
  for (int k = 0; k < n; ++k) orbits = std::max(orbits, std::min(counts[k], kTwoBodyOrbitsMax));
  TakeOrbitShapes(orbits, nominal, variations, shapes);
  PlaceLane lanes[kTwoBodyPlacesBlock];
  for (int k = 0; k < n; ++k) lanes[k].Begin(obs[first + k], counts[k], shapes, P, Q, places[k]);
  for (bool any = true; any;) {
    any = false;
    for (int k = 0; k < n; ++k)
      if (lanes[k].Running()) {
        lanes[k].Step();
        any = true;
      }
  }
  for (int k = 0; k < n; ++k) status[k] = lanes[k].Status();
}

int TwoBodyOrbitPositions(int j, int count, const double nominal[6], const double variations[6],
                          const TrialOrbitVectors& P, const TrialOrbitVectors& Q, const ObservationRecord* obs,
                          TwoBodyPlaces& places) {
  int status = 0;
  TwoBodyOrbitPositionsOfBlock(j, 1, &count, nominal, variations, P, Q, obs, &places, &status);
  return status;
}
