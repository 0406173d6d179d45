// The move-epoch view without its window: the body list and its refill
// rule, the minor-planet form's q and T, the sample moved back six years,
// the refusals, the typed A1..A3 in the run, and 67P from its 2016 elements
// through the 2018 Jupiter approach against the MPC and Horizons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/frames.h"
#include "astro/jpl_eph.h"
#include "astro/time_scales.h"
#include "astro/two_body.h"
#include "engine/integrator/close_approach.h"
#include "determination/determination_host.h"
#include "engine/differential_correction.h"
#include "engine/engine_parts.h"
#include "engine/tool_sinks.h"
#include "ephemeris/move_epoch_model.h"
#include "platform/numbers.h"
#include "platform/text_util.h"
#include "platform/ui_services.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"

namespace {

class TestMoveEpochForm : public MoveEpochForm {
public:
  std::string Text(int id) override { return m_controls[id].m_strText; }
  void SetText(int id, const std::string& text) override { m_controls[id].m_strText = text; }
  int Selection(int id) override { return m_controls[id].m_nSelection; }
  int Checked(int id) override { return m_controls[id].m_nChecked; }
  void SetReadOnly(int id, bool readOnly) override { m_readOnly[id] = readOnly; }
  void SetItems(int id, const std::vector<std::string>& items, int selection) override {
    m_controls[id].m_items = items;
    m_controls[id].m_nSelection = selection;
  }
  EngineWindow* Window(int id) override { return &m_controls[id]; }
  CDetermination* Determination() override { return m_pDetermination; }

