// How integration runs are driven: the initial states of the nominal and
// varied orbits, the start of a run, the serial loop with the residuals at
// the observation times, and the calculation runs with their restarts.
//
// Method: the initial states are two-body motion about the Sun: for
// e ≤ 0.97 Kepler's equation E = M + e sin E solved by fixed-point iteration
// (to 1e-14; Newton's method where rounding keeps it from settling, near
// aphelion for e above 0.96), above that ElementsToState (a series near the parabola,
// universal variables for e > 1.2). At an observation each orbit's place is
// taken at the retarded time t - ρ/c from the degree-5 Lagrange polynomial
// through six points of the integration window, the light-time equation
// iterated from ρ = 1 AU until ρ changes by less than 1e-10 AU. The
// residuals (Δα cos δ, Δδ) are those of that astrometric place: light time,
// no aberration or light deflection, as the observations are referred to
// the catalogue's stars.
//
// Sources: Danby, Fundamentals of Celestial Mechanics, 2nd ed.
// (Willmann-Bell 1988), for Kepler's equation and the two-body state; the
// light-time iteration as in the Explanatory Supplement to the Astronomical
// Almanac (Seidelmann, ed., 1992), ch. 3.
//
// Range of validity: the fixed-point iteration converges for every e < 1
// but slowly towards 1, hence the other branch above 0.97; Newton's method
// takes over where it cannot reach its tolerance. The interpolation
// takes the window's points around the observation, so its error is that
// of a degree-5 polynomial over a few steps; the step control (stormer_cowell.cpp)
// keeps steps short where the orbit bends. A run that restarts 50 times at
// the same time (within 20 steps) stops and asks for a fixed step.
#include "engine/integrator/integration_drivers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/frames.h"
#include "astro/impact_tracker.h"
#include "astro/jpl_eph.h"
#include "astro/mpeph_store.h"
#include "astro/perturber_positions.h"
#include "astro/time_scales.h"
#include "astro/two_body.h"
#include "data/numerics.h"
#include "data/observation_record.h"
#include "data/run_notes.h"
#include "data/step_texts.h"
#include "engine/integrator/force_model.h"
#include "engine/integrator/geo_track.h"
#include "engine/integrator/observation_list.h"
#include "engine/integrator/orbit_columns.h"
#include "engine/integrator/integration_context.h"
#include "engine/integrator/parallel_integration.h"
#include "engine/integrator/residual_cutoff.h"
#include "engine/integrator/stormer_cowell.h"
#include "engine/integrator/varied_orbit_memo.h"
#include "engine/integrator/varied_state_start.h"
#include "platform/numbers.h"
#include "platform/threads.h"

