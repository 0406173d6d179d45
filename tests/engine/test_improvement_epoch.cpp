// The improvement epoch through the Epoch fields: half-day rounding of a
// typed epoch, the epoch of a run read back inside the planetary file's
// span less 40 days, and the numbers a run keeps as it writes the fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "astro/jpl_eph.h"
#include "astro/time_scales.h"
#include "determination/determination_host.h"
#include "determination/view_epoch_fields.h"
#include "engine/improvement_epoch.h"
#include "engine/engine_parts.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"

namespace {

// Observations at the given TT times (no places: only the times matter here).
void LoadTimes(CDetermination& view, const std::vector<double>& times) {
  DetClass* det = view.m_pDetClass;
  std::free(det->m_pOrbObs);
  det->m_pOrbObs = static_cast<ObservationRecord*>(std::calloc(times.size() + 1, sizeof(ObservationRecord)));
  for (size_t i = 0; i < times.size(); ++i) det->m_pOrbObs[i].m_dJdTt = det->m_pOrbObs[i].m_dJdUtc = times[i];
  det->m_pOrbObs[times.size()].m_dJdUtc = -1.0;
  det->m_nObsCount = static_cast<int>(times.size());
}

void TypeEpoch(CDetermination& view, const char* y, const char* m, const char* d) {
  view.SetEpochFields(y, m, d);
}

class ImprovementEpochTest : public ::testing::Test {
protected:
  HeadlessUiServices m_ui;
  ScopedUi m_scopedUi{m_ui};
  CDetermination m_view;
  EngineParts& m_engine = m_view.m_session.Parts();
  IntegrationState& m_state = m_view.m_session.Context().m_state;
};

TEST_F(ImprovementEpochTest, TypedEpochIsRoundedToHalfDays) {
  m_state.m_el.m_dEpoch = 2460000.5;
  const double typed = CalendarToJd(2024, 5, 10.3);

  RoundFieldEpoch(&m_view, typed);  // option off
  EXPECT_EQ(m_view.m_epochRequest.field, 0.0);

  m_engine.fit.m_bEpochFromField = 1;
  RoundFieldEpoch(&m_view, typed);
  EXPECT_DOUBLE_EQ(m_view.m_epochRequest.field, CalendarToJd(2024, 5, 10.5));
  EXPECT_NE(m_view.m_strCalcLog.find("Epoch欄の 2024/5/10.3 は、時刻の丸めの誤差を避けるため 0.5日単位の 2024/5/10.5 "
                                     "に丸めて使います。\r\n"),
            std::string::npos)
      << m_view.m_strCalcLog;

  // Within 0.05 day of the element epoch: the element epoch, silently.
  m_view.m_strCalcLog.clear();
  RoundFieldEpoch(&m_view, m_state.m_el.m_dEpoch + 0.04);
  EXPECT_EQ(m_view.m_epochRequest.field, m_state.m_el.m_dEpoch);
  // Already on a half day: no note.
  RoundFieldEpoch(&m_view, 2460100.0);
  EXPECT_EQ(m_view.m_epochRequest.field, 2460100.0);
  EXPECT_TRUE(m_view.m_strCalcLog.empty()) << m_view.m_strCalcLog;

  // The nearest half day, named in the log unless within 1e-6 day; the
  // element epoch (here off the half days) within 0.05 day as it is. A day
  // that prints as the month's 32nd is named as the next month's first.
  m_state.m_el.m_dEpoch = 2460000.3;
  struct Case {
    double x, field;
    const char* note;  // null: none
  };
  const Case cases[] = {
      {2460000.34, 2460000.3, nullptr},
      {2460000.355, 2460000.5, "Epoch欄の 2023/2/24.9 は、時刻の丸めの誤差を避けるため 0.5日単位の 2023/2/25.0 に"},
      {CalendarToJd(2024, 5, 10.23), CalendarToJd(2024, 5, 10.0), "Epoch欄の 2024/5/10.2 は、"},
      {CalendarToJd(2024, 5, 10.27), CalendarToJd(2024, 5, 10.5), "Epoch欄の 2024/5/10.3 は、"},
      {2460100.0 + 1.5e-6, 2460100.0, "Epoch欄の 2023/6/4.5 は、時刻の丸めの誤差を避けるため 0.5日単位の 2023/6/4.5 に"},
      {2460100.0 + 0.5e-6, 2460100.0, nullptr},
      {CalendarToJd(2024, 5, 31.97), CalendarToJd(2024, 6, 1.0),
       "Epoch欄の 2024/6/1.0 は、時刻の丸めの誤差を避けるため 0.5日単位の 2024/6/1.0 に丸めて使います。\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FormatC("%.7f", c.x));
    m_view.m_strCalcLog.clear();
    RoundFieldEpoch(&m_view, c.x);
    EXPECT_EQ(m_view.m_epochRequest.field, c.field);
    if (c.note) {
      EXPECT_NE(m_view.m_strCalcLog.find(c.note), std::string::npos) << m_view.m_strCalcLog;
    } else {
      EXPECT_TRUE(m_view.m_strCalcLog.empty()) << m_view.m_strCalcLog;
    }
  }
}

TEST_F(ImprovementEpochTest, EmptyFieldKeepsTheElementEpoch) {
  LoadTimes(m_view, {2460010.2, 2460030.7, 2460050.1});
  m_state.m_el.m_dEpoch = 2460080.5;
  TypeEpoch(m_view, "2024", "", "1.0");
  CheckEpochFieldRange(&m_view, &m_state);
  EXPECT_EQ(m_state.m_dEpoch, 2460080.5);
  EXPECT_EQ(m_state.m_el.m_dEpoch, 2460080.5);
  EXPECT_EQ(m_state.m_dObsFirst, 2460010.2);
  EXPECT_EQ(m_state.m_dObsLast, 2460050.1);
  EXPECT_EQ(m_state.m_dDirection, -1.0);  // the epoch after the last observation
  EXPECT_EQ(m_state.m_chMode, kModeImprovement);
  // The fields are written back from the epoch: JD 2460080.5 is 2023 May 16.0.
  EXPECT_EQ(m_view.m_strEpochFields[0], "2023");
  EXPECT_EQ(m_view.m_strEpochFields[1], "5");
  EXPECT_EQ(m_view.m_strEpochFields[2], "16.0");
  // The log names the field that was empty.
  EXPECT_NE(m_view.m_strCalcLog.find("Epoch欄の月が空欄なので日付として使えず、欄には 2023/5/16.0 を書き入れました。"),
            std::string::npos)
      << m_view.m_strCalcLog;
}

// One reading of the fields for the run's epoch, the epoch the commands hand
// over and the half-day rounding: a number at the start of each field, with
// blanks (the full-width space too) and trailing text ignored; a field that
// begins with no number names no date, and is named in the log.
TEST_F(ImprovementEpochTest, FieldsReadAsTheirLeadingNumbers) {
  LoadTimes(m_view, {2460010.2, 2460030.7, 2460050.1});
  const double element = 2460080.5;
  struct Case {
    const char* y;
    const char* m;
    const char* d;
    double jd;         // 0: no date, the element epoch stays
    const char* note;  // the field named in the log, null: none
  };
  const Case cases[] = {
      {"2023", "4", "24.0", 2460058.5, nullptr},
      {"2023", "4", "24日", 2460058.5, nullptr},
      {"\xE3\x80\x80" "2023\xE3\x80\x80", " 4 ", "24.0\xE3\x80\x80", 2460058.5, nullptr},
      {"2023", "4", ".5e1", 2460039.5, nullptr},  // April 5.0
      {"2023", "4", "", 0, "Epoch欄の日が空欄なので日付として使えず、欄には 2023/5/16.0 を書き入れました。\r\n"},
      {"", "4", "24.0", 0, "Epoch欄の年が空欄なので日付として使えず、欄には 2023/5/16.0 を書き入れました。\r\n"},
      {"2023", "4", "\xE3\x80\x80", 0, "Epoch欄の日が空欄なので"},
      {"2023", "四", "24", 0, "Epoch欄の月「四」は数値として読めないので空欄として扱い、欄には 2023/5/16.0 を書き入れました。\r\n"},
      {"x2023", "4", "", 0, "Epoch欄の年「x2023」は"},
      {"2023", "4", "日", 0, "Epoch欄の日「日」は"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.y) + "/" + c.m + "/" + c.d);
    EXPECT_EQ(EpochOfFieldTexts(c.y, c.m, c.d), c.jd);
    m_state.m_el.m_dEpoch = element;
    m_view.m_strCalcLog.clear();
    TypeEpoch(m_view, c.y, c.m, c.d);
    CheckEpochFieldRange(&m_view, &m_state);
    EXPECT_EQ(m_state.m_dEpoch, c.jd != 0 ? c.jd : element);
    if (c.note) {
      EXPECT_NE(m_view.m_strCalcLog.find(c.note), std::string::npos) << m_view.m_strCalcLog;
    } else {
      EXPECT_TRUE(m_view.m_strCalcLog.empty()) << m_view.m_strCalcLog;
    }
    // With the option on, fields that name no date keep the element epoch.
    m_engine.fit.m_bEpochFromField = 1;
    m_state.m_el.m_dEpoch = element;
    RoundFieldEpoch(&m_view, EpochOfFieldTexts(c.y, c.m, c.d));
    EXPECT_EQ(m_view.m_epochRequest.field, c.jd != 0 ? c.jd : element);
    m_engine.fit.m_bEpochFromField = 0;
    m_view.m_epochRequest.field = 0;
  }
}

// The numbers a run keeps when it writes the fields are those the written
// texts read as, bit for bit: its next call takes the epoch the view shows.
// The day is printed to a tenth, ties (days .25 and .75) to even, and near
// JD 0 the day carries all its bits, so that x * 10 is rounded before the
// tenth is chosen; a day that is no number is written as text that names none.
TEST(EpochFieldsWritten, KeepTheNumbersTheirTextsRead) {
  std::vector<double> epochs = {std::nan(""), 2460080.5, 2460080.75, 2460081.25};
  for (int i = 0; i < 4000; ++i) epochs.push_back(2460000.5 + i * 0.0125);
  for (int i = 0; i < 4000; ++i) epochs.push_back(i * 0.0125);
  const size_t grid = epochs.size();
  for (size_t i = 1; i < grid; ++i) {
    epochs.push_back(std::nextafter(epochs[i], 0.0));
    epochs.push_back(std::nextafter(epochs[i], 1e7));
  }
  int mismatches = 0;
  for (double jd : epochs) {
    std::string y, m, d;
    EpochFieldTexts(jd, y, m, d);
    const EpochFieldValues read = ReadImprovementEpochFields(y, m, d);
    const EpochFieldValues kept = EpochFieldsWrittenFrom(jd);
    const bool same = std::memcmp(&read.year, &kept.year, sizeof(double)) == 0 &&
                      std::memcmp(&read.month, &kept.month, sizeof(double)) == 0 &&
                      std::memcmp(&read.day, &kept.day, sizeof(double)) == 0 &&
                      std::memcmp(&read.jdTT, &kept.jdTT, sizeof(double)) == 0 && read.empty == kept.empty &&
                      read.unreadable == kept.unreadable && read.unreadableText == kept.unreadableText;
    if (!same && ++mismatches <= 5)
      ADD_FAILURE() << FormatC("JD %.17g: texts %s/%s/%s read day %.17g, kept %.17g", jd, y.c_str(), m.c_str(),
                               d.c_str(), read.day, kept.day);
    ASSERT_TRUE(kept.writtenFrom && std::memcmp(&*kept.writtenFrom, &jd, sizeof jd) == 0) << jd;
  }
  EXPECT_EQ(mismatches, 0);
  // Ties to even, as the texts show them: 2023 May 16.25 and 16.75.
  EXPECT_EQ(EpochFieldsWrittenFrom(2460080.75).day, 16.2);
  EXPECT_EQ(EpochFieldsWrittenFrom(2460081.25).day, 16.8);
  EXPECT_EQ(EpochFieldsWrittenFrom(std::nan("")).unreadable, 2);
}

TEST_F(ImprovementEpochTest, TypedEpochInsideThePlanetarySpan) {
  TSR_REQUIRE_DATA(de, "de/lnxp2000p2040.405");
  JplReaderScope jpl(de);
  ASSERT_TRUE(g_pJplEph->IsOpen());
  LoadTimes(m_view, {2460010.2, 2460030.7, 2460050.1, 2460070.9});
  m_state.m_el.m_dEpoch = 2460080.5;

  TypeEpoch(m_view, "2023", "4", "24.0");  // JD 2460058.5, inside the arc
  CheckEpochFieldRange(&m_view, &m_state);
  EXPECT_EQ(m_state.m_dEpoch, 2460058.5);
  EXPECT_EQ(m_state.m_el.m_dEpoch, 2460058.5);
  EXPECT_EQ(m_state.m_dDirection, 1.0);
  EXPECT_TRUE(m_view.m_strCalcLog.empty());

  // Apophis mode: the observation times of the span in use.
  m_engine.context.m_settings.m_bApophis = 1;
  m_engine.context.m_settings.m_nFirstObs = 1;
  m_engine.context.m_settings.m_nLastObs = 2;
  CheckEpochFieldRange(&m_view, &m_state);
  EXPECT_EQ(m_state.m_dObsFirst, 2460030.7);
  EXPECT_EQ(m_state.m_dObsLast, 2460050.1);
  EXPECT_EQ(m_state.m_dDirection, -1.0);
}

// 40 days short of either end of the file's span is refused with a log
// line naming the span; the element epoch stays in force.
TEST_F(ImprovementEpochTest, EpochOutsideThePlanetarySpanFallsBack) {
  TSR_REQUIRE_DATA(de, "de/lnxp2000p2040.405");
  JplReaderScope jpl(de);
  ASSERT_TRUE(g_pJplEph->IsOpen());
  LoadTimes(m_view, {2460010.2, 2460050.1});
  m_state.m_el.m_dEpoch = 2460080.5;
  const double start = g_dJplStart;  // 1999 December 24.0

  struct Case {
    double jd;
    bool allowed;
  };
  for (const Case c : {Case{start + 39.5, false}, Case{start + 40.0, true}, Case{g_dJplEnd - 40.0, true},
                       Case{g_dJplEnd - 39.5, false}}) {
    double y = 0, m = 0, d = 0;
    JdToCalendar(c.jd, y, m, d);
    SCOPED_TRACE(c.jd);
    TypeEpoch(m_view, std::to_string(static_cast<int>(y)).c_str(), std::to_string(static_cast<int>(m)).c_str(),
              std::to_string(d).c_str());
    m_view.m_strCalcLog.clear();
    m_state.m_el.m_dEpoch = 2460080.5;
    CheckEpochFieldRange(&m_view, &m_state);
    EXPECT_NEAR(m_state.m_dEpoch, c.allowed ? c.jd : 2460080.5, 1e-6);
    EXPECT_EQ(m_view.m_strCalcLog.find("計算可能な範囲(2000/2/2 〜 2039/11/28)の外なので、軌道要素の元期を使いました。") !=
                  std::string::npos,
              !c.allowed)
        << m_view.m_strCalcLog;
  }
  // A year beyond any int is named as it was typed.
  TypeEpoch(m_view, "3e9", "1", "1");
  m_view.m_strCalcLog.clear();
  CheckEpochFieldRange(&m_view, &m_state);
  EXPECT_EQ(m_state.m_dEpoch, 2460080.5);
  EXPECT_NE(m_view.m_strCalcLog.find("Epoch欄の 3000000000/1/1.0 は計算可能な範囲("), std::string::npos) << m_view.m_strCalcLog;
  // A year between -1 and 0 is named 0, not "-0".
  TypeEpoch(m_view, "-0.5", "1", "1");
  m_view.m_strCalcLog.clear();
  CheckEpochFieldRange(&m_view, &m_state);
  EXPECT_NE(m_view.m_strCalcLog.find("Epoch欄の 0/1/1.0 は計算可能な範囲("), std::string::npos) << m_view.m_strCalcLog;
}

// The run's span is that of all observations, in Apophis mode that of its
// first and last observation when they name observations in order (one may
// be both); the direction is forwards from an epoch at or before the last.
TEST_F(ImprovementEpochTest, ObservationSpanOfTheRun) {
  const std::vector<double> times = {2460010.2, 2460030.7, 2460050.1, 2460070.5};
  struct Case {
    const char* what;
    size_t count;
    int apophis, first, last;
    double ttFirst, ttLast;
  };
  const Case cases[] = {
      {"all", 4, 0, 1, 2, 2460010.2, 2460070.5},
      {"one observation", 1, 0, 0, 0, 2460010.2, 2460010.2},
      {"none", 0, 0, 0, 0, -1.0, -1.0},
      {"Apophis mode from the first", 4, 1, 0, 1, 2460010.2, 2460030.7},
      {"Apophis mode on one", 4, 1, 2, 2, 2460050.1, 2460050.1},
      {"Apophis mode past the end", 4, 1, 1, 4, 2460010.2, 2460070.5},
      {"Apophis mode reversed", 4, 1, 2, 1, 2460010.2, 2460070.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadTimes(m_view, std::vector<double>(times.begin(), times.begin() + c.count));
    m_engine.context.m_settings.m_bApophis = c.apophis;
    m_engine.context.m_settings.m_nFirstObs = c.first;
    m_engine.context.m_settings.m_nLastObs = c.last;
    m_state.m_dObsFirst = m_state.m_dObsLast = -1.0;
    m_state.m_el.m_dEpoch = 2460070.5;  // 2023 May 6.0, the last observation's time
    TypeEpoch(m_view, "", "", "");
    CheckEpochFieldRange(&m_view, &m_state);
    EXPECT_EQ(m_state.m_dObsFirst, c.ttFirst);
    EXPECT_EQ(m_state.m_dObsLast, c.ttLast);
    EXPECT_EQ(m_state.m_dDirection, c.ttLast < 2460070.5 ? -1.0 : 1.0);
  }
}

}  // namespace
