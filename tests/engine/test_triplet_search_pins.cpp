// The automatic triplet search on exact two-body observations of a
// main-belt orbit, for which nearly every triplet tried gives the orbit
// back: the attempt number L then takes the (L+1)-th triplet the search
// accepts, so the picks of successive attempts spell out the search's own
// order: the spacings counted back from the end of the arc with their
// tolerance and cursor, the cap on their determinations, the fractions of
// the sequence, the representatives of the exhaustive search, the night
// pairs and the reuse of a candidate, with the numbers its log lines and
// progress texts print. An object near the Earth, for which the general
// method's own iteration fails, takes the roots of the distance equation;
// apparitions years apart, the night ends within a year; and the bounds of
// an acceptable orbit are met on either side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "determination/determination_host.h"
#include "determination/view_fit_run.h"
#include "engine/triplet_search.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"
#include "tests/engine/test_preliminary_sky.h"

namespace {

// Near opposition through the arcs below: the general method finds this
// orbit from three of its observations 25 and 75 days apart as well as from
// three of a night; a few triplets of two nearly equal gaps of a day or so
// give it none (the tests below say where they meet one).
const SkyOrbit kBelt{2460050.5, 2.1, 0.12, 0.0, 154.0, 8.0};
constexpr double kT0 = 2460000.5;

class ProgressView : public CDetermination {
public:
  void ShowCalcLogProgress(const char* text) override {
    if (text) m_texts.push_back(text);
  }
  std::vector<std::string> m_texts;
};

class TripletSearchPins : public ::testing::Test {
protected:
  // Observations of the orbit at kT0 + days.
  void Load(const std::vector<double>& days) {
    std::vector<double> times;
    for (double d : days) times.push_back(kT0 + d);
    LoadSkyObservations(m_view, kBelt, times);
  }
  int Search(int limit, std::string& log, bool* nightPair = nullptr) {
    m_view.m_texts.clear();
    log.clear();
    return SelectTripletAndDetermine(ViewFitRun(m_view).Run(), log, limit, nightPair);
  }
  // The picks, days from kT0 rounded to 1e-6 (the times are given to four
  // decimals at most).
  std::vector<double> PickedDays() const {
    std::vector<double> days;
    const DetClass* det = m_view.m_pDetClass;
    for (int i = 0; i < det->m_nObsCount; ++i)
      if (det->m_pOrbObs[i].m_bPicked) days.push_back(std::round((det->m_pOrbObs[i].m_dJdTt - kT0) * 1e6) / 1e6);
    return days;
  }

  // The first attempt whose orbit came from the exhaustive search (its log
  // in log), -1 when none up to maxLimit.
  int FirstExhaustiveAttempt(int maxLimit, std::string& log) {
    for (int limit = 0; limit <= maxLimit; ++limit)
      if (Search(limit, log) == 0 && log.rfind("3点は総当たり探索で決定", 0) == 0) return limit;
    return -1;
  }

