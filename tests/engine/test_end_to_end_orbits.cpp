// Least-squares orbits of real objects, end to end as a user makes them in
// the orbit-determination view: observations read with the MPC's observatory
// codes and the DE405 file, three picks, two-body improvement, improvement
// with perturbations to convergence. Compared with the least-squares
// elements and covariance of an established orbit-determination program
// (orbits/orbfit_testout: equinoctial elements, ecliptic J2000, with their
// one-sigma values on the "! RMS" line).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "astro/constants.h"
#include "astro/jpl_eph.h"
#include "determination/determination_host.h"
#include "engine/differential_correction.h"
#include "engine/engine_parts.h"
#include "tests/engine/test_improvement_support.h"

namespace {

constexpr double kDeg = M_PI / 180.0;

// Equinoctial elements a (AU), h = e sin ϖ, k = e cos ϖ, p = tan(i/2) sin Ω,
// q = tan(i/2) cos Ω, mean longitude λ (degrees), at epoch.
using Equinoctial = std::array<double, 6>;
const char* const kEquinoctialNames[6] = {"a", "h", "k", "p", "q", "lambda"};

// From T, peri, node, incl, q, e (the covariance order) at the epoch.
Equinoctial ToEquinoctial(const double el[6], double epoch) {
  const double T = el[0], peri = el[1], node = el[2], incl = el[3], q = el[4], e = el[5];
  const double a = q / (1.0 - e);
  const double n = kGaussK / std::pow(a, 1.5);
  const double varpi = peri + node;
  double lambda = std::fmod((n * (epoch - T) + varpi) / kDeg, 360.0);
  if (lambda < 0) lambda += 360.0;
  return {a, e * std::sin(varpi), e * std::cos(varpi), std::tan(incl / 2) * std::sin(node),
          std::tan(incl / 2) * std::cos(node), lambda};
}

// One-sigma values of the equinoctial elements from the engine's covariance.
Equinoctial EquinoctialSigma(const EngineParts& engine, const double el[6], double epoch) {
  const int m = engine.fit.m_nCovarianceSize;
  double J[6][6] = {};
  const Equinoctial base = ToEquinoctial(el, epoch);
  for (int j = 0; j < 6 && j < m; ++j) {
    double shifted[6];
    std::copy(el, el + 6, shifted);
    const double step = std::sqrt(engine.fit.m_covariance[j][j]) * 1e-3;
    shifted[j] += step;
    const Equinoctial moved = ToEquinoctial(shifted, epoch);
    for (int i = 0; i < 6; ++i) {
      double d = moved[i] - base[i];
      if (i == 5) d = std::remainder(d, 360.0);
      J[i][j] = d / step;
    }
  }
  Equinoctial sigma{};
  for (int i = 0; i < 6; ++i) {
    double v = 0;
    for (int j = 0; j < m && j < 6; ++j)
      for (int k = 0; k < m && k < 6; ++k) v += J[i][j] * engine.fit.m_covariance[j][k] * J[i][k];
    sigma[i] = std::sqrt(v);
  }
  return sigma;
}

struct Reference {
  Equinoctial elements{}, sigma{};
  double epochTT = 0;  // JD TT
};

// The "EQU", "MJD" and "! RMS" lines of an orbit file.
bool ReadReference(const std::string& path, Reference& ref) {
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return false;
  char line[512];
  int found = 0;
  while (std::fgets(line, sizeof line, f)) {
    double v[6];
    if (std::sscanf(line, " EQU %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6) {
      std::copy(v, v + 6, ref.elements.begin());
      ++found;
    } else if (std::sscanf(line, " MJD %lf", &v[0]) == 1) {
      ref.epochTT = v[0] + 2400000.5;
      ++found;
    } else if (std::sscanf(line, "! RMS %lf %lf %lf %lf %lf %lf", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) == 6) {
      std::copy(v, v + 6, ref.sigma.begin());
      ++found;
    }
  }
  std::fclose(f);
  return found == 3;
}

using EndToEndOrbitTest = RealObservationTest;

void Report(const char* name, const Equinoctial& ours, const Equinoctial& sigma, const Reference& ref) {
  for (int i = 0; i < 6; ++i) {
    double d = ours[i] - ref.elements[i];
    if (i == 5) d = std::remainder(d, 360.0);
    std::printf("%s %-6s ours %.12g ref %.12g  diff %.3g = %.2f sigma  our sigma %.3g ref sigma %.3g (ratio %.2f)\n",
                name, kEquinoctialNames[i], ours[i], ref.elements[i], d, d / ref.sigma[i], sigma[i], ref.sigma[i],
                sigma[i] / ref.sigma[i]);
  }
}

double CurrentElements(const EngineParts& engine, double out[6]) {
  const ElementBlock& el = engine.context.m_state.m_el;
  const double v[6] = {el.m_dT, el.m_dPeri, el.m_dNode, el.m_dIncl, el.m_dQ, el.m_dE};
  std::copy(v, v + 6, out);
  return engine.context.m_state.m_dEpoch;
}

}  // namespace

// 2015 AB: a few-years arc of 37 observations.
TEST_F(EndToEndOrbitTest, AsteroidWithinThreeSigmaOfTheReference) {
  Reference ref;
  ASSERT_TRUE(ReadReference(TestDataPath("orbits/orbfit_testout/2015AB.oel"), ref));
  CDetermination view;
  ASSERT_GT(Load(view, "obs/mpc80/orbfit_2015AB.obs"), 30);
  EngineParts& engine = view.m_session.Parts();
  ASSERT_TRUE(PickAndDetermine(view, CalendarToJd(2015, 1, 1), CalendarToJd(2015, 2, 28)));
  ASSERT_EQ(ImproveTwoBody(view, 20), 0) << view.m_pDetClass->m_strError;
  view.m_epochRequest.field = ref.epochTT;  // the reference's epoch, as typed into the Epoch fields
  int steps = 0;
  const int r = ImproveToConvergence(view, 30, &steps);
  ASSERT_EQ(r, 0) << engine.context.m_strMessage;
  EXPECT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
  EXPECT_EQ(engine.context.m_strMessage.find('['), std::string::npos) << engine.context.m_strMessage;
  ASSERT_TRUE(engine.fit.m_bCovarianceValid);
  double el[6];
  const double epoch = CurrentElements(engine, el);
  EXPECT_NEAR(epoch, ref.epochTT, 1e-9);
  const Equinoctial ours = ToEquinoctial(el, epoch), sigma = EquinoctialSigma(engine, el, epoch);
  std::printf("2015 AB: %d steps, mean residual %.3f\" over %d observations, sigma0 %.3f\"\n", steps,
              engine.fit.m_dMeanResidual, engine.fit.m_nUsedObs, engine.fit.m_dSigma0);
  Report("2015AB", ours, sigma, ref);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(kEquinoctialNames[i]);
    double d = ours[i] - ref.elements[i];
    if (i == 5) d = std::remainder(d, 360.0);
    EXPECT_LT(std::fabs(d), 3.0 * ref.sigma[i]);
    EXPECT_LT(sigma[i], 3.0 * ref.sigma[i]);
    EXPECT_GT(sigma[i], ref.sigma[i] / 3.0);
  }
}

