// The multistep integrator of every orbit: the start-up, the step and the
// per-step bookkeeping of calculation runs.
//
// Method: Störmer's explicit formula for x'' = f(t, x) in summed
// backward-difference form. With Δx_n = x_n - x_(n-1) and the eleven
// differences ∇⁰..∇¹⁰ of the accelerations at the newest point,
//   Δx_(n+1) = Δx_n + h² Σ σ_m ∇ᵐ f_n,   x_(n+1) = x_n + Δx_(n+1),
// and the velocity at the newest point v_n = Δx_n / h + h Σ ρ_m ∇ᵐ f_n.
// The coefficients are those of the series
//   Σ σ_m zᵐ = z² / ((1 - z) log²(1 - z)),   Σ ρ_m zᵐ = (-log(1 - z) - z) / log²(1 - z).
// No corrector: one force evaluation a step. Order 11: the local error is
// σ₁₁ h¹³ x⁽¹³⁾ with σ₁₁ = 4671/78848 (a Kepler orbit integrated with h and
// h/2 shows the error falling by 2¹¹). The start-up puts the degree-10
// polynomial through the accelerations of 11 points centred on the epoch,
// integrates it twice from the epoch's state (the weights W(c, m) by a
// 6-point Gauss–Legendre rule, exact for it) and iterates until the
// accelerations settle.
//
// Sources: Hairer, Nørsett & Wanner, Solving Ordinary Differential
// Equations I, 2nd ed. (Springer 1993), sect. III.10 (Störmer's methods);
// Montenbruck & Gill, Satellite Orbits (Springer 2000), ch. 4; the iterated
// start as in Berry & Healy, "Implementation of Gauss–Jackson integration
// for orbit propagation", J. Astronaut. Sci. 52, 331 (2004). The σ_m and
// ρ_m below were checked against the two series term by term.
//
// Range of validity: a fixed step within a run. The step level keeps the
// step below 0.02 √(d³ / GM) for the Sun and each perturber (d its distance)
// and below the time in which an approach closes d / 45; a change of level
// restarts the run from the elements at the current time (differences are
// never rescaled). The step's floor is 5 s, but in calculation runs that
// do not keep it; a start-up window that does not settle at the smallest
// step it may take fails with [11].
#include "engine/integrator/stormer_cowell.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/impact_tracker.h"
#include "astro/jpl_eph.h"
#include "astro/perturber_positions.h"
#include "astro/perturber_row_table.h"
#include "astro/time_scales.h"
#include "data/run_notes.h"
#include "engine/integrator/collision.h"
#include "engine/integrator/force_model.h"
#include "engine/integrator/orbit_columns.h"
#include "engine/integrator/integration_context.h"
#include "engine/integrator/perturber_ring.h"
#include "engine/integrator/run_observer.h"
#include "engine/integrator/run_sink.h"
#include "engine/integrator/state_elements.h"
#include "platform/numbers.h"

// Laplace's sphere of influence, r = a (m / M)^(2/5): a the body's mean
// distance from the Sun (the Moon's from the Earth), m / M its mass over the
// Sun's (the Moon's over the Earth's), rounded. Recomputed from the masses of
// kBodyMasses and the mean distances of J2000, every row agrees within
// 0.2 % but Pluto's. Pluto's row is the sphere of Pluto alone: its own mass,
// about 1 / 1.526e8 of the Sun's (GM 869.6 km³/s², Brozović et al., Icarus
// 246, 317 (2015)), gives 0.0210 AU, where the Pluto–Charon mass that
// kBodyMasses holds for the pull (1 / 1.360e8) would give 0.0220 AU. It stays
// at Pluto alone on purpose: the radius decides only where a passage counts
// as inside, never a force, and with it the entry, the elements kept at the
// entry and the radius the epoch move prints ("半径 0.021 AU") keep the
// figures they have always had; Charon, 1.3e-4 AU from Pluto, lies deep
// inside either sphere. See Battin, An Introduction to the Mathematics and
// Methods of Astrodynamics (AIAA 1999), on the sphere of influence.
const double kSoiRadiusAu[10] = {
    0.000752,  // Mercury
    0.004118,  // Venus
    0.00618,   // Earth
    0.003851,  // Mars
    0.322,     // Jupiter
    0.365,     // Saturn
    0.346,     // Uranus
    0.58,      // Neptune
    0.021,     // Pluto
    0.000443,  // Moon (about the Earth)
};

