/*
 * Fits an attributable (angles, their rates, and observer position and velocity at one epoch) to a
 * short stretch of one station's observations, and turns an attributable plus a range and range
 * rate into a state vector. ComputeAttributable picks the densest same-station cluster, fits each
 * quantity against scaled time with ranging::FitValueAndRate, and rescales the rates to per day.
 * EvaluateRangeSample converts a state to elements, rejects unusable ones, loads them into the
 * session, and runs one improvement iteration. ComputeResidualVector and ComputeResidualTrend then
 * read the residuals that the iteration left in the observations.
 */
#include "engine/attributable.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "astro/angle_units.h"
#include "data/observation_record.h"
#include "engine/clone_record.h"
#include "engine/differential_correction.h"
#include "engine/fit_run.h"
#include "engine/observation_set.h"
#include "engine/fit_state.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"
#include "engine/integrator/state_elements.h"

// Written on every EvaluateRangeSample call; the iteration result only when an iteration ran.
int g_nSampleFailReason = 0;
int g_nLastIterationResult = 0;

namespace {

// Determinants below this magnitude count as singular in the fits.
constexpr double kSingular = 1e-12;

double Det3(const double m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The usable observations of the anchor's station within w of t0, in array
// order, at most 256.
std::vector<int> CollectStation(const ObservationRecord* obs, int count, int anchor, double w) {
  std::vector<int> picked;
  const ObservationRecord& a = obs[anchor];
  // Scanning stops once kAttributableMaxObs indices are kept, so later matches are dropped.
  for (int i = 0; i < count && static_cast<int>(picked.size()) < kAttributableMaxObs; ++i) {
    const ObservationRecord& o = obs[i];
    // Stations match on their first three characters only.
    if (!KnownAndNotByHand(o) || std::strncmp(o.m_szStation, a.m_szStation, 3) != 0) continue;
    if (std::fabs(o.m_dJdTt - a.m_dJdTt) <= w) picked.push_back(i);
  }
  return picked;
}

// Usable observations of i's station within 0.06 day of it, i included.
int NeighbourCount(const ObservationRecord* obs, int count, int i) {
  int n = 0;
  for (int j = 0; j < count; ++j)
    if (KnownAndNotByHand(obs[j]) && std::strncmp(obs[j].m_szStation, obs[i].m_szStation, 3) == 0 &&
        std::fabs(obs[j].m_dJdTt - obs[i].m_dJdTt) <= kAttributableFirstWindow)
      ++n;
  return n;
}

}  // namespace

namespace ranging {

// Least-squares fit of y against t that returns the constant and linear terms at t = 0: two points
// give a line, three or more a quadratic whose t² term is solved but not returned. S holds the
// power sums of t up to t⁴, T the sums of y·t^k for k up to 2; one point or fewer, or a singular
// system, returns -1.
int FitValueAndRate(const double* t, const double* y, int count, double& value, double& rate) {
  if (count <= 1) return -1;
  double S[5] = {}, T[3] = {};
  for (int i = 0; i < count; ++i) {
    double p = 1.0;
    for (int k = 0; k < 5; ++k, p *= t[i]) {
      S[k] += p;
      if (k < 3) T[k] += p * y[i];
    }
  }
  if (count == 2) {
    // With t = {-1, 1} and y = {0, 2}: S0 = 2, S1 = 0, S2 = 2, T0 = T1 = 2, D = 4, so rate = 4/4 =
    // 1 and value = 4/4 = 1.
    const double D = S[0] * S[2] - S[1] * S[1];
    if (std::fabs(D) < kSingular) return -1;
    rate = (S[0] * T[1] - S[1] * T[0]) / D;
    value = (S[2] * T[0] - S[1] * T[1]) / D;
    return 0;
  }
  // Normal equations solved by Cramer's rule: T replaces column 0 for the constant and column 1
  // for the rate.
  const double N[3][3] = {{S[0], S[1], S[2]}, {S[1], S[2], S[3]}, {S[2], S[3], S[4]}};
  const double D = Det3(N);
  if (std::fabs(D) < kSingular) return -1;
  double c0[3][3], c1[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      c0[r][c] = c == 0 ? T[r] : N[r][c];
      c1[r][c] = c == 1 ? T[r] : N[r][c];
    }
  value = Det3(c0) / D;
  rate = Det3(c1) / D;
  return 0;
}

}  // namespace ranging

int ComputeAttributable(const ObservationRecord* obs, int obsCount, Attributable& out, int& used, double& window,
                        char station[4]) {
  int usable = 0;
  double first = 0.0, last = 0.0;
  for (int i = 0; i < obsCount; ++i) {
    if (!KnownAndNotByHand(obs[i])) continue;
    // The span of usable observations, whose midpoint breaks ties in the anchor choice.
    if (usable == 0 || obs[i].m_dJdTt < first) first = obs[i].m_dJdTt;
    if (usable == 0 || obs[i].m_dJdTt > last) last = obs[i].m_dJdTt;
    ++usable;
  }
  if (usable < 2) return 0;
  const double arc = last - first, middle = 0.5 * (first + last);

  int anchor = -1, most = 0;
  for (int i = 0; i < obsCount; ++i) {
    if (!KnownAndNotByHand(obs[i])) continue;
    const int n = NeighbourCount(obs, obsCount, i);
    // The anchor has the most same-station neighbours within the first window; on a tie, the one
    // nearer the arc's middle wins.
    if (anchor < 0 || n > most ||
        (n == most && std::fabs(obs[i].m_dJdTt - middle) < std::fabs(obs[anchor].m_dJdTt - middle))) {
      anchor = i;
      most = n;
    }
  }
  // usable >= 2 ensures an anchor was chosen.
  const ObservationRecord& a = obs[anchor];
  const double t0 = a.m_dJdTt;

  double w = kAttributableFirstWindow;
  std::vector<int> picked = CollectStation(obs, obsCount, anchor, w);
  // The window doubles until three observations are found, or until doubling again would exceed
  // the arc plus one day.
  while (picked.size() < 3 && 2.0 * w <= arc + 1.0) {
    w *= 2.0;
    picked = CollectStation(obs, obsCount, anchor, w);
  }
  const int n = static_cast<int>(picked.size());
  std::vector<double> tau(n), ra(n), dec(n), pos[3];
  for (auto& p : pos) p.resize(n);
  double largest = 0.0;
  for (int k = 0; k < n; ++k) {
    const ObservationRecord& o = obs[picked[k]];
    // Times are scaled by the window and then by their largest magnitude into [-1, 1], which keeps
    // the power sums in the fit well conditioned.
    tau[k] = (o.m_dJdTt - t0) / w;
    largest = std::fmax(largest, std::fabs(tau[k]));
    // Into (α_anchor − π, α_anchor + π].
    double alpha = o.m_dRa;
    while (alpha <= a.m_dRa - kPi) alpha += kTwoPi;
    while (alpha > a.m_dRa + kPi) alpha -= kTwoPi;
    ra[k] = alpha;
    dec[k] = o.m_dDec;
    // The observer position is the negated m_dSun vector.
    for (int c = 0; c < 3; ++c) pos[c][k] = -o.m_dSun[c];
  }
  // Fewer than two points, or all of them at the anchor's time, give no rate.
  if (n < 2 || !(largest > 0.0)) return 0;
  for (double& t : tau) t /= largest;

  Attributable r{};
  r.t0 = t0;
  // Rates fitted against tau are per tau unit; dividing by largest * w turns them into rates per
  // day of m_dJdTt.
  const double scale = largest * w;
  if (ranging::FitValueAndRate(tau.data(), ra.data(), n, r.alpha, r.alphaDot) != 0 ||
      ranging::FitValueAndRate(tau.data(), dec.data(), n, r.delta, r.deltaDot) != 0)
    return 0;
  for (int c = 0; c < 3; ++c)
    if (ranging::FitValueAndRate(tau.data(), pos[c].data(), n, r.obsPos[c], r.obsVel[c]) != 0) return 0;
  r.alphaDot /= scale;
  r.deltaDot /= scale;
  for (double& v : r.obsVel) v /= scale;
  out = r;
  used = n;
  window = w;
  // station must hold four characters: three copied plus the terminator.
  std::memcpy(station, a.m_szStation, 3);
  station[3] = '\0';
  return 1;
}

int AttributableToState(const Attributable& a, double rho, double rhoDot, double& emission, double position[3],
                        double velocity[3], double* H, double* sqrtJ) {
  const double ca = std::cos(a.alpha), sa = std::sin(a.alpha), cd = std::cos(a.delta), sd = std::sin(a.delta);
  const double u[3] = {ca * cd, sa * cd, sd};
  // w is the velocity at range rho with zero range rate: the observer's velocity plus rho times
  // the time derivative of the direction u.
  const double w[3] = {rho * (-sa * cd * a.alphaDot - ca * sd * a.deltaDot) + a.obsVel[0],
                       rho * (ca * cd * a.alphaDot - sa * sd * a.deltaDot) + a.obsVel[1],
                       rho * (cd * a.deltaDot) + a.obsVel[2]};
  for (int k = 0; k < 3; ++k) {
    position[k] = rho * u[k] + a.obsPos[k];
    velocity[k] = rhoDot * u[k] + w[k];
  }
  // Light time: the emission epoch precedes t0 by rho over kLightDayAu, with rho in AU.
  emission = a.t0 - rho / kLightDayAu;
  // Without H or sqrtJ the state is accepted as computed.
  if (!H && !sqrtJ) return 1;
  const double h = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
  const double r = std::sqrt(position[0] * position[0] + position[1] * position[1] + position[2] * position[2]);
  // Since |velocity|² = rhoDot² + 2·rhoDot·h + |w|², a speed² below kTwoGaussK2 / r needs (rhoDot
  // + h)² < J, so such range rates exist only when J > 0, between -h - sqrtJ and -h + sqrtJ.
  const double J = h * h - ((w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) - kTwoGaussK2 / r);
  if (H) *H = h;
  // A non-positive or NaN J returns 0 with sqrtJ 0.
  if (!(J > 0.0)) {
    if (sqrtJ) *sqrtJ = 0.0;
    return 0;
  }
  if (sqrtJ) *sqrtJ = std::sqrt(J);
  return 1;
}

namespace {

// The sample's failure reason (0 ok); iterationResult is set when the residuals were computed.
int TryRangeSample(FitRun& run, double epoch, const double position[3], const double velocity[3],
                   int boundTest, CloneRecord& out, double& meanResidual, int& iterationResult, bool& iterated) {
  IntegrationContext& context = run.session->Context();
  FitState& fit = run.session->Fit();
  OrbitElements o;
  double M = 0, a = 0;
  StateToEclipticElements(epoch, position, velocity, o, M, a);
  const double q = o.q, e = o.e;
  // Reason 1: a non-finite element.
  if (!std::isfinite(o.T) || !std::isfinite(q) || !std::isfinite(e) || !std::isfinite(o.peri) ||
      !std::isfinite(o.node) || !std::isfinite(o.incl)) {
    return 1;
  }
  // Reason 2: perihelion not beyond kRangingSunRadiusAu, or e negative or NaN.
  if (!(q > kRangingSunRadiusAu) || !(e >= 0.0)) {
    return 2;
  }
  // Reason 3, only with boundTest: an unbound orbit or a semi-major axis at or beyond
  // kRangingMaxBoundA; q 2 and e 0.5 give a = 4.
  if (boundTest && (e >= 1.0 || q / (1.0 - e) >= kRangingMaxBoundA)) {
    return 3;
  }
  CloneRecord rec{};
  rec.epoch = epoch;
  rec.T = o.T, rec.q = q, rec.e = e, rec.peri = o.peri, rec.node = o.node, rec.incl = o.incl;
  ApplyCloneElements(rec, &context.m_state);
  // Both epoch requests point at the sample epoch, and the covariance and calc state are reset,
  // before the iteration starts from the loaded elements.
  run.options.epochRequest.osculating = epoch;
  run.options.epochRequest.pending = epoch;
  fit.m_bCovarianceValid = 0;
  fit.m_nCalcState = kCalcLoaded;
  iterationResult = ImproveOrbitIteration(run, epoch, 0);
  iterated = true;
  // Reason 4: the iteration returned nonzero.
  if (iterationResult != 0) {
    return 4;
  }
  // Reason 5: the mean residual is non-finite or negative.
  if (!std::isfinite(fit.m_dMeanResidual) || fit.m_dMeanResidual < 0.0) {
    return 5;
  }
  // The clone and meanResidual are written only on success.
  NominalCloneFromEngine(&context, out);
  meanResidual = fit.m_dMeanResidual;
  return 0;
}

}  // namespace

int EvaluateRangeSample(FitRun& run, double epoch, const double position[3], const double velocity[3],
                        int boundTest, CloneRecord& out, double& meanResidual, RangeSampleFailure* failure) {
  int iterationResult = 0;
  bool iterated = false;
  const int reason =
      TryRangeSample(run, epoch, position, velocity, boundTest, out, meanResidual, iterationResult, iterated);
  // The logs' copies; the iteration's code keeps its last value when no residuals were computed.
  g_nSampleFailReason = reason;
  if (iterated) g_nLastIterationResult = iterationResult;
  // The iteration code passed out may belong to an earlier sample when this one stopped before
  // iterating.
  if (failure) *failure = {reason, g_nLastIterationResult};
  return reason == 0 ? 1 : 0;
}

// Fits, separately for RA and Dec, a line in time since t0 to the usable residuals converted by
// kRangingArcsecPerRad, and gives the sums of squares before and after removing it.
void ComputeResidualTrend(const DetClass* det, double t0, int& count, double& sumSq, double& detrendedSumSq,
                          ResidualTrend& trend) {
  count = 0;
  sumSq = detrendedSumSq = 0.0;
  trend = ResidualTrend{};
  double Sb = 0, Sbb = 0, Sd = 0, Sc = 0, Sdb = 0, Scb = 0;
  const ObservationRecord* obs = det->m_pOrbObs;
  for (int i = 0; i < det->m_nObsCount; ++i) {
    if (!UsableInFit(obs[i])) continue;
    const double b = obs[i].m_dJdTt - t0;
    const double d = obs[i].m_dResRa * kRangingArcsecPerRad, c = obs[i].m_dResDec * kRangingArcsecPerRad;
    sumSq += d * d + c * c;
    ++count;
    Sb += b, Sbb += b * b, Sd += d, Sc += c, Sdb += d * b, Scb += c * b;
  }
  const double n = count;
  const double D = n * Sbb - Sb * Sb;
  // A slope is fitted only for more than two residuals with a time spread not negligible against
  // Sbb; otherwise only the means are removed, and with two or fewer residuals nothing is removed.
  if (count > 2 && D > n * kSingular * Sbb) {
    // With b = {-1, 0, 1} and d = {0, 1, 2}: n = 3, Sb = 0, Sbb = 2, Sd = 3, Sdb = 2, D = 6, so
    // the rate is 1 and the offset 1, leaving a detrended sum of 0.
    trend.raRate = (n * Sdb - Sd * Sb) / D;
    trend.decRate = (n * Scb - Sc * Sb) / D;
    trend.raOffset = (Sd - trend.raRate * Sb) / n;
    trend.decOffset = (Sc - trend.decRate * Sb) / n;
  } else if (count > 2) {
    trend.raOffset = Sd / n;
    trend.decOffset = Sc / n;
  }
  for (int i = 0; i < det->m_nObsCount; ++i) {
    if (!UsableInFit(obs[i])) continue;
    const double b = obs[i].m_dJdTt - t0;
    const double d = obs[i].m_dResRa * kRangingArcsecPerRad - trend.raOffset - trend.raRate * b;
    const double c = obs[i].m_dResDec * kRangingArcsecPerRad - trend.decOffset - trend.decRate * b;
    detrendedSumSq += d * d + c * c;
  }
}

int ComputeResidualVector(FitRun& run, const DetClass* det, const Attributable& a, const double params[6],
                          double* vector, int expectedLength, double& sumSq) {
  Attributable p = a;
  // params are α, δ, their two rates, the range and the range rate; the observer fields come from
  // a.
  p.alpha = params[0], p.delta = params[1], p.alphaDot = params[2], p.deltaDot = params[3];
  // A range that is not positive, or is NaN, fails.
  if (!(params[4] > 0.0)) return 0;
  double emission = 0, position[3], velocity[3];
  AttributableToState(p, params[4], params[5], emission, position, velocity);
  CloneRecord rec;
  double rms = 0;
  // The sample runs without the bound test; residuals are then read from det's observations.
  if (!EvaluateRangeSample(run, emission, position, velocity, 0, rec, rms)) return 0;
  int n = 0;
  sumSq = 0.0;
  const ObservationRecord* obs = det->m_pOrbObs;
  for (int i = 0; i < det->m_nObsCount; ++i) {
    if (!UsableInFit(obs[i])) continue;
    // The vector holds an RA, Dec pair per usable observation; overrunning expectedLength fails,
    // and so does falling short of it at the end.
    if (n + 2 > expectedLength) return 0;
    const double d = obs[i].m_dResRa * kRangingArcsecPerRad, c = obs[i].m_dResDec * kRangingArcsecPerRad;
    vector[n++] = d;
    vector[n++] = c;
    sumSq += d * d + c * c;
  }
  return n == expectedLength && std::isfinite(sumSq) ? 1 : 0;
}
