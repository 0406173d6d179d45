// The range grid's own figures, read back from its samples, boxes, log and
// status line on small two-body fixtures: where the cells of each pass lie
// and how large they are, the rate interval's ends, the box each pass hands
// on, when the passes stop, the counts within 3σ, the speed in km/s, the
// status line every eighth sample, a scan stopped by its pump, a sample's
// re-fit, the cells a bound cuts and where a prior widens the first box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "determination/determination_display.h"
#include "engine/attributable.h"
#include "engine/busy_state.h"
#include "engine/range_grid.h"
#include "engine/scan_progress.h"
#include "platform/numbers.h"
#include "tests/engine/test_improvement_support.h"
#include "tests/engine/test_preliminary_sky.h"

namespace {

constexpr double kKmPerAu = 149597870.7;
constexpr double kArcsecPerRad = 206264.806;

// Records the status texts and counts the pumps; answers a given pump with a
// code that stops the scan.
struct Recorder : ScanProgress {
  void SetStatusText(const std::string& text) override { texts.push_back(text); }
  int PumpAndCheckCancel() override { return ++pumps == stopAt ? code : 0; }
  std::vector<std::string> texts;
  int pumps = 0, stopAt = -1, code = 0;
};

// An object about 0.25 AU away at declination -64° (cos δ 0.43), seen on
// nights one day apart from station T01 with a fixed pattern of 0.3" errors.
const SkyOrbit kObject{2455001.5, 1.2, 0.25, 266.0, 0.0, 8.0};

class RangeGridPins : public RealObservationTest {
protected:
  void Load(int nights, int perNight) {
    std::vector<double> times;
    for (int n = 0; n < nights; ++n)
      for (int k = 0; k < perNight; ++k) times.push_back(2455000.5 + n + 0.012 * k);
    LoadSkyObservations(m_view, kObject, times);
    DetClass* det = m_view.m_pDetClass;
    for (int i = 0; i < det->m_nObsCount; ++i) {
      ObservationRecord& o = det->m_pOrbObs[i];
      std::memcpy(o.m_szStation, "T01", 4);
      o.m_dRa += (i % 2 ? m_error : -m_error) / kArcsecPerRad / std::cos(o.m_dDec);
      o.m_dDec += (i % 3 == 1 ? m_error : -m_error) / kArcsecPerRad;
    }
    m_view.m_session.Fit().m_bPerturbations = 1;
    m_view.m_session.Busy().m_bAutoRunning = m_view.m_session.Fit().m_bAutoStop = 1;
    double window = 0;
    char station[4] = {};
    int used = 0;
    ASSERT_EQ(ComputeAttributable(det->m_pOrbObs, det->m_nObsCount, m_a, used, window, station), 1);
  }
  int Scan(int refit, const RangePrior* prior, int target, RangeGrid& grid, std::string& log,
           ScanProgress* progress = nullptr) {
    DetClass* det = m_view.m_pDetClass;
    ViewFitRun fit(m_view);
    return ScanRangeGrid(fit.Run(), det, m_a, refit, prior, target, det->m_nObsCount, "pin", progress, grid, log);
  }
  // Moves the observed places onto those of the first grid cell's orbit
  // (observed minus computed taken off twice), which then fits them exactly.
  void FitFirstCell() {
    DetClass* det = m_view.m_pDetClass;
    RangeGrid plain;
    std::string log;
    ASSERT_EQ(Scan(0, nullptr, 0, plain, log), 0);
    ASSERT_TRUE(plain.samples[0].valid);
    double emission = 0, r[3], v[3], rms = 0;
    AttributableToState(m_a, plain.samples[0].rho, plain.samples[0].rho_dot, emission, r, v);
    CloneRecord orbit{};
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(EvaluateRangeSample(ViewFitRun(m_view).Run(), emission, r, v, 1, orbit, rms), 1);
      for (int i = 0; i < det->m_nObsCount; ++i) {
        ObservationRecord& o = det->m_pOrbObs[i];
        o.m_dDec -= o.m_dResDec;
        o.m_dRa -= o.m_dResRa / std::cos(o.m_dDec);
      }
    }
  }
  CDeterminationDisplay m_view;
  Attributable m_a{};
  double m_error = 0.3;  // arcsec
};

