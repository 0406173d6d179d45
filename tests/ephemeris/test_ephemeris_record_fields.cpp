// Loading an element file with the first-return box checked: the form moves
// to the nearest record that passes, forwards first, then backwards; and the
// period a shown record gets when its start is empty.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "astro/time_scales.h"
#include "data/element_file.h"
#include "ephemeris/ephemeris_fields.h"
#include "platform/ui_services.h"
#include "tests/common/test_data.h"
#include "tests/ephemeris/ephemeris_test_support.h"

namespace {

// Comet lines of the one-line layout. P/2019 LM4 (T 2024 Jan 1, q 1, e 0.5:
// P 1032 days) passes from a start of 2025 Jan 1; the two C/ comets never do.
const char kLm4[] =
    "    PK19L040  2024 01  1.0000  1.000000  0.500000  111.2268   58.2875  162.3035  20200707   4.0  6.0  "
    "P/2019 LM4 (Palomar)";
const char kHaleBopp[] =
    "    CJ95O010  1997 03 29.6884  0.911359  0.994936  130.5984  283.3688   88.9864  20200707  -2.0  4.0  "
    "C/1995 O1 (Hale-Bopp)";
const char kNeowise[] =
    "    CK20F030  2020 07  3.6813  0.294707  0.999191   37.2744   61.0112  128.9373  20200723   7.5  5.2  "
    "C/2020 F3 (NEOWISE)";

class PickedRecord : public ElementFileUi {
public:
  explicit PickedRecord(std::string path, int pick) : m_path(std::move(path)), m_pick(pick) {}
  bool AskElementFilePath(std::string& path) override {
    path = m_path;
    return true;
  }
  int SelectObject(const std::vector<ElementRecord>&, int) override { return m_pick; }

private:
  std::string m_path;
  int m_pick;
};

}  // namespace

TEST(EphemerisFirstReturn, LoadingMovesToTheNearestPassingRecord) {
  struct Case {
    const char* what;
    std::vector<const char*> lines;
    int pick, shown;
    const char* name;
  } const cases[] = {
      {"forwards", {kHaleBopp, kLm4, kNeowise}, 0, 1, "P/2019 LM4 (Palomar)"},
      {"backwards", {kLm4, kHaleBopp, kNeowise}, 1, 0, "P/2019 LM4 (Palomar)"},
      {"none passes", {kHaleBopp, kNeowise, kHaleBopp}, 1, 1, "C/2020 F3 (NEOWISE)"},
  };
  const std::string dir = MakeTempDir("eph_first_return");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir + c.what + ".txt";
    {
      std::ofstream out(path);
      for (const char* line : c.lines) out << line << "\n";
    }
    PickedRecord choice(path, c.pick);
    SetElementFileUi(&choice);
    EphForm f;
    f.SetItemText(kEphStartYear, "2025");
    f.SetItemText(kEphStartMonth, "1");
    f.SetItemText(kEphStartDay, "1");
    f.SetCheck(kEphFirstReturn, 1);
    f.OnOpenElementFile();
    SetElementFileUi(nullptr);
    ASSERT_EQ(f.m_nElements, 3);
    EXPECT_EQ(f.m_nCurElement, c.shown);
    EXPECT_EQ(f.GetItemText(kEphObject), c.name);
  }
}

// A record shown with an empty period start gets today's local date and, as
// its end, the local date 365 days later. A clock one second before local
// midnight shows that a day more or less would be seen (June, away from any
// change of summer time: 2024 is a leap year, so the end is June 14).
TEST(EphemerisRecords, EmptyPeriodRunsFromTodayFor365Days) {
  struct ClockedForm : EphForm {
    std::time_t Now() const override { return m_now; }
    std::time_t m_now = 0;
  };
  std::tm local{};
  local.tm_year = 2023 - 1900;
  local.tm_mon = 5;
  local.tm_mday = 15;
  local.tm_hour = 23;
  local.tm_min = 59;
  local.tm_sec = 59;
  local.tm_isdst = -1;
  ClockedForm f;
  f.m_now = std::mktime(&local);
  ElementRecord r;
  r.m_szName = "C/2020 F3 (NEOWISE)";
  f.SetElements({r}, 0);
  f.SetItemText(kEphStartYear, "");
  f.ShowRecord(0);
  EXPECT_EQ(f.GetItemText(kEphStartYear), "2023");
  EXPECT_EQ(f.GetItemText(kEphStartMonth), "6");
  EXPECT_EQ(f.GetItemText(kEphStartDay), "15");
  EXPECT_EQ(f.GetItemText(kEphEndYear), "2024");
  EXPECT_EQ(f.GetItemText(kEphEndMonth), "6");
  EXPECT_EQ(f.GetItemText(kEphEndDay), "14");
  // The record has no epoch: its fields stay empty.
  EXPECT_EQ(f.GetItemText(kEphEpochYear), "");
  EXPECT_EQ(f.GetItemText(kEphEpochDay), "");
}

// The filter reads the period's start only when it is a usable date: year from
// 1000, month 1 to 12, day from 1 to below 32. Otherwise it keeps the start
// record. From 2025 the second record (P/2019 LM4) passes; from 1000 Jan 1,
// before its discovery, none does.
TEST(EphemerisFirstReturn, StartDateBoundsOfTheFilter) {
  ElementRecord c;
  c.m_szName = "C/2023 A3";
  c.m_dT = CalendarToJd(2024, 1, 1);
  c.m_dQ = 1.0;
  c.m_dE = 0.5;
  ElementRecord p = c;
  p.m_szName = "P/2019 LM4";
  EphForm f;
  f.SetElements({c, p}, 0);
  f.SetCheck(kEphFirstReturn, 1);
  struct Case {
    const char *year, *month, *day;
    int found;
  } const cases[] = {
      {"999", "1", "1", 0},     {"1000", "1", "1", -1},  {"2025", "0", "1", 0},
      {"2025", "1", "1", 1},    {"2025", "12", "1", 1},  {"2025", "13", "1", 0},
      {"2025", "1", "0", 0},    {"2025", "1", "31", 1},  {"2025", "1", "32", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.year) + "-" + k.month + "-" + k.day);
    f.SetItemText(kEphStartYear, k.year);
    f.SetItemText(kEphStartMonth, k.month);
    f.SetItemText(kEphStartDay, k.day);
    EXPECT_EQ(f.FindFirstReturnRecord(0, 1), k.found);
  }
}

