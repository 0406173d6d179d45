// Loading an element file with the first-return box checked: the form moves
// to the nearest record that passes, forwards first, then backwards.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "data/element_file.h"
#include "ephemeris/ephemeris_fields.h"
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
