// The batch orbit driver on real observation lines: unreadable files, too
// few usable observations, the loading of a scanned object with and without
// its solution file, the three further improvement steps, and the naming of
// the objects a file holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "determination/determination_display.h"
#include "determination/obs_loading.h"
#include "determination/solution_file.h"
#include "data/observation_record.h"
#include "determination/determination_host.h"
#include "engine/tool_sinks.h"
#include "neocp/batch_orbit.h"
#include "neocp/scan_dlg.h"
#include "neocp/scan_row.h"
#include "tests/engine/test_improvement_support.h"
#include "tests/neocp/obs_cuts.h"
#include "tests/neocp/view_scan_support.h"

namespace {

// 2008 TC3's first lines (G96, 2008 October 6).
const char* const kTc3Lines[] = {
    "     K08T03C* C2008 10 06.27767 23 17 00.78 +07 49 22.7          18.9 Vrz9516G96",
    "     K08T03C  C2008 10 06.28762 23 16 54.58 +07 49 25.8          18.8 Vrz9516G96",
    "     K08T03C  C2008 10 06.29770 23 16 48.36 +07 49 27.6          18.8 Vrz9516G96",
};

std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\n";
  return text;
}

class BatchOrbit : public ScanObservationTest {
protected:
  NeocpScanRow NewRow(const char* desig) {
    NeocpScanRow row{};
    ResetScanRow(row, ScanRowReset::AllFields);
    row.desig = desig;
    return row;
  }

  NeocpScanSettings m_settings;
};

}  // namespace

TEST_F(BatchOrbit, UnreadableOrTooFewObservationsEndWithoutAnOrbit) {
  CDeterminationDisplay view;
  // A file that does not exist: status 3 with the reader's collected message.
  NeocpScanRow missing = NewRow("X");
  EXPECT_EQ(ComputeBatchOrbit(view, m_dir + "/none.obs", m_settings, missing, nullptr, nullptr), -1);
  EXPECT_EQ(missing.status, kScanUnreadable);
  EXPECT_EQ(missing.obs_path, m_dir + "/none.obs");
  EXPECT_EQ(missing.note, ObsReadFailureMessage(CTessaruneLib::kObsReadFailed, 0.0));
  EXPECT_EQ(view.m_messagePolicy, MessagePolicy::Interactive);

  struct Case {
    const char* name;
    std::string text;
    int nObs;
    const char* note;
  };
  const std::string unknown = std::string(kTc3Lines[2]).replace(77, 3, "ZZ9");
  const Case cases[] = {
      {"two", Lines({kTc3Lines[0], kTc3Lines[1]}), 2, "使える観測が2個しかありません(3個必要)"},
      {"unknown station", Lines({kTc3Lines[0], kTc3Lines[1], unknown.c_str()}), 3,
       "使える観測が2個しかありません(3個必要)。観測所コードの分からない観測があります"},
  };
  for (const Case& c : cases) {
    NeocpScanRow row = NewRow("2008 TC3");
    EXPECT_EQ(ComputeBatchOrbit(view, File("few.obs", c.text), m_settings, row, nullptr, nullptr), -1) << c.name;
    EXPECT_EQ(row.status, kScanNoOrbit) << c.name;
    EXPECT_EQ(row.n_obs, c.nObs) << c.name;
    EXPECT_EQ(row.note, c.note) << c.name;
    EXPECT_NEAR(row.arc_days, 0.28762 - 0.27767, 1e-6) << c.name;
    EXPECT_EQ(view.m_messagePolicy, MessagePolicy::Interactive);
  }
}

