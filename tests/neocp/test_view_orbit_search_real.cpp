// Button 1539 on real data: 1862 Apollo's orbit solved from its observations
// since 1960 against the follow-up catalogue (the real excerpt lines, Apollo
// and 2015 TF202) and the real comet lines; the refusals; a stop while the
// catalogue is read; a comet list that cannot be read once the asteroids
// were compared.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "engine/engine_parts.h"
#include "neocp/earth_screening.h"
#include "neocp/known_match.h"
#include "neocp/view_orbit_search.h"
#include "tests/neocp/known_real_support.h"
#include "tests/neocp/view_scan_support.h"

namespace {

// Reacts at the first pump while MPCORB.DAT is read (every 16384 records).
struct PumpWhileReading : HeadlessUiServices {
  bool PumpOneEvent() override
  {
    if (dlg && dlg->m_strReadingFile == "MPCORB.DAT" && action) {
      action();
      action = nullptr;
    }
    return false;
  }
  CNeocpScanDlg* dlg = nullptr;
  std::function<void()> action;
};

class ViewOrbitSearchReal : public FollowUpReal {
protected:
  // The follow-up catalogue, followed by filler main-belt lines when filler
  // is given, and the real comet lines.
  bool WriteCatalogues(int filler = 0)
  {
    const std::string comets = TestDataPath("catalogues/skyfield_CometEls.txt");
    const std::string mpcorb = WriteFollowUpCatalogue(m_dir);
    if (mpcorb.empty() || comets.empty() || !TestDataFileExists(comets)) return false;
    if (filler > 0) {
      std::string text = ReadTestFile(mpcorb);
      for (int i = 0; i < filler; ++i) {
        const TestOrbit belt{2460000.5, std::fmod(i * 7.3, 360.0), std::fmod(i * 3.1, 360.0),
                             std::fmod(i * 11.7, 360.0), 5.0 + i % 20, 0.1, 2.7, 15, 0.15};
        char key[8];
        std::snprintf(key, sizeof key, "%c%04d", 'A' + i / 10000, i % 10000);
        text += MpcorbLine(key, "", belt) + "\n";
      }
      WriteTestFile(m_dir, "MPCORB.DAT", text);
    }
    WriteTestFile(m_dir, "AllCometEls.txt", ReadTestFile(comets));
    return true;
  }

  // The view holding Apollo's observations since 1960 and, as its orbit,
  // the reference elements (solve: improved from there three times on those
  // observations, at the epoch the view proposes for them).
  bool LoadApollo(bool solve, double* rms = nullptr)
  {
    TestOrbit apollo;
    if (!ReadReferenceOrbit(TestDataPath("orbits/orbfit_testout/1862.fel"), "1862", apollo)) return false;
    std::string lines;
    for (const char* decade : {"196", "197", "198", "199", "200", "201", "202"})
      lines += ObservationNight("obs/mpc80/orbfit_1862.obs", decade);
    const std::string obs = WriteTestFile(m_dir, "apollo1960.obs", lines);
    std::string message;
    if (LoadScanObjectIntoView(*m_view, obs, "", message) != 1) return false;
    m_view->m_strObjectName = "1862 Apollo";
    const CloneRecord rec = OrbitRecord(apollo);
    EngineParts& engine = m_view->m_session.Parts();
    ApplyCloneElements(rec, &engine.context.m_state);
    if (!solve) return true;
    const std::string start = m_dir + "apollo_start_EX.IMP";
    if (!WriteSolutionFileForBatch(*m_view, start, engine.context.m_state, "", 1)) return false;
    int used = 0;
    double mean = 0;
    if (ReimproveNominalInView(*m_view, obs, start, mean, used) != 0) return false;
    m_view->m_strObjectName = "1862 Apollo";
    std::printf("Apollo since 1960: %d observations used, mean residual %.3f\"\n", used, mean);
    if (rms) *rms = mean;
    return true;
  }
};

} // namespace

