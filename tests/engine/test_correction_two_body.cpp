// The two-body differential correction on exact two-body observations (an
// independent universal-variable solver made them): convergence to the true
// orbit from a displaced one, the fixed eccentricity, the cut of variation
// amounts that move observations too far, and failures that leave the orbit
// as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "astro/frames.h"
#include "determination/determination_host.h"
#include "app/registry/window_registry.h"
#include "engine/engine_parts.h"
#include "engine/two_body_correction.h"
#include "engine/variation_amounts.h"
#include "platform/ui_services.h"
#include "tests/engine/test_preliminary_sky.h"

namespace {

constexpr double kDeg = M_PI / 180.0;
constexpr double kRadToArcsec = 180.0 / M_PI * 3600.0;

struct TwoBodyCase {
  const char* name;
  SkyOrbit orbit;
};
const TwoBodyCase kCases[] = {
    {"ellipse", {2460100.5, 1.1, 0.35, 40.0, 120.0, 15.0}},
    {"hyperbola", {2460100.5, 1.5, 1.2, 300.0, 60.0, 130.0}},
};

std::vector<double> ObservationTimes() {
  std::vector<double> t;
  for (int i = 0; i < 20; ++i) t.push_back(2460030.3 + 9.7 * i);
  return t;
}

class TwoBodyCorrectionTest : public ::testing::Test {
protected:
  // The view's elements: the orbit displaced by a few per cent and degrees.
  void StartDisplaced(const SkyOrbit& o) {
    ElementBlock& el = m_engine.context.m_state.m_el;
    el.m_dT = o.T + 1.5;
    el.m_dQ = o.q * 1.01;
    el.m_dE = o.e + 0.01;
    el.m_dPeri = (o.periDeg + 0.4) * kDeg;
    el.m_dNode = (o.nodeDeg - 0.3) * kDeg;
    el.m_dIncl = (o.inclDeg + 0.2) * kDeg;
    el.m_dEpoch = 2460000.5;
  }
  // The view's elements: those of the orbit itself.
  void StartAt(const SkyOrbit& o) {
    ElementBlock& el = m_engine.context.m_state.m_el;
    el.m_dT = o.T;
    el.m_dQ = o.q;
    el.m_dE = o.e;
    el.m_dPeri = o.periDeg * kDeg;
    el.m_dNode = o.nodeDeg * kDeg;
    el.m_dIncl = o.inclDeg * kDeg;
    el.m_dEpoch = 2460000.5;
  }
  // The sums of the records in the fit: of both residual components and of their squares, arcsec.
  struct RecordSums {
    double sum = 0.0, sumSq = 0.0;
    int used = 0;
  };
  RecordSums SumsOfTheFit() const {
    RecordSums s;
    for (int i = 0; i < m_view.m_pDetClass->m_nObsCount; ++i) {
      const ObservationRecord& o = m_view.m_pDetClass->m_pOrbObs[i];
      if (!UsableInFit(o)) continue;
      const double ra = o.m_dResRa * kRadToArcsec, dec = o.m_dResDec * kRadToArcsec;
      s.sum += ra + dec;
      s.sumSq += ra * ra + dec * dec;
      ++s.used;
    }
    return s;
  }
  std::vector<double> Elements() const {
    const ElementBlock& el = m_engine.context.m_state.m_el;
    return {el.m_dT, el.m_dQ, el.m_dE, el.m_dPeri, el.m_dNode, el.m_dIncl};
  }
  int Step() { return DifferentialCorrection(ViewFitRun(m_view).Run()); }

