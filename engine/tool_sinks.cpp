#include "engine/tool_sinks.h"

#include "astro/time_scales.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// ---- tool windows ----

namespace {

ToolWindowSinks* g_pToolSinks = nullptr;

HeadlessToolSinks& DefaultToolSinks() {
  static HeadlessToolSinks sinks;
  return sinks;
}

std::string TrimBlanks(const std::string& text) {
  const size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const size_t e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

}  // namespace

ToolWindowSinks& ToolSinks() { return g_pToolSinks ? *g_pToolSinks : DefaultToolSinks(); }

void SetToolSinks(ToolWindowSinks* sinks) { g_pToolSinks = sinks; }

void HeadlessGlobe::SetBody(int body) {
  if (body < 0 || body > 9 || body == m_nBody) return;
  m_nBody = body;
}

void HeadlessGlobe::SetOrbitElements(const OrbitElements& orbit) { m_orbit = orbit; }

void HeadlessGlobe::ClearCloneTracks() {
  m_cloneClosest.clear();
  m_cloneTracks.clear();
}

void HeadlessGlobe::AddTrackPoint(double latDeg, double lonDeg, double distKm, double jd) {
  const PathPoint p{latDeg, lonDeg, distKm, jd};
  auto at = std::upper_bound(m_path.begin(), m_path.end(), jd,
                             [](double t, const PathPoint& q) { return t < q.jd; });
  m_path.insert(at, p);
}

void HeadlessGlobe::SetCaption(const std::string& text) { m_strCaption = TrimBlanks(text); }

void HeadlessGlobe::SetMarker(GlobeMark mark, double latDeg, double lonDeg, uint32_t colour, const std::string& text) {
  m_bMarker = static_cast<int>(mark);
  m_dMarkerLat = latDeg;
  m_dMarkerLon = lonDeg;
  m_crMarker = colour;
  m_strMarker = text;
}

void HeadlessGlobe::SetSubSolar(GlobeMark mark, double latDeg, double lonDeg) {
  m_bSubSolar = static_cast<int>(mark);
  m_dSubSolarLat = latDeg;
  m_dSubSolarLon = lonDeg;
}

void HeadlessGlobe::SetApex(GlobeMark mark, double latDeg, double lonDeg) {
  m_bApex = static_cast<int>(mark);
  m_dApexLat = latDeg;
  m_dApexLon = lonDeg;
}

void HeadlessGlobe::SetSubEarth(GlobeMark mark, double latDeg, double lonDeg) {
  m_bSubEarth = static_cast<int>(mark);
  m_dSubEarthLat = latDeg;
  m_dSubEarthLon = lonDeg;
}

void HeadlessGlobe::AddCloneImpact(double latDeg, double lonDeg) { m_cloneImpacts.push_back({latDeg, lonDeg, 0, 0}); }

void HeadlessGlobe::AddCloneClosest(double latDeg, double lonDeg, double distKm) {
  m_cloneClosest.push_back({latDeg, lonDeg, distKm, 0});
}

void HeadlessGlobe::ResetContents() {
  const bool shown = m_bShown;
  const int body = m_nBody;
  *this = HeadlessGlobe();
  m_bShown = shown;
  m_nBody = body;
}

void HeadlessOrbitDiagram::ShowOrbit(const DisplayOrbit& orbit, const std::string& altTitle,
                                     const std::vector<double>& obsTimes, bool bDrawArc) {
  m_orbit = orbit;
  m_strAltTitle = altTitle;
  m_obsTimes = obsTimes;
  m_bDrawArc = bDrawArc;
  m_dImpactJd = 0;
  ++m_nShown;
}

void HeadlessOrbitDiagram::ResetContents() {
  m_orbit = DisplayOrbit();
  m_strAltTitle.clear();
  m_obsTimes.clear();
  m_bDrawArc = false;
  m_dImpactJd = 0;
}

namespace {

void Record(HeadlessHandOver& got, const OrbitElements& orbit, const std::string& name, double h, double gk,
            int bAsteroid) {
  got.m_orbit = orbit;
  got.m_strName = name;
  got.m_dH = h;
  got.m_dGK = gk;
  got.m_bAsteroid = bAsteroid;
  ++got.m_nShown;
}

}  // namespace

void HeadlessMagCurve::SetObject(const OrbitElements& orbit, const std::string& name, double h, double gk,
                                 int bAsteroid) {
  Record(m_got, orbit, name, h, gk, bAsteroid);
}

void HeadlessVisibilityChart::SetStartDate(double jd) {
  if (jd > 0) m_got.m_dStartJd = jd;
}

void HeadlessVisibilityChart::SetObject(const OrbitElements& orbit, const std::string& name, double h, double gk,
                                        int bAsteroid) {
  Record(m_got, orbit, name, h, gk, bAsteroid);
}

void HeadlessSearchRange::SetObject(const std::string& name, const OrbitElements& orbit, double H, double K) {
  Record(m_got, orbit, name, H, K, H == 0 ? 1 : 0);
}

SearchRangeFamily MakeSearchRangeFamily(const std::string& name, const VaisalaCandidate* family, int count, int best,
                                        double lastObsTT) {
  SearchRangeFamily f;
  f.m_strName = TrimBlanks(name);
  const int n = std::clamp(count, 0, SearchRangeFamily::kMaxFamily);
  if (family) f.m_family.assign(family, family + n);
  f.m_nBest = (best >= 0 && best < n) ? best : 0;
  f.m_bValid = n > 0 ? 1 : 0;
  if (lastObsTT > 0) {
    double y, m, d;
    JdToCalendar(lastObsTT + 1.0, y, m, d);
    f.m_nYear = static_cast<int>(y);
    f.m_nMonth = static_cast<int>(m);
    f.m_nDay = static_cast<int>(d);
  }
  return f;
}
