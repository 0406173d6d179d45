// One correction step of the differential correction with perturbations.
//
// Method: Gauss–Newton least squares on the residual pairs (Δα cos δ, Δδ)
// of the usable observations, each pair weighted by its observation's
// weight (outside 0.1..100: 1). The partial derivative of a residual by
// parameter k is the one-sided difference of the nominal orbit's residual
// and that of the orbit integrated with the parameter increased by its
// variation amount, divided by the amount (or, with state partials, by the
// step of the state). The normal equations AᵀWA x = AᵀW r are solved by
// Gauss–Jordan elimination (CTessaruneLib::SolveLinearSystem). Around the
// solution: amounts re-scaled until each varied orbit moves the
// observations by about 3"; a correction after which the mean residual grew
// by more than a fifth is halved and redone, then undone with the amounts
// cut to a tenth; a correction whose q or e would jump is halved; a nearly
// singular system's correction leaves out the directions the observations
// do not fix while they bring little of its gain (engine/weak_directions.h),
// and one that keeps them is retried at eighths, not halves.
//
// Source: Montenbruck & Gill, Satellite Orbits (Springer 2000), ch. 8
// (least squares, normal equations, partials by difference quotients).
//
// Range of validity: the linear model holds while the difference quotients
// are in their linear range, which the calibration band (0.5" to 20" of
// displacement) aims at; a step may change e by 0.25 and q by 0.3 q at
// most. The elimination has no pivoting: a parameter the arc does not
// determine gives a singular system, whose correction is not finite and is
// refused.
#include "engine/correction_step.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/orbit_elements.h"
#include "astro/frames.h"
#include "data/numerics.h"
#include "data/observation_record.h"
#include "engine/deep_encounter_fit.h"
#include "engine/integrator/integration_drivers.h"
#include "engine/integrator/integration_state.h"
#include "engine/observation_set.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/variation_amounts.h"
#include "engine/weak_directions.h"
#include "platform/numbers.h"