  HeadlessUiServices m_ui;
  ScopedUi m_scopedUi{m_ui};
  CDetermination m_view;
  EngineParts& m_engine = m_view.m_session.Parts();
};

TEST_F(TwoBodyCorrectionTest, ConvergesToTheTrueOrbit) {
  for (const TwoBodyCase& c : kCases) {
    SCOPED_TRACE(c.name);
    LoadSkyObservations(m_view, c.orbit, ObservationTimes());
    ResetVariationAmounts(m_engine.context.m_settings, m_engine.fit);
    std::vector<double> amounts(kVariationCount);
    for (int k = 0; k < kVariationCount; ++k) amounts[k] = GetVariationAmount(m_engine.context.m_settings, k);
    StartDisplaced(c.orbit);
    for (int i = 0; i < 12; ++i) {
      ASSERT_EQ(Step(), 0) << m_view.m_pDetClass->m_strError;
      // The default amounts move no observation by 30": none is cut, those of A1-A3 not touched.
      EXPECT_EQ(m_engine.fit.m_strStepNotes.find("※要素変化量が大きすぎた"), std::string::npos) << "step " << i;
      for (int k = 0; k < kVariationCount; ++k)
        EXPECT_EQ(GetVariationAmount(m_engine.context.m_settings, k), amounts[k]) << "step " << i << ", amount " << k;
    }
    const ElementBlock& el = m_engine.context.m_state.m_el;
    EXPECT_NEAR(el.m_dT, c.orbit.T, 1e-7);
    EXPECT_NEAR(el.m_dQ, c.orbit.q, 1e-10);
    EXPECT_NEAR(el.m_dE, c.orbit.e, 1e-10);
    EXPECT_NEAR(el.m_dPeri / kDeg, c.orbit.periDeg, 1e-8);
    EXPECT_NEAR(el.m_dNode / kDeg, c.orbit.nodeDeg, 1e-8);
    EXPECT_NEAR(el.m_dIncl / kDeg, c.orbit.inclDeg, 1e-8);
    EXPECT_LT(m_engine.fit.m_dMeanResidual, 1e-4);  // arcsec, of the orbit before the last step
    EXPECT_EQ(m_engine.fit.m_nUsedObs, 20);
    // P and Q follow the angles; the epoch is the grid point before the first observation.
    double P[3], Q[3];
    OrbitOrientationVectors(el.m_dPeri, el.m_dNode, el.m_dIncl, P, Q);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(el.m_dP[k], P[k]);
    EXPECT_EQ(el.m_dEpoch, 2460000.5);
    EXPECT_EQ(m_engine.context.m_state.m_dEpoch, 2460000.5);
    EXPECT_EQ(m_engine.fit.m_bCovarianceValid, 1);
    EXPECT_EQ(m_engine.fit.m_nCovarianceSize, 6);
    EXPECT_EQ(m_engine.fit.m_dCovarianceEpoch, 2460000.5);
    // Residuals of the nominal orbit are in the records.
    const ObservationRecord& o = m_view.m_pDetClass->m_pOrbObs[7];
    EXPECT_LT(std::fabs(o.m_dResRa) * kRadToArcsec, 1e-4);
    EXPECT_GT(o.m_dHelioDist, c.orbit.q);
    // The distance from the observer closes the triangle with the Sun along
    // the observed direction (the residuals are below 1e-4″).
    const double u[3] = {std::cos(o.m_dDec) * std::cos(o.m_dRa), std::cos(o.m_dDec) * std::sin(o.m_dRa),
                         std::sin(o.m_dDec)};
    double helio = 0;
    for (int k = 0; k < 3; ++k) helio += std::pow(o.m_dObserverDist * u[k] - o.m_dSun[k], 2);
    EXPECT_NEAR(std::sqrt(helio), o.m_dHelioDist, 1e-8);
  }
}

// A step on a Halley-like orbit observed daily about its 2023 aphelion: the
// fixed-point iteration of Kepler's equation never settled at some of these
// places and the step failed ("[17]"). From the true orbit every residual is
// nought (below 5e-9") and e stays.
TEST_F(TwoBodyCorrectionTest, StepAtTheAphelionOfAHalleyLikeOrbit) {
  const SkyOrbit orbit{2446470.5, 0.5871, 0.9671, 111.8, 58.4, 162.3};
  const double a = orbit.q / (1.0 - orbit.e);
  const double aphelion = orbit.T + M_PI * std::pow(a, 1.5) / kGaussK;
  std::vector<double> times;
  for (int day = -30; day < 30; ++day) times.push_back(aphelion + day);
  LoadSkyObservations(m_view, orbit, times);
  ResetVariationAmounts(m_engine.context.m_settings, m_engine.fit);
  StartAt(orbit);
  const ElementBlock& el = m_engine.context.m_state.m_el;
  ASSERT_EQ(Step(), 0) << m_view.m_pDetClass->m_strError;
  EXPECT_EQ(m_engine.fit.m_nUsedObs, 60);
  for (int i = 0; i < 60; ++i) {
    const ObservationRecord& o = m_view.m_pDetClass->m_pOrbObs[i];
    EXPECT_LT(std::fabs(o.m_dResRa) * kRadToArcsec, 5e-9) << "day " << i - 30;
    EXPECT_LT(std::fabs(o.m_dResDec) * kRadToArcsec, 5e-9) << "day " << i - 30;
  }
  EXPECT_NEAR(el.m_dE, orbit.e, 1e-12);
}

// Fixed e is read from the e edit at every step and never corrected; the
// edit is that of the view whose engine runs, even while another view (made
// later, so the current one) holds another e.
TEST_F(TwoBodyCorrectionTest, FixedEccentricityComesFromTheEdit) {
  const SkyOrbit& orbit = kCases[0].orbit;
  LoadSkyObservations(m_view, orbit, ObservationTimes());
  StartDisplaced(orbit);
  m_view.m_pDetClass->m_bFixEcc = 1;
  m_view.SetFixedEccentricityText("0.35");
  CDetermination other;
  other.SetFixedEccentricityText("0.6");
  ASSERT_EQ(CurrentDetermination(), &other);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Step(), 0) << m_view.m_pDetClass->m_strError;
  EXPECT_EQ(m_engine.context.m_state.m_el.m_dE, 0.35);
  EXPECT_EQ(m_engine.context.m_state.m_nSolveMask, 63);
  EXPECT_EQ(m_engine.fit.m_nCovarianceSize, 5);
  EXPECT_NEAR(m_engine.context.m_state.m_el.m_dQ, orbit.q, 1e-10);
}