// The first of the smallest mean residuals among the valid samples before index end.
int BestBefore(const RangeGrid& grid, int end) {
  int best = -1;
  for (int i = 0; i < end; ++i)
    if (grid.samples[i].valid && (best < 0 || grid.samples[i].rms < grid.samples[best].rms)) best = i;
  return best;
}

int EndOfPass(const RangeGrid& grid, int pass) {
  int end = 0;
  while (end < grid.count && grid.samples[end].pass <= pass) ++end;
  return end;
}

double Chi2(double rms, double D, int a) {
  const double sigma = std::max(D, 0.5);
  return 2.0 * a * (rms * rms - D * D) / (sigma * sigma);
}

// Whether x lies on a cell centre low + (m + 0.5) step, m = 0 .. cells - 1.
bool OnCellCentre(double x, double low, double high, int cells) {
  const double m = (x - low) / ((high - low) / cells) - 0.5;
  return std::fabs(m - std::round(m)) < 1e-6 && std::round(m) >= 0 && std::round(m) < cells;
}

// A pass's cells: distances by rates.
struct Cells {
  int A, K;
};

}  // namespace

// Pass 0 spreads 20 distances evenly in ln ρ over 1e-4 .. 3 AU (those with
// a bound interval) and nine rate cells over the interval at each; the
// interval's ends are parabolic (heliocentric energy 0) and a cell's volume
// is its rate step × ρ × its log step.
TEST_F(RangeGridPins, FirstPassCellsAndVolumes) {
  ASSERT_NO_FATAL_FAILURE(Load(2, 3));
  RangeGrid grid;
  std::string log;
  ASSERT_EQ(Scan(0, nullptr, 0, grid, log), 0);
  const double low = std::log(1e-4), high = std::log(3.0), B = (high - low) / 20;
  const int end = EndOfPass(grid, 0);
  // Every distance with a bound interval is sampled, in order, the others skipped.
  std::vector<double> bound;
  for (int m = 0; m < 20; ++m) {
    double emission = 0, r[3], v[3], H = 0, sqrtJ = 0;
    if (AttributableToState(m_a, std::exp(low + (m + 0.5) * B), 0.0, emission, r, v, &H, &sqrtJ)) {
      bound.push_back(low + (m + 0.5) * B);
    }
  }
  ASSERT_GT(bound.size(), 10u);
  ASSERT_EQ(end, 9 * static_cast<int>(bound.size()));
  for (size_t k = 0; k < bound.size(); ++k) EXPECT_NEAR(grid.samples[9 * k].log_rho, bound[k], 1e-12) << k;
  for (int i = 0; i < end; i += 9) {
    SCOPED_TRACE(i);
    const RangeSample& first = grid.samples[i];
    EXPECT_TRUE(OnCellCentre(first.log_rho, low, high, 20)) << first.log_rho;
    EXPECT_DOUBLE_EQ(first.rho, std::exp(first.log_rho));
    const double step = grid.samples[i + 1].rho_dot - grid.samples[i].rho_dot;
    for (int r = 0; r < 9; ++r) {
      const RangeSample& s = grid.samples[i + r];
      EXPECT_EQ(s.log_rho, first.log_rho);
      EXPECT_NEAR(s.frac, (r + 0.5) / 9, 1e-15);
      // Equal rate steps; the volume: rate step × dρ, dρ = ρ d ln ρ.
      EXPECT_NEAR(s.rho_dot, first.rho_dot + r * step, 1e-12 * std::fabs(step) * 9);
      EXPECT_NEAR(s.volume, step * s.rho * B, 1e-9 * step * s.rho * B);
    }
    // The rate at frac 0 and 1 (half a step beyond the outer cells) gives a parabolic orbit.
    for (const double rhoDot : {first.rho_dot - 0.5 * step, first.rho_dot + 8.5 * step}) {
      double emission = 0, r[3], v[3];
      AttributableToState(m_a, first.rho, rhoDot, emission, r, v);
      const double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
      const double twoMuOverR = 2.0 * 0.01720209895 * 0.01720209895 / std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
      EXPECT_NEAR(v2, twoMuOverR, 1e-9 * twoMuOverR) << rhoDot;
    }
  }
}

