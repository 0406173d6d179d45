// The covariance of an improvement and the uncertainties shown from it, on
// normal matrices made to measure whose inverse is known in closed form:
// σ0 and its floor, each uncertainty by position in its own unit, and the
// uncertainties of a (of 1/a beyond e = 0.97), the period and the mean
// motion, checked against derivatives taken here by differences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "astro/frames.h"
#include "astro/jpl_eph.h"
#include "astro/two_body.h"
#include "determination/determination_host.h"
#include "engine/engine_parts.h"
#include "engine/improvement_covariance.h"
#include "tests/engine/test_improvement_support.h"

namespace {

constexpr double kArcsecPerRadian = 206264.80624709636;
constexpr double kDegreesPerRadian = 180.0 / M_PI;
constexpr double kGauss = 0.01720209895;  // rad/day for a = 1 AU

// The diagonal of a normal matrix in the units' ranges: T, ω, Ω, i, q, e,
// A1, A2, A3.
constexpr double kDiagonal[9] = {4e6, 1e10, 2.5e9, 1e12, 1e14, 4e12, 1e20, 1e22, 4e22};

class ImprovementCovariancePins : public ::testing::Test {
protected:
  // A diagonal normal matrix of bodies - 1 unknowns; σ0² = 47 / (100 - m).
  void Diagonal(int bodies) {
    m_state.m_nBodies = bodies;
    for (int i = 0; i < 9; ++i)
      for (int j = 0; j < 10; ++j) m_state.m_dNormal[i][j] = i == j ? kDiagonal[i] : 0.0;
    m_fit.m_dSumWeights = 50.0;
    m_fit.m_dWeightedSumSq = 47.0;
  }
  // Every figure the call writes, set to a value it never writes.
  void Stale() {
    for (double* v : {&m_fit.m_dErrT, &m_fit.m_dErrPeri, &m_fit.m_dErrNode, &m_fit.m_dErrIncl, &m_fit.m_dErrQ,
                      &m_fit.m_dErrE, &m_fit.m_dErrA1, &m_fit.m_dErrA2, &m_fit.m_dErrA3, &m_fit.m_dErrA,
                      &m_fit.m_dErrP, &m_fit.m_dErrN})
      *v = 7.0;
    for (auto& row : m_fit.m_covariance)
      for (double& v : row) v = 7.0;
    m_fit.m_bCovarianceValid = m_fit.m_bErrValid = 0;
  }
  void Compute() { ComputeImprovementCovariance(m_engine.context, m_fit, &m_state); }
  // The uncertainties in the order of the parameters.
  std::vector<double> ByPosition() const {
    return {m_fit.m_dErrT, m_fit.m_dErrPeri, m_fit.m_dErrNode, m_fit.m_dErrIncl, m_fit.m_dErrQ,
            m_fit.m_dErrE, m_fit.m_dErrA1,   m_fit.m_dErrA2,   m_fit.m_dErrA3};
  }