// Both minor-planet line layouts (the short one and the catalogue's) select the
// asteroid magnitude law and element form; both comet layouts the comet ones.
TEST(EphemerisRecords, LineLayoutSelectsTheLawAndTheForm) {
  struct Case {
    int layout;
    char law;
    int form;
  } const cases[] = {{1, 'M', 1}, {2, 'M', 1}, {3, 'C', 0}, {4, 'C', 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    ElementRecord r;
    r.m_szName = "Test";
    r.m_nLayout = c.layout;
    r.m_dEpoch = 2460000.5;
    r.m_dM = 10.0;
    r.m_dA = 2.0;
    r.m_dE = 0.1;
    r.m_dQ = 1.8;
    r.m_dT = 2459990.5;
    r.m_dPeri = r.m_dNode = r.m_dIncl = 10.0;
    EphForm f;
    // Start from the other law and form, so that each is seen to be set.
    f.m_chMagLaw = c.law == 'M' ? 'C' : 'M';
    f.m_nElementForm = 1 - c.form;
    f.SetElements({r}, 0);
    f.ShowRecord(0);
    EXPECT_EQ(f.m_chMagLaw, c.law);
    EXPECT_EQ(f.m_nElementForm, c.form);
  }
}

// The record spin and the first-return check box move to a passing record, show
// it and run the calculation (a shown record alone leaves the output empty),
// forwards first, then backwards; without the box the spin takes the very
// next record, the file's first one included.
TEST_F(EphCalcTest, SpinAndFirstReturnBoxMoveToAPassingRecordAndCalculate) {
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  auto comet = [](const char* name) {
    ElementRecord r;
    r.m_szName = name;
    r.m_dT = CalendarToJd(2024, 1, 1);
    r.m_dQ = 1.0;
    r.m_dE = 0.5;
    r.m_dPeri = r.m_dNode = r.m_dIncl = 10.0;
    r.m_nLayout = 3;
    return r;
  };
  EphForm& f = m_form;
  // With no file the box is simply checked: nothing to look for, nothing said.
  f.SetCheck(kEphFirstReturn, 1);
  f.OnFirstReturnOnly();
  EXPECT_EQ(f.IsChecked(kEphFirstReturn), 1);
  EXPECT_TRUE(ui.m_messages.empty());
  f.SetCheck(kEphFirstReturn, 0);
  f.SetElements({comet("C/2023 A3"), comet("P/2019 LM4"), comet("C/2023 A4"), comet("P/2018 A1")}, 0);
  f.SetItemText(kEphStartYear, "2025");
  f.SetItemText(kEphStartMonth, "1");
  f.SetItemText(kEphStartDay, "1");
  f.SetItemText(kEphEndYear, "2025");
  f.SetItemText(kEphEndMonth, "2");
  f.SetItemText(kEphEndDay, "1");
  f.ShowRecord(0);
  f.SetCheck(kEphFirstReturn, 1);
  f.OnFirstReturnOnly();
  EXPECT_EQ(f.m_nCurElement, 1);
  EXPECT_EQ(f.GetItemText(kEphObject), "P/2019 LM4");
  EXPECT_FALSE(f.GetItemText(kEphOutput).empty());

  struct Step {
    int delta;
    bool moved;
    int current;
  } const steps[] = {{1, true, 3}, {1, false, 3}, {-1, true, 1}, {-1, false, 1}};
  for (const Step& s : steps) {
    SCOPED_TRACE(f.m_nCurElement * 10 + s.delta);
    f.ShowRecord(f.m_nCurElement);
    EXPECT_EQ(f.OnRecordSpin(s.delta), s.moved);
    EXPECT_EQ(f.m_nCurElement, s.current);
    EXPECT_EQ(f.GetItemText(kEphOutput).empty(), !s.moved);
  }
  f.SetCheck(kEphFirstReturn, 0);
  EXPECT_TRUE(f.OnRecordSpin(-1));
  EXPECT_EQ(f.m_nCurElement, 0);
  EXPECT_EQ(f.GetItemText(kEphObject), "C/2023 A3");
  EXPECT_TRUE(f.OnRecordSpin(1));
  EXPECT_EQ(f.m_nCurElement, 1);

  // Nothing passes after the current record: the box looks backwards.
  f.SetElements({comet("P/2019 LM4"), comet("C/2023 A3")}, 1);
  f.ShowRecord(1);
  f.SetCheck(kEphFirstReturn, 1);
  f.OnFirstReturnOnly();
  EXPECT_EQ(f.m_nCurElement, 0);
  EXPECT_FALSE(f.GetItemText(kEphOutput).empty());

  // A file of one passing record: the box stays checked on it.
  f.SetElements({comet("P/2019 LM4")}, 0);
  f.ShowRecord(0);
  f.OnFirstReturnOnly();
  EXPECT_EQ(f.IsChecked(kEphFirstReturn), 1);
  EXPECT_EQ(f.m_nCurElement, 0);
  EXPECT_TRUE(ui.m_messages.empty());
}