namespace {

constexpr double kGaussK2 = kGaussK * kGaussK;
constexpr double kFar = 9e8;                    // distances at or above this are "none yet"
constexpr double kGridDays = 40.0;
constexpr int kStartupCheckPasses = 100;        // passes between the settling checks of a start-up that may shrink
constexpr double kPerihelionWindowDays = 20.0;

const char* const kMsgStartupFailed = "解が求まらなかったので計算を中止しました[11]";

// W(c, m) for c = 1..5 (rows), m = 0..10: ∫₀ᶜ (c - s) Lₘ(s) ds, Lₘ the
// degree-10 Lagrange basis on the nodes -5..5 that is 1 at node m - 5.
constexpr double kStartupWeights[5][11] = {
    {-7.722834328737106e-05, 0.0009479822196836085, -0.00552379887666346, 0.020908364397947733,
     -0.06333059639049222, 0.3945024776535193, 0.17839747299382716, -0.032048085016835016,
     0.007298884805395222, -0.0011665994435091657, 9.112600041419486e-05},
    {-0.00014055902944791834, 0.0017569878680989792, -0.010501843835177169, 0.0412987012987013,
     -0.13321468654801988, 0.897651114317781, 1.1522206188872857, 0.04638447971781305, 0.0057511624178290845,
     -0.001322484100261878, 0.00011650900539789428},
    {-0.00026963271103896106, 0.0033030641233766232, -0.019234730113636363, 0.07308238636363637,
     -0.2253119926948052, 1.4246195211038961, 2.2043166599025974, 0.9419379058441558, 0.10383649553571428,
     -0.006709111201298701, 0.0004294338474025974},
    {-0.00011116455560900006, 0.0016204371759927316, -0.011415744749078083, 0.05366682700016033,
     -0.21112714446047778, 1.7965303831970498, 3.4130767997434663, 1.820875420875421, 1.0664870931537598,
     0.07172251616696061, -0.00132542354764577},
    {-0.0020204786372321096, 0.022970956673213618, -0.12055348562510021, 0.3919872083934584,
     -0.9305096788820747, 3.2300387931898347, 3.5114640013728557, 3.538845172959756, 1.671337710562971,
     1.128447431073299, 0.057992368919018225},
};
// W(5, m) - W(4, m): the weights of x₁₀ - x₉.
constexpr double kDeltaXWeights[11] = {
    -0.0019093140816231096, 0.021350519497220884, -0.10913774087602213, 0.33832038139329806,
    -0.7193825344215969,    1.4335084099927848,   0.09838720162938941,  1.7179697520843351,
    0.6048506174092112,     1.0567249149063385,   0.05931779246666399};

constexpr double kSigma[11] = {1.0,
                               0.0,
                               1.0 / 12.0,
                               1.0 / 12.0,
                               19.0 / 240.0,
                               3.0 / 40.0,
                               863.0 / 12096.0,
                               275.0 / 4032.0,
                               33953.0 / 518400.0,
                               8183.0 / 129600.0,
                               3250433.0 / 53222400.0};
constexpr double kRho[11] = {1.0 / 2.0,
                             -1.0 / 6.0,
                             -1.0 / 24.0,
                             -1.0 / 45.0,
                             -7.0 / 480.0,
                             -107.0 / 10080.0,
                             -199.0 / 24192.0,
                             -6031.0 / 907200.0,
                             -5741.0 / 1036800.0,
                             -1129981.0 / 239500800.0,
                             -435569.0 / 106444800.0};

// 6-point Gauss–Legendre rule on [-1, 1]: exact for polynomials of degree
// up to 11, which the start-up window's integrands are.
constexpr double kGaussNodes[3] = {0.23861918608319690863, 0.66120938646626451366, 0.93246951420315202781};
constexpr double kGaussWeights[3] = {0.46791393457269104739, 0.36076157304813860757, 0.17132449237917034504};

thread_local IntegratorCounters t_counters;

// Bodies a call works on, last one included.
void BodyRange(const IntegrationState* state, int& first, int& last)
{
  IntegratedBodies(*state, first, last);
  --last;
}

// Lₘ(s): the degree-10 Lagrange basis on the nodes -5..5, 1 at node m - 5.
double StartupBasis(int m, double s)
{
  double l = 1.0;
  for (int n = 0; n <= 10; ++n)
    if (n != m)
      l *= (s - (n - 5)) / static_cast<double>(m - n);
  return l;
}

// Elements of a heliocentric (or barycentric) state r, v of the nominal orbit
// at t; the rest as ElementsFromDifferenceTables.
void ElementsFromState(IntegrationContext* engine, char mode, double t, const double r[3], const double v[3], double& T,
                       double& q, double& e, double& peri, double& node, double& incl, double& M, double& a,
                       double& epoch, double P[3], double Q[3], double targetEpoch);

void Accelerations(IntegrationContext* engine, IntegrationState* state, int k, double t)
{
  ++t_counters.forceEvaluations;
  ComputeAccelerations(engine, state, state->m_pszPerturberMask, state->m_nBodies, k, state->m_dMinusGM,
                       state->m_dAcc, t, state->Pos(), state->m_dPert);
}

// Velocity of body j at the newest point from the differences.
double NewestVelocity(const IntegrationState* state, const double deltaX[3][kColumnStride], double h, int c, int j)
{
  double s = 0.0;
  for (int m = 0; m <= 10; ++m)
    s += kRho[m] * state->m_dDiff[m][c][j];
  return deltaX[c][j] / h + h * s;
}

void NoteStepChange(IntegrationContext* engine, RunSink* sink, const RunNote& note)
{
  engine->m_runReport.push_back(note);
  if (!RunIsQuiet(*engine) && sink)
    sink->StepNoted(note);
}

// Mean motion and epoch of the state's m_el once its elements are in.
void FinishBlock(IntegrationState* state, double epoch)
{
  ElementBlock& el = state->m_el;
  el.m_dN = el.m_dE <= 0.97 && el.m_dA > 0.0 ? kGaussK / std::pow(el.m_dA, 1.5) : -1.0;
  el.m_dEpoch = epoch;
  state->m_dEpoch = epoch;
}

// Elements of the nominal orbit at the newest point into the state's m_el.
void ElementsIntoBlock(IntegrationContext* engine, IntegrationState* state, char mode, double target, const double* sunBary)
{
  ElementBlock& el = state->m_el;
  double epoch = 0.0;
  ElementsFromDifferenceTables(engine, mode, state->m_dTime, state->m_dDeltaX, state->m_dStep, state,
                               state->Pos()[10], el.m_dT, el.m_dQ, el.m_dE, el.m_dPeri, el.m_dNode, el.m_dIncl,
                               el.m_dM, el.m_dA, epoch, el.m_dP, el.m_dQvec, target, sunBary);
  FinishBlock(state, epoch);
}

// Elements at the end of a run that ends inside its start-up window, from
// the window's own polynomial at the end time (before any step is made).
void EndElementsInsideWindow(IntegrationContext* engine, IntegrationState* state)
{
  double r[3], v[3];
  StartupWindowState(state, (state->m_dEnd - state->m_dEpoch) / state->m_dStep, r, v);
  ElementBlock& el = state->m_el;
  double epoch = 0.0;
  ElementsFromState(engine, '-', state->m_dEnd, r, v, el.m_dT, el.m_dQ, el.m_dE, el.m_dPeri, el.m_dNode,
                    el.m_dIncl, el.m_dM, el.m_dA, epoch, el.m_dP, el.m_dQvec, 0.0);
  FinishBlock(state, epoch);
}

// The grid epoch g = 40n + 0.5 last worked out on this thread, and the
// times whose own floor((t - 0.5) / 40) is surely n as well: those more
// than a microday (a margin far beyond the roundings of the quotient at
// times below 1e8 days) from either end of the 40 days after g. A step
// stays some hundreds of steps in one such stretch.
struct GridCell {
  double from = 1.0, to = 0.0;  // none yet
  double epoch = 0.0;
};
thread_local GridCell t_gridCell;

// The largest 40n + 0.5 in (min(p, t), max(p, t)], 0 when none.
double GridEpochBetween(double p, double t)
{
  if (p == t)
    return 0.0;
  // Ordered by comparison, not by calls of fmin and fmax: asked at every
  // step. A time that is no number still finds no grid epoch.
  const double lo = p < t ? p : t, hi = p < t ? t : p;
  GridCell& cell = t_gridCell;
  double g;
  if (hi >= cell.from && hi <= cell.to) {
    g = cell.epoch;  // the division and floor below would give it again
  } else {
    g = std::floor((hi - 0.5) / kGridDays) * kGridDays + 0.5;
    constexpr double kMargin = 1e-6;
    if (std::fabs(g) < 1e8)
      cell = {g + kMargin, g + kGridDays - kMargin, g};
  }
  return g > lo ? g : 0.0;
}

// std::fmin(L, x) for an L that is a number, without the call: x when it is
// smaller, else L (also for an x that is no number).
double Smaller(double L, double x)
{
  return x < L ? x : L;
}

} // namespace