  CDetermination m_view;
  EngineParts& m_engine = m_view.m_session.Parts();
  IntegrationState& m_state = m_engine.context.m_state;
  FitState& m_fit = m_engine.fit;
};

// σ_j = σ0 / √N[j][j] with σ0 in radians; the angles shown in degrees, the
// others in their own units; the positions the fit does not solve are 0, in
// the uncertainties and in the 9 x 9 covariance alike.
TEST_F(ImprovementCovariancePins, EachUncertaintyByPositionInItsUnit) {
  struct Case {
    const char* name;
    int bodies;
  } cases[] = {{"e fixed", 6}, {"e free", 7}, {"A1", 8}, {"A1, A2", 9}, {"A1 to A3", 10}};
  const double unit[9] = {1.0, kDegreesPerRadian, kDegreesPerRadian, kDegreesPerRadian, 1.0, 1.0, 1.0, 1.0, 1.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Diagonal(c.bodies);
    m_state.m_dEpoch = 2460000.5;
    m_state.m_el.m_dQ = 1.2;
    m_state.m_el.m_dE = 0.4;
    Stale();
    Compute();
    const int m = c.bodies - 1;
    const double sigma0 = std::sqrt(47.0 / (100.0 - m));
    ASSERT_EQ(m_fit.m_bCovarianceValid, 1);
    ASSERT_EQ(m_fit.m_bErrValid, 1);
    EXPECT_NEAR(m_fit.m_dSigma0, sigma0, 1e-15);
    EXPECT_EQ(m_fit.m_nCovarianceSize, m);
    EXPECT_EQ(m_fit.m_dCovarianceEpoch, 2460000.5);
    const double s = sigma0 / kArcsecPerRadian;
    const std::vector<double> err = ByPosition();
    for (int j = 0; j < 9; ++j) {
      const double expected = j < m ? s / std::sqrt(kDiagonal[j]) * unit[j] : 0.0;
      EXPECT_NEAR(err[j], expected, 1e-14 * expected) << j;
      for (int k = 0; k < 9; ++k) {
        const double covariance = j == k && j < m ? s * s / kDiagonal[j] : 0.0;
        EXPECT_NEAR(m_fit.m_covariance[j][k], covariance, 1e-14 * covariance) << j << "," << k;
      }
    }
  }
}

// σ0 = √(weighted sum of squares / (2 × weight sum - m)), the divisor never
// below 1; without a positive weight sum the mean residual stands for it.
TEST_F(ImprovementCovariancePins, Sigma0AndTheFloorOfItsDivisor) {
  struct Case {
    double weights, squares, mean, sigma0;
  } cases[] = {
      {50.0, 47.0, 0.3, std::sqrt(47.0 / 94.0)},
      {3.75, 0.6, 0.3, std::sqrt(0.6 / 1.5)},  // divisor 1.5
      {3.5, 0.6, 0.3, std::sqrt(0.6)},         // divisor 1
      {3.25, 0.6, 0.3, std::sqrt(0.6)},        // divisor 0.5, taken as 1
      {0.1, 0.02, 0.3, std::sqrt(0.02)},       // one observation of the least weight
      {0.0, 0.0, 0.8, 0.8},                    // no weights: the mean residual
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weights);
    Diagonal(7);
    m_state.m_el.m_dQ = 1.2;
    m_state.m_el.m_dE = 0.4;
    m_fit.m_dSumWeights = c.weights;
    m_fit.m_dWeightedSumSq = c.squares;
    m_fit.m_dMeanResidual = c.mean;
    Stale();
    Compute();
    ASSERT_EQ(m_fit.m_bErrValid, 1);
    EXPECT_NEAR(m_fit.m_dSigma0, c.sigma0, 1e-15);
    EXPECT_NEAR(m_fit.m_dErrT, c.sigma0 / kArcsecPerRadian / std::sqrt(kDiagonal[0]), 1e-14 * m_fit.m_dErrT);
  }
}

// The uncertainty of a = q / (1 - e) through the q-e covariance (of 1/a
// beyond e = 0.97), and from it those of the period (years, P = a^1.5) and
// of the mean motion (degrees a day, n = k a^-1.5), each derivative taken
// here by central differences. q and e correlated by +0.5 or -0.5; with e
// fixed only q's variance enters.
TEST_F(ImprovementCovariancePins, SemiMajorAxisPeriodAndMeanMotion) {
  struct Case {
    double q, e, correlation;
    bool inverse;  // the uncertainty is that of 1/a
    bool fixedE;
  } cases[] = {{1.2, 0.4, 0.5, false, false}, {1.2, 0.4, -0.5, false, false}, {0.6, 0.97, 0.5, false, false},
               {0.6, 0.98, 0.5, true, false}, {0.6, 0.98, -0.5, true, false}, {2.5, 1.3, 0.5, true, false},
               {1.2, 0.4, 0.0, false, true},  {0.6, 0.98, 0.0, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "e " << c.e << ", correlation " << c.correlation << (c.fixedE ? ", fixed" : ""));
    Diagonal(c.fixedE ? 6 : 7);
    m_state.m_el.m_dQ = c.q;
    m_state.m_el.m_dE = c.e;
    const double nqe = c.correlation * std::sqrt(kDiagonal[4] * kDiagonal[5]);
    m_state.m_dNormal[4][5] = m_state.m_dNormal[5][4] = nqe;
    Stale();
    Compute();
    ASSERT_EQ(m_fit.m_bErrValid, 1);
    // The q-e block of σ0² N⁻¹ (of q alone with e fixed).
    const double s2 = 47.0 / (c.fixedE ? 95.0 : 94.0) / (kArcsecPerRadian * kArcsecPerRadian);
    const double det = kDiagonal[4] * kDiagonal[5] - nqe * nqe;
    const double cqq = c.fixedE ? s2 / kDiagonal[4] : s2 * kDiagonal[5] / det;
    const double cee = c.fixedE ? 0.0 : s2 * kDiagonal[4] / det, cqe = c.fixedE ? 0.0 : -s2 * nqe / det;
    EXPECT_NEAR(m_fit.m_covariance[4][4], cqq, 1e-14 * cqq);
    EXPECT_NEAR(m_fit.m_covariance[4][5], cqe, 1e-14 * std::fabs(cqe));
    EXPECT_NEAR(m_fit.m_covariance[5][4], cqe, 1e-14 * std::fabs(cqe));

    const std::function<double(double, double)> f = [&](double q, double e) {
      return c.inverse ? (1.0 - e) / q : q / (1.0 - e);
    };
    const double hq = 1e-6 * c.q, he = 1e-6;
    const double dq = (f(c.q + hq, c.e) - f(c.q - hq, c.e)) / (2 * hq);
    const double de = (f(c.q, c.e + he) - f(c.q, c.e - he)) / (2 * he);
    const double sigma = std::sqrt(dq * dq * cqq + 2 * dq * de * cqe + de * de * cee);
    EXPECT_NEAR(m_fit.m_dErrA, sigma, 5e-9 * sigma);
    if (c.inverse) {
      EXPECT_EQ(m_fit.m_dErrP, -1.0);
      EXPECT_EQ(m_fit.m_dErrN, -1.0);
      continue;
    }
    const double a = f(c.q, c.e), ha = 1e-6 * a;
    const double dP = (std::pow(a + ha, 1.5) - std::pow(a - ha, 1.5)) / (2 * ha);
    const double dn = (kGauss * std::pow(a + ha, -1.5) - kGauss * std::pow(a - ha, -1.5)) / (2 * ha);
    EXPECT_NEAR(m_fit.m_dErrP, dP * sigma, 5e-9 * dP * sigma);
    EXPECT_NEAR(m_fit.m_dErrN, std::fabs(dn) * sigma * kDegreesPerRadian, 5e-9 * std::fabs(dn) * sigma * kDegreesPerRadian);
  }
}

