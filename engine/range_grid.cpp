/*
 * Scans trial orbits over a box of ln ρ and range-rate fraction, one pass at a time. Each pass
 * lays a grid of cells in the box and measures each cell's orbit through EvaluateGridSample. It
 * scores the samples by χ² against the best, and the samples inside the χ² bound give the next,
 * smaller box. With a prior, a box that will not shrink becomes one last denser pass; without one,
 * the scan ends. At the end the unfinished pass is dropped, the best and χ² are recomputed, and
 * samples that later boxes cover again are marked superseded.
 */
#include "engine/range_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "data/observation_record.h"
#include "engine/fit_run.h"
#include "engine/integrator/residual_cutoff.h"
#include "engine/observation_set.h"
#include "engine/busy_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"
#include "engine/scan_progress.h"
#include "platform/numbers.h"

namespace {

const double kLogRhoMin = std::log(kRangeGridRhoMin);
const double kLogRhoMax = std::log(kRangeGridRhoMax);
constexpr int kStatusEverySamples = 8;
// 3²: a sample whose χ² is at most this counts as within 3σ.
constexpr double kChi2Within3Sigma = 9.0;
// 5², the χ² bound that WidensRangeBox applies.
constexpr double kChi2WidenBox = 25.0;
constexpr double kBestRefinedEnough = 3.0;     // arcsec: the first grid stops there
constexpr double kBestGainToGoOn = 0.8;
// The padded next box must have at most 0.6 of the current box's area, or the pass counts as not
// shrinking.
constexpr double kBoxShrinkToGoOn = 0.6;
constexpr double kChi2StillPoor = 40.0;

// A rectangle in (ln ρ, frac) whose ends count as inside for Holds.
struct Box {
  double lrLow, lrHigh, fLow, fHigh;
  double Area() const { return (lrHigh - lrLow) * (fHigh - fLow); }
  void Widen(double lr, double f) {
    lrLow = std::min(lrLow, lr), lrHigh = std::max(lrHigh, lr);
    fLow = std::min(fLow, f), fHigh = std::max(fHigh, f);
  }
  bool Holds(double lr, double f) const { return lr >= lrLow && lr <= lrHigh && f >= fLow && f <= fHigh; }
};

// The ends start at ±infinity, so the first Widen sets both ends of each axis to that point.
Box EmptyBox() {
  const double inf = std::numeric_limits<double>::infinity();
  return Box{inf, -inf, inf, -inf};
}

// D of the χ²: the best mean residual, with a prior the smaller of its and the best.
double ChiReference(const RangeGrid& grid, const RangePrior* prior) {
  return prior ? std::min(prior->rms, grid.bestRms) : grid.bestRms;
}

void SetChi2(RangeGrid& grid, const RangePrior* prior, int obsCount, int* within3) {
  const double D = ChiReference(grid, prior);
  // σ has a floor of 0.5 arcsec. Example: obsCount 10, D 1.0 and rms 1.2 give 20 × (1.44 − 1) / 1
  // = 8.8, which counts within 3σ.
  grid.sigma = std::max(D, 0.5);
  if (within3) *within3 = 0;
  for (int i = 0; i < grid.count; ++i) {
    RangeSample& s = grid.samples[i];
    if (!s.valid) continue;
    s.chi2 = 2.0 * obsCount * (s.rms * s.rms - D * D) / (grid.sigma * grid.sigma);
    if (within3 && s.chi2 <= kChi2Within3Sigma) ++*within3;
  }
}

void ShowGridStatus(ScanProgress* progress, const std::string& desig, int pass, const RangeGrid& grid) {
  if (!progress) return;
  if (grid.best < 0)
    progress->SetStatusText(FormatC("%s: 距離走査 %d回目の格子 %d本", desig.c_str(), pass + 1, grid.count));
  else
    progress->SetStatusText(FormatC("%s: 距離走査 %d回目の格子 %d本  いちばん合う距離 %.4g AU (残差 %.2f\")", desig.c_str(),
                               pass + 1, grid.count, grid.samples[grid.best].rho, grid.bestRms));
}

// The cutoff's bound on the sum of squares behind a mean residual of rms
// over the usable observations (two coordinates each).
double CutoffSumSq(const DetClass* det, double rms) {
  int used = 0;
  for (int i = 0; i < det->m_nObsCount; ++i) used += UsableInFit(det->m_pOrbObs[i]) ? 1 : 0;
  // Example: 12 usable observations and a cut at 2 arcsec give 2 × 12 × 4 = 96.
  return 2.0 * used * rms * rms;
}

// Whether cells cut above cutRms changed nothing of the pass: its best lies
// below the bound, so none of them would have been the best, and a cell
// beyond the bound lies outside the χ² that widens the next box (the χ²
// grows with the residual).
bool CutsLeftCourse(const RangeGrid& grid, double cutRms, int obsCount) {
  return grid.best >= 0 && grid.bestRms < cutRms && !WidensRangeBox(cutRms, grid.bestRms, obsCount);
}

// The engine's cutoff for the scan's measurements, taken off when it ends.
class CutoffScope {
public:
  CutoffScope(IntegrationContext& context, ResidualCutoff* cutoff) : context_(context) {
    context_.m_pResidualCutoff = cutoff;
  }
  // This sets null, not any earlier cutoff. The uncut rescan therefore leaves the context with no
  // cutoff, which is also what the outer scope leaves.
  ~CutoffScope() { context_.m_pResidualCutoff = nullptr; }
  CutoffScope(const CutoffScope&) = delete;
  CutoffScope& operator=(const CutoffScope&) = delete;

private:
  IntegrationContext& context_;
};

}  // namespace

