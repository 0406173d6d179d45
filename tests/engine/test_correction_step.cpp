// The correction step on normal equations made to measure: residuals of a
// linear model whose exact correction is known, so that the solution, the
// damping after a worsening, the calibration of the variation amounts, the
// guard against a diverged solution and the step limit can be checked
// exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "astro/angle_units.h"
#include "engine/correction_step.h"
#include "engine/deep_encounter_fit.h"
#include "determination/determination_host.h"
#include "engine/improvement_covariance.h"
#include "engine/integrator/integration_drivers.h"
#include "engine/integrator/pass_request.h"
#include "engine/integrator/varied_state_start.h"
#include "engine/engine_parts.h"
#include "engine/variation_amounts.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"

namespace {

constexpr double kArcsec = M_PI / 180.0 / 3600.0;
constexpr int kObs = 24;
constexpr int kParams = 6;
const double kStart[9] = {2460000.5, 1.0, 2.0, 0.5, 1.2, 0.3, 0, 0, 0};  // T, peri, node, incl, q, e, A1-A3

class CorrectionStepTest : public ::testing::Test {
protected:
  void SetUp() override {
    DetClass* det = m_view.m_pDetClass;
    det->m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(kObs + 1, sizeof(ObservationRecord)));
    det->m_nObsCount = kObs;
    for (int i = 0; i < kObs; ++i) {
      det->m_pOrbObs[i].m_dJdTt = 2460000.0 + i;
      det->m_pOrbObs[i].m_dWeight = 1.0;
    }
    det->m_pOrbObs[kObs].m_dJdUtc = -1.0;
    m_state.m_nBodies = kParams + 1;
    m_state.m_nSolveMask = 0x7F;
    m_state.m_dEpoch = 2460040.5;
    for (int j = 0; j < 9; ++j) m_state.m_dVariation[j] = m_engine.context.m_settings.m_dVariation[j];
    SetElements(kStart);
    // Partials that move each observation by 1.5"-7" per variation amount.
    for (int i = 0; i < kObs; ++i)
      for (int j = 0; j < kParams; ++j)
        for (int c = 0; c < 2; ++c) {
          const double k = 0.3 + std::fmod(0.37 * (i + 1) * (j + 2) + 0.61 * c + 0.13 * j * j, 1.1);
          m_partial[i][c][j] = ((i + j + c) % 3 == 0 ? -1 : 1) * 5.0 * k * kArcsec / kStandardVariation[j];
        }
  }

  void SetElements(const double el[9]) {
    ElementBlock& b = m_state.m_el;
    b.m_dT = el[0], b.m_dPeri = el[1], b.m_dNode = el[2], b.m_dIncl = el[3], b.m_dQ = el[4], b.m_dE = el[5];
    b.m_dA1 = el[6], b.m_dA2 = el[7], b.m_dA3 = el[8];
  }
  std::vector<double> Elements() const {
    const ElementBlock& b = m_state.m_el;
    return {b.m_dT, b.m_dPeri, b.m_dNode, b.m_dIncl, b.m_dQ, b.m_dE};
  }

  // Residuals of an orbit that is `truth` away from the elements: the
  // nominal ones in the records, the varied orbits' in the table.
  // A calibration from its first round, every amount at its standard size.
  void StartCalibrationAtStandardAmounts() {
    m_engine.fit.m_nCalibrationRounds = 0;
    for (int j = 0; j < kParams; ++j) {
      SetVariationAmount(m_engine.context.m_settings, j, kStandardVariation[j]);
      m_state.m_dVariation[j] = kStandardVariation[j];
    }
  }

  void MakeResiduals(const double truth[kParams], double scale = 1.0) {
    m_table.assign(kObs * kVariedResidualStride, 0.0);
    for (int i = 0; i < kObs; ++i) {
      ObservationRecord& o = m_view.m_pDetClass->m_pOrbObs[i];
      double r[2] = {0, 0};
      for (int c = 0; c < 2; ++c)
        for (int j = 0; j < kParams; ++j) r[c] += m_partial[i][c][j] * truth[j];
      o.m_dResRa = r[0] * scale;
      o.m_dResDec = r[1] * scale;
      for (int j = 0; j < kParams; ++j) {
        m_table[i * kVariedResidualStride + j] = o.m_dResRa - m_partial[i][0][j] * m_state.m_dVariation[j];
        m_table[i * kVariedResidualStride + 10 + j] = o.m_dResDec - m_partial[i][1][j] * m_state.m_dVariation[j];
      }
    }
  }

  int Apply() { return ApplyCorrection(m_engine.context, m_engine.fit, m_table.data(), &m_state); }

  // State partials as the passes take them: the varied orbits start from the
  // nominal state at the epoch, stepped by the engine's state steps.
  void EnterStateMode() {
    m_engine.fit.m_bStatePartials = 1;
    m_state.m_chMode = kModeImprovement;
    TakeStateSteps();
  }
  void TakeStateSteps() {
    const std::vector<double> el = Elements();
    const double none[kParams] = {};
    double pos[3][kColumnStride], vel[3][kColumnStride];
    ASSERT_EQ(ComputeInitialStates(m_state.m_dEpoch, 1, el.data(), none, pos, vel), 0);
    for (int c = 0; c < 3; ++c) {
      m_state.Pos()[5][c][0] = pos[c][0];
      m_state.m_dStartVel[c][0] = vel[c][0];
    }
    PassRequest pass;  // as the fit hands its passes the step's choice
    pass.m_bStatePartials = m_engine.fit.m_bStatePartials;
    pass.m_dStateStepScale = m_engine.fit.m_dStateStepScale;
    m_engine.context.m_pPass = &pass;
    StartVariedOrbitsFromState(&m_engine.context, &m_state);
    m_engine.context.m_pPass = nullptr;
  }
  std::vector<double> StateSteps() const { return {m_engine.context.m_dStateStep,
      m_engine.context.m_dStateStep + kParams}; }

  // Residuals of an orbit `truth` (x, y, z AU; vx, vy, vz AU/day) away from
  // the epoch state. A varied orbit's displacement bends with its step (by
  // `bend` × (j + 1) × step / kStateUnit, relative), as real ones do, so the
  // partials are the finer the smaller the steps.
  static constexpr double kStateUnit = 1e-7;
  void MakeStateResiduals(const double truth[kParams], double scale, double bend) {
    const double* h = m_engine.context.m_dStateStep;
    m_table.assign(kObs * kVariedResidualStride, 0.0);
    for (int i = 0; i < kObs; ++i) {
      ObservationRecord& o = m_view.m_pDetClass->m_pOrbObs[i];
      double r[2] = {0, 0};
      for (int c = 0; c < 2; ++c)
        for (int j = 0; j < kParams; ++j) r[c] += StatePartial(i, c, j) * truth[j];
      o.m_dResRa = r[0] * scale;
      o.m_dResDec = r[1] * scale;
      for (int j = 0; j < kParams; ++j) {
        const double bent = h[j] * (1.0 + bend * (j + 1) * h[j] / kStateUnit);
        m_table[i * kVariedResidualStride + j] = o.m_dResRa - StatePartial(i, 0, j) * bent;
        m_table[i * kVariedResidualStride + 10 + j] = o.m_dResDec - StatePartial(i, 1, j) * bent;
      }
    }
  }
  double StatePartial(int i, int c, int j) const { return m_partial[i][c][j] * kStandardVariation[j] / kStateUnit; }

  HeadlessUiServices m_ui;
  ScopedUi m_scopedUi{m_ui};
  CDetermination m_view;
  EngineParts& m_engine = m_view.m_session.Parts();
  IntegrationState& m_state = m_view.m_session.Context().m_state;
  double m_partial[kObs][2][kParams] = {};
  std::vector<double> m_table;
};

const double kTruth[kParams] = {0.002, -1.5e-5, 2e-5, 1e-5, 2e-6, -3e-6};

