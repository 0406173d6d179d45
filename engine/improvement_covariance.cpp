/*
 * Turns the normal equations left in the integration state after a correction into a scaled
 * covariance and one-sigma element uncertainties, stored in the fit state with its size, epoch and
 * observation signature. σ0 comes from the weighted residuals, and N is inverted one column at a
 * time by solving against unit vectors. The two other public functions read that stored covariance
 * back and carry it through numerically differentiated two-body positions. So
 * ComputeImprovementCovariance must have marked the covariance valid before they give anything but
 * NAN.
 */
#include "engine/improvement_covariance.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/frames.h"
#include "astro/jpl_eph.h"
#include "astro/two_body.h"
#include "data/observation_record.h"
#include "data/numerics.h"
#include "engine/differential_correction.h"
#include "engine/integrator/integration_state.h"
#include "engine/observation_set.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"

namespace {

// Positions of q and e in the parameter order (T, ω, Ω, i, q, e, then the three further
// parameters) used by the uncertainty fields below.
constexpr int kParamQ = 4, kParamE = 5;

// Both flags are cleared together, so the covariance and the error fields are never used from a
// failed run.
void MarkInvalid(FitState& fit) {
  fit.m_bCovarianceValid = 0;
  fit.m_bErrValid = 0;
}

}  // namespace

void ComputeImprovementCovariance(const IntegrationContext& context, FitState& fit, const IntegrationState* state) {
  // The unknown count is m_nBodies less one, clamped to the normal matrix's capacity; zero
  // unknowns ends the run below.
  const int m = std::clamp(state->m_nBodies - 1, 0, CTessaruneLib::kMaxNormalUnknowns);
  // σ0 = sqrt(weighted sum of squares / (twice the weight sum − m)), with the divisor floored at
  // 1. For example, a sum of 8, a weight sum of 5 and m = 6 give sqrt(8/4) ≈ 1.41. Without
  // weights, the mean residual stands in.
  const double sigma0 = fit.m_dSumWeights > 0.0
                            ? std::sqrt(fit.m_dWeightedSumSq / std::max(1.0, 2.0 * fit.m_dSumWeights - m))
                            : fit.m_dMeanResidual;
  fit.m_dSigma0 = sigma0;
  if (m == 0 || state->m_dNormal[0][0] == 0.0 || !std::isfinite(sigma0)) {
    MarkInvalid(fit);
    return;
  }

  // σ0 is divided by arcseconds per radian, so the covariance s²·N⁻¹ is in radian-based units.
  const double s = sigma0 / kArcsecPerRad;
  double inverse[CTessaruneLib::kMaxNormalUnknowns][CTessaruneLib::kMaxNormalUnknowns] = {};
  for (int j = 0; j < m; ++j) {
    // The augmented matrix is N with unit vector j in column m, rebuilt from N for each column;
    // its solution is column j of N⁻¹.
    double a[CTessaruneLib::kMaxNormalUnknowns][CTessaruneLib::kNormalRowDoubles];
    for (int r = 0; r < m; ++r) {
      for (int c = 0; c < m; ++c) a[r][c] = state->m_dNormal[r][c];
      a[r][m] = r == j ? 1.0 : 0.0;
    }
    double column[CTessaruneLib::kMaxNormalUnknowns] = {};
    CTessaruneLib::SolveLinearSystem(m, a, column);
    // A variance that is not a positive number means no usable covariance.
    if (!CTessaruneLib::SolutionIsFinite(m, column) || !(column[j] > 0.0)) {
      MarkInvalid(fit);
      return;
    }
    for (int i = 0; i < m; ++i) inverse[i][j] = column[i];
  }

  double sigma[CTessaruneLib::kMaxNormalUnknowns] = {};
  for (int j = 0; j < m; ++j) sigma[j] = std::sqrt(inverse[j][j]) * s;
  // The fixed 9×9 block is zero outside the first m rows and columns, so unsolved parameters read
  // as zero covariance.
  for (int i = 0; i < 9; ++i)
    for (int j = 0; j < 9; ++j) fit.m_covariance[i][j] = i < m && j < m ? s * s * inverse[i][j] : 0.0;
  fit.m_nCovarianceSize = m;
  fit.m_dCovarianceEpoch = state->m_dEpoch;
  fit.m_nCovarianceSignature = ComputeObservationSignature(&context);
  fit.m_bCovarianceValid = 1;

  // Parameters beyond m get a zero uncertainty; the three angles are converted from radians to
  // degrees.
  auto at = [&](int k) { return k < m ? sigma[k] : 0.0; };
  fit.m_dErrT = at(0);
  fit.m_dErrPeri = at(1) * kDegPerRad;
  fit.m_dErrNode = at(2) * kDegPerRad;
  fit.m_dErrIncl = at(3) * kDegPerRad;
  fit.m_dErrQ = at(kParamQ);
  fit.m_dErrE = at(kParamE);
  fit.m_dErrA1 = at(6);
  fit.m_dErrA2 = at(7);
  fit.m_dErrA3 = at(8);

  // a = q / (1 - e), or 1/a = (1 - e) / q: first-order propagation with the
  // q-e covariance (e is not solved while it is fixed).
  const ElementBlock& el = state->m_el;
  const double q = el.m_dQ, e = el.m_dE;
  const double cqq = kParamQ < m ? fit.m_covariance[kParamQ][kParamQ] : 0.0;
  const double cee = kParamE < m ? fit.m_covariance[kParamE][kParamE] : 0.0;
  const double cqe = kParamE < m ? fit.m_covariance[kParamQ][kParamE] : 0.0;
  double dq, de;
  // For q = 1 and e = 0.5, da/dq = 1/(1−e) = 2 and da/de = q/(1−e)² = 4. Above e = 0.97 the
  // derivatives are those of 1/a = (1−e)/q, so m_dErrA then holds σ(1/a).
  if (e <= 0.97) {
    dq = 1.0 / (1.0 - e);
    de = q / ((1.0 - e) * (1.0 - e));
  } else {
    dq = -(1.0 - e) / (q * q);
    de = -1.0 / q;
  }
  const double variance = dq * dq * cqq + 2.0 * dq * de * cqe + de * de * cee;
  // A slightly negative variance from rounding is clamped to zero before the square root.
  fit.m_dErrA = std::sqrt(std::max(0.0, variance));
  if (e <= 0.97) {
    const double a = q / (1.0 - e);
    // From P = a^1.5 and n = k·a^−1.5: dP = 1.5√a·da and dn = 1.5k·a^−2.5·da, the latter in
    // degrees. Above e = 0.97, −1 marks both as undefined.
    fit.m_dErrP = 1.5 * std::sqrt(a) * fit.m_dErrA;
    fit.m_dErrN = 1.5 * kGaussK * fit.m_dErrA / std::pow(a, 2.5) * kDegPerRad;
  } else {
    fit.m_dErrP = fit.m_dErrN = -1.0;
  }
  fit.m_bErrValid = 1;
}

