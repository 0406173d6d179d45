// The AI improvement's thresholds and verdicts, against the figures its
// rules give by hand: values on each side of every bound.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "astro/time_scales.h"
#include "engine/ai_rules.h"
#include "engine/grid_starts.h"
#include "engine/range_grid.h"

// Staged extension with a mean residual of 1.5": 10" in a round after one
// that took observations back, 300" in the next idle one, 1000" after that;
// a large mean residual sets its own five times.
TEST(AiRules, StageReadmitThresholds) {
  struct Case {
    double mean;
    int idle;
    double w;
  };
  const Case cases[] = {
      {1.5, 0, 10.0}, {1.5, 1, 300.0}, {1.5, 2, 1000.0}, {1.5, 3, 1000.0},
      {3.0, 0, 15.0}, {70.0, 1, 350.0}, {250.0, 2, 1250.0},
  };
  for (const Case& c : cases) EXPECT_EQ(StageReadmitThreshold(c.mean, c.idle), c.w) << c.mean << " " << c.idle;
}

// A model at 0.96 of the gravity residual leaves gravity only, at 0.94 it is
// taken, and so it is at 0.85.
TEST(AiRules, ModelTakenBelowNinetyFivePercent) {
  const double gravity = 2.0;
  EXPECT_FALSE(ModelBeatsGravity(0.96 * gravity, gravity));
  EXPECT_FALSE(ModelBeatsGravity(1.90, gravity));  // exactly 95 %
  EXPECT_TRUE(ModelBeatsGravity(1.88, gravity));
  EXPECT_TRUE(ModelBeatsGravity(0.85 * gravity, gravity));
}

// Undone below 5 usable observations or below a fifth of those before.
TEST(AiRules, RejectionUndoneWhenTooFewRemain) {
  struct Case {
    int usable, before;
    bool undone;
  };
  const Case cases[] = {
      {4, 4, true}, {5, 5, false}, {5, 25, false}, {5, 26, true}, {6, 19, false}, {6, 30, false}, {6, 31, true},
  };
  for (const Case& c : cases) EXPECT_EQ(RejectionLeavesTooFew(c.usable, c.before), c.undone) << c.usable << "/" << c.before;
}

// From 40" down to the user's 1.0": halved to 20" and 10", held at 6", then
// an arcsecond a round; from 13.3" the half is raised to 6.7"; never below
// the user's own 2.5".
TEST(AiRules, RejectThresholdsShrinkByHalvesThenBySeconds) {
  std::vector<double> path = {40.0};
  while (path.back() > 1.0 && path.size() < 20) path.push_back(NextRejectThreshold(path.back(), 1.0));
  EXPECT_EQ(path, (std::vector<double>{40.0, 20.0, 10.0, 6.0, 5.0, 4.0, 3.0, 2.0, 1.0}));
  EXPECT_EQ(NextRejectThreshold(13.3, 1.0), 6.7);
  EXPECT_EQ(NextRejectThreshold(8.0, 7.0), 7.0);
  EXPECT_EQ(NextRejectThreshold(3.0, 2.5), 2.5);
}