namespace {

constexpr int kParamQ = 4;
constexpr int kParamE = 5;
constexpr int kMaxLimitTests = 12;

// A worsening beyond 1.2 × previous + 0.1" undoes the step.
constexpr double kWorsenFactor = 1.2;
constexpr double kWorsenSlackArcsec = 0.1;
constexpr int kMaxWorsenRetries = 4;
constexpr double kSmallestDamping = 0.0625;
// A correction along weak directions overshoots by tens to thousands: its
// four retries take 1/8, 1/64, 1/512 and 1/4096 of it.
constexpr double kWeakDampingFactor = 0.125;
constexpr double kSmallestWeakDamping = 1.0 / 4096.0;
constexpr int kMaxCalibrationRounds = 6;
constexpr double kSmallestStateStepScale = 1e-4;

bool Solved(const IntegrationState* state, int k) { return (state->m_nSolveMask & (1 << (k + 1))) != 0; }

void ElementsToArray(const ElementBlock& el, double out[kVariationCount]) {
  const double v[kVariationCount] = {el.m_dT, el.m_dPeri, el.m_dNode, el.m_dIncl, el.m_dQ,
                                     el.m_dE, el.m_dA1,   el.m_dA2,   el.m_dA3};
  std::copy(v, v + kVariationCount, out);
}

void SetAmount(IntegrationContext& context, IntegrationState* state, int j, double value) {
  state->m_dVariation[j] = value;
  SetVariationAmount(context.m_settings, j, value);
}

// Cuts the first m amounts to a tenth, not below 1e-4 × standard. The number changed.
// With state partials the six orbital parameters are varied by the state
// steps, not by the element amounts: cutting those would leave the redo's
// partials, and so its correction, exactly as they were. There the state
// steps are cut alike (not below 1e-4 of their own size); A1-A3 stay amounts.
int CutAmountsToTenth(IntegrationContext& context, FitState& fit, IntegrationState* state, int m) {
  int changed = 0;
  int first = 0;
  if (fit.m_bStatePartials) {
    const double scale = fit.m_dStateStepScale;
    const double cut = std::max(0.1 * scale, kSmallestStateStepScale);
    if (cut != scale) {
      fit.m_dStateStepScale = cut;
      ++changed;
    }
    first = kParamE + 1;
  }
  for (int j = first; j < m; ++j) {
    const double v = state->m_dVariation[j];
    const double cut = std::max(0.1 * v, 1e-4 * kStandardVariation[j]);
    if (cut != v) {
      SetAmount(context, state, j, cut);
      ++changed;
    }
  }
  return changed;
}

void ForgetSavedCopy(FitState& fit) { fit.m_bHaveSaved = 0; }

// The divisors of the partial derivatives: the amounts, or in a deep
// encounter the changes the varied orbits really started from. There the
// calibrated amount of the perihelion time falls to 1e-7 day, and a Julian
// date's last bit (40 µs) makes the varied orbit move by some 0.1 % more or
// less than the amount says; over such an arc T and the angles correct
// nearly cancelling each other, that error in one partial swamps the
// difference, and the fit crawls at tens of arcseconds (2024 BX1 stopped at
// 82"). Elsewhere the same error never mattered, and the fits keep their bits.
void VariationDivisors(const IntegrationContext& context, const FitState& fit, const IntegrationState* state, int m, double divisor[]) {
  const bool deep = DeepEncounterFit(context, fit, state);
  const bool statePartials = fit.m_bStatePartials != 0;
  double elements[kVariationCount];
  ElementsToArray(state->m_el, elements);
  for (int j = 0; j < m; ++j) {
    const double amount = state->m_dVariation[j];
    // A1-A3 are varied inside the force model, not added to an element.
    if (statePartials && j <= kParamE)
      divisor[j] = context.m_dStateStep[j];
    else
      divisor[j] = deep && j <= kParamE ? (elements[j] + amount) - elements[j] : amount;
  }
}

// A displacement in arcseconds as the calibration notes write it.
std::string DisplacementText(double arcsec) {
  if (arcsec >= 3600.0) return FormatC("%.1f度", arcsec / 3600.0);
  if (arcsec >= 60.0) return FormatC("%.1f分", arcsec / 60.0);
  return FormatC("%.2f\"", arcsec);
}


// The normal equations of state partials, taken to the elements, so that the
// covariance and the uncertainties are those of the elements as everywhere.
// Equations that could not be taken there give no covariance, rather than
// state uncertainties shown as the elements'.
void StateNormalToElements(FitState& fit, IntegrationState* state, int m) {
  if (fit.m_bStatePartials &&
      !NormalEquationsToElements(state, m, &state->m_dNormal[0][0], CTessaruneLib::kNormalRowDoubles))
    state->m_dNormal[0][0] = 0.0;
}

// A correction that cannot reach the elements: the amounts (with state
// partials the state steps) are cut to a tenth and the step is redone, or,
// when none can be cut, the improvement stops. Always 1.
int RefuseCorrection(IntegrationContext& context, FitState& fit, IntegrationState* state, int m) {
  const int changed = CutAmountsToTenth(context, fit, state, m);
  ForgetSavedCopy(fit);
  fit.m_bDampingActive = 0;
  if (changed > 0) {
    fit.m_strPendingNote =
        "※補正量が数値として不正(変分軌道の発散)になったため、要素変化量を1/10にして改良をやり直しました\r\n";
    NoteVariationChange(fit, fit.m_strPendingNote);
  } else {
    fit.m_bCorrectionStopped = 1;
    fit.m_strPendingNote = "※要素変化量が下限(標準の1/10000)でも補正量が不正なため、改良を打ち切りました\r\n";
  }
  return 1;
}

// The q and e change a single correction may make.
bool StepWithinLimits(double q, double e, double dq, double de) {
  const double q1 = q + dq, e1 = e + de;
  return q1 > 0.0 && e1 >= 0.0 && (e1 <= 1.5 || e1 <= 2.0 * e + 0.5) && std::fabs(e1 - e) <= 0.25 &&
         std::fabs(q1 - q) <= 0.3 * q;
}

using NormalRows = double (*)[CTessaruneLib::kNormalRowDoubles];

// One observation's terms of the normal equations of M unknowns: the upper
// triangle with the right-hand column. M is a constant of the instance so
// that the loops are laid out whole.
template <int M>
void AddUpperTerms(NormalRows __restrict N, double w, const double* __restrict pRa, const double* __restrict pDec) {
#pragma GCC unroll 9
  for (int j = 0; j < M; ++j)
#pragma GCC unroll 10
    for (int k = j; k <= M; ++k) N[j][k] += w * (pRa[j] * pRa[k] + pDec[j] * pDec[k]);
}

using UpperTermsAdder = void (*)(NormalRows, double, const double*, const double*);

UpperTermsAdder UpperTermsFor(int m) {
  static constexpr UpperTermsAdder kAdders[CTessaruneLib::kMaxNormalUnknowns + 1] = {
      AddUpperTerms<0>, AddUpperTerms<1>, AddUpperTerms<2>, AddUpperTerms<3>, AddUpperTerms<4>,
      AddUpperTerms<5>, AddUpperTerms<6>, AddUpperTerms<7>, AddUpperTerms<8>, AddUpperTerms<9>};
  return kAdders[m];
}

// The lower triangle from the upper one: the term of row j, column k is
// that of row k, column j with each product's factors the other way round,
// which gives the same bits, summed in the same order.
void MirrorLowerTriangle(NormalRows N, int m) {
  for (int j = 1; j < m; ++j)
    for (int k = 0; k < j; ++k) N[j][k] = N[k][j];
}

}  // namespace