namespace {

constexpr int kMaxRestarts = 100000;
constexpr int kRestartsPerSeries = 50;

double WrapPi(double x)
{
  // fmod returns an x already within one turn as it is: the library call
  // is left for the rare larger difference.
  if (!(std::fabs(x) < kTwoPi))
    x = std::fmod(x, kTwoPi);
  if (x > std::numbers::pi)
    x -= kTwoPi;
  else if (x < -std::numbers::pi)
    x += kTwoPi;
  return x;
}

// Fixed eccentricity of the improvement's passes, when the fix-e option is
// on and the run's field holds a number.
bool FixedEccentricity(IntegrationContext* engine, double& e)
{
  if (!engine->m_pObservations || engine->m_pObservations->m_bFixEcc == 0)
    return false;
  const PassRequest& pass = CurrentPass(engine);
  if (!pass.m_bPassFixedE)
    return false;
  e = pass.m_dPassFixedE;
  return true;
}

// The smallest step the step control may take in this run.
double StartupFloorStep(const IntegrationState* state)
{
  return (state->m_chMode == kModeCalculation && state->m_bKeepMinStep == 0) ? 0.0 : kMinStepDays;
}

// Level j (step days) for the restarted start-up, with its report line;
// false when the level does not change or the run is too short for the step.
bool TakeStartupLevel(IntegrationContext* engine, RunSink* sink, IntegrationState* state, int j, double step,
                      RunNoteKind why)
{
  if (j == state->m_nStepLevel || !(std::fabs(state->m_dEnd - state->m_dTime) > 5.5 * step))
    return false;
  state->m_nStepLevel = j;
  state->m_nMaxStepLevel = std::max(state->m_nMaxStepLevel, j);
  state->m_dStep = step * state->m_dDirection;
  state->m_dStep2 = state->m_dStep * state->m_dStep;
  state->m_nReturnedLevel = -1;
  state->m_nStepsAtLevel = 0;
  RunNote note;
  note.kind = why;
  note.time = state->m_dTime;
  note.step = step;
  engine->m_runReport.push_back(note);
  if (!RunIsQuiet(*engine) && sink)
    sink->StepNoted(note);
  return true;
}

// What a thrown-away start-up fed the attachments, taken back.
void UndoStartup(IntegrationState* state, const ImpactTrackerSet* trackersBefore, double minEarthBefore,
                 double minEarthTimeBefore)
{
  if (trackersBefore)
    *state->m_pImpacts = *trackersBefore;
  state->m_dMinEarthDistance = minEarthBefore;
  state->m_dMinEarthTime = minEarthTimeBefore;
}

// The approach check after the start-up: a smaller step when body 0 comes
// too near a perturber within the start-up window. True when the level grew.
bool ApproachCheck(IntegrationContext* engine, RunSink* sink, IntegrationState* state)
{
  const int n = engine->m_settings.m_nAsteroidSet != 0 ? kPerturbers : 10;
  const double h0 = std::fabs(state->m_dBaseStep / std::ldexp(1.0, state->m_nStepLevel));
  double L = 9e9;
  for (int i = 0; i < n; ++i) {
    const double gm = -state->m_dMinusGM[i];
    if (!(gm > 0.0))
      continue;
    double previous = 0.0;
    for (int k = 0; k < kWindowPoints; ++k) {
      double d2 = 0.0;
      for (int c = 0; c < 3; ++c) {
        const double dc = state->Pos()[k][c][0] - state->m_dPert[k][c][i];
        d2 += dc * dc;
      }
      const double d = std::sqrt(d2);
      if (d > 0.0)
        L = std::fmin(L, 0.02 * std::sqrt(d * d * d / gm));
      // A fast approach, as the step control sees it in flight: a run that
      // starts near the Earth on a fly-by must not keep the free-fall step.
      if (k > 0 && previous > d && d > 0.0)
        L = std::fmin(L, (d / 45.0) * h0 / (previous - d));
      previous = d;
    }
  }
  const int j0 = state->m_nStepLevel;
  if (j0 >= kMaxStepLevel)
    return false;
  int j = j0;
  double step = state->m_dBaseStep / std::ldexp(1.0, j);
  while (step > L && j < kMaxStepLevel) {
    const double half = step / 2.0;
    if (half < StartupFloorStep(state))
      break;
    step = half;
    ++j;
  }
  return TakeStartupLevel(engine, sink, state, j, step, RunNoteKind::StartupNearPerturber);
}

// A start-up that does not settle (a window through a close pass, say) is
// tried again with half the step while the step control may shrink it.
bool HalveStartupStep(IntegrationContext* engine, RunSink* sink, IntegrationState* state)
{
  const int j = state->m_nStepLevel + 1;
  const double step = state->m_dBaseStep / std::ldexp(1.0, j);
  if (j > kMaxStepLevel || step < StartupFloorStep(state))
    return false;
  return TakeStartupLevel(engine, sink, state, j, step, RunNoteKind::StartupNotSettling);
}

void AppendAsteroidLine(IntegrationContext* engine)
{
  const MpephStore& store = GetPerturberTable();
  int members[kPerturberSetMaxMembers];
  const int n = GetPerturberSetMembers(engine->m_settings.m_nAsteroidSet, members);
  RunNote note;
  note.kind = RunNoteKind::NoAsteroidEphemeris;
  if (store.m_bLoaded && n > 0) {
    note.kind = RunNoteKind::AsteroidPerturbers;
    note.set = engine->m_settings.m_nAsteroidSet;
    note.de = (g_pJplEph && g_pJplEph->IsOpen()) ? g_nJplDeNumber : 0;
    note.count = std::min(n, kPerturberSetMaxMembers);
    for (int m = 0; m < note.count; ++m) {
      const int index = members[m];
      note.numbers[m] = index >= 0 && index < kMpephMaxAsteroids ? store.m_header.numbers[index] : 0;
    }
  }
  engine->m_runReport.push_back(note);
}

} // namespace