bool WidensRangeBox(double rms, double best, int obsCount) {
  // Example: obsCount 10, best 0.4 (E becomes 0.5) and rms 0.6 give 20 × (0.36 − 0.16) / 0.25 = 16
  // ≤ 25, so the sample widens the box.
  const double E = std::max(best, 0.5);
  return 2.0 * obsCount * (rms * rms - best * best) / (E * E) <= kChi2WidenBox;
}

bool RangeGridGainedEnough(double best, double previousBest) { return best < kBestGainToGoOn * previousBest; }

bool TrendRefitWorthTrying(int n, double sumSq, double detrended, double bestSoFar) {
  // kRangeGridNone (9e18) means no best yet.
  const bool haveBest = bestSoFar < 9e17;
  const double g = haveBest && bestSoFar > 0.5 ? bestSoFar : 0.5;
  // The trend must remove more than one g² of the sum of squares.
  if ((sumSq - detrended) / (g * g) <= 1.0) return false;
  // Example: n 5, best 1.0, sumSq 100, detrended 60. The gain of 40 passes, but 60 − 10 = 50 > 40,
  // so no refit is tried.
  return !(haveBest && (detrended - 2.0 * n * bestSoFar * bestSoFar) / (g * g) > kChi2StillPoor);
}

int EvaluateGridSample(FitRun& run, const DetClass* det, const Attributable& a, double rho, double rhoDot,
                       int refit, double bestSoFar, RangeSample& sample, int& refitAttempted) {
  refitAttempted = 0;
  sample.valid = 0;
  double emission = 0, position[3], velocity[3], rms = 0;
  AttributableToState(a, rho, rhoDot, emission, position, velocity);
  if (!EvaluateRangeSample(run, emission, position, velocity, 1, sample.orbit, rms)) return 0;
  sample.valid = 1;
  sample.rms = rms;
  sample.alpha = a.alpha, sample.delta = a.delta, sample.alpha_dot = a.alphaDot, sample.delta_dot = a.deltaDot;
  // Without refit the sample is kept as measured.
  if (!refit) return 1;

  int n = 0;
  double sumSq = 0, detrended = 0;
  ResidualTrend trend;
  ComputeResidualTrend(det, a.t0, n, sumSq, detrended, trend);
  const double cosDelta = std::cos(a.delta);
  // The α shifts divide by cos δ, so declinations where |cos δ| < 0.01 skip the refit.
  if (n < 3 || std::fabs(cosDelta) < 0.01) return 1;
  if (!TrendRefitWorthTrying(n, sumSq, detrended, bestSoFar)) return 1;

  Attributable shifted = a;
  shifted.alpha += trend.raOffset / cosDelta / kRangingArcsecPerRad;
  shifted.alphaDot += trend.raRate / cosDelta / kRangingArcsecPerRad;
  shifted.delta += trend.decOffset / kRangingArcsecPerRad;
  shifted.deltaDot += trend.decRate / kRangingArcsecPerRad;
  refitAttempted = 1;
  CloneRecord orbit;
  double shiftedRms = 0;
  AttributableToState(shifted, rho, rhoDot, emission, position, velocity);
  // The shifted attributable replaces the sample only when it evaluates and lowers the mean
  // residual. A failed refit still returns 1 for the unshifted sample.
  if (EvaluateRangeSample(run, emission, position, velocity, 1, orbit, shiftedRms) && shiftedRms < sample.rms) {
    sample.orbit = orbit;
    sample.rms = shiftedRms;
    sample.alpha = shifted.alpha, sample.delta = shifted.delta;
    sample.alpha_dot = shifted.alphaDot, sample.delta_dot = shifted.deltaDot;
  }
  return 1;
}

