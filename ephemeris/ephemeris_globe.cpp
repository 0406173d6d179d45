/*
 * Carries computed ephemeris rows to the Earth globe: each row's distance and equatorial direction
 * become a geocentric position vector that steps an Earth impact tracker, and the finished tracker
 * is then drawn on a globe whose markers, clone data and path are all reset first. A separate
 * check words why the planetary file cannot cover a requested period.
 */
#include "ephemeris/ephemeris_globe.h"

#include <cmath>

#include "astro/jpl_eph.h"
#include "astro/time_scales.h"
#include "engine/move_epoch.h"
#include "platform/numbers.h"

namespace {

std::string DateText(double jd) {
  double y, m, d;
  JdToCalendar(jd, y, m, d);
  return FormatC("%d/%d/%d", static_cast<int>(y), static_cast<int>(m), static_cast<int>(d));
}

}  // namespace

void FeedEarthTracker(const EphemerisRow* rows, long count, ImpactTracker& earth) {
  earth.m_nBody = kBodyEarth;
  // The loop stops at the first row that registers a hit, so rows after an impact never reach the
  // tracker.
  for (long k = 0; k < count && !earth.m_bHit; ++k) {
    const EphemerisRow& r = rows[k];
    const double cd = std::cos(r.m_dDecRad);
    // Spherical to rectangular with Delta as the radius: x = Δ cosδ cosα, y = Δ cosδ sinα, z = Δ
    // sinδ, in AU.
    const double rel[3] = {r.m_dDeltaAu * cd * std::cos(r.m_dRaRad), r.m_dDeltaAu * cd * std::sin(r.m_dRaRad),
                           r.m_dDeltaAu * std::sin(r.m_dDecRad)};
    earth.Step(r.m_dJdTT, r.m_dDeltaAu, rel);
  }
  earth.FinishRun();
}

void ShowEarthApproach(const ImpactTracker& earth, const DisplayOrbit& orbit) {
  GlobeSink* globe = ToolSinks().OpenGlobe();
  if (!globe) return;
  globe->SetBody(kBodyEarth);
  globe->SetOrbitElements(orbit.Elements());
  globe->SetSubEarth(GlobeMark::Hidden, 0.0, 0.0);
  globe->SetMarker(GlobeMark::Hidden, 0.0, 0.0, 0, "");
  globe->ClearCloneImpacts();
  globe->ClearCloneTracks();
  globe->SetSubCaption("");
  globe->SetCaption(orbit.m_strName);
  globe->ClearPath();
  ShowTrackerOnGlobe(*globe, earth);
  globe->ShowGlobe();
}

std::string PlanetaryFileRefusal(double fromJd, double toJd, const std::string& what) {
  // An empty span (end not after start) is refused like a closed file.
  if (!g_pJplEph || !g_pJplEph->IsOpen() || !(g_dJplEnd > g_dJplStart))
    return "惑星暦ファイルが開かれていないため、太陽と月の位置が求められず、" + what + "を作成できません。"
           "惑星暦ファイルを設定してください。";
  if (fromJd < g_dJplStart || toJd > g_dJplEnd)
    return "期間が惑星暦ファイルの範囲(" + DateText(g_dJplStart) + "～" + DateText(g_dJplEnd) + ")を外れているため、" +
           what + "を作成できません。";
  // An empty string means the period lies inside the file.
  return {};
}