// The solution is the correction that made the residuals; excluded
// observations and odd weights do not disturb it.
TEST_F(CorrectionStepTest, SolvesTheNormalEquationsExactly) {
  MakeResiduals(kTruth);
  ObservationRecord* obs = m_view.m_pDetClass->m_pOrbObs;
  obs[3].m_bRejected = 1;
  obs[3].m_dResRa = 1e-3;  // an outlier that is excluded
  obs[5].m_nUnknownStation = 1;
  obs[5].m_dResDec = -1e-3;
  obs[7].m_dWeight = 1000.0;  // out of range: counts as 1
  obs[8].m_dWeight = NAN;
  ASSERT_EQ(Apply(), 0) << m_engine.fit.m_strPendingNote;
  EXPECT_EQ(m_engine.fit.m_nUsedObs, kObs - 2);
  EXPECT_DOUBLE_EQ(m_engine.fit.m_dSumWeights, kObs - 2.0);
  const std::vector<double> el = Elements();
  for (int j = 0; j < kParams; ++j) EXPECT_NEAR(el[j], kStart[j] + kTruth[j], 1e-12 * (1 + std::fabs(kStart[j]))) << j;
  EXPECT_EQ(m_engine.fit.m_bHaveSaved, 1);
  EXPECT_EQ(m_engine.fit.m_savedElements[4], kStart[4]);
  EXPECT_EQ(m_engine.fit.m_bDampingActive, 1);
  // Derived elements at the start epoch.
  const double a = m_state.m_el.m_dA;
  EXPECT_NEAR(a, m_state.m_el.m_dQ / (1 - m_state.m_el.m_dE), 1e-15);
  EXPECT_NEAR(m_state.m_el.m_dN, 0.01720209895 / std::pow(a, 1.5), 1e-18);
}

// In a deep encounter (a day's arc 0.001 AU from the Earth) the partials
// divide by the changes the varied orbits started from, which differ from
// the amounts only in the elements' last bits: the same correction is solved.
TEST_F(CorrectionStepTest, ADeepEncounterSolvesTheSameCorrection) {
  m_engine.fit.m_bAutoCalibrate = 0;
  m_engine.context.m_settings.m_nFirstObs = 0;
  m_engine.context.m_settings.m_nLastObs = 1;
  m_engine.fit.m_dMeanResidual = 1.0;
  m_state.m_dEpoch = 2460000.5;
  m_state.m_dMinEarthDistance = 0.001;
  ASSERT_TRUE(DeepEncounterFit(m_engine.context, m_engine.fit, &m_state));
  MakeResiduals(kTruth);
  ASSERT_EQ(Apply(), 0) << m_engine.fit.m_strPendingNote;
  for (int j = 0; j < kParams; ++j)
    EXPECT_NEAR(m_engine.fit.m_dLastCorrection[j], kTruth[j], 1e-6 * std::fabs(kTruth[j])) << j;
}

// An observation's weight counts from 0.1 to 100 inclusive; any other, as
// one that is not a number, counts as 1.
TEST_F(CorrectionStepTest, WeightsCountFromATenthToAHundred) {
  const struct {
    double weight, counted;
  } kWeights[] = {{0.1, 0.1}, {0.0999, 1.0}, {0.15, 0.15}, {100.0, 100.0}, {100.05, 1.0}, {0.0, 1.0}, {-2.0, 1.0}};
  for (const auto& c : kWeights) {
    SCOPED_TRACE(c.weight);
    m_engine.fit.m_bHaveSaved = 0;
    SetElements(kStart);
    m_view.m_pDetClass->m_pOrbObs[4].m_dWeight = c.weight;
    MakeResiduals(kTruth);
    ASSERT_EQ(Apply(), 0) << m_engine.fit.m_strPendingNote;
    EXPECT_DOUBLE_EQ(m_engine.fit.m_dSumWeights, kObs - 1 + c.counted);
  }
}

// A step after which the mean residual grew retries the same correction at
// 1/2, 1/4, 1/8 and 1/16; a further worsening restores the elements and cuts
// the variation amounts to a tenth.
TEST_F(CorrectionStepTest, WorseningShortensThenUndoes) {
  MakeResiduals(kTruth);
  ASSERT_EQ(Apply(), 0);
  const std::vector<double> full = Elements();
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    MakeResiduals(kTruth, 10.0);  // the corrected orbit fits ten times worse
    ASSERT_EQ(Apply(), 1);
    const double f = std::ldexp(1.0, -k);
    EXPECT_NEAR(m_state.m_el.m_dT, kStart[0] + f * (full[0] - kStart[0]), 1e-9);
    EXPECT_NE(m_engine.fit.m_strPendingNote.find(std::string("同じ補正を1/") + std::to_string(1 << k) + "に縮めてやり直します"),
              std::string::npos)
        << m_engine.fit.m_strPendingNote;
  }
  MakeResiduals(kTruth, 10.0);
  ASSERT_EQ(Apply(), 1);
  EXPECT_EQ(Elements()[0], kStart[0]);
  EXPECT_EQ(m_engine.fit.m_bHaveSaved, 0);
  EXPECT_EQ(m_engine.fit.m_nWorsenRetries, 1);
  for (int j = 0; j < kParams; ++j) EXPECT_DOUBLE_EQ(m_engine.context.m_settings.m_dVariation[j],
      0.1 * kStandardVariation[j]);
  EXPECT_EQ(m_engine.fit.m_strPendingNote.rfind("※歩幅を縮めても平均残差の悪化(", 0), 0u);

  // After four such cuts a worsening is accepted for once.
  MakeResiduals(kTruth);
  m_engine.fit.m_bAutoCalibrate = 0;
  ASSERT_EQ(Apply(), 0);
  m_engine.fit.m_nWorsenRetries = 4;
  MakeResiduals(kTruth, 10.0);
  EXPECT_EQ(Apply(), 0);
  EXPECT_EQ(m_engine.fit.m_nWorsenRetries, 0);
  EXPECT_NE(m_engine.fit.m_strStepNotes.find("一時的な悪化を許容して改良を続行します"), std::string::npos);
}

// A nearly singular system (the perihelion argument's displacements those of
// T to a millionth) whose correction goes along the weak direction, and
// so keeps it: after a worsening it is retried at 1/8, 1/64, 1/512 and
// 1/4096, as an overshoot of up to thousands needs, and undone only then.
TEST_F(CorrectionStepTest, AWeakCorrectionIsRetriedAtEighthsDownToA4096th) {
  m_engine.fit.m_bAutoCalibrate = 0;
  for (int i = 0; i < kObs; ++i)
    for (int c = 0; c < 2; ++c)
      m_partial[i][c][1] = m_partial[i][c][0] * (kStandardVariation[0] / kStandardVariation[1]) *
                           (1.0 + 1e-6 * std::sin(1.7 * i + c));
  // Along the weak direction: T and the perihelion nearly cancel.
  const double weak[kParams] = {0.002, -0.002 * kStandardVariation[1] / kStandardVariation[0], 0, 0, 0, 0};
  MakeResiduals(weak, 1e5);  // some 1" left by a correction of 200 days
  ASSERT_EQ(Apply(), 0) << m_engine.fit.m_strPendingNote;
  ASSERT_EQ(m_engine.fit.m_bWeakCorrection, 1);
  const std::vector<double> full = Elements();
  ASSERT_GT(std::fabs(full[0] - kStart[0]), 100.0);
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(k);
    MakeResiduals(weak, 1e6);  // the corrected orbit fits ten times worse
    ASSERT_EQ(Apply(), 1);
    const double f = std::ldexp(1.0, -3 * k);
    EXPECT_NEAR(m_state.m_el.m_dT, kStart[0] + f * (full[0] - kStart[0]), 2e-9);
    EXPECT_NE(m_engine.fit.m_strPendingNote.find(std::string("同じ補正を1/") + std::to_string(1 << (3 * k)) +
                                                 "に縮めてやり直します"),
              std::string::npos)
        << m_engine.fit.m_strPendingNote;
  }
  MakeResiduals(weak, 1e6);
  ASSERT_EQ(Apply(), 1);
  EXPECT_EQ(Elements()[0], kStart[0]);
  EXPECT_EQ(m_engine.fit.m_strPendingNote.rfind("※歩幅を縮めても平均残差の悪化(", 0), 0u) << m_engine.fit.m_strPendingNote;
}