int ComputeInitialStates(double t, int count, const double elements[6], const double variations[6],
                         double positions[3][kColumnStride], double velocities[3][kColumnStride])
{
  // Orbits 7-9 vary a non-gravitational parameter and start where the
  // nominal orbit does; only orbits 2-4 vary an angle of the orbit plane.
  // Each takes the nominal orbit's values where its own would repeat the
  // same operations on the same numbers (a comet's series and the angles'
  // sines are the dearest part).
  double P0[3], Q0[3];
  // Orbits 2-4 have the nominal orbit's T, q and e: its solution of
  // Kepler's equation (some 45 sines) and the anomaly's sine and cosine.
  double E0 = 0.0;
  bool haveE0 = false;
  for (int i = 0; i < count && i < kMaxBodies; ++i) {
    if (i >= 7) {
      for (int c = 0; c < 3; ++c) {
        positions[c][i] = positions[c][0];
        velocities[c][i] = velocities[c][0];
      }
      continue;
    }
    double el[6];
    for (int m = 0; m < 6; ++m)
      el[m] = elements[m];
    if (i >= 1 && i <= 6)
      el[i - 1] += variations[i - 1];
    const double T = el[0], q = el[4], e = el[5];
    double P[3], Q[3];
    if (i == 0 || (i >= 2 && i <= 4)) {
      OrbitOrientationVectors(el[1], el[2], el[3], P, Q);
      if (i == 0)
        for (int c = 0; c < 3; ++c) {
          P0[c] = P[c];
          Q0[c] = Q[c];
        }
    } else {
      for (int c = 0; c < 3; ++c) {
        P[c] = P0[c];
        Q[c] = Q0[c];
      }
    }
    double x[3], v[3];
    if (e > 0.97) {
      if (ElementsToState(t, T, q, e, P, Q, x, v) != 0)
        return -1;
    } else {
      const double a = q / (1.0 - e);
      const bool sameAnomaly = haveE0 && i >= 2 && i <= 4;
      double E = E0;
      if (!sameAnomaly) {
        const double M = (t - T) * kGaussK / std::pow(a, 1.5);
        double s = 0.0;
        if (!SolveKepler(M, e, 1e-14, 10000, s))
          return -1;
        E = M + s;
      }
      if (i == 0) {
        E0 = E;
        haveE0 = true;
      }
      const double cE = std::cos(E), sE = std::sin(E);
      const double b = a * std::sqrt(1.0 - e * e);
      for (int c = 0; c < 3; ++c)
        x[c] = a * (cE - e) * P[c] + b * sE * Q[c];
      const double r = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
      const double f = kGaussK / (r * std::sqrt(a));
      for (int c = 0; c < 3; ++c)
        v[c] = f * (b * cE * Q[c] - a * sE * P[c]);
    }
    for (int c = 0; c < 3; ++c) {
      positions[c][i] = x[c];
      velocities[c][i] = v[c];
    }
  }
  return 0;
}

int WindowPerturberPositions(IntegrationContext* engine, IntegrationState* state, double start, double h, double epoch)
{
  if (!engine->m_pPerturberCache)
    return -1;
  // The positions come in rows of fifteen and go into the padded rows; the
  // asteroid slots a run without asteroids leaves unwritten keep what they
  // held.
  double blocks[kWindowPoints][3][kPerturbers];
  for (int k = 0; k < kWindowPoints; ++k)
    for (int c = 0; c < 3; ++c)
      std::copy(state->m_dPert[k][c], state->m_dPert[k][c] + kPerturbers, blocks[k][c]);
  const int r = CTessaruneLib::GetPerturberPositions(engine->m_pPerturberCache, &blocks[0][0][0], start, h,
                                                     kWindowPoints, engine->m_settings.m_nAsteroidSet,
                                                     ActiveRowTable(engine), epoch);
  if (r != 0)
    return r;
  for (int k = 0; k < kWindowPoints; ++k)
    for (int c = 0; c < 3; ++c)
      std::copy(blocks[k][c], blocks[k][c] + kPerturbers, state->m_dPert[k][c]);
  return 0;
}

namespace {

// The distances at the run's starting point, for the first step's sphere
// entry test: a body that a run starts outside of and is inside after its
// first step was entered in that step. A restart within the run keeps the
// last step's distances.
void StartingSoiDistances(IntegrationState* state)
{
  const double (*start)[kColumnStride] = state->Pos()[5];
  for (int i = 0; i < 10; ++i) {
    if (state->m_dSoiPrevDistance[i] < kNoDistance)
      continue;
    double s = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double d = start[c][0] - state->m_dPert[5][c][i];
      s += d * d;
    }
    state->m_dSoiPrevDistance[i] = std::sqrt(s);
  }
}

} // namespace

