// The integrator's stated numbers against independent computations: the
// start-up weights as exact integrals, the weights of the first difference
// of positions through the difference tables, the backward-difference
// coefficients from their generating functions, the sphere-of-influence
// radii, the 20 days around perihelion in which grid elements are listed,
// the grid epochs a step finds, the mean motion of the end elements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "astro/constants.h"
#include "engine/engine_parts.h"
#include "engine/integrator/integration_drivers.h"
#include "engine/integrator/integration_state.h"
#include "engine/integrator/run_observer.h"
#include "engine/integrator/stormer_cowell.h"
#include "engine/run_preparation.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/engine/test_integration_support.h"

namespace {

// W(c, m) = ∫₀ᶜ (c - s) Lₘ(s) ds in exact integers, rounded once: Lₘ(s) =
// Π (s - n) / Π (m - 5 - n) over the nodes n = -5..5 other than m - 5, so
// W = Σ pₖ c^(k+2) / ((k+1)(k+2)) / Π (m - 5 - n) with pₖ the integer
// coefficients of Π (s - n). 27720 is the least common multiple of the
// (k+1)(k+2), k = 0..10; every figure stays far inside 2^53.
double ExactStartupWeight(int c, int m)
{
  std::vector<int64_t> p{1};  // coefficients of s⁰, s¹, ...
  int64_t denominator = 27720;
  for (int n = -5; n <= 5; ++n) {
    if (n == m - 5)
      continue;
    std::vector<int64_t> q(p.size() + 1, 0);
    for (size_t k = 0; k < p.size(); ++k) {
      q[k + 1] += p[k];
      q[k] -= n * p[k];
    }
    p = q;
    denominator *= m - 5 - n;
  }
  int64_t numerator = 0, power = static_cast<int64_t>(c) * c;
  for (size_t k = 0; k < p.size(); ++k, power *= c)
    numerator += p[k] * power * (27720 / static_cast<int64_t>((k + 1) * (k + 2)));
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

// Power series, coefficients of z⁰..z¹⁰.
using Series = std::vector<double>;

Series Times(const Series& a, const Series& b)
{
  Series r(a.size(), 0.0);
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; i + j < a.size(); ++j)
      r[i + j] += a[i] * b[j];
  return r;
}

Series Reciprocal(const Series& a)
{
  Series r(a.size(), 0.0);
  r[0] = 1.0 / a[0];
  for (size_t n = 1; n < a.size(); ++n) {
    double s = 0.0;
    for (size_t k = 1; k <= n; ++k)
      s += a[k] * r[n - k];
    r[n] = -s / a[0];
  }
  return r;
}

}  // namespace

// Every weight of the start-up window, both signs of c, is the exact
// integral rounded to the nearest double: a start-up from other weights
// settles on another polynomial and every result moves with it.
TEST(StormerCowellNumbers, StartupWeightsAreTheExactIntegrals)
{
  for (int c = -5; c <= 5; ++c) {
    if (c == 0)
      continue;
    for (int m = 0; m <= 10; ++m)
      EXPECT_EQ(StartupWeight(c, m), ExactStartupWeight(c, m)) << "c " << c << " m " << m;
  }
  // Row 1 begins with these figures and has this one in the middle.
  EXPECT_EQ(ExactStartupWeight(1, 0), -7.722834328737106e-05);
  EXPECT_EQ(ExactStartupWeight(1, 2), -0.00552379887666346);
  EXPECT_EQ(ExactStartupWeight(1, 5), 0.3945024776535193);
}

// The first difference of positions, x₁₀ - x₉, that the difference tables
// start from: with h = 1, no start velocity and a unit acceleration at one
// point of the window it is that point's weight W(5, m) - W(4, m), the
// difference of the two rows, to the last bit.
TEST(StormerCowellNumbers, FirstPositionDifferenceTakesTheWeightsOfRowsFiveAndFour)
{
  const double figures[kWindowPoints] = {
      -0.0019093140816231096, 0.021350519497220884, -0.10913774087602213, 0.33832038139329806,
      -0.7193825344215969,    1.4335084099927848,   0.09838720162938941,  1.7179697520843351,
      0.6048506174092112,     1.0567249149063385,   0.05931779246666399};
  for (int m = 0; m < kWindowPoints; ++m) {
    auto state = std::make_unique<IntegrationState>();
    state->m_nBodies = 1;
    state->m_dStep = 1.0;
    state->m_dAcc[m][0][0] = 1.0;
    BuildDifferenceTables(state.get());
    const double weight = ExactStartupWeight(5, m) - ExactStartupWeight(4, m);
    EXPECT_EQ(weight, figures[m]) << "m " << m;
    EXPECT_EQ(state->m_dDeltaX[0][0], weight) << "m " << m;
  }
}

