/*
 * Refines the six numbers of p by damped least squares on the residual vector from
 * ComputeResidualVector. Each iteration differences that vector around p, one column per number
 * with its own step h, to build the Jacobian. It then forms the normal matrix JᵀJ and the
 * gradient, and tries up to eight damped Cholesky solves until the sum of squares falls. The
 * Jacobian is kept per step h rather than per unit, so each solved step is multiplied by h and the
 * covariance by h_k·h_m. The scan pump is polled before every column and every trial, and a
 * nonzero code ends the fit.
 */
#include "neocp/six_param_fit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/observation_record.h"
#include "engine/busy_state.h"
#include "engine/orbit_session.h"
#include "engine/fit_run.h"
#include "engine/integrator/integration_context.h"
#include "engine/matrix_fit.h"
#include "engine/observation_set.h"
#include "engine/range_grid.h"
#include "neocp/scan_object.h"
#include "platform/numbers.h"

namespace {

constexpr double kFiveArcsec = 2.4240684084516093e-05;  // rad
constexpr int kDampedTries = 8;
constexpr int kMaxIterations = 10;
constexpr double kConvergedGain = 1e-4;
constexpr double kLambdaStart = 0.001;
constexpr double kLambdaFloor = 1e-9;
constexpr double kSigmaFloorSq = 0.25;  // (0.5")²
constexpr int kStride = kMatrixStride;

// How a fit ended.
enum FitEnd { kFitConverged, kFitStuck, kFitPumped, kFitOther };

// Holds the fixed inputs, so every evaluation in one fit measures the same observations,
// attributable and residual count n.
struct SixFit {
  FitRun& run;
  const DetClass* det;
  const Attributable& a;
  int n;
  ScanProgress* progress;

  // Residual vector of q; false when it cannot be measured.
  bool Residuals(const double q[6], std::vector<double>& r, double& S) const {
    return ComputeResidualVector(run, det, a, q, r.data(), n, S) == 1;
  }
  // The pump before an evaluation; its code (0 go on).
  int Pump() const {
    const int code = progress ? progress->PumpAndCheckCancel() : 0;
    // The engine's cancel flag is cleared after every poll, whatever code came back.
    run.session->Busy().m_nCancel = 0;
    return code;
  }
};

int UsedObservations(const DetClass* det) {
  int used = 0;
  for (int i = 0; i < det->m_nObsCount; ++i)
    if (UsableInFit(det->m_pOrbObs[i])) ++used;
  return used;
}

}  // namespace

// Relative gain of an accepted step: S 100 to Strial 99.995 gains 5e-5, which is under 1e-4, so
// the fit counts as converged.
bool SixFitConverged(double S, double Strial) { return (S - Strial) / S < kConvergedGain; }

// Forward substitution solves L y = b, then back substitution solves Lᵀ x = y. Only the lower
// triangle of L is read, in rows kStride apart.
void CholeskySolve6(const double* L, const double* b, double* x) {
  double y[6];
  for (int i = 0; i < 6; ++i) {
    double s = b[i];
    for (int k = 0; k < i; ++k) s -= L[i * kStride + k] * y[k];
    y[i] = s / L[i * kStride + i];
  }
  for (int i = 5; i >= 0; --i) {
    double s = y[i];
    for (int k = i + 1; k < 6; ++k) s -= L[k * kStride + i] * x[k];
    x[i] = s / L[i * kStride + i];
  }
}