int StartAndIntegrate(IntegrationContext* engine, RunSink* sink, double* output, IntegrationState* state)
{
  if (!(std::isfinite(state->m_dStep) && state->m_dStep != 0.0)) {
    engine->m_strMessage = kMsgUnusableStep;
    if (sink)
      sink->Stopped(kMsgUnusableStep);
    return kEngineFailed;
  }
  SetAsteroidMasses(engine, state);
  ElementBlock& el = state->m_el;
  // The view's fixed e belongs to its improvement (the passes over the
  // observations), not to the other runs that borrow the engine.
  double fixedE = 0.0;
  if (output && FixedEccentricity(engine, fixedE))
    el.m_dE = fixedE;
  const double start[9] = {el.m_dT, el.m_dPeri, el.m_dNode, el.m_dIncl, el.m_dQ, el.m_dE, el.m_dA1, el.m_dA2, el.m_dA3};
  for (int i = 0; i < 9; ++i)
    state->m_dStartElements[i] = start[i];

  const double h = state->m_dStep;
  const double epoch = state->m_dEpoch;
  const int bodies = state->m_nBodies;
  double scratch[3][kColumnStride];
  if (engine->m_settings.m_bNonGrav == 1 || engine->m_settings.m_bRelativity == 1)
    for (int k = 0; k < kWindowPoints; ++k)
      if (ComputeInitialStates(epoch - 5.0 * h + k * h, bodies, start, state->m_dVariation, scratch,
                               state->m_dVel[k]) != 0)
        return kEngineInitialStatesFailed;
  state->m_nPosBase = 0;  // the new window at the track's start
  if (ComputeInitialStates(epoch, bodies, start, state->m_dVariation, state->Pos()[5], state->m_dStartVel) != 0)
    return kEngineInitialStatesFailed;
  StartVariedOrbitsFromState(engine, state);

  if (WindowPerturberPositions(engine, state, epoch - 5.0 * h, h, epoch) != 0)
    return kEnginePerturbersFailed;
  engine->m_nPerturberEvaluations += 1;

  // The start-up feeds the impact trackers and the Earth minimum; a
  // start-up that is thrown away (for the approach check, or because it did
  // not settle) must leave them as they were, or a sample of its coarse
  // window (days ahead, on a path through the planet) stays and makes a
  // false hit with the first sample of the fine start-up.
  std::unique_ptr<ImpactTrackerSet> trackersBefore;
  if (state->m_pImpacts && state->m_bStepControl == 1)
    trackersBefore = std::make_unique<ImpactTrackerSet>(*state->m_pImpacts);
  const double minEarthBefore = state->m_dMinEarthDistance;
  const double minEarthTimeBefore = state->m_dMinEarthTime;
  state->m_bStartup = 1;
  TaylorStart(engine, state);
  const int started = IterateStartup(engine, state);
  state->m_bStartup = 0;
  if (started == -2 && state->m_bStepControl == 1 && state->m_dBaseStep > 0.0 &&
      HalveStartupStep(engine, sink, state)) {
    UndoStartup(state, trackersBefore.get(), minEarthBefore, minEarthTimeBefore);
    engine->m_strMessage.clear();  // the [11] of the window given up is no failure of the run
    return kEngineRestart;
  }
  if (started != 0)
    return kEngineFailed;
  ++ThreadIntegratorCounters().startups;

  if (state->m_bStepControl == 1 && state->m_dBaseStep > 0.0 && ApproachCheck(engine, sink, state)) {
    UndoStartup(state, trackersBefore.get(), minEarthBefore, minEarthTimeBefore);
    return kEngineRestart;
  }

  if (state->m_pGeoTrack)
    for (int k = 0; k < kWindowPoints; ++k) {
      double geo[3];
      for (int c = 0; c < 3; ++c)
        geo[c] = state->Pos()[k][c][0] - state->m_dPert[k][c][2];
      state->m_pGeoTrack->Append(epoch + (k - 5) * h, geo);
    }

  BuildDifferenceTables(state);
  // The newest point's distance, so that a distance stop never acts on a
  // value left from an earlier run.
  state->m_dSunDistance = std::sqrt(state->Pos()[10][0][0] * state->Pos()[10][0][0] +
                                    state->Pos()[10][1][0] * state->Pos()[10][1][0] +
                                    state->Pos()[10][2][0] * state->Pos()[10][2][0]);
  StartingSoiDistances(state);

  return IntegrateReusing(engine, sink, output, state, &IntegratePassLoop);
}

int StartAndIntegrate(IntegrationContext* engine, const PassRequest& pass, RunSink* sink, double* output,
                      IntegrationState* state)
{
  struct Held {
    IntegrationContext* engine;
    const PassRequest* before;
    ~Held() { engine->m_pPass = before; }
  } held{engine, engine->m_pPass};
  engine->m_pPass = &pass;
  return StartAndIntegrate(engine, sink, output, state);
}

namespace {

// One observation's light-time places, kept for its residuals.
struct LightTimePlaces {
  double x[3][kMaxBodies];  // heliocentric place, by orbit
  double d[3][kMaxBodies];  // observer-centred place, by orbit
  int first = 0, stop = 0, end = 0;  // orbits [first, stop) of [first, end) settled
  ObservationRecord* obs = nullptr;
  double* outputs = nullptr;
  const int* slotBody = nullptr;  // slot j integrates body slotBody[j]; null: slot j is body j
  double slotOutputs[kVariedResidualStride];

  // Orbit b's residuals: body 0 into the observation, b >= 1 into `to`.
  void WriteOrbit(int b, double* to) const
  {
    double ra = std::atan2(d[1][b], d[0][b]);
    if (ra < 0.0)
      ra += kTwoPi;
    const double dec = std::atan(d[2][b] / std::sqrt(d[0][b] * d[0][b] + d[1][b] * d[1][b]));
    const double dRa = WrapPi(obs->m_dRa - ra);
    const double dDec = WrapPi(obs->m_dDec - dec);
    if (b == 0) {
      obs->m_dResRa = dRa * std::cos(dec);
      obs->m_dResDec = dDec;
      obs->m_dHelioDist = std::sqrt(x[0][b] * x[0][b] + x[1][b] * x[1][b] + x[2][b] * x[2][b]);
      obs->m_dObserverDist = std::sqrt(d[0][b] * d[0][b] + d[1][b] * d[1][b] + d[2][b] * d[2][b]);
    } else {
      to[b - 1] = dRa * std::cos(dec);
      to[b + 9] = dDec;
    }
  }