// σ and ρ are the coefficients of z² / ((1 - z) log²(1 - z)) and
// (-log(1 - z) - z) / log²(1 - z). With λ(z) = -log(1 - z) / z = Σ zᵏ / (k + 1)
// the first is 1 / ((1 - z) λ²) and the second (Σ zᵏ / (k + 2)) / λ².
TEST(StormerCowellNumbers, DifferenceCoefficientsFollowTheirGeneratingFunctions)
{
  Series lambda(11), shifted(11), oneMinusZ(11, 0.0);
  for (int k = 0; k <= 10; ++k) {
    lambda[k] = 1.0 / (k + 1.0);
    shifted[k] = 1.0 / (k + 2.0);
  }
  oneMinusZ[0] = 1.0;
  oneMinusZ[1] = -1.0;
  const Series lambda2 = Times(lambda, lambda);
  const Series sigma = Reciprocal(Times(oneMinusZ, lambda2));
  const Series rho = Times(shifted, Reciprocal(lambda2));
  // The series in doubles come within 1e-14 of the exact fractions.
  for (int m = 0; m <= 10; ++m) {
    EXPECT_NEAR(StormerSigma(m), sigma[m], 4e-14 * std::fabs(sigma[m]) + 1e-16) << "sigma " << m;
    EXPECT_NEAR(VelocityRho(m), rho[m], 4e-14 * std::fabs(rho[m])) << "rho " << m;
  }
}

// The radii by body, as the Laplace test rounds them (Pluto alone, the
// Moon about the Earth): the entry into a sphere is decided on these
// figures, not on the formula.
TEST(StormerCowellNumbers, SphereOfInfluenceRadiiAreTheTabledFigures)
{
  const double radiusAu[10] = {0.000752, 0.004118, 0.00618, 0.003851, 0.322,
                               0.365,    0.346,    0.58,    0.021,    0.000443};
  for (int b = 0; b < 10; ++b)
    EXPECT_EQ(kSoiRadiusAu[b], radiusAu[b]) << "body " << b;
}

namespace {

// Counts the element blocks a run lists.
class ListingCounter : public RunObserver {
public:
  void ElementsListed(const ListedElements& block) override
  {
    (void)block;
    ++count;
  }
  int count = 0;
};

}  // namespace

// A run that is not quiet lists the 40-day grid elements only within 20
// days of a perihelion passage, on either side: a state whose perihelion is
// 19.95 days away is listed, one 20.05 days away is not.
TEST(StormerCowellNumbers, GridElementsAreListedWithinTwentyDaysOfPerihelion)
{
  const double T = 2460057.3;
  const double elements[6] = {T, 1.1, 0.6, 0.3, 1.2, 0.45};  // T, ω, Ω, i, q, e
  const double zero[6] = {};
  const struct {
    double fromPerihelion;  // t - T, days
    int listed;
  } rows[] = {{-19.95, 1}, {-20.05, 0}, {19.95, 1}, {20.05, 0}};
  for (const auto& row : rows) {
    EngineParts engine;
    ListingCounter listing;
    engine.context.m_pObserver = &listing;
    auto state = std::make_unique<IntegrationState>();
    SetupIntegrationState(engine.context, engine.fit, state.get());
    state->m_chMode = kModeImprovement;
    const double t = T + row.fromPerihelion;
    double pos[3][kColumnStride], vel[3][kColumnStride];
    ASSERT_EQ(ComputeInitialStates(t, 1, elements, zero, pos, vel), 0);
    // A step of one day with no differences: the velocity is ΔX / h.
    state->m_dStep = 1.0;
    for (int c = 0; c < 3; ++c) {
      state->Pos()[10][c][0] = pos[c][0];
      state->m_dDeltaX[c][0] = vel[c][0];
    }
    state->m_dPrevStepTime = t - 40.0;  // a grid epoch lies between
    state->m_dTime = t;
    OutputGridElements(&engine.context, state.get(), kModeImprovement);
    ASSERT_NE(state->m_dLastGridEpoch, 0.0);
    EXPECT_NEAR(state->m_dGridT, T, 1e-6);
    EXPECT_EQ(listing.count, row.listed) << "t - T = " << row.fromPerihelion;
  }
}

