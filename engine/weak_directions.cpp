// Method: the normal matrix is scaled to a unit diagonal (each unknown in the
// units of the displacement it alone gives the observations), decomposed by
// Jacobi rotations, and the Gauss–Newton correction written as the sum of its
// components along the eigenvectors, component k gaining (vₖᵀb)² / λₖ of the
// weighted sum of squares. Leaving the weak components out is the truncated
// singular-value solution of Lawson & Hanson, Solving Least Squares Problems
// (SIAM 1995), ch. 25, with the pseudorank taken from the accuracy of the
// partials.
#include "engine/weak_directions.h"

#include <cmath>

#include "engine/matrix_fit.h"

namespace {

// Enough rotations for a 9 x 9 matrix to reach its smallest eigenvalues.
constexpr int kWeakJacobiRotations = 1000;

}  // namespace

int HoldBackWeakDirections(int m, const double N[][CTessaruneLib::kNormalRowDoubles], double* x) {
  if (m < 2 || m > kMatrixStride) return kNoWeakDirection;
  double scale[kMatrixStride];
  for (int j = 0; j < m; ++j) {
    if (!(N[j][j] > 0.0) || !std::isfinite(N[j][j])) return kNoWeakDirection;
    scale[j] = 1.0 / std::sqrt(N[j][j]);
  }
  double A[kMatrixStride * kMatrixStride], values[kMatrixStride], vectors[kMatrixStride * kMatrixStride];
  for (int j = 0; j < m; ++j)
    for (int k = 0; k < m; ++k) A[kMatrixStride * j + k] = N[j][k] * scale[j] * scale[k];
  JacobiEigenSymmetric(A, m, values, vectors, kWeakJacobiRotations);
  const double weakBelow = kWeakEigenRatio * values[0];
  if (!(values[m - 1] < weakBelow)) return kNoWeakDirection;

  double projected[kMatrixStride];  // vₖᵀ b of the scaled system
  double gainAll = 0.0, gainWeak = 0.0;
  for (int k = 0; k < m; ++k) {
    projected[k] = 0.0;
    for (int j = 0; j < m; ++j) projected[k] += vectors[kMatrixStride * j + k] * N[j][m] * scale[j];
    const double gain = values[k] > 0.0 ? projected[k] * projected[k] / values[k] : 0.0;
    gainAll += gain;
    if (values[k] < weakBelow) gainWeak += gain;
  }
  if (!(gainWeak < kWeakGainShare * gainAll)) return kWeakDirectionsKept;

  for (int j = 0; j < m; ++j) {
    double scaled = 0.0;
    for (int k = 0; k < m && values[k] >= weakBelow; ++k)
      scaled += vectors[kMatrixStride * j + k] * projected[k] / values[k];
    x[j] = scaled * scale[j];
  }
  return kWeakDirectionsLeftOut;
}