  // The settled orbits' residuals; a pass over slots writes each slot's
  // into its body's entries once all of them settled.
  void Write()
  {
    double* to = slotBody ? slotOutputs : outputs;
    for (int b = first; b < stop; ++b)
      WriteOrbit(b, to);
    if (slotBody && stop == end)
      for (int j = std::max(first, 1); j < end; ++j) {
        const int body = slotBody[j];
        outputs[body - 1] = slotOutputs[j - 1];
        outputs[body + 9] = slotOutputs[j + 9];
      }
  }
};

// The most observations whose light times go through one iteration side
// by side: each block's iteration is a chain of dependent divisions and
// square roots, and the blocks of different observations overlap in the
// processor (four at a time were faster than two, on one orbit and on
// seven alike).
constexpr int kObsBatch = 4;

// The light times of orbits firstBody..endBody-1 at the observation of
// each of into[0..count-1] (its obs), into its places; the first of them at
// which one does not settle (its stop is that orbit), or count when all do.
int SettleLightTimes(double tMid, int firstBody, int endBody, double h, int count,
                     const double positions[kWindowPoints][3][kColumnStride], LightTimePlaces into[]);

} // namespace

int IntegratePassLoop(IntegrationContext* engine, RunSink* sink, double* output, IntegrationState* state)
{
  if (WantsParallelRun(engine, state, output))
    return IntegrateParallel(engine, sink, output, state, &IntegrateSerial);
  return IntegrateSerial(engine, sink, output, state);
}

int IntegrateSerial(IntegrationContext* engine, RunSink* sink, double* output, IntegrationState* state)
{
  const double h = state->m_dStep;
  int first, end;
  IntegratedBodies(*state, first, end);
  if (!output && state->m_nSingleBody < 1)
    end = std::min(end, 1);  // without an output array only the nominal orbit has somewhere to go
  state->m_nStepCount = 0;
  state->m_dTimeMid = state->m_dEpoch;
  state->m_dTime = 5.0 * h + state->m_dEpoch;

  const ObservationList* list = engine->m_pObservations;
  ObservationRecord* obs = list ? list->m_pOrbObs : nullptr;
  int lo, hi;
  ObservationPassRange(engine, lo, hi);
  const bool withObs = state->m_chMode == kModeImprovement;
  if (withObs) {
    if (!obs || hi < lo || lo < 0)
      return kEngineDone;
    state->m_nObsIndex = h > 0.0 ? lo : hi;
  } else if (state->m_chMode != kModeCalculation) {
    return kEngineDone;  // neither observations nor an end time: nothing to integrate towards
  }

  ResidualCutoff* cutoff = withObs && !state->m_bWorker && !state->m_pRing ? engine->m_pResidualCutoff : nullptr;
  if (cutoff)
    cutoff->BeginLeg(lo, hi);

  double unusedOutputs[kVariedResidualStride];
  LightTimePlaces places[kObsBatch];
  // The window and the cancel flag are looked at every few steps: a step
  // takes microseconds, and the two looks (each a clock read behind a
  // virtual call) were a fiftieth of the calling thread's time.
  constexpr unsigned kStepsPerLook = 8;
  unsigned look = 0;
  for (;;) {
    if (!state->m_bWorker && look++ % kStepsPerLook == 0) {
      if (engine->m_pHeartbeat)
        engine->m_pHeartbeat->PumpBetweenObservations();
      if (PollRunCancel(engine) == 1)
        return EndWithCancel(engine, sink);
    }
    if (PerturberRingAborted(state))
      return kEngineCancelled;
    const int r = AdvanceStepBookkeeping(engine, sink, state);
    if (r == kEngineRunFinished)
      return kEngineDone;
    if (r == kEngineContinue)
      continue;
    if (r == kEngineRestart)
      return kEngineRestart;
    if (r != 0)
      return r;
    if (withObs) {
      for (;;) {
        // The next observations within the step that take the same orbits,
        // settled together and then written one after another.
        int count = 0, bodies = 0;
        for (int i = state->m_nObsIndex;;) {
          const double tt = obs[i].m_dJdTt;
          const bool within = h > 0.0 ? tt <= state->m_dTimeMid + h : tt >= state->m_dTimeMid + h;
          if (!within)
            break;
          // The normal equations read the varied orbits only at the usable records.
          const int b = UsableInFit(obs[i]) || !engine->m_bReuseWork ? end : std::min(end, 1);
          if (count > 0 && b != bodies)
            break;
          bodies = b;
          LightTimePlaces& p = places[count++];
          p.obs = &obs[i];
          p.outputs = output ? output + static_cast<size_t>(i) * kVariedResidualStride : unusedOutputs;
          p.slotBody = state->m_bSlotsMapped ? state->m_nSlotBody : nullptr;
          i = h > 0.0 ? i + 1 : i - 1;
          if (count == kObsBatch || i < lo || i > hi)
            break;
        }
        if (count == 0)
          break;
        const int settled = SettleLightTimes(state->m_dTimeMid, first, bodies, h, count, state->Pos(), places);
        for (int k = 0; k < count; ++k) {
          const int i = static_cast<int>(places[k].obs - obs);
          state->m_nPrevObsIndex = i;
          places[k].Write();
          if (cutoff && cutoff->Add(i, obs[i]))
            return kEngineCancelled;
          if (k == settled) {
            if (sink)
              sink->Stopped(h > 0.0 ? kMsgInterpolationForward : kMsgInterpolationBackward);
            return kEngineFailed;
          }
          state->m_nObsIndex = h > 0.0 ? i + 1 : i - 1;
          if (state->m_nObsIndex < lo || state->m_nObsIndex > hi)
            return kEngineDone;
        }
      }
    }
    if (StormerCowellStep(engine, state) != 0)
      return kEnginePerturbersFailed;
  }
}