namespace {

// The distance (AU) from the observer o of the two-body orbit of the
// elements p (T, ω, Ω, i, q, e) at the observation's time.
double ObserverDistance(const double p[6], const ObservationRecord& o) {
  double P[3], Q[3], pos[3], vel[3];
  OrbitOrientationVectors(p[1], p[2], p[3], P, Q);
  // A failed conversion returns NAN, which makes the propagated variance non-finite, and the
  // caller then returns NAN.
  if (ElementsToState(o.m_dJdTt, p[0], p[4], p[5], P, Q, pos, vel) != 0) return NAN;
  double sum = 0;
  // Adding m_dSun to the heliocentric position gives the vector from the observer.
  for (int c = 0; c < 3; ++c) sum += (pos[c] + o.m_dSun[c]) * (pos[c] + o.m_dSun[c]);
  return std::sqrt(sum);
}

// The used observations' first and last times, and the one nearest the
// middle of them; null without a used observation.
const ObservationRecord* UsedSpan(const DetClass& det, double& first, double& last) {
  int used = 0;
  for (int i = 0; i < det.m_nObsCount; ++i) {
    const ObservationRecord& o = det.m_pOrbObs[i];
    if (!UsableInFit(o)) continue;
    // The first used observation seeds both bounds. With none, first and last keep the caller's
    // values and middle stays null.
    first = used == 0 ? o.m_dJdTt : std::min(first, o.m_dJdTt);
    last = used == 0 ? o.m_dJdTt : std::max(last, o.m_dJdTt);
    ++used;
  }
  const ObservationRecord* middle = nullptr;
  for (int i = 0; i < det.m_nObsCount; ++i) {
    const ObservationRecord& o = det.m_pOrbObs[i];
    const double mid = 0.5 * (first + last);
    if (UsableInFit(o) && (!middle || std::fabs(o.m_dJdTt - mid) < std::fabs(middle->m_dJdTt - mid))) middle = &o;
  }
  return middle;
}

// The variance of f (n components, summed) of the elements (T, ω, Ω, i, q,
// e) taken through the first m of the covariance: derivatives by central
// differences, steps well inside the elements' own uncertainties and well
// above rounding. f(p, out) fills out[0..n).
template <int n, class F>
double PropagatedVariance(const FitState& fit, int m, const ElementBlock& el, F f) {
  const double p0[6] = {el.m_dT, el.m_dPeri, el.m_dNode, el.m_dIncl, el.m_dQ, el.m_dE};
  // T steps in days, the angles in radians, q relative to its own size and e absolute.
  const double steps[6] = {1e-5, 1e-7, 1e-7, 1e-7, 1e-8 * el.m_dQ, 1e-8};
  double derivative[n][6] = {};
  // Only the first m parameters are differentiated; the other derivative columns stay zero.
  for (int j = 0; j < m; ++j) {
    double plus[6], minus[6], up[n], down[n];
    std::copy(p0, p0 + 6, plus);
    std::copy(p0, p0 + 6, minus);
    plus[j] += steps[j];
    minus[j] -= steps[j];
    f(plus, up);
    f(minus, down);
    for (int c = 0; c < n; ++c) derivative[c][j] = (up[c] - down[c]) / (2.0 * steps[j]);
  }
  double variance = 0;
  // Summing J·C·Jᵀ over the n components gives the variance of the whole vector. For the unit
  // direction vector, that sum is the angular variance in radians².
  for (int c = 0; c < n; ++c)
    for (int j = 0; j < m; ++j)
      for (int k = 0; k < m; ++k) variance += derivative[c][j] * fit.m_covariance[j][k] * derivative[c][k];
  return variance;
}

}  // namespace

