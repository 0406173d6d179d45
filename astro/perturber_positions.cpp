/*
 * Fills the integrator's perturber rows one time after another. For each time, the planetary
 * reader gives the wanted series, and the Sun's position is taken off each to make it
 * heliocentric. The Earth and the Moon are split out of the Earth-Moon barycentre and the
 * geocentric Moon by the file's mass ratio. For an asteroid set, the store's positions then fill
 * the last five slots. JplBodiesForIntegrator is JplBodiesForIntegratorWith run on the reader's
 * own buffer.
 */
#include "astro/perturber_positions.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "astro/frames.h"
#include "astro/jpl_eph.h"
#include "astro/mpeph_store.h"

long g_nAsteroidEphMisses = 0;

namespace {

// The series of each body; the Earth and the Moon come from the Earth-Moon
// barycentre and the geocentric Moon.
constexpr int kSeriesOfBody[kBodyCount] = {
    kJplSeriesMercury, kJplSeriesVenus,  kJplSeriesEarthMoonBary, kJplSeriesMars,  kJplSeriesJupiter,
    kJplSeriesSaturn,  kJplSeriesUranus, kJplSeriesNeptune,       kJplSeriesPluto, kJplSeriesMoon};

// Producers of a parallel integration may miss at the same time.
void CountMiss() { std::atomic_ref<long>(g_nAsteroidEphMisses).fetch_add(1, std::memory_order_relaxed); }

// Every asteroid slot is set missing first, so a member the store lacks, or a slot past the set's
// members, keeps 9999.9; an unloaded store counts a single miss for the whole row.
void FillAsteroidSlots(double t, int perturberSet, double* row) {
  std::fill(row + 3 * kBodyCount, row + kPerturberRowCoordinates, kMissingAsteroidCoordinate);
  const MpephStore& store = GetPerturberTable();
  if (!store.m_bLoaded) {
    CountMiss();
    return;
  }
  int members[kPerturberSetMaxMembers];
  const int n = GetPerturberSetMembers(perturberSet, members);
  for (int i = 0; i < n; ++i) {
    double pos[3];
    if (PerturberPositionFromTable(store, t, members[i], pos))
      std::copy(pos, pos + 3, row + 3 * (kBodyCount + i));
    else
      CountMiss();
  }
}

}  // namespace

int JplBodiesForIntegrator(double t0, double step, int count, const char* mask, double* rows, int perturberSet) {
  return JplBodiesForIntegratorWith(nullptr, t0, step, count, mask, rows, perturberSet);
}

int JplBodiesForIntegratorWith(JplScratch* scratch, double t0, double step, int count, const char* mask, double* rows,
                               int perturberSet) {
  if (!g_pJplEph || !g_pJplEph->IsOpen()) return -5;
  if (mask == nullptr || std::strlen(mask) < kBodyCount) return -2;
  if (count < 1) return 0;

  bool want[kBodyCount];
  for (int b = 0; b < kBodyCount; ++b) want[b] = mask[b] == '1';
  const bool earthMoon = want[kBodyEarth] || want[kBodyMoon];
  JplWant wanted[kJplSeriesCount] = {};
  for (int b = 0; b < kBodyCount; ++b)
    if (want[b] && b != kBodyEarth && b != kBodyMoon) wanted[kSeriesOfBody[b]] = JplWant::Position;
  // Both series are asked whenever either body is wanted, since each body's position is built from
  // both.
  if (earthMoon) wanted[kJplSeriesEarthMoonBary] = wanted[kJplSeriesMoon] = JplWant::Position;

  const double emrat = JplCurrentHeader().emrat;
  const bool asteroids = perturberSet >= 1 && perturberSet < kPerturberSetCount;
  double t = t0;
  // Times are reached by adding step again and again, not as t0 + i * step, and each row is
  // evaluated at exactly that sum.
  for (int i = 0; i < count; ++i, t += step) {
    // The span is [start, end), as for JplPosition.
    if (!(t >= g_dJplStart && t < g_dJplEnd)) return -1;
    double state[kJplSeriesCount][6];
    // The rows hold positions only.
    const int r = scratch ? JplStateWith(*scratch, t, wanted, state, false) : JplState(t, wanted, state, false);
    if (r != 0) return -1;
    const double* sun = state[kJplSeriesSun];
    // The row offset is formed in long rather than int.
    double* row = rows + static_cast<long>(i) * kPerturberRowCoordinates;
    for (int b = 0; b < kBodyCount; ++b) {
      double* out = row + 3 * b;
      if (!want[b]) {
        std::fill(out, out + 3, 0.0);
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        const double moon = state[kJplSeriesMoon][c];
        const double emb = state[kJplSeriesEarthMoonBary][c];
        // With emrat 81, the Earth lies at emb - moon / 82 and the Moon at emb + moon * 81 / 82;
        // their difference is the geocentric Moon again.
        if (b == kBodyEarth)
          out[c] = emb - moon / (1.0 + emrat) - sun[c];
        else if (b == kBodyMoon)
          out[c] = emb + moon * emrat / (1.0 + emrat) - sun[c];
        else
          out[c] = state[kSeriesOfBody[b]][c] - sun[c];
      }
    }
    if (asteroids) FillAsteroidSlots(t, perturberSet, row);
  }
  return 0;
}