int ScanRangeGrid(FitRun& run, const DetClass* det, const Attributable& a, int refit, const RangePrior* prior,
                  int target, int obsCount, const std::string& desig, ScanProgress* progress, RangeGrid& grid,
                  std::string& log, double cutAboveRms) {
  BusyState& busy = run.session->Busy();
  std::optional<ResidualCutoff> cutoff;
  // The cutoff is used only on a first scan without refits. Its bound is the sum of squares behind
  // cutAboveRms over the usable observations.
  if (cutAboveRms > 0.0 && !refit && !prior) cutoff.emplace(CutoffSumSq(det, cutAboveRms), det->m_nObsCount);
  const CutoffScope scope(run.session->Context(), cutoff ? &*cutoff : nullptr);
  // Kept so that an uncut rescan can drop the log lines of this attempt.
  const std::string logBefore = log;
  int cuts = 0;
  grid = RangeGrid{};
  try {
    // If the allocation fails, the function returns 0 with no samples and count 0.
    grid.samples.assign(kRangeGridMaxSamples, RangeSample{});
  } catch (const std::bad_alloc&) {
    grid.samples.clear();
    return 0;
  }
  Box box{kLogRhoMin, kLogRhoMax, 0.0, 1.0};
  double priorLr = 0, priorFrac = 0.5;
  if (prior) {
    const double rho = std::clamp(prior->rho, kRangeGridRhoMin, kRangeGridRhoMax);
    priorLr = std::clamp(std::log(rho), kLogRhoMin, kLogRhoMax);
    double emission, position[3], velocity[3], H = 0, sqrtJ = 0;
    if (AttributableToState(a, rho, 0.0, emission, position, velocity, &H, &sqrtJ))
      priorFrac = std::clamp(((H + prior->rhoDot) / sqrtJ + 1.0) / 2.0, 0.0, 1.0);
  }

  int t = 0, code = 0;
  double previousBest = kRangeGridNone;
  for (int u = 0; u < kRangeGridPasses; ++u) {
    int A = u == 0 ? kRangeGridFirstDistances : 12, K = 9;
    // A dense pass (t 2..4) uses 12t × 9t cells; for example, t 3 gives 36 × 27 = 972 cells,
    // within the 2664 slots.
    if (t >= 2) A = 12 * t, K = 9 * t;
    grid.logRhoLow[u] = box.lrLow, grid.logRhoHigh[u] = box.lrHigh;
    grid.fracLow[u] = box.fLow, grid.fracHigh[u] = box.fHigh;
    const double B = (box.lrHigh - box.lrLow) / A, C = (box.fHigh - box.fLow) / K;
    for (int m = 0; m < A && code == 0 && grid.count < kRangeGridMaxSamples; ++m) {
      // Each cell is sampled at its midpoint in ln ρ and in frac.
      const double lr = box.lrLow + (m + 0.5) * B, rho = std::exp(lr);
      double emission, position[3], velocity[3], H = 0, sqrtJ = 0;
      // At ρ̇ 0 this yields H and √J, which span the bound interval −H ± √J. A distance with no
      // state is skipped whole.
      if (!AttributableToState(a, rho, 0.0, emission, position, velocity, &H, &sqrtJ)) continue;
      for (int r = 0; r < K && grid.count < kRangeGridMaxSamples; ++r) {
        // A nonzero pump code stops this distance, and the outer loop's condition stops the pass.
        if (progress && (code = progress->PumpAndCheckCancel()) != 0) break;
        busy.m_nCancel = 0;
        RangeSample& s = grid.samples[grid.count];
        s.log_rho = lr;
        s.frac = box.fLow + (r + 0.5) * C;
        s.rho = rho;
        s.rho_dot = (2.0 * s.frac - 1.0) * sqrtJ - H;
        // The ρ̇ width 2C√J times the ρ width ρB, since dρ = ρ d ln ρ.
        s.volume = 2.0 * C * sqrtJ * rho * B;
        s.pass = u;
        const double bestSoFar = prior ? std::min(prior->rms, grid.bestRms) : grid.bestRms;
        int refitted = 0;
        if (cutoff) cutoff->Clear();
        const int valid = EvaluateGridSample(run, det, a, rho, s.rho_dot, refit, bestSoFar, s, refitted);
        // A reached cutoff means this cell was measured only partly.
        if (cutoff && cutoff->Reached()) ++cuts;
        if (valid) {
          s.orbit.range = rho;
          if (s.rms < grid.bestRms) {
            grid.bestRms = s.rms;
            grid.best = grid.count;
          }
        }
        grid.refits += refitted;
        // Invalid samples still use up a slot.
        ++grid.count;
        if (grid.count % kStatusEverySamples == 0) ShowGridStatus(progress, desig, u, grid);
      }
    }
    if (cuts > 0 && !CutsLeftCourse(grid, cutAboveRms, obsCount)) {
      log = logBefore;
      // The default cutAboveRms of 0 makes the repeat uncut, so the recursion goes only one level;
      // the repeat starts the grid afresh.
      return ScanRangeGrid(run, det, a, refit, prior, target, obsCount, desig, progress, grid, log);
    }
    // lastPass stays at the previous pass, so the end drops this pass's samples.
    if (grid.best < 0 || code != 0) break;

    int within3 = 0;
    SetChi2(grid, prior, obsCount, &within3);
    const double best = grid.bestRms;
    Box next = EmptyBox();
    // The prior's point stays inside every box.
    if (prior) next.Widen(priorLr, priorFrac);
    for (int i = 0; i < grid.count; ++i) {
      const RangeSample& s = grid.samples[i];
      if (s.valid && (WidensRangeBox(s.rms, best, obsCount) || i == grid.best))
        next.Widen(s.log_rho, s.frac);
    }
    grid.lastPass = u;
    const RangeSample& b = grid.samples[grid.best];
    log += FormatC("  %d回目の格子: 距離 %.5g〜%.5g AU  ここまでの標本%d本  いちばん合う標本 距離 %.5g AU・視線速度 %+.2f km/s・"
                   "残差 %.2f\"  3σ以内 %d本\r\n",
                   u + 1, std::exp(box.lrLow), std::exp(box.lrHigh), grid.count, b.rho, b.rho_dot * kKmPerSecondPerAuPerDay,
                   best, within3);

    // A dense pass is always the last one.
    if (u == kRangeGridPasses - 1 || t >= 2) break;
    if (prior && within3 >= target) break;
    if (!prior && (best <= kBestRefinedEnough || (u > 0 && !RangeGridGainedEnough(best, previousBest)))) break;

    // The next box is padded by one cell step on each side and clamped to the full range.
    next.lrLow = std::max(kLogRhoMin, next.lrLow - B), next.lrHigh = std::min(kLogRhoMax, next.lrHigh + B);
    next.fLow = std::max(0.0, next.fLow - C), next.fHigh = std::min(1.0, next.fHigh + C);
    if (next.Area() > kBoxShrinkToGoOn * box.Area()) {
      if (!prior) break;
      // Example: target 100 with 10 within 3σ gives ceil(√10) = 4, so t is 4 and the last pass has
      // 48 × 36 cells.
      const int dense = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(target) / std::max(within3, 1))));
      t = std::clamp(dense, 2, 4);
    }
    box = next;
    previousBest = best;
  }

  // Samples of a pass the scan did not finish are dropped.
  for (int i = 0; i < grid.count; ++i)
    if (grid.samples[i].pass > grid.lastPass) grid.samples[i].valid = 0;
  // The best is recomputed over the samples that are left, since the old best may belong to a
  // dropped pass.
  grid.best = -1;
  grid.bestRms = kRangeGridNone;
  for (int i = 0; i < grid.count; ++i)
    if (grid.samples[i].valid && grid.samples[i].rms < grid.bestRms) {
      grid.bestRms = grid.samples[i].rms;
      grid.best = i;
    }
  if (grid.best >= 0) SetChi2(grid, prior, obsCount, nullptr);
  for (int i = 0; i < grid.count; ++i) {
    RangeSample& s = grid.samples[i];
    // A sample is superseded when any box after its own pass, up to lastPass, contains it.
    for (int v = s.pass + 1; v <= grid.lastPass && !s.superseded; ++v) {
      const Box later{grid.logRhoLow[v], grid.logRhoHigh[v], grid.fracLow[v], grid.fracHigh[v]};
      if (later.Holds(s.log_rho, s.frac)) s.superseded = 1;
    }
  }
  return code;
}