// Only a T diagonal of 0 refuses the covariance: both flags go to 0, the
// uncertainties shown keep their values and σ0 is still taken. A T as
// loosely held as 0.1 (σ(T) some 1e-5 day here) gives a covariance.
TEST_F(ImprovementCovariancePins, OnlyAZeroTDiagonalRefusesTheCovariance) {
  struct Case {
    double nTT;
    bool valid;
  } cases[] = {{0.0, false}, {0.1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nTT);
    Diagonal(7);
    m_state.m_el.m_dQ = 1.2;
    m_state.m_el.m_dE = 0.4;
    m_state.m_dNormal[0][0] = c.nTT;
    Stale();
    Compute();
    EXPECT_EQ(m_fit.m_bCovarianceValid, c.valid ? 1 : 0);
    EXPECT_EQ(m_fit.m_bErrValid, c.valid ? 1 : 0);
    EXPECT_NEAR(m_fit.m_dSigma0, std::sqrt(0.5), 1e-15);
    const double sigmaT = std::sqrt(0.5) / kArcsecPerRadian / std::sqrt(c.nTT);
    EXPECT_NEAR(m_fit.m_dErrT, c.valid ? sigmaT : 7.0, 1e-14 * m_fit.m_dErrT);
    const double sigmaI = std::sqrt(0.5) / kArcsecPerRadian / std::sqrt(kDiagonal[3]) * kDegreesPerRadian;
    EXPECT_NEAR(m_fit.m_dErrIncl, c.valid ? sigmaI : 7.0, 1e-14 * m_fit.m_dErrIncl);
  }
}

// The relative uncertainty of the distance and the sky uncertainty weeks on
// that the AI's verdicts read, for an object made to measure whose only
// uncertain element is T: moving T by dT moves the object along its orbit
// by -v dT, so the figures are the velocity's share along the line of sight
// (over the distance) and across it (over the distance, in arcseconds),
// times σ(T). To 3e-5: the differences step T by 1e-5 day, which a Julian
// day holds only to some 2e-10 day.
class PropagatedUncertaintyTest : public RealObservationTest {
protected:
  static constexpr double kT = 2459900.5, kSigmaT = 0.02;

