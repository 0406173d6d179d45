/*
 * Fits the direction and angular rate of the object at the usable observation nearest the arc's
 * middle, then searches a coarse grid and a refined grid of ρ and ρ̇ for the trial orbit with the
 * least mean residual. PrepareScanGeometry fills a ScanGeometry from observations of the reference
 * observation's station around that time, together with the observer's position and velocity.
 * ScanDistanceGrid drives GridScan, and each trial is written into the engine and costed by
 * DistanceScanCost with a residual-only step. UserOrbit saves the user's orbit so that a scan with
 * no evaluable trial can put it back. QuietEngine keeps the engine quiet until the scan returns.
 */
#include "engine/distance_scan.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/frames.h"
#include "astro/jpl_eph.h"
#include "astro/time_scales.h"
#include "data/observation_record.h"
#include "engine/differential_correction.h"
#include "engine/fit_run.h"
#include "engine/observation_set.h"
#include "engine/busy_state.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"
#include "engine/integrator/state_elements.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"

namespace {

constexpr int kSampleMax = 256;
// Any cost at or above this counts as not evaluable; it lies just below kScanRejected, so every
// rejected trial is caught.
constexpr double kNotEvaluable = 999999999.0;

struct FitSample {
  std::vector<double> x, ra, dec, pos[3];
  int Size() const { return static_cast<int>(x.size()); }
};

// Observations of the reference's station within w of t0: times, unwrapped
// right ascensions, declinations and heliocentric observer positions.
FitSample CollectSample(const DetClass* det, int ref, double w) {
  const ObservationRecord& r = det->m_pOrbObs[ref];
  FitSample s;
  for (int i = 0; i < det->m_nObsCount && s.Size() < kSampleMax; ++i) {
    const ObservationRecord& o = det->m_pOrbObs[i];
    if (!UsableInFit(o) || std::strncmp(o.m_szStation, r.m_szStation, 3) != 0) continue;
    if (std::fabs(o.m_dJdTt - r.m_dJdTt) > w) continue;
    s.x.push_back(o.m_dJdTt - r.m_dJdTt);
    // The right ascension is unwrapped around the reference: remainder brings the difference into
    // ±π. For example, a reference of 6.27 rad and a sample of 0.01 rad give about 6.293 rad, not
    // 0.01.
    s.ra.push_back(r.m_dRa + std::remainder(o.m_dRa - r.m_dRa, kTwoPi));
    s.dec.push_back(o.m_dDec);
    for (int k = 0; k < 3; ++k) s.pos[k].push_back(-o.m_dSun[k]);
  }
  return s;
}

// Observer velocity from the sample; false when a fit fails or the positions
// do not move (a file that gives every observation one observer position).
bool ObserverVelocityFromSample(const FitSample& s, double velocity[3]) {
  bool moves = false;
  for (int k = 0; k < 3; ++k) {
    double value = 0;
    if (FitValueAndRate(s.x.data(), s.pos[k].data(), s.Size(), value, velocity[k]) != 0) return false;
    // The fitted velocity counts only if some position differs from the first; identical positions
    // would fit a rate of about zero and pass as a standing observer.
    for (double p : s.pos[k]) moves = moves || p != s.pos[k][0];
  }
  return moves;
}

// The Earth's heliocentric velocity from the planetary file; false without it.
bool EarthVelocity(double t0, double velocity[3]) {
  // The ephemeris must cover t0 ± 0.05 day, the two points of the central difference.
  if (!g_pJplEph || g_dJplEnd <= 0.0 || t0 - 0.05 < g_dJplStart || t0 + 0.05 >= g_dJplEnd) return false;
  double later[6], earlier[6];
  int ok1 = 0, ok2 = 0;
  JplPleph(t0 + 0.05, 11, 3, later, ok1);
  JplPleph(t0 - 0.05, 11, 3, earlier, ok2);
  if (!ok1 || !ok2) return false;
  // This is a central difference over 0.1 day, with the sign reversed like the observer positions.
  for (int k = 0; k < 3; ++k) velocity[k] = -(later[k] - earlier[k]) / 0.1;
  return true;
}

// The orbit, residuals and bookkeeping the user had before the scan.
struct UserOrbit {
  ElementBlock el{};
  double epoch = 0, meanResidual = 0;
  int usedObs = 0, covarianceValid = 0, errValid = 0;
  std::vector<ObservationRecord> obs;