int FitSixParameters(FitRun& run, const DetClass* det, const Attributable& a, double p[6], double timeScale,
                     const std::string& desig, ScanProgress* progress, double& meanResidual, double covariance[6][6],
                     int& covarianceValid, double& sigma, std::string& log) {
  covarianceValid = 0;
  meanResidual = -1.0;
  sigma = 0.5;
  const int used = UsedObservations(det);
  // Under four usable observations nothing is fitted: the result is 0 with meanResidual -1 and no
  // covariance.
  if (used < 4) return 0;
  // Each usable observation gives two residuals.
  const int n = 2 * used;
  SixFit fit{run, det, a, n, progress};
  std::vector<double> r(n), forward(n), backward(n), trial(n), J(static_cast<size_t>(n) * 6);
  double A[kStride * kStride] = {}, S = 0;
  if (!fit.Residuals(p, r, S)) return 0;
  log += FormatC("  6つの数の当てはめ: 出発点の残差 %.3f\"\r\n", std::sqrt(S / n));
  double lambda = kLambdaStart;
  // The rate steps are the angle steps divided by b, half the arc. With a 0.5-day arc, b is 0.25,
  // so a rate step moves the position by one angle step over 0.25 day. Arcs of 0.02 day or less
  // use b = 0.01.
  const double b = timeScale > 0.02 ? timeScale / 2.0 : 0.01;
  double h[6] = {};
  int code = 0;
  FitEnd end = kFitOther;

  for (int it = 1;; ++it) {
    if (progress)
      progress->SetStatusText(FormatC("%s: 6つの数の当てはめ 反復%d  残差 %.3f\"", desig.c_str(), it, std::sqrt(S / n)));
    // The α step is widened by 1/cosδ so it spans five arcseconds on the sky; cosδ is floored at
    // 0.01 near the poles. The ρ step is 1% of ρ.
    h[0] = kFiveArcsec / std::max(std::cos(p[1]), 0.01);
    h[1] = kFiveArcsec;
    h[2] = h[0] / b;
    h[3] = kFiveArcsec / b;
    h[4] = 0.01 * p[4];
    h[5] = h[4] / b;
    double asymmetry[6];
    bool columnsDone = true;
    for (int j = 0; j < 6 && columnsDone; ++j) {
      if ((code = fit.Pump()) != 0) break;
      bool hasForward = false, hasBackward = false;
      // If neither side can be measured, the second attempt halves the step. If only one side
      // works, the column becomes a one-sided difference.
      for (int attempt = 0; attempt < 2 && !hasForward && !hasBackward; ++attempt) {
        if (attempt == 1) h[j] /= 2.0;
        double q[6], Sq = 0;
        std::copy(p, p + 6, q);
        q[j] = p[j] + h[j];
        hasForward = fit.Residuals(q, forward, Sq);
        q[j] = p[j] - h[j];
        hasBackward = fit.Residuals(q, backward, Sq);
      }
      if (!hasForward && !hasBackward) {
        log += FormatC("    ※%d番目の数を前後どちらへ動かしても残差を測れませんでした(理由%d 戻り値%d %s)\r\n", j + 1,
                       g_nSampleFailReason, g_nLastIterationResult, run.session->Context().m_strMessage.c_str());
        columnsDone = false;
        break;
      }
      double columnSq = 0, curvature = 0;
      for (int i = 0; i < n; ++i) {
        double d;
        if (hasForward && hasBackward) {
          d = (forward[i] - backward[i]) / 2.0;
          // The second difference measures how far the two sides disagree; asymmetry, its norm
          // over the column's norm, is only logged.
          const double c = forward[i] + backward[i] - 2.0 * r[i];
          curvature += c * c;
        } else {
          d = hasForward ? forward[i] - r[i] : r[i] - backward[i];
        }
        J[static_cast<size_t>(i) * 6 + j] = d;
        columnSq += d * d;
      }
      asymmetry[j] = columnSq > 0.0 ? std::sqrt(curvature / columnSq) : -1.0;
    }
    if (code != 0) {
      end = kFitPumped;
      break;
    }
    if (!columnsDone) break;
    log += FormatC("    偏微分の前後の食い違い(割合): α %.3f  δ %.3f  α̇ %.3f  δ̇ %.3f  ρ %.3f  ρ̇ %.3f\r\n", asymmetry[0],
                   asymmetry[1], asymmetry[2], asymmetry[3], asymmetry[4], asymmetry[5]);

    double g[6] = {};
    for (int j = 0; j < 6; ++j) {
      for (int k = 0; k < 6; ++k) {
        double s = 0;
        for (int i = 0; i < n; ++i) s += J[static_cast<size_t>(i) * 6 + j] * J[static_cast<size_t>(i) * 6 + k];
        A[j * kStride + k] = s;
      }
      for (int i = 0; i < n; ++i) g[j] -= J[static_cast<size_t>(i) * 6 + j] * r[i];
    }

    bool accepted = false;
    int tries = 0;
    double pTrial[6], Strial = 0;
    for (tries = 1; tries <= kDampedTries && !accepted; ++tries) {
      double N[kStride * kStride], L[kStride * kStride] = {};
      std::copy(A, A + kStride * kStride, N);
      // Marquardt damping scales the diagonal by 1+λ. A failed factorisation or a non-improving
      // trial raises λ tenfold, so eight misses from 0.001 reach 1e5 and the fit ends as stuck.
      for (int j = 0; j < 6; ++j) N[j * kStride + j] *= 1.0 + lambda;
      if (CholeskyDecompose(N, 6, L)) {
        double delta[6];
        CholeskySolve6(L, g, delta);
        for (int j = 0; j < 6; ++j) pTrial[j] = p[j] + delta[j] * h[j];
        if ((code = fit.Pump()) != 0) break;
        if (fit.Residuals(pTrial, trial, Strial) && Strial < S) {
          accepted = true;
          break;
        }
      }
      lambda *= 10.0;
    }
    if (code != 0) {
      end = kFitPumped;
      break;
    }
    if (!accepted) {
      end = kFitStuck;
      break;
    }
    const bool converged = SixFitConverged(S, Strial);
    std::copy(pTrial, pTrial + 6, p);
    // The swap leaves r holding the residuals at the accepted p, ready for the next iteration's
    // differences.
    r.swap(trial);
    S = Strial;
    log += FormatC("  6つの数の当てはめ 反復%d: 残差 %.3f\"  距離 %.6g AU  視線速度 %+.3f km/s  (歯止めλ=%.0e、%d回目の試しで採用)\r\n",
                   it, std::sqrt(S / n), p[4], p[5] * kKmPerSecondPerAuPerDay, lambda, tries);
    // After each accepted step λ shrinks tenfold, but only while it is still above 1e-9.
    if (lambda > kLambdaFloor) lambda /= 10.0;
    if (converged) {
      end = kFitConverged;
      break;
    }
    if (it >= kMaxIterations) break;
  }

  meanResidual = std::sqrt(S / n);
  // The covariance inverts A, the normal matrix last built, one unit column at a time. The
  // variance of unit weight is floored at 0.25, so sigma is never below 0.5.
  if ((end == kFitConverged || end == kFitStuck) && n > 6) {
    double L[kStride * kStride] = {};
    if (CholeskyDecompose(A, 6, L)) {
      const double s2 = std::max(kSigmaFloorSq, S / (n - 6));
      sigma = std::sqrt(s2);
      for (int m = 0; m < 6; ++m) {
        double e[6] = {}, x[6];
        e[m] = 1.0;
        CholeskySolve6(L, e, x);
        for (int k = 0; k < 6; ++k) covariance[k][m] = s2 * h[k] * h[m] * x[k];
      }
      covarianceValid = 1;
    }
  }
  // Only a pump stop returns its code. Convergence, a stuck fit, the iteration limit and an
  // unmeasurable column all return 0.
  return end == kFitPumped ? code : 0;
}
