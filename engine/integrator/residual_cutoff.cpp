#include "engine/integrator/residual_cutoff.h"

#include <algorithm>
#include <numeric>

#include "astro/angle_units.h"
#include "data/observation_record.h"

ResidualCutoff::ResidualCutoff(double limitArcsecSq, int obsCount)
    : limit_(limitArcsecSq), parts_(static_cast<size_t>(std::max(obsCount, 0)), 0.0) {}

void ResidualCutoff::BeginLeg(int lo, int hi) {
  lo = std::max(lo, 0);
  hi = std::min(hi, static_cast<int>(parts_.size()) - 1);
  if (lo <= hi) std::fill(parts_.begin() + lo, parts_.begin() + hi + 1, 0.0);
  // Summed afresh, not taken off: no rounding of a difference of large parts.
  sum_ = std::accumulate(parts_.begin(), parts_.end(), 0.0);
}

bool ResidualCutoff::Add(int i, const ObservationRecord& o) {
  if (i < 0 || i >= static_cast<int>(parts_.size()) || !UsableInFit(o)) return reached_;
  const double ra = o.m_dResRa * kArcsecPerRad, dec = o.m_dResDec * kArcsecPerRad;
  const double part = ra * ra + dec * dec;
  sum_ += part - parts_[i];
  parts_[i] = part;
  // The margin keeps the rounding of this sum, taken in another order than
  // the run's own mean, from ever cutting a run that ends at the bound.
  if (sum_ > limit_ * (1.0 + 1e-9)) reached_ = true;
  return reached_;
}

void ResidualCutoff::Clear() {
  std::fill(parts_.begin(), parts_.end(), 0.0);
  sum_ = 0.0;
  reached_ = false;
}