// The elements a run ends with carry the mean motion k / a^1.5 of their own
// a up to e = 0.97, also for a below 0.1 AU, and -1 beyond it
// (near-parabolic and hyperbolic orbits). The runs end inside their start-up
// window.
TEST(StormerCowellNumbers, EndElementsCarryTheMeanMotionUpToEccentricity097)
{
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  JplReaderScope scope(de);
  const double t0 = 2451545.0;
  const double zero[6] = {};
  const struct {
    double q, e, step;
    bool meanMotion;
  } rows[] = {{1.2, 0.965, 1.0, true}, {1.2, 0.975, 1.0, false}, {1.2, 1.3, 1.0, false}, {0.05, 0.3, 0.02, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "q " << row.q << " e " << row.e);
    const double elements[6] = {t0 + 30.0, 1.1, 0.6, 0.3, row.q, row.e};  // T, ω, Ω, i, q, e
    double pos[3][kColumnStride], vel[3][kColumnStride];
    ASSERT_EQ(ComputeInitialStates(t0, 1, elements, zero, pos, vel), 0);
    const double r[3] = {pos[0][0], pos[1][0], pos[2][0]}, v[3] = {vel[0][0], vel[1][0], vel[2][0]};
    TestRun run;
    run.Prepare(t0, r, v, t0 + 2.0 * row.step, row.step, false);
    ASSERT_EQ(run.Run(), 0) << run.engine.context.m_strMessage;
    const ElementBlock& el = run.state->m_el;
    ASSERT_EQ(el.m_dE <= 0.97, row.meanMotion) << el.m_dE;
    if (row.meanMotion)
      EXPECT_DOUBLE_EQ(el.m_dN, kGaussK / std::pow(el.m_dA, 1.5)) << "a " << el.m_dA;
    else
      EXPECT_EQ(el.m_dN, -1.0);
  }
}

// A grid epoch g counts for a step from p to t when min(p, t) < g <=
// max(p, t): a forward step that ends on it finds it, one that starts on it
// (the run's first point may lie on one) does not; a backward step finds it
// when it starts on it; a step to the time it started from finds none.
TEST(StormerCowellNumbers, GridEpochIsOneThatAStepPassesOrEndsOn)
{
  const double g = 2460040.5;  // 40n + 0.5
  const struct {
    std::vector<double> times;
    std::vector<double> logged;
  } rows[] = {{{g - 1.0, g}, {g}},
              {{g, g + 1.0}, {}},
              {{g + 1.0, g}, {}},
              {{g + 1.0, g, g - 1.0}, {g}},
              {{g - 1.0, g - 1.0}, {}}};
  for (const auto& row : rows) {
    EngineParts engine;
    engine.busy.m_bAutoRunning = engine.fit.m_bAutoStop = 1;  // quiet: the log alone
    std::vector<double> entries(7 * 4);
    ElementLog log{entries.data(), 0, 4};
    auto state = std::make_unique<IntegrationState>();
    SetupIntegrationState(engine.context, engine.fit, state.get());
    state->m_chMode = kModeImprovement;
    state->m_pElementLog = &log;
    state->m_dStep = 1.0;
    for (int c = 0; c < 3; ++c) {
      state->Pos()[10][c][0] = kBeltR[c];
      state->m_dDeltaX[c][0] = kBeltV[c];
    }
    for (const double t : row.times) {
      state->m_dTime = t;
      OutputGridElements(&engine.context, state.get(), kModeImprovement);
    }
    std::vector<double> logged;
    for (int i = 0; i < log.m_nCount; ++i)
      logged.push_back(entries[7 * i]);
    EXPECT_EQ(logged, row.logged) << "from g + " << row.times[0] - g << " to g + " << row.times[1] - g;
  }
}

// The window's weights at a point fill the eleven entries of each array the
// caller gives and nothing past them.
TEST(StormerCowellNumbers, WindowWeightsFillElevenEntries)
{
  constexpr double kUntouched = -12345.0;
  double w[kWindowPoints + 1], wv[kWindowPoints + 1];
  w[kWindowPoints] = wv[kWindowPoints] = kUntouched;
  StartupWindowWeights(2.5, w, wv);
  EXPECT_EQ(w[kWindowPoints], kUntouched);
  EXPECT_EQ(wv[kWindowPoints], kUntouched);
}