double ReduceAngle(double x) {
  const double turns = x / kTwoPi;
  double r = (turns - std::trunc(turns)) * kTwoPi;
  if (r <= 0.0) r += kTwoPi;
  return r;
}

void DeriveMeanElements(IntegrationState* state) {
  ElementBlock& el = state->m_el;
  if (el.m_dE <= 0.97) {
    el.m_dA = el.m_dQ / (1.0 - el.m_dE);
    el.m_dN = kGaussK / std::pow(el.m_dA, 1.5);
    el.m_dM = ReduceAngle((state->m_dEpoch - el.m_dT) * el.m_dN);
  } else {
    el.m_dA = el.m_dN = el.m_dM = -1.0;
  }
  SyncOrientationVectors(el);
}

void SyncOrientationVectors(ElementBlock& el) {
  OrbitOrientationVectors(el.m_dPeri, el.m_dNode, el.m_dIncl, el.m_dP, el.m_dQvec);
}

void ApplyCorrectionByMask(const IntegrationContext& context, FitState& fit, IntegrationState* state, double fraction) {
  ElementBlock& el = state->m_el;
  const double* d = fit.m_dLastCorrection;
  // A state change that cannot be made is no element correction either.
  if (!ApplyCorrectionAsStateChange(context, fit, state, fraction) && !fit.m_bStateCorrection) {
    if (Solved(state, 0)) el.m_dT += fraction * d[0];
    if (Solved(state, 1)) el.m_dPeri = ReduceAngle(el.m_dPeri + fraction * d[1]);
    if (Solved(state, 2)) el.m_dNode = ReduceAngle(el.m_dNode + fraction * d[2]);
    if (Solved(state, 3)) {
      el.m_dIncl = ReduceAngle(el.m_dIncl + fraction * d[3]);
      FoldInclination(el.m_dIncl, el.m_dNode, el.m_dPeri, ReduceAngle);
    }
    if (Solved(state, kParamE)) el.m_dE += fraction * d[kParamE];
    if (Solved(state, kParamQ)) el.m_dQ += fraction * d[kParamQ];
  }
  if (el.m_dQ < kSunRadiusAu) {
    el.m_dQ = kSunRadiusAu;
    fit.m_strStepNotes += "※近日点距離が太陽表面より小さくなったため 0.00465 AU に制限して改良を続けています\r\n";
  }
  if (el.m_dE < 0.0) el.m_dE = 0.0;
  if (Solved(state, 6)) el.m_dA1 += fraction * d[6];
  if (Solved(state, 7)) el.m_dA2 += fraction * d[7];
  if (Solved(state, 8)) el.m_dA3 += fraction * d[8];
  DeriveMeanElements(state);
}