  HeadlessUiServices m_ui;
  ScopedUi m_scopedUi{m_ui};
  ProgressView m_view;
};

// One observation a day for 100 days. Spacing 32 (tolerance 32/3 days)
// from day 100: 68 and 36; the cursor moves back 16 days and takes the last
// observation before it (day 83, not 84), then 66; from 49 on no first pick
// lies within reach. Spacing 21 (cursor steps of 10.5) gives six triplets,
// spacing 14 three, and the twelfth determination ends the phase. Then the
// fractions 1/2, 1/4 and 3/4 of the 100 intervals, the exhaustive search
// over the one cluster (its middle, first and last member) and at last the
// reuse of the sixteenth candidate.
TEST_F(TripletSearchPins, AttemptsFollowTheSpacingsTheFractionsAndTheExhaustiveSearchInTheirOrder) {
  std::vector<double> days;
  for (int d = 0; d <= 100; ++d) days.push_back(d);
  Load(days);
  const std::vector<std::vector<double>> expected = {
      {36, 68, 100}, {19, 51, 83}, {2, 34, 66},                                                 // 32 days
      {58, 79, 100}, {47, 68, 89}, {36, 57, 78}, {25, 46, 67}, {14, 35, 56}, {3, 24, 45},       // 21 days
      {72, 86, 100}, {64, 78, 92}, {56, 70, 84},                                                // 14 days
      {0, 50, 100},  {0, 25, 100}, {0, 75, 100},                                                // fractions
      {0, 50, 100},                                                                             // exhaustive
      {0, 50, 100},                                                                             // reuse
  };
  for (int limit = 0; limit < static_cast<int>(expected.size()); ++limit) {
    SCOPED_TRACE(limit);
    std::string log;
    ASSERT_EQ(Search(limit, log), 0) << log;
    EXPECT_EQ(PickedDays(), expected[limit]) << log;
    if (limit == 15) {
      EXPECT_EQ(log.rfind("3点は総当たり探索で決定(かたまり3個から1通り目)\r\n暫定軌道決定: ", 0), 0u) << log;
    }
    if (limit == 16) {
      EXPECT_EQ(log.rfind("新しい3点の組が尽きたため、候補16組のうち16番目を再度使用(近傍の平均残差 0.0\")\r\n", 0), 0u)
          << log;
    }
  }
}

// Four observations: the first triplet of the spacing s is (first, the one
// of the pair nearest t3 - s, last). The pair lies 0.01 and 0.07 day before
// t3 - s: a spacing a tenth of a day longer would take the earlier one. The
// tolerance s/3 of spacing 32 lets a first pick 10.6 days from its target
// in, and keeps one 10.72 days away out: the fraction phase then takes the
// pair's earlier member.
TEST_F(TripletSearchPins, EachSpacingTakesThePickNearestItsOwnDistanceWithinAThird) {
  struct Case {
    const char* name;
    std::vector<double> days;
    std::vector<double> picks;
  };
  const Case cases[] = {
      {"32 days", {36, 67.93, 67.99, 100}, {36, 67.99, 100}},
      {"21 days", {58, 78.93, 78.99, 100}, {58, 78.99, 100}},
      {"14 days", {72, 85.93, 85.99, 100}, {72, 85.99, 100}},
      {"7 days", {86, 92.93, 92.99, 100}, {86, 92.99, 100}},
      {"3 days", {94, 96.93, 96.99, 100}, {94, 96.99, 100}},
      {"first pick just within 32/3 days", {25.39, 67.93, 67.99, 100}, {25.39, 67.99, 100}},
      {"first pick just beyond 32/3 days", {25.27, 67.93, 67.99, 100}, {25.27, 67.93, 100}},
      // The nearest first pick is the first observation, another within reach farther away.
      {"nearest is the first observation", {36, 40, 67.93, 67.99, 100}, {36, 67.99, 100}},
      // 78 and 80 both a day from day 79: the later one. (For spacing 32
      // days, 58 and 78 are both 10 days from day 68, and the later one
      // leaves no first pick in reach.)
      {"equal distances", {58, 78, 80, 100}, {58, 80, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.days);
    std::string log;
    ASSERT_EQ(Search(0, log), 0) << log;
    EXPECT_EQ(PickedDays(), c.picks) << log;
  }
}

// 25 single-observation nights two days apart: 25 clusters, of which the
// exhaustive search keeps 24, representative k being cluster
// trunc(24 k / 23 + 0.5): cluster 12 (day 24) is the one dropped. The
// widest smaller gap is then 22 days, met at (0, 22, 44), (0, 22, 46) and
// (0, 22, 48) before any other triplet. Of the 2024 triplets the search
// tries 250; the next attempt reuses a candidate, the 64th stored.
TEST_F(TripletSearchPins, TheExhaustiveSearchKeepsTwentyFourRepresentativesAndTriesTwoHundredFiftyTriplets) {
  std::vector<double> days;
  for (int d = 0; d <= 48; d += 2) days.push_back(d);
  Load(days);
  std::string log;
  const int first = FirstExhaustiveAttempt(30, log);
  ASSERT_GE(first, 0);
  EXPECT_EQ(log.rfind("3点は総当たり探索で決定(かたまり24個から1通り目)\r\n", 0), 0u) << log;
  EXPECT_EQ(PickedDays(), (std::vector<double>{0, 22, 44}));
  // Equal keys keep the order a < b < c: the same pair with the last two nights.
  ASSERT_EQ(Search(first + 1, log), 0);
  EXPECT_EQ(PickedDays(), (std::vector<double>{0, 22, 46}));
  ASSERT_EQ(Search(first + 2, log), 0);
  EXPECT_EQ(PickedDays(), (std::vector<double>{0, 22, 48}));
  ASSERT_EQ(Search(first + 249, log), 0);
  EXPECT_EQ(log.rfind("3点は総当たり探索で決定(かたまり24個から250通り目)\r\n", 0), 0u) << log;
  ASSERT_EQ(Search(first + 250, log), 0);
  EXPECT_EQ(log.rfind("新しい3点の組が尽きたため、候補64組のうち64番目を再度使用", 0), 0u) << log;
}

// Triplets with a gap of more than 100 days come after all others: of
// four nights 0, 50, 100 and 200 days the widest smaller gap is (0, 100,
// 200)'s 100 days; 50 days more on the last two, it is lowered below
// (0, 50, 100.05)'s 50, and the lowered ones follow in the order of their
// keys. Nights 0, 50, 100.0625 and 150.0625 give four triplets of 50 days:
// the two with a first or a second gap of 100.0625 days go last.
TEST_F(TripletSearchPins, TheExhaustiveSearchTriesGapsOfMoreThanAHundredDaysLast) {
  struct Case {
    std::vector<double> days;
    std::vector<std::vector<double>> picks;  // of the exhaustive search's first attempts
  };
  const Case cases[] = {
      {{0, 50, 100, 200}, {{0, 100, 200}, {0, 50, 100}, {50, 100, 200}, {0, 50, 200}}},
      {{0, 50, 100.05, 200.1}, {{0, 50, 100.05}, {0, 100.05, 200.1}, {50, 100.05, 200.1}, {0, 50, 200.1}}},
      {{0, 50, 100.0625, 150.0625}, {{0, 50, 100.0625}, {50, 100.0625, 150.0625}, {0, 50, 150.0625}, {0, 100.0625, 150.0625}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days.back());
    Load(c.days);
    std::string log;
    const int first = FirstExhaustiveAttempt(10, log);
    ASSERT_GE(first, 0);
    for (size_t k = 0; k < c.picks.size(); ++k) {
      ASSERT_EQ(Search(first + static_cast<int>(k), log), 0) << log;
      EXPECT_EQ(log.rfind(FormatC("3点は総当たり探索で決定(かたまり4個から%d通り目)", static_cast<int>(k + 1)), 0), 0u) << log;
      EXPECT_EQ(PickedDays(), c.picks[k]) << log;
    }
  }
}

// Representatives are sorted by time keeping their order: a cluster of two
// observations made at the same instant (indices 0 and 1) and one 0.3 day
// later gives its middle member, index 1, before its first, index 0, so
// that of the two triplets with the widest smaller gap, 5 days to the nights
// 5 and 10 days later, index 1's comes first.
TEST_F(TripletSearchPins, RepresentativesOfTheSameInstantKeepTheirOrder) {
  Load({0, 0, 0.3, 5, 10});
  std::string log;
  const int first = FirstExhaustiveAttempt(10, log);
  ASSERT_GE(first, 0);
  EXPECT_EQ(log.rfind("3点は総当たり探索で決定(かたまり5個から1通り目)", 0), 0u) << log;
  std::vector<int> picked;
  for (int i = 0; i < m_view.m_pDetClass->m_nObsCount; ++i)
    if (m_view.m_pDetClass->m_pOrbObs[i].m_bPicked) picked.push_back(i);
  EXPECT_EQ(picked, (std::vector<int>{1, 3, 4}));
}

// Five nights five days apart, two observations each: a cluster takes in
// observations up to a day apart, and a cluster spread over more than 0.2
// day gives its first and last member besides its middle one (here the
// first again).
TEST_F(TripletSearchPins, AClusterJoinsObservationsUpToADayApartAndSpreadOverAFifthOfADayGivesThree) {
  struct Case {
    double second;  // the second observation of each night, days after the first
    const char* line;
  };
  const Case cases[] = {
      {1.05, "3点は総当たり探索で決定(かたまり10個から1通り目)"},
      {0.25, "3点は総当たり探索で決定(かたまり15個から1通り目)"},
      {0.15, "3点は総当たり探索で決定(かたまり5個から1通り目)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    std::vector<double> days;
    for (int night = 0; night < 5; ++night) days.insert(days.end(), {5.0 * night, 5.0 * night + c.second});
    Load(days);
    std::string log;
    ASSERT_GE(FirstExhaustiveAttempt(30, log), 0);
    EXPECT_EQ(log.rfind(c.line, 0), 0u) << log;
  }
}

// Three nights three days apart, then single nights 45 days apart: no
// spacing finds a first pick across those gaps, and each of their nights
// takes one step of every spacing's cursor. With 39 of them the 3-day
// spacing's fortieth step reaches the first three nights; with 40 it
// takes no forty-first, and the exhaustive search finds the orbit.
TEST_F(TripletSearchPins, ASpacingsCursorTakesFortySteps) {
  struct Case {
    int laterNights;
    std::vector<double> picks;
    const char* line;  // how the log begins
  };
  const Case cases[] = {
      {39, {0, 3, 6}, "暫定軌道決定: "},
      {40, {141, 231, 321}, "3点は総当たり探索で決定(かたまり24個から1通り目)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.laterNights);
    std::vector<double> days = {0, 3, 6};
    for (int k = 0; k < c.laterNights; ++k) days.push_back(51 + 45 * k);
    Load(days);
    std::string log;
    ASSERT_EQ(Search(0, log), 0) << log;
    EXPECT_EQ(PickedDays(), c.picks) << log;
    EXPECT_EQ(log.rfind(c.line, 0), 0u) << log;
  }
}

// The cursor moves back by half a spacing but at least two days: after
// (3, 6, 9) the 3-day spacing's next third pick is day 6.95, 2.05 days
// back. No wider spacing finds a first pick on nine days.
TEST_F(TripletSearchPins, TheThreeDaySpacingsCursorStepsBackTwoDays) {
  Load({0, 3, 3.95, 6, 6.95, 9});
  const std::vector<std::vector<double>> expected = {{3, 6, 9}, {0, 3.95, 6.95}};
  for (int limit = 0; limit < 2; ++limit) {
    std::string log;
    ASSERT_EQ(Search(limit, log), 0) << log;
    EXPECT_EQ(PickedDays(), expected[limit]) << log;
  }
}

// The narrow-spacing text is shown at every step of the 3-day spacing's
// cursor while no candidate is stored, on an arc of more than 60 days: with
// the 39 later nights above, forty steps, the last of which finds the
// first three nights; with one night at day 60.05, two steps (none at
// day 60 or before). Days 0, 2.5 and 61 form no triplet of any spacing:
// the cursor steps to 61, 2.5 and 0 and then finds no third pick.
TEST_F(TripletSearchPins, TheNarrowSpacingTextIsShownAtEachThreeDayStepOfAnArcOverSixtyDaysWithoutCandidates) {
  struct Case {
    const char* name;
    std::vector<double> days;
    int shown;
  };
  std::vector<double> nights = {0, 3, 6};
  for (int k = 0; k < 39; ++k) nights.push_back(51 + 45 * k);
  const Case cases[] = {
      {"39 nights 45 days apart", nights, 40},
      {"arc of 60.05 days", {0, 3, 6, 60.05}, 2},
      {"arc of 60 days", {0, 3, 6, 60}, 0},
      {"arc of 59.95 days", {0, 3, 6, 59.95}, 0},
      {"no triplet of any spacing", {0, 2.5, 61}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.days);
    std::string log;
    Search(0, log);
    EXPECT_EQ(std::count(m_view.m_texts.begin(), m_view.m_texts.end(), "広い間隔の3点が作れないため、狭い間隔で探索中…"),
              c.shown)
        << log;
  }
}

// Five nights of two observations 0.1 day apart, 0.55 day from night to
// night: one cluster, whose fractions of 1/4 and 3/4 give the only orbits
// before the night pairs (its half and its first, middle and last
// observations, two nearly equal gaps of 1.3 and 1.4 days, give the general
// method none). The first and last observations of the nights are ten
// apart from a gap of half a day on; their widest triplet is that one
// again, which fails, and then (0, 1.4, 2.7). Without the night pairs
// the third attempt reuses a candidate.
TEST_F(TripletSearchPins, ConsecutiveNightsSplitAtHalfADayGiveTheirFirstAndLastObservations) {
  Load({0, 0.1, 0.65, 0.75, 1.3, 1.4, 1.95, 2.05, 2.6, 2.7});
  std::string log;
  bool nightPair = false;
  ASSERT_EQ(Search(1, log, &nightPair), 0) << log;
  EXPECT_FALSE(nightPair);
  EXPECT_EQ(PickedDays(), (std::vector<double>{0, 1.95, 2.7})) << log;
  ASSERT_EQ(Search(2, log, &nightPair), 0) << log;
  EXPECT_TRUE(nightPair);
  EXPECT_EQ(PickedDays(), (std::vector<double>{0, 1.4, 2.7})) << log;
  EXPECT_EQ(log.rfind("3点は夜ごとの最初と最後の観測から決定(10個から)\r\n暫定軌道決定: ", 0), 0u) << log;
  ASSERT_EQ(Search(2, log), 0) << log;
  EXPECT_EQ(log.rfind("新しい3点の組が尽きたため、候補2組のうち2番目を再度使用", 0), 0u) << log;
}

// The night pairs come after the exhaustive search while candidates are
// stored, on an arc whose observations follow each other within a day
// (a day exactly included), and only up to 24 first and last observations;
// when none is left to try, a candidate is reused. Four nights a day apart
// keep one candidate, (0, 2, 3), before them; nights 1.05 days apart, two
// observations 0.1 day apart each, keep eight. A night of three
// observations half a day apart gives its first and last only.
TEST_F(TripletSearchPins, NightPairsNeedConsecutiveNightsACandidateAndAtMostTwentyFourEnds) {
  auto nights = [](int count) {
    std::vector<double> days;
    for (int i = 0; i < count; ++i) days.insert(days.end(), {std::round(105.0 * i) / 100, std::round(105.0 * i + 10) / 100});
    return days;
  };
  struct Case {
    const char* name;
    std::vector<double> days;
    int limit;
    bool nightPair;
    std::vector<double> picks;  // empty: not checked
    const char* line;           // how the log begins
    bool asked = true;          // the caller asks for the night pairs
  };
  const Case cases[] = {
      {"four nights a day apart", {0, 1, 2, 3}, 1, true, {1, 2, 3}, "3点は夜ごとの最初と最後の観測から決定(4個から)\r\n"},
      {"four nights, the night pairs used up", {0, 1, 2, 3}, 2, false, {1, 2, 3},
       "新しい3点の組が尽きたため、候補2組のうち2番目を再度使用"},
      {"four nights, no night pairs asked for", {0, 1, 2, 3}, 1, false, {0, 2, 3},
       "新しい3点の組が尽きたため、候補1組のうち1番目を再度使用", false},
      {"three nights four days apart", {0, 4, 8}, 5, false, {0, 4, 8}, "新しい3点の組が尽きたため、候補5組のうち5番目を再度使用"},
      {"a night of observations half a day apart", {0, 0.5, 1, 1.75, 1.875, 2.75, 2.875}, 3, true, {0, 1, 2.75},
       "3点は夜ごとの最初と最後の観測から決定(6個から)\r\n"},
      {"the first night two days before the others", {0, 2, 3, 4, 5}, 8, false, {2, 3, 5},
       "新しい3点の組が尽きたため、候補8組のうち8番目を再度使用"},
      {"twelve nights", nights(12), 8, true, {0, 5.35, 11.55}, "3点は夜ごとの最初と最後の観測から決定(24個から)\r\n"},
      {"thirteen nights", nights(13), 9, false, {}, "新しい3点の組が尽きたため、候補9組のうち9番目を再度使用"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.days);
    std::string log;
    bool nightPair = !c.nightPair;
    ASSERT_EQ(Search(c.limit, log, c.asked ? &nightPair : nullptr), 0) << log;
    if (c.asked) {
      EXPECT_EQ(nightPair, c.nightPair);
    }
    if (!c.picks.empty()) {
      EXPECT_EQ(PickedDays(), c.picks) << log;
    }
    EXPECT_EQ(log.rfind(c.line, 0), 0u) << log;
  }
}

// Three observations leave no other to judge an orbit by: each candidate
// scores 9e9, and the log prints it when the candidate is reused. Four
// days apart, they are within the 3-day spacing's tolerance of exactly one
// day: that triplet, the three fractions and the one exhaustive triplet
// make five candidates.
TEST_F(TripletSearchPins, ThreeObservationsFourDaysApartMakeFiveCandidatesWithoutNeighboursScoringNineBillion) {
  Load({0, 4, 8});
  std::string log;
  ASSERT_EQ(Search(5, log), 0) << log;
  EXPECT_EQ(log.rfind("新しい3点の組が尽きたため、候補5組のうち5番目を再度使用(近傍の平均残差 9000000000.0\")\r\n", 0), 0u)
      << log;
}

// An object 0.03 AU from the observer, two days of observations: the
// general method's own iteration gives no triplet an orbit, the nearest
// root of the distance equation gives the first it tries (widest smaller
// gap first) the true one. Up to twelve observations are tried all; more,
// by the representatives of their nights (here one night: its first,
// middle and last). Three leave no other to tell roots apart, and an arc of
// more than 365.25 days is left to the search within apparitions.
TEST_F(TripletSearchPins, AnArcWithoutAnOrbitTriesTheNearestRootOfTheDistanceEquation) {
  const SkyOrbit nearEarth{2460000.5, 0.97, 0.15, 100.0, 54.0, 10.0};
  auto every = [](double step, int count) {
    std::vector<double> days;
    for (int i = 0; i < count; ++i) days.push_back(std::round(step * i * 100) / 100);
    return days;
  };
  struct Case {
    const char* name;
    std::vector<double> days;
    std::vector<double> picks;  // empty: none found
    const char* line;
  };
  const Case cases[] = {
      {"five observations", {0, 0.5, 1, 1.5, 2}, {0, 1, 2}, "3点は距離の方程式の1番目に近い根から決定(5観測から1通り目)"},
      {"four observations", {0, 0.5, 1.5, 2}, {0, 0.5, 1.5}, "3点は距離の方程式の1番目に近い根から決定(4観測から1通り目)"},
      {"three observations", {0, 1, 2}, {}, ""},
      {"twelve observations", every(0.15, 12), {0, 0.75, 1.5}, "3点は距離の方程式の1番目に近い根から決定(12観測から1通り目)"},
      {"thirteen observations", every(0.15, 13), {0, 0.9, 1.8}, "3点は距離の方程式の1番目に近い根から決定(3観測から1通り目)"},
      {"an arc of 365.25 days", {0, 0.5, 1, 1.5, 2, 365.25}, {0, 1, 2},
       "3点は距離の方程式の1番目に近い根から決定(6観測から1通り目)"},
      {"an arc of 365.255 days", {0, 0.5, 1, 1.5, 2, 365.255}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> times;
    for (double d : c.days) times.push_back(kT0 + d);
    LoadSkyObservations(m_view, nearEarth, times);
    std::string log;
    // No candidate is stored before: the night pairs, asked for, are not tried.
    bool nightPair = true;
    const int r = Search(0, log, &nightPair);
    EXPECT_FALSE(nightPair);
    EXPECT_EQ(PickedDays(), c.picks) << log;
    if (c.picks.empty()) {
      EXPECT_EQ(r, -1) << log;
      EXPECT_TRUE(log.empty()) << log;
      continue;
    }
    EXPECT_EQ(r, 0) << log;
    EXPECT_EQ(log.rfind(std::string(c.line) + "\r\n暫定軌道決定: ", 0), 0u) << log;
  }
}

// A point that never moves while the observer goes round the Sun has no
// orbit, by any root: its six observations (three nights, and three more
// ten weeks later) go through the exhaustive search over two clusters, over
// six nights, and then over each of the first three roots of the distance
// equation, 20 triplets each time.
TEST_F(TripletSearchPins, AnArcWithoutAnyOrbitTriesThreeRootsOfTheDistanceEquation) {
  const double days[] = {0, 1, 2, 70, 71, 72};
  const int n = 6;
  DetClass* det = m_view.m_pDetClass;
  std::free(det->m_pOrbObs);
  det->m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(n + 1, sizeof(ObservationRecord)));
  det->m_nObsCount = n;
  for (int i = 0; i < n; ++i) {
    ObservationRecord& o = det->m_pOrbObs[i];
    o.m_dJdTt = o.m_dJdUtc = kT0 + days[i];
    o.m_dRa = 1.0;
    o.m_dDec = 0.3;
    TestObserverSun(o.m_dJdTt, o.m_dSun);
  }
  det->m_pOrbObs[n].m_dJdUtc = -1.0;
  std::string log;
  EXPECT_EQ(Search(0, log), -1) << log;
  // Each time, a progress text before triplets 1, 9 and 17 and no other.
  for (const char* text : {"3観測の組み合わせを総当たりで探索中… 1/20", "3観測の組み合わせを総当たりで探索中… 9/20",
                           "3観測の組み合わせを総当たりで探索中… 17/20"}) {
    EXPECT_EQ(std::count(m_view.m_texts.begin(), m_view.m_texts.end(), text), 5) << text;
  }
  EXPECT_EQ(std::count_if(m_view.m_texts.begin(), m_view.m_texts.end(),
                          [](const std::string& t) { return t.rfind("3観測の組み合わせを総当たりで探索中… ", 0) == 0; }),
            15);
}

// One observation, and two short nights three days apart 800 days later:
// every night is one representative of the exhaustive search, whose only
// triplet spans the years and gives no orbit, and an arc of more than a
// year tries no other root. The first and last observations of the nights
// (five: the lone one once, the last night's middle one not) give the
// triplets within a year, widest smaller gap first. Two short nights
// exactly 365.25 days apart from first to last are within a year.
TEST_F(TripletSearchPins, AnArcOfApparitionsYearsApartTriesTheNightEndsWithinAYear) {
  struct Case {
    std::vector<double> days;
    std::vector<std::vector<double>> picks;  // of attempts 0, 1, ...
  };
  const Case cases[] = {
      {{0, 800, 800.15, 803, 803.05, 803.1}, {{800, 800.15, 803}, {800, 800.15, 803.1}}},
      {{0, 0.125, 365.125, 365.25, 800}, {{0, 0.125, 365.125}, {0, 0.125, 365.25}, {0, 365.125, 365.25}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.days.back());
    Load(c.days);
    for (int limit = 0; limit < static_cast<int>(c.picks.size()); ++limit) {
      std::string log;
      ASSERT_EQ(Search(limit, log), 0) << log;
      EXPECT_EQ(PickedDays(), c.picks[limit]) << log;
      EXPECT_EQ(log.rfind("3点は1年以内の夜ごとの最初と最後の観測から決定(5個から)\r\n暫定軌道決定: ", 0), 0u) << log;
    }
  }
}

// The bounds of an orbit the search accepts, each met just inside and just
// outside (or exactly): 0.00465 < q < 1000 AU, 0 <= e < 100, T > 0, for an
// ellipse 0 < a < 2000 AU, and in minor-planet form e < 1.
TEST_F(TripletSearchPins, AnOrbitIsAcceptedOnlyInsideItsBoundsOfPerihelionEccentricityTimeAndAxis) {
  Load({0, 4, 8});
  struct Case {
    double q, e, T;
    int asteroidForm;
    int accepted;
  };
  const Case cases[] = {
      {0.00465, 0.5, 2460000, 0, 0},   {0.004655, 0.5, 2460000, 0, 1},  // q
      {1000.0, 1.5, 2460000, 0, 0},    {999.95, 1.5, 2460000, 0, 1},    {1000.05, 1.5, 2460000, 0, 0},
      {1.0, 0.0, 2460000, 0, 1},       {1.0, 0.05, 2460000, 0, 1},      {1.0, -1e-9, 2460000, 0, 0},  // e
      {1.0, 100.0, 2460000, 0, 0},     {1.0, 99.95, 2460000, 0, 1},     {1.0, 100.05, 2460000, 0, 0},
      {1.0, 0.5, 0.0, 0, 0},           {1.0, 0.5, 0.05, 0, 1},                                       // T
      {0.005, 0.5, 2460000, 0, 1},                                                                  // a 0.01 AU
      {500.0, 0.75, 2460000, 0, 0},    {499.99, 0.75, 2460000, 0, 1},   {500.0125, 0.75, 2460000, 0, 0},  // a 2000
      {1.0, 1.0, 2460000, 0, 1},       {1.0, 1.05, 2460000, 0, 1},                                   // parabola, hyperbola
      {1.0, 1.05, 2460000, 1, 0},      {1.0, 1.0, 2460000, 1, 0},       {1.0, 0.99, 2460000, 1, 1},   // minor-planet form
      {1.0, 1.05, 2460000, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "q " << c.q << " e " << c.e << " T " << c.T << " form " << c.asteroidForm);
    ElementBlock& el = m_view.m_session.Context().m_state.m_el;
    el.m_dQ = c.q, el.m_dE = c.e, el.m_dT = c.T;
    m_view.m_session.Context().m_state.m_bAsteroid = c.asteroidForm;
    TripletCandidate candidates[kTripletCandidatesMax];
    int stored = 0, accepted = 0;
    EXPECT_EQ(ScoreTriplet(ViewFitRun(m_view).Run(), 0, 1, 2, 0, candidates, stored, accepted), c.accepted);
    EXPECT_EQ(accepted, c.accepted);
  }
}

}  // namespace