IntegratorCounters& ThreadIntegratorCounters()
{
  return t_counters;
}

double StartupWeight(int c, int m)
{
  if (c == 0 || c < -5 || c > 5 || m < 0 || m > 10)
    return 0.0;
  return c > 0 ? kStartupWeights[c - 1][m] : kStartupWeights[-c - 1][10 - m];
}

void StartupWindowWeights(double c, double w[kWindowPoints], double wv[kWindowPoints])
{
  for (int m = 0; m < kWindowPoints; ++m) {
    double sw = 0.0, sv = 0.0;
    for (int i = 0; i < 3; ++i)
      for (const double sign : {-1.0, 1.0}) {
        const double s = c / 2.0 * (1.0 + sign * kGaussNodes[i]);
        const double l = StartupBasis(m, s);
        sw += kGaussWeights[i] * (c - s) * l;
        sv += kGaussWeights[i] * l;
      }
    w[m] = c / 2.0 * sw;
    wv[m] = c / 2.0 * sv;
  }
}

void StartupWindowState(const IntegrationState* state, double c, double r[3], double v[3])
{
  const double h = state->m_dStep;
  double w[kWindowPoints], wv[kWindowPoints];
  StartupWindowWeights(c, w, wv);
  for (int k = 0; k < 3; ++k) {
    double sx = 0.0, sv = 0.0;
    for (int m = 0; m < kWindowPoints; ++m) {
      sx += w[m] * state->m_dAcc[m][k][0];
      sv += wv[m] * state->m_dAcc[m][k][0];
    }
    r[k] = state->Pos()[5][k][0] + c * h * state->m_dStartVel[k][0] + h * h * sx;
    v[k] = state->m_dStartVel[k][0] + h * sv;
  }
}

double StormerSigma(int m)
{
  return m >= 0 && m <= 10 ? kSigma[m] : 0.0;
}

double VelocityRho(int m)
{
  return m >= 0 && m <= 10 ? kRho[m] : 0.0;
}

void TaylorStart(IntegrationContext* engine, IntegrationState* state)
{
  const double h = state->m_dStep;
  const double t = state->m_dEpoch;
  state->m_dTime = t;
  int first, last;
  BodyRange(state, first, last);
  state->m_nStartupOffset = 0;
  Accelerations(engine, state, 5, t);
  for (int c = 0; c < 3; ++c)
    for (int j = first; j <= last; ++j)
      state->m_dDiff[5][c][j] = state->m_dAcc[5][c][j];
  for (int k = 0; k < kWindowPoints; ++k) {
    if (k == 5)
      continue;
    const double ch = (k - 5) * h;
    for (int c = 0; c < 3; ++c)
      for (int j = first; j <= last; ++j)
        state->Pos()[k][c][j] =
            state->Pos()[5][c][j] + ch * state->m_dStartVel[c][j] + ch * ch * state->m_dAcc[5][c][j] / 2.0;
    state->m_nStartupOffset = k - 5;
    Accelerations(engine, state, k, t);
  }
}