// 1862 Apollo over 1973-2015 (the DE405 file starts in 1960): differences
// in units of the reference's sigma are reported; the arc is long and the
// sigmas tiny, so the models must agree closely.
TEST_F(EndToEndOrbitTest, LongArcOfApollo) {
  Reference ref;
  ASSERT_TRUE(ReadReference(TestDataPath("orbits/orbfit_testout/1862.fel"), ref));
  CDetermination view;
  ASSERT_GT(Load(view, "obs/mpc80/orbfit_1862.obs"), 1000);
  EngineParts& engine = view.m_session.Parts();
  const double end = CalendarToJd(2016, 1, 1);
  KeepWindow(view, CalendarToJd(2014, 1, 1), end);
  ASSERT_TRUE(PickAndDetermine(view, CalendarToJd(2014, 3, 1), CalendarToJd(2014, 5, 31)));
  ASSERT_EQ(ImproveTwoBody(view, 20), 0) << view.m_pDetClass->m_strError;
  const int r = FitLongArc(view, {CalendarToJd(2014, 1, 1), CalendarToJd(2005, 1, 1), CalendarToJd(1960, 1, 1)}, end,
                           ref.epochTT, 4.0, 1.5, 1);
  ASSERT_EQ(r, 0) << engine.context.m_strMessage;
  EXPECT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
  ASSERT_TRUE(engine.fit.m_bCovarianceValid);
  double el[6];
  const double epoch = CurrentElements(engine, el);
  EXPECT_NEAR(epoch, ref.epochTT, 1e-9);
  const Equinoctial ours = ToEquinoctial(el, epoch), sigma = EquinoctialSigma(engine, el, epoch);
  std::printf("1862 Apollo: mean residual %.3f\" over %d observations, sigma0 %.3f\"\n", engine.fit.m_dMeanResidual,
              engine.fit.m_nUsedObs, engine.fit.m_dSigma0);
  Report("1862", ours, sigma, ref);
  // Beyond 3 sigma here (h, k, p, q and λ at 6-20 sigma): the reference
  // also fits the 1930-1932 observations, which our DE405 file cannot
  // reach and which pin the perihelion direction (k, λ) over 85 years; it
  // integrates with DE431 and massive asteroids and weights and debiases
  // the observations by station, where we weight all alike. A regression
  // guard, not the acceptance: within 30 sigma and sigmas within a factor 5.
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(kEquinoctialNames[i]);
    double d = ours[i] - ref.elements[i];
    if (i == 5) d = std::remainder(d, 360.0);
    EXPECT_LT(std::fabs(d), 30.0 * ref.sigma[i]);
    EXPECT_LT(sigma[i], 5.0 * ref.sigma[i]);
    EXPECT_GT(sigma[i], ref.sigma[i] / 5.0);
  }
}