// A variation amount that moves observations by far more than 30" is cut so
// that it moves them by about 3", and the pass is redone: that of the first
// element, of one between and of the last.
TEST_F(TwoBodyCorrectionTest, OversizedVariationIsCut) {
  const SkyOrbit& orbit = kCases[0].orbit;
  const struct {
    int element;  // T, peri, node, incl, q, e
    double amount;  // days, rad, AU: each moves observations by tens of arcminutes
  } cases[] = {{0, 1.0}, {3, 0.01}, {5, 0.01}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    LoadSkyObservations(m_view, orbit, ObservationTimes());
    ResetVariationAmounts(m_engine.context.m_settings, m_engine.fit);
    StartDisplaced(orbit);
    SetVariationAmount(m_engine.context.m_settings, c.element, c.amount);
    ASSERT_EQ(Step(), 0);
    EXPECT_LT(GetVariationAmount(m_engine.context.m_settings, c.element), c.amount / 100.0);
    EXPECT_EQ(m_engine.fit.m_strStepNotes.rfind("※要素変化量が大きすぎた(観測位置への最大変位 ", 0), 0u)
        << m_engine.fit.m_strStepNotes;
  }
}

// Rejected observations and those of unknown stations get residuals but are
// not fitted; with none left, with a correction that is not a number or with
// a place the solver cannot find, the step fails and the orbit stays as it
// was; a step that measured the orbit before it failed leaves that orbit's
// mean residuals, one that did not leaves those it found. The residuals of
// the orbit alone fail alike with none left or no place.
TEST_F(TwoBodyCorrectionTest, FailuresLeaveTheOrbitAsItWas) {
  const SkyOrbit& orbit = kCases[0].orbit;
  LoadSkyObservations(m_view, orbit, ObservationTimes());
  ObservationRecord* obs = m_view.m_pDetClass->m_pOrbObs;
  StartDisplaced(orbit);
  obs[2].m_bRejected = 1;
  obs[4].m_nUnknownStation = 1;
  obs[2].m_dResRa = obs[4].m_dResRa = 0.0;
  ASSERT_EQ(Step(), 0);
  EXPECT_EQ(m_engine.fit.m_nUsedObs, 18);
  EXPECT_NE(obs[2].m_dResRa, 0.0);
  EXPECT_NE(obs[4].m_dResRa, 0.0);

  struct Case {
    const char* name;
    void (*spoil)(CDetermination&);
    const char* error;
    int alone;      // the residuals of the orbit alone: 0, or -1 with the same error
    bool measured;  // the step measured the orbit before it failed: the mean residuals are the records'
  };
  const Case cases[] = {
      {"all rejected",
       [](CDetermination& v) {
         for (int i = 0; i < v.m_pDetClass->m_nObsCount; ++i) v.m_pDetClass->m_pOrbObs[i].m_bRejected = 1;
       },
       "全ての観測がリジェクトされました。", -1, false},
      {"zero variation amount", [](CDetermination& v) { SetVariationAmount(v.m_session.Context().m_settings, 1, 0.0); },
       "解が求まらなかったので計算を中止しました[18]", 0, true},
      // One record left in the fit: its residuals alone are the measure.
      {"zero variation amount, one observation in the fit",
       [](CDetermination& v) {
         for (int i = 1; i < v.m_pDetClass->m_nObsCount; ++i) v.m_pDetClass->m_pOrbObs[i].m_bRejected = 1;
         SetVariationAmount(v.m_session.Context().m_settings, 1, 0.0);
       },
       "解が求まらなかったので計算を中止しました[18]", 0, true},
      // Faster than light: the light time never settles at the first place.
      {"a hyperbola faster than light",
       [](CDetermination& v) {
         ElementBlock& el = v.m_session.Context().m_state.m_el;
         el.m_dQ = 1e-6;
         el.m_dE = 1e6;
       },
       "解が求まらなかったので計算を中止しました[17]", -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadSkyObservations(m_view, orbit, ObservationTimes());
    ResetVariationAmounts(m_engine.context.m_settings, m_engine.fit);
    StartDisplaced(orbit);
    c.spoil(m_view);
    const std::vector<double> before = Elements();
    FitState& fit = m_engine.fit;
    fit.m_dMeanSignedResidual = fit.m_dMeanResidual = 7.0;  // a former step's
    EXPECT_EQ(Step(), -1);
    EXPECT_EQ(m_view.m_pDetClass->m_strError, c.error);
    EXPECT_EQ(Elements(), before);
    const RecordSums s = SumsOfTheFit();
    const double mean = c.measured ? s.sum / (2.0 * s.used) : 7.0;
    const double rms = c.measured ? std::sqrt(s.sumSq / (2.0 * s.used)) : 7.0;
    EXPECT_NEAR(fit.m_dMeanSignedResidual, mean, 1e-12 * std::fabs(mean));
    EXPECT_NEAR(fit.m_dMeanResidual, rms, 1e-12 * rms);
    m_view.m_pDetClass->m_strError.clear();
    EXPECT_EQ(TwoBodyResidualsOfOrbit(ViewFitRun(m_view).Run()), c.alone);
    EXPECT_EQ(m_view.m_pDetClass->m_strError, c.alone ? c.error : "");
  }
}

// A correction that would make q nought or below, e negative or e beyond
// max(1.5, 2e + 0.5) is halved until it does not, and no further: the step
// taken keeps the orbit possible, twice that step would not. One start for
// each limit that binds.
TEST_F(TwoBodyCorrectionTest, CorrectionIsHalvedJustEnoughToKeepTheOrbitPossible) {
  struct Case {
    const char* name;
    SkyOrbit orbit;
    double qFactor, dT;  // the start: q times qFactor, T moved by dT days
    char binds;          // the limit that twice the step breaks: 'q', '0' (e below nought) or 'e' (e too large)
  };
  const Case cases[] = {
      {"q", {2460100.5, 0.3, 0.7, 40.0, 120.0, 15.0}, 3.0, 0.0, 'q'},
      {"e below nought", kCases[0].orbit, 0.2, 0.0, '0'},
      {"e above 1.5", kCases[0].orbit, 3.0, -20.0, 'e'},
      // From e 0.71 the limit is 2e + 0.5 = 1.92: the step ends at e 1.69.
      {"e above 2e + 0.5", {2460100.5, 0.3, 0.7, 40.0, 120.0, 15.0}, 10.0, 20.0, 'e'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadSkyObservations(m_view, c.orbit, ObservationTimes());
    ResetVariationAmounts(m_engine.context.m_settings, m_engine.fit);
    StartDisplaced(c.orbit);
    ElementBlock& el = m_engine.context.m_state.m_el;
    el.m_dQ = c.orbit.q * c.qFactor;
    el.m_dT = c.orbit.T + c.dT;
    const double q0 = el.m_dQ, e0 = el.m_dE;
    ASSERT_EQ(Step(), 0) << m_view.m_pDetClass->m_strError;
    EXPECT_EQ(m_engine.fit.m_strStepNotes, "※軌道が不成立になるため補正量を制限しました(観測誤差に対して軌道が敏感です)\r\n");
    const auto breaks = [&](double q, double e) {
      return std::string(q <= 0.0 ? "q" : "") + (e < 0.0 ? "0" : "") + (e > std::max(1.5, 2.0 * e0 + 0.5) ? "e" : "");
    };
    EXPECT_GT(el.m_dQ, 0.00465);  // kept by the halving, not by the clamp at the Sun's surface
    EXPECT_EQ(breaks(el.m_dQ, el.m_dE), "");
    EXPECT_EQ(breaks(q0 + 2.0 * (el.m_dQ - q0), e0 + 2.0 * (el.m_dE - e0)), std::string(1, c.binds));
  }
}

// The step's statistics describe the orbit it started from over the
// observations it fitted (the records hold that orbit's residuals, as the
// residuals of that orbit alone leave them), and its
// covariance is a covariance: symmetric, positive variances, correlations
// within ±1, nought beyond the solved elements, with no systematic error
// added for the impact probabilities. Nineteen records, so that the last of
// the blocks of four whose places are worked out together is short.
TEST_F(TwoBodyCorrectionTest, StatisticsAreThoseOfTheFittedObservationsBeforeTheStep) {
  const SkyOrbit& orbit = kCases[0].orbit;
  std::vector<double> times = ObservationTimes();
  times.pop_back();
  LoadSkyObservations(m_view, orbit, times);
  ResetVariationAmounts(m_engine.context.m_settings, m_engine.fit);
  StartDisplaced(orbit);
  ObservationRecord* obs = m_view.m_pDetClass->m_pOrbObs;
  obs[3].m_bRejected = 1;
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) m_engine.fit.m_covariance[r][c] = 7.0;  // a former solution's
  m_engine.fit.m_bAddSystematicError = 1;
  // The residuals of the orbit alone, which the step measures alike first.
  const auto statistics = [&] {
    const FitState& f = m_engine.fit;
    return std::vector<double>{1.0 * f.m_nUsedObs, f.m_dMeanSignedResidual, f.m_dMeanResidual, f.m_dSumWeights,
                               f.m_dWeightedSumSq};
  };
  ASSERT_EQ(TwoBodyResidualsOfOrbit(ViewFitRun(m_view).Run()), 0);
  const std::vector<double> alone = statistics();
  const std::vector<ObservationRecord> measured(obs, obs + m_view.m_pDetClass->m_nObsCount);
  ASSERT_EQ(Step(), 0) << m_view.m_pDetClass->m_strError;
  EXPECT_EQ(statistics(), alone);
  for (size_t i = 0; i < measured.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(obs[i].m_dResRa, measured[i].m_dResRa);
    EXPECT_EQ(obs[i].m_dResDec, measured[i].m_dResDec);
    EXPECT_EQ(obs[i].m_dHelioDist, measured[i].m_dHelioDist);
    EXPECT_EQ(obs[i].m_dObserverDist, measured[i].m_dObserverDist);
  }
  const auto [sum, sumSq, used] = SumsOfTheFit();
  ASSERT_EQ(used, m_view.m_pDetClass->m_nObsCount - 1);
  ASSERT_EQ(m_engine.fit.m_nUsedObs, used);
  ASSERT_GT(std::fabs(sum), 1.0);  // arcsec: the displaced orbit is far from the observations
  EXPECT_NEAR(m_engine.fit.m_dMeanSignedResidual, sum / (2.0 * used), 1e-12 * std::fabs(sum));
  EXPECT_NEAR(m_engine.fit.m_dMeanResidual, std::sqrt(sumSq / (2.0 * used)), 1e-12 * std::sqrt(sumSq));
  EXPECT_EQ(m_engine.fit.m_dSumWeights, used);  // weight 1 each
  EXPECT_NEAR(m_engine.fit.m_dWeightedSumSq, sumSq, 1e-12 * sumSq);
  ASSERT_EQ(m_engine.fit.m_bCovarianceValid, 1);
  ASSERT_EQ(m_engine.fit.m_nCovarianceSize, 6);
  EXPECT_EQ(m_engine.fit.m_bAddSystematicError, 0);  // this covariance is of the observations alone
  const auto& cov = m_engine.fit.m_covariance;
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) {
      SCOPED_TRACE(testing::Message() << r << ", " << c);
      if (r >= 6 || c >= 6) {
        EXPECT_EQ(cov[r][c], 0.0);
        continue;
      }
      ASSERT_GT(cov[r][r], 0.0);
      const double scale = std::sqrt(cov[r][r] * cov[c][c]);
      EXPECT_NEAR(cov[r][c], cov[c][r], 1e-9 * scale);
      EXPECT_LE(std::fabs(cov[r][c]), scale * (1.0 + 1e-9));
    }
}