namespace {

// Whether the last pass of the start-up changed every acceleration by less
// than a thousandth: a window through a close pass keeps changing by tens of
// per cent however long it iterates.
bool StartupSettling(const IntegrationState* state, int first, int last)
{
  for (int k = 0; k < kWindowPoints; ++k)
    for (int c = 0; c < 3; ++c)
      for (int j = first; j <= last; ++j) {
        const double a = state->m_dAcc[k][c][j];
        if (!(std::fabs(a - state->m_dDiff[k][c][j]) <= 1e-3 * std::fabs(a)))
          return false;
      }
  return true;
}

} // namespace

int IterateStartup(IntegrationContext* engine, IntegrationState* state)
{
  const double h = state->m_dStep;
  const double h2 = h * h;
  const double t = state->m_dEpoch;
  int first, last;
  BodyRange(state, first, last);
  // A start-up that the step control can begin again with a smaller step
  // need not spend its 10000 passes on a window it cannot settle.
  const bool mayShrink =
      state->m_bStepControl == 1 && state->m_dBaseStep > 0.0 && state->m_nStepLevel < kMaxStepLevel;
  int n = 0;
  for (;;) {
    if (n % 200 == 199 && PollRunCancel(engine) == 1) {
      engine->m_strMessage = engine->m_pHeartbeat->CancelText();
      return -1;
    }
    for (int k = 0; k < kWindowPoints; ++k) {
      if (k == 5)
        continue;
      const int c5 = k - 5;
      // The point's weights once, not at every orbit and coordinate.
      double weight[kWindowPoints];
      for (int m = 0; m <= 10; ++m)
        weight[m] = StartupWeight(c5, m);
      for (int c = 0; c < 3; ++c)
        for (int j = first; j <= last; ++j) {
          double s = 0.0;
          for (int m = 0; m <= 10; ++m)
            s += weight[m] * state->m_dAcc[m][c][j];
          state->Pos()[k][c][j] = state->Pos()[5][c][j] + c5 * h * state->m_dStartVel[c][j] + h2 * s;
        }
    }
    for (int k = 0; k < kWindowPoints; ++k) {
      if (k == 5)
        continue;
      for (int c = 0; c < 3; ++c)
        for (int j = first; j <= last; ++j)
          state->m_dDiff[k][c][j] = state->m_dAcc[k][c][j];
      state->m_nStartupOffset = k - 5;
      Accelerations(engine, state, k, t);
    }
    bool settled = true;
    for (int k = 0; k < kWindowPoints && settled; ++k)
      for (int c = 0; c < 3 && settled; ++c)
        for (int j = first; j <= last; ++j) {
          const double a = state->m_dAcc[k][c][j];
          const double change = std::fabs(a - state->m_dDiff[k][c][j]);
          if (!(change < 1e-17 || change < 5e-14 * std::fabs(a))) {
            settled = false;
            break;
          }
        }
    if (settled)
      break;
    ++n;
    if (n % kStartupCheckPasses == 0 && mayShrink && !StartupSettling(state, first, last)) {
      engine->m_strMessage = kMsgStartupFailed;
      return -2;
    }
    if (n >= 10000) {
      engine->m_strMessage = kMsgStartupFailed;
      return -2;
    }
  }
  if (n > 999) {
    RunNote note;
    note.kind = RunNoteKind::StartupIterations;
    note.time = state->m_dTime;
    note.count = n + 1;
    engine->m_runReport.push_back(note);
  }
  return 0;
}

void BuildDifferenceTables(IntegrationState* state)
{
  const double h = state->m_dStep;
  int first, last;
  BodyRange(state, first, last);
  for (int c = 0; c < 3; ++c)
    for (int j = first; j <= last; ++j) {
      double d[kWindowPoints];
      for (int k = 0; k < kWindowPoints; ++k)
        d[k] = state->m_dAcc[k][c][j];
      state->m_dDiff[0][c][j] = d[10];
      for (int m = 1; m <= 10; ++m) {
        for (int k = 10; k >= m; --k)
          d[k] -= d[k - 1];
        state->m_dDiff[m][c][j] = d[10];
      }
      double s = 0.0;
      for (int m = 0; m <= 10; ++m)
        s += kDeltaXWeights[m] * state->m_dAcc[m][c][j];
      state->m_dDeltaX[c][j] = h * state->m_dStartVel[c][j] + h * h * s;
    }
}