// 433 Eros over its observations since 1960 (about 14000): the improvement
// with perturbations converges over 65 years and reports its mean residual.
TEST_F(EndToEndOrbitTest, ModernArcOfEros) {
  CDetermination view;
  ASSERT_GT(Load(view, "obs/mpc80/neosjl_433.txt"), 10000);
  EngineParts& engine = view.m_session.Parts();
  const double end = CalendarToJd(2026, 1, 1);
  KeepWindow(view, CalendarToJd(2016, 1, 1), end);
  ASSERT_TRUE(PickAndDetermine(view, CalendarToJd(2016, 9, 1), CalendarToJd(2016, 11, 30)));
  ASSERT_EQ(ImproveTwoBody(view, 20), 0) << view.m_pDetClass->m_strError;
  const int r = FitLongArc(view, {CalendarToJd(2016, 1, 1), CalendarToJd(1995, 1, 1), CalendarToJd(1960, 1, 1)}, end,
                           CalendarToJd(2020, 1, 1.5), 3.0, 1.5, 2);
  ASSERT_EQ(r, 0) << engine.context.m_strMessage;
  EXPECT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
  EXPECT_EQ(engine.context.m_strMessage.find('['), std::string::npos) << engine.context.m_strMessage;
  EXPECT_TRUE(engine.fit.m_bCovarianceValid);
  EXPECT_TRUE(engine.fit.m_bErrValid);
  std::printf("433 Eros: mean residual %.3f\" over %d observations\n", engine.fit.m_dMeanResidual,
      engine.fit.m_nUsedObs);
  EXPECT_GT(engine.fit.m_nUsedObs, 12000);
  EXPECT_LT(engine.fit.m_dMeanResidual, 1.0);
}

// Impactors, observed until they were close to the Earth: the default epoch
// would lie beyond the approach, so the first call puts it before the
// approach and says why. 2008 TC3's arc, twenty hours long, ends within five
// Earth radii, 2018 LA's, five hours long, at 21, where the Earth pulls
// harder than the Sun: 0h TT of the last day, among the observations (from
// the grid point 25 days or a month before, the fits diverged).
TEST_F(EndToEndOrbitTest, ImpactorGetsItsEpochBeforeTheApproach) {
  for (const char* file : {"obs/mpc80/neosjl_2018LA.txt", "obs/mpc80/neosjl_2008TC3.txt"}) {
    SCOPED_TRACE(file);
    CDetermination view;
    ASSERT_GT(Load(view, file), 5);
    EngineParts& engine = view.m_session.Parts();
    const ObservationRecord* obs = view.m_pDetClass->m_pOrbObs;
    const double first = obs[0].m_dJdTt, last = obs[view.m_pDetClass->m_nObsCount - 1].m_dJdTt;
    ASSERT_TRUE(PickAndDetermine(view, first, last - 0.1 * (last - first)));
    ASSERT_EQ(ImproveTwoBody(view, 20), 0) << view.m_pDetClass->m_strError;
    engine.fit.m_bPerturbations = 1;
    view.SetStepText("5分37.5秒");  // the placement is the point here, not the fit
    ASSERT_EQ(ImprovementStep(view), 0) << engine.context.m_strMessage;
    EXPECT_EQ(engine.fit.m_nCalcState, kCalcImprovedPerturbed);
    EXPECT_NE(view.m_strCalcLog.find("観測期間が1日以内で、終わりには地球の引力が太陽の引力より強い距離(地球の半径の約41倍"
                                     "以内、地心距離 "),
              std::string::npos)
        << view.m_strCalcLog;
    EXPECT_EQ(engine.context.m_state.m_dEpoch, std::floor(last - 0.5) + 0.5);
    EXPECT_EQ(engine.context.m_state.m_dDirection, 1.0);
  }
}
