#include "engine/integrator/varied_orbit_memo.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "astro/jpl_eph.h"
#include "data/observation_record.h"
#include "engine/integrator/integration_state.h"
#include "engine/integrator/observation_list.h"
#include "engine/integrator/integration_context.h"
#include "engine/integrator/stormer_cowell.h"
#include "platform/nongrav_settings.h"

namespace {

constexpr int kWindowDoubles = kWindowPoints * 3;
// Positions, accelerations, differences and velocities of the window, ΔX,
// the start velocity, the amount of a non-gravitational parameter, the solve bit.
constexpr int kSliceDoubles = 4 * kWindowDoubles + 6 + 2;
using OrbitSlice = std::array<double, kSliceDoubles>;

constexpr int kContextDoubles = 4 + 9 + 4 + kPerturbers + 6;
using PassContext = std::array<double, kContextDoubles>;

struct KeptOrbit {
  bool valid = false;
  OrbitSlice key{};   // the start-up window it was integrated from
  OrbitSlice end{};   // the window its pass left
  double minEarth = 0.0, minEarthTime = 0.0;  // the smallest Earth distance of the pass's loop
  std::vector<double> residuals;              // ΔRA·cos δ, ΔDec per observation of the range
};

struct KeptPass {
  bool valid = false;
  PassContext context{};
  std::vector<ObservationRecord> records;  // the range with the fields the pass writes cleared
  KeptOrbit orbits[kMaxBodies];
};

bool SameBits(const void* a, const void* b, size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

bool UsesVelocities(const IntegrationContext& engine) {
  return engine.m_settings.m_bNonGrav == 1 || engine.m_settings.m_bRelativity == 1;
}

// The orbit's part of the window, as it stands.
OrbitSlice SliceOf(const IntegrationState& s, int b) {
  OrbitSlice slice{};
  double* out = slice.data();
  for (int k = 0; k < kWindowPoints; ++k)
    for (int c = 0; c < 3; ++c) {
      out[0] = s.Pos()[k][c][b];
      out[kWindowDoubles] = s.m_dAcc[k][c][b];
      out[2 * kWindowDoubles] = s.m_dDiff[k][c][b];
      out[3 * kWindowDoubles] = s.m_dVel[k][c][b];
      ++out;
    }
  out = slice.data() + 4 * kWindowDoubles;
  for (int c = 0; c < 3; ++c) {
    out[c] = s.m_dDeltaX[c][b];
    out[3 + c] = s.m_dStartVel[c][b];
  }
  out[6] = b >= 7 ? s.m_dVariation[b - 1] : 0.0;
  out[7] = (s.m_nSolveMask >> b) & 1;
  return slice;
}

// What the orbit's path depends on: the window's velocities only where the
// force model reads them (elsewhere they are left from other runs, and no
// run touches them).
OrbitSlice KeyOf(const IntegrationContext& engine, const IntegrationState& s, int b) {
  OrbitSlice key = SliceOf(s, b);
  if (!UsesVelocities(engine)) std::fill(key.begin() + 3 * kWindowDoubles, key.begin() + 4 * kWindowDoubles, 0.0);
  return key;
}

// The window a pass leaves for a kept orbit: the one the integrated pass left.
void PutSlice(const IntegrationContext& engine, IntegrationState& s, int b, const OrbitSlice& slice) {
  const double* in = slice.data();
  for (int k = 0; k < kWindowPoints; ++k)
    for (int c = 0; c < 3; ++c) {
      s.Pos()[k][c][b] = in[0];
      s.m_dAcc[k][c][b] = in[kWindowDoubles];
      s.m_dDiff[k][c][b] = in[2 * kWindowDoubles];
      if (UsesVelocities(engine)) s.m_dVel[k][c][b] = in[3 * kWindowDoubles];
      ++in;
    }
  in = slice.data() + 4 * kWindowDoubles;
  for (int c = 0; c < 3; ++c) {
    s.m_dDeltaX[c][b] = in[c];
    s.m_dStartVel[c][b] = in[3 + c];
  }
}

PassContext ContextOf(const IntegrationContext& engine, const IntegrationState& s, int lo, int hi) {
  PassContext context{};
  double* out = context.data();
  for (double v : {s.m_dEpoch, s.m_dStep, static_cast<double>(lo), static_cast<double>(hi)}) *out++ = v;
  out = std::copy(std::begin(s.m_dStartElements), std::end(s.m_dStartElements), out);
  // The activity law reads the nominal elements.
  for (double v : {s.m_el.m_dT, s.m_el.m_dQ, s.m_el.m_dE, g_dNonGravDt}) *out++ = v;
  out = std::copy(std::begin(s.m_dMinusGM), std::end(s.m_dMinusGM), out);
  const RunSettings& run = engine.m_settings;
  for (int v : {run.m_bRelativity, run.m_bEarthJ2, run.m_bNonGrav, run.m_nNonGravModel, run.m_bNonGravA3})
    *out++ = v;
  *out = static_cast<double>(JplReaderGeneration());
  return context;
}

// A pass writes the four fields from m_dHelioDist to m_dResDec; it reads the
// bytes before and after them. Compared and kept in place: the records of
// Eros's range are 2 MB, and copying each one out to clear those fields took
// more of a pass than comparing them.
constexpr size_t kWrittenFrom = offsetof(ObservationRecord, m_dHelioDist);
constexpr size_t kWrittenEnd = offsetof(ObservationRecord, m_dResDec) + sizeof(double);
static_assert(offsetof(ObservationRecord, m_dResRa) > kWrittenFrom && offsetof(ObservationRecord, m_dResRa) < kWrittenEnd);

// Compared as 8-byte words in one loop, the written ones masked out: two
// library calls a record cost more than the bytes they compared.
constexpr size_t kRecordWords = sizeof(ObservationRecord) / sizeof(uint64_t);
static_assert(sizeof(ObservationRecord) % sizeof(uint64_t) == 0 && kWrittenFrom % sizeof(uint64_t) == 0 &&
              kWrittenEnd % sizeof(uint64_t) == 0);

bool SameReadPart(const ObservationRecord& a, const ObservationRecord& b) {
  uint64_t wa[kRecordWords], wb[kRecordWords];
  std::memcpy(wa, &a, sizeof a);
  std::memcpy(wb, &b, sizeof b);
  uint64_t diff = 0;
  for (size_t k = 0; k < kRecordWords; ++k)
    if (k < kWrittenFrom / sizeof(uint64_t) || k >= kWrittenEnd / sizeof(uint64_t)) diff |= wa[k] ^ wb[k];
  return diff == 0;
}

bool SameRecords(const std::vector<ObservationRecord>& kept, const ObservationRecord* obs, int lo) {
  for (size_t n = 0; n < kept.size(); ++n)
    if (!SameReadPart(obs[lo + static_cast<int>(n)], kept[n])) return false;
  return true;
}

// The range as the pass read it, what it writes cleared. Passes whose
// elements differ mostly read the same records: those are compared, which
// costs less than copying them again.
void KeepRecords(std::vector<ObservationRecord>& kept, const ObservationRecord* obs, int lo, int hi) {
  if (static_cast<int>(kept.size()) == hi - lo + 1 && SameRecords(kept, obs, lo)) return;
  kept.resize(static_cast<size_t>(hi - lo + 1));
  std::memcpy(static_cast<void*>(kept.data()), obs + lo, kept.size() * sizeof(ObservationRecord));
  for (ObservationRecord& r : kept) r.m_dHelioDist = r.m_dObserverDist = r.m_dResRa = r.m_dResDec = 0.0;
}

void MoveBody(IntegrationState& s, int from, int to) {
  for (int k = 0; k < kWindowPoints; ++k)
    for (int c = 0; c < 3; ++c) {
      s.Pos()[k][c][to] = s.Pos()[k][c][from];
      s.m_dAcc[k][c][to] = s.m_dAcc[k][c][from];
      s.m_dDiff[k][c][to] = s.m_dDiff[k][c][from];
      s.m_dVel[k][c][to] = s.m_dVel[k][c][from];
    }
  for (int c = 0; c < 3; ++c) {
    s.m_dDeltaX[c][to] = s.m_dDeltaX[c][from];
    s.m_dStartVel[c][to] = s.m_dStartVel[c][from];
  }
}

// The orbits to integrate into slots 0..count-1, in their order.
void MapSlots(IntegrationState& s, const int live[], int count) {
  for (int j = 0; j < count; ++j) {
    if (live[j] != j) MoveBody(s, live[j], j);
    s.m_nSlotBody[j] = live[j];
  }
  s.m_nBodies = count;
  s.m_bSlotsMapped = 1;
}

// Each integrated orbit back in its own slot.
void UnmapSlots(IntegrationState& s, const int live[], int count, int bodies) {
  for (int j = count - 1; j >= 0; --j)
    if (live[j] != j) MoveBody(s, j, live[j]);
  s.m_nBodies = bodies;
  s.m_bSlotsMapped = 0;
}

// A kept orbit's smallest Earth distance joins the run's as the loop would
// have met it: a smaller one replaces, an equal one only a later one of this loop.
void MergeEarthMinimum(IntegrationState& s, double atLoopStart, double distance, double time) {
  if (distance < s.m_dMinEarthDistance) {
    s.m_dMinEarthDistance = distance;
    s.m_dMinEarthTime = time;
  } else if (distance == s.m_dMinEarthDistance && s.m_dMinEarthDistance < atLoopStart &&
             (s.m_dStep > 0.0 ? time < s.m_dMinEarthTime : time > s.m_dMinEarthTime)) {
    s.m_dMinEarthTime = time;
  }
}

double* ResidualsAt(double* output, int i) { return output + static_cast<size_t>(i) * kVariedResidualStride; }

// The kept orbits' residuals into the pass's table (at the observations the
// fit uses, the only ones a varied orbit is interpolated at) and the
// integrated orbits' out of it, in one sweep over the table: a sweep per
// orbit read Eros's 2 MB table six times over, from the caches of the
// threads that wrote it.
void ExchangeResiduals(KeptPass& kept, double* output, const ObservationRecord* obs, int lo, int hi,
                       const bool known[], int bodies) {
  // Only a kept orbit's residuals go back, at the usable records: without
  // one the records (a cache line each, apart) are not read at all.
  const bool anyKnown = std::any_of(known + 1, known + bodies, [](bool k) { return k; });
  for (int i = lo; i <= hi; ++i) {
    double* row = ResidualsAt(output, i);
    const size_t at = 2 * static_cast<size_t>(i - lo);
    const bool usable = anyKnown && UsableInFit(obs[i]);
    for (int b = 1; b < bodies; ++b) {
      std::vector<double>& residuals = kept.orbits[b].residuals;
      if (!known[b]) {
        residuals[at] = row[b - 1];
        residuals[at + 1] = row[b + 9];
      } else if (usable) {
        row[b - 1] = residuals[at];
        row[b + 9] = residuals[at + 1];
      }
    }
  }
}

}  // namespace

struct VariedOrbitMemo {
  KeptPass passes[2];  // backward, forward
};

void VariedOrbitMemoDeleter::operator()(VariedOrbitMemo* memo) const { delete memo; }

int IntegrateReusing(IntegrationContext* engine, RunSink* sink, double* output, IntegrationState* state,
                     PassLoop loop) {
  int lo = 0, hi = -1;
  ObservationPassRange(engine, lo, hi);
  const ObservationRecord* obs = engine->m_pObservations ? engine->m_pObservations->m_pOrbObs : nullptr;
  const int bodies = state->m_nBodies;
  const bool eligible = engine->m_bReuseWork && engine->m_settings.m_nAsteroidSet == 0 &&
                        state->m_chMode == kModeImprovement && output && obs && lo >= 0 && hi >= lo && bodies > 1 && bodies <= kMaxBodies &&
                        state->m_nSingleBody < 1 && !state->m_bWorker && !state->m_pRing;
  if (eligible && !engine->m_pVariedMemo) engine->m_pVariedMemo.reset(new (std::nothrow) VariedOrbitMemo);
  if (!eligible || !engine->m_pVariedMemo) return loop(engine, sink, output, state);

  KeptPass& kept = engine->m_pVariedMemo->passes[state->m_dStep > 0.0 ? 1 : 0];
  const PassContext context = ContextOf(*engine, *state, lo, hi);
  const bool sameContext = kept.valid && SameBits(context.data(), kept.context.data(), sizeof context) &&
                           static_cast<int>(kept.records.size()) == hi - lo + 1 && SameRecords(kept.records, obs, lo);
  OrbitSlice keys[kMaxBodies];
  bool known[kMaxBodies] = {};
  int live[kMaxBodies], count = 0;
  for (int b = 0; b < bodies; ++b) {
    keys[b] = KeyOf(*engine, *state, b);
    // The nominal orbit also feeds the approach record and the tracks: always integrated.
    known[b] = b >= 1 && sameContext && kept.orbits[b].valid && keys[b] == kept.orbits[b].key;
    if (!known[b]) live[count++] = b;
  }

  if (count < bodies) MapSlots(*state, live, count);
  ThreadIntegratorCounters().reusedOrbits += bodies - count;
  std::fill(std::begin(state->m_dSlotMinEarth), std::end(state->m_dSlotMinEarth), kNoDistance);
  std::fill(std::begin(state->m_dSlotMinEarthTime), std::end(state->m_dSlotMinEarthTime), 0.0);
  const double atLoopStart = state->m_dMinEarthDistance;
  const int result = loop(engine, sink, output, state);
  double minEarth[kMaxBodies], minEarthTime[kMaxBodies];
  for (int j = 0; j < count; ++j) {
    minEarth[live[j]] = state->m_dSlotMinEarth[j];
    minEarthTime[live[j]] = state->m_dSlotMinEarthTime[j];
  }
  if (count < bodies) UnmapSlots(*state, live, count, bodies);
  if (result != kEngineDone) {
    kept.valid = false;
    return result;
  }

  for (int b = 1; b < bodies; ++b) {
    KeptOrbit& orbit = kept.orbits[b];
    if (known[b]) {
      PutSlice(*engine, *state, b, orbit.end);
      MergeEarthMinimum(*state, atLoopStart, orbit.minEarth, orbit.minEarthTime);
      continue;
    }
    orbit.valid = true;
    orbit.key = keys[b];
    orbit.end = SliceOf(*state, b);
    orbit.minEarth = minEarth[b];
    orbit.minEarthTime = minEarthTime[b];
    orbit.residuals.resize(2 * static_cast<size_t>(hi - lo + 1));
  }
  ExchangeResiduals(kept, output, obs, lo, hi, known, bodies);
  for (int b = bodies; b < kMaxBodies; ++b) kept.orbits[b].valid = false;
  if (!sameContext) {
    kept.context = context;
    KeepRecords(kept.records, obs, lo, hi);
    kept.valid = true;
  }
  return kEngineDone;
}