namespace {

// The lanes of the step's block that are no orbit of the record (at most
// the block's first and last), all ones, the others zero: the block's loops
// compute every lane, and these keep the values they had, so that a column
// the record does not integrate stays as it was (a reused orbit's end window
// may sit there) and its newest point is the point before, carried on
// unchanged. Chosen lane by lane as the values are stored: keeping such a
// column aside before the step and putting it back after (42 values each
// way, one cache line each) was 2-4 % of a run with "自動".
template <int W>
struct OutsideLanes {
  uint64_t keep[W];
  TSR_COLUMN_INLINE OutsideLanes(int base, int first, int last)
  {
    for (int jj = 0; jj < W; ++jj)
      keep[jj] = base + jj < first || base + jj > last ? ~uint64_t{0} : 0;
  }
  // kept where the lane is outside, else now: the bits of one of them.
  TSR_COLUMN_INLINE double Choose(int jj, double kept, double now) const
  {
    if constexpr (W == 1)
      return now;  // a single orbit is a block of its own (WithColumnBlockOrSingle)
    return std::bit_cast<double>((std::bit_cast<uint64_t>(kept) & keep[jj]) |
                                 (std::bit_cast<uint64_t>(now) & ~keep[jj]));
  }
};

// Σₘ weight[m] ∇ᵐ of coordinate c for the block's columns: each column's sum
// still runs in the order of m, and the columns no longer wait for one
// another's rounding.
template <int W>
TSR_COLUMN_INLINE void DifferenceSums(const IntegrationState* state, int base, int c, const double weight[11],
                                      double s[W])
{
  for (int jj = 0; jj < W; ++jj)
    s[jj] = 0.0;
#pragma GCC unroll 11
  for (int m = 0; m <= 10; ++m)
    for (int jj = 0; jj < W; ++jj)
      s[jj] += weight[m] * state->m_dDiff[m][c][base + jj];
}

// The new point's position from the point before and the differences, for
// the block's columns.
template <int W>
TSR_COLUMN_INLINE void AdvancePositions(IntegrationState* state, int base, double h2, const OutsideLanes<W>& out)
{
  double(*pos)[3][kColumnStride] = state->Pos();
  for (int c = 0; c < 3; ++c) {
    double s[W];
    DifferenceSums<W>(state, base, c, kSigma, s);
    for (int jj = 0; jj < W; ++jj) {
      const double before = state->m_dDeltaX[c][base + jj];
      const double deltaX = before + h2 * s[jj];
      state->m_dDeltaX[c][base + jj] = out.Choose(jj, before, deltaX);
      pos[10][c][base + jj] = out.Choose(jj, pos[9][c][base + jj], pos[9][c][base + jj] + deltaX);
    }
  }
}

// The newest point as the point before, carried on unchanged: the columns
// outside the step's block keep it, the block's are written over next (its
// lanes outside the record choose it again). One copy of the whole rows, in
// the vector unit: column by column, the single orbit of a trial run carried
// 27 values one by one at every step. (A copy as a library call, whose loads
// waited for the previous step's late stores of the same point, was 6 % of
// Apollo's run; the step no longer stores into that point late.)
TSR_COLUMN_INLINE void CarryNewestPoint(double (*pos)[3][kColumnStride])
{
  for (int c = 0; c < 3; ++c)
    for (int j = 0; j < kColumnStride; ++j)
      pos[10][c][j] = pos[9][c][j];
}

// NewestVelocity for the block's columns.
template <int W>
TSR_COLUMN_INLINE void NewestVelocities(IntegrationState* state, int base, double h, const OutsideLanes<W>& out)
{
  for (int c = 0; c < 3; ++c) {
    double s[W];
    DifferenceSums<W>(state, base, c, kRho, s);
    for (int jj = 0; jj < W; ++jj)
      state->m_dVel[10][c][base + jj] = out.Choose(jj, state->m_dVel[10][c][base + jj],
                                                   state->m_dDeltaX[c][base + jj] / h + h * s[jj]);
  }
}

// The differences at the new point from its accelerations.
template <int W>
TSR_COLUMN_INLINE void UpdateDifferences(IntegrationState* state, int base, const OutsideLanes<W>& out)
{
  for (int c = 0; c < 3; ++c) {
    double oldPrev[W];
    for (int jj = 0; jj < W; ++jj) {
      oldPrev[jj] = state->m_dDiff[0][c][base + jj];
      state->m_dDiff[0][c][base + jj] = out.Choose(jj, oldPrev[jj], state->m_dAcc[10][c][base + jj]);
    }
#pragma GCC unroll 10
    for (int m = 1; m <= 10; ++m)
      for (int jj = 0; jj < W; ++jj) {
        const double old = state->m_dDiff[m][c][base + jj];
        state->m_dDiff[m][c][base + jj] = out.Choose(jj, old, state->m_dDiff[m - 1][c][base + jj] - oldPrev[jj]);
        oldPrev[jj] = old;
      }
  }
}

// The first N perturbers of a row of triples into the coordinate-major
// newest point, and into the engine's cache row (the same layout) when
// there is one; N fixed, so that the loops are unrolled. The cache row is
// written from the values loaded, not copied from the point just written:
// a wide load of two narrow stores waits for both to retire, and that
// copy was 4 % of Apollo's run with "自動".
template <int N>
void TakePerturberRow(const double row[kPerturberRowCoordinates], double pert[3][kPerturberStride], double* cache)
{
  if (!cache) {
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
#pragma GCC unroll 15
      for (int i = 0; i < N; ++i)
        pert[c][i] = row[i * 3 + c];
    return;
  }
#pragma GCC unroll 3
  for (int c = 0; c < 3; ++c)
#pragma GCC unroll 15
    for (int i = 0; i < N; ++i) {
      const double v = row[i * 3 + c];
      pert[c][i] = v;
      cache[1 + c * kPerturbers + i] = v;
    }
}

// The row table's coordinate-major row of the ten major bodies into the
// newest point and into the engine's cache row: a copy of ten values per
// coordinate each.
void TakeMajorRow(const double row[PerturberRowTable::kMajorBodies * 3], double pert[3][kPerturberStride],
                  double* cache)
{
  constexpr int n = PerturberRowTable::kMajorBodies;
  for (int c = 0; c < 3; ++c)
    std::memcpy(pert[c], row + c * n, sizeof(double) * n);
  if (cache)
    for (int c = 0; c < 3; ++c)
      std::memcpy(cache + 1 + c * kPerturbers, row + c * n, sizeof(double) * n);
}

} // namespace