  void Save(const OrbitSession& session, const DetClass& det) {
    const IntegrationContext& context = session.Context();
    const FitState& fit = session.Fit();
    el = context.m_state.m_el;
    epoch = context.m_state.m_dEpoch;
    meanResidual = fit.m_dMeanResidual;
    usedObs = fit.m_nUsedObs;
    covarianceValid = fit.m_bCovarianceValid;
    errValid = fit.m_bErrValid;
    // Copies m_nObsCount + 1 records; Restore writes that many back in place, so the array must
    // still hold them.
    obs.assign(det.m_pOrbObs, det.m_pOrbObs + det.m_nObsCount + 1);
  }
  void Restore(OrbitSession& session, DetClass& det) const {
    IntegrationContext& context = session.Context();
    FitState& fit = session.Fit();
    context.m_state.m_el = el;
    context.m_state.m_dEpoch = epoch;
    fit.m_dMeanResidual = meanResidual;
    fit.m_nUsedObs = usedObs;
    fit.m_bCovarianceValid = covarianceValid;
    fit.m_bErrValid = errValid;
    std::copy(obs.begin(), obs.end(), det.m_pOrbObs);
  }
};

// The grid search of steps 8-11: best ρ (AU), ρ̇ (AU/day) and cost.
class GridScan {
public:
  GridScan(FitRun& run, const ScanGeometry& g, std::string& rows) : run_(run), g_(g), rows_(rows) {}

  void Run() {
    // First stage: 12 rows of ρ spaced by the factor 16^(1/11) ≈ 1.2867, from 0.002 to 0.032 AU,
    // each row with 13 rates from −3 to +3 km/s in steps of 0.5 km/s.
    for (int i = 0; i < 12 && !stopped_; ++i) Row(1, 0.002 * std::pow(16.0, i / 11.0), [](int j) {
        return (0.5 * j - 3.0) * kKmPerSecondInAuPerDay;
      }, 13);
    // Refinement: 1.287 is the coarse factor rounded, so the 7 rows span one coarse ρ step on
    // either side in thirds. The 7 rates span ±0.5 km/s, one coarse rate step, in sixths.
    for (int i = 0; i < 7 && !stopped_; ++i) Row(2, bestRho_ * std::pow(1.287, (i - 3) / 3.0), [this](int j) {
        return bestRhoDot_ + (j - 3) / 6.0 * kKmPerSecondInAuPerDay;
      }, 7);
    if (stopped_) rows_ += "  --- Escキーにより中止しました ---\r\n";
  }

  double bestRho_ = 0, bestRhoDot_ = 0, bestCost_ = kScanRejected;
  int evaluated_ = 0, skipped_ = 0;
  bool stopped_ = false;

  // The trial state lies on the line of sight: position obsPos + ρL, and velocity as its time
  // derivative, obsVel + ρ̇L + ρL̇.
  double Cost(double rho, double rhoDot) const {
    double pos[3], vel[3];
    for (int k = 0; k < 3; ++k) {
      pos[k] = g_.obsPos[k] + rho * g_.L[k];
      vel[k] = g_.obsVel[k] + rhoDot * g_.L[k] + rho * g_.Ldot[k];
    }
    return DistanceScanCost(run_, g_.t0, pos, vel);
  }

private:
  template <class RateOf>
  void Row(int stage, double rho, RateOf rateOf, int count) {
    double rowCost = kScanRejected, rowRate = 0;
    for (int j = 0; j < count; ++j) {
      BusyState& busy = run_.session->Busy();
      // Checked before each trial, so a stop takes effect within one residual step; stopped_ also
      // ends the outer row loops.
      if (PumpAndCheckCancel(&busy) == 1 || busy.m_nCancel == 1 || EscapeRequested()) {
        stopped_ = true;
        break;
      }
      const double rate = rateOf(j);
      const double cost = Cost(rho, rate);
      if (cost >= kNotEvaluable) {
        ++skipped_;
        continue;
      }
      ++evaluated_;
      // The row's best feeds its log line; the overall best sets the centre of the refinement.
      if (cost < rowCost) rowCost = cost, rowRate = rate;
      if (cost < bestCost_) bestCost_ = cost, bestRho_ = rho, bestRhoDot_ = rate;
    }
    // A row cut short by a stop still gets its line, showing the best of the trials it ran.
    rows_ += rowCost < kNotEvaluable
                 ? FormatC("  [%d段] ρ=%.5f AU : 最良 %.1f\" (ρ̇=%+.2f km/s)\r\n", stage, rho, rowCost,
                           rowRate / kKmPerSecondInAuPerDay)
                 : FormatC("  [%d段] ρ=%.5f AU : 候補なし\r\n", stage, rho);
    run_.observer->ShowProgress(nullptr);
  }

