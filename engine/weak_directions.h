#pragma once
// The correction of a nearly singular least-squares system, held back along
// the directions that the observations do not fix.
//
// On a short arc (two nights of one station, say) the normal equations of
// the six elements, scaled to a unit diagonal, have eigenvalues some 1e-12 of
// the largest: combinations of the partials that cancel to a millionth of
// their size, the distance and its rate. The Gauss–Newton correction goes
// along those directions 30 to 2000 times farther than the minimum lies, for
// a small part of the improvement it predicts; halved four times it still
// worsens the fit and is undone, and where the run ends hangs on the last
// digit of an observation. Left out, the correction brings the directions
// the observations do fix to their minimum first. Once those are settled
// the weak directions bring most of what is left and the whole correction is
// taken; a worsening then shortens it by eighths (correction_step.cpp).
#include "data/numerics.h"

// A direction is weak when its eigenvalue in the scaled normal matrix lies
// below this fraction of the largest: (0.5" in radians)². The partials are
// differences over variations that move the observations by 0.5" to 20"
// (3" aimed at), and their relative error is of the order of such a
// displacement in radians (0.5" is 2.4e-6): an eigenvalue below its square
// belongs to a combination that cancels to less than that error.
inline constexpr double kWeakEigenRatio = 2.42406840554768e-06 * 2.42406840554768e-06;
// The weak directions are left out while they bring less than this share of
// the decrease of the weighted sum of squares that the correction predicts.
inline constexpr double kWeakGainShare = 0.1;

// What HoldBackWeakDirections did with a correction.
enum WeakDirectionResult {
  kNoWeakDirection = 0,       // x kept: no weak direction (or nothing to test)
  kWeakDirectionsLeftOut = 1, // x replaced by its part along the other directions
  kWeakDirectionsKept = 2,    // x kept: the weak directions bring enough of its gain
};

// x, the solution of the m normal equations N (right-hand side in column m),
// replaced by its part along the directions that are not weak when the weak
// ones bring less than kWeakGainShare of the predicted decrease. A system
// without a weak direction, with fewer than two unknowns or with a diagonal
// term that is not positive and finite keeps x as it is, bit for bit.
int HoldBackWeakDirections(int m, const double N[][CTessaruneLib::kNormalRowDoubles], double* x);