TSR_COLUMN_CLONES
int StormerCowellStep(IntegrationContext* engine, IntegrationState* state)
{
  const double h = state->m_dStep;
  const double h2 = h * h;
  int first, last;
  BodyRange(state, first, last);
  // The window moves on by one point along the track of positions (point
  // k + 1 becomes point k), and the newest point is the one before plus
  // the step's difference (AdvancePositions). Moving points 4..10 down to
  // 3..9 instead moved 1,680 bytes a step (8.9 % of an Apophis run). At
  // the track's end the window goes back to its start in one move of its 11
  // points. The newest point is carried whole: the columns of orbits this
  // record does not integrate keep the point before (the distance from the
  // Sun reads orbit 0's), and their older points move along unread until
  // the pass's end puts them back or they are integrated again.
  if (state->m_nPosBase + kWindowPoints == kPositionTrackPoints) {
    std::memmove(state->m_dPosTrack[0], state->Pos(), sizeof(state->m_dPosTrack[0]) * kWindowPoints);
    state->m_nPosBase = 0;
  }
  state->m_nPosBase += 1;
  CarryNewestPoint(state->Pos());
  WithColumnBlockOrSingle(first, last + 1, [&]<int W>(int base) TSR_COLUMN_LAMBDA_INLINE {
    AdvancePositions<W>(state, base, h2, OutsideLanes<W>(base, first, last));
  });
  // The clock from the step count: a sum of steps that are not powers of two
  // drifts by a rounding error per step (kilometres over a long run).
  state->m_nStepCount += 1;
  state->m_dTimeMid = state->m_dEpoch + static_cast<double>(state->m_nStepCount) * h;
  state->m_dTime = NewestPointTime(state->m_dEpoch, state->m_nStepCount, h);
  ++t_counters.steps;

  if (state->m_pRing) {
    if (ReadPerturberRing(state) != 0)
      return -1;
  } else {
    double* cache = engine->m_pPerturberCache ? engine->m_pPerturberCache + 10 * kPerturberRowDoubles : nullptr;
    const int set = engine->m_settings.m_nAsteroidSet;
    int r = 0;
    if (PerturberRowTable* table = ActiveRowTable(engine)) {
      // The table's row (the major bodies alone: no asteroid set) goes into
      // the newest point from where it is kept. The passes' grid stays in
      // the table while trial runs come and go.
      r = table->StepRow(state->m_dEpoch, h, state->m_dTime, nullptr, state->m_chMode == kModeImprovement,
                         [&](const double* row) { TakeMajorRow(row, state->m_dPert[10], cache); });
    } else {
      // Only the asteroid triples may be left unwritten, and only those need clearing.
      double row[kPerturberRowCoordinates];
      std::fill(row + 30, row + kPerturberRowCoordinates, 0.0);
      r = JplBodiesForIntegrator(state->m_dTime, 0.0, 1, set != 0 ? "111111111111111" : "111111111100000", row, set);
      if (r == 0 && set != 0)
        TakePerturberRow<kPerturbers>(row, state->m_dPert[10], cache);
      else if (r == 0)
        TakePerturberRow<10>(row, state->m_dPert[10], cache);
    }
    if (r != 0)
      return -1;
    if (cache)
      cache[0] = state->m_dTime;
    engine->m_nPerturberEvaluations += 1;
  }

  const bool withVelocity = engine->m_settings.m_bNonGrav == 1 || engine->m_settings.m_bRelativity == 1;
  if (withVelocity)
    WithColumnBlockOrSingle(first, last + 1, [&]<int W>(int base) TSR_COLUMN_LAMBDA_INLINE {
      NewestVelocities<W>(state, base, h, OutsideLanes<W>(base, first, last));
    });

  Accelerations(engine, state, 10, state->m_dTime);

  WithColumnBlockOrSingle(first, last + 1, [&]<int W>(int base) TSR_COLUMN_LAMBDA_INLINE {
    UpdateDifferences<W>(state, base, OutsideLanes<W>(base, first, last));
  });
  // Orbit 0's distance: a record that does not integrate orbit 0 reads it
  // unadvanced (its lane kept its values).
  const double x = state->Pos()[10][0][0], y = state->Pos()[10][1][0], z = state->Pos()[10][2][0];
  state->m_dSunDistance = std::sqrt(x * x + y * y + z * z);
  return 0;
}

int ElementsFromDifferenceTables(IntegrationContext* engine, char mode, double t, const double deltaX[3][kColumnStride],
                                 double h, IntegrationState* state, const double pos[3][kColumnStride], double& T,
                                 double& q, double& e, double& peri, double& node, double& incl, double& M, double& a,
                                 double& epoch, double P[3], double Q[3], double targetEpoch,
                                 const double* sunBary)
{
  double r[3], v[3];
  for (int c = 0; c < 3; ++c) {
    r[c] = pos[c][0];
    v[c] = NewestVelocity(state, deltaX, h, c, 0);
    if (sunBary) {
      r[c] += sunBary[c];
      v[c] += sunBary[3 + c];
    }
  }
  ElementsFromState(engine, mode, t, r, v, T, q, e, peri, node, incl, M, a, epoch, P, Q, targetEpoch);
  return 0;
}