  void SetUp() override {
    RealObservationTest::SetUp();
    if (IsSkipped()) return;
    ElementBlock& el = m_engine.context.m_state.m_el;
    el.m_dT = kT;
    el.m_dQ = 1.1;
    el.m_dE = 0.3;
    el.m_dPeri = 0.9;
    el.m_dNode = 2.1;
    el.m_dIncl = 0.25;
    // Seen at perihelion and 7, 15 and 20 days after it; the line 50 days
    // after it rejected.
    Seen({kT, kT + 7.0, kT + 15.0, kT + 20.0, kT + 50.0}, 4);
    FitState& fit = m_engine.fit;
    for (auto& row : fit.m_covariance)
      for (double& v : row) v = 0.0;
    fit.m_covariance[0][0] = kSigmaT * kSigmaT;
    fit.m_nCovarianceSize = 6;
    fit.m_bCovarianceValid = 1;
  }
  // Lines seen from the Earth's centre at the times given, the one at
  // index rejected excluded from the fit.
  void Seen(const std::vector<double>& times, int rejected) {
    DetClass* det = m_view.m_pDetClass;
    std::free(det->m_pOrbObs);
    det->m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(times.size() + 1, sizeof(ObservationRecord)));
    for (size_t i = 0; i < times.size(); ++i) {
      ObservationRecord& o = det->m_pOrbObs[i];
      o.m_dJdTt = o.m_dJdUtc = times[i];
      o.m_dWeight = 1.0;
      o.m_bRejected = static_cast<int>(i) == rejected ? 1 : 0;
      double earth[3];
      ASSERT_EQ(JplPosition(times[i], kBodyEarth + 1, kJplSun, earth), 0);
      for (int c = 0; c < 3; ++c) o.m_dSun[c] = -earth[c];
    }
    det->m_pOrbObs[times.size()].m_dJdUtc = -1.0;
    det->m_nObsCount = static_cast<int>(times.size());
  }
  // The heliocentric place and velocity of the orbit at t.
  void State(double t, double pos[3], double vel[3]) const {
    const ElementBlock& el = m_engine.context.m_state.m_el;
    double P[3], Q[3];
    OrbitOrientationVectors(el.m_dPeri, el.m_dNode, el.m_dIncl, P, Q);
    ASSERT_EQ(ElementsToState(t, el.m_dT, el.m_dQ, el.m_dE, P, Q, pos, vel), 0);
  }

  CDetermination m_view;
  EngineParts& m_engine = m_view.m_session.Parts();
};

// Measured at the used line nearest the middle of the used span, the
// first on a tie: with the rejected line counted, or without the first, it
// would be the line 15 or 20 days after perihelion.
TEST_F(PropagatedUncertaintyTest, DistanceUncertaintyIsTheRangeRateTimesSigmaT) {
  struct Case {
    std::vector<double> times;
    int rejected, middle;
  } cases[] = {{{kT, kT + 7.0, kT + 15.0, kT + 20.0, kT + 50.0}, 4, 1}, {{kT, kT + 20.0}, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.times.size());
    Seen(c.times, c.rejected);
    const ObservationRecord& middle = m_view.m_pDetClass->m_pOrbObs[c.middle];
    double pos[3], vel[3];
    State(middle.m_dJdTt, pos, vel);
    double rho[3];
    for (int k = 0; k < 3; ++k) rho[k] = pos[k] + middle.m_dSun[k];
    const double distance = std::hypot(rho[0], rho[1], rho[2]);
    const double rate = (rho[0] * vel[0] + rho[1] * vel[1] + rho[2] * vel[2]) / distance;
    const double expected = std::fabs(rate) * kSigmaT / distance;
    ASSERT_GT(expected, 1e-5);
    EXPECT_NEAR(DistanceRelativeUncertainty(m_engine.context, m_engine.fit, *m_view.m_pDetClass), expected,
                3e-5 * expected);
  }
}

// Three weeks after the last used line, from the Earth's centre.
TEST_F(PropagatedUncertaintyTest, SkyUncertaintyIsTheCrossMotionTimesSigmaT) {
  const double t = kT + 20.0 + 21.0;
  double earth[3], pos[3], vel[3];
  ASSERT_EQ(JplPosition(t, kBodyEarth + 1, kJplSun, earth), 0);
  State(t, pos, vel);
  double u[3];
  for (int c = 0; c < 3; ++c) u[c] = pos[c] - earth[c];
  const double distance = std::hypot(u[0], u[1], u[2]);
  for (double& x : u) x /= distance;
  const double along = u[0] * vel[0] + u[1] * vel[1] + u[2] * vel[2];
  const double across = std::hypot(vel[0] - along * u[0], vel[1] - along * u[1], vel[2] - along * u[2]);
  const double expected = across / distance * kSigmaT * kArcsecPerRadian;
  ASSERT_GT(expected, 1.0);
  EXPECT_NEAR(SkyUncertaintyAfterArc(m_engine.context, m_engine.fit, *m_view.m_pDetClass, 21.0), expected,
              3e-5 * expected);
}

}  // namespace