namespace {

// Reads a finished scan back against the grid's rules, pass by pass: the
// cells of each pass on its box (20 × 9 first, 12 × 9 after, 12t × 9t in a
// dense pass), the box handed on (every sample whose χ² against the pass's
// best, with σ = max(best, 0.5"), is at most 25, and the best, widened by
// one cell each way within the range and 0 .. 1), the log line, the reason
// to go on or to stop, and each sample's final χ² and superseded flag.
void ExpectPassesFollowTheRules(const Attributable& attributable, const RangeGrid& grid, const std::string& log,
                                const RangePrior* prior, int target, int a) {
  const double lrMin = std::log(1e-4), lrMax = std::log(3.0);
  // The prior's place: its ρ in the range, its ρ̇ as a fraction of the bound interval there.
  double priorLr = 0, priorFrac = 0.5;
  if (prior) {
    const double rho = std::clamp(prior->rho, 1e-4, 3.0);
    priorLr = std::log(rho);
    double emission = 0, r[3], v[3], H = 0, sqrtJ = 0;
    if (AttributableToState(attributable, rho, 0.0, emission, r, v, &H, &sqrtJ))
      priorFrac = std::clamp(((prior->rhoDot + H) / sqrtJ + 1.0) / 2.0, 0.0, 1.0);
  }
  std::string expectedLog;
  double previousBest = 0, previousArea = 0;
  int previousWithin3 = 0;
  ASSERT_GE(grid.lastPass, 0);
  for (int u = 0; u <= grid.lastPass; ++u) {
    SCOPED_TRACE(FormatC("pass %d", u + 1));
    const double lo = grid.logRhoLow[u], hi = grid.logRhoHigh[u], fLo = grid.fracLow[u], fHi = grid.fracHigh[u];
    const double area = (hi - lo) * (fHi - fLo);
    Cells cells{u == 0 ? 20 : 12, 9};
    bool dense = false;
    if (u > 0 && area > 0.6 * previousArea) {
      // Only a prior goes on past a box that shrank too little, and then densely.
      EXPECT_NE(prior, nullptr);
      const int t = std::clamp(static_cast<int>(std::ceil(std::sqrt(double(target) / std::max(previousWithin3, 1)))), 2, 4);
      cells = {12 * t, 9 * t};
      dense = true;
    }
    const int begin = EndOfPass(grid, u - 1), end = EndOfPass(grid, u);
    ASSERT_GT(end, begin);
    EXPECT_EQ((end - begin) % cells.K, 0);
    EXPECT_LE((end - begin) / cells.K, cells.A);
    for (int i = begin; i < end; ++i) {
      const RangeSample& s = grid.samples[i];
      ASSERT_TRUE(OnCellCentre(s.log_rho, lo, hi, cells.A)) << i << " " << s.log_rho;
      ASSERT_TRUE(OnCellCentre(s.frac, fLo, fHi, cells.K)) << i << " " << s.frac;
      if ((i - begin) % cells.K) {
        EXPECT_EQ(s.log_rho, grid.samples[i - 1].log_rho) << i;
      }
    }

    const int best = BestBefore(grid, end);
    ASSERT_GE(best, 0);
    const RangeSample& b = grid.samples[best];
    const double D = prior ? std::min(prior->rms, b.rms) : b.rms;
    int within3 = 0;
    double wLo = prior ? priorLr : 1e300, wHi = prior ? priorLr : -1e300;
    double wfLo = prior ? priorFrac : 1e300, wfHi = prior ? priorFrac : -1e300;
    for (int i = 0; i < end; ++i) {
      const RangeSample& s = grid.samples[i];
      if (!s.valid) continue;
      within3 += Chi2(s.rms, D, a) <= 9.0;
      const double E = std::max(b.rms, 0.5);
      if (2.0 * a * (s.rms * s.rms - b.rms * b.rms) / (E * E) <= 25.0 || i == best) {
        wLo = std::min(wLo, s.log_rho), wHi = std::max(wHi, s.log_rho);
        wfLo = std::min(wfLo, s.frac), wfHi = std::max(wfHi, s.frac);
      }
    }
    const double kmPerS = b.rho_dot * kKmPerAu / 86400.0;
    expectedLog += FormatC("  %d回目の格子: 距離 %.5g〜%.5g AU  ここまでの標本%d本  いちばん合う標本 距離 %.5g AU・視線速度 %+.2f "
                           "km/s・残差 %.2f\"  3σ以内 %d本\r\n",
                           u + 1, std::exp(lo), std::exp(hi), end, b.rho, kmPerS, b.rms, within3);

    const bool stopByRules = u == 7 || dense || (prior && within3 >= target) ||
                             (!prior && (b.rms <= 3.0 || (u > 0 && !(b.rms < 0.8 * previousBest))));
    if (u < grid.lastPass) {
      EXPECT_FALSE(stopByRules) << b.rms << " " << previousBest << " " << within3;
      const double B = (hi - lo) / cells.A, C = (fHi - fLo) / cells.K;
      EXPECT_DOUBLE_EQ(grid.logRhoLow[u + 1], std::max(lrMin, wLo - B));
      EXPECT_DOUBLE_EQ(grid.logRhoHigh[u + 1], std::min(lrMax, wHi + B));
      EXPECT_DOUBLE_EQ(grid.fracLow[u + 1], std::max(0.0, wfLo - C));
      EXPECT_DOUBLE_EQ(grid.fracHigh[u + 1], std::min(1.0, wfHi + C));
    } else {
      const double B = (hi - lo) / cells.A, C = (fHi - fLo) / cells.K;
      const double nextArea =
          (std::min(lrMax, wHi + B) - std::max(lrMin, wLo - B)) * (std::min(1.0, wfHi + C) - std::max(0.0, wfLo - C));
      EXPECT_TRUE(stopByRules || (!prior && nextArea > 0.6 * area)) << b.rms << " " << within3 << " " << nextArea / area;
    }
    previousBest = b.rms;
    previousArea = area;
    previousWithin3 = within3;
  }
  EXPECT_EQ(log, expectedLog);

  // The finish: χ² against the final best and the later boxes that hold a sample.
  const int best = BestBefore(grid, grid.count);
  EXPECT_EQ(grid.best, best);
  const double D = prior ? std::min(prior->rms, grid.bestRms) : grid.bestRms;
  EXPECT_EQ(grid.sigma, std::max(D, 0.5));
  for (int i = 0; i < grid.count; ++i) {
    const RangeSample& s = grid.samples[i];
    if (s.valid) {
      EXPECT_NEAR(s.chi2, Chi2(s.rms, D, a), 1e-9 * std::max(1.0, std::fabs(s.chi2))) << i;
    }
    bool later = false;
    for (int v = s.pass + 1; v <= grid.lastPass; ++v)
      later = later || (s.log_rho >= grid.logRhoLow[v] && s.log_rho <= grid.logRhoHigh[v] && s.frac >= grid.fracLow[v] &&
                        s.frac <= grid.fracHigh[v]);
    EXPECT_EQ(s.superseded, later ? 1 : 0) << i;
  }
}

}  // namespace