namespace {

void ElementsFromState(IntegrationContext* engine, char mode, double t, const double r[3], const double v[3], double& T,
                       double& q, double& e, double& peri, double& node, double& incl, double& M, double& a,
                       double& epoch, double P[3], double Q[3], double targetEpoch)
{
  epoch = targetEpoch != 0.0 ? targetEpoch : t;
  OsculatingElements el{};
  el.M = M;
  // Always the full conversion: the 40-day log and the grid elements need
  // every element wherever the object is on its orbit.
  ConvertStateToElements(t, r, v, false, el);
  T = el.T;
  q = el.q;
  e = el.e;
  peri = el.peri;
  node = el.node;
  incl = el.incl;
  a = el.a;
  for (int c = 0; c < 3; ++c) {
    P[c] = el.P[c];
    Q[c] = el.Q[c];
  }
  if (e <= 0.97) {
    double mean = el.M;
    if (targetEpoch != 0.0) {
      const double n = kGaussK / std::pow(a, 1.5);
      mean = std::fmod(mean + (targetEpoch - t) * n, kTwoPi);
      if (mean < 0.0)
        mean += kTwoPi;
    }
    M = mean;
  }
  // The run's own letters list the elements only around a perihelion passage.
  const bool show = mode != 'R' && !RunIsQuiet(*engine) &&
                    (mode == '-' || std::fabs(T - t) <= kPerihelionWindowDays);
  if (show) {
    ListedElements block;
    block.epoch = epoch;
    block.orbit = {T, q, e, peri, node, incl};
    block.a = a;
    block.M = M;
    for (int c = 0; c < 3; ++c) {
      block.P[c] = P[c];
      block.Q[c] = Q[c];
    }
    EngineObserver(engine).ElementsListed(block);
  }
}

} // namespace

void OutputGridElements(IntegrationContext* engine, IntegrationState* state, char mode)
{
  const double p = state->m_dPrevStepTime;
  const double t = state->m_dTime;
  state->m_dPrevStepTime = t;
  if (p == 0.0)
    return;
  const double g = GridEpochBetween(p, t);
  if (g == 0.0 || g == state->m_dLastGridEpoch)
    return;
  // Elements that no list shows and no log keeps are not worked out: an
  // improvement's quiet passes would convert one at every 40 days of every pass.
  ElementLog* log = state->m_pElementLog;
  if (!log && RunIsQuiet(*engine)) {
    state->m_dLastGridEpoch = g;
    return;
  }
  // The grid epoch's orientation is not the element block's: written into
  // m_el it would leave the block's vectors at another epoch than its angles.
  double gridP[3], gridQ[3];
  ElementsFromDifferenceTables(engine, mode, t, state->m_dDeltaX, state->m_dStep, state, state->Pos()[10],
                               state->m_dGridT, state->m_dGridQ, state->m_dGridE, state->m_dGridPeri,
                               state->m_dGridNode, state->m_dGridIncl, state->m_dGridM, state->m_dGridA,
                               state->m_dGridEpoch, gridP, gridQ, g, nullptr);
  state->m_dLastGridEpoch = g;
  if (log && log->m_pEntries && log->m_nCount < log->m_nCapacity) {
    double* entry = log->m_pEntries + 7 * log->m_nCount;
    entry[0] = state->m_dGridEpoch;
    entry[1] = state->m_dGridT;
    entry[2] = state->m_dGridQ;
    entry[3] = state->m_dGridE;
    entry[4] = state->m_dGridPeri;
    entry[5] = state->m_dGridNode;
    entry[6] = state->m_dGridIncl;
    log->m_nCount += 1;
  }
}

int ChooseStepLevel(IntegrationContext* engine, IntegrationState* state)
{
  const int n = engine->m_settings.m_nAsteroidSet != 0 ? kPerturbers : 10;
  const int j = state->m_nStepLevel;
  const double base = state->m_dBaseStep;
  const double hCur = base / std::ldexp(1.0, j);
  // The limit L counts only by its comparisons below with base / 2^k and
  // with twice the coarser step, none of which exceeds 2 base: a body's
  // limit that is surely above 2 base changes no level, and its square root
  // and division, whose latency set the cost of this test at every step
  // (6 % of an Eros run), are not worked out. Each bound holds a margin of
  // 1e-9 over the few roundings of the limit itself.
  const bool screened = base > 0.0 && std::isfinite(base);
  const double timeBound = (100.0 * base) * (100.0 * base) * (1.0 + 1e-9);  // d³/GM beyond: 0.02√ > 2 base
  const double rateBound = 90.0 * base * (1.0 + 1e-9);                      // d h / (p - d) beyond: rate > 2 base
  double L = 9e9;
  // The limits of a body at distance d (previously p) with the given GM.
  const auto weigh = [&](double d, double gm, double p) {
    if (!(screened && d * d * d > gm * timeBound))
      L = Smaller(L, 0.02 * std::sqrt(d * d * d / gm));
    if (p < kFar && p > d && !(screened && d * hCur > (p - d) * rateBound))
      L = Smaller(L, (d / 45.0) * hCur / (p - d));
  };
  for (int i = 0; i < n; ++i) {
    const double d = state->m_dDistance[i];
    const double gm = -state->m_dMinusGM[i];
    if (d > 0.0 && d < kFar && gm > 0.0)
      weigh(d, gm, state->m_dPrevDistance[i]);
  }
  const double ds = state->m_dSunDistance10;
  if (ds > 0.0 && ds < kFar)
    weigh(ds, kGaussK2, state->m_dPrevSunDistance);
  state->m_dPrevSunDistance = ds;
  for (int i = 0; i < n; ++i)
    state->m_dPrevDistance[i] = state->m_dDistance[i];
  state->m_nStepsAtLevel += 1;

  const double floorStep =
      (state->m_chMode == kModeCalculation && state->m_bKeepMinStep == 0) ? 0.0 : kMinStepDays;
  double g = base;
  int need = 0;
  while (L < g) {
    g /= 2.0;
    if (g < floorStep)
      break;
    ++need;
    if (need >= kMaxStepLevel)
      break;
  }

  if (need > j) {
    if (state->m_nReturnedLevel == j && j <= kMaxStepLevel && state->m_nBackoff[j] < 4)
      state->m_nBackoff[j] += 1;
    return need;
  }
  if (need < j) {
    const int b = state->m_nBackoff[j - 1];
    if (state->m_nStepsAtLevel >= 20 * (1 << b))
      return L >= 2.0 * base / std::ldexp(1.0, j - 1) ? j - 1 : j;
    return j;
  }
  return j;
}