// The step and the residuals of the orbit alone end on the cancel; the
// step has set its statistics to nought first, not left a former step's.
TEST_F(TwoBodyCorrectionTest, CancelLeavesTheOrbitAsItWas) {
  const struct {
    const char* name;
    int (*run)(FitRun&);
    bool clears;  // the used count, the sum of weights and the weighted sum of squares
  } calls[] = {{"step", DifferentialCorrection, true}, {"residuals alone", TwoBodyResidualsOfOrbit, false}};
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    LoadSkyObservations(m_view, kCases[0].orbit, ObservationTimes());
    StartDisplaced(kCases[0].orbit);
    m_view.m_pDetClass->m_strError.clear();
    FitState& fit = m_engine.fit;
    fit.m_nUsedObs = 7;
    fit.m_dSumWeights = fit.m_dWeightedSumSq = 7.0;
    const std::vector<double> before = Elements();
    ASSERT_EQ(BeginBusy(&m_engine.busy), 0);
    m_engine.busy.m_nCancel = 1;
    EXPECT_EQ(c.run(ViewFitRun(m_view).Run()), -9);
    EndBusy(&m_engine.busy);
    EXPECT_EQ(m_view.m_pDetClass->m_strError, "[中止]ボタンにより計算を中止しました。");
    EXPECT_EQ(Elements(), before);
    if (!c.clears) continue;
    EXPECT_EQ(fit.m_nUsedObs, 0);
    EXPECT_EQ(fit.m_dSumWeights, 0.0);
    EXPECT_EQ(fit.m_dWeightedSumSq, 0.0);
  }
}

}  // namespace


