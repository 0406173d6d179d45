#include "engine/short_arc.h"

#include <algorithm>

#include "data/observation_record.h"
#include "engine/integrator/observation_list.h"
#include "platform/numbers.h"

namespace {
// An arc shorter than this barely fixes the object's distance (the NEOCP
// scan ranges such arcs instead of trusting their covariance).
constexpr double kShortArcDays = 0.5;
}  // namespace

bool ArcReach::Short() const { return used > 0 && last - first < kShortArcDays && reach > last - first; }

ArcReach MeasureArcReach(const ObservationList* observations, double readTt) {
  ArcReach a;
  for (int i = 0; observations && observations->m_pOrbObs && i < observations->m_nObsCount; ++i) {
    const ObservationRecord& o = observations->m_pOrbObs[i];
    if (!UsableInFit(o) || o.m_dJdUtc == -1.0) continue;
    a.first = a.used == 0 ? o.m_dJdTt : std::min(a.first, o.m_dJdTt);
    a.last = a.used == 0 ? o.m_dJdTt : std::max(a.last, o.m_dJdTt);
    ++a.used;
  }
  a.reach = readTt > a.last ? readTt - a.last : (readTt < a.first ? a.first - readTt : 0.0);
  return a;
}

// The residuals of a few observations over minutes or hours are tiny and
// the linear spread around the solution follows them, while orbits at
// quite other distances fit the arc as well.
std::string ShortArcWarning(const ArcReach& arc, const char* subject, const char* spread) {
  return FormatC("※%sは信用できません: %d個の観測・%.0f分の弧だけで決めた軌道の%.1f時間先です。\r\n", subject, arc.used,
                 (arc.last - arc.first) * 1440.0, arc.reach * 24.0) +
         "  半日に満たない弧では天体までの距離がよく決まらず、観測に合う軌道の範囲は\r\n"
         "  共分散(解の近くを直線とみなした広がり)よりはるかに広く、曲がっています。\r\n" +
         (spread ? std::string(spread) : std::string()) +
         "  NEOCPの一括走査(距離走査)で広がりを確かめるか、観測を増やしてください。\r\n";
}
