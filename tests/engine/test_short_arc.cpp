#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "data/observation_record.h"
#include "engine/integrator/observation_list.h"
#include "engine/short_arc.h"

namespace {

constexpr double kT0 = 2460000.0;

// Half a day of arc is the edge: a shorter arc read further away than it is
// long is untrusted; the comparisons are strict on both sides. Times are
// exact in binary so that the edges are the edges.
TEST(ShortArc, HalfADayAndTheArcsOwnLengthAreTheEdges) {
  const struct {
    const char* name;
    int used;
    double arc, reach;
    bool untrusted;
  } cases[] = {
      {"an hour read two hours on", 5, 1.0 / 16, 2.0 / 16, true},
      {"a single observation read a minute on", 1, 0.0, 1.0 / 1024, true},
      {"a single observation read on the spot", 1, 0.0, 0.0, false},
      {"no observation", 0, 0.0, 5.0, false},
      {"just under half a day, a day on", 4, 0.5 - 1.0 / 1024, 1.0, true},
      {"exactly half a day is no short arc", 4, 0.5, 1.0, false},
      {"reach equal to the arc", 3, 0.25, 0.25, false},
      {"reach just over the arc", 3, 0.25, 0.25 + 1.0 / 1024, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ArcReach a;
    a.used = c.used;
    a.first = kT0;
    a.last = kT0 + c.arc;
    a.reach = c.reach;
    EXPECT_EQ(a.Short(), c.untrusted);
  }
}

struct Obs {
  double tt;
  bool rejected, unknownStation;
};

ArcReach Measure(const std::vector<Obs>& list, double readTt) {
  std::vector<ObservationRecord> records(list.size() + 1);
  for (size_t i = 0; i < list.size(); ++i) {
    records[i] = {};
    records[i].m_dJdTt = list[i].tt;
    records[i].m_dJdUtc = list[i].tt == -1.0 ? -1.0 : list[i].tt - 69.184 / 86400.0;
    records[i].m_bRejected = list[i].rejected ? 1 : 0;
    records[i].m_nUnknownStation = list[i].unknownStation ? 1 : 0;
  }
  records.back() = {};
  records.back().m_dJdUtc = -1.0;
  ObservationList observations;
  observations.m_pOrbObs = records.data();
  observations.m_nObsCount = static_cast<int>(list.size());
  return MeasureArcReach(&observations, readTt);
}

// The arc spans the used observations in whatever order they come; rejected
// lines, lines without a station place and lines without a time are not part
// of it, and the reach counts from the nearer end, 0 inside.
TEST(ShortArc, ArcOfTheUsedObservationsAndReachFromItsNearerEnd) {
  std::vector<Obs> list = {{kT0 + 0.125, false, false},
                           {kT0 + 3.0, true, false},  // rejected
                           {kT0 + 0.25, false, false},
                           {kT0 - 2.0, false, true},  // unknown station
                           {-1.0, false, false},      // no time
                           {kT0 + 0.375, false, false}};
  const struct {
    double read, reach;
  } reads[] = {{kT0 + 1.375, 1.0}, {kT0 - 0.875, 1.0}, {kT0 + 0.25, 0.0}, {kT0 + 0.375, 0.0}, {kT0 + 0.125, 0.0}};
  for (int reversed = 0; reversed < 2; ++reversed) {
    if (reversed) {
      std::reverse(list.begin(), list.end());
    }
    for (const auto& r : reads) {
      SCOPED_TRACE(testing::Message() << (reversed ? "reversed, " : "") << "read at " << r.read - kT0);
      const ArcReach a = Measure(list, r.read);
      EXPECT_EQ(a.used, 3);
      EXPECT_EQ(a.first, kT0 + 0.125);
      EXPECT_EQ(a.last, kT0 + 0.375);
      EXPECT_EQ(a.reach, r.reach);
    }
  }
  EXPECT_TRUE(Measure(list, kT0 + 1.375).Short());
  EXPECT_FALSE(Measure(list, kT0 + 0.5).Short());

  const ArcReach none = Measure({{kT0, true, false}}, kT0 + 10.0);
  EXPECT_EQ(none.used, 0);
  EXPECT_FALSE(none.Short());
  EXPECT_EQ(MeasureArcReach(nullptr, kT0).used, 0);
}

// The warning gives the arc in whole minutes and the reach in hours; an arc
// of 700.48 minutes shows 700 and not 701, ten days are 240 hours.
TEST(ShortArc, WarningNamesTheArcInMinutesAndTheReachInHours) {
  ArcReach a;
  a.used = 7;
  a.first = kT0;
  a.last = kT0 + 700.48 / 1440.0;
  a.reach = 10.0;
  const std::string text = ShortArcWarning(a, "この確率", "  幅は狭く出ます。\r\n");
  EXPECT_EQ(text.rfind("※この確率は信用できません: 7個の観測・700分の弧だけで決めた軌道の240.0時間先です。\r\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("曲がっています。\r\n  幅は狭く出ます。\r\n  NEOCPの一括走査"), std::string::npos) << text;

  a.last = kT0 + 0.0625;
  a.reach = 0.1875;
  const std::string plain = ShortArcWarning(a, "この衝突時刻・場所", nullptr);
  EXPECT_EQ(plain.rfind("※この衝突時刻・場所は信用できません: 7個の観測・90分の弧だけで決めた軌道の4.5時間先です。\r\n", 0), 0u)
      << plain;
  EXPECT_NE(plain.find("曲がっています。\r\n  NEOCPの一括走査"), std::string::npos) << plain;
}

}  // namespace
