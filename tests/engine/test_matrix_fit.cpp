// The matrix and fit routines against independent computations: factors
// multiplied back, eigenpairs put back into A v = λ v, exponential series
// with a known time constant, and UTC texts whose rounding crosses a day.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "astro/time_scales.h"
#include "engine/matrix_fit.h"

namespace {

constexpr int S = kMatrixStride;

// A symmetric positive definite n x n matrix B Bᵀ + n I from a fixed draw.
void RandomSpd(int n, unsigned seed, double* A) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  double B[S * S];
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) B[S * i + j] = u(gen);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double x = i == j ? n : 0.0;
      for (int k = 0; k < n; ++k) x += B[S * i + k] * B[S * j + k];
      A[S * i + j] = x;
    }
}

// A short arc's scaled normal matrix: eigenvalues from 3 down to 1e-13 along
// the columns of a Householder reflection H.
void NearlySingular(double* A, double lambda[6], double* H) {
  const double given[6] = {3.0, 1.5, 0.9, 0.5, 2e-9, 1e-13};
  const double u[6] = {1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 6; ++i) {
    lambda[i] = given[i];
    for (int j = 0; j < 6; ++j) H[S * i + j] = (i == j ? 1.0 : 0.0) - 2.0 * u[i] * u[j] / 91.0;
  }
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      double x = 0;
      for (int k = 0; k < 6; ++k) x += H[S * i + k] * lambda[k] * H[S * j + k];
      A[S * i + j] = x;
    }
}

}  // namespace

TEST(CholeskyDecompose, KnownFactorsAndRefusal) {
  double L[S * S];
  const double identity[S * S] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  ASSERT_EQ(CholeskyDecompose(identity, 3, L), 1);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(L[S * i + j], i == j ? 1.0 : 0.0);

  double A[S * S] = {};
  A[0] = 4, A[1] = 2, A[S] = 2, A[S + 1] = 3;
  for (double& x : L) x = 7.0;  // the upper part must be zeroed
  ASSERT_EQ(CholeskyDecompose(A, 2, L), 1);
  EXPECT_DOUBLE_EQ(L[0], 2.0);
  EXPECT_EQ(L[1], 0.0);
  EXPECT_DOUBLE_EQ(L[S], 1.0);
  EXPECT_DOUBLE_EQ(L[S + 1], std::sqrt(2.0));

  A[0] = 1, A[1] = 2, A[S] = 2, A[S + 1] = 1;  // eigenvalues 3 and -1
  EXPECT_EQ(CholeskyDecompose(A, 2, L), 0);
  A[1] = A[S] = A[S + 1] = 1;  // [[1, 1], [1, 1]]: semidefinite, the second pivot exactly 0
  EXPECT_EQ(CholeskyDecompose(A, 2, L), 0);
  A[0] = 1e-4;  // a small positive pivot is as good as any
  ASSERT_EQ(CholeskyDecompose(A, 1, L), 1);
  EXPECT_DOUBLE_EQ(L[0], 0.01);
  L[0] = 5.0;
  EXPECT_EQ(CholeskyDecompose(A, 0, L), 1);
  EXPECT_EQ(L[0], 5.0);
}

TEST(CholeskyDecompose, NineByNineMultipliesBack) {
  double A[S * S], L[S * S];
  RandomSpd(9, 42, A);
  // Only the lower triangle is read: spoil the upper one.
  double spoiled[S * S];
  for (int i = 0; i < S * S; ++i) spoiled[i] = A[i];
  for (int i = 0; i < 9; ++i)
    for (int j = i + 1; j < 9; ++j) spoiled[S * i + j] = 1e6;
  ASSERT_EQ(CholeskyDecompose(spoiled, 9, L), 1);
  double worst = 0;
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j) {
      double x = 0;
      for (int k = 0; k < 9; ++k) x += L[S * i + k] * L[S * j + k];
      worst = std::fmax(worst, std::fabs(x - A[S * i + j]) / A[S * i + i]);
      if (j > i) {
        EXPECT_EQ(L[S * i + j], 0.0);
      }
    }
  EXPECT_LT(worst, 1e-15);  // measured 1.6e-16
}