// The weights the step takes and the epoch it leaves: a weight from 0.1 to
// 100 counts as it is, one outside as 1; the epoch is the 40-day grid point
// (JD 40 n + 0.5) at or before the first observation.
TEST_F(TwoBodyCorrectionTest, WeightBoundsAndTheEpochBeforeTheFirstObservation) {
  const SkyOrbit& orbit = kCases[0].orbit;
  const struct {
    double weight;  // of observation 5; the others 1
    double counted;
    double first;  // TT of the first observation
    double epoch;
  } cases[] = {
      {0.0999, 1.0, 2460000.4, 2459960.5}, {0.1, 0.1, 2460000.5, 2460000.5}, {100.0, 100.0, 2460000.6, 2460000.5},
      {100.01, 1.0, 2460040.49, 2460000.5}, {3.5, 3.5, 2460040.51, 2460040.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "weight " << c.weight << ", first " << c.first);
    std::vector<double> times = ObservationTimes();
    for (double& t : times) t += c.first - times[0];
    LoadSkyObservations(m_view, orbit, times);
    ResetVariationAmounts(m_engine.context.m_settings, m_engine.fit);
    StartDisplaced(orbit);
    m_view.m_pDetClass->m_pOrbObs[5].m_dWeight = c.weight;
    ASSERT_EQ(Step(), 0) << m_view.m_pDetClass->m_strError;
    EXPECT_NEAR(m_engine.fit.m_dSumWeights, 19.0 + c.counted, 1e-12);
    EXPECT_EQ(m_engine.context.m_state.m_el.m_dEpoch, c.epoch);
    // The residuals of an orbit alone count the weights alike.
    m_engine.fit.m_dSumWeights = 0.0;
    ASSERT_EQ(TwoBodyResidualsOfOrbit(ViewFitRun(m_view).Run()), 0);
    EXPECT_NEAR(m_engine.fit.m_dSumWeights, 19.0 + c.counted, 1e-12);
  }
}

// A variation amount is cut only when its orbit moves some observation by
// more than 30", and then to the amount that moves it by about 3". The
// displacement of an amount is measured first (it is linear in the amount
// at these sizes): from the note of a cut, which gives it to the arcsecond.
TEST_F(TwoBodyCorrectionTest, VariationIsCutAboveThirtyArcsecondsToThree) {
  const SkyOrbit& orbit = kCases[0].orbit;
  const auto stepWith = [&](double amount) {
    LoadSkyObservations(m_view, orbit, ObservationTimes());
    ResetVariationAmounts(m_engine.context.m_settings, m_engine.fit);
    StartDisplaced(orbit);
    SetVariationAmount(m_engine.context.m_settings, 3, amount);
    EXPECT_EQ(Step(), 0) << m_view.m_pDetClass->m_strError;
    return GetVariationAmount(m_engine.context.m_settings, 3);
  };
  const double probe = 2e-3;  // rad of inclination: some 400"
  stepWith(probe);
  const std::string& note = m_engine.fit.m_strStepNotes;
  const std::string head = "※要素変化量が大きすぎた(観測位置への最大変位 ";
  ASSERT_EQ(note.rfind(head, 0), 0u) << note;
  const double perRad = std::stod(note.substr(head.size())) / probe;  // arcsec of displacement per rad
  ASSERT_GT(perRad * probe, 100.0);
  const struct {
    double arcsec;  // the displacement of the amount given
    bool cut;
  } cases[] = {{29.0, false}, {31.0, true}, {60.0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.arcsec << "\"");
    const double amount = c.arcsec / perRad;
    const double kept = stepWith(amount);
    if (!c.cut) {
      EXPECT_EQ(kept, amount);
      EXPECT_EQ(m_engine.fit.m_strStepNotes.find(head), std::string::npos);
      continue;
    }
    EXPECT_NEAR(kept * perRad, 3.0, 0.03);
  }
}