// Without a prior: one pass where the first box's good samples spread too
// wide, two where the second box shrinks, and a best of 3.02" goes on where
// one of 2.99" ends. With the first grid's best as prior and re-fits:
// refinements down to a dense pass, taken when a box keeps 0.64 of the
// previous area and not at 0.57, and made of 48 × 36 cells (t = 4) when
// the count within 3σ is far below the target.
TEST_F(RangeGridPins, PassesFollowTheirRules) {
  struct Case {
    int nights, perNight;
    double error;  // arcsec
    int firstPasses, secondPasses;
  };
  const Case cases[] = {{2, 3, 0.3, 1, 3},  {3, 4, 0.3, 2, 4},  {3, 3, 0.3, 1, 4},  {3, 3, 2.34, 1, 3},
                        {3, 3, 2.36, 2, 3}, {3, 3, 0.48, 1, 5}, {3, 3, 0.52, 1, 4}, {4, 3, 0.3, 2, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatC("%d nights of %d, errors %.2f\"", c.nights, c.perNight, c.error));
    m_error = c.error;
    ASSERT_NO_FATAL_FAILURE(Load(c.nights, c.perNight));
    RangeGrid grid;
    std::string log;
    ASSERT_EQ(Scan(0, nullptr, 0, grid, log), 0);
    EXPECT_EQ(grid.lastPass + 1, c.firstPasses);
    ExpectPassesFollowTheRules(m_a, grid, log, nullptr, 0, m_view.m_pDetClass->m_nObsCount);

    const RangeSample& b = grid.samples[grid.best];
    const RangePrior prior{b.rho, b.rho_dot, grid.bestRms};
    RangeGrid second;
    std::string secondLog;
    ASSERT_EQ(Scan(1, &prior, 30, second, secondLog), 0);
    EXPECT_EQ(second.lastPass + 1, c.secondPasses);
    EXPECT_GT(second.refits, 0);
    ExpectPassesFollowTheRules(m_a, second, secondLog, &prior, 30, m_view.m_pDetClass->m_nObsCount);
  }
}