// The later years' threshold from the first instant of the year after the
// user's; the last instant of the year itself keeps the earlier one.
TEST(AiRules, RejectYearSplitsAtTheTurnOfTheYear) {
  struct Case {
    int y, m;
    double d;
    int year;
    bool after;
  };
  const Case cases[] = {
      {2012, 12, 31.999, 2012, false}, {2013, 1, 1.0, 2012, true}, {2013, 1, 1.0, 2013, false},
      {1820, 6, 15.5, 1820, false},    {1821, 1, 1.001, 1820, true}, {1819, 12, 31.5, 1820, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AfterRejectYear(CalendarToJd(c.y, c.m, c.d), c.year), c.after) << c.y << "-" << c.m << "-" << c.d;
}

// An orbit found ends at 999.9" (2024 MK's first 200 lines end at 444", BX1 on
// "自動" at 111"); none at 1000" or a residual that is not a number.
TEST(AiRules, NoOrbitFromOneThousandArcseconds) {
  EXPECT_FALSE(EndsWithoutOrbit(0.3));
  EXPECT_FALSE(EndsWithoutOrbit(999.9));
  EXPECT_TRUE(EndsWithoutOrbit(1000.0));
  EXPECT_TRUE(EndsWithoutOrbit(41659.4));
  EXPECT_TRUE(EndsWithoutOrbit(std::nan("")));
}

// Half of the usable observations kept, and 3" itself, still pass.
TEST(AiRules, DoubtfulBelowHalfTheObservationsOrAboveThreeArcseconds) {
  struct Case {
    double mean;
    int used, usable;
    bool doubtful;
  };
  const Case cases[] = {{0.3, 10, 20, false}, {0.3, 9, 19, true},  {0.3, 10, 19, false}, {3.0, 21, 21, false},
                        {3.01, 21, 21, true}, {7.36, 6, 21, true}, {std::nan(""), 21, 21, true}};
  for (const Case& c : cases)
    EXPECT_EQ(DoubtfulOrbit(c.mean, c.used, c.usable), c.doubtful) << c.mean << " " << c.used << "/" << c.usable;
}

// Two numbers an observation against six elements (five with e fixed) and
// the non-gravitational parameters solved: three observations are
// undetermined, four are not; with A1 and A2 solved four are, five are not.
TEST(AiRules, UndeterminedUpToAsManyNumbersAsUnknowns) {
  struct Case {
    bool fixE, nonGrav;
    int model;
    bool a3;
    int used;
    bool undetermined;
  };
  const Case cases[] = {{false, false, 0, false, 3, true}, {false, false, 0, false, 4, false},
                        {true, false, 0, false, 3, false}, {false, true, 0, false, 4, true},
                        {false, true, 0, false, 5, false}, {false, true, 1, true, 4, true},
                        {false, true, 1, true, 5, false},  {false, true, 3, true, 3, true},
                        {false, true, 3, true, 4, false}};
  for (const Case& c : cases)
    EXPECT_EQ(UndeterminedFit(c.used, FitUnknowns(c.fixE, c.nonGrav, c.model, c.a3)), c.undetermined)
        << c.fixE << c.nonGrav << c.model << c.a3 << " " << c.used;
}

// Solutions from different starts: 2023 QR6's two nights, 15 of 15 at
// 0.227" against 12 of 15 at 0.842", replaces it; a few far observations cut
// to fit the rest lower still pays; two measures within 1.25 of each other
// fit comparably; starts that differ along a short arc's weak direction are
// one orbit.
TEST(AiRules, StartsComparedByTheirResidualsWithCutObservationsAtThreeArcseconds) {
  const double qr6Kept = StartMeasure(0.842, 12, 15), qr6Other = StartMeasure(0.227, 15, 15);
  EXPECT_NEAR(qr6Kept, 12 * 0.842 * 0.842 + 3 * 9.0, 1e-12);
  EXPECT_TRUE(ClearlyBetterStart(qr6Other, qr6Kept));
  EXPECT_FALSE(ClearlyBetterStart(qr6Kept, qr6Other));
  EXPECT_FALSE(ClearlyBetterStart(0.8, 1.0));
  EXPECT_TRUE(ClearlyBetterStart(0.79, 1.0));
  EXPECT_TRUE(ComparableStart(1.25, 1.0));
  EXPECT_FALSE(ComparableStart(1.26, 1.0));
  struct Case {
    double q, e, incl;
    bool different;
  };
  const Case cases[] = {{0.78116, 0.43503, 0.07538, false}, {0.7880, 0.43348, 0.07517, false},
                        {0.7895, 0.43348, 0.07517, true},   {0.78162, 0.4400, 0.07517, false},
                        {0.78162, 0.44449, 0.07517, true},  {0.78162, 0.43348, 0.0820, false},
                        {0.78162, 0.43348, 0.08618, true},  {0.48186, 0.49366, 0.32769, true}};
  for (const Case& c : cases)
    EXPECT_EQ(DifferentOrbits(0.78162, 0.43348, 0.07517, c.q, c.e, c.incl), c.different) << c.q << " " << c.e;
}

// The grid's cells taken as starts: by mean residual, best first, none above
// the bound, none within the separation (in ln ρ) of one taken before, at
// most the count; invalid cells never. Cells of one valley (0.10 and 0.11 AU)
// give one start, the next distance the next.
TEST(AiRules, GridStartsAreTheBestCellsAtDistancesOfTheirOwn) {
  struct Cell {
    double rho, rms;
    int valid;
  };
  const Cell cells[] = {{0.10, 1.0, 1}, {0.11, 0.9, 1}, {0.30, 2.0, 1}, {0.01, 0.5, 0},
                        {1.00, 70.0, 1}, {0.02, 5.0, 1}, {0.021, 4.0, 1}, {2.00, 59.0, 1}};
  RangeGrid grid;
  for (const Cell& c : cells) {
    RangeSample s{};
    s.rho = c.rho, s.log_rho = std::log(c.rho), s.rms = c.rms, s.valid = c.valid;
    s.orbit.range = c.rho;
    grid.samples.push_back(s);
  }
  grid.count = static_cast<int>(grid.samples.size());
  struct Case {
    int count;
    double maxResidual, separation;
    std::vector<double> rhos;  // the starts' distances, in order
  };
  const Case cases[] = {
      {3, 60.0, 0.5, {0.11, 0.30, 0.021}},
      {5, 60.0, 0.5, {0.11, 0.30, 0.021, 2.00}},
      {5, 80.0, 0.5, {0.11, 0.30, 0.021, 2.00, 1.00}},
      {5, 60.0, 0.05, {0.11, 0.10, 0.30, 0.021, 2.00}},
      {5, 60.0, 0.04, {0.11, 0.10, 0.30, 0.021, 0.02}},
      {5, 3.0, 0.5, {0.11, 0.30}},
      {1, 60.0, 0.5, {0.11}},
      {5, 59.0, 0.5, {0.11, 0.30, 0.021, 2.00}},  // a cell right at the bound is taken
  };
  for (const Case& c : cases) {
    const std::vector<GridStart> starts = BestSeparatedCells(grid, c.count, c.maxResidual, c.separation);
    std::vector<double> rhos;
    for (const GridStart& s : starts) rhos.push_back(s.rho);
    EXPECT_EQ(rhos, c.rhos) << c.count << " " << c.maxResidual << " " << c.separation;
  }

  // Cells past the grid's count are not part of it.
  RangeSample beyond{};
  beyond.rho = 3.0, beyond.log_rho = std::log(3.0), beyond.rms = 0.1, beyond.valid = 1;
  grid.samples.push_back(beyond);
  EXPECT_EQ(BestSeparatedCells(grid, 1, 60.0, 0.5).front().rho, 0.11);

  // Equal residuals keep the grid's order, and a cell exactly the separation
  // away is apart.
  RangeGrid twins;
  for (double rho : {0.5, 4.0}) {
    RangeSample t{};
    t.rho = rho, t.log_rho = std::log(rho), t.rms = 3.0, t.valid = 1;
    twins.samples.push_back(t);
  }
  twins.count = 2;
  const double apart = std::fabs(std::log(0.5) - std::log(4.0));
  const std::vector<GridStart> both = BestSeparatedCells(twins, 2, 60.0, apart);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].rho, 0.5);
  EXPECT_EQ(both[1].rho, 4.0);
}

// A covariance leaves the distance unbounded from an uncertainty of a third
// of the distance on; an uncertainty that is no number counts as unbounded.
TEST(AiRules, UndeterminedFromAThirdOfTheDistance) {
  struct Case {
    double share;
    bool undetermined;
  };
  const Case cases[] = {{0.035, false}, {0.333, false}, {0.334, true}, {0.41, true}, {3.0, true}, {NAN, true}};
  for (const Case& c : cases) EXPECT_EQ(UndeterminedDistance(c.share), c.undetermined) << c.share;
}