void RestoreSavedElements(const FitState& fit, IntegrationState* state) {
  ElementBlock& el = state->m_el;
  const double* s = fit.m_savedElements;
  el.m_dT = s[0];
  el.m_dPeri = s[1];
  el.m_dNode = s[2];
  el.m_dIncl = s[3];
  el.m_dQ = s[4];
  el.m_dE = s[5];
  el.m_dA1 = s[6];
  el.m_dA2 = s[7];
  el.m_dA3 = s[8];
  DeriveMeanElements(state);
}

void RevertLastCorrection(IntegrationContext& context, FitState& fit, IntegrationState* state) {
  if (!fit.m_bHaveSaved) return;
  RestoreSavedElements(fit, state);
  fit.m_bHaveSaved = 0;
  fit.m_bDampingActive = 0;
  fit.m_dDamping = 1.0;
  context.m_strMessage += "(軌道要素は直前の補正前の値へ戻しました)";
}

namespace {

// One call of ApplyCorrection, phase by phase. The phases share the normal
// equations, each parameter's largest and smallest displacement of an
// observation (with the observation), the divisors of the partials, the
// observations' checksum, the mean residual and the solved correction.
class CorrectionStep {
public:
  CorrectionStep(IntegrationContext& context, FitState& fit, const double* residuals, IntegrationState* state)
      : context_(context), fit_(fit), residuals_(residuals), state_(state),
        m_(std::clamp(state->m_nBodies - 1, 0, CTessaruneLib::kMaxNormalUnknowns)), N_(state->m_dNormal) {}

  int Run();
  void FormOnly();

private:
  void Start();
  void FormNormalEquations();
  void ForgetIncomparableSavedCopy();
  bool RedoneAfterWorsening();
  int Stopped();
  // The displacements (rad) of the re-scaled parameters that the
  // calibration's note shows, with their observations.
  struct CalibrationRange {
    double maxShown = -1.0, minShown = -1.0;
    int maxObs = 0, minObs = 0;
    bool belowBound = false;  // an observation stays below 0.5" after the re-scaling
  };
  int RescaleAmounts(CalibrationRange& shown);
  bool Calibrated();
  void SaveForUndo();
  bool Solve();
  bool LimitStep();
  void Apply();