namespace {

// One status text after every eighth sample: the pass and count of that
// sample, and the best among the samples up to it once one is valid.
void ExpectStatusTexts(const RangeGrid& grid, const Recorder& progress) {
  EXPECT_EQ(progress.pumps, grid.count);
  ASSERT_EQ(progress.texts.size(), static_cast<size_t>(grid.count / 8));
  for (size_t k = 0; k < progress.texts.size(); ++k) {
    const int made = 8 * static_cast<int>(k + 1), best = BestBefore(grid, made);
    const int pass = grid.samples[made - 1].pass + 1;
    EXPECT_EQ(progress.texts[k], best < 0 ? FormatC("pin: 距離走査 %d回目の格子 %d本", pass, made)
                                          : FormatC("pin: 距離走査 %d回目の格子 %d本  いちばん合う距離 %.4g AU (残差 %.2f\")",
                                                    pass, made, grid.samples[best].rho, grid.samples[best].rms));
  }
}
}  // namespace

// The status line is written after every eighth sample, with the pass, the
// samples so far and, once one exists, the best distance and mean residual:
// on the fixture, where the best moves; with the places moved onto the
// first cell's orbit, which is then the best from the first sample on; and
// with every observation rejected, where no sample is valid.
TEST_F(RangeGridPins, StatusLineEveryEighthSample) {
  ASSERT_NO_FATAL_FAILURE(Load(3, 4));
  for (const char* variant : {"fixture", "first cell fits", "no valid sample"}) {
    SCOPED_TRACE(variant);
    DetClass* det = m_view.m_pDetClass;
    if (variant == std::string("first cell fits")) {
      ASSERT_NO_FATAL_FAILURE(FitFirstCell());
    } else if (variant == std::string("no valid sample")) {
      for (int i = 0; i < det->m_nObsCount; ++i) det->m_pOrbObs[i].m_bRejected = 1;
    }
    RangeGrid grid;
    std::string log;
    Recorder progress;
    ASSERT_EQ(Scan(0, nullptr, 0, grid, log, &progress), 0);
    if (variant == std::string("first cell fits")) {
      EXPECT_LT(grid.samples[0].rms, 0.01);
      EXPECT_EQ(BestBefore(grid, 8), 0);
      ExpectPassesFollowTheRules(m_a, grid, log, nullptr, 0, det->m_nObsCount);
    }
    if (variant == std::string("no valid sample")) {
      EXPECT_EQ(grid.best, -1);
    }
    ExpectStatusTexts(grid, progress);
  }
}