namespace {

// The light times of W neighbouring orbits (columns), iterated side by side
// so that each operation serves several orbits in the vector unit; every
// orbit still takes the steps it took alone, in the same order.
template <int W>
struct LightTimeBlock {
  // Window points 3..8 of the block's orbits, read where the integration
  // keeps them: a copy per observation cost as much as a pass.
  const double (*window)[3][kColumnStride];
  int base;            // the block's first orbit
  // A settled column's rho stays as it was, and with it its time: each
  // later pass gives it again, bit for bit, the places it settled with.
  double rho[W];       // light-time distance of the pass, AU
  double x[3][W];      // heliocentric place of the last pass
  double d[3][W];      // observer-centred place of the last pass
  // All ones while the column is in the block's range and has not settled:
  // as wide as the places, and the choices between two values made on the
  // bits, so that the loops over the columns stay in the vector unit.
  uint64_t open[W];
  double lastU[W];     // the pass's times, to see a column's time stand still
  uint64_t left;       // columns open
  int pass;

  static constexpr uint64_t kAll = ~uint64_t{0};
  TSR_COLUMN_INLINE static uint64_t Mask(bool b) { return b ? kAll : 0; }
  // a where the mask is set, else b: the bits of one of them.
  TSR_COLUMN_INLINE static double Pick(uint64_t mask, double a, double b)
  {
    return std::bit_cast<double>((std::bit_cast<uint64_t>(a) & mask) | (std::bit_cast<uint64_t>(b) & ~mask));
  }

  // The degree-5 Lagrange basis on the nodes -2..3 at u: L[n + 2] is the
  // product over the other nodes m, in rising order, of (u - m) / (n - m).
  // The denominators are written out so that the compiler sees constants
  // (the products are those of the loop, operation for operation).
  TSR_COLUMN_INLINE static void Weights(const double u[W], double L[6][W])
  {
    for (int j = 0; j < W; ++j) {
      const double a = u[j] - -2.0, b = u[j] - -1.0, c = u[j] - 0.0, d = u[j] - 1.0, e = u[j] - 2.0, f = u[j] - 3.0;
      L[0][j] = 1.0 * (b / -1.0) * (c / -2.0) * (d / -3.0) * (e / -4.0) * (f / -5.0);
      L[1][j] = 1.0 * (a / 1.0) * (c / -1.0) * (d / -2.0) * (e / -3.0) * (f / -4.0);
      L[2][j] = 1.0 * (a / 2.0) * (b / 1.0) * (d / -1.0) * (e / -2.0) * (f / -3.0);
      L[3][j] = 1.0 * (a / 3.0) * (b / 2.0) * (c / 1.0) * (e / -1.0) * (f / -2.0);
      L[4][j] = 1.0 * (a / 4.0) * (b / 3.0) * (c / 2.0) * (d / 1.0) * (f / -1.0);
      L[5][j] = 1.0 * (a / 5.0) * (b / 4.0) * (c / 3.0) * (d / 2.0) * (e / 1.0);
    }
  }

  // One pass for every column: each column's place at the time u (in steps
  // from tMid) its light left it. `shared`: all columns have the same u.
  // Each sum is written out over the six points so that it stays in a
  // register: kept in an array, every term waited for the last one's store.
  TSR_COLUMN_INLINE void Pass(const double u[W], bool shared, const ObservationRecord& obs, double dist[W])
  {
    double L[6][W];
    if (shared) {
      double one[6][1];
      LightTimeBlock<1>::Weights(u, one);
      for (int n = 0; n < 6; ++n)
        for (int j = 0; j < W; ++j)
          L[n][j] = one[n][0];
    } else {
      Weights(u, L);
    }
    for (int c = 0; c < 3; ++c) {
      const double *p0 = &window[0][c][base], *p1 = &window[1][c][base], *p2 = &window[2][c][base];
      const double *p3 = &window[3][c][base], *p4 = &window[4][c][base], *p5 = &window[5][c][base];
      const double sun = obs.m_dSun[c];
      for (int j = 0; j < W; ++j) {
        double s = 0.0;
        s += L[0][j] * p0[j];
        s += L[1][j] * p1[j];
        s += L[2][j] * p2[j];
        s += L[3][j] * p3[j];
        s += L[4][j] * p4[j];
        s += L[5][j] * p5[j];
        x[c][j] = s;
        d[c][j] = s + sun;
      }
    }
    for (int j = 0; j < W; ++j)
      dist[j] = std::sqrt(d[0][j] * d[0][j] + d[1][j] * d[1][j] + d[2][j] * d[2][j]);
  }

