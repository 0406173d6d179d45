/*
 * Records the geocentric path into three parallel heap arrays (positions, times, segment numbers)
 * held by one process-wide buffer. Append drops points outside g_dGeoTrackRadius, then keeps only
 * every m_nStride-th accepted point. It grows the arrays by doubling from 4096 up to 40000; once
 * full it halves the record and doubles the stride, so later points arrive at the thinned spacing.
 * RemoveBeyond and Reset shrink or clear the record, and every change advances m_nVersion.
 */
#include "engine/integrator/geo_track.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

double g_dGeoTrackRadius = 0.05;
int g_bKeepGeoTrack = 0;

GeoTrackBuffer::~GeoTrackBuffer() { Reset(); }

GeoTrackBuffer& GeoTrackBuffer::Instance() {
  static GeoTrackBuffer buffer;
  return buffer;
}

void GeoTrackBuffer::Append(double t, const double pos[3]) {
  // Called at every force evaluation: one comparison for a point outside the radius.
  if (pos[0] * pos[0] + pos[1] * pos[1] + pos[2] * pos[2] > g_dGeoTrackRadius * g_dGeoTrackRadius) return;
  // At stride 2 the first accepted point after a recorded one is skipped and the second is
  // recorded.
  if (m_nStride > 1) {
    if (++m_nSkip < m_nStride) return;
    m_nSkip = 0;
  }
  if (m_nCount >= m_nCapacity) {
    if (m_nCapacity >= kMaxPoints) {
      // Full: keep every second point, so the record stays spread over the whole run.
      int kept = 0;
      // Keeps indices 0, 2, 4 and so on, so 40000 points become 20000; the doubled stride makes
      // new points arrive at the same halved rate.
      for (int i = 0; i < m_nCount; i += 2, ++kept) {
        m_pPositions[kept][0] = m_pPositions[i][0];
        m_pPositions[kept][1] = m_pPositions[i][1];
        m_pPositions[kept][2] = m_pPositions[i][2];
        m_pTimes[kept] = m_pTimes[i];
        m_pSegments[kept] = m_pSegments[i];
      }
      m_nCount = kept;
      m_nStride *= 2;
      m_nSkip = 0;
    } else {
      // Growth runs 4096, 8192, 16384, 32768, then is capped at 40000.
      const int newCapacity = m_nCapacity == 0 ? kInitialCapacity : std::min(2 * m_nCapacity, kMaxPoints);
      void* p = std::realloc(m_pPositions, sizeof(double[3]) * newCapacity);
      // On a failed realloc the point is dropped and m_nCapacity keeps its old value, so the next
      // call tries again; any array already enlarged keeps its new block.
      if (!p) return;
      m_pPositions = static_cast<double(*)[3]>(p);
      p = std::realloc(m_pTimes, sizeof(double) * newCapacity);
      if (!p) return;
      m_pTimes = static_cast<double*>(p);
      p = std::realloc(m_pSegments, sizeof(int32_t) * newCapacity);
      if (!p) return;
      m_pSegments = static_cast<int32_t*>(p);
      m_nCapacity = newCapacity;
    }
  }
  m_pPositions[m_nCount][0] = pos[0];
  m_pPositions[m_nCount][1] = pos[1];
  m_pPositions[m_nCount][2] = pos[2];
  m_pTimes[m_nCount] = t;
  m_pSegments[m_nCount] = m_nSegment;
  ++m_nCount;
  ++m_nVersion;
}

void GeoTrackBuffer::Reset() {
  std::free(m_pPositions);
  std::free(m_pTimes);
  std::free(m_pSegments);
  m_pPositions = nullptr;
  m_pTimes = nullptr;
  m_pSegments = nullptr;
  m_nCount = 0;
  m_nCapacity = 0;
  m_nStride = 1;
  m_nSkip = 0;
  ++m_nVersion;
}

// Compacts in place, preserving order, and leaves the stride as it is.
void GeoTrackBuffer::RemoveBeyond(double radius) {
  const double r2 = radius * radius;
  int kept = 0;
  for (int i = 0; i < m_nCount; ++i) {
    const double* p = m_pPositions[i];
    if (p[0] * p[0] + p[1] * p[1] + p[2] * p[2] > r2) continue;
    if (kept != i) {
      m_pPositions[kept][0] = p[0];
      m_pPositions[kept][1] = p[1];
      m_pPositions[kept][2] = p[2];
      m_pTimes[kept] = m_pTimes[i];
      m_pSegments[kept] = m_pSegments[i];
    }
    ++kept;
  }
  m_nCount = kept;
  ++m_nVersion;
}

double GeoTrackBuffer::MaxAbsCoordinate() const {
  double m = 0.0;
  for (int i = 0; i < m_nCount; ++i)
    for (int c = 0; c < 3; ++c) m = std::max(m, std::fabs(m_pPositions[i][c]));
  return m;
}

int GeoTrackBuffer::TimeRange(double& first, double& last) const {
  if (m_nCount <= 0) return 0;
  // Takes the minimum and maximum over all points rather than the first and last.
  double lo = m_pTimes[0], hi = m_pTimes[0];
  for (int i = 1; i < m_nCount; ++i) {
    lo = std::min(lo, m_pTimes[i]);
    hi = std::max(hi, m_pTimes[i]);
  }
  first = lo;
  last = hi;
  return 1;
}
