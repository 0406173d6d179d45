#pragma once
// The range grid of the systematic ranging: trial orbits over geocentric
// distance (logarithmic, 1e-4 to 3 AU) and range rate (the part of the
// bound-orbit interval at each distance), measured against all observations,
// then refined around the best ones in further passes; optionally each
// sample's attributable is re-fitted to its residual trend.
#include <string>
#include <vector>

#include "astro/constants.h"
#include "engine/attributable.h"
#include "engine/clone_record.h"

class ScanProgress;

inline constexpr int kRangeGridMaxSamples = 2664;
inline constexpr int kRangeGridPasses = 8;
inline constexpr double kRangeGridRhoMin = 1e-4;  // AU
inline constexpr double kRangeGridRhoMax = 3.0;   // AU
// Distances of the grid's first pass, spread evenly in ln ρ over the range above.
inline constexpr int kRangeGridFirstDistances = 20;
inline constexpr double kRangeGridNone = 9e18;
inline constexpr double kKmPerSecondPerAuPerDay = kAstronomicalUnitKm / 86400.0;

struct RangeSample {
  double log_rho;    // ln ρ (AU)
  double frac;       // position of ρ̇ in the bound interval at ρ, 0..1
  double rho;        // AU
  double rho_dot;    // AU/day
  double alpha, delta, alpha_dot, delta_dot;  // the attributable it was evaluated with
  double volume;     // 2 × frac step × √J × ρ × log step
  int pass;          // 0..7
  int valid;
  double rms;        // arcsec
  double chi2;       // 2a (rms² − D²) / σ²
  int superseded;    // a later pass sampled its place again
  CloneRecord orbit; // its range holds rho
};

struct RangeGrid {
  std::vector<RangeSample> samples;  // at most 2664
  int count = 0;
  int best = -1;
  double bestRms = kRangeGridNone;
  double sigma = 0.5;
  int lastPass = -1;
  int refits = 0;
  double logRhoLow[kRangeGridPasses] = {}, logRhoHigh[kRangeGridPasses] = {};
  double fracLow[kRangeGridPasses] = {}, fracHigh[kRangeGridPasses] = {};
};

// A solution the second grid is centred on.
struct RangePrior {
  double rho, rhoDot, rms;
};

// One grid point: the orbit of (ρ, ρ̇) on the attributable with the bound
// test; with refit, also the attributable shifted by the residual trend when
// the trend explains enough, kept when it fits better. 1 when the sample is
// valid.
int EvaluateGridSample(FitRun& run, const DetClass* det, const Attributable& a, double rho, double rhoDot,
                       int refit, double bestSoFar, RangeSample& sample, int& refitAttempted);

// The grid's rules on single numbers, as the passes and samples apply them.
// A sample widens the next pass's box when its χ² against the pass's best,
// 2a (rms² - best²) / max(best, 0.5)², is at most 25.
bool WidensRangeBox(double rms, double best, int obsCount);
// Without a prior a pass goes on to another only when its best mean residual
// fell below 0.8 of the previous pass's.
bool RangeGridGainedEnough(double best, double previousBest);
// A sample's residual trend (n observations, their sum of squares, what is
// left of it once the trend is taken out) is worth a shifted attributable
// unless the trend explains too little or, with a best mean residual so far
// (below 9e17), the sample stays poor without the trend.
bool TrendRefitWorthTrying(int n, double sumSq, double detrended, double bestSoFar);

// The passes of the grid (prior null for the first scan). 0, or the scan
// pump's code (1 aborted, 2 time limit) when it stopped the scan. The log
// gets one line per pass. obsCount: the observations the χ² counts (a).
// With cutAboveRms (arcsec) above 0, on a first scan without refits, a cell
// is measured only until its mean residual is sure to exceed that and is
// then left invalid: a caller that wants only cells below it gets the same
// cells, and the passes the same course, as long as each pass's best lies
// below it and a cell beyond it cannot widen the next box; where that fails
// the scan is made again with every cell measured whole.
int ScanRangeGrid(FitRun& run, const DetClass* det, const Attributable& a, int refit, const RangePrior* prior,
                  int target, int obsCount, const std::string& desig, ScanProgress* progress, RangeGrid& grid,
                  std::string& log, double cutAboveRms = 0.0);