int AdvanceStepBookkeeping(IntegrationContext* engine, RunSink* sink, IntegrationState* state)
{
  if (state->m_nSingleBody > 1)
    return 0;
  if (state->m_chMode != kModeCalculation) {
    OutputGridElements(engine, state, state->m_chMode);
    return 0;
  }
  const double h = state->m_dStep;
  if ((state->m_nOrbitKind == 1 || state->m_nOrbitKind == 2) && state->m_dSunDistance >= state->m_dStopDistance) {
    double sun[6];
    int valid = 0;
    if (g_pJplEph && state->m_dTime >= g_dJplStart && state->m_dTime < g_dJplEnd)
      JplPleph(state->m_dTime, kJplSun, kJplSolarSystemBarycentre, sun, valid);
    if (!valid) {
      engine->m_strMessage = kMsgNoBarycentre;
      if (sink)
        sink->Stopped(kMsgNoBarycentre);
      return -1;
    }
    ElementsIntoBlock(engine, state, '-', 0.0, sun);
    state->m_el.m_dEpoch = state->m_dTime;
  } else if ((state->m_dEnd - state->m_dTime) * (h >= 0.0 ? 1.0 : -1.0) > std::fabs(h) / 2.0) {
    // The end still lies ahead by more than half a step (an end already
    // passed, which the start-up window can overshoot, finishes the run).
    if (StormerCowellStep(engine, state) != 0)
      return -2;
    OutputGridElements(engine, state, state->m_chMode);
    DetectCollision(engine, sink, state);
    for (int i = 0; i < 10; ++i) {
      const double d = state->m_dDistance[i];
      if (d >= kFar)
        continue;
      // An entry needs a previous distance outside (the starting point's
      // before the first step): a run that starts inside a sphere has not
      // entered it.
      const double prev = state->m_dSoiPrevDistance[i];
      if (prev < kFar && prev > kSoiRadiusAu[i] && d <= kSoiRadiusAu[i]) {
        double epoch = 0.0;
        ElementsFromDifferenceTables(engine, 'R', state->m_dTime, state->m_dDeltaX, h, state, state->Pos()[10],
                                     state->m_dSoiT[i], state->m_dSoiQ[i], state->m_dSoiE[i], state->m_dSoiPeri[i],
                                     state->m_dSoiNode[i], state->m_dSoiIncl[i], state->m_dSoiM[i],
                                     state->m_dSoiA[i], epoch, state->m_dSoiP[i], state->m_dSoiQvec[i], 0.0,
                                     nullptr);
        state->m_dSoiEpoch[i] = epoch;
        state->m_bSoiEntered[i] = 1;
      }
      state->m_dSoiPrevDistance[i] = d;
    }
    if (state->m_pImpacts && state->m_pImpacts->AnyHit())
      return 4;
    ShowIntegrationProgress(engine, state);
    if (state->m_bStepControl == 0)
      return 2;
    const int level = ChooseStepLevel(engine, state);
    if (level == state->m_nStepLevel)
      return 2;
    const double hNew = state->m_dBaseStep / std::ldexp(1.0, level);
    if (std::fabs(state->m_dEnd - state->m_dTime) <= 5.5 * hNew)
      return 2;
    ElementsIntoBlock(engine, state, 'R', 0.0, nullptr);
    state->m_nReturnedLevel = level < state->m_nStepLevel ? level : -1;
    state->m_nStepLevel = level;
    if (level > state->m_nMaxStepLevel)
      state->m_nMaxStepLevel = level;
    state->m_dStep = hNew * state->m_dDirection;
    state->m_dStep2 = state->m_dStep * state->m_dStep;
    for (double& d : state->m_dPrevDistance)
      d = kNoDistance;
    state->m_dPrevSunDistance = kNoDistance;
    state->m_nStepsAtLevel = 0;
    RunNote note;
    note.kind = RunNoteKind::StepChanged;
    note.time = state->m_dTime;
    note.step = hNew;
    NoteStepChange(engine, sink, note);
    return 3;
  } else if (state->m_nStepCount == 0 && std::fabs(state->m_dEnd - state->m_dEpoch) < 5.0 * std::fabs(h)) {
    // Point 10 lies beyond the end: carrying its elements back on the
    // two-body orbit would leave out up to five steps of perturbations.
    EndElementsInsideWindow(engine, state);
  } else {
    ElementsIntoBlock(engine, state, '-', state->m_dEnd, nullptr);
    state->m_el.m_dEpoch = state->m_dEpoch;
  }
  if (RunIsQuiet(*engine))
    return 1;
  // The run's caller shows its end (the forecast dialog's result pane, say),
  // else the observer as its own result.
  if (sink)
    sink->Ended(state);
  else
    EngineObserver(engine).RunEnded(state);
  return 1;
}