  IntegrationContext& context_;
  FitState& fit_;
  const double* residuals_;
  IntegrationState* state_;
  const int m_;
  NormalRows N_;
  double largest_[kVariationCount], smallest_[kVariationCount];
  int largestObs_[kVariationCount], smallestObs_[kVariationCount];
  double divisor_[kVariationCount];
  double checksum_ = 0.0;
  double rms_ = 0.0;
  double x_[CTessaruneLib::kMaxNormalUnknowns] = {};
  double correction_[kVariationCount] = {};
  bool inState_ = false;
  bool weak_ = false;  // the correction keeps its weak directions
};

int CorrectionStep::Run() {
  // 1. Start.
  Start();

  // 2. Normal equations over the usable observations.
  FormNormalEquations();

  // 3. Weights or rejections changed since the saved copy: its residual no longer compares.
  ForgetIncomparableSavedCopy();

  // 4. Worsening test.
  if (RedoneAfterWorsening()) return 1;

  // 5. A stopped improvement applies nothing until its inputs change.
  if (fit_.m_bCorrectionStopped) return Stopped();

  // 6. Calibration: amounts re-scaled so that each varied orbit moves the observations by about 3".
  if (Calibrated()) return 1;

  // 7. The state before the correction, for an undo.
  SaveForUndo();

  // 8. Solve; a solution that is not finite (the varied orbits diverged) never reaches the elements.
  if (!Solve()) return RefuseCorrection(context_, fit_, state_, m_);

  // 9. Corrections of the solved parameters.
  for (int k = 0; k < m_; ++k) correction_[k] = Solved(state_, k) ? x_[k] : 0.0;
  inState_ = fit_.m_bStatePartials != 0;
  StateNormalToElements(fit_, state_, m_);

  // 10. One step may not make q or e jump.
  if (!LimitStep()) return RefuseCorrection(context_, fit_, state_, m_);

  // 11. Apply.
  Apply();
  return 0;
}

void CorrectionStep::FormOnly() {
  Start();
  FormNormalEquations();
  StateNormalToElements(fit_, state_, m_);
}

void CorrectionStep::Start() {
  fit_.m_nUsedObs = 0;
  fit_.m_dSumWeights = 0.0;
  fit_.m_dWeightedSumSq = 0.0;
  state_->m_dResidualSum[0] = state_->m_dResidualSum[1] = 0.0;
  fit_.m_strStepNotes = fit_.m_strPendingNote;
  fit_.m_strPendingNote.clear();
  for (int j = 0; j < kVariationCount; ++j) {
    largest_[j] = 0.0;
    smallest_[j] = -1.0;
    largestObs_[j] = smallestObs_[j] = 0;
  }
  for (int j = 0; j < m_; ++j)
    for (int k = 0; k <= m_; ++k) N_[j][k] = 0.0;
  VariationDivisors(context_, fit_, state_, m_, divisor_);
}

void CorrectionStep::FormNormalEquations() {
  const ObservationList* det = context_.m_pObservations;
  const int count = det && det->m_pOrbObs ? det->m_nObsCount : 0;
  const UpperTermsAdder addTerms = UpperTermsFor(m_);
  for (int i = 0; i < count; ++i) {
    const ObservationRecord& o = det->m_pOrbObs[i];
    if (!UsableInFit(o)) continue;
    double w = o.m_dWeight;
    if (!(w >= 0.1 && w <= 100.0)) w = 1.0;
    fit_.m_nUsedObs += 1;
    fit_.m_dSumWeights += w;
    checksum_ += (w + 1.0) * (i + 1);
    const double ra = o.m_dResRa, dec = o.m_dResDec;
    const double raSec = ra * kArcsecPerRad, decSec = dec * kArcsecPerRad;
    state_->m_dResidualSum[0] += raSec + decSec;
    state_->m_dResidualSum[1] += raSec * raSec + decSec * decSec;
    fit_.m_dWeightedSumSq += w * (raSec * raSec + decSec * decSec);

    double pRa[CTessaruneLib::kMaxNormalUnknowns + 1], pDec[CTessaruneLib::kMaxNormalUnknowns + 1];
    const double* row = residuals_ + static_cast<size_t>(i) * kVariedResidualStride;
    for (int j = 0; j < m_; ++j) {
      const double dRa = ra - row[j], dDec = dec - row[10 + j];
      const double v = divisor_[j];
      pRa[j] = dRa / v;
      pDec[j] = dDec / v;
      const double displacement = std::max(std::fabs(dRa), std::fabs(dDec));
      if (displacement > largest_[j]) {
        largest_[j] = displacement;
        largestObs_[j] = i + 1;
      }
      if (smallest_[j] < 0.0 || displacement < smallest_[j]) {
        smallest_[j] = displacement;
        smallestObs_[j] = i + 1;
      }
    }
    pRa[m_] = ra;
    pDec[m_] = dec;
    addTerms(N_, w, pRa, pDec);
  }
  MirrorLowerTriangle(N_, m_);
}

void CorrectionStep::ForgetIncomparableSavedCopy() {
  if (fit_.m_bHaveSaved &&
      (fit_.m_nUsedObs != fit_.m_nPrevUsedObs || checksum_ != fit_.m_dPrevObsChecksum)) {
    ForgetSavedCopy(fit_);
    fit_.m_bDampingActive = 0;
    fit_.m_bNonlinearReduced = 0;
    fit_.m_dDamping = 1.0;
    fit_.m_nWorsenRetries = 0;
  }
}

// The mean residual, and the answer to a step after which it grew: the last
// correction halved and redone, or undone with the amounts cut to a tenth
// (true: the step must be redone), or, once the retries are spent, the
// worsening let pass with a note.
bool CorrectionStep::RedoneAfterWorsening() {
  rms_ = fit_.m_nUsedObs > 0 ? std::sqrt(state_->m_dResidualSum[1] / (2.0 * fit_.m_nUsedObs)) : 0.0;
  if (!(fit_.m_nUsedObs > 0 && fit_.m_bHaveSaved)) return false;
  const double previous = fit_.m_dPrevMeanResidual;
  if (!(rms_ > kWorsenFactor * previous + kWorsenSlackArcsec)) return false;
  if (fit_.m_nWorsenRetries >= kMaxWorsenRetries) {
    fit_.m_nWorsenRetries = 0;
    fit_.m_strStepNotes += FormatC(
        "※残差の悪化(%.2f\"→%.2f\")が巻き戻しでも解消しないため、一時的な悪化を許容して改良を続行します\r\n",
        previous, rms_);
    return false;
  }
  const bool weak = fit_.m_bWeakCorrection != 0;
  if (fit_.m_bDampingActive && fit_.m_dDamping > (weak ? kSmallestWeakDamping : kSmallestDamping)) {
    RestoreSavedElements(fit_, state_);
    fit_.m_dDamping *= weak ? kWeakDampingFactor : 0.5;
    ApplyCorrectionByMask(context_, fit_, state_, fit_.m_dDamping);
    fit_.m_strPendingNote =
        FormatC("※前回の補正で平均残差が悪化した(%.2f\"→%.2f\")ため、同じ補正を1/%dに縮めてやり直します\r\n",
                previous, rms_, static_cast<int>(std::lround(1.0 / fit_.m_dDamping)));
    return true;
  }
  fit_.m_nWorsenRetries += 1;
  fit_.m_bNonlinearReduced = 1;
  RestoreSavedElements(fit_, state_);
  fit_.m_dDamping = 1.0;
  fit_.m_bDampingActive = 0;
  const int changed = CutAmountsToTenth(context_, fit_, state_, m_);
  fit_.m_strPendingNote =
      changed > 0
          ? FormatC("※歩幅を縮めても平均残差の悪化(%.2f\"→%.2f\")が解消しないため、偏微分が非線形とみなして要素を補正前に"
                    "戻し、要素変化量を1/10にして改良をやり直しました\r\n",
                    previous, rms_)
          : FormatC("※歩幅を縮めても平均残差の悪化(%.2f\"→%.2f\")が解消しないため、要素を補正前に戻して改良をやり直しま"
                    "した(要素変化量は下限のため縮小していません)\r\n",
                    previous, rms_);
  if (changed > 0) NoteVariationChange(fit_, fit_.m_strPendingNote);
  ForgetSavedCopy(fit_);
  return true;
}

int CorrectionStep::Stopped() {
  if (fit_.m_strStepNotes.empty())
    fit_.m_strStepNotes =
        "※補正量が不正になるため、改良は打ち切り済みです(補正は適用していません)。要素変化量の設定を変更すると改良を再開しま"
        "す\r\n";
  StateNormalToElements(fit_, state_, m_);
  return 0;
}

// Re-scales each varied amount whose largest displacement lies outside
// 0.5"..20" towards 3"; the number changed, and the displacements of the
// changed ones the note shows.
int CorrectionStep::RescaleAmounts(CalibrationRange& shown) {
  int changed = 0;
  for (int j = 0; j < m_; ++j) {
    const double v = state_->m_dVariation[j];
    if (!(v > 0.0)) continue;
    double factor;
    if (largest_[j] == 0.0)
      factor = 10.0;
    else if (largest_[j] > kTwentyArcsecRad || (largest_[j] < kHalfArcsecRad && fit_.m_bNonlinearReduced == 0))
      factor = kThreeArcsecRad / largest_[j];
    else
      continue;
    const double std = kStandardVariation[j];
    const double scaled = std::max(1e-4 * std, std::min(factor * v, 1000.0 * std));
    if (scaled == v) continue;
    SetAmount(context_, state_, j, scaled);
    ++changed;
    if (largest_[j] > shown.maxShown) {
      shown.maxShown = largest_[j];
      shown.maxObs = largestObs_[j];
    }
    if (smallest_[j] >= 0.0 && (shown.minShown < 0.0 || smallest_[j] < shown.minShown)) {
      shown.minShown = smallest_[j];
      shown.minObs = smallestObs_[j];
    }
    if (largest_[j] > 0.0 && smallest_[j] >= 0.0 && (kThreeArcsecRad / largest_[j]) * smallest_[j] < kHalfArcsecRad)
      shown.belowBound = true;
  }
  return changed;
}

// True when amounts were re-scaled and the step must be redone. State
// partials take fixed steps of the state: no element amount to calibrate.
// After kMaxCalibrationRounds rounds in a row the calibration gives up.
bool CorrectionStep::Calibrated() {
  if (!fit_.m_bAutoCalibrate || fit_.m_bStatePartials) return false;
  CalibrationRange shown;
  const int changed = RescaleAmounts(shown);
  if (changed == 0) {
    fit_.m_nCalibrationRounds = 0;
    return false;
  }
  const std::string range =
      shown.minShown >= 0.0
          ? FormatC("(最大 %s: 観測%d / 最小 %s: 観測%d)", DisplacementText(shown.maxShown * kArcsecPerRad).c_str(),
                    shown.maxObs, DisplacementText(shown.minShown * kArcsecPerRad).c_str(), shown.minObs)
          : FormatC("(最大 %s)", DisplacementText(shown.maxShown * kArcsecPerRad).c_str());
  fit_.m_nCalibrationRounds += 1;
  if (fit_.m_nCalibrationRounds > kMaxCalibrationRounds) {
    fit_.m_strPendingNote =
        FormatC("※要素変化量の自動調整が%d回続いても変位が適正範囲(%.1f\"〜%.1f\")に収まりません%s。軌道が観測とかけ離れていて"
                "変位が変化量に比例していないため、調整を打ち切ってこのまま改良を続けます\r\n",
                kMaxCalibrationRounds, 0.5, 20.0, range.c_str());
    NoteVariationChange(fit_, fit_.m_strPendingNote);
    fit_.m_bAutoCalibrate = 0;
    return false;
  }
  fit_.m_strPendingNote =
      FormatC("※変分軌道が観測位置に与える変位が適正範囲(%.1f\"〜%.1f\")を外れていた%sため、変位が約%.0f\"になるよう要素"
              "変化量を自動調整しました(%d要素)。改良をやり直します\r\n",
              0.5, 20.0, range.c_str(), 3.0, changed);
  if (shown.belowBound)
    fit_.m_strPendingNote += FormatC(
        "※観測ごとの変位の開きが大きく、調整後も変位が下限(%.1f\")を割る観測が残ります。その観測の偏微分は精度が落ちます\r\n",
        0.5);
  NoteVariationChange(fit_, fit_.m_strPendingNote);
  return true;
}

// With observations: the elements, mean residual and observations' checksum
// kept for an undo; after a step that did not worsen, the retries forgotten,
// and after one that improved, amounts below standard (and the state steps)
// doubled back towards it.
void CorrectionStep::SaveForUndo() {
  if (fit_.m_nUsedObs <= 0) return;
  if (fit_.m_bHaveSaved && rms_ <= kWorsenFactor * fit_.m_dPrevMeanResidual) fit_.m_nWorsenRetries = 0;
  if (fit_.m_bHaveSaved && rms_ <= fit_.m_dPrevMeanResidual)
    for (int j = 0; j < m_; ++j) {
      const double v = state_->m_dVariation[j], std = kStandardVariation[j];
      if (v < std) SetAmount(context_, state_, j, std::min(2.0 * v, std));
    }
  if (fit_.m_bHaveSaved && rms_ <= fit_.m_dPrevMeanResidual && fit_.m_bStatePartials)
    fit_.m_dStateStepScale = std::min(2.0 * fit_.m_dStateStepScale, 1.0);
  fit_.m_dPrevMeanResidual = rms_;
  ElementsToArray(state_->m_el, fit_.m_savedElements);
  fit_.m_nPrevUsedObs = fit_.m_nUsedObs;
  fit_.m_dPrevObsChecksum = checksum_;
  fit_.m_bHaveSaved = 1;
}

// False when there is nothing to solve or the solution is not finite. A
// nearly singular system's correction is held back along its weak directions
// (HoldBackWeakDirections); every other keeps the elimination's bits. So do
// observations that give no more numbers than there are unknowns: the orbit
// then passes through them along every direction, and is undetermined.
bool CorrectionStep::Solve() {
  CTessaruneLib::SolveLinearSystem(m_, N_, x_);
  if (!(m_ != 0 && CTessaruneLib::SolutionIsFinite(m_, x_))) return false;
  if (2 * fit_.m_nUsedObs > m_) weak_ = HoldBackWeakDirections(m_, N_, x_) == kWeakDirectionsKept;
  return true;
}

// The correction halved until the q and e it leads to stay within the
// limits (at most kMaxLimitTests tests, else 1/4096 of it), with a note
// when it was cut. False when a state change leads to no elements at any
// fraction: nothing can be applied.
bool CorrectionStep::LimitStep() {
  const ElementBlock& el = state_->m_el;
  double s = 1.0;
  bool accepted = false;
  for (int test = 0; test < kMaxLimitTests; ++test) {
    double dq = s * correction_[kParamQ], de = s * correction_[kParamE];
    double changed[6];
    if (inState_) {
      // The elements the state change leads to; a state with none is no step to take.
      if (!StateChangedElements(state_, correction_, s, changed)) {
        s *= 0.5;
        continue;
      }
      dq = changed[kParamQ] - el.m_dQ;
      de = changed[kParamE] - el.m_dE;
    }
    if (StepWithinLimits(el.m_dQ, el.m_dE, dq, de)) {
      accepted = true;
      break;
    }
    s *= 0.5;
  }
  if (!accepted) s = 1.0 / 4096.0;
  // A state change whose every fraction, the last untested one included, has
  // no elements would apply nothing: that is no limited correction but one
  // that cannot be applied.
  if (!accepted && inState_) {
    double changed[6];
    if (!StateChangedElements(state_, correction_, s, changed)) return false;
  }
  if (s != 1.0) {
    for (double& c : correction_) c *= s;
    fit_.m_strStepNotes +=
        "※補正量を制限しました(1回の補正でのq・eの変化を抑えています。観測誤差に対して軌道が敏感です)\r\n";
  }
  return true;
}

void CorrectionStep::Apply() {
  std::copy(correction_, correction_ + kVariationCount, fit_.m_dLastCorrection);
  fit_.m_bStateCorrection = inState_ ? 1 : 0;
  fit_.m_dDamping = 1.0;
  fit_.m_bDampingActive = 1;
  fit_.m_bWeakCorrection = weak_ ? 1 : 0;
  ApplyCorrectionByMask(context_, fit_, state_, 1.0);
}

}  // namespace

int ApplyCorrection(IntegrationContext& context, FitState& fit, const double* residuals, IntegrationState* state) {
  return CorrectionStep(context, fit, residuals, state).Run();
}

void FormNormalEquationsOnly(IntegrationContext& context, FitState& fit, const double* residuals,
                             IntegrationState* state) {
  CorrectionStep(context, fit, residuals, state).FormOnly();
}