TEST(JacobiEigenSymmetric, KnownPairsInDecreasingOrder) {
  double A[S * S] = {}, values[S], V[S * S];
  A[0] = 1, A[S + 1] = 3, A[2 * S + 2] = 2;
  for (double& x : values) x = 99.0;  // what lies past n must not take part
  JacobiEigenSymmetric(A, 3, values, V);
  EXPECT_EQ(values[0], 3.0);
  EXPECT_EQ(values[1], 2.0);
  EXPECT_EQ(values[2], 1.0);
  const int unit[3] = {1, 2, 0};  // e2, e3, e1
  for (int k = 0; k < 3; ++k)
    for (int r = 0; r < 3; ++r) EXPECT_EQ(V[S * r + k], r == unit[k] ? 1.0 : 0.0);

  double B[S * S] = {};
  B[0] = 2, B[1] = 1, B[S] = 1, B[S + 1] = 2;
  JacobiEigenSymmetric(B, 2, values, V);
  EXPECT_NEAR(values[0], 3.0, 1e-15);
  EXPECT_NEAR(values[1], 1.0, 1e-15);
  const double h = std::sqrt(0.5);
  EXPECT_NEAR(std::fabs(V[0]), h, 1e-15);
  EXPECT_NEAR(V[S], V[0], 1e-15);   // (1, 1)/√2
  EXPECT_NEAR(V[S + 1], -V[1], 1e-15);  // (-1, 1)/√2
  EXPECT_NEAR(std::fabs(V[1]), h, 1e-15);
}

TEST(JacobiEigenSymmetric, PairsSatisfyTheEquationAndLeaveAUnchanged) {
  // Six elements, and the full nine with three non-gravitational parameters
  // (given rotations enough to converge), where row 8 ends the stride.
  for (const int n : {6, 9}) {
    SCOPED_TRACE(n);
    double A[S * S] = {}, values[S], V[S * S];
    RandomSpd(n, 7, A);
    double copy[S * S];
    for (int i = 0; i < S * S; ++i) copy[i] = A[i];
    JacobiEigenSymmetric(A, n, values, V, n == 9 ? 1000 : kJacobiMaxRotations);
    for (int i = 0; i < S * S; ++i) ASSERT_EQ(A[i], copy[i]);
    double trace = 0, sum = 0;
    for (int k = 0; k < n; ++k) {
      trace += A[S * k + k];
      sum += values[k];
      if (k > 0) {
        EXPECT_GE(values[k - 1], values[k]);
      }
      for (int r = 0; r < n; ++r) {
        double Av = 0;
        for (int c = 0; c < n; ++c) Av += A[S * r + c] * V[S * c + k];
        EXPECT_NEAR(Av, values[k] * V[S * r + k], 3e-14) << "pair " << k << " row " << r;  // measured 9e-15
      }
    }
    EXPECT_NEAR(sum, trace, 1e-12);
  }
}

