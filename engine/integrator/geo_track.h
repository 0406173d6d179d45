#pragma once
// The geocentric track the engine's runs record for the orbit diagram.
#include <cmath>
#include <cstdint>

// Recording radius of every track buffer, AU (the orbit diagram's range).
extern double g_dGeoTrackRadius;
// The seven recording radii of the orbit diagram's range box, AU.
inline constexpr double kGeoTrackRadii[7] = {0.05, 0.1, 0.2, 0.5, 1, 2, 5};
// 1 while the orbit diagram's "軌跡を残す(&K)" keeps the track across improvement iterations.
extern int g_bKeepGeoTrack;

// Geocentric path points recorded while the engine integrates: at most 40000,
// thinned by halves (with a doubled stride) beyond. Points outside
// g_dGeoTrackRadius are passed over.
class GeoTrackBuffer {
public:
  static constexpr int kInitialCapacity = 4096;
  static constexpr int kMaxPoints = 40000;

  GeoTrackBuffer() = default;
  ~GeoTrackBuffer();
  GeoTrackBuffer(const GeoTrackBuffer&) = delete;
  GeoTrackBuffer& operator=(const GeoTrackBuffer&) = delete;

  // The shared buffer of the orbit-determination engine.
  static GeoTrackBuffer& Instance();

  // Records the point (t JD TT, geocentric position AU, J2000 equatorial) or passes it over.
  void Append(double t, const double pos[3]);
  // Frees the points; the segment number stays.
  void Reset();
  // Drops the points farther from the Earth than radius (AU), keeping the order of the others.
  void RemoveBeyond(double radius);
  // Largest |x|, |y| or |z| of the recorded points; 0 when empty.
  double MaxAbsCoordinate() const;
  // 0 when empty (outputs untouched), else 1 with the smallest and largest time.
  int TimeRange(double& first, double& last) const;
  // Whether point i (>= 1) continues the path of point i - 1: the same
  // segment, and less than 10 days times the stride apart (each halving of
  // the record doubles the spacing of its points; a longer gap is time the
  // object spent outside the radius).
  bool Joined(int i) const {
    return m_pSegments[i] == m_pSegments[i - 1] && std::fabs(m_pTimes[i] - m_pTimes[i - 1]) < 10.0 * m_nStride;
  }

  double (*m_pPositions)[3] = nullptr;  // geocentric positions, AU, J2000 equatorial
  double* m_pTimes = nullptr;           // JD TT
  int32_t* m_pSegments = nullptr;       // segment number of each point
  int32_t m_nCount = 0;
  int32_t m_nCapacity = 0;
  int32_t m_nStride = 1;                // only every m_nStride-th accepted point is recorded
  int32_t m_nSkip = 0;                  // accepted points passed over since the last recorded one
  int32_t m_nSegment = 0;               // segment number of the next recorded point
  // Advanced by every change of the points, so that what readers derive from
  // them goes stale even when a new run records as many points as the last.
  uint32_t m_nVersion = 0;
};