// A pump that answers with a code stops the scan at once with that code:
// the samples of the unfinished pass are dropped, the best comes from the
// passes done, and a scan stopped at its first pump has nothing.
TEST_F(RangeGridPins, PumpCodeStopsTheScan) {
  ASSERT_NO_FATAL_FAILURE(Load(3, 4));
  RangeGrid whole;
  std::string wholeLog;
  ASSERT_EQ(Scan(0, nullptr, 0, whole, wholeLog), 0);
  const int firstPass = EndOfPass(whole, 0);
  ASSERT_GT(whole.count, firstPass + 30);

  Recorder late;
  late.stopAt = firstPass + 20;
  late.code = 2;
  RangeGrid grid;
  std::string log;
  EXPECT_EQ(Scan(0, nullptr, 0, grid, log, &late), 2);
  EXPECT_EQ(late.pumps, firstPass + 20);
  EXPECT_EQ(grid.count, firstPass + 19);
  EXPECT_EQ(grid.lastPass, 0);
  EXPECT_EQ(log, wholeLog.substr(0, wholeLog.find("\r\n") + 2));
  for (int i = 0; i < grid.count; ++i) EXPECT_EQ(grid.samples[i].valid, i < firstPass ? whole.samples[i].valid : 0) << i;
  EXPECT_EQ(grid.best, BestBefore(whole, firstPass));

  Recorder first;
  first.stopAt = 1;
  first.code = 1;
  RangeGrid none;
  std::string noLog;
  EXPECT_EQ(Scan(0, nullptr, 0, none, noLog, &first), 1);
  EXPECT_EQ(first.pumps, 1);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.best, -1);
  EXPECT_EQ(none.lastPass, -1);
  EXPECT_EQ(noLog, "");
}

// A sample's re-fit moves the attributable by the residual trend: offsets
// and rates on the sky, RA's divided by cos δ (0.43 here), back from a
// direction moved 3" and -2" and rates moved 10"/day and -5"/day to the one
// that fits. It is tried with three observations, not with two, and not
// where |cos δ| is below 0.01.
TEST_F(RangeGridPins, RefitMovesTheAttributableByTheTrend) {
  ASSERT_NO_FATAL_FAILURE(Load(3, 4));
  DetClass* det = m_view.m_pDetClass;
  RangeGrid first, second;
  std::string log;
  ASSERT_EQ(Scan(0, nullptr, 0, first, log), 0);
  const RangePrior prior{first.samples[first.best].rho, first.samples[first.best].rho_dot, first.bestRms};
  ASSERT_EQ(Scan(1, &prior, 30, second, log), 0);
  const RangeSample& fit = second.samples[second.best];
  Attributable best = m_a;
  best.alpha = fit.alpha, best.delta = fit.delta, best.alphaDot = fit.alpha_dot, best.deltaDot = fit.delta_dot;
  const double cosDelta = std::cos(best.delta);
  Attributable moved = best;
  moved.alpha += 3.0 / kArcsecPerRad / cosDelta;
  moved.delta -= 2.0 / kArcsecPerRad;
  moved.alphaDot += 10.0 / kArcsecPerRad / cosDelta;
  moved.deltaDot -= 5.0 / kArcsecPerRad;

  RangeSample s{};
  int attempted = 0;
  ASSERT_EQ(EvaluateGridSample(ViewFitRun(m_view).Run(), det, moved, fit.rho, fit.rho_dot, 0, kRangeGridNone, s, attempted), 1);
  const double movedRms = s.rms;
  EXPECT_EQ(attempted, 0);
  ASSERT_EQ(EvaluateGridSample(ViewFitRun(m_view).Run(), det, moved, fit.rho, fit.rho_dot, 1, kRangeGridNone, s, attempted), 1);
  EXPECT_EQ(attempted, 1);
  EXPECT_LT(s.rms, 0.3);
  EXPECT_GT(movedRms, 5.0);
  EXPECT_NEAR((s.alpha - best.alpha) * kArcsecPerRad * cosDelta, 0.0, 0.15);
  EXPECT_NEAR((s.delta - best.delta) * kArcsecPerRad, 0.0, 0.15);
  EXPECT_NEAR((s.alpha_dot - best.alphaDot) * kArcsecPerRad * cosDelta, 0.0, 0.02);
  EXPECT_NEAR((s.delta_dot - best.deltaDot) * kArcsecPerRad, 0.0, 0.02);

  // At the best fit, with a best so far of 100" (g = 100"), the trend
  // explains far less than g²: nothing is tried.
  ASSERT_EQ(EvaluateGridSample(ViewFitRun(m_view).Run(), det, best, fit.rho, fit.rho_dot, 1, 100.0, s, attempted), 1);
  EXPECT_EQ(attempted, 0);

  // Near the pole: tried at |cos δ| = 0.015, not at 0.005.
  for (const double c : {0.015, 0.005}) {
    Attributable pole = moved;
    pole.delta = std::acos(c);
    double emission = 0, r[3], v[3], H = 0, sqrtJ = 0;
    ASSERT_EQ(AttributableToState(pole, fit.rho, 0.0, emission, r, v, &H, &sqrtJ), 1);
    RangeSample p{};
    ASSERT_EQ(EvaluateGridSample(ViewFitRun(m_view).Run(), det, pole, fit.rho, -H, 1, kRangeGridNone, p, attempted), 1) << c;
    EXPECT_EQ(attempted, c > 0.01 ? 1 : 0) << c;
  }

  // Three used observations are enough for a trend, two are not.
  for (const int used : {3, 2}) {
    for (int i = 0; i < det->m_nObsCount; ++i) det->m_pOrbObs[i].m_bRejected = i >= used;
    RangeSample few{};
    ASSERT_EQ(EvaluateGridSample(ViewFitRun(m_view).Run(), det, moved, fit.rho, fit.rho_dot, 1, kRangeGridNone, few, attempted), 1);
    EXPECT_EQ(attempted, used >= 3 ? 1 : 0) << used;
  }
}