  // Columns [first, end) from 1 AU until each settles (the others come
  // along unused), in passes of Step until it returns false. Stop is then
  // the first column that did not settle in 10000 passes, or end.
  TSR_COLUMN_INLINE void Begin(int first, int end)
  {
    for (int j = 0; j < W; ++j) {
      rho[j] = 1.0;
      open[j] = Mask(j >= first && j < end);
    }
    left = end > first ? static_cast<uint64_t>(end - first) : 0;
    pass = 0;
  }
  TSR_COLUMN_INLINE bool Going() const { return pass < 10000 && left > 0; }
  TSR_COLUMN_INLINE bool Step(double tMid, double h, const ObservationRecord& obs)
  {
    double u[W], dist[W];
    for (int j = 0; j < W; ++j)
      u[j] = (obs.m_dJdTt - rho[j] * kLightTimeDaysPerAu - tMid) / h;
    // A column whose time has not moved (its step in rho was below the
    // date's resolution) would get its last places again, and a finite
    // distance equal to rho would settle it: they are taken as they are.
    if (pass > 0) {
      uint64_t settled = 0;
      for (int j = 0; j < W; ++j) {
        // isfinite as a comparison, which the vector unit makes.
        const bool finite = std::fabs(rho[j]) <= std::numeric_limits<double>::max();
        const uint64_t now =
            open[j] & Mask(std::bit_cast<uint64_t>(u[j]) == std::bit_cast<uint64_t>(lastU[j])) & Mask(finite);
        open[j] &= ~now;
        settled += now & 1;
      }
      left -= settled;
      if (left == 0)
        return false;
    }
    // Every orbit starts from 1 AU: the first pass's weights are one set.
    Pass(u, pass == 0, obs, dist);
    uint64_t settled = 0;
    for (int j = 0; j < W; ++j) {
      const uint64_t now = open[j] & Mask(std::fabs(dist[j] - rho[j]) < 1e-10);
      rho[j] = Pick(open[j] & ~now, dist[j], rho[j]);
      open[j] &= ~now;
      settled += now & 1;
    }
    left -= settled;
    std::copy(u, u + W, lastU);
    ++pass;
    return Going();
  }
  TSR_COLUMN_INLINE int Stop(int first, int end) const
  {
    for (int j = first; j < end; ++j)
      if (open[j])
        return j;
    return end;
  }
};

// Orbits firstBody..endBody-1 in the block of W columns from orbit `base`,
// at the observations of into[0..count-1] (count at most K) side by side:
// each observation's block takes its own passes, as it would alone.
template <int W, int K>
TSR_COLUMN_INLINE int SettleBlocks(double tMid, int base, int firstBody, int endBody, double h, int count,
                                   const double positions[kWindowPoints][3][kColumnStride], LightTimePlaces into[])
{
  LightTimeBlock<W> block[K];
  const int first = firstBody - base, end = endBody - base;
  bool going[K];
  for (int k = 0; k < K; ++k) {
    block[k].window = positions + 3;
    block[k].base = base;
    block[k].Begin(first, k < count ? end : first);
    going[k] = block[k].Going();
  }
  for (bool any = true; any;) {
    any = false;
    for (int k = 0; k < K; ++k)
      if (going[k]) {
        going[k] = block[k].Step(tMid, h, *into[k].obs);
        any |= going[k];
      }
  }
  int failed = count;
  for (int k = count - 1; k >= 0; --k) {
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < W; ++j) {
        into[k].x[c][base + j] = block[k].x[c][j];
        into[k].d[c][base + j] = block[k].d[c][j];
      }
    // As the orbits went one after another: those before the first that
    // did not settle have their residuals.
    into[k].first = firstBody;
    into[k].end = endBody;
    into[k].stop = base + block[k].Stop(first, end);
    if (into[k].stop != endBody)
      failed = k;
  }
  return failed;
}

TSR_COLUMN_CLONES
int SettleLightTimes(double tMid, int firstBody, int endBody, double h, int count,
                     const double positions[kWindowPoints][3][kColumnStride], LightTimePlaces into[])
{
  if (endBody <= firstBody) {
    for (int k = 0; k < count; ++k) {
      into[k].first = firstBody;
      into[k].stop = into[k].end = firstBody;
    }
    return count;
  }
  // Blocks of an even width from an even orbit, so that the columns fill
  // the vector unit's pairs; they stay within the ten orbits.
  return WithColumnBlock(firstBody, endBody, [&]<int W>(int base) TSR_COLUMN_LAMBDA_INLINE {
    return SettleBlocks<W, kObsBatch>(tMid, base, firstBody, endBody, h, count, positions, into);
  });
}

} // namespace