  void Set(std::initializer_list<std::pair<int, const char*>> fields) {
    for (const auto& [id, text] : fields) SetText(id, text);
  }
  std::map<int, HostControl> m_controls;
  std::map<int, bool> m_readOnly;
  CDetermination* m_pDetermination = nullptr;
};

TEST(MoveEpochRules, BodyListAndItsRefill) {
  const std::vector<std::string> names = MoveEpochBodyNames(1);  // "M-Pv (1)(2)(4)"
  ASSERT_EQ(names.size(), 16u);
  EXPECT_EQ(names[0], "最接近");
  EXPECT_EQ(names[10], "月");
  EXPECT_EQ(names[11], "ケレス");
  EXPECT_EQ(names[12], "パラス");
  EXPECT_EQ(names[13], "ベスタ");
  EXPECT_EQ(names[14], "(なし)");

  struct Case {
    int previous, members, kept;
  };
  const Case cases[] = {
      {12, 3, 12},  // パラス stays while the set has three members
      {12, 1, 0},   // "M-Pc (1)": back to "最接近"
      {10, 0, 10},  // the Moon needs no member
      {11, 0, 0},
      {-1, 5, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(KeptBodySelection(c.previous, c.members), c.kept) << c.previous;

  MoveEpochModel model;
  TestMoveEpochForm form;
  model.InitForm(form);
  // The seven sets from "M-P 小惑星なし", the step list from "自動" with its 18 steps, first ones chosen.
  const std::vector<std::string>& sets = form.m_controls[kMeSet].m_items;
  ASSERT_EQ(sets.size(), 7u);
  EXPECT_EQ(sets.front(), "M-P 小惑星なし");
  EXPECT_EQ(sets.back(), "従来 +(7)(324)");
  EXPECT_EQ(form.m_controls[kMeSet].m_nSelection, 0);
  const std::vector<std::string>& steps = form.m_controls[kMeStep].m_items;
  ASSERT_EQ(steps.size(), 19u);
  EXPECT_EQ(steps.front(), "自動");
  EXPECT_EQ(steps[1], "8日");
  EXPECT_EQ(form.m_controls[kMeStep].m_nSelection, 0);
  form.m_controls[kMeSet].m_nSelection = 1;
  model.OnAsteroidSetChange(form);
  form.m_controls[kMeBody].m_nSelection = 12;
  form.m_controls[kMeSet].m_nSelection = 2;
  model.OnAsteroidSetChange(form);
  EXPECT_EQ(model.m_nAsteroidSet, 2);
  EXPECT_EQ(form.m_controls[kMeBody].m_nSelection, 0);
  EXPECT_EQ(form.m_controls[kMeBody].m_items[12], "(なし)");
  // Back to the first set, no asteroid: every slot empty.
  form.m_controls[kMeSet].m_nSelection = 0;
  model.OnAsteroidSetChange(form);
  EXPECT_EQ(model.m_nAsteroidSet, 0);
  EXPECT_EQ(form.m_controls[kMeBody].m_items[11], "(なし)");
}

// "基準日に修正": 2024 March 10 (JD 2460379.5) goes to the nearest JD 20 n +
// 0.5, 2460380.5, written back as whole numbers.
TEST(MoveEpochRules, NewEpochSnapsToTheNearestStandardDate) {
  MoveEpochModel model;
  TestMoveEpochForm form;
  form.Set({{kMeNewYear, "2024"}, {kMeNewMonth, "3"}, {kMeNewDay, "10.2"}});
  model.OnSnapNewEpoch(form);
  EXPECT_EQ(form.Text(kMeNewYear), "2024");
  EXPECT_EQ(form.Text(kMeNewMonth), "3");
  EXPECT_EQ(form.Text(kMeNewDay), "11");
}

// q and T of the minor-planet form put the body where Kepler's equation for
// a, e and M puts it at the epoch; at aphelion (M typed as 180) the passage
// before the epoch.
TEST(MoveEpochRules, PerihelionFromMeanAnomaly) {
  const double a = 2.7, e = 0.25, epoch = 2460000.5;
  for (double Mdeg : {30.0, 180.0, 200.0}) {
    const double M = Mdeg * kRadPerDeg;
    double q = 0, T = 0;
    ASSERT_TRUE(PerihelionFromMeanAnomaly(a, e, M, epoch, q, T));
    EXPECT_NEAR(q, 2.025, 1e-12);
    EXPECT_EQ(T > epoch, Mdeg > 180.0) << "the nearer perihelion passage";
    double E = M;
    for (int i = 0; i < 50; ++i) E -= (E - e * std::sin(E) - M) / (1 - e * std::cos(E));
    double P[3], Q[3], r[3], v[3];
    OrbitOrientationVectors(0.3, 1.2, 0.2, P, Q);
    ASSERT_EQ(ElementsToState(epoch, T, q, e, P, Q, r, v), 0);
    const double x = a * (std::cos(E) - e), y = a * std::sqrt(1 - e * e) * std::sin(E);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(r[c], x * P[c] + y * Q[c], 1e-9) << Mdeg;
  }
  double q, T;
  EXPECT_FALSE(PerihelionFromMeanAnomaly(0.0, 0.1, 1.0, 0, q, T));
  EXPECT_FALSE(PerihelionFromMeanAnomaly(2.0, 1.0, 1.0, 0, q, T));
  // M is an angle: a turn more or less is the same place.
  const std::pair<double, double> turns[] = {{370.0, 10.0}, {-10.0, 350.0}, {730.0, 10.0}, {540.0, 180.0}};
  for (const auto& [typed, same] : turns) {
    double q1, T1, q2, T2;
    ASSERT_TRUE(PerihelionFromMeanAnomaly(2.5, 0.1, typed * kRadPerDeg, 2460000.5, q1, T1));
    ASSERT_TRUE(PerihelionFromMeanAnomaly(2.5, 0.1, same * kRadPerDeg, 2460000.5, q2, T2));
    EXPECT_NEAR(T1, T2, 1e-9) << typed;
  }
  // Any a above nought and e from nought: a circle of 0.05 AU has q = a.
  ASSERT_TRUE(PerihelionFromMeanAnomaly(0.05, 0.0, 1.0, 0, q, T));
  EXPECT_EQ(q, 0.05);
}

class MoveEpochRun : public ::testing::Test {
protected:
  void SetUp() override {
    const std::string de = TestDataPath("de/lnxp1960p2060.405");
    if (de.empty() || !TestDataFileExists(de)) GTEST_SKIP() << MissingDataMessage("de/lnxp1960p2060.405");
    m_jpl = std::make_unique<JplReaderScope>("", de);
    double p[3];
    JplPosition(2451545.0, 3, 11, p);
    m_form.m_pDetermination = &m_view;
    m_model.InitForm(m_form);
  }

  // The sample's orbit with the new epoch and the A fields given.
  int RunSample(const char* newDay, const char* a1 = "", const char* a3 = "") {
    m_model.OnSample(m_form);
    m_form.Set({{kMeNewDay, newDay}, {kMeA1, a1}, {kMeA3, a3}});
    return m_model.Calculate(m_form);
  }

  // The entries of an approach list, each ending in its distance.
  static size_t EntryCount(const std::string& list) {
    size_t entries = 0;
    for (size_t at = list.find(" AU\r\n"); at != std::string::npos; at = list.find(" AU\r\n", at + 1)) ++entries;
    return entries;
  }

  // The entry under a body's name in the "最接近" list: its time and distance lines.
  static std::string ClosestEntryOf(const std::string& closest, const std::string& name) {
    std::istringstream lines(closest);
    std::string line, time, distance;
    while (std::getline(lines, line))
      if (TrimSpace(line) == name && std::getline(lines, time) && std::getline(lines, distance))
        return time + "\n" + distance + "\n";
    return "(" + name + " not listed)";
  }

  HeadlessUiServices m_ui;
  ScopedUi m_scopedUi{m_ui};
  HeadlessToolSinks m_sinks;
  ScopedToolSinks m_scopedSinks{m_sinks};
  std::unique_ptr<JplReaderScope> m_jpl;
  CDetermination m_view;
  MoveEpochModel m_model;
  TestMoveEpochForm m_form;
};

// "入力例(&S)" and "計算(&C)": back from 1991/9/21 to 1985/6/24 (24.5 typed
// runs to 24.5 and shows 24); the engine keeps the view's settings; a body
// chosen afterwards lists its approaches without a new run.
TEST_F(MoveEpochRun, SampleMovedBackSixYears) {
  m_view.m_session.Fit().m_bPerturbations = 0;
  ASSERT_EQ(RunSample("24.5"), 0) << m_form.Text(kMeResult);
  const IntegrationState& s = m_model.State();
  EXPECT_EQ(s.m_dDirection, -1.0);
  EXPECT_EQ(s.m_dEnd, CalendarToJd(1985, 6, 24.5));
  EXPECT_EQ(s.m_el.m_dEpoch, s.m_dEnd);
  EXPECT_EQ(m_form.Text(kMeNewYear) + "/" + m_form.Text(kMeNewMonth) + "/" + m_form.Text(kMeNewDay), "1985/6/24");
  EXPECT_EQ(m_form.Text(kMeStatus), "計算完了");
  EXPECT_NE(m_form.Text(kMeResult).find("1985"), std::string::npos) << m_form.Text(kMeResult);
  std::printf("T at 1985/6/24.5: %.4f\n", s.m_el.m_dT);
  EXPECT_EQ(m_view.m_session.Fit().m_bPerturbations, 1);
  EXPECT_EQ(m_view.m_session.Context().m_settings.m_bNonGrav, 0);
  EXPECT_TRUE(m_ui.m_messages.empty());

  const std::string result = m_form.Text(kMeResult), closest = m_form.Text(kMeApproach);
  m_form.m_controls[kMeBody].m_nSelection = 3;  // 地球
  m_model.OnBodyChange(m_form);
  EXPECT_EQ(m_form.Text(kMeResult), result);
  const std::string earth = m_form.Text(kMeApproach);
  EXPECT_NE(earth, closest);
  EXPECT_NE(earth.find(" AU"), std::string::npos) << earth;
  // The row's list holds the Earth's closest approach of "最接近".
  EXPECT_NE(earth.find(ClosestEntryOf(closest, "地球")), std::string::npos) << earth;
  // "最接近" lists the ten bodies (no asteroid in the set), each by name;
  // "水星" is the first body, not the list of all.
  EXPECT_EQ(EntryCount(closest), 10u) << closest;
  EXPECT_EQ(closest.rfind("水星  \r\n", 0), 0u) << closest;
  m_form.m_controls[kMeBody].m_nSelection = 1;
  m_model.OnBodyChange(m_form);
  const std::string mercury = m_form.Text(kMeApproach);
  EXPECT_NE(mercury.find(" AU\r\n"), std::string::npos) << mercury;
  EXPECT_EQ(mercury.find("水星"), std::string::npos) << mercury;
  EXPECT_NE(mercury.find(ClosestEntryOf(closest, "水星")), std::string::npos) << mercury;
  m_form.m_controls[kMeBody].m_nSelection = 0;
  m_model.OnBodyChange(m_form);
  EXPECT_EQ(m_form.Text(kMeApproach), closest);
}

// A missing new-epoch field or one too near the element epoch: the message,
// and neither the run nor the engine's settings.
TEST_F(MoveEpochRun, RefusesAMissingOrTooNearNewEpoch) {
  struct Case {
    int field;
    const char* text;
  };
  // The last: the new epoch is the element epoch.
  const Case cases[] = {{kMeNewYear, ""}, {kMeNewMonth, " "}, {kMeNewDay, ""}, {kMeNewYear, "1991"}};
  for (const Case& c : cases) {
    m_ui.m_messages.clear();
    m_view.m_session.Fit().m_bPerturbations = 0;
    m_model.OnSample(m_form);
    if (c.field == kMeNewYear && *c.text) m_form.Set({{kMeNewMonth, "9"}, {kMeNewDay, "21"}});
    m_form.SetText(c.field, c.text);
    EXPECT_EQ(m_model.Calculate(m_form), -1);
    ASSERT_EQ(m_ui.m_messages.size(), 1u) << c.field;
    EXPECT_EQ(m_ui.m_messages[0].text, kMsgNewEpochTooNear);
    EXPECT_EQ(m_view.m_session.Fit().m_bPerturbations, 0);
    EXPECT_EQ(m_form.Text(kMeResult), "");
  }
}

// The new epoch must lie more than five steps from the element epoch (the
// start-up's half window on either side): five steps exactly is refused,
// a day more runs, forward and back, for two steps.
TEST_F(MoveEpochRun, NewEpochMoreThanFiveStepsAway) {
  const struct {
    const char* step;
    int year, month, day;  // the new epoch; the element epoch is 1991/9/21.0
    bool runs;
  } cases[] = {
      {"8日", 1991, 10, 31, false}, {"8日", 1991, 11, 1, true}, {"8日", 1991, 8, 12, false},
      {"8日", 1991, 8, 11, true},   {"1日", 1991, 9, 26, false}, {"1日", 1991, 9, 27, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << " to " << c.year << "/" << c.month << "/" << c.day);
    m_ui.m_messages.clear();
    m_model.OnSample(m_form);
    m_form.SetText(kMeStep, c.step);
    m_form.SetText(kMeNewYear, FormatC("%d", c.year));
    m_form.SetText(kMeNewMonth, FormatC("%d", c.month));
    m_form.SetText(kMeNewDay, FormatC("%d", c.day));
    const int result = m_model.Calculate(m_form);
    if (c.runs) {
      EXPECT_EQ(result, 0) << m_form.Text(kMeResult);
      EXPECT_TRUE(m_ui.m_messages.empty());
      continue;
    }
    EXPECT_EQ(result, -1);
    ASSERT_EQ(m_ui.m_messages.size(), 1u);
    EXPECT_EQ(m_ui.m_messages[0].text, kMsgNewEpochTooNear);
  }
}

// Elements of no orbit: the minor-planet form given a hyperbola ran the
// greyed q and T of the comet form (the sample's) with the typed e and said
// "計算完了"; a q of 0 ran into a failed start with no word, a negative e ran
// an orbit with a below q. Each is refused with its reason before the engine
// is touched; an ellipse of any a above 0 and e from 0 to under 1, a comet
// of any q above 0 and e from 0 pass on to the next check.
TEST_F(MoveEpochRun, RefusesElementsOfNoOrbit) {
  struct Case {
    const char* name;
    bool minorPlanetForm;
    std::vector<std::pair<int, const char*>> fields;
    const char* message;
  };
  const Case cases[] = {
      {"a below 0, e 1.5", true, {{kMeA, "-2"}, {kMeE, "1.5"}, {kMeM, "10"}}, kMsgMoveEpochNoEllipse},
      {"a of 2, e 1.2", true, {{kMeA, "2"}, {kMeE, "1.2"}, {kMeM, "10"}}, kMsgMoveEpochNoEllipse},
      {"a empty", true, {{kMeA, ""}, {kMeM, "10"}}, kMsgMoveEpochNoEllipse},
      {"q of 0", false, {{kMeQ, "0"}}, kMsgMoveEpochNoPerihelion},
      {"q below 0", false, {{kMeQ, "-0.3"}}, kMsgMoveEpochNoPerihelion},
      {"e below 0", false, {{kMeE, "-0.5"}}, kMsgMoveEpochNegativeE},
      {"minor planet, e below 0", true, {{kMeA, "2"}, {kMeE, "-0.5"}, {kMeM, "10"}}, kMsgMoveEpochNoEllipse},
      {"minor planet, e 1", true, {{kMeA, "2"}, {kMeE, "1"}, {kMeM, "10"}}, kMsgMoveEpochNoEllipse},
      // The edges that are orbits: refused only after, for a new epoch past the planetary file.
      {"minor planet, a 0.05, e 0", true, {{kMeA, "0.05"}, {kMeE, "0"}, {kMeM, "10"}, {kMeNewYear, "2070"}}, nullptr},
      {"minor planet, e 0.999", true, {{kMeA, "2"}, {kMeE, "0.999"}, {kMeM, "10"}, {kMeNewYear, "2070"}}, nullptr},
      {"q 0.01, e 0", false, {{kMeQ, "0.01"}, {kMeE, "0"}, {kMeNewYear, "2070"}}, nullptr},
      {"a parabola", false, {{kMeE, "1"}, {kMeNewYear, "2070"}}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_ui.m_messages.clear();
    m_view.m_session.Fit().m_bPerturbations = 0;
    m_model.OnSample(m_form);
    m_form.SetText(kMeNewDay, "24");
    if (c.minorPlanetForm)
      m_model.OnFormAsteroid(m_form);
    else
      m_model.OnFormComet(m_form);
    for (const auto& [id, text] : c.fields) m_form.SetText(id, text);
    EXPECT_EQ(m_model.Calculate(m_form), -1);
    ASSERT_EQ(m_ui.m_messages.size(), 1u);
    if (c.message) {
      EXPECT_EQ(m_ui.m_messages[0].text, c.message);
    } else {
      EXPECT_EQ(m_ui.m_messages[0].text.rfind("Epochまたは新しいEpochが惑星暦ファイルの範囲(", 0), 0u) << m_ui.m_messages[0].text;
    }
    EXPECT_EQ(m_form.Text(kMeResult), "");
    EXPECT_NE(m_form.Text(kMeStatus), "計算完了");
    EXPECT_EQ(m_view.m_session.Fit().m_bPerturbations, 0);
  }
}

// An epoch outside the planetary file (1959/12/10-2060/1/30): the run went
// as far as the file and then said only that the planetary data could not be
// had, its status still "計算中". It is refused with the file's span before
// anything runs; the file's last days still run.
TEST_F(MoveEpochRun, RefusesEpochsOutsideThePlanetaryFile) {
  struct Case {
    std::vector<std::pair<int, const char*>> fields;
    bool refused;
    bool onTheEdge = false;
  };
  const Case cases[] = {
      {{{kMeNewYear, "2070"}}, true},
      {{{kMeEpochYear, "1950"}, {kMeTYear, "1950"}, {kMeNewYear, "1970"}}, true},
      {{{kMeNewYear, "2060"}, {kMeNewMonth, "1"}, {kMeNewDay, "29"}}, false},
      // The file's first and last instants are inside it: no refusal (the run may still stop at them).
      {{{kMeNewYear, "2060"}, {kMeNewMonth, "1"}, {kMeNewDay, "30"}}, false, true},
      {{{kMeEpochYear, "1959"}, {kMeEpochMonth, "12"}, {kMeEpochDay, "10"}, {kMeTYear, "1959"}, {kMeNewYear, "1965"}},
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields[0].second);
    m_ui.m_messages.clear();
    m_view.m_session.Fit().m_bPerturbations = 0;
    m_model.OnSample(m_form);
    for (const auto& [id, text] : c.fields) m_form.SetText(id, text);
    const int r = m_model.Calculate(m_form);
    if (c.onTheEdge) {
      for (const auto& m : m_ui.m_messages) EXPECT_EQ(m.text.find("惑星暦ファイルの範囲("), std::string::npos) << m.text;
      EXPECT_NE(m_form.Text(kMeStatus), "");
      continue;
    }
    if (!c.refused) {
      EXPECT_EQ(r, 0) << m_form.Text(kMeResult);
      EXPECT_TRUE(m_ui.m_messages.empty());
      continue;
    }
    EXPECT_EQ(r, -1);
    ASSERT_EQ(m_ui.m_messages.size(), 1u);
    EXPECT_NE(m_ui.m_messages[0].text.find("惑星暦ファイルの範囲(1959/12/10～2060/1/30)"), std::string::npos)
        << m_ui.m_messages[0].text;
    EXPECT_EQ(m_form.Text(kMeResult), "");
    EXPECT_EQ(m_view.m_session.Fit().m_bPerturbations, 0);
  }
}

// The run is on the object the form gives, not on the current view: the
// current view's busy engine does not stop it and keeps its settings.
TEST_F(MoveEpochRun, RunsOnTheFormsObject) {
  CDetermination own(false);  // not registered: m_view stays the current view
  m_form.m_pDetermination = &own;
  m_view.m_session.Fit().m_bPerturbations = 0;
  ASSERT_EQ(BeginBusy(&m_view.m_session.Busy()), 0);
  EXPECT_EQ(RunSample("24"), 0) << m_form.Text(kMeResult);
  EndBusy(&m_view.m_session.Busy());
  EXPECT_EQ(own.m_session.Fit().m_bPerturbations, 1);
  EXPECT_EQ(m_view.m_session.Fit().m_bPerturbations, 0);
  EXPECT_NE(m_form.Text(kMeResult), "");
}

// With a set of asteroids the body list goes on past the Moon: a body
// chosen after the run lists its approaches, and "最接近" the ten bodies
// and the set's three.
TEST_F(MoveEpochRun, BodyListAfterTheRunTakesTheSetsAsteroids) {
  m_form.m_controls[kMeSet].m_nSelection = 1;  // "M-Pv (1)(2)(4)"
  m_model.OnAsteroidSetChange(m_form);
  ASSERT_EQ(RunSample("24"), 0) << m_form.Text(kMeResult);
  const std::string atTheRun = m_form.Text(kMeApproach);
  m_form.m_controls[kMeBody].m_nSelection = 3;  // 地球
  m_model.OnBodyChange(m_form);
  const std::string earth = m_form.Text(kMeApproach);
  EXPECT_NE(earth, atTheRun);
  EXPECT_NE(earth.find(ClosestEntryOf(atTheRun, "地球")), std::string::npos) << earth;
  m_form.m_controls[kMeBody].m_nSelection = 0;
  m_model.OnBodyChange(m_form);
  const std::string closest = m_form.Text(kMeApproach);
  EXPECT_EQ(EntryCount(closest), 13u) << closest;
}

// The view's own engine busy: the notice, and the run neither starts nor
// touches the engine's settings, the view's element blocks or the panes.
TEST_F(MoveEpochRun, RefusesWhileItsEngineRuns) {
  m_view.m_session.Fit().m_bPerturbations = 0;
  m_view.m_strElementBlock = "kept";
  m_form.SetText(kMeResult, "previous");
  ASSERT_EQ(BeginBusy(&m_view.m_session.Busy()), 0);
  EXPECT_EQ(RunSample("24", "1e-8"), -1);
  EndBusy(&m_view.m_session.Busy());
  ASSERT_EQ(m_ui.m_messages.size(), 1u);
  EXPECT_EQ(m_ui.m_messages[0].text, kMsgOtherCalculationRunning);
  EXPECT_EQ(m_view.m_session.Fit().m_bPerturbations, 0);
  EXPECT_EQ(m_view.m_session.Context().m_settings.m_bNonGrav, 0);
  EXPECT_EQ(m_view.m_strElementBlock, "kept");
  EXPECT_EQ(m_form.Text(kMeResult), "previous");
}

// Without a planetary file there is no span to refuse by: the run goes and
// says itself that it has no planetary data.
TEST_F(MoveEpochRun, WithoutAPlanetaryFileTheRunSaysSo) {
  m_jpl->Reopen("");
  m_model.OnSample(m_form);
  m_form.SetText(kMeNewYear, "2070");
  EXPECT_NE(m_model.Calculate(m_form), 0);
  for (const auto& m : m_ui.m_messages) EXPECT_EQ(m.text.find("惑星暦ファイルの範囲("), std::string::npos) << m.text;
  EXPECT_EQ(m_form.Text(kMeResult), kMsgPlanetaryData);
}

// The typed A1 moves the comet: over six years the radial term shifts T;
// the switches and the parameter reach the run. A typed A3 turns the
// orbit's plane; without it the view is left solving no A3, even when it
// did before.
TEST_F(MoveEpochRun, TypedNonGravitationalParametersReachTheRun) {
  ASSERT_EQ(RunSample("24"), 0);
  const ElementBlock gravityOnly = m_model.State().m_el;
  RunSettings& settings = m_view.m_session.Context().m_settings;
  settings.m_bNonGravA3 = 1;
  ASSERT_EQ(RunSample("24", "1e-8"), 0);
  const IntegrationState& s = m_model.State();
  EXPECT_EQ(m_model.m_bNonGrav, 1);
  EXPECT_EQ(settings.m_bNonGrav, 1);
  EXPECT_EQ(settings.m_bNonGravA3, 0);
  EXPECT_EQ(s.m_el.m_dA1, 1e-8);
  EXPECT_EQ(s.m_nSolveMask & 0x380, 0x180);
  std::printf("T shift by A1 = 1e-8: %.4f day\n", s.m_el.m_dT - gravityOnly.m_dT);
  EXPECT_GT(std::fabs(s.m_el.m_dT - gravityOnly.m_dT), 0.01);
  // The plane's turn from the gravity-only run, arcsec: a radial term moves
  // it only through the planets' pull on a shifted path (0.03").
  const auto turn = [&] {
    const double di = s.m_el.m_dIncl - gravityOnly.m_dIncl, dn = s.m_el.m_dNode - gravityOnly.m_dNode;
    return std::hypot(di, dn * std::sin(gravityOnly.m_dIncl)) * kDegPerRad * 3600.0;
  };
  EXPECT_LT(turn(), 0.1);

  ASSERT_EQ(RunSample("24", "", "1e-8"), 0);
  EXPECT_EQ(settings.m_bNonGravA3, 1);
  EXPECT_EQ(s.m_nSolveMask & 0x380, 0x380);
  std::printf("plane turned by A3 = 1e-8: %.3f\"\n", turn());
  EXPECT_GT(turn(), 1.0);
}

// "積分誤差を計算する": the return run and its block only when checked.
TEST_F(MoveEpochRun, RoundTripOnlyWhenChecked) {
  for (int checked : {0, 1}) {
    m_form.m_controls[kMeRoundTrip].m_nChecked = checked;
    ASSERT_EQ(RunSample("24"), 0) << checked;
    EXPECT_EQ(m_form.Text(kMeResult).find("【積分誤差(往復積分による評価)】") != std::string::npos, checked == 1)
        << m_form.Text(kMeResult);
  }
}

// The minor-planet form runs from a and M: the sample's orbit given as a
// and M (q and T left empty) arrives where the comet form takes it.
TEST_F(MoveEpochRun, MinorPlanetFormRunsFromAAndM) {
  ASSERT_EQ(RunSample("24"), 0);
  const ElementBlock comet = m_model.State().m_el;
  const double q = 0.9532942201, e = 0.7194864561, epoch = CalendarToJd(1991, 9, 21.0);
  const double a = q / (1 - e), n = kGaussK / std::pow(a, 1.5);
  const double M = (epoch - CalendarToJd(1991, 9, 11.65404314)) * n * kDegPerRad;
  m_model.OnSample(m_form);
  m_model.OnFormAsteroid(m_form);
  EXPECT_TRUE(m_form.m_readOnly[kMeQ]);
  EXPECT_FALSE(m_form.m_readOnly[kMeA]);
  m_form.Set({{kMeNewDay, "24"}, {kMeQ, ""}, {kMeTYear, ""}, {kMeTMonth, ""}, {kMeTDay, ""}});
  m_form.SetText(kMeA, FormatC("%.9f", a));
  m_form.SetText(kMeM, FormatC("%.7f", M));
  ASSERT_EQ(m_model.Calculate(m_form), 0) << m_form.Text(kMeResult);
  const ElementBlock asteroid = m_model.State().m_el;
  EXPECT_NEAR(asteroid.m_dT, comet.m_dT, 2e-5);
  EXPECT_NEAR(asteroid.m_dQ, comet.m_dQ, 1e-8);
  EXPECT_EQ(m_form.Text(kMeTYear) + "/" + m_form.Text(kMeTMonth), "1991/9");
  EXPECT_NEAR(StringToDouble(m_form.Text(kMeQ)), q, 1e-9);
}

// The T the minor-planet form writes back is a date of the calendar: a
// passage that prints as the month's or the year's last day plus one reads
// as the next month's first.
TEST_F(MoveEpochRun, MinorPlanetFormShowsTOnTheCalendar) {
  const double a = 2.7, n = kGaussK / std::pow(a, 1.5), epoch = CalendarToJd(1991, 9, 21.0);
  const struct {
    double T;
    const char* shown;
  } cases[] = {
      {CalendarToJd(1991, 9, 30.5), "1991/9/30.5000000"},
      {CalendarToJd(1991, 10, 1.0) - 3e-8, "1991/10/1.0000000"},
      {CalendarToJd(1992, 1, 1.0) - 3e-8, "1992/1/1.0000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    m_model.OnSample(m_form);
    m_model.OnFormAsteroid(m_form);
    m_form.SetText(kMeA, FormatC("%.9f", a));
    m_form.SetText(kMeE, "0.2");
    // T after the epoch: M a little short of a whole turn.
    m_form.SetText(kMeM, FormatC("%.12f", 360.0 - (c.T - epoch) * n * kDegPerRad));
    ASSERT_EQ(m_model.Calculate(m_form), 0) << m_form.Text(kMeResult);
    EXPECT_EQ(m_form.Text(kMeTYear) + "/" + m_form.Text(kMeTMonth) + "/" + m_form.Text(kMeTDay), c.shown);
  }
}

// 67P/Churyumov-Gerasimenko: JPL's K212/38 elements of 2016 Oct 30 with A1
// and A2, no asteroids, through the 0.38 AU Jupiter pass of 2018.
class Move67P : public MoveEpochRun {
protected:
  void SetUp() override {
    MoveEpochRun::SetUp();
    if (IsSkipped()) return;
    const std::string path = TestDataPath("ephem/horizons_67P_K212-38_excerpt.txt");
    if (path.empty() || !TestDataFileExists(path)) GTEST_SKIP() << MissingDataMessage("ephem/horizons_67P_K212-38_excerpt.txt");
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      const size_t eq = line.find('=');
      if (eq != std::string::npos) {
        m_values[std::string(TrimSpace(line.substr(0, eq)))] = StringToDouble(TrimSpace(line.substr(eq + 1)));
      } else if (line.size() > 50) {
        m_rows.push_back(line);
      }
    }
    ASSERT_EQ(m_rows.size(), 9u);
  }

  void Enter(bool nonGrav, const char* y, const char* m, const char* d) {
    double ty, tm, td;
    JdToCalendar(m_values["TP"], ty, tm, td);
    m_form.Set({{kMeEpochYear, "2016"}, {kMeEpochMonth, "10"}, {kMeEpochDay, "30.0"}});
    m_form.SetText(kMeTYear, FormatC("%d", static_cast<int>(ty)));
    m_form.SetText(kMeTMonth, FormatC("%d", static_cast<int>(tm)));
    m_form.SetText(kMeTDay, FormatC("%.8f", td));
    m_form.SetText(kMeQ, FormatC("%.10f", m_values["QR"]));
    m_form.SetText(kMeE, FormatC("%.10f", m_values["EC"]));
    m_form.SetText(kMePeri, FormatC("%.8f", m_values["W"]));
    m_form.SetText(kMeNode, FormatC("%.8f", m_values["OM"]));
    m_form.SetText(kMeIncl, FormatC("%.8f", m_values["IN"]));
    m_form.SetText(kMeA1, nonGrav ? FormatC("%.12e", m_values["A1"]) : "");
    m_form.SetText(kMeA2, nonGrav ? FormatC("%.12e", m_values["A2"]) : "");
    m_form.Set({{kMeNewYear, y}, {kMeNewMonth, m}, {kMeNewDay, d}});
  }

  // Largest differences from the nine Horizons places: arcsec and AU.
  void CompareWithHorizons(double& worstAngle, double& worstRange) {
    const ElementBlock& el = m_model.State().m_el;
    double P[3], Q[3];
    OrbitOrientationVectors(el.m_dPeri, el.m_dNode, el.m_dIncl, P, Q);
    worstAngle = worstRange = 0;
    for (const std::string& row : m_rows) {
      int y, mo, d, rh, rm, dd, dm;
      double rs, ds, range;
      char sign;
      ASSERT_EQ(std::sscanf(row.c_str(), "%d-%d-%d %*s %d %d %lf %c%d %d %lf %lf", &y, &mo, &d, &rh, &rm, &rs, &sign,
                            &dd, &dm, &ds, &range),
                11)
          << row;
      const double tt = DeltaT(kDeltaTUtToTt, CalendarToJd(y, mo, d));
      double earth[3], sun[3];
      ASSERT_EQ(JplPosition(tt, 3, 11, earth), 0);
      for (int c = 0; c < 3; ++c) sun[c] = -earth[c];
      double ra, dec, delta, r, nu;
      ASSERT_EQ(TwoBodyGeocentricPosition(el.m_dT, el.m_dQ, el.m_dE, P, Q, tt, sun, ra, dec, delta, r, nu), 0);
      const double raRef = (rh + rm / 60.0 + rs / 3600.0) * 15.0 * kRadPerDeg;
      const double decRef = (sign == '-' ? -1 : 1) * (dd + dm / 60.0 + ds / 3600.0) * kRadPerDeg;
      double dra = ra - raRef;
      if (dra > kPi) dra -= 2 * kPi;
      if (dra < -kPi) dra += 2 * kPi;
      const double angle = std::hypot(dra * std::cos(decRef), dec - decRef) * kDegPerRad * 3600.0;
      worstAngle = std::max(worstAngle, angle);
      worstRange = std::max(worstRange, std::fabs(delta - range));
    }
  }

  std::map<std::string, double> m_values;
  std::vector<std::string> m_rows;
};

TEST_F(Move67P, ElementsOf2022MatchTheMpcAndPlacesOf2023MatchHorizons) {
  Enter(true, "2022", "8", "24");
  ASSERT_EQ(m_model.Calculate(m_form), 0) << m_form.Text(kMeResult);
  const ElementBlock& el = m_model.State().m_el;
  std::printf("67P at 2022/8/24: T %.5f q %.7f e %.7f peri %.5f node %.5f incl %.5f\n", el.m_dT - 2400000.5, el.m_dQ,
              el.m_dE, el.m_dPeri * kDegPerRad, el.m_dNode * kDegPerRad, el.m_dIncl * kDegPerRad);
  // The MPC's line: 2021-11-02.088, 1.210578, 0.649791, 22.145, 36.3299, 3.8718.
  EXPECT_NEAR(el.m_dT, CalendarToJd(2021, 11, 2.088), 0.002);
  EXPECT_NEAR(el.m_dQ, 1.210578, 1e-5);
  EXPECT_NEAR(el.m_dE, 0.649791, 1e-5);
  EXPECT_NEAR(el.m_dPeri * kDegPerRad, 22.145, 0.001);
  EXPECT_NEAR(el.m_dNode * kDegPerRad, 36.3299, 0.001);
  EXPECT_NEAR(el.m_dIncl * kDegPerRad, 3.8718, 0.001);

  double angle = 0, range = 0;
  Enter(true, "2023", "3", "11");
  ASSERT_EQ(m_model.Calculate(m_form), 0) << m_form.Text(kMeResult);
  CompareWithHorizons(angle, range);
  if (HasFatalFailure()) return;
  std::printf("67P with A1, A2: worst %.3f\" %.2e AU\n", angle, range);
  EXPECT_LT(angle, 0.3);
  EXPECT_LT(range, 1.5e-6);

  Enter(false, "2023", "3", "11");
  ASSERT_EQ(m_model.Calculate(m_form), 0) << m_form.Text(kMeResult);
  CompareWithHorizons(angle, range);
  std::printf("67P without A1, A2: worst %.3f\" %.0f km\n", angle, range * kAstronomicalUnitKm);
  EXPECT_GT(angle, 0.3) << "A1 and A2 should matter here";
}

}  // namespace