// With a bound on the mean residual, a first grid measures a cell only until
// it is sure to lie beyond the bound: the cells beyond it (the usable
// observations counted, one of them rejected) are left invalid and every
// other cell is measured whole, the passes keeping their course; also when
// the first cell is the best, and with a bound of 0.05" where the χ² counts
// 2000 observations (so that no cell beyond it widens a box). A bound below
// the best has the grid measured whole again.
TEST_F(RangeGridPins, CutGridLeavesOnlyTheCellsBeyondItsBound) {
  ASSERT_NO_FATAL_FAILURE(Load(3, 4));
  struct Case {
    const char* name;
    bool fitFirst;
    int counted;   // 0: the observations
    double bound;  // arcsec; 0: 1 % below the residual of a cell beyond any box
  };
  const Case cases[] = {{"fixture", false, 0, 0.0}, {"first cell fits", true, 0, 0.0}, {"first cell fits, 0.05\"", true, 2000, 0.05}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fitFirst) {
      ASSERT_NO_FATAL_FAILURE(FitFirstCell());
    }
    DetClass* det = m_view.m_pDetClass;
    det->m_pOrbObs[5].m_bRejected = 1;
    const int a = c.counted ? c.counted : det->m_nObsCount;
    ViewFitRun fit(m_view);
    RangeGrid whole;
    std::string wholeLog;
    ASSERT_EQ(ScanRangeGrid(fit.Run(), det, m_a, 0, nullptr, 0, a, "pin", nullptr, whole, wholeLog), 0);
    ASSERT_GE(whole.best, 0);
    double bound = c.bound;
    if (bound == 0.0) {
      const double E = std::max(whole.bestRms, 0.5);
      const double widest = std::sqrt(whole.bestRms * whole.bestRms + 25.0 * E * E / (2.0 * a));
      double next = 1e300;
      for (int i = 0; i < whole.count; ++i)
        if (whole.samples[i].valid && whole.samples[i].rms > 1.2 * widest) next = std::min(next, whole.samples[i].rms);
      ASSERT_LT(next, 1e300);
      bound = 0.99 * next;
    }

    RangeGrid grid;
    std::string log;
    ASSERT_EQ(ScanRangeGrid(fit.Run(), det, m_a, 0, nullptr, 0, a, "pin", nullptr, grid, log, bound), 0);
    ASSERT_EQ(grid.count, whole.count);
    EXPECT_EQ(log, wholeLog);
    int cut = 0;
    for (int i = 0; i < grid.count; ++i) {
      const RangeSample &s = grid.samples[i], &w = whole.samples[i];
      EXPECT_EQ(s.valid, w.valid && w.rms <= bound) << i << " " << w.rms;
      if (s.valid) {
        EXPECT_EQ(s.rms, w.rms) << i;
      }
      cut += w.valid && !s.valid;
    }
    EXPECT_GT(cut, 0);

    // A bound below the best: the passes cannot keep their course, and every cell is measured again.
    RangeGrid again;
    std::string againLog;
    ASSERT_EQ(ScanRangeGrid(fit.Run(), det, m_a, 0, nullptr, 0, a, "pin", nullptr, again, againLog, 0.5 * whole.bestRms), 0);
    EXPECT_EQ(againLog, wholeLog);
    ASSERT_EQ(again.count, whole.count);
    for (int i = 0; i < again.count; ++i) {
      EXPECT_EQ(again.samples[i].valid, whole.samples[i].valid) << i;
    }
    det->m_pOrbObs[5].m_bRejected = 0;
  }
}