// A scan in the view hands each object's orbit to the open tool windows as
// the view's own runs do; an object the scan ends without an orbit that fits
// takes it back: the observations of several objects of one night
// (three-hour tracklets read as one object) end with a nominal orbit at
// 1520", "観測に合う軌道が見つかりませんでした". One object of one night (2016
// SK99) keeps its orbit there.
TEST_F(BatchOrbit, AnObjectWithoutAnOrbitThatFitsTakesItBackFromTheToolWindows) {
  const struct {
    const char* file;
    int status;
    bool kept;
    const char* notePrefix;  // the file of several objects says so first
  } cases[] = {
      {"obs/neocp_like/digest2_sample.obs", kScanComplete, true, ""},
      {"obs/neocp_like/digest2_three-hr-tracklets.obs", kScanLargeResidual, false,
       "観測ファイルに10個の天体の観測があります(99516, L7488, J6666 ほか)。全部を1個の天体として計算しました / "
       "観測に合う軌道が見つかりませんでした(平均残差 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = TestDataPath(c.file);
    if (!TestDataFileExists(path)) GTEST_SKIP() << "missing " << c.file;
    HeadlessToolSinks sinks;
    sinks.m_bDiagramOpen = sinks.m_bMagCurveOpen = sinks.m_bSearchRangeOpen = true;
    ScopedToolSinks scoped(sinks);
    CDeterminationDisplay view;
    NeocpScanRow row = NewRow("X");
    ComputeBatchOrbit(view, path, m_settings, row, nullptr, nullptr);
    ASSERT_EQ(row.status, c.status) << row.note;
    EXPECT_EQ(row.note.rfind(c.notePrefix, 0), 0u) << row.note;
    EXPECT_EQ(row.note.find("観測ファイルに") != std::string::npos, *c.notePrefix != 0) << row.note;
    ASSERT_GT(sinks.m_diagram.m_nShown, 0) << "the run handed its orbit over";
    EXPECT_EQ(sinks.m_diagram.m_orbit.m_bValid != 0, c.kept);
    EXPECT_EQ(view.m_displayOrbit.m_bValid != 0, c.kept);
    EXPECT_EQ(sinks.m_searchRange.m_withdrawn.empty(), c.kept);
    // Nothing is handed to a window opened now.
    const int shown = sinks.m_diagram.m_nShown;
    view.PublishElementsToViews(nullptr, -1);
    EXPECT_EQ(sinks.m_diagram.m_nShown, shown + (c.kept ? 1 : 0));
  }
}

// Lines that share a number or a provisional designation are of one
// object; a line that gives both joins the two.
TEST(ObservedObjects, NamedByNumberOrProvisionalDesignation) {
  const struct {
    const char* what;
    std::vector<const char*> desigs;  // columns 1-12
    std::vector<std::string> names;
  } cases[] = {
      {"one object", {"     K21V32W", "     K21V32W"}, {"K21V32W"}},
      {"two", {"23662       ", "     K21V32W", "23662       "}, {"23662", "K21V32W"}},
      {"joined by a line with both", {"     K21V32W", "23662       ", "23662K21V32W", "     K21V32W"}, {"K21V32W"}},
      {"blank names skipped", {"            ", "J6666       "}, {"J6666"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ObservationRecord> obs(c.desigs.size());
    for (size_t i = 0; i < obs.size(); ++i) std::snprintf(obs[i].m_szDesig, sizeof obs[i].m_szDesig, "%s", c.desigs[i]);
    EXPECT_EQ(ObservedObjectNames(obs.data(), static_cast<int>(obs.size())), c.names);
  }
  EXPECT_EQ(SeveralObjectsNote({"K21V32W"}), "");
  EXPECT_EQ(SeveralObjectsNote({"23662", "K21V32W"}),
            "観測ファイルに2個の天体の観測があります(23662, K21V32W)。全部を1個の天体として計算しました");
}

TEST_F(BatchOrbit, LoadScanObjectWithAndWithoutItsSolution) {
  CDeterminationDisplay view;
  const std::string obs = File("tc3.obs", Lines({kTc3Lines[0], kTc3Lines[1], kTc3Lines[2]}));
  std::string message = "old";
  EXPECT_EQ(LoadScanObjectIntoView(view, obs, "", message), 1);
  EXPECT_EQ(view.m_pDetClass->m_nObsCount, 3);
  EXPECT_EQ(view.m_session.Fit().m_nCalcState, kCalcLoaded);
  EXPECT_EQ(LoadScanObjectIntoView(view, obs, m_dir + "/missing.IMP", message), 1);
  EXPECT_EQ(view.m_messagePolicy, MessagePolicy::Interactive);

  EXPECT_EQ(LoadScanObjectIntoView(view, m_dir + "/none.obs", "", message), -1);
  EXPECT_EQ(message, "観測ファイルを読み込めませんでした。\r\n" + m_dir + "/none.obs");

  // Solution files the reader refuses: observations stay, the reader's
  // reason follows the loader's message, and no box is shown.
  const std::string bad = File("bad.IMP", "nothing here\r\n");
  const std::string half = File("half.IMP", "Epoch = 2454746.5\r\nq = 0.9\r\n");
  const struct {
    std::string path, reason;
  } refused[] = {
      {bad, kMsgSolutionNothingKnown},
      {half, "再現用ファイルの軌道要素が揃っていないため"},
      {File("empty.IMP", ""), kMsgSolutionBadSize},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(LoadScanObjectIntoView(view, obs, r.path, message), -1);
    EXPECT_EQ(message.rfind("観測は読み込みましたが、名目軌道を読み込めませんでした。\r\n" + r.path + "\r\n", 0), 0u)
        << message;
    EXPECT_NE(message.find(r.reason), std::string::npos) << message;
    EXPECT_EQ(view.m_pDetClass->m_nObsCount, 3);
    EXPECT_EQ(view.m_messagePolicy, MessagePolicy::Interactive);
  }
  for (const auto& m : m_ui.m_messages) ADD_FAILURE() << "box shown: " << m.text;

  view.m_session.Busy().m_bBusy = 1;
  EXPECT_EQ(LoadScanObjectIntoView(view, obs, "", message), -1);
  EXPECT_EQ(message, kMsgOtherCalculationRunning);
  view.m_session.Busy().m_bBusy = 0;
  view.m_session.Busy().m_bAutoRunning = 1;
  EXPECT_EQ(LoadScanObjectIntoView(view, obs, "", message), -1);
  view.m_session.Busy().m_bAutoRunning = 0;
}