double DistanceRelativeUncertainty(const IntegrationContext& context, const FitState& fit, const DetClass& det) {
  // At most the six elements are used. m < 5 means q was not solved, and the result is refused.
  const int m = std::min(fit.m_nCovarianceSize, 6);
  if (!fit.m_bCovarianceValid || m < 5 || !det.m_pOrbObs) return NAN;
  double first = 0, last = 0;
  const ObservationRecord* middle = UsedSpan(det, first, last);
  if (!middle) return NAN;
  const ElementBlock& el = context.m_state.m_el;
  const double p0[6] = {el.m_dT, el.m_dPeri, el.m_dNode, el.m_dIncl, el.m_dQ, el.m_dE};
  const double distance = ObserverDistance(p0, *middle);
  const double variance = PropagatedVariance<1>(fit, m, el, [&](const double p[6], double out[1]) {
    out[0] = ObserverDistance(p, *middle);
  });
  if (!std::isfinite(variance) || !(distance > 0.0)) return NAN;
  return std::sqrt(std::max(0.0, variance)) / distance;
}

double SkyUncertaintyAfterArc(const IntegrationContext& context, const FitState& fit, const DetClass& det,
                              double days) {
  const int m = std::min(fit.m_nCovarianceSize, 6);
  if (!fit.m_bCovarianceValid || m < 5 || !det.m_pOrbObs) return NAN;
  double first = 0, last = 0;
  if (!UsedSpan(det, first, last)) return NAN;
  const double t = last + days;
  double earth[3];
  if (JplPosition(t, kBodyEarth + 1, kJplSun, earth) != 0) return NAN;
  const auto direction = [&](const double p[6], double out[3]) {
    double P[3], Q[3], pos[3], vel[3];
    OrbitOrientationVectors(p[1], p[2], p[3], P, Q);
    if (ElementsToState(t, p[0], p[4], p[5], P, Q, pos, vel) != 0) {
      std::fill(out, out + 3, NAN);
      return;
    }
    double sum = 0;
    for (int c = 0; c < 3; ++c) sum += (pos[c] - earth[c]) * (pos[c] - earth[c]);
    // The geocentric unit vector's spread in radians is turned into arcseconds on return.
    for (int c = 0; c < 3; ++c) out[c] = (pos[c] - earth[c]) / std::sqrt(sum);
  };
  const double variance = PropagatedVariance<3>(fit, m, context.m_state.m_el, direction);
  if (!std::isfinite(variance)) return NAN;
  return std::sqrt(std::max(0.0, variance)) * kArcsecPerRad;
}