// A prior's place in the first box it widens: a rate beyond the bound
// interval at its distance counts as the interval's edge (frac 0 or 1), a
// distance with no bound interval as its middle (frac 0.5); the passes it
// starts follow the same rules as any other.
TEST_F(RangeGridPins, PriorBeyondTheIntervalCountsAsItsEdge) {
  ASSERT_NO_FATAL_FAILURE(Load(3, 3));
  RangeGrid first;
  std::string log;
  ASSERT_EQ(Scan(0, nullptr, 0, first, log), 0);
  const RangeSample& b = first.samples[first.best];
  double emission = 0, r[3], v[3], H = 0, sqrtJ = 0;
  ASSERT_EQ(AttributableToState(m_a, b.rho, 0.0, emission, r, v, &H, &sqrtJ), 1);
  ASSERT_EQ(AttributableToState(m_a, 3.0, 0.0, emission, r, v, &H, &sqrtJ), 0) << "no bound interval at 3 AU";
  ASSERT_EQ(AttributableToState(m_a, b.rho, 0.0, emission, r, v, &H, &sqrtJ), 1);
  const RangePrior priors[] = {{b.rho, -H - 3.0 * sqrtJ, first.bestRms}, {b.rho, -H + 3.0 * sqrtJ, first.bestRms},
                               {3.0, 0.0, first.bestRms}};
  for (const RangePrior& prior : priors) {
    SCOPED_TRACE(FormatC("prior %g AU, %g AU/day", prior.rho, prior.rhoDot));
    RangeGrid grid;
    std::string gridLog;
    ASSERT_EQ(Scan(0, &prior, 30, grid, gridLog), 0);
    ExpectPassesFollowTheRules(m_a, grid, gridLog, &prior, 30, m_view.m_pDetClass->m_nObsCount);
  }
}

// A cancel left asked for in the engine's busy guard (by an earlier
// calculation) is cleared before every sample: the grid inside a busy
// calculation measures the same cells as outside one.
TEST_F(RangeGridPins, LeftOverCancelIsClearedBeforeEachSample) {
  ASSERT_NO_FATAL_FAILURE(Load(3, 4));
  RangeGrid plain;
  std::string plainLog;
  ASSERT_EQ(Scan(0, nullptr, 0, plain, plainLog), 0);
  BusyState& busy = m_view.m_session.Busy();
  ASSERT_EQ(BeginBusy(&busy), 0);
  busy.m_nCancel = 1;
  RangeGrid grid;
  std::string log;
  const int code = Scan(0, nullptr, 0, grid, log);
  EndBusy(&busy);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(log, plainLog);
  ASSERT_EQ(grid.count, plain.count);
  for (int i = 0; i < grid.count; ++i) {
    EXPECT_EQ(grid.samples[i].valid, plain.samples[i].valid) << i;
    EXPECT_EQ(grid.samples[i].rms, plain.samples[i].rms) << i;
  }
}