  FitRun& run_;
  const ScanGeometry& g_;
  std::string& rows_;
};

// The engine runs quiet while the trials are evaluated and comes back as it was.
class QuietEngine {
public:
  QuietEngine(BusyState& busy, FitState& fit)
      : busy_(busy), fit_(fit), running_(busy.m_bAutoRunning), stop_(fit.m_bAutoStop), state_(fit.m_nCalcState) {
    // The destructor writes back the saved flags and calculation state however the scan ends.
    busy.m_bAutoRunning = fit.m_bAutoStop = 1;
    // With m_bTrialOrbits set, the epoch placement logs no notes for the trial orbits.
    fit.m_bTrialOrbits = 1;
  }
  ~QuietEngine() {
    fit_.m_bTrialOrbits = 0;
    busy_.m_bAutoRunning = running_;
    fit_.m_bAutoStop = stop_;
    fit_.m_nCalcState = state_;
  }
  QuietEngine(const QuietEngine&) = delete;
  QuietEngine& operator=(const QuietEngine&) = delete;

private:
  BusyState& busy_;
  FitState& fit_;
  int running_, stop_, state_;
};

}  // namespace

int FitValueAndRate(const double* x, const double* y, int count, double& value, double& rate) {
  if (count < 2) return -1;
  double scale = 0.0;
  for (int i = 0; i < count; ++i) scale = std::fmax(scale, std::fabs(x[i]));
  // If every x is zero or NaN, scale is not positive and the fit is refused. Dividing by scale
  // puts u in [−1, 1], so the power sums stay of similar size for minutes or days.
  if (!(scale > 0.0)) return -1;
  double S[5] = {}, T[3] = {};
  for (int i = 0; i < count; ++i) {
    const double u = x[i] / scale;
    double p = 1.0;
    // S holds Σu^0 to Σu^4 and T holds Σu^k·y for k = 0 to 2; a line needs S0–S2 and T0–T1, a
    // parabola all of them.
    for (int k = 0; k < 5; ++k, p *= u) {
      S[k] += p;
      if (k < 3) T[k] += p * y[i];
    }
  }
  // The line is solved by Cramer's rule, and dividing by scale returns the slope to y per day.
  // Example: x = −0.01, 0, 0.01 gives u = −1, 0, 1, S0 = 3, S1 = 0, S2 = 2, so value is T0/3 (the
  // mean) and rate is (y3 − y1)/0.02.
  if (count <= 4) {
    const double D = S[2] * S[0] - S[1] * S[1];
    if (std::fabs(D) < 1e-12) return -1;
    value = (T[0] * S[2] - T[1] * S[1]) / D;
    rate = (T[1] * S[0] - T[0] * S[1]) / D / scale;
    return 0;
  }
  auto det3 = [](const double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  // For the parabola, c0 and c1 replace column 0 and column 1 of N by T. Cramer's rule then gives
  // the constant and linear coefficients, which are the value and the slope at x = 0.
  const double N[3][3] = {{S[0], S[1], S[2]}, {S[1], S[2], S[3]}, {S[2], S[3], S[4]}};
  const double D = det3(N);
  if (std::fabs(D) < 1e-12) return -1;
  double c0[3][3], c1[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      c0[r][c] = c == 0 ? T[r] : N[r][c];
      c1[r][c] = c == 1 ? T[r] : N[r][c];
    }
  value = det3(c0) / D;
  rate = det3(c1) / D / scale;
  return 0;
}

double DistanceScanCost(FitRun& run, double t0, const double position[3], const double velocity[3]) {
  IntegrationContext& context = run.session->Context();
  FitState& fit = run.session->Fit();
  OrbitElements o;
  double M = 0, a = 0;
  StateToEclipticElements(t0, position, velocity, o, M, a);
  const double T = o.T, q = o.q, e = o.e;
  if (!std::isfinite(T) || !std::isfinite(o.peri) || !std::isfinite(o.node) || !std::isfinite(o.incl))
    return kScanRejected;
  // This window also rejects a NaN q or e, because every comparison with NaN is false.
  if (!(q >= 0.2 && q <= 2.0 && e >= 0.0 && e <= 0.9)) return kScanRejected;
  ElementBlock& el = context.m_state.m_el;
  // The trial overwrites the engine's elements; ScanDistanceGrid restores the user's orbit only
  // when no trial was evaluable.
  el.m_dT = T, el.m_dQ = q, el.m_dE = e, el.m_dPeri = o.peri, el.m_dNode = o.node, el.m_dIncl = o.incl;
  el.m_dEpoch = t0;
  context.m_state.m_dEpoch = t0;
  // Example: q = 1 and e = 0.5 give a = 2 AU and n = kGaussK/2^1.5 ≈ kGaussK/2.83.
  el.m_dA = q / (1.0 - e);
  el.m_dN = kGaussK / std::pow(el.m_dA, 1.5);
  el.m_dM = NormalizeAngle((t0 - T) * el.m_dN);
  // The covariance belongs to the previous orbit, so it is invalidated before the residual step.
  fit.m_bCovarianceValid = 0;
  run.options.epochRequest.osculating = t0;
  // This is a residuals-only call; any non-zero result, a redo included, rejects the trial.
  if (ImproveOrbitIteration(run, t0, 0) != 0) return kScanRejected;
  return fit.m_dMeanResidual;
}

bool PrepareScanGeometry(FitRun& run, ScanGeometry& g) {
  const DetClass* det = run.session->Observations();
  auto refuse = [&run](const char* text) {
    run.observer->Warning(text);
    return false;
  };
  if (!det->m_pOrbObs || det->m_nObsCount <= 0) return refuse(kMsgScanNoObservations);
  double tFirst = 0, tLast = 0;
  for (int i = 0; i < det->m_nObsCount; ++i) {
    const ObservationRecord& o = det->m_pOrbObs[i];
    if (!UsableInFit(o)) continue;
    // tFirst and tLast come from the first and last usable records in record order; g.usable must
    // start at 0 for tFirst to be set.
    if (g.usable == 0) tFirst = o.m_dJdTt;
    tLast = o.m_dJdTt;
    ++g.usable;
  }
  if (g.usable < 5) return refuse(kMsgScanTooFew);
  g.arc = tLast - tFirst;
  const double mid = 0.5 * (tFirst + tLast);
  int ref = -1;
  // The reference is the usable observation nearest the middle time; on a tie the earlier record
  // wins.
  for (int i = 0; i < det->m_nObsCount; ++i)
    if (UsableInFit(det->m_pOrbObs[i]) &&
        (ref < 0 || std::fabs(det->m_pOrbObs[i].m_dJdTt - mid) < std::fabs(det->m_pOrbObs[ref].m_dJdTt - mid)))
      ref = i;
  g.t0 = det->m_pOrbObs[ref].m_dJdTt;
  // The window doubles (0.35, 0.7, 1.4 … days) until the sample holds 3 observations; once it
  // exceeds the arc plus one day, the loop stops and keeps the last sample collected.
  g.w = 0.35;
  FitSample s = CollectSample(det, ref, g.w);
  while (s.Size() < 3) {
    g.w *= 2.0;
    if (g.w > g.arc + 1.0) break;
    s = CollectSample(det, ref, g.w);
  }
  g.sampleSize = s.Size();
  double a0 = 0, d0 = 0;
  // Two observations suffice here and yield a line fit.
  if (s.Size() < 2 || FitValueAndRate(s.x.data(), s.ra.data(), s.Size(), a0, g.raRate) != 0 ||
      FitValueAndRate(s.x.data(), s.dec.data(), s.Size(), d0, g.decRate) != 0)
    return refuse(kMsgScanFitFailed);
  g.dec0 = d0;
  const double ca = std::cos(a0), sa = std::sin(a0), cd = std::cos(d0), sd = std::sin(d0);
  // L is the unit direction at t0, and Ldot its derivative from the fitted rates, in radians per
  // day.
  g.L[0] = cd * ca, g.L[1] = cd * sa, g.L[2] = sd;
  g.Ldot[0] = -sa * cd * g.raRate - ca * sd * g.decRate;
  g.Ldot[1] = ca * cd * g.raRate - sa * sd * g.decRate;
  g.Ldot[2] = cd * g.decRate;
  for (int k = 0; k < 3; ++k) g.obsPos[k] = -det->m_pOrbObs[ref].m_dSun[k];

  // Without motion in the sample, or after a failed fit, the Earth's velocity stands in; if that
  // is unavailable too, the scan is refused.
  if (!ObserverVelocityFromSample(CollectSample(det, ref, g.w), g.obsVel)) {
    if (!EarthVelocity(g.t0, g.obsVel)) return refuse("惑星データにアクセスできませんでした。");
    run.observer->LogEntry("  ※観測者速度は地球中心の暦で代用しました(トラックレットが短すぎる)\r\n");
  }
  return true;
}

std::string ScanHeader(const ScanGeometry& g) {
  double y = 0, m = 0, d = 0;
  JdToCalendarForDecimals(g.t0, 2, y, m, d);
  // The RA rate times cos δ gives the motion along the sky.
  return FormatC("【距離走査による初期軌道決定(試作)】\r\n  有効観測 %d個 / 弧 %.1f日 / 中央時刻 %d/%d/%.2f TT "
                 "(あてはめ %d個・窓±%.1f日)\r\n  角速度 dα/dt=%+.4f度/日  dδ/dt=%+.4f度/日\r\n",
                 g.usable, g.arc, static_cast<int>(y), static_cast<int>(m), d, g.sampleSize, g.w,
                 g.raRate * std::cos(g.dec0) / kRadPerDeg, g.decRate / kRadPerDeg) +
         "  格子: ρ=0.002〜0.032AU(対数12点) × ρ̇=±3km/s(13点) → 最良点の周りを7×7で細分\r\n"
         "  ※走査中は画面が固まります。Escキーで中止\r\n";
}

bool ScanDistanceGrid(FitRun& run, const ScanGeometry& g, std::string& rows) {
  UserOrbit user;
  OrbitSession& session = *run.session;
  // The orbit is saved before QuietEngine changes any flag; QuietEngine is destroyed first, after
  // any Restore.
  user.Save(session, *run.session->Observations());
  GridScan scan(run, g, rows);
  QuietEngine quiet(session.Busy(), session.Fit());
  scan.Run();
  if (scan.bestCost_ < kNotEvaluable) {
    // The best trial is costed again because the engine holds whichever trial ran last, so this
    // leaves the best one's elements and residuals in it.
    const double cost = scan.Cost(scan.bestRho_, scan.bestRhoDot_);
    rows += FormatC("【距離走査の結果】評価 %d候補(場違いで省略 %d)\r\n  最良: ρ=%.5f AU  ρ̇=%+.2f km/s  平均残差 %.3f\"\r\n"
                    "  この解を画面に設定しました。[手動]で改良してください。\r\n",
                    scan.evaluated_, scan.skipped_, scan.bestRho_, scan.bestRhoDot_ / kKmPerSecondInAuPerDay, cost);
    return true;
  }
  // A rejected trial must not take the place of the orbit the user had.
  user.Restore(session, *run.session->Observations());
  rows += "【距離走査の結果】格子内に評価できる候補がありませんでした。\r\n";
  return false;
}