// A step after the observations changed (a weight, a rejection) is not
// compared with the one before: the saved copy is forgotten with the
// retries counted and the amounts' non-linear mark, so a larger mean
// residual is no worsening and the undo cycles count from 0 again.
TEST_F(CorrectionStepTest, ChangedObservationsForgetTheStepBefore) {
  for (const bool rejection : {false, true}) {
    SCOPED_TRACE(rejection ? "a rejection moved" : "a weight changed");
    m_engine.fit.m_bHaveSaved = 0;
    SetElements(kStart);
    ObservationRecord* obs = m_view.m_pDetClass->m_pOrbObs;
    obs[2].m_bRejected = rejection ? 1 : 0;
    obs[1].m_dWeight = obs[2].m_dWeight = obs[9].m_dWeight = 1.0;
    obs[9].m_bRejected = 0;
    MakeResiduals(kTruth);
    ASSERT_EQ(Apply(), 0);
    m_engine.fit.m_nWorsenRetries = 3;
    m_engine.fit.m_bNonlinearReduced = 1;
    if (rejection) {
      obs[2].m_bRejected = 0;
      obs[9].m_bRejected = 1;  // as many used as before
    } else {
      obs[1].m_dWeight = 2.0;
    }
    MakeResiduals(kTruth, 10.0);
    EXPECT_EQ(Apply(), 0) << m_engine.fit.m_strPendingNote;
    EXPECT_EQ(m_engine.fit.m_strPendingNote, "");
    EXPECT_EQ(m_engine.fit.m_nWorsenRetries, 0);
    EXPECT_EQ(m_engine.fit.m_bNonlinearReduced, 0);
  }
}

// The undo after the last shortened retry says whether it could cut the
// amounts to a tenth: one amount above its lower bound is enough; with all
// at the bound it says they were not cut.
TEST_F(CorrectionStepTest, TheUndoSaysWhetherItCutTheAmounts) {
  m_engine.fit.m_bAutoCalibrate = 0;
  for (const bool oneAbove : {true, false}) {
    SCOPED_TRACE(oneAbove ? "one above its bound" : "all at their bound");
    m_engine.fit.m_bHaveSaved = 0;
    SetElements(kStart);
    for (int j = 0; j < kParams; ++j) {
      const double v = (oneAbove && j == 3 ? 1.0 : 1e-4) * kStandardVariation[j];
      SetVariationAmount(m_engine.context.m_settings, j, v);
      m_state.m_dVariation[j] = v;
    }
    MakeResiduals(kTruth);
    ASSERT_EQ(Apply(), 0);
    m_engine.fit.m_dDamping = 0.0625;  // the shortened retries spent
    MakeResiduals(kTruth, 10.0);
    ASSERT_EQ(Apply(), 1);
    const std::string& note = m_engine.fit.m_strPendingNote;
    if (oneAbove) {
      EXPECT_NE(note.find("偏微分が非線形とみなして要素を補正前に戻し、要素変化量を1/10にして改良をやり直しました"), std::string::npos) << note;
      EXPECT_DOUBLE_EQ(m_engine.context.m_settings.m_dVariation[3], 0.1 * kStandardVariation[3]);
      EXPECT_EQ(m_engine.fit.m_strVariationChanges.rfind(note), m_engine.fit.m_strVariationChanges.size() - note.size());
    } else {
      EXPECT_NE(note.find("要素を補正前に戻して改良をやり直しました(要素変化量は下限のため縮小していません)"), std::string::npos) << note;
      EXPECT_EQ(m_engine.fit.m_strVariationChanges.find(note), std::string::npos);
    }
  }
}

// Three observations give six numbers for the six unknowns: the orbit then
// passes through them along every direction, and the correction is the
// elimination's whole, weak directions and all, even where the system is
// nearly singular. The first observation is moved alike by T and the
// perihelion, to 2^-20 (a weak direction); every number is a sum of powers
// of two, so the whole correction is the one given, to the bit.
TEST_F(CorrectionStepTest, AsManyNumbersAsUnknownsKeepTheWholeCorrection) {
  m_engine.fit.m_bAutoCalibrate = 0;
  const double unit = std::ldexp(1.0, -20), delta = std::ldexp(1.0, -20);
  for (int i = 0; i < kObs; ++i) {
    m_view.m_pDetClass->m_pOrbObs[i].m_bRejected = i % 8 == 0 ? 0 : 1;
    for (int c = 0; c < 2; ++c)
      for (int j = 0; j < kParams; ++j) m_partial[i][c][j] = 0.0;
  }
  m_partial[0][0][0] = m_partial[0][1][0] = unit;
  m_partial[0][0][1] = unit * (1.0 + delta);
  m_partial[0][1][1] = unit * (1.0 - delta);
  m_partial[8][0][2] = m_partial[8][1][3] = m_partial[16][0][4] = m_partial[16][1][5] = unit;
  for (int j = 0; j < kParams; ++j) m_state.m_dVariation[j] = unit;
  const double truth[kParams] = {std::ldexp(1.0, -10), -std::ldexp(1.0, -12), std::ldexp(1.0, -14),
                                 std::ldexp(1.0, -15), std::ldexp(1.0, -16), std::ldexp(1.0, -17)};
  MakeResiduals(truth);
  ASSERT_EQ(Apply(), 0) << m_engine.fit.m_strPendingNote;
  ASSERT_EQ(m_engine.fit.m_nUsedObs, 3);
  EXPECT_EQ(m_engine.fit.m_bWeakCorrection, 0);
  for (int j = 0; j < kParams; ++j) EXPECT_EQ(m_engine.fit.m_dLastCorrection[j], truth[j]) << j;
}

// A step counts as worsening only when the mean residual it left exceeds
// 1.2 times the previous one plus 0.1": just below that it is accepted and
// becomes the reference, just above it the step is halved.
TEST_F(CorrectionStepTest, WorseningMeansAboveOnePointTwoTimesThePreviousPlusATenth) {
  // The mean residual of the records, as the user reads it: the quadratic
  // mean over both coordinates of the used observations.
  auto meanResidual = [&] {
    double sum = 0;
    for (int i = 0; i < kObs; ++i) {
      const ObservationRecord& o = m_view.m_pDetClass->m_pOrbObs[i];
      sum += o.m_dResRa * o.m_dResRa + o.m_dResDec * o.m_dResDec;
    }
    return std::sqrt(sum / (2.0 * kObs)) / kArcsec;
  };
  MakeResiduals(kTruth);
  const double unit = meanResidual();
  ASSERT_EQ(Apply(), 0);
  const double below = 0.999 * (1.2 * unit + 0.1) / unit;
  MakeResiduals(kTruth, below);
  ASSERT_EQ(Apply(), 0) << m_engine.fit.m_strPendingNote;
  EXPECT_EQ(m_engine.fit.m_strPendingNote, "");
  const double above = 1.001 * (1.2 * below * unit + 0.1) / unit;
  MakeResiduals(kTruth, above);
  EXPECT_EQ(Apply(), 1);
  EXPECT_EQ(m_engine.fit.m_strPendingNote, FormatC("※前回の補正で平均残差が悪化した(%.2f\"→%.2f\")ため、同じ補正を1/2に縮めてやり直します\r\n",
                                               below * unit, above * unit));

  // A step within 1.2 times the previous forgets the retries spent: the
  // next worsenings are shortened four times again before one is let pass.
  m_engine.fit.m_bHaveSaved = 0;
  SetElements(kStart);
  MakeResiduals(kTruth);
  ASSERT_EQ(Apply(), 0);
  // The same residuals again, against a previous mean residual of which
  // they are exactly 1.2 times.
  const double rms = m_engine.fit.m_dPrevMeanResidual;
  double previous = rms / 1.2;
  while (1.2 * previous < rms) previous = std::nextafter(previous, rms);
  while (1.2 * previous > rms) previous = std::nextafter(previous, 0.0);
  ASSERT_EQ(1.2 * previous, rms);
  m_engine.fit.m_dPrevMeanResidual = previous;
  m_engine.fit.m_nWorsenRetries = 3;
  MakeResiduals(kTruth);
  ASSERT_EQ(Apply(), 0) << m_engine.fit.m_strPendingNote;
  EXPECT_EQ(m_engine.fit.m_nWorsenRetries, 0);
}