// The damping's limits at their edges, each step from the true orbit with
// another e. Held e is never corrected, so the orbit is that of the start
// whatever e is: e of nought is a possible orbit and the step is taken whole;
// e below nought is never made possible by halving, so after twelve halvings
// the step is 1/4096 of the whole one (that of the row before: e of -1e-300
// moves no place by a bit). A q of 0.08 AU, near the Sun, is possible. A
// solved e that the whole step takes just past max(1.5, 2e + 0.5) is halved
// once; one it takes just short of it is not.
TEST_F(TwoBodyCorrectionTest, DampingLimitsAtTheirEdges) {
  const std::string damped = "※軌道が不成立になるため補正量を制限しました(観測誤差に対して軌道が敏感です)\r\n";
  const auto hyperbola = [](double e) { return SkyOrbit{2460100.5, 1.5, e, 300.0, 60.0, 130.0}; };
  const struct {
    const char* name;
    SkyOrbit orbit;
    double startE;
    const char* fixedE;  // nullptr: e solved
    double factor;       // of the whole step (that of the row before when below 1/2)
    double limit;        // of e, when it binds near the step; else 0
  } cases[] = {
      {"e held at nought", kCases[0].orbit, 0.36, "0", 1.0, 0.0},
      {"e held below nought", kCases[0].orbit, 0.36, "-1e-300", 1.0 / 4096.0, 0.0},
      {"q of 0.08 AU", {2460100.5, 0.08, 0.5, 40.0, 120.0, 15.0}, 0.51, nullptr, 1.0, 0.0},
      {"e from 0.45 to 1.48, short of 1.5", hyperbola(1.55), 0.45, nullptr, 1.0, 1.5},
      {"e from 0.45 to 1.52, past 1.5", hyperbola(1.6), 0.45, nullptr, 0.5, 1.5},
      {"e from 0.6 to 1.67, short of 2e + 0.5 = 1.7", hyperbola(1.7), 0.6, nullptr, 1.0, 1.7},
      {"e from 0.6 to 1.71, past 2e + 0.5 = 1.7", hyperbola(1.75), 0.6, nullptr, 0.5, 1.7},
  };
  // The change of each element, the angles' across 0 and 2π.
  const auto Moved = [](const std::vector<double>& from, const std::vector<double>& to) {
    std::vector<double> d(to.size());
    for (size_t k = 0; k < d.size(); ++k) d[k] = k < 3 ? to[k] - from[k] : std::remainder(to[k] - from[k], 2.0 * M_PI);
    return d;
  };
  std::vector<double> whole;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadSkyObservations(m_view, c.orbit, ObservationTimes());
    ResetVariationAmounts(m_engine.context.m_settings, m_engine.fit);
    StartAt(c.orbit);
    ElementBlock& el = m_engine.context.m_state.m_el;
    el.m_dE = c.startE;
    m_view.m_pDetClass->m_bFixEcc = c.fixedE ? 1 : 0;
    if (c.fixedE) m_view.SetFixedEccentricityText(c.fixedE);
    const std::vector<double> before = Elements();
    ASSERT_EQ(Step(), 0) << m_view.m_pDetClass->m_strError;
    const std::vector<double> moved = Moved(before, Elements());
    EXPECT_EQ(m_engine.fit.m_strStepNotes == damped, c.factor < 1.0) << m_engine.fit.m_strStepNotes;
    if (c.factor == 1.0) whole = moved;
    if (c.limit > 0.0) {
      // The e the whole step makes: within 0.05 of the limit, on the row's side.
      const double wholeE = c.startE + moved[2] / c.factor;
      EXPECT_LE(el.m_dE, c.limit);
      EXPECT_LE(std::fabs(wholeE - c.limit), 0.05) << wholeE;
      EXPECT_EQ(wholeE > c.limit, c.factor < 1.0) << wholeE;
    }
    if (c.factor >= 0.5) continue;
    // q, node and inclination: 1/4096 of the whole step (T and the perihelion
    // argument of a circular orbit are one angle, split as rounding falls).
    for (size_t k : {1u, 4u, 5u}) {
      SCOPED_TRACE(k);
      ASSERT_GT(std::fabs(whole[k]), 1e-6);
      EXPECT_NEAR(moved[k] / whole[k], c.factor, 1e-7 * c.factor);
    }
  }
}