TEST_F(ViewOrbitSearchReal, ApolloSolvedSince1960FindsApolloFirst)
{
  ASSERT_TRUE(WriteCatalogues()) << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
  double rms = 0;
  ASSERT_TRUE(LoadApollo(true, &rms));
  EXPECT_LT(rms, 1.5);
  HeadlessUiServices ui;
  ui.m_scriptedAnswers = {MsgAnswer::Cancel};  // no ITF received
  ScopedUi scoped(ui);
  EngineParts& engine = m_view->m_session.Parts();
  engine.busy.m_nCancel = -1;

  m_dlg->OnSearchByViewOrbit();

  std::printf("%s", m_dlg->m_strLog.c_str());
  ASSERT_EQ(ui.m_messages.size(), 1u);
  EXPECT_EQ(ui.m_messages[0].caption, "ITFから探す");
  EXPECT_EQ(engine.busy.m_nCancel, -1);
  EXPECT_EQ(m_dlg->m_bRunning, 0);
  EXPECT_EQ(engine.busy.m_bScanRunning, 0);
  const std::string& log = m_dlg->m_strLog;
  EXPECT_EQ(log.rfind("―― 軌道計算の画面の軌道で探す ", 0), 0u);
  EXPECT_NE(log.find("  取り込んだ軌道: 1862 Apollo  T="), std::string::npos);
  const size_t first = log.find("    1. (1862) Apollo");
  ASSERT_NE(first, std::string::npos);
  double closeness = -1;
  ASSERT_EQ(std::sscanf(log.c_str() + log.find("近さ ", first) + std::strlen("近さ "), "%lf", &closeness), 1);
  std::printf("closeness of the catalogue's Apollo: %.4f\n", closeness);
  // Measured 0.00 (printed to two decimals) at the catalogue's epoch; the limit is 3.
  EXPECT_LT(closeness, 0.02);
  // The catalogue's perihelion passage is a whole number of revolutions away.
  double revolutions = 0.5;
  ASSERT_EQ(std::sscanf(log.c_str() + log.find("近日点通過は ", first) + std::strlen("近日点通過は "), "%lf", &revolutions), 1);
  EXPECT_NEAR(revolutions, std::round(revolutions), 0.02);
  EXPECT_NE(log.find("  ITFの検索は行いませんでした(一覧を受信していません)。\r\n"), std::string::npos);
  // Each record of the two files once: 4 excerpt lines, Apollo, TF202 and the three real comets.
  EXPECT_NE(log.find("―― 探索を終了  比べた既知の天体 9個  "), std::string::npos);
  EXPECT_EQ(m_dlg->GetItemText(kIdScanStatus).rfind("1862 Apollo の軌道に近い既知天体は ", 0), 0u);
}

TEST_F(ViewOrbitSearchReal, RefusalsChangeNothing)
{
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  EngineParts& engine = m_view->m_session.Parts();
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* caption;
    const char* text;
  };
  const Case cases[] = {
      {"no orbit", [] {}, kViewOrbitCaption, kViewOrbitNotElliptic},
      {"busy", [&] { engine.busy.m_bBusy = 1; }, "", kMatchBusyMessage},
      {"no MPCORB.DAT", [&] { ASSERT_TRUE(LoadApollo(false)); }, kViewOrbitCaption, kMatchNoMpcorbMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine.busy.m_bBusy = 0;
    ui.m_messages.clear();
    c.prepare();
    m_dlg->OnSearchByViewOrbit();
    ASSERT_EQ(ui.m_messages.size(), 1u);
    EXPECT_EQ(ui.m_messages[0].caption, c.caption);
    EXPECT_EQ(ui.m_messages[0].text, c.text);
    EXPECT_TRUE(m_dlg->m_strLog.empty());
    EXPECT_EQ(m_dlg->m_bRunning, 0);
  }
  engine.busy.m_bBusy = 0;
}

TEST_F(ViewOrbitSearchReal, StopListsWhatWasFoundAndSkipsTheItf)
{
  ASSERT_TRUE(WriteCatalogues(33000)) << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
  ASSERT_TRUE(LoadApollo(false));
  PumpWhileReading ui;
  ui.dlg = m_dlg.get();
  ui.action = [this] { m_dlg->m_bAbort = 1; };
  ScopedUi scoped(ui);
  m_dlg->OnSearchByViewOrbit();  // the stop is seen at the 32768th record
  const std::string& log = m_dlg->m_strLog;
  EXPECT_TRUE(ui.m_messages.empty()) << "no ITF question after a stop";
  EXPECT_NE(log.find("    1. (1862) Apollo"), std::string::npos) << log;
  EXPECT_NE(log.find("―― 探索を中止  比べた既知の天体 0個  軌道の近い候補 "), std::string::npos) << log;
  EXPECT_EQ(m_dlg->GetItemText(kIdScanStatus), "中止しました。");
  EXPECT_EQ(m_dlg->m_bRunning, 0);
}

TEST_F(ViewOrbitSearchReal, UnreadableCometListKeepsTheAsteroidCandidates)
{
  ASSERT_TRUE(WriteCatalogues(20000)) << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
  ASSERT_TRUE(LoadApollo(false));
  PumpWhileReading ui;
  ui.dlg = m_dlg.get();
  // The comet list goes away while the asteroids are read.
  ui.action = [this] { std::filesystem::remove(m_dir + "AllCometEls.txt"); };
  ui.m_scriptedAnswers = {MsgAnswer::Cancel};
  ScopedUi scoped(ui);
  m_dlg->OnSearchByViewOrbit();
  const std::string& log = m_dlg->m_strLog;
  EXPECT_NE(log.find("    1. (1862) Apollo"), std::string::npos) << log;
  EXPECT_NE(log.find("  軌道要素のファイルを読めませんでした(AllCometEls.txt。彗星との照合は飛ばしました)。\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("  ITFの検索は行いませんでした"), std::string::npos) << "the ITF search still runs";
  // 20000 filler lines, the 4 excerpt lines, Apollo and TF202: the asteroids compared.
  EXPECT_NE(log.find("―― 探索を終了  比べた既知の天体 20006個"), std::string::npos) << log;
}
