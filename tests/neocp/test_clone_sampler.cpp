// The clone sampler against independent checks: the factor multiplied back,
// the sample mean and covariance of many draws, the line of variations of a
// two-parameter covariance worked out by hand, the reproducible seed, and
// the folding of the drawn elements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "neocp/clone_sampler.h"
#include "neocp/earth_screening.h"

namespace {

// A 6 x 6 covariance with mixed scales and moderate correlations (its
// correlation matrix well conditioned): D R D with R = I + 0.3 (v vᵀ - I) style terms.
void MixedCovariance(double C[9][9]) {
  const double sigma[6] = {2e-3, 4e-5, 3e-5, 1e-5, 2e-6, 5e-6};
  const double v[6] = {0.5, -0.3, 0.2, 0.4, -0.6, 0.1};
  std::memset(C, 0, sizeof(double) * 81);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      const double r = (i == j ? 1.0 : 0.0) * 0.6 + 0.4 * (i == j ? 1.0 : v[i] * v[j] / 0.5);
      C[i][j] = sigma[i] * sigma[j] * r;
    }
}

// Two parameters with correlation rho: the eigenvalue ratio of the
// correlation matrix is (1 + rho) / (1 - rho).
void TwoParameterCovariance(double C[9][9], double s1, double s2, double rho) {
  std::memset(C, 0, sizeof(double) * 81);
  C[0][0] = s1 * s1;
  C[1][1] = s2 * s2;
  C[0][1] = C[1][0] = rho * s1 * s2;
}

CloneRecord SomeOrbit() {
  CloneRecord r{};
  r.epoch = 2460000.5;
  r.T = 2459950.0;
  r.q = 0.9;
  r.e = 0.3;
  r.peri = 1.0;
  r.node = 2.0;
  r.incl = 0.05;
  r.weight = 1;
  r.plausible = 1;
  r.rms = -1;
  return r;
}

}  // namespace

TEST(CloneSampler, FactorTimesItsTransposeIsTheScaledCovariance) {
  double C[9][9];
  MixedCovariance(C);
  CloneSampler s;
  const double f = std::sqrt(0.5 * 0.5 + 0.25) / 0.5;  // σ0 = 0.5": √0.5" after the systematic term
  s.Init(C, 6, f, 1);
  EXPECT_EQ(s.cov_diag_only, 0);
  EXPECT_EQ(s.lov_mode, 0);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      double p = 0;
      for (int k = 0; k < 6; ++k) p += s.L[i][k] * s.L[j][k];
      EXPECT_NEAR(p, f * f * C[i][j], 1e-12 * std::fabs(C[i][i])) << i << "," << j;
    }
  EXPECT_NEAR(f * 0.5, std::sqrt(0.5), 1e-15);
}

TEST(CloneSampler, ManyDrawsHaveTheCovarianceAndZeroMean) {
  double C[9][9];
  MixedCovariance(C);
  CloneSampler s;
  s.Init(C, 6, 1.0, 12345);
  const int N = 40000;
  double mean[6] = {}, M[6][6] = {};
  for (int j = 1; j <= N; ++j) {
    double x[9], w;
    s.Draw(j, N, x, w);
    ASSERT_EQ(w, 1.0);
    for (int k = 6; k < 9; ++k) ASSERT_EQ(x[k], 0.0);
    for (int a = 0; a < 6; ++a) {
      mean[a] += x[a] / N;
      for (int b = 0; b < 6; ++b) M[a][b] += x[a] * x[b] / N;
    }
  }
  for (int a = 0; a < 6; ++a) {
    const double sa = std::sqrt(C[a][a]);
    EXPECT_NEAR(mean[a], 0.0, 4.0 * sa / std::sqrt(N)) << a;
    for (int b = 0; b < 6; ++b) {
      const double sb = std::sqrt(C[b][b]);
      // Sample correlations scatter by about 1/√N = 0.005.
      EXPECT_NEAR(M[a][b] / (sa * sb), C[a][b] / (sa * sb), 0.025) << a << "," << b;
    }
  }
}