int InterpolateObservation(double tMid, int firstBody, int endBody, double h, ObservationRecord* obs,
                           double* outputs, const double positions[kWindowPoints][3][kColumnStride])
{
  LightTimePlaces places;
  places.obs = obs;
  places.outputs = outputs;
  const int settled = SettleLightTimes(tMid, firstBody, endBody, h, 1, positions, &places);
  places.Write();
  return settled == 1 ? 0 : -1;
}

int IntegrateOrbit(IntegrationContext* engine, RunSink* sink, double* /*unused*/, IntegrationState* state)
{
  if (state->m_bStepControlWanted == 1)
    state->m_bStepControl = 1;
  const bool stepControlWanted = state->m_bStepControlWanted == 1;
  const double firstEpoch = state->m_dEpoch;
  ResetRunBookkeeping(state);
  state->m_dBaseStep = std::fabs(state->m_dStep);

  engine->m_collisions.clear();
  g_nAsteroidEphMisses = 0;
  RunNote start;
  start.time = state->m_dEpoch;
  start.span = state->m_dEnd;
  start.step = state->m_dStep;
  start.fixed = state->m_bStepControl == 0 ? 1 : 0;
  engine->m_runReport.assign(1, start);
  if (engine->m_settings.m_nAsteroidSet != 0)
    AppendAsteroidLine(engine);

  int result = 0;
  int restarts = 0, inSeries = 0;
  double seriesTime = 0.0;
  for (;;) {
    result = StartAndIntegrate(engine, sink, nullptr, state);
    if (result != kEngineRestart)
      break;
    ++ThreadIntegratorCounters().restarts;
    if (PollRunCancel(engine) == 1) {
      result = EndWithCancel(engine, sink);
      break;
    }
    if (inSeries == 0 || std::fabs(state->m_dTime - seriesTime) > 20.0 * state->m_dBaseStep) {
      seriesTime = state->m_dTime;
      inSeries = 1;
    } else if (++inSeries >= kRestartsPerSeries) {
      RunNote repeated;
      repeated.kind = RunNoteKind::RestartsRepeated;
      repeated.time = state->m_dTime;
      engine->m_strMessage = RunNoteText(repeated);
      if (sink)
        sink->Stopped(engine->m_strMessage);
      engine->m_runReport.push_back(repeated);
      result = kEngineFailed;
      break;
    }
    if (++restarts >= kMaxRestarts)
      break;  // result stays 3
  }

  if (engine->m_settings.m_nAsteroidSet != 0) {
    engine->m_nAsteroidMisses = static_cast<int>(std::min<long>(g_nAsteroidEphMisses, 2000000000L));
    if (engine->m_nAsteroidMisses > 0) {
      const MpephStore& store = GetPerturberTable();
      RunNote misses;
      misses.kind = RunNoteKind::AsteroidsLeftOut;
      if (store.m_bLoaded) {
        const MpephHeader& hd = store.m_header;
        misses.kind = RunNoteKind::AsteroidMisses;
        misses.count = engine->m_nAsteroidMisses;
        misses.time = hd.firstEpoch - hd.step / 2.0;
        misses.span = hd.firstEpoch + (hd.nEpochs - 1) * hd.step + hd.step / 2.0;
      }
      engine->m_runReport.push_back(misses);
    }
  } else {
    engine->m_nAsteroidMisses = 0;
  }

  if (stepControlWanted && state->m_nMaxStepLevel > 0 && !RunIsQuiet(*engine)) {
    const double w = std::ldexp(1.0, state->m_nMaxStepLevel);
    const double hm = state->m_dBaseStep / w;
    const double steps = std::fabs(state->m_dEnd - firstEpoch) / hm;
    RunNote smallest;
    smallest.kind = RunNoteKind::SmallestStep;
    smallest.step = hm;
    smallest.base = state->m_dBaseStep;
    smallest.ratio = w;
    engine->m_runReport.push_back(smallest);
    const StepChoice* match = nullptr;
    for (const StepChoice& choice : kStepChoices)
      if (std::fabs(choice.days - hm) <= hm * 1e-9)
        match = &choice;
    RunNote hint;
    hint.kind = match ? RunNoteKind::FixedStepHint : RunNoteKind::StepTooFine;
    hint.choice = match ? match->text : "";
    hint.steps = steps;
    hint.ratio = w;
    engine->m_runReport.push_back(hint);
  }

  // However the run ended, the trackers test their last segment before
  // anyone reads their hit flags.
  if (state->m_pImpacts)
    state->m_pImpacts->FinishRun();
  state->m_bStepControl = 0;
  return result;
}