// The choices the method fixes where the numbers leave one open: the
// rotation of equal diagonal terms is by +45 degrees (the sign of a zero θ
// is +1), equal off-diagonal magnitudes take the first in row order, equal
// eigenvalues keep their order, and an off-diagonal element counts until it
// falls below 1e-300.
TEST(JacobiEigenSymmetric, TiesSignsAndTheNegligibleBound) {
  const double h = std::sqrt(0.5);
  double values[S], V[S * S];
  {
    double A[S * S] = {};
    A[0] = 2, A[1] = 1, A[S] = 1, A[S + 1] = 2;
    JacobiEigenSymmetric(A, 2, values, V);
    // One turn by +45 degrees: (1, 1)/√2 for 3 and (1, -1)/√2 for 1.
    EXPECT_NEAR(V[0], h, 1e-15);
    EXPECT_NEAR(V[S], h, 1e-15);
    EXPECT_NEAR(V[1], h, 1e-15);
    EXPECT_NEAR(V[S + 1], -h, 1e-15);
  }
  {
    // diag(2, 1, 2): the two 2s stay in their order, e1 before e3.
    double A[S * S] = {};
    A[0] = 2, A[S + 1] = 1, A[2 * S + 2] = 2;
    JacobiEigenSymmetric(A, 3, values, V);
    const int unit[3] = {0, 2, 1};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(values[k], k < 2 ? 2.0 : 1.0) << k;
      for (int r = 0; r < 3; ++r) EXPECT_EQ(V[S * r + k], r == unit[k] ? 1.0 : 0.0) << k << r;
    }
  }
  {
    // Unit diagonal, off-diagonal 0.5 at (0, 1) and (1, 2): the first is
    // taken. One rotation turns (0, 1) by 45 degrees and leaves the diagonal
    // 0.5, 1.5, 1 and a (0, 2) term -0.5/√2 that a second rotation would take.
    double A[S * S] = {};
    A[0] = A[S + 1] = A[2 * S + 2] = 1;
    A[1] = A[S] = A[S + 2] = A[2 * S + 1] = 0.5;
    JacobiEigenSymmetric(A, 3, values, V, 1);
    EXPECT_NEAR(values[0], 1.5, 1e-15);
    EXPECT_NEAR(values[1], 1.0, 1e-15);
    EXPECT_NEAR(values[2], 0.5, 1e-15);
    const double expected[3][3] = {{h, 0, h}, {h, 0, -h}, {0, 1, 0}};  // rows; columns in value order
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(V[S * r + k], expected[r][k], 1e-15) << r << k;
  }
  {
    // [[2, 1], [1, 1]] (θ = -1/2): one rotation brings it to its eigenvalues
    // (3 ± √5)/2 and the eigenvector of the larger along (1, (√5 - 1)/2).
    double A[S * S] = {};
    A[0] = 2, A[1] = A[S] = 1, A[S + 1] = 1;
    JacobiEigenSymmetric(A, 2, values, V, 1);
    EXPECT_NEAR(values[0], (3 + std::sqrt(5.0)) / 2, 1e-15);
    EXPECT_NEAR(values[1], (3 - std::sqrt(5.0)) / 2, 1e-15);
    EXPECT_NEAR(V[S] / V[0], (std::sqrt(5.0) - 1) / 2, 1e-15);
  }
  struct Bound {
    double offDiagonal;
    bool rotated;
  } bounds[] = {{1.5e-300, true}, {1e-300, true}, {0.9e-300, false}};
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.offDiagonal);
    double A[S * S] = {};
    A[0] = A[S + 1] = 1;
    A[1] = A[S] = b.offDiagonal;
    JacobiEigenSymmetric(A, 2, values, V);
    // A rotation leaves the first vector off the axis; none leaves it exactly
    // on it. (Its angle is not held here: so close to the smallest normal
    // numbers, how a product is rounded or contracted turns it by degrees.)
    if (b.rotated) {
      EXPECT_LT(std::fabs(V[0]), 0.99);
    } else {
      EXPECT_EQ(std::fabs(V[0]), 1.0);
    }
  }
}