TEST(CloneSampler, NormalDeviatesAreStandardAndReproducible) {
  CloneSampler a, b;
  // The default seed is the generator's standard 5489: its 10000th output is 4123659995.
  std::mt19937 ref;
  ref.discard(9999);
  CloneSampler fresh;
  fresh.generator.discard(9999);
  EXPECT_EQ(fresh.generator(), ref());
  double sum = 0, sum2 = 0, sum4 = 0;
  const int N = 200000;
  for (int i = 0; i < N; ++i) {
    const double z = a.Normal();
    ASSERT_EQ(z, b.Normal());
    sum += z;
    sum2 += z * z;
    sum4 += z * z * z * z;
  }
  EXPECT_NEAR(sum / N, 0.0, 0.01);
  EXPECT_NEAR(sum2 / N, 1.0, 0.01);
  EXPECT_NEAR(sum4 / N, 3.0, 0.05);  // the normal's fourth moment
  for (int i = 0; i < 1000; ++i) {
    const double u = a.Uniform();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
}

// The deviates of the seed of "2024 MK" with 22 observations, worked out
// apart from the library with a transcription of the generator (checked
// against its 10000th output): the same on any standard library.
TEST(CloneSampler, DeviatesOfASeedArePinned) {
  const uint32_t seed = CloneSeed("2024 MK", 22);
  EXPECT_EQ(seed, 510700903u);
  CloneSampler s;
  s.generator.seed(seed);
  EXPECT_EQ(s.Uniform(), 0.92706993619626488);
  EXPECT_EQ(s.Uniform(), 0.010779167916814436);
  s.generator.seed(seed);
  const double normals[3] = {1.4559035788966159, -0.97229945535600637, -3.4097392278187484};
  for (double z : normals) EXPECT_NEAR(s.Normal(), z, 1e-15 * std::fabs(z));
}

TEST(CloneSampler, LineOfVariationsFromRatio100) {
  const double s1 = 3e-3, s2 = 2e-6;
  const int N = 200;
  struct Case {
    double ratio;
    int lov;
  };
  for (const Case c : {Case{99.9, 0}, Case{100.0, 1}, Case{100.1, 1}}) {
    const double rho = (c.ratio - 1.0) / (c.ratio + 1.0);
    double C[9][9];
    TwoParameterCovariance(C, s1, s2, rho);
    CloneSampler s;
    s.Init(C, 2, 1.0, 7);
    SCOPED_TRACE(c.ratio);
    EXPECT_NEAR(s.lov_ratio, c.ratio, 1e-9 * c.ratio);
    ASSERT_EQ(s.lov_mode, c.lov);
    double x[9], w;
    if (!c.lov) {
      s.Draw(1, N, x, w);
      EXPECT_EQ(w, 1.0);
      continue;
    }
    // With σ1, σ2 > 0 and ρ > 0 the main axis of the correlation matrix is
    // (1, 1)/√2, so the line runs along (σ1, σ2).
    const double len = std::hypot(s1, s2);
    const double u[2] = {s1 / len, s2 / len};
    const double sigmaLov = std::sqrt(u[0] * u[0] * C[0][0] + 2 * u[0] * u[1] * C[0][1] + u[1] * u[1] * C[1][1]);
    EXPECT_NEAR(s.sigma_lov, sigmaLov, 1e-9 * sigmaLov);
    for (int j : {1, N / 2, N}) {
      s.Draw(j, N, x, w);
      const double cc = (j - 0.5) * 6.0 / N - 3.0;
      EXPECT_NEAR(w, std::exp(-cc * cc / 2.0), 1e-15);
      EXPECT_NEAR(x[0] * u[0] + x[1] * u[1], cc * sigmaLov, 1e-9 * sigmaLov) << j;
    }
    EXPECT_NEAR((0.5) * 6.0 / N - 3.0, -(3.0 - 3.0 / N), 1e-15);
  }
}

TEST(CloneSampler, NotPositiveDefiniteUsesTheDiagonal) {
  double C[9][9];
  TwoParameterCovariance(C, 1e-3, 2e-3, 1.0);
  C[0][1] = C[1][0] = 1.5 * 1e-3 * 2e-3;  // |ρ| > 1
  CloneSampler s;
  s.Init(C, 2, 2.0, 3);
  EXPECT_EQ(s.cov_diag_only, 1);
  EXPECT_NEAR(s.L[0][0], 2e-3, 1e-18);
  EXPECT_NEAR(s.L[1][1], 4e-3, 1e-18);
  EXPECT_EQ(s.L[1][0], 0.0);
}

TEST(CloneSampler, SeedFollowsDesignationAndCount) {
  // FNV-1a of the single unit 'a' is the published 0xe40c292c.
  EXPECT_EQ(CloneSeed("a", 0), 0xe40c292cu * 16777619u);
  EXPECT_EQ(CloneSeed("2008 TC3", 601), CloneSeed("2008 TC3", 601));
  EXPECT_NE(CloneSeed("2008 TC3", 601), CloneSeed("2008 TC3", 602));
  // One UTF-16 unit for a half-width kana, not its three UTF-8 bytes.
  uint32_t h = 2166136261u;
  h = (h ^ 0xFF71u) * 16777619u;
  EXPECT_EQ(CloneSeed("\xEF\xBD\xB1", 5), (h ^ 5u) * 16777619u);

  double C[9][9];
  MixedCovariance(C);
  CloneSampler a, b, c;
  a.Init(C, 6, 1.0, CloneSeed("2008 TC3", 601));
  b.Init(C, 6, 1.0, CloneSeed("2008 TC3", 601));
  c.Init(C, 6, 1.0, CloneSeed("2008 TC3", 602));
  for (int j = 1; j <= 200; ++j) {
    double xa[9], xb[9], xc[9], w;
    a.Draw(j, 200, xa, w);
    b.Draw(j, 200, xb, w);
    c.Draw(j, 200, xc, w);
    ASSERT_EQ(std::memcmp(xa, xb, sizeof xa), 0) << j;
    ASSERT_NE(xa[0], xc[0]) << j;
  }
}

TEST(CloneSampler, PerturbFoldsInclinationAndRejectsNonOrbits) {
  struct Case {
    double dIncl, dQ, dE;
    int valid;
    double incl;
    bool turned;
  };
  const double pi = M_PI;
  for (const Case c : {Case{0.01, 0, 0, 1, 0.06, false}, Case{-0.08, 0, 0, 1, 0.03, true},
                       Case{pi, 0, 0, 1, pi - 0.05, true}, Case{0, -1.0, 0, 0, 0.05, false},
                       Case{0, 0, -0.5, 0, 0.05, false}, Case{0, 0, NAN, 0, 0.05, false}}) {
    CloneRecord r = SomeOrbit();
    const double d[9] = {1.5, 0.1, 0.2, c.dIncl, c.dQ, c.dE, 0, 0, 0};
    SCOPED_TRACE(c.dIncl);
    EXPECT_EQ(PerturbCloneElements(r, d, 6), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(r.T, SomeOrbit().T + 1.5);
    EXPECT_NEAR(r.incl, c.incl, 1e-12);
    const double turn = c.turned ? pi : 0.0;
    EXPECT_NEAR(std::remainder(r.peri - (1.1 + turn), 2 * pi), 0.0, 1e-12);
    EXPECT_NEAR(std::remainder(r.node - (2.2 + turn), 2 * pi), 0.0, 1e-12);
    EXPECT_GT(r.peri, 0.0);
    EXPECT_LE(r.peri, 2 * pi);
  }
  // Only the first m parameters move.
  CloneRecord r = SomeOrbit();
  const double d[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  PerturbCloneElements(r, d, 1);
  EXPECT_EQ(r.peri, 1.0);
  EXPECT_EQ(r.q, 0.9);
}

// A covariance of m parameters moves T, ω, Ω, i, q, e, A1, A2, A3 in that
// order, the first m of them and no other.
TEST(CloneSampler, PerturbMovesTheFirstMParametersOnly) {
  const double d[9] = {0.5, 0.01, 0.02, 0.03, 0.04, 0.05, 1e-9, 2e-9, 3e-9};
  for (int m = 1; m <= 9; ++m) {
    SCOPED_TRACE(m);
    const CloneRecord base = SomeOrbit();
    CloneRecord r = base;
    ASSERT_EQ(PerturbCloneElements(r, d, m), 1);
    const double before[9] = {base.T, base.peri, base.node, base.incl, base.q, base.e, base.A1, base.A2, base.A3};
    const double after[9] = {r.T, r.peri, r.node, r.incl, r.q, r.e, r.A1, r.A2, r.A3};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(after[k], before[k] + (k < m ? d[k] : 0.0), 1e-13) << k;
  }
}