// An inclination amount of 10^12 rad is some angle far outside the linear
// range: it and its first two cuts each move observations by tens of
// degrees, and the third cut still by some 1400". The pass is redone three
// times at most, so the step goes on with the third cut's amount, which the
// next step cuts again.
TEST_F(TwoBodyCorrectionTest, AVariationAmountIsCutThreeTimesAtMost) {
  const SkyOrbit& orbit = kCases[0].orbit;
  LoadSkyObservations(m_view, orbit, ObservationTimes());
  ResetVariationAmounts(m_engine.context.m_settings, m_engine.fit);
  StartDisplaced(orbit);
  SetVariationAmount(m_engine.context.m_settings, 3, 1e12);
  const std::string head = "※要素変化量が大きすぎた(観測位置への最大変位 ";
  const auto cuts = [&] {
    std::vector<double> arcsec;
    const std::string& notes = m_engine.fit.m_strStepNotes;
    for (size_t at = notes.find(head); at != std::string::npos; at = notes.find(head, at + 1))
      arcsec.push_back(std::stod(notes.substr(at + head.size())));
    return arcsec;
  };
  ASSERT_EQ(Step(), 0) << m_view.m_pDetClass->m_strError;
  const std::vector<double> first = cuts();
  ASSERT_EQ(first.size(), 3u) << m_engine.fit.m_strStepNotes;
  for (double arcsec : first) EXPECT_GT(arcsec, 30.0);
  ASSERT_EQ(Step(), 0) << m_view.m_pDetClass->m_strError;
  const std::vector<double> next = cuts();
  ASSERT_FALSE(next.empty()) << m_engine.fit.m_strStepNotes;
  EXPECT_GT(next[0], 30.0);
}

// After the step a q below the Sun's surface is raised to 0.00465 AU with a
// note, and an e below nought is set to nought; one just above the surface
// and a small e stay. Each step from the true orbit, where the correction is
// nought to the last digits.
TEST_F(TwoBodyCorrectionTest, QAndEClampedAfterTheStep) {
  const std::string sunNote = "※近日点距離が太陽表面より小さくなったため 0.00465 AU に制限して改良を続けています\r\n";
  const auto sungrazer = [](double q) { return SkyOrbit{2460100.5, q, 0.9999, 80.0, 200.0, 144.0}; };
  const struct {
    const char* name;
    SkyOrbit orbit;
    const char* fixedE;  // nullptr: e solved
    double q, qTol, e;   // after the step
    bool noted;          // the note of the raised q
  } cases[] = {
      {"q 0.0047 AU stays", sungrazer(0.0047), nullptr, 0.0047, 1e-12, 0.9999, false},
      {"q 0.0046 AU raised to the surface", sungrazer(0.0046), nullptr, 0.00465, 0.0, 0.9999, true},
      {"e 0.05 stays", {2460100.5, 1.1, 0.05, 40.0, 120.0, 15.0}, nullptr, 1.1, 1e-9, 0.05, false},
      // The orbit's e is 0.35: the step is damped to 1/4096 and moves q a little.
      {"e held below nought set to nought", kCases[0].orbit, "-1e-300", kCases[0].orbit.q, 1e-3, 0.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadSkyObservations(m_view, c.orbit, ObservationTimes());
    ResetVariationAmounts(m_engine.context.m_settings, m_engine.fit);
    StartAt(c.orbit);
    const ElementBlock& el = m_engine.context.m_state.m_el;
    m_view.m_pDetClass->m_bFixEcc = c.fixedE ? 1 : 0;
    if (c.fixedE) m_view.SetFixedEccentricityText(c.fixedE);
    ASSERT_EQ(Step(), 0) << m_view.m_pDetClass->m_strError;
    EXPECT_NEAR(el.m_dQ, c.q, c.qTol);
    EXPECT_EQ(m_engine.fit.m_strStepNotes == sunNote, c.noted) << m_engine.fit.m_strStepNotes;
    EXPECT_NEAR(el.m_dE, c.e, 1e-9);
  }
}

// The covariance is σ² N⁻¹: N the normal matrix of the places' partials, σ
// the error of unit weight. Each observation is moved off the true orbit by
// ±2" in both components, so that from the true orbit σ is 2" exactly; N is
// built here from central differences of the independent solver's places.
// Checked as N C N = σ² N, which the poorly determined combinations of the
// elements do not blur.
TEST_F(TwoBodyCorrectionTest, CovarianceIsTheUnitErrorSquaredTimesTheInverseNormalMatrix) {
  const SkyOrbit& orbit = kCases[0].orbit;
  const std::vector<double> times = ObservationTimes();
  LoadSkyObservations(m_view, orbit, times);
  const double sigma = 2.0 / kRadToArcsec;
  ObservationRecord* obs = m_view.m_pDetClass->m_pOrbObs;
  for (size_t i = 0; i < times.size(); ++i) {
    obs[i].m_dRa += (i % 2 ? sigma : -sigma) / std::cos(obs[i].m_dDec);
    obs[i].m_dDec += (i % 4 < 2 ? sigma : -sigma);
  }
  ResetVariationAmounts(m_engine.context.m_settings, m_engine.fit);
  StartAt(orbit);
  ASSERT_EQ(Step(), 0) << m_view.m_pDetClass->m_strError;
  ASSERT_EQ(m_engine.fit.m_bCovarianceValid, 1);

  // The orbit with element k (T, peri, node, incl, q, e) moved by h (days, rad, AU).
  const auto moved = [&](int k, double h) {
    SkyOrbit o = orbit;
    double* element[6] = {&o.T, &o.periDeg, &o.nodeDeg, &o.inclDeg, &o.q, &o.e};
    *element[k] += k >= 1 && k <= 3 ? h / kDeg : h;
    return o;
  };
  const double h[6] = {1e-4, 1e-7, 1e-7, 1e-7, 1e-8, 1e-8};
  double N[6][6] = {};
  for (double t : times) {
    double a[6], d[6];
    for (int k = 0; k < 6; ++k) {
      const ObservationRecord plus = ObserveOrbit(moved(k, h[k]), t), minus = ObserveOrbit(moved(k, -h[k]), t);
      a[k] = std::remainder(plus.m_dRa - minus.m_dRa, 2.0 * M_PI) * std::cos(plus.m_dDec) / (2.0 * h[k]);
      d[k] = (plus.m_dDec - minus.m_dDec) / (2.0 * h[k]);
    }
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 6; ++c) N[r][c] += a[r] * a[c] + d[r] * d[c];
  }
  const auto& cov = m_engine.fit.m_covariance;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) {
      double ncn = 0.0;
      for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) ncn += N[r][i] * cov[i][j] * N[j][c];
      EXPECT_NEAR(ncn / (sigma * sigma), N[r][c], 1e-3 * std::sqrt(N[r][r] * N[c][c])) << r << ", " << c;
    }
}