// Rounding brings the rotations of such a matrix to one that changes no bit
// long before the limit, and every later one would repeat it: the
// decomposition ends there on the numbers the whole count of rotations gives
// (the bits below were taken with all 1000 rotations made).
TEST(JacobiEigenSymmetric, NearlySingularSystemEndsOnTheFullCountsNumbers) {
  double A[S * S] = {}, lambda[6], H[S * S], values[S], V[S * S];
  NearlySingular(A, lambda, H);
  JacobiEigenSymmetric(A, 6, values, V, 1000);
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(values[k], lambda[k], 1e-14) << k;  // measured 6e-15 on the largest
    double along = 0;  // the cosine of the angle to H's column
    for (int r = 0; r < 6; ++r) along += V[S * r + k] * H[S * r + k];
    EXPECT_NEAR(std::fabs(along), 1.0, 1e-9) << k;
  }
  const double fullValues[6] = {0x1.800000000000dp+1, 0x1.8p+0, 0x1.cccccccccccd4p-1,
                                0x1.0000000000001p-1, 0x1.12e0be6ccf25bp-29, 0x1.c23b826b69a38p-44};
  const double fullWeakest[6] = {0x1.0e10e0e99dbafp-3, 0x1.0e10e0e99dbafp-2, 0x1.9519515e6c986p-2,
                                 0x1.0e10e0e99dbb1p-1, 0x1.51951976f186dp-1, -0x1.ab9aba864d9e4p-3};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(values[k], fullValues[k]) << k;
    EXPECT_EQ(V[S * k + 5], fullWeakest[k]) << k;
  }
}

TEST(FitErrorGrowthTime, Cases) {
  const double e = std::exp(1.0);
  struct Case {
    const char* name;
    double times[4], errors[4];
    int n;
    double expected;
  } cases[] = {
      {"e-fold of one", {0, 1, 2}, {1, e, e * e}, 3, 1.0},
      {"negative errors count by size", {0, 2, 4}, {-1, e, -e * e}, 3, 2.0},
      {"slow growth", {0, 20, 40}, {1, e, e * e}, 3, 20.0},
      {"decreasing errors", {0, 1, 2}, {4, 2, 1}, 3, 0.0},
      {"two usable points", {0, 1, 2}, {1, 0, e * e}, 3, 0.0},
      {"zero errors skipped", {0, 1, 2, 3}, {1, e, 0, e * e * e}, 4, 1.0},
      {"small errors count", {0, 1, 2}, {1e-3, 1e-3 * e, 1e-3 * e * e}, 3, 1.0},
      {"one time only", {5, 5, 5}, {1, 2, 4}, 3, 0.0},
      {"constant errors", {0, 1, 2}, {3, 3, 3}, 3, 0.0},
      // D = 6 Δt² for three times Δt apart: 1.5e-30 lies above the degenerate bound, 0.96e-30 below it.
      {"spread just above 1e-30", {0, 5e-16, 1e-15}, {1, e, e * e}, 3, 5e-16},
      {"spread just below 1e-30", {0, 4e-16, 8e-16}, {1, e, e * e}, 3, 0.0},
      {"points past n are not read", {0, 1, 2, 3}, {1, e, e * e, 1}, 3, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(FitErrorGrowthTime(c.times, c.errors, c.n), c.expected, 1e-12 * std::fmax(c.expected, 1e-12));
  }
}

TEST(FormatTtAsUtc, RoundingCarriesIntoTheNextDayMonthAndYear) {
  struct Case {
    int y, m, d;
    double secondsOfDay;
    const char* expected;
  } cases[] = {
      {2024, 1, 31, 86399.9996, "2024/2/1 0:00:00.000 UTC"},
      {2024, 12, 31, 86399.9996, "2025/1/1 0:00:00.000 UTC"},
      {2024, 2, 28, 86399.9996, "2024/2/29 0:00:00.000 UTC"},
      {2008, 10, 7, 2 * 3600 + 45 * 60 + 40.25, "2008/10/7 2:45:40.250 UTC"},
      {2024, 3, 5, 59.9990, "2024/3/5 0:00:59.999 UTC"},
      {2024, 3, 5, 59.99956, "2024/3/5 0:01:00.000 UTC"},  // 59.9995 s and more round up
  };
  for (const Case& c : cases) {
    const double utc = CalendarToJd(c.y, c.m, c.d) + c.secondsOfDay / 86400.0;
    std::string text;
    FormatTtAsUtc(DeltaT(kDeltaTUtToTt, utc), text);
    EXPECT_EQ(text, c.expected);
  }
}