// With a single usable observation the mean residual is still that
// observation's, and a step that worsens it is shortened as any other.
TEST_F(CorrectionStepTest, OneObservationHasItsOwnMeanResidual) {
  m_engine.fit.m_bAutoCalibrate = 0;
  ObservationRecord* obs = m_view.m_pDetClass->m_pOrbObs;
  for (int i = 1; i < kObs; ++i) obs[i].m_bRejected = 1;
  MakeResiduals(kTruth);
  const double own = std::hypot(obs[0].m_dResRa, obs[0].m_dResDec) / std::sqrt(2.0) / kArcsec;
  ASSERT_EQ(Apply(), 0);
  MakeResiduals(kTruth, 10.0);
  ASSERT_EQ(Apply(), 1);
  EXPECT_EQ(m_engine.fit.m_strPendingNote,
            FormatC("※前回の補正で平均残差が悪化した(%.2f\"→%.2f\")ため、同じ補正を1/2に縮めてやり直します\r\n", own, 10 * own));
}

// Calibration: an amount that moves nothing grows tenfold, one that moves
// an observation by 60" is cut to move it by 3"; the step is redone.
TEST_F(CorrectionStepTest, CalibrationRescalesTheAmounts) {
  for (int i = 0; i < kObs; ++i)
    for (int c = 0; c < 2; ++c) {
      m_partial[i][c][2] = 0.0;
      m_partial[i][c][4] = 0.0;
    }
  // q moves every observation by 25", the seventh by 60": the smallest shown is the node's 0.
  for (int i = 0; i < kObs; ++i) m_partial[i][0][4] = 25.0 * kArcsec / kStandardVariation[4];
  m_partial[6][0][4] = 60.0 * kArcsec / kStandardVariation[4];
  MakeResiduals(kTruth);
  const std::vector<double> before = Elements();
  ASSERT_EQ(Apply(), 1);
  EXPECT_EQ(Elements(), before);
  EXPECT_DOUBLE_EQ(m_engine.context.m_settings.m_dVariation[2], 10.0 * kStandardVariation[2]);
  EXPECT_DOUBLE_EQ(m_state.m_dVariation[2], 10.0 * kStandardVariation[2]);
  EXPECT_NEAR(m_engine.context.m_settings.m_dVariation[4], kStandardVariation[4] / 20.0, 1e-18);
  EXPECT_EQ(m_engine.fit.m_nCalibrationRounds, 1);
  EXPECT_EQ(m_engine.fit.m_strPendingNote.rfind("※変分軌道が観測位置に与える変位が適正範囲(0.5\"〜20.0\")を外れていた(最大 1.0分: "
                                            "観測7 / 最小 0.00\": 観測1)ため、変位が約3\"になるよう要素変化量を自動調整しました("
                                            "2要素)。改良をやり直します\r\n",
                                            0),
            0u)
      << m_engine.fit.m_strPendingNote;

  // The seventh round in a row gives up calibrating and corrects.
  m_engine.fit.m_nCalibrationRounds = 6;
  MakeResiduals(kTruth);
  EXPECT_EQ(Apply(), 1);  // the singular column: a diverged solution
  EXPECT_EQ(m_engine.fit.m_bAutoCalibrate, 0);
  EXPECT_EQ(m_engine.fit.m_strPendingNote.rfind("※補正量が数値として不正(変分軌道の発散)", 0), 0u) << m_engine.fit.m_strPendingNote;
}

