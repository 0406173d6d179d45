// The bound on a run's residuals: only the usable records count, a record
// written again replaces what it wrote, and a leg that begins again (a
// restart with a smaller step writes its records anew) drops what its
// records wrote before, while the other leg's records still count.
#include <gtest/gtest.h>

#include "astro/angle_units.h"
#include "data/observation_record.h"
#include "engine/integrator/residual_cutoff.h"

namespace {

ObservationRecord WithResidual(double arcsec, bool rejected = false, double decArcsec = 0.0) {
  ObservationRecord o{};
  o.m_dResRa = arcsec / kArcsecPerRad;
  o.m_dResDec = decArcsec / kArcsecPerRad;
  o.m_bRejected = rejected ? 1 : 0;
  return o;
}

}  // namespace

TEST(ResidualCutoff, CountsEachUsableRecordOnceAsLastWritten) {
  ResidualCutoff cutoff(10.0, 4);  // arcsec²
  cutoff.BeginLeg(0, 1);
  EXPECT_FALSE(cutoff.Add(0, WithResidual(3.0)));        // 9
  EXPECT_FALSE(cutoff.Add(1, WithResidual(5.0, true)));  // rejected: nothing
  EXPECT_FALSE(cutoff.Add(0, WithResidual(2.0)));        // 4 in place of 9
  cutoff.BeginLeg(2, 3);
  EXPECT_FALSE(cutoff.Add(2, WithResidual(2.0)));  // 8
  cutoff.BeginLeg(2, 3);                           // restarted: record 2's 4 is gone
  EXPECT_FALSE(cutoff.Add(3, WithResidual(2.0)));  // 8
  EXPECT_FALSE(cutoff.Add(2, WithResidual(1.0)));  // 9
  EXPECT_FALSE(cutoff.Reached());
  EXPECT_TRUE(cutoff.Add(2, WithResidual(0.0, false, -1.5)));  // 10.25: the declination's square counts too
  EXPECT_TRUE(cutoff.Reached());
  cutoff.Clear();
  EXPECT_FALSE(cutoff.Reached());
  EXPECT_FALSE(cutoff.Add(3, WithResidual(3.0)));  // 9: nothing of before counts
}
