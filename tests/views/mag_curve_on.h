#pragma once
// The magnitude curve without its window, its apparitions integrated by the
// engine of a given orbit-determination object (the window gives the
// current one); none until it is set.
#include "views/mag_curve.h"

struct MagCurveOn : CMagCurveDlg {
  CDetermination* Determination() override { return m_pDetermination; }
  CDetermination* m_pDetermination = nullptr;
};