// A fit of a single observation: its epoch is the grid point at or before
// that observation (JD 2460000.5), not the one nearest the perihelion time
// (2460120.5). Two equations leave the six elements' normal matrix of rank
// two, so the elimination's later pivots are rounding and the variances come
// out of either sign: the step keeps a covariance only when it is its own
// (its size and epoch) and marks it not valid otherwise, never leaving a
// former solution's marked valid. Which of these times gives a negative
// variance depends on the last bits of the arithmetic, so none is required
// to.
TEST_F(TwoBodyCorrectionTest, AFitOfOneObservation) {
  const SkyOrbit& orbit = kCases[0].orbit;
  const struct {
    double time, epoch;
  } cases[] = {{2460030.3, 2460000.5}, {2460091.0, 2460080.5}, {2460150.7, 2460120.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    LoadSkyObservations(m_view, orbit, {c.time});
    ResetVariationAmounts(m_engine.context.m_settings, m_engine.fit);
    StartDisplaced(orbit);
    FitState& fit = m_engine.fit;
    fit.m_bCovarianceValid = 1;  // a former solution's
    fit.m_nCovarianceSize = 9;
    fit.m_dCovarianceEpoch = 2451545.0;
    ASSERT_EQ(Step(), 0) << m_view.m_pDetClass->m_strError;
    EXPECT_EQ(fit.m_nUsedObs, 1);
    EXPECT_EQ(m_engine.context.m_state.m_el.m_dEpoch, c.epoch);
    EXPECT_EQ(m_engine.context.m_state.m_dEpoch, c.epoch);
    if (fit.m_bCovarianceValid) {
      EXPECT_EQ(fit.m_nCovarianceSize, 6);
      EXPECT_EQ(fit.m_dCovarianceEpoch, c.epoch);
    }
  }
}

// A correction that takes e below nought is halved until it does not: by
// eleven halvings when the whole step is 1024 to 2048 times the e it starts
// from, ten below that. The start is nearly circular (e 1e-6) with its
// perihelion opposite that of an orbit of e (R - 1) 1e-6 and the same mean
// longitude: the linear step in e is -R 1e-6, so after h halvings e is
// (1 - R / 2^h) 1e-6, and twice that step would make e negative.
TEST_F(TwoBodyCorrectionTest, ElevenHalvingsWhenTheLimitNeedsThem) {
  const double a = 1.3, e0 = 1e-6;
  const double period = 2.0 * M_PI * std::pow(a, 1.5) / kGaussK;
  const struct {
    double R;
    int halvings;
  } cases[] = {{900.0, 10}, {1100.0, 11}, {1500.0, 11}, {2000.0, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.R);
    const double e = (c.R - 1.0) * e0;
    const SkyOrbit orbit{2460100.5, a * (1.0 - e), e, 40.0, 120.0, 15.0};
    LoadSkyObservations(m_view, orbit, ObservationTimes());
    ResetVariationAmounts(m_engine.context.m_settings, m_engine.fit);
    StartAt(orbit);
    ElementBlock& el = m_engine.context.m_state.m_el;
    el.m_dE = e0;
    el.m_dQ = a * (1.0 - e0);
    el.m_dPeri = (orbit.periDeg + 180.0) * kDeg;
    el.m_dT = orbit.T - period / 2.0;
    ASSERT_EQ(Step(), 0) << m_view.m_pDetClass->m_strError;
    EXPECT_EQ(m_engine.fit.m_strStepNotes, "※軌道が不成立になるため補正量を制限しました(観測誤差に対して軌道が敏感です)\r\n");
    // Measured within 0.007 of the linear figure (the step is not quite linear at e 2e-3).
    EXPECT_NEAR(el.m_dE / e0, 1.0 - c.R / std::ldexp(1.0, c.halvings), 0.02);
    EXPECT_LT(2.0 * el.m_dE - e0, 0.0);  // twice the step taken: e below nought
  }
}