// The calibration note writes the largest displacement in degrees from
// 3600", in minutes from 60", else in seconds, to one decimal of its unit.
TEST_F(CorrectionStepTest, CalibrationNoteWritesDegreesMinutesOrSeconds) {
  // The radians the note reads back as exactly `arcsec`.
  auto exactly = [](double arcsec) {
    double x = arcsec / kArcsecPerRad;
    while (x * kArcsecPerRad < arcsec) x = std::nextafter(x, 1.0);
    while (x * kArcsecPerRad > arcsec) x = std::nextafter(x, 0.0);
    return x;
  };
  const struct {
    double arcsec;
    const char* text;
  } kCases[] = {
      {3600.0, "1.0度"},     {3600.05, "1.0度"},    {3599.9, "60.0分"}, {4500.06, "1.3度"},
      {4499.94, "1.2度"},    {60.0, "1.0分"},       {59.999, "60.00\""}, {75.003, "1.3分"},
      {74.997, "1.2分"},     {21.0, "21.00\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arcsec);
    StartCalibrationAtStandardAmounts();
    for (int i = 0; i < kObs; ++i) m_partial[i][0][4] = m_partial[i][1][4] = 0.0;
    const double none[kParams] = {};
    MakeResiduals(none);
    // Observation 7 alone is moved by the varied q, from a nominal residual of 0.
    m_table[6 * kVariedResidualStride + 4] = -exactly(c.arcsec);
    ASSERT_EQ(Apply(), 1);
    EXPECT_NE(m_engine.fit.m_strPendingNote.find(std::string("(最大 ") + c.text + ": 観測7 / 最小 0.00\": 観測1)"),
              std::string::npos)
        << m_engine.fit.m_strPendingNote;
  }
}

// The re-scaled amount stays within 1e-4 and 1000 times the standard one;
// when an observation is still moved by less than 0.5" after it, a second
// note says so.
TEST_F(CorrectionStepTest, CalibrationKeepsTheAmountsWithinTheirBoundsAndNamesObservationsBelowHalfAnArcsecond) {
  const std::string below =
      "※観測ごとの変位の開きが大きく、調整後も変位が下限(0.5\")を割る観測が残ります。その観測の偏微分は精度が落ちます\r\n";
  const double std4 = kStandardVariation[4];
  const struct {
    const char* what;
    double amount;       // of q, in standard amounts
    double displaced;    // arcseconds, at every observation or at observation 7 alone
    bool alone;
    double rescaled;     // in standard amounts
    bool belowNote;
    const char* range;   // observation 0: none moved it more than by 0
  } kCases[] = {
      {"moves nothing: ten times, at most 1000", 200.0, 0.0, false, 1000.0, false,
       "(最大 0.00\": 観測0 / 最小 0.00\": 観測1)"},
      {"25\" everywhere: to 3\"", 1.0, 25.0, false, 3.0 / 25.0, false, "(最大 25.00\": 観測1 / 最小 25.00\": 観測1)"},
      {"25\" at one, 0 elsewhere", 1.0, 25.0, true, 3.0 / 25.0, true, "(最大 25.00\": 観測7 / 最小 0.00\": 観測1)"},
      {"60\" at one: not below 1e-4", 1.5e-4, 60.0, true, 1e-4, true, "(最大 1.0分: 観測7 / 最小 0.00\": 観測1)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    m_engine.fit.m_nCalibrationRounds = 0;
    for (int j = 0; j < kParams; ++j) {
      const double v = (j == 4 ? c.amount : 1.0) * kStandardVariation[j];
      SetVariationAmount(m_engine.context.m_settings, j, v);
      m_state.m_dVariation[j] = v;
    }
    const double none[kParams] = {};
    MakeResiduals(none);
    for (int i = 0; i < kObs; ++i) {
      m_table[i * kVariedResidualStride + 4] = (!c.alone || i == 6) ? -c.displaced * kArcsec : 0.0;
      m_table[i * kVariedResidualStride + 14] = 0.0;
    }
    ASSERT_EQ(Apply(), 1);
    EXPECT_NEAR(m_engine.context.m_settings.m_dVariation[4], c.rescaled * std4, 1e-12 * c.rescaled * std4);
    EXPECT_EQ(m_engine.fit.m_strPendingNote.find(below) != std::string::npos, c.belowNote) << m_engine.fit.m_strPendingNote;
    EXPECT_NE(m_engine.fit.m_strPendingNote.find("自動調整しました(1要素)"), std::string::npos) << m_engine.fit.m_strPendingNote;
    EXPECT_NE(m_engine.fit.m_strPendingNote.find(std::string("を外れていた") + c.range + "ため"), std::string::npos)
        << m_engine.fit.m_strPendingNote;
  }

  // The node and q each move one observation by the same 25": the note names
  // the first parameter's observation.
  for (int j = 0; j < kParams; ++j) {
    SetVariationAmount(m_engine.context.m_settings, j, kStandardVariation[j]);
    m_state.m_dVariation[j] = kStandardVariation[j];
  }
  const double none[kParams] = {};
  MakeResiduals(none);
  for (int i = 0; i < kObs; ++i)
    for (const int j : {2, 4}) {
      m_table[i * kVariedResidualStride + j] = i == (j == 2 ? 2 : 6) ? -25.0 * kArcsec : 0.0;
      m_table[i * kVariedResidualStride + 10 + j] = 0.0;
    }
  ASSERT_EQ(Apply(), 1);
  EXPECT_NE(m_engine.fit.m_strPendingNote.find("(最大 25.00\": 観測3 / 最小 0.00\": 観測1)"), std::string::npos)
      << m_engine.fit.m_strPendingNote;

  // q moves observation 7 by 24" and the others by 4": re-scaled by 1/8,
  // the others end at exactly 0.5", on the bound and not below it.
  StartCalibrationAtStandardAmounts();
  MakeResiduals(none);
  for (int i = 0; i < kObs; ++i) {
    m_table[i * kVariedResidualStride + 4] = -8.0 * (i == 6 ? kThreeArcsecRad : kHalfArcsecRad);
    m_table[i * kVariedResidualStride + 14] = 0.0;
  }
  ASSERT_EQ(Apply(), 1);
  EXPECT_DOUBLE_EQ(m_engine.context.m_settings.m_dVariation[4], std4 / 8.0);
  EXPECT_NE(m_engine.fit.m_strPendingNote.find("(最大 24.00\": 観測7 / 最小 4.00\": 観測1)"), std::string::npos)
      << m_engine.fit.m_strPendingNote;
  EXPECT_EQ(m_engine.fit.m_strPendingNote.find(below), std::string::npos) << m_engine.fit.m_strPendingNote;

  // A varied orbit with no position at the first observation (not a number)
  // leaves no smallest displacement: the note shows the largest alone.
  StartCalibrationAtStandardAmounts();
  MakeResiduals(none);
  for (int i = 0; i < kObs; ++i) {
    m_table[i * kVariedResidualStride + 4] = i == 0 ? NAN : -25.0 * kArcsec;
    m_table[i * kVariedResidualStride + 14] = 0.0;
  }
  ASSERT_EQ(Apply(), 1);
  EXPECT_NE(m_engine.fit.m_strPendingNote.find("を外れていた(最大 25.00\")ため"), std::string::npos)
      << m_engine.fit.m_strPendingNote;

  // Displacements of exactly 0.5" and exactly 20" are within the band: no re-scaling.
  for (const double edge : {kHalfArcsecRad, kTwentyArcsecRad}) {
    SCOPED_TRACE(edge);
    m_engine.fit.m_bHaveSaved = 0;
    for (int j = 0; j < kParams; ++j) {
      SetVariationAmount(m_engine.context.m_settings, j, kStandardVariation[j]);
      m_state.m_dVariation[j] = kStandardVariation[j];
    }
    MakeResiduals(none);
    for (int i = 0; i < kObs; ++i) {
      m_table[i * kVariedResidualStride + 4] = -edge;
      m_table[i * kVariedResidualStride + 14] = 0.0;
    }
    EXPECT_EQ(Apply(), 0) << m_engine.fit.m_strPendingNote;
    EXPECT_EQ(m_engine.context.m_settings.m_dVariation[4], kStandardVariation[4]);
  }

  // An amount emptied in the dialog (0) is not calibrated: the step divides
  // by it, and its correction is refused as not finite.
  m_engine.fit.m_bHaveSaved = 0;
  SetVariationAmount(m_engine.context.m_settings, 3, 0.0);
  m_state.m_dVariation[3] = 0.0;
  MakeResiduals(kTruth);
  ASSERT_EQ(Apply(), 1);
  EXPECT_EQ(m_engine.fit.m_strPendingNote.rfind("※補正量が数値として不正(変分軌道の発散)", 0), 0u) << m_engine.fit.m_strPendingNote;
}

// After a step that fit no worse, amounts below their standard size (cut after
// a worsening) are doubled back towards it, never past it.
TEST_F(CorrectionStepTest, AmountsBelowStandardDoubleBackAfterAStepThatFitsNoWorse) {
  m_engine.fit.m_bAutoCalibrate = 0;
  const double cut[kParams] = {0.3, 0.7, 1.0, 1.0, 1.0, 0.05};
  const double doubled[kParams] = {0.6, 1.0, 1.0, 1.0, 1.0, 0.1};
  for (int j = 0; j < kParams; ++j) {
    SetVariationAmount(m_engine.context.m_settings, j, cut[j] * kStandardVariation[j]);
    m_state.m_dVariation[j] = cut[j] * kStandardVariation[j];
  }
  MakeResiduals(kTruth);
  ASSERT_EQ(Apply(), 0);
  MakeResiduals(kTruth, 1.1);  // worse, within 1.2 times: kept as they are
  ASSERT_EQ(Apply(), 0);
  for (int j = 0; j < kParams; ++j)
    EXPECT_DOUBLE_EQ(m_engine.context.m_settings.m_dVariation[j], cut[j] * kStandardVariation[j]) << j;
  // The same residuals again: no worse is enough. A1, which this fit does
  // not solve, keeps the small amount it was given.
  SetVariationAmount(m_engine.context.m_settings, 6, 0.5 * kStandardVariation[6]);
  m_state.m_dVariation[6] = 0.5 * kStandardVariation[6];
  MakeResiduals(kTruth, 1.1);
  ASSERT_EQ(Apply(), 0);
  for (int j = 0; j < kParams; ++j) {
    EXPECT_DOUBLE_EQ(m_engine.context.m_settings.m_dVariation[j], doubled[j] * kStandardVariation[j]) << j;
    EXPECT_EQ(m_state.m_dVariation[j], m_engine.context.m_settings.m_dVariation[j]) << j;
  }
  EXPECT_EQ(m_engine.context.m_settings.m_dVariation[6], 0.5 * kStandardVariation[6]);
  EXPECT_EQ(m_state.m_dVariation[6], 0.5 * kStandardVariation[6]);
}

// Seven calibrating steps in a row give up calibrating: the seventh says
// so and corrects with the amounts it has; a step that needs none counts
// the row from 0 again.
TEST_F(CorrectionStepTest, CalibrationGivesUpOnTheSeventhStepInARow) {
  auto calibratingStep = [&](double displaced) {
    const double none[kParams] = {};
    MakeResiduals(none);
    for (int i = 0; i < kObs; ++i) {
      m_table[i * kVariedResidualStride + 4] = -displaced * kArcsec;
      m_table[i * kVariedResidualStride + 14] = 0.0;
    }
    return Apply();
  };
  m_engine.fit.m_nCalibrationRounds = 5;
  EXPECT_EQ(calibratingStep(25.0), 1);
  EXPECT_EQ(m_engine.fit.m_nCalibrationRounds, 6);
  EXPECT_EQ(m_engine.fit.m_strPendingNote.rfind("※変分軌道が観測位置に与える変位が適正範囲", 0), 0u);
  EXPECT_EQ(calibratingStep(25.0), 0);
  EXPECT_EQ(m_engine.fit.m_bAutoCalibrate, 0);
  EXPECT_EQ(m_engine.fit.m_strPendingNote,
            "※要素変化量の自動調整が6回続いても変位が適正範囲(0.5\"〜20.0\")に収まりません(最大 25.00\": 観測1 / 最小 25.00\": "
            "観測1)。軌道が観測とかけ離れていて変位が変化量に比例していないため、調整を打ち切ってこのまま改良を続けます\r\n");

  m_engine.fit.m_bAutoCalibrate = 1;
  m_engine.fit.m_nCalibrationRounds = 3;
  EXPECT_EQ(calibratingStep(3.0), 0);
  EXPECT_EQ(m_engine.fit.m_nCalibrationRounds, 0);
}

// A solution that is not finite never reaches the elements: the amounts are
// cut to a tenth, and at their lower bound the improvement stops, after
// which correcting calls apply nothing.
TEST_F(CorrectionStepTest, DivergedSolutionNeverReachesTheElements) {
  m_engine.fit.m_bAutoCalibrate = 0;
  SetVariationAmount(m_engine.context.m_settings, 3, 0.0);  // an emptied amount in the dialog
  m_state.m_dVariation[3] = 0.0;
  MakeResiduals(kTruth);
  const std::vector<double> before = Elements();
  ASSERT_EQ(Apply(), 1);
  EXPECT_EQ(Elements(), before);
  EXPECT_DOUBLE_EQ(m_engine.context.m_settings.m_dVariation[3], 1e-4 * kStandardVariation[3]);
  EXPECT_DOUBLE_EQ(m_engine.context.m_settings.m_dVariation[0], 0.1 * kStandardVariation[0]);
  EXPECT_EQ(m_engine.fit.m_bHaveSaved, 0);

  for (int j = 0; j < kParams; ++j) {
    SetVariationAmount(m_engine.context.m_settings, j, 1e-4 * kStandardVariation[j]);
    m_state.m_dVariation[j] = m_engine.context.m_settings.m_dVariation[j];
    for (int i = 0; i < kObs; ++i) m_partial[i][0][1] = m_partial[i][1][1] = 0.0;  // a singular system
  }
  MakeResiduals(kTruth);
  ASSERT_EQ(Apply(), 1);
  EXPECT_EQ(m_engine.fit.m_bCorrectionStopped, 1);
  EXPECT_EQ(m_engine.fit.m_strPendingNote, "※要素変化量が下限(標準の1/10000)でも補正量が不正なため、改良を打ち切りました\r\n");
  EXPECT_EQ(Apply(), 0);
  EXPECT_EQ(Elements(), before);
  EXPECT_EQ(m_engine.fit.m_strStepNotes, "※要素変化量が下限(標準の1/10000)でも補正量が不正なため、改良を打ち切りました\r\n");
  EXPECT_EQ(Apply(), 0);
  EXPECT_EQ(m_engine.fit.m_strStepNotes.rfind("※補正量が不正になるため、改良は打ち切り済みです", 0), 0u);
}

// A correction that would change e by more than 0.25 is halved until it
// does not, with a note.
TEST_F(CorrectionStepTest, LimitsTheChangeOfQAndE) {
  m_engine.fit.m_bAutoCalibrate = 0;
  const double jump[kParams] = {0, 0, 0, 0, 0, 0.6};
  MakeResiduals(jump);
  ASSERT_EQ(Apply(), 0);
  EXPECT_NEAR(m_state.m_el.m_dE, kStart[5] + 0.15, 1e-9);  // s = 1/4
  EXPECT_NE(m_engine.fit.m_strStepNotes.find("※補正量を制限しました"), std::string::npos);
}

// The limit on one step's q and e at each of its bounds: q' > 0, e' >= 0,
// |e' - e| <= 0.25, |q' - q| <= 0.3 q, and e' up to 2e + 0.5 past 1.5; the
// correction is halved until it keeps them, else taken at 1/4096. Each
// observation is moved by one element only and every number is a sum of
// powers of two, so the solved correction is the one given to the bit and
// a correction can lie on a bound exactly.
TEST_F(CorrectionStepTest, TheStepLimitHoldsEachBoundExactly) {
  m_engine.fit.m_bAutoCalibrate = 0;
  const double unit = std::ldexp(1.0, -20);
  for (int i = 0; i < kObs; ++i)
    for (int c = 0; c < 2; ++c)
      for (int j = 0; j < kParams; ++j) m_partial[i][c][j] = j == i % kParams ? (c == 0 ? unit : -unit) : 0.0;
  for (int j = 0; j < kParams; ++j) m_state.m_dVariation[j] = unit;
  const struct {
    const char* what;
    double q, e, dq, de, fraction;
  } kCases[] = {
      {"a sungrazer's small step", 0.0625, 0.99, 0.0078125, 0.0, 1.0},
      {"a nearly circular orbit's small step", 1.0, 0.0625, 0.0, 0.03125, 1.0},
      {"e to exactly 0", 1.0, 0.125, 0.0, -0.25, 0.5},
      {"e by exactly 0.25", 1.0, 0.5, 0.0, 0.25, 1.0},
      {"e by just over 0.25", 1.0, 0.5, 0.0, 0.2578125, 0.5},
      {"q by exactly 0.3 q", 2.5, 0.5, 0.75, 0.0, 1.0},
      {"q by just over 0.3 q", 2.5, 0.5, 0.78125, 0.0, 0.5},
      {"a hyperbolic orbit's e past 1.5", 1.0, 3.0, 0.0, 0.125, 1.0},
      {"q across 0: no fraction within 0.3 q", 0.5, 0.5, -1e6, 0.0, 1.0 / 4096.0},
      {"q within 0.3 q at the twelfth test, 1/2048", 1.0, 0.5, 512.0, 0.0, 1.0 / 2048.0},
      {"q by 1.0 at the twelfth test: 1/4096, untested", 1.0, 0.5, 2048.0, 0.0, 1.0 / 4096.0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    m_engine.fit.m_bHaveSaved = 0;
    SetElements(kStart);
    m_state.m_el.m_dQ = c.q;
    m_state.m_el.m_dE = c.e;
    const double truth[kParams] = {0, 0, 0, 0, c.dq, c.de};
    MakeResiduals(truth);
    ASSERT_EQ(Apply(), 0) << m_engine.fit.m_strPendingNote;
    EXPECT_EQ(m_state.m_el.m_dQ, std::max(c.q + c.fraction * c.dq, kSunRadiusAu));
    EXPECT_EQ(m_state.m_el.m_dE, c.e + c.fraction * c.de);
    EXPECT_EQ(m_engine.fit.m_strStepNotes.find("※補正量を制限しました") != std::string::npos, c.fraction != 1.0)
        << m_engine.fit.m_strStepNotes;
  }
}

TEST_F(CorrectionStepTest, ApplyingFoldsTheInclinationAndClampsQAndE) {
  m_state.m_nSolveMask = 0x7F;
  m_state.m_el.m_dIncl = 3.1;
  m_state.m_el.m_dQ = 0.01;
  const double correction[9] = {0, 0, 0, 0.1, -0.02, -0.5, 0, 0, 0};
  std::copy(correction, correction + 9, m_engine.fit.m_dLastCorrection);
  m_engine.fit.m_strStepNotes.clear();
  ApplyCorrectionByMask(m_engine.context, m_engine.fit, &m_state, 1.0);
  EXPECT_NEAR(m_state.m_el.m_dIncl, 2 * M_PI - 3.2, 1e-12);
  EXPECT_NEAR(m_state.m_el.m_dNode, 2.0 + M_PI, 1e-12);
  EXPECT_NEAR(m_state.m_el.m_dPeri, 1.0 + M_PI, 1e-12);
  EXPECT_EQ(m_state.m_el.m_dQ, kSunRadiusAu);
  EXPECT_EQ(m_state.m_el.m_dE, 0.0);
  EXPECT_NE(m_engine.fit.m_strStepNotes.find("0.00465 AU に制限"), std::string::npos);

  // A correction that leaves q on the Sun's radius is not limited again.
  const double angles[9] = {0, 0.01, 0, 0, 0, 0, 0, 0, 0};
  std::copy(angles, angles + 9, m_engine.fit.m_dLastCorrection);
  m_engine.fit.m_strStepNotes.clear();
  ApplyCorrectionByMask(m_engine.context, m_engine.fit, &m_state, 1.0);
  EXPECT_EQ(m_state.m_el.m_dQ, kSunRadiusAu);
  EXPECT_EQ(m_engine.fit.m_strStepNotes, "");
  std::copy(correction, correction + 9, m_engine.fit.m_dLastCorrection);

  // With e fixed (its bit clear) the same correction leaves e alone.
  SetElements(kStart);
  m_state.m_nSolveMask = 0x3F;
  ApplyCorrectionByMask(m_engine.context, m_engine.fit, &m_state, 1.0);
  EXPECT_EQ(m_state.m_el.m_dE, kStart[5]);
  EXPECT_DOUBLE_EQ(m_state.m_el.m_dQ, kStart[4] - 0.02);

  // The saved copy restored, each element from its own place.
  const double saved[9] = {2460001.5, 1.1, 2.1, 0.6, 1.3, 0.4, 1e-9, 2e-10, 3e-11};
  std::copy(saved, saved + 9, m_engine.fit.m_savedElements);
  RestoreSavedElements(m_engine.fit, &m_state);
  const ElementBlock& b = m_state.m_el;
  EXPECT_EQ(std::vector<double>({b.m_dT, b.m_dPeri, b.m_dNode, b.m_dIncl, b.m_dQ, b.m_dE, b.m_dA1, b.m_dA2, b.m_dA3}),
            std::vector<double>(saved, saved + 9));

  // Undo to the saved copy, once.
  for (int j = 0; j < 9; ++j) m_engine.fit.m_savedElements[j] = kStart[j];
  m_engine.fit.m_bHaveSaved = 1;
  RevertLastCorrection(m_engine.context, m_engine.fit, &m_state);
  EXPECT_EQ(m_state.m_el.m_dIncl, kStart[3]);
  EXPECT_EQ(m_engine.context.m_strMessage, "(軌道要素は直前の補正前の値へ戻しました)");
  RevertLastCorrection(m_engine.context, m_engine.fit, &m_state);
  EXPECT_EQ(m_engine.context.m_strMessage, "(軌道要素は直前の補正前の値へ戻しました)");
}

// Applying a correction reduces the angles into (0, 2π]: a node corrected
// to exactly 0 is written 2π. It derives a, n and the mean anomaly up to
// e = 0.97 inclusive and marks them -1 above, where they mean nothing.
TEST_F(CorrectionStepTest, ApplyingReducesAnglesAndDerivesMeanElementsUpToEZeroPointNineSeven) {
  m_state.m_nSolveMask = 0x7F;
  const struct {
    double node, dNode, reduced;
  } kAngles[] = {{1.0, -1.0, 2 * M_PI}, {0.5, -1.0, 2 * M_PI - 0.5}, {6.0, 0.5, 6.5 - 2 * M_PI}};
  for (const auto& c : kAngles) {
    SCOPED_TRACE(c.node + c.dNode);
    SetElements(kStart);
    m_state.m_el.m_dNode = c.node;
    const double correction[9] = {0, 0, c.dNode, 0, 0, 0, 0, 0, 0};
    std::copy(correction, correction + 9, m_engine.fit.m_dLastCorrection);
    ApplyCorrectionByMask(m_engine.context, m_engine.fit, &m_state, 1.0);
    EXPECT_NEAR(m_state.m_el.m_dNode, c.reduced, 1e-15);
  }

  // Halley-like (q 0.586 AU, e 0.967): a 17.76 AU and, by Kepler's third law, a
  // period of a^1.5 = 74.8 years.
  const struct {
    double q, e, a, periodYears;
  } kOrbits[] = {{0.586, 0.967, 17.76, 74.8}, {0.03, 0.97, 1.0, 1.0}, {0.03, 0.975, -1, 0}, {1.0, 1.2, -1, 0}};
  std::fill(m_engine.fit.m_dLastCorrection, m_engine.fit.m_dLastCorrection + 9, 0.0);
  for (const auto& c : kOrbits) {
    SCOPED_TRACE(c.e);
    SetElements(kStart);
    m_state.m_el.m_dQ = c.q;
    m_state.m_el.m_dE = c.e;
    ApplyCorrectionByMask(m_engine.context, m_engine.fit, &m_state, 1.0);
    const ElementBlock& el = m_state.m_el;
    if (c.a < 0) {
      EXPECT_EQ(el.m_dA, -1.0);
      EXPECT_EQ(el.m_dN, -1.0);
      EXPECT_EQ(el.m_dM, -1.0);
      continue;
    }
    EXPECT_NEAR(el.m_dA, c.a, 0.01);
    EXPECT_NEAR(360.0 / (el.m_dN * 180.0 / M_PI) / 365.25, c.periodYears, 0.1);
    EXPECT_NEAR(el.m_dM, el.m_dN * (m_state.m_dEpoch - kStart[0]), 1e-12);
  }
}

// The non-gravitational parameters a correction moves are those the model
// solves: A1 alone (radiation pressure), A1 and A2, or all three.
TEST_F(CorrectionStepTest, ApplyingMovesTheNonGravitationalParametersTheModelSolves) {
  const double correction[9] = {0, 0, 0, 0, 0, 0, 1e-9, 2e-10, 3e-11};
  std::copy(correction, correction + 9, m_engine.fit.m_dLastCorrection);
  const struct {
    int mask;
    double a1, a2, a3;
  } kModels[] = {{0x7F, 0, 0, 0}, {0xFF, 1e-9, 0, 0}, {0x1FF, 1e-9, 2e-10, 0}, {0x3FF, 1e-9, 2e-10, 3e-11}};
  for (const auto& c : kModels) {
    SCOPED_TRACE(c.mask);
    SetElements(kStart);
    m_state.m_nSolveMask = c.mask;
    ApplyCorrectionByMask(m_engine.context, m_engine.fit, &m_state, 0.5);
    EXPECT_EQ(m_state.m_el.m_dA1, 0.5 * c.a1);
    EXPECT_EQ(m_state.m_el.m_dA2, 0.5 * c.a2);
    EXPECT_EQ(m_state.m_el.m_dA3, 0.5 * c.a3);
  }
}

// State partials (a deep encounter). A correction that worsened the fit
// even at a sixteenth, or a solution that is not finite, is redone with the
// varied orbits' state steps cut to a tenth: the partials, and so the
// correction, are finer ones and not the same again. The steps grow back
// once the fit improves; at a ten-thousandth the improvement stops.
const double kStateTruth[kParams] = {3e-7, -2e-7, 1e-7, 2e-7, -1e-7, 1.5e-7};
constexpr double kBend = 2.0;

TEST_F(CorrectionStepTest, StatePartialsRedoAWorseningWithFinerSteps) {
  EnterStateMode();
  const std::vector<double> first = StateSteps();
  // Worst relative error of the last correction against the truth.
  auto error = [&] {
    double worst = 0.0;
    for (int j = 0; j < kParams; ++j)
      worst = std::max(worst, std::fabs(m_engine.fit.m_dLastCorrection[j] / kStateTruth[j] - 1.0));
    return worst;
  };
  MakeStateResiduals(kStateTruth, 1.0, kBend);
  ASSERT_EQ(Apply(), 0) << m_engine.fit.m_strPendingNote;
  ASSERT_EQ(m_engine.fit.m_bStateCorrection, 1);
  const double firstError = error();
  ASSERT_GT(firstError, 0.01);  // the bent displacements show in the correction

  for (int k = 0; k < 5 && m_engine.fit.m_strPendingNote.rfind("※歩幅を縮めても", 0) != 0; ++k) {
    MakeStateResiduals(kStateTruth, 10.0, kBend);
    ASSERT_EQ(Apply(), 1);
  }
  ASSERT_EQ(m_engine.fit.m_strPendingNote.rfind("※歩幅を縮めても平均残差の悪化(", 0), 0u) << m_engine.fit.m_strPendingNote;
  EXPECT_EQ(Elements(), std::vector<double>(kStart, kStart + kParams));
  TakeStateSteps();
  for (int k = 0; k < kParams; ++k) EXPECT_NEAR(m_engine.context.m_dStateStep[k], 0.1 * first[k], 1e-5 * first[k]) << k;

  MakeStateResiduals(kStateTruth, 1.0, kBend);
  ASSERT_EQ(Apply(), 0) << m_engine.fit.m_strPendingNote;
  EXPECT_LT(error(), 0.2 * firstError);

  MakeStateResiduals(kStateTruth, 1.0, kBend);  // the redo's orbit fits no worse: the same mean residual
  ASSERT_EQ(Apply(), 0);
  TakeStateSteps();
  for (int k = 0; k < kParams; ++k) EXPECT_NEAR(m_engine.context.m_dStateStep[k], 0.2 * first[k], 1e-5 * first[k]) << k;
  // Three more steps that fit better double them back to their first size, no further.
  for (const double scale : {0.5, 0.25, 0.125}) {
    MakeStateResiduals(kStateTruth, scale, kBend);
    ASSERT_EQ(Apply(), 0);
    TakeStateSteps();
  }
  for (int k = 0; k < kParams; ++k) EXPECT_NEAR(m_engine.context.m_dStateStep[k], first[k], 1e-3 * first[k]) << k;
}

TEST_F(CorrectionStepTest, StatePartialsRedoADivergedSolutionWithFinerSteps) {
  EnterStateMode();
  m_state.m_nBodies = kParams + 2;  // A1 solved too: varied by its amount, not by a state step
  m_state.m_nSolveMask = 0xFF;
  const std::vector<double> first = StateSteps();
  for (int i = 0; i < kObs; ++i) m_partial[i][0][1] = m_partial[i][1][1] = 0.0;  // a singular system
  MakeStateResiduals(kStateTruth, 1.0, 0.0);
  ASSERT_EQ(Apply(), 1);
  EXPECT_EQ(m_engine.fit.m_strPendingNote.rfind("※補正量が数値として不正(変分軌道の発散)", 0), 0u) << m_engine.fit.m_strPendingNote;
  EXPECT_EQ(Elements(), std::vector<double>(kStart, kStart + kParams));
  TakeStateSteps();
  for (int k = 0; k < kParams; ++k) EXPECT_NEAR(m_engine.context.m_dStateStep[k], 0.1 * first[k], 1e-5 * first[k]) << k;
  EXPECT_DOUBLE_EQ(m_engine.context.m_settings.m_dVariation[6], 0.1 * kStandardVariation[6]);
  for (int j = 0; j < kParams; ++j) EXPECT_EQ(m_engine.context.m_settings.m_dVariation[j], kStandardVariation[j]) << j;

  for (int cut = 0; cut < 6 && !m_engine.fit.m_bCorrectionStopped; ++cut) {
    MakeStateResiduals(kStateTruth, 1.0, 0.0);
    ASSERT_EQ(Apply(), 1);
  }
  EXPECT_EQ(m_engine.fit.m_bCorrectionStopped, 1);
  TakeStateSteps();
  for (int k = 0; k < kParams; ++k) EXPECT_NEAR(m_engine.context.m_dStateStep[k], 1e-4 * first[k], 1e-5 * first[k])
      << k;
  EXPECT_EQ(m_engine.fit.m_strPendingNote, "※要素変化量が下限(標準の1/10000)でも補正量が不正なため、改良を打ち切りました\r\n");
}

// The limit on one step's change of q and e, with state partials: a state
// change whose elements jump is applied at the fraction that keeps them
// within the limits, with the note; one of which no fraction has elements
// applies nothing, and is refused as a correction that cannot be applied
// instead of being reported as limited.
TEST_F(CorrectionStepTest, StatePartialsLimitLoopAppliesOrRefuses) {
  const double noState[9] = {2460000.5, 1.0, 2.0, 0.5, 0.0, 1.0, 0, 0, 0};  // q = 0: no state at the epoch
  for (const bool orbitExists : {true, false}) {
    SCOPED_TRACE(orbitExists ? "limited" : "none applied");
    m_engine.fit.m_bHaveSaved = 0;
    SetElements(kStart);
    EnterStateMode();
    double truth[kParams] = {};
    for (int c = 0; c < 3; ++c) truth[3 + c] = 0.2 * m_state.m_dStartVel[c][0];  // e jumps by some 0.5
    if (!orbitExists) SetElements(noState);
    const std::vector<double> before = Elements();
    MakeStateResiduals(truth, 1.0, 0.0);
    const int result = Apply();
    const std::vector<double> after = Elements();
    const bool noted = m_engine.fit.m_strStepNotes.find("※補正量を制限しました") != std::string::npos;
    if (orbitExists) {
      EXPECT_EQ(result, 0);
      EXPECT_TRUE(noted) << m_engine.fit.m_strStepNotes;
      EXPECT_GT(std::fabs(after[5] - before[5]), 0.05);
      EXPECT_LE(std::fabs(after[5] - before[5]), 0.25);
      EXPECT_LE(std::fabs(after[4] - before[4]), 0.3 * before[4]);
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_FALSE(noted) << m_engine.fit.m_strStepNotes;
      EXPECT_EQ(after, before);
      EXPECT_EQ(m_engine.fit.m_bHaveSaved, 0);
      EXPECT_EQ(m_engine.fit.m_strPendingNote,
                "※補正量が数値として不正(変分軌道の発散)になったため、要素変化量を1/10にして改良をやり直しました\r\n");
    }
  }
}

// With state partials the uncertainties are the elements', through the
// state's derivative by the elements over the variation amounts. A T amount
// typed below what a Julian date resolves (1e-10 day) leaves no such
// derivative: then no uncertainties are reported, rather than the state's
// shown as the elements'. So also where the observations move by a
// ten-thousandth of that per state step (a distant object), whose normal
// equations hold no term near 1.
TEST_F(CorrectionStepTest, StatePartialsGiveNoCovarianceWithoutTheElementDerivative) {
  double near[kObs][2][kParams];
  std::copy(&m_partial[0][0][0], &m_partial[0][0][0] + kObs * 2 * kParams, &near[0][0][0]);
  for (const double partialScale : {1.0, 1e-4})
    for (const double tAmount : {kStandardVariation[0], 1e-10}) {
      SCOPED_TRACE(testing::Message() << partialScale << " " << tAmount);
      for (int i = 0; i < kObs; ++i)
        for (int c = 0; c < 2; ++c)
          for (int j = 0; j < kParams; ++j) m_partial[i][c][j] = partialScale * near[i][c][j];
      m_engine.fit.m_bHaveSaved = 0;
      SetElements(kStart);
      SetVariationAmount(m_engine.context.m_settings, 0, tAmount);
      m_state.m_dVariation[0] = tAmount;
      EnterStateMode();
      MakeStateResiduals(kStateTruth, 1.0, 0.0);
      ASSERT_EQ(Apply(), 0) << m_engine.fit.m_strPendingNote;
      ComputeImprovementCovariance(m_engine.context, m_engine.fit, &m_state);
      const int expected = tAmount > 1e-9 ? 1 : 0;
      EXPECT_EQ(m_engine.fit.m_bErrValid, expected);
      EXPECT_EQ(m_engine.fit.m_bCovarianceValid, expected);
    }
}

}  // namespace
