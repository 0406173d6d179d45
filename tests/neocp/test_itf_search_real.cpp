// The search of the isolated tracklet file on real observations: 2015
// TF202's second half (Oct 14-18) hidden as one tracklet among the real
// lines of the shared observation files, in an ITF written here with zlib
// and received from a loopback server after consent; the view holds the
// first half solved (or the second, its states carried onto the earlier
// half's join). The line test and the motion check on the same lines with a
// two-body element log.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <sstream>

#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/frames.h"
#include "astro/jpl_eph.h"
#include "astro/time_scales.h"
#include "engine/engine_parts.h"
#include "neocp/earth_screening.h"
#include "neocp/itf_search.h"
#include "neocp/view_orbit_search.h"
#include "platform/numbers.h"
#include "tests/data/test_http_server.h"
#include "tests/neocp/itf_fixture.h"
#include "tests/neocp/known_real_support.h"

namespace {

class ItfSearchReal : public FollowUpReal {
protected:
  // The view holding a half of TF202 (the first unless told), solved; the
  // catalogues of the follow-up.
  bool PrepareView(const char* half = kTf202First)
  {
    const std::string comets = TestDataPath("catalogues/skyfield_CometEls.txt");
    if (WriteFollowUpCatalogue(m_dir).empty() || comets.empty() || !TestDataFileExists(comets)) return false;
    WriteTestFile(m_dir, "AllCometEls.txt", ReadTestFile(comets));
    m_ownObs = m_dir + "2015TF202_own.obs";
    double rms = 0;
    if (!SolveTf202Half(*m_view, half, m_ownObs, rms)) return false;
    std::printf("own half: mean residual %.3f\"\n", rms);
    m_own = m_view->m_session.Context().m_state.m_el;
    m_ownCount = m_view->m_pDetClass->m_nObsCount;
    return rms > 0 && rms < 1.0;
  }

  // Serves the ITF written from the tracklet and runs button 1539, the
  // download agreed to; the clock is eight and a half days after now, so that
  // a download finished a second or two later is still eight days old.
  void Search(const std::vector<std::string>& tracklet)
  {
    const std::string serverDir = MakeTempDir("itf_server");
    ASSERT_TRUE(WriteItf(serverDir + "itf.txt.gz", tracklet));
    LocalHttpServer server(serverDir);
    ASSERT_TRUE(server.Running());
    m_dlg->m_strMpcHost = server.Url("/files");
    const std::time_t later = std::time(nullptr) + 8 * 86400 + 43200;
    m_dlg->m_fnWallClock = [later] { return later; };
    HeadlessUiServices ui;
    ui.m_scriptedAnswers = {MsgAnswer::Ok};
    ScopedUi scoped(ui);
    m_dlg->OnSearchByViewOrbit();
    std::printf("%s", m_dlg->m_strLog.c_str());
    ASSERT_EQ(ui.m_messages.size(), 1u);
    EXPECT_EQ(ui.m_messages[0].caption, "ITFから探す");
    EXPECT_NE(ui.m_messages[0].text.find("/iau/ITF/itf.txt.gz\r\n  → " + m_dir + "itf.txt.gz"), std::string::npos);
    EXPECT_EQ(m_dlg->m_bRunning, 0);
  }

  // The residual of the tracklet's trial from its log line; -1 when missing.
  double TrackletResidual() const
  {
    const std::string& log = m_dlg->m_strLog;
    const size_t at = log.find(std::string("    ") + kTracklet + "  2015/10/14.38");
    const size_t r = at == std::string::npos ? at : log.find("解くと ", at);
    double residual = -1;
    if (r != std::string::npos && r < log.find("\r\n", at))
      std::sscanf(log.c_str() + r + std::strlen("解くと "), "%lf", &residual);
    return residual;
  }

  // Runs button 1539 again with the clock at now, the list already there;
  // what it added to the log.
  std::string SearchAgainAt(std::time_t now)
  {
    m_dlg->m_fnWallClock = [now] { return now; };
    const size_t from = m_dlg->m_strLog.size();
    HeadlessUiServices ui;
    ScopedUi scoped(ui);
    m_dlg->OnSearchByViewOrbit();
    return m_dlg->m_strLog.substr(from);
  }

  std::string WorkFile(const char* name) const { return m_dlg->m_strScanDir + "/_work/" + name; }

  std::string m_ownObs;
  ElementBlock m_own{};
  int m_ownCount = 0;
};

} // namespace

TEST_F(ItfSearchReal, SecondHalfIsFoundFittedAndLinked)
{
  ASSERT_TRUE(PrepareView()) << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
  m_view->m_pDetClass->m_pOrbObs[0].m_dWeight = 2.0;
  Search(TrackletLines(0));
  const std::string& log = m_dlg->m_strLog;
  EXPECT_NE(log.find("のもの。8日前なので、それ以後に足された観測は入っていません)\r\n"), std::string::npos);
  EXPECT_NE(log.find("  予報のもとにする軌道要素を "), std::string::npos);
  // The log starts at the first grid time (JD 40 k + 0.5) from 1990 Jan 1 on: Jan 29 0h TT.
  EXPECT_NE(log.find("点控えました(1990/01/28 23:59 〜 "), std::string::npos);
  EXPECT_NE(log.find("窓(経路±1度・直交±0.05度)に入った観測 11件 / 1組"), std::string::npos);
  const double residual = TrackletResidual();
  std::printf("the tracklet's trial: %.3f\"\n", residual);
  EXPECT_GT(residual, 0);
  EXPECT_LE(residual, 3.0);
  EXPECT_NE(log.find("  11観測  予報からのずれ 経路 "), std::string::npos);
  EXPECT_NE(log.find("\"  ← これを連結します\r\n"), std::string::npos);
  EXPECT_EQ(log.find("  ※どの候補も"), std::string::npos) << "the one group tried fits";
  EXPECT_EQ(Lines(ReadTestFile(WorkFile("itf_hits.obs"))), TrackletLines(0));
  // The joined set's start file is written with the names of the set the view holds then: the last trial's.
  EXPECT_NE(ReadTestFile(WorkFile("itf_start_EX.IMP"))
                .find("\r\nObject       = 2015 TF202 = ITF0042\r\nPackNames    = K15TK2F=ITF0042\r\nObsFile      = " +
                      WorkFile("itf_try_mix.obs") + "\r\n"),
            std::string::npos);
  const std::string joined = m_dlg->m_strScanDir + "/2015TF202+ITF.obs";
  const int n = m_ownCount;
  EXPECT_NE(log.find(FormatC("  いまの観測%d個 ＋ ITFの観測11個 = %d個  →  ", n, n + 11) + joined + "\r\n"),
            std::string::npos);
  EXPECT_EQ(m_view->m_szObsFile, joined);
  EXPECT_EQ(m_view->m_pDetClass->m_nObsCount, n + 11);
  EXPECT_EQ(m_view->m_pDetClass->m_pOrbObs[0].m_dWeight, 2.0) << "the view's first observation, first in the joined set too";
  EXPECT_EQ(m_dlg->GetItemText(kIdScanStatus),
            FormatC("ITFで 11件の観測が見つかりました。まとめた観測 %d個を軌道計算の画面に読み込みました。"
                    "[AI]か[自動]で解いて、全部の観測に合う1つの軌道になるか確かめてください",
                    n + 11));
  EXPECT_EQ(m_dlg->m_nMainRaised, 1);
}

TEST_F(ItfSearchReal, TrackletMovedAlongThePathIsNotLinked)
{
  ASSERT_TRUE(PrepareView()) << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
  Search(TrackletLines(0.5));
  EXPECT_EQ(m_dlg->m_nProgressPos, 100) << "the last block of the list read";
  EXPECT_EQ(m_dlg->m_nProgressRange, 100);
  const std::string& log = m_dlg->m_strLog;
  EXPECT_NE(log.find("に入った観測 11件 / 1組"), std::string::npos) << "still inside the 1° window";
  const double residual = TrackletResidual();
  std::printf("the moved tracklet's trial: %.3f\"\n", residual);
  EXPECT_GT(residual, 3.0);
  EXPECT_NE(log.find(FormatC("  ※どの候補も合いませんでした(いちばん良いものでも %.2f\")。", residual)), std::string::npos);
  EXPECT_EQ(log.find("← これを連結します"), std::string::npos);
  EXPECT_EQ(Lines(ReadTestFile(WorkFile("itf_hits.obs"))), TrackletLines(0.5)) << "kept for the developer";
  EXPECT_FALSE(std::filesystem::exists(m_dlg->m_strScanDir + "/2015TF202+ITF.obs"));
  // The view's own observations and orbit are back.
  EXPECT_EQ(log.find("元の観測と軌道に戻せませんでした"), std::string::npos);
  EXPECT_EQ(m_view->m_szObsFile, m_ownObs);
  EXPECT_EQ(m_view->m_pDetClass->m_nObsCount, m_ownCount);
  const ElementBlock& el = m_view->m_session.Context().m_state.m_el;
  EXPECT_NEAR(el.m_dQ, m_own.m_dQ, 1e-12);
  EXPECT_NEAR(el.m_dE, m_own.m_dE, 1e-12);
  EXPECT_NEAR(el.m_dT, m_own.m_dT, 1e-9);
  EXPECT_NEAR(el.m_dNode, m_own.m_dNode, 1e-12);
  EXPECT_EQ(m_dlg->GetItemText(kIdScanStatus).rfind("ITFで 11件の観測が見つかりましたが、軌道に合う組はありませんでした", 0), 0u);
  EXPECT_EQ(m_dlg->m_nMainRaised, 0);
  // The list's age is noted from 7 days (604800 s) on, in whole days.
  struct stat st {};
  ASSERT_EQ(stat((m_dir + "itf.txt.gz").c_str(), &st), 0);
  for (const auto& [age, note] : {std::pair{604799, ")\r\n"}, std::pair{604800, "。7日前なので、それ以後に足された観測は入っていません)\r\n"}}) {
    SCOPED_TRACE(age);
    const std::string added = SearchAgainAt(st.st_mtime + age);
    const size_t at = added.find(" のもの");
    ASSERT_NE(at, std::string::npos) << added;
    EXPECT_EQ(added.compare(at + std::strlen(" のもの"), std::strlen(note), note), 0) << added.substr(at, 120);
  }
  // The log ends at the local date 30 days after today, 0h: the grid time of
  // 2027 Feb 4 0h TT is in from Jan 5 on, and not on Jan 4.
  for (const auto& [day, last] : {std::pair{4, "2026/12/25 23:59"}, std::pair{5, "2027/02/03 23:59"}}) {
    SCOPED_TRACE(day);
    std::tm local{};
    local.tm_year = 127, local.tm_mon = 0, local.tm_mday = day, local.tm_hour = 12, local.tm_isdst = -1;
    const std::string added = SearchAgainAt(std::mktime(&local));
    EXPECT_NE(added.find(std::string(" 〜 ") + last + "。40日ごと)"), std::string::npos) << added;
  }
}

// The tracklet's lines under another designation.
std::vector<std::string> Renamed(std::vector<std::string> lines, const char* desig)
{
  for (std::string& l : lines) l.replace(0, 12, desig);
  return lines;
}

// Without trials (the view has no observation file to join the groups to)
// the group of the best-aligned hit is written out: the smallest |across| /
// 0.05 + |along|, the first of equals. A single line 0.9 degree along the
// path and the tracklet put 0.03 degree across it (near 0.7 with its own
// offsets) lose to two copies a quarter degree along it (near 0.4 each), of
// which the first is taken. A pair of lines at half the tracklet's rate,
// sorted first, is dropped by the motion check, and each group keeps its
// own lines.
TEST_F(ItfSearchReal, WithoutTrialsTheBestAlignedGroupIsWrittenOut)
{
  ASSERT_TRUE(PrepareView()) << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
  const std::vector<std::string> lines = TrackletLines(0);
  std::vector<std::string> itf = Renamed({lines[0], std::string(lines[3]).replace(23, 8, "14.41969")}, "     ITF0000");
  itf.push_back(Renamed({TrackletLines(0.9).at(0)}, "     ITF0001").at(0));
  const std::vector<std::string> across = TrackletLines(0, kTf202Second, 0.03);
  itf.insert(itf.end(), across.begin(), across.end());
  const std::vector<std::string> along = Renamed(TrackletLines(0.25), "     ITF0050");
  const std::vector<std::string> copy = Renamed(along, "     ITF0051");
  itf.insert(itf.end(), along.begin(), along.end());
  itf.insert(itf.end(), copy.begin(), copy.end());
  ASSERT_TRUE(WriteItf(m_dir + "itf.txt.gz", itf));
  m_view->m_szObsFile.clear();
  const std::string added = SearchAgainAt(std::time(nullptr));
  EXPECT_NE(added.find("に入った観測 36件 / 5組  うち見かけの運動が合わないもの 1組を除外"), std::string::npos) << added;
  EXPECT_NE(added.find("  出発点の軌道を用意できなかったので、候補は解きませんでした。\r\n"), std::string::npos);
  EXPECT_EQ(added.find("  ※どの候補も"), std::string::npos) << "none was tried";
  const std::string untried = "  (試していない)\r\n";
  EXPECT_EQ(added.find("ITF0000  "), std::string::npos);
  for (const auto& [group, count] :
       {std::pair{"ITF0001", 1}, std::pair{"ITF0042", 11}, std::pair{"ITF0050", 11}, std::pair{"ITF0051", 11}}) {
    const size_t at = added.find(FormatC("%s  2015/10/14.38  観測所 G45  %d観測  ", group, count));
    ASSERT_NE(at, std::string::npos) << group;
    EXPECT_EQ(added.compare(added.find("\r\n", at) + 2 - untried.size(), untried.size(), untried), 0) << group;
  }
  EXPECT_EQ(Lines(ReadTestFile(WorkFile("itf_hits.obs"))), along);
  EXPECT_NE(added.find("  見つかった観測は " + WorkFile("itf_hits.obs") + " に書き出しました(手元の観測と合わせてお使いください)。\r\n"),
            std::string::npos);
  EXPECT_EQ(m_dlg->GetItemText(kIdScanStatus), "ITFで 34件の観測が見つかりました(記録の欄を参照)");
}

// At most 12 groups are tried, in sorted order, each telling its number in
// the status; the smallest residual, the first of equals, picks the group
// linked, also when another lies nearer the predicted path. Thirteen copies
// of the tracklet, the second put 0.005 degree across, onto the path (the
// tracklet lies that far off it) but off the orbit, the twelfth cut to its
// first line 4" along (a group of one is tried too, and fits worse): the
// last copy is left untried.
TEST_F(ItfSearchReal, TwelveGroupsAreTriedAndTheBestFitLinked)
{
  ASSERT_TRUE(PrepareView()) << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
  std::vector<std::string> itf;
  for (int i = 0; i < 13; ++i) {
    std::vector<std::string> group = TrackletLines(i == 11 ? 0.001 : 0, kTf202Second, i == 1 ? -0.005 : 0);
    if (i == 11) group.resize(1);
    group = Renamed(group, FormatC("     ITF%04d", 100 + i).c_str());
    itf.insert(itf.end(), group.begin(), group.end());
  }
  ASSERT_TRUE(WriteItf(m_dir + "itf.txt.gz", itf));
  struct TrialStatuses : HeadlessUiServices {
    bool PumpOneEvent() override
    {
      const std::string status = dlg->GetItemText(kIdScanStatus);
      if (status.rfind("  候補を解いています ", 0) == 0 && (seen.empty() || seen.back() != status)) seen.push_back(status);
      return false;
    }
    CNeocpScanDlg* dlg = nullptr;
    std::vector<std::string> seen;
  } ui;
  ui.dlg = m_dlg.get();
  m_dlg->m_fnWallClock = [] { return std::time(nullptr); };
  const size_t from = m_dlg->m_strLog.size();
  {
    ScopedUi scoped(ui);
    m_dlg->OnSearchByViewOrbit();
  }
  const std::string added = m_dlg->m_strLog.substr(from);
  EXPECT_NE(added.find("に入った観測 133件 / 13組"), std::string::npos) << added;
  ASSERT_EQ(ui.seen.size(), 12u);
  EXPECT_EQ(ui.seen.front(), "  候補を解いています 1/12:      ITF0100 ...");
  EXPECT_EQ(ui.seen.back(), "  候補を解いています 12/12:      ITF0111 ...");
  for (int i = 0; i < 13; ++i) {
    SCOPED_TRACE(i);
    const size_t at = added.find(FormatC("    ITF%04d  2015/10/14.38  観測所 G45  %d観測  予報からのずれ 経路 ", 100 + i,
                                         i == 11 ? 1 : 11));
    ASSERT_NE(at, std::string::npos);
    const std::string line = added.substr(at, added.find("\r\n", at) - at);
    EXPECT_EQ(line.find("  (試していない)") != std::string::npos, i == 12) << line;
    EXPECT_EQ(line.find("  解くと ") != std::string::npos, i != 12) << line;
    EXPECT_EQ(line.find("  ← これを連結します") != std::string::npos, i == 0) << line;
  }
  EXPECT_EQ(Lines(ReadTestFile(WorkFile("itf_hits.obs"))), Renamed(TrackletLines(0), "     ITF0100"));
  EXPECT_EQ(m_view->m_pDetClass->m_nObsCount, m_ownCount + 11);
}

// A stop while the list is read ends the reading: the lines read so far
// are searched (the tracklet, a third into the list, is not among them).
// The clock, held still, moves on 1.5 s at the first block: the reading
// took 2 s, rounded.
TEST_F(ItfSearchReal, AStopEndsTheReading)
{
  ASSERT_TRUE(PrepareView()) << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
  ASSERT_TRUE(WriteItf(m_dir + "itf.txt.gz", TrackletLines(0)));
  struct HeldClock : EngineClock {
    uint32_t TickMs() override { return now; }
    void SleepMs(uint32_t ms) override { now += ms; }
    uint32_t now = 5000000;
  } clock;
  struct StopAtTheFirstBlock : HeadlessUiServices {
    bool PumpOneEvent() override
    {
      if (!dlg->m_bAbort && dlg->GetItemText(kIdScanStatus).rfind("ITF(誰もリンクしていない観測)を探しています... ", 0) == 0) {
        dlg->m_bAbort = 1;
        clock->now += 1500;
      }
      return false;
    }
    CNeocpScanDlg* dlg = nullptr;
    HeldClock* clock = nullptr;
  } ui;
  ui.dlg = m_dlg.get();
  ui.clock = &clock;
  m_dlg->m_pClock = &clock;
  ScopedUi scoped(ui);
  m_dlg->OnSearchByViewOrbit();
  m_dlg->m_pClock = nullptr;
  const std::string& log = m_dlg->m_strLog;
  const size_t at = log.find("  ITFを調べました: 観測 ");
  ASSERT_NE(at, std::string::npos) << log;
  long long tested = 0;
  std::sscanf(log.c_str() + at + std::strlen("  ITFを調べました: 観測 "), "%lld", &tested);
  EXPECT_GT(tested, 0);
  EXPECT_LT(tested, 10000) << "a block or two of the list";
  EXPECT_NE(log.find("に入った観測 0件 / 0組", at), std::string::npos);
  EXPECT_NE(log.find("  所要 2秒\r\n", at), std::string::npos) << log.substr(at);
  EXPECT_NE(log.find("  予報位置に乗っている観測はありませんでした。\r\n", at), std::string::npos);
  // A close orbit was found, so the search leaves no summary of its own.
  EXPECT_EQ(m_dlg->GetItemText(kIdScanStatus), "2015 TF202 の軌道に近い既知天体は 1個でした(記録の欄を参照)");
}

// The view holds the later half, its last observation rejected by hand and
// one of Oct 15 weighted; the ITF holds the earlier half, so that joined by
// date the ITF's observations come first. Each state stays with its own
// observation, and the ITF's observations are taken as read.
TEST_F(ItfSearchReal, EarlierHalfIsLinkedWithTheViewsStatesOnTheirOwnObservations)
{
  ASSERT_TRUE(PrepareView(kTf202Second)) << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
  ObservationRecord* own = m_view->m_pDetClass->m_pOrbObs;
  ASSERT_EQ(m_ownCount, 11);
  own[10].m_bRejected = own[10].m_bByHand = 1;
  own[5].m_dWeight = 2.0;
  const double rejectedJd = own[10].m_dJdUtc, weightedJd = own[5].m_dJdUtc;
  ASSERT_EQ(rejectedJd, CalendarToJd(2015, 10, 18.73486));
  ASSERT_EQ(weightedJd, CalendarToJd(2015, 10, 15.33999));
  // The ITF holds one of the view's own observations too: it is not added again.
  std::vector<std::string> itf = TrackletLines(0, kTf202First);
  itf.push_back(TrackletLines(0).at(0));
  Search(itf);
  ASSERT_EQ(m_dlg->GetItemText(kIdScanStatus).rfind("ITFで 18件の観測が見つかりました。まとめた観測 28個を", 0), 0u)
      << m_dlg->m_strLog;
  EXPECT_NE(m_dlg->m_strLog.find("  いまの観測11個 ＋ ITFの観測17個(ほかの1個は同じ観測が手元にもあるので足していません) = 28個  →  "),
            std::string::npos);
  const DetClass* det = m_view->m_pDetClass;
  ASSERT_EQ(det->m_nObsCount, 28);
  for (int i = 0; i < det->m_nObsCount; ++i) {
    const ObservationRecord& o = det->m_pOrbObs[i];
    SCOPED_TRACE(FormatC("%d: JD %.5f", i, o.m_dJdUtc));
    EXPECT_EQ(o.m_bByHand, o.m_dJdUtc == rejectedJd ? 1 : 0);
    EXPECT_EQ(o.m_dWeight, o.m_dJdUtc == weightedJd ? 2.0 : 1.0);
    if (i < 17) {
      EXPECT_EQ(o.m_bRejected, 0) << "an ITF observation";
    }
  }
}

// The ITF holds the view's own half again under a tracklet's name: its one
// group is tried, adds no observation to the set and so is not solved. The
// log says that no candidate could be solved, and the view keeps its set.
TEST_F(ItfSearchReal, AGroupOfTheViewsOwnObservationsIsTriedButNotSolved)
{
  ASSERT_TRUE(PrepareView()) << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
  ASSERT_EQ(m_ownCount, 17);
  Search(TrackletLines(0, kTf202First));
  const std::string& log = m_dlg->m_strLog;
  EXPECT_NE(log.find("に入った観測 17件 / 1組"), std::string::npos) << log;
  EXPECT_NE(log.find("  17観測  予報からのずれ 経路 "), std::string::npos);
  EXPECT_NE(log.find("  解けなかった\r\n"), std::string::npos);
  EXPECT_NE(log.find("  ※どの候補も解けませんでした。この期間の観測は見つかっていません\r\n"), std::string::npos);
  EXPECT_EQ(log.find("← これを連結します"), std::string::npos);
  EXPECT_EQ(m_view->m_szObsFile, m_ownObs);
  EXPECT_EQ(m_view->m_pDetClass->m_nObsCount, 17);
  EXPECT_EQ(m_dlg->GetItemText(kIdScanStatus).rfind("ITFで 17件の観測が見つかりましたが、軌道に合う組はありませんでした", 0), 0u);
}

namespace {

// A context whose element log is TF202's reference orbit, one entry on 2015 Oct 17.
struct TwoBodyItf {
  explicit TwoBodyItf(const TestOrbit& o)
  {
    const CloneRecord r = OrbitRecord(o);
    const double e[7] = {2457312.5, r.T, r.q, r.e, r.peri, r.node, r.incl};
    std::copy(e, e + 7, entry);
    ctx.log = entry;
    ctx.logCount = 1;
    ctx.hits = hits.data();
  }
  double entry[7];
  std::vector<ItfHit> hits = std::vector<ItfHit>(kItfMaxHits);
  ItfSearchContext ctx;
};

// The line with its place at (ra, dec) degrees, columns 33-56.
std::string PlacedLine(const std::string& base, double ra, double dec)
{
  const double h = ra / 15.0, d = std::fabs(dec);
  const int hh = static_cast<int>(h), hm = static_cast<int>((h - hh) * 60);
  const int dd = static_cast<int>(d), dm = static_cast<int>((d - dd) * 60);
  const std::string place = FormatC("%02d %02d %06.3f%c%02d %02d %05.2f", hh, hm, ((h - hh) * 60 - hm) * 60,
                                    dec < 0 ? '-' : '+', dd, dm, ((d - dd) * 60 - dm) * 60);
  return std::string(base).replace(32, place.size(), place);
}

} // namespace

TEST_F(ItfSearchReal, LineTestSkipsCountsAndKeeps)
{
  TestOrbit tf;
  ASSERT_TRUE(ReadReferenceOrbit(TestDataPath("orbits/orbfit_testout/2015TF202.oel"), "2015TF202_1=2015TF202_2", tf));
  const std::string base = TrackletLines(0).at(0);
  ASSERT_EQ(base.size(), 80u);
  auto with = [&base](size_t column, const char* text) { return std::string(base).replace(column - 1, std::strlen(text), text); };
  // A line of 2015 Nov (day) on the place the only entry predicts for it.
  const auto onPlace = [&](const char* day) {
    TwoBodyItf t(tf);
    double ra = 0, dec = 0;
    ItfPredictPosition(&t.ctx, DeltaT(kDeltaTUtToTt, YmdToJd(2015, 11, std::atof(day))), ra, dec);
    return PlacedLine(with(16, "2015 11 ").replace(23, 8, day), ra * kDegPerRad, dec * kDegPerRad);
  };
  struct Case {
    const char* what;
    std::string line;
    int skipped, outside, hit;
    bool emptyLog = false, hyperbolic = false;
  };
  const Case cases[] = {
      {"exactly 80 bytes", base, 0, 0, 1},
      {"with a carriage-return-free tail", base + "  ", 0, 0, 1},
      {"79 bytes", base.substr(0, 79), 1, 0, 0},
      {"radar R", with(15, "R"), 1, 0, 0},
      {"radar r", with(15, "r"), 1, 0, 0},
      {"satellite second line", with(15, "s"), 1, 0, 0},
      {"roving second line", with(15, "v"), 1, 0, 0},
      {"year 1800", with(16, "1800"), 1, 0, 0},
      // Tested, though the planetary file has no Sun for them.
      {"year 1801", with(16, "1801"), 0, 0, 0},
      {"year 2199", with(16, "2199"), 0, 0, 0},
      {"year 2200", with(16, "2200"), 1, 0, 0},
      {"month 0", with(21, "00"), 1, 0, 0},
      {"month 1", with(21, "01"), 0, 1, 0},
      {"month 12", with(21, "12"), 0, 1, 0},
      {"month 13", with(21, "13"), 1, 0, 0},
      {"day 0", with(24, "00.00000"), 1, 0, 0},
      // Each field is read from its own columns only.
      {"a digit after the year", with(20, "1"), 0, 0, 1},
      {"a digit after the month", with(23, "1"), 0, 0, 1},
      {"a digit after the hours", with(35, "1"), 0, 0, 1},
      {"a digit after the minutes of time", with(38, "1"), 0, 0, 1},
      {"a digit after the degrees", with(48, "1"), 0, 0, 1},
      {"a digit after the minutes of arc", with(51, "1"), 0, 0, 1},
      // Beyond the log's reach the line ends, though the place of nought would be passed.
      {"40.5 days before the only entry at 0h and 0 degrees", PlacedLine(base, 0, 0).replace(15, 16, "2015 09 06.50000"),
       0, 1, 0},
      {"day 0.00001", with(24, "00.00001"), 0, 0, 0},
      {"no log entry", base, 0, 1, 0, true},
      {"an entry the two-body solution cannot place", base, 0, 1, 0, false, true},
      {"no declination sign", with(45, " "), 1, 0, 0},
      {"50 days after the only entry", with(21, "12 06"), 0, 1, 0},
      {"1.2 degrees off in declination", with(46, "19 51"), 0, 0, 0},
      {"an hour of right ascension off", with(33, "03"), 0, 0, 0},
      // On its predicted place 38.5 days after the only entry, and 39.5 days after, when the next day lies beyond its reach.
      {"on its place, the next day within the log", onPlace("24.49921"), 0, 0, 1},
      {"on its place, the next day beyond the log", onPlace("25.49921"), 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoBodyItf t(tf);
    if (c.emptyLog)
      t.ctx.logCount = 0;
    if (c.hyperbolic)
      t.entry[3] = 1.2;
    EXPECT_EQ(ItfTestLine(&t.ctx, c.line.data(), static_cast<int>(c.line.size())), 1);
    EXPECT_EQ(t.ctx.skipped, c.skipped);
    EXPECT_EQ(t.ctx.tested, 1 - c.skipped);
    EXPECT_EQ(t.ctx.outside, c.outside);
    ASSERT_EQ(t.ctx.hitCount, c.hit);
    if (c.hit) {
      EXPECT_EQ(std::string(t.hits[0].line), c.line.substr(0, 80));
      EXPECT_STREQ(t.hits[0].station, "G45");
      EXPECT_STREQ(t.hits[0].desig, kTracklet);
      EXPECT_LT(std::fabs(t.hits[0].across), 0.01);
      EXPECT_EQ(t.hits[0].residual, 0) << "not tried";
    }
  }
  // The declination's seconds end at column 56, whatever follows them.
  ItfHit kept[2];
  for (const char* after : {" ", "7"}) {
    TwoBodyItf t(tf);
    const std::string line = with(52, "22.34").replace(56, 1, after);
    ItfTestLine(&t.ctx, line.data(), 80);
    ASSERT_EQ(t.ctx.hitCount, 1) << line;
    kept[*after == ' ' ? 0 : 1] = t.hits[0];
  }
  EXPECT_EQ(kept[1].dec, kept[0].dec);
  // A full store keeps what it has.
  TwoBodyItf full(tf);
  full.ctx.hitCapacity = 0;
  EXPECT_EQ(ItfTestLine(&full.ctx, base.data(), 80), 1);
  EXPECT_EQ(full.ctx.hitCount, 0);
}

// The window about the predicted path: within 1 degree of the predicted
// place and 0.05 degree across the predicted motion (so along it too). The line of the
// tracklet is moved to places given along and across the path; the path's
// direction is measured from the line's own offsets, so that the places do
// not come from the program's prediction.
TEST_F(ItfSearchReal, WindowOfADegreeAboutThePlaceAndATwentiethAcrossThePath)
{
  TestOrbit tf;
  ASSERT_TRUE(ReadReferenceOrbit(TestDataPath("orbits/orbfit_testout/2015TF202.oel"), "2015TF202_1=2015TF202_2", tf));
  const std::string base = TrackletLines(0).at(0);
  const auto placed = [&base](double ra, double dec) { return PlacedLine(base, ra, dec); };
  const auto test = [&tf](const std::string& line, ItfHit& hit) {
    TwoBodyItf t(tf);
    EXPECT_EQ(ItfTestLine(&t.ctx, line.data(), 80), 1);
    if (t.ctx.hitCount == 1)
      hit = t.hits[0];
    return t.ctx.hitCount;
  };
  ItfHit h0{}, h1{};
  ASSERT_EQ(test(base, h0), 1);
  const double ra0 = h0.ra * kDegPerRad, dec0 = h0.dec * kDegPerRad, shift = 0.01;
  ASSERT_EQ(test(placed(ra0, dec0 + shift), h1), 1);
  // Moved north by `shift`: along grows by shift u_dec, across by shift u_ra.
  const double u[2] = {(h1.across - h0.across) / shift, (h1.along - h0.along) / shift};
  ASSERT_NEAR(std::hypot(u[0], u[1]), 1.0, 1e-3);
  const double n[2] = {-u[1], u[0]};
  // The predicted place: the line's less its offsets (right ascension's times cos dec).
  const double raP = ra0 - (h0.along * u[0] + h0.across * n[0]) / std::cos(dec0 * kRadPerDeg);
  const double decP = dec0 - (h0.along * u[1] + h0.across * n[1]);
  const struct {
    double along, across;
    bool kept;
  } cases[] = {
      {0.0, 0.0, true},    {0.0, 0.049, true}, {0.0, 0.051, false},  {0.0, -0.049, true}, {0.0, -0.051, false},
      {0.99, 0.0, true},   {1.01, 0.0, false}, {-0.99, 0.03, true},  {-1.01, 0.0, false},
      // The corner of the strip lies outside the degree about the place.
      {0.995, 0.049, true}, {0.999, 0.049, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "along " << c.along << ", across " << c.across);
    const double dec = decP + c.along * u[1] + c.across * n[1];
    const double ra = raP + (c.along * u[0] + c.across * n[0]) / std::cos(dec * kRadPerDeg);
    ItfHit hit{};
    ASSERT_EQ(test(placed(ra, dec), hit), c.kept ? 1 : 0);
    if (c.kept) {
      EXPECT_NEAR(hit.along, c.along, 2e-4);
      EXPECT_NEAR(hit.across, c.across, 2e-4);
    }
  }
}

// The hit store holds 4000 observations: a list that fills it is noted.
TEST_F(ItfSearchReal, AFullHitStoreIsNoted)
{
  ASSERT_TRUE(PrepareView()) << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
  const std::string line = TrackletLines(0).at(0);
  for (const auto& [count, noted] : {std::pair{kItfMaxHits - 1, false}, std::pair{kItfMaxHits, true}}) {
    SCOPED_TRACE(count);
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
      lines.push_back(std::string(line).replace(5, 7, FormatC("T%06d", i)));
    ASSERT_TRUE(WriteItf(m_dir + "itf.txt.gz", lines));
    const std::string added = SearchAgainAt(std::time(nullptr));
    EXPECT_NE(added.find(FormatC("に入った観測 %d件 / %d組", count, count)), std::string::npos) << added;
    EXPECT_EQ(added.find("  ※上限に達したので、これ以上は拾っていません") != std::string::npos, noted);
  }
}

// Two elements of the log are enough to predict from, one is not. An orbit
// of 1990 March, the clock in 1990 February: only the leg back to 1990 Jan 1
// runs, over the grid times of Jan 29 and Mar 10.
TEST_F(ItfSearchReal, TheLogNeedsTwoElements)
{
  ASSERT_TRUE(PrepareView()) << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
  ASSERT_TRUE(WriteItf(m_dir + "itf.txt.gz", TrackletLines(0)));
  std::tm local{};
  local.tm_year = 90, local.tm_mon = 1, local.tm_mday = 1, local.tm_hour = 12, local.tm_isdst = -1;
  const std::time_t february = std::mktime(&local);
  // The orbit's own q (1.28 AU) and e, then q of 0.95 AU, inside the
  // Earth's orbit, and e of nought (held so by the user).
  const char* two = "  予報のもとにする軌道要素を 2 点控えました(1990/01/28 23:59 〜 1990/03/09 23:59。40日ごと)\r\n";
  const struct {
    double day, q, e;
    const char* told;
  } cases[] = {{5.0, m_own.m_dQ, m_own.m_dE, "  軌道を積分できなかったので、ITFは探しませんでした。\r\n"},
               {20.0, m_own.m_dQ, m_own.m_dE, two},
               {20.0, 0.95, m_own.m_dE, two},
               {20.0, m_own.m_dQ, 0.0, two}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.day << ", q " << c.q << ", e " << c.e);
    m_view->m_session.Context().m_state.m_dEpoch = YmdToJd(1990, 3, c.day);
    m_view->m_session.Context().m_state.m_el.m_dQ = c.q;
    m_view->m_session.Context().m_state.m_el.m_dE = c.e;
    EXPECT_NE(SearchAgainAt(february).find(c.told), std::string::npos);
  }
}

TEST_F(ItfSearchReal, MotionCheckDropsOnlyMeasuredMismatches)
{
  TestOrbit tf;
  ASSERT_TRUE(ReadReferenceOrbit(TestDataPath("orbits/orbfit_testout/2015TF202.oel"), "2015TF202_1=2015TF202_2", tf));
  TwoBodyItf t(tf);
  for (const std::string& l : TrackletLines(0)) ItfTestLine(&t.ctx, l.data(), 80);
  ASSERT_EQ(t.ctx.hitCount, 11);
  auto add = [&t](const ItfHit& h, const char* desig, double dt) {
    ItfHit copy = h;
    std::snprintf(copy.desig, sizeof copy.desig, "%s", desig);
    copy.jd_tt += dt;
    copy.jd_utc += dt;
    t.hits[t.ctx.hitCount++] = copy;
  };
  // Night 1 of the tracklet, first and last line, at half the observed rate: dropped.
  add(t.hits[0], "     slow", 0);
  add(t.hits[3], "     slow", t.hits[3].jd_tt - t.hits[0].jd_tt);
  add(t.hits[0], "     single", 0);                    // one hit: unmeasured
  add(t.hits[0], "     brief", 0);                     // 0.0015 day: unmeasured
  add(t.hits[1], "     brief", -(t.hits[1].jd_tt - t.hits[0].jd_tt) + 0.0015);
  add(t.hits[0], "     still", 0);  // 0.01 day without moving: no rate to compare, kept
  add(t.hits[0], "     still", 0.01);
  int groups = 0, rejected = 0, unmeasured = 0;
  const int kept = CheckItfMotion(t.ctx, groups, rejected, unmeasured);
  EXPECT_EQ(groups, 5);
  EXPECT_EQ(rejected, 1);
  EXPECT_EQ(unmeasured, 2);
  ASSERT_EQ(kept, 16);
  // Sorted by designation as bytes ('I' before 'b'), then time.
  EXPECT_STREQ(t.hits[0].desig, kTracklet);
  for (int i = 1; i < 11; ++i) EXPECT_LT(t.hits[i - 1].jd_utc, t.hits[i].jd_utc);
  EXPECT_STREQ(t.hits[11].desig, "     brief");
  EXPECT_STREQ(t.hits[13].desig, "     single");
  EXPECT_STREQ(t.hits[14].desig, "     still");
}

// A file whose trailer does not match its text (the CRC-32 changed) is
// refused, but the lines read before it are searched: the tracklet is found
// and linked, and the log says the list was not read to its end.
TEST_F(ItfSearchReal, LinesReadBeforeABadTrailerAreSearched)
{
  ASSERT_TRUE(PrepareView()) << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
  const std::string made = MakeTempDir("itf_trailer") + "itf.txt.gz";
  ASSERT_TRUE(WriteItf(made, TrackletLines(0)));
  std::string bytes = ReadTestFile(made);
  bytes[bytes.size() - 8] = static_cast<char>(bytes[bytes.size() - 8] ^ 1);
  ASSERT_TRUE(WriteBytesFile(m_dir + "itf.txt.gz", bytes));
  HeadlessUiServices ui;
  ScopedUi scoped(ui);
  m_dlg->OnSearchByViewOrbit();
  const std::string& log = m_dlg->m_strLog;
  EXPECT_EQ(ui.m_messages.size(), 0u);
  const std::string cut = "  ITFの一覧を最後まで読めませんでした: gzipの中身が壊れています(展開できませんでした)。  読めた";
  const size_t at = log.find(cut);
  ASSERT_NE(at, std::string::npos) << log;
  long long read = 0;
  std::sscanf(log.c_str() + at + cut.size(), "%lld", &read);
  long long lineFeeds = 0;
  if (gzFile z = gzopen(made.c_str(), "rb")) {
    char buffer[1 << 16];
    for (int n; (n = gzread(z, buffer, sizeof buffer)) > 0;) lineFeeds += std::count(buffer, buffer + n, '\n');
    gzclose(z);
  }
  // Every line but those of the final block, which the reader holds back
  // when the trailer does not match (at most 64 KiB of a stored block).
  EXPECT_LT(read, lineFeeds);
  EXPECT_GE(read, lineFeeds - 65535 / 80) << "all but the final block's lines";
  EXPECT_NE(log.find("窓(経路±1度・直交±0.05度)に入った観測 11件 / 1組"), std::string::npos);
  EXPECT_NE(log.find("\"  ← これを連結します\r\n"), std::string::npos);
  EXPECT_EQ(m_view->m_szObsFile, m_dlg->m_strScanDir + "/2015TF202+ITF.obs");
}

// A group's apparent rate may differ from the predicted one by up to 35 %
// of its own: the tracklet's fourth line is put where the first line plus
// lambda times the predicted motion between their times takes it (lambdaRa
// and lambdaDec of its two coordinates, one lambda in the first rows), so that
// the difference is |1 - lambda| / lambda of the observed rate. The last two
// move one coordinate only (the predicted rates are -0.53 degree a day in
// right ascension and -0.022 in declination): half the rate in right
// ascension differs by 99 % of the observed rate, a declination rate of
// twelve times the predicted one the other way by 49 %.
TEST_F(ItfSearchReal, MotionMayDifferByAThirdAndAFraction)
{
  TestOrbit tf;
  ASSERT_TRUE(ReadReferenceOrbit(TestDataPath("orbits/orbfit_testout/2015TF202.oel"), "2015TF202_1=2015TF202_2", tf));
  const struct {
    double lambdaRa, lambdaDec;
    bool kept;
  } cases[] = {{1.0, 1.0, true},   {1 / 1.34, 1 / 1.34, true}, {1 / 1.36, 1 / 1.36, false}, {1 / 0.66, 1 / 0.66, true},
               {1 / 0.64, 1 / 0.64, false}, {0.5, 1.0, false}, {1.0, -12.0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lambdaRa << ", " << c.lambdaDec);
    TwoBodyItf t(tf);
    for (const std::string& l : TrackletLines(0)) ItfTestLine(&t.ctx, l.data(), 80);
    ASSERT_EQ(t.ctx.hitCount, 11);
    ItfHit a = t.hits[0], b = t.hits[3];
    ASSERT_GT(b.jd_tt - a.jd_tt, 0.002);
    double raA, decA, raB, decB;
    ASSERT_EQ(ItfPredictPosition(&t.ctx, a.jd_tt, raA, decA), 1);
    ASSERT_EQ(ItfPredictPosition(&t.ctx, b.jd_tt, raB, decB), 1);
    b.ra = a.ra + c.lambdaRa * std::cos(decA) * std::remainder(raB - raA, 2 * M_PI) / std::cos(a.dec);
    b.dec = a.dec + c.lambdaDec * (decB - decA);
    t.hits[0] = a;
    t.hits[1] = b;
    t.ctx.hitCount = 2;
    int groups = 0, rejected = 0, unmeasured = 0;
    EXPECT_EQ(CheckItfMotion(t.ctx, groups, rejected, unmeasured), c.kept ? 2 : 0);
    EXPECT_EQ(rejected, c.kept ? 0 : 1);
    EXPECT_EQ(unmeasured, 0);
  }
}

TEST_F(ItfSearchReal, UnavailableOrCorruptFileEndsTheSearchWithOneLine)
{
  ASSERT_TRUE(PrepareView()) << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
  const std::string serverDir = MakeTempDir("itf_empty_server");
  LocalHttpServer server(serverDir);  // holds no ITF: 404
  ASSERT_TRUE(server.Running());
  m_dlg->m_strMpcHost = server.Url("/files");
  std::string good;
  {
    const std::string made = MakeTempDir("itf_made") + "itf.txt.gz";
    ASSERT_TRUE(WriteItf(made, TrackletLines(0)));
    good = ReadTestFile(made);
  }
  // The first block of type 3, which does not exist: not one line is read.
  std::string corrupt = good;
  corrupt[10] = static_cast<char>(corrupt[10] | 0x06);
  struct Case {
    const char* what;
    const char* file;  // placed in the data folder; null: none (received after consent)
    const char* line;
  };
  const Case cases[] = {
      {"not received", nullptr, "  ITFの一覧を受信できませんでした: "},
      {"corrupt", corrupt.c_str(), "  ITFの一覧を読めませんでした: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(m_dir + "itf.txt.gz");
    if (c.file) {
      ASSERT_TRUE(WriteBytesFile(m_dir + "itf.txt.gz", corrupt));
    }
    m_dlg->m_strLog.clear();
    HeadlessUiServices ui;
    ui.m_scriptedAnswers = {MsgAnswer::Ok};
    ScopedUi scoped(ui);
    m_dlg->OnSearchByViewOrbit();
    const std::string& log = m_dlg->m_strLog;
    EXPECT_EQ(ui.m_messages.size(), c.file ? 0u : 1u);
    const size_t at = log.find(c.line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("ITFを調べました"), std::string::npos);
    EXPECT_EQ(log.find("\r\n", at) + 2, log.find("―― 探索を終了")) << "one line, then the end";
    EXPECT_FALSE(std::filesystem::exists(m_dir + "itf.txt.gz.part"));
    EXPECT_EQ(m_dlg->GetItemText(kIdScanStatus), "2015 TF202 の軌道に近い既知天体は 1個でした(記録の欄を参照)");
    EXPECT_EQ(m_view->m_szObsFile, m_ownObs);
  }
}

// The log entry nearest in time gives the place (the later of two at equal
// distance, none beyond 40 days); a line across 0h from its predicted place
// lies as near as the right ascensions' true difference says.
TEST_F(ItfSearchReal, NearestLogEntryAndThePlaceAcrossNoughtHours)
{
  TestOrbit tf;
  ASSERT_TRUE(ReadReferenceOrbit(TestDataPath("orbits/orbfit_testout/2015TF202.oel"), "2015TF202_1=2015TF202_2", tf));
  const CloneRecord r = OrbitRecord(tf);
  // Three entries 30 and 50 days apart, each node a degree further on, so
  // that each gives its own place.
  const double t0 = 2457300.5, times[3] = {t0, t0 + 30, t0 + 80};
  double entries[21];
  for (int k = 0; k < 3; ++k) {
    const double e[7] = {times[k], r.T, r.q, r.e, r.peri, r.node + k * kRadPerDeg, r.incl};
    std::copy(e, e + 7, entries + 7 * k);
  }
  // The place of entry k alone (no choice to make), or of the whole log.
  const auto place = [&entries](int first, int count, double jd, double& ra, double& dec) {
    ItfSearchContext ctx;
    ctx.log = entries + 7 * first;
    ctx.logCount = count;
    return ItfPredictPosition(&ctx, jd, ra, dec);
  };
  const struct {
    double jd;
    int entry;  // -1 none
  } rows[] = {
      // Before the first entry, after the last, and the 40 days' reach.
      {t0 - 10, 0}, {t0 - 40, 0}, {t0 - 40 - 1e-6, -1}, {t0 + 90, 2}, {t0 + 120, 2}, {t0 + 120 + 1e-6, -1},
      // On an entry and just either side of it.
      {t0, 0}, {t0 + 1e-6, 0}, {t0 + 30 - 1e-6, 1}, {t0 + 30, 1}, {t0 + 30 + 1e-6, 1}, {t0 + 80 - 1e-6, 2}, {t0 + 80, 2},
      // Either side of the midpoints and on them (the later entry).
      {t0 + 15 - 1e-6, 0}, {t0 + 15, 1}, {t0 + 15 + 1e-6, 1}, {t0 + 55 - 1e-6, 1}, {t0 + 55, 2}, {t0 + 55 + 1e-6, 2},
  };
  for (const auto& c : rows) {
    SCOPED_TRACE(testing::Message() << "t0 + " << c.jd - t0 << " days");
    double ra = 0, dec = 0;
    ASSERT_EQ(place(0, 3, c.jd, ra, dec), c.entry < 0 ? 0 : 1);
    for (int k = 0; k < 3 && c.entry >= 0; ++k) {
      double raK = 0, decK = 0;
      const int reached = place(k, 1, c.jd, raK, decK);
      ASSERT_EQ(reached, std::fabs(c.jd - times[k]) <= 40 ? 1 : 0);
      if (!reached)
        continue;
      if (k == c.entry) {
        EXPECT_EQ(ra, raK);
        EXPECT_EQ(dec, decK);
      } else {
        EXPECT_GT(std::hypot(std::remainder(ra - raK, 2 * M_PI), dec - decK), 1e-5) << "entry " << k;
      }
    }
  }
  // A far object on the ecliptic, its perihelion turned back by its right
  // ascension on 2015 Oct 19, so that its place crosses 0h within ten days.
  const std::string base = TrackletLines(0).at(0);
  const double oct0 = YmdToJd(2015, 10, 0.0), tMid = oct0 + 19;
  double far[7] = {tMid, tMid, 30.0, 0.1, 0.0, 0.0, 0.0};
  const auto farPlace = [&far](double jd, double& ra, double& dec) {
    ItfSearchContext ctx;
    ctx.log = far;
    ctx.logCount = 1;
    return ItfPredictPosition(&ctx, jd, ra, dec) == 1;
  };
  double ra = 0, dec = 0;
  ASSERT_TRUE(farPlace(tMid, ra, dec));
  far[4] = -std::remainder(ra, 2 * M_PI);
  double lo = tMid - 10, hi = tMid + 10, raLo = 0, raHi = 0;
  ASSERT_TRUE(farPlace(lo, raLo, dec) && farPlace(hi, raHi, dec));
  ASSERT_LT(std::remainder(raLo, 2 * M_PI) * std::remainder(raHi, 2 * M_PI), 0) << "no crossing of 0h";
  const bool rising = std::remainder(raLo, 2 * M_PI) < 0;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    farPlace(mid, ra, dec);
    (std::remainder(ra, 2 * M_PI) < 0) == rising ? lo = mid : hi = mid;
  }
  const double rate = std::fabs(std::remainder(raHi - raLo, 2 * M_PI)) * kDegPerRad / 20;  // deg/day
  ASSERT_GT(rate, 1e-3);
  // Just before and just after the crossing, the line set 0.01 degree from the
  // predicted place on the other side of 0h.
  for (const double side : {-1.0, 1.0}) {
    SCOPED_TRACE(side < 0 ? "before 0h is crossed" : "after 0h is crossed");
    const double tt = lo + side * 0.004 / rate, utc = tt - (DeltaT(kDeltaTUtToTt, tt) - tt);
    // A day of six decimals fills its columns up to the right ascension's hours.
    std::string line = PlacedLine(base, 0, 0).replace(15, 17, FormatC("2015 10 %09.6f", utc - oct0));
    const double lineTt = DeltaT(kDeltaTUtToTt, YmdToJd(2015, 10, std::stod(line.substr(23, 9))));
    double raP = 0, decP = 0;
    ASSERT_TRUE(farPlace(lineTt, raP, decP));
    const double raDeg = std::remainder(raP, 2 * M_PI) * kDegPerRad, decDeg = decP * kDegPerRad;
    ASSERT_GT(std::fabs(raDeg), 0.001);
    ASSERT_LT(std::fabs(raDeg), 0.009);
    const double raO = raDeg > 0 ? raDeg - 0.01 : raDeg + 0.01;
    line = PlacedLine(line, raO < 0 ? raO + 360 : raO, decDeg);
    ItfSearchContext ctx;
    std::vector<ItfHit> hits(1);
    ctx.log = far;
    ctx.logCount = 1;
    ctx.hits = hits.data();
    ctx.hitCapacity = 1;
    ItfTestLine(&ctx, line.data(), 80);
    ASSERT_EQ(ctx.hitCount, 1) << line;
    EXPECT_EQ(hits[0].jd_utc, YmdToJd(2015, 10, std::stod(line.substr(23, 9)))) << line;
    EXPECT_NEAR(std::hypot(hits[0].along, hits[0].across), 0.01 * std::cos(decP), 2e-5);
  }
}

// The place is seen from the geocentric Sun of the time rounded to the
// nearest fiftieth of a day (two light-time passes): worked out here from the
// planetary file and the two-body solution on each side of a rounding's edge
// (0.0001 day from it) and of a grid time, with a fresh context and with one
// that keeps its Sun from row to row.
TEST_F(ItfSearchReal, PlaceSeenFromTheSunOfTheNearestFiftiethOfADay)
{
  TestOrbit tf;
  ASSERT_TRUE(ReadReferenceOrbit(TestDataPath("orbits/orbfit_testout/2015TF202.oel"), "2015TF202_1=2015TF202_2", tf));
  const CloneRecord r = OrbitRecord(tf);
  double P[3], Q[3];
  OrbitOrientationVectors(r.peri, r.node, r.incl, P, Q);
  const auto expected = [&](double jd, double sunJd, int passes, double& ra, double& dec) {
    double sun[3], delta = 0, dist = 0;
    ASSERT_EQ(JplPosition(sunJd, kJplSun, kJplEarth, sun), 0);
    ASSERT_EQ(TwoBodyPositionLightTime(r.T, r.q, r.e, P, Q, jd, sun, passes, ra, dec, delta, dist), 1);
  };
  const struct {
    double jd, sunJd;
  } rows[] = {
      {2457312.5 + 0.0099, 2457312.5},   {2457312.5 + 0.0101, 2457312.52},    {2457312.52 - 0.0099, 2457312.52},
      {2457312.52 - 0.0101, 2457312.5},  {2457312.51 - 1e-4, 2457312.5},      {2457312.51 + 1e-4, 2457312.52},
      {2457312.5 - 0.0099, 2457312.5},   {2457312.5 - 0.0101, 2457312.48},
  };
  // An entry the two-body solution cannot place gives no place.
  TwoBodyItf open(tf);
  open.entry[3] = 1.2;
  double raOpen = 0, decOpen = 0;
  EXPECT_EQ(ItfPredictPosition(&open.ctx, 2457312.5, raOpen, decOpen), 0);
  TwoBodyItf cached(tf);  // one context through every row: its Sun follows the rounded time
  for (const auto& c : rows) {
    SCOPED_TRACE(testing::Message() << std::setprecision(12) << "JD " << c.jd);
    double ra = 0, dec = 0, raOwn = 0, decOwn = 0, raRef = 0, decRef = 0;
    TwoBodyItf t(tf);
    ASSERT_EQ(ItfPredictPosition(&t.ctx, c.jd, ra, dec), 1);
    ASSERT_EQ(ItfPredictPosition(&cached.ctx, c.jd, raOwn, decOwn), 1);
    expected(c.jd, c.sunJd, 2, raRef, decRef);
    EXPECT_EQ(ra, raRef);
    EXPECT_EQ(dec, decRef);
    EXPECT_EQ(raOwn, raRef);
    EXPECT_EQ(decOwn, decRef);
    // The Sun of the neighbouring fiftieth gives another place.
    double raNext = 0, decNext = 0;
    expected(c.jd, c.sunJd + (c.jd > c.sunJd ? -0.02 : 0.02), 2, raNext, decNext);
    EXPECT_GT(std::hypot(raNext - raRef, decNext - decRef), 1e-4);
  }
}

// A group's line in the log dates its first hit to hundredths of a day as the
// day prints: a hit in the last seven minutes of October is on November 1st,
// one a little earlier still on October 31st. Each line lies where the view's
// orbit, taken as one two-body entry, puts it.
TEST_F(ItfSearchReal, AHitInAMonthsLastMinutesIsDatedTheNextMonthsFirst)
{
  ASSERT_TRUE(PrepareView(kTf202Second)) << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
  const ElementBlock& el = m_own;
  const double entry[7] = {el.m_dEpoch, el.m_dT, el.m_dQ, el.m_dE, el.m_dPeri, el.m_dNode, el.m_dIncl};
  const struct {
    const char* desig;
    const char* day;
    const char* shown;
  } kLines[] = {
      {"     ITF0090", "31.99400", "2015/10/31.99"},
      {"     ITF0091", "31.99700", "2015/11/01.00"},
  };
  const std::string base = TrackletLines(0).at(0);
  std::vector<std::string> itf;
  for (const auto& l : kLines) {
    ItfSearchContext ctx;
    ctx.log = entry;
    ctx.logCount = 1;
    double ra = 0, dec = 0;
    ASSERT_EQ(ItfPredictPosition(&ctx, DeltaT(kDeltaTUtToTt, YmdToJd(2015, 10, std::atof(l.day))), ra, dec), 1);
    const std::string line = std::string(l.desig) + base.substr(12, 3) + "2015 10 " + l.day + base.substr(31);
    itf.push_back(PlacedLine(line, ra * kDegPerRad, dec * kDegPerRad));
  }
  Search(itf);
  const std::string& log = m_dlg->m_strLog;
  EXPECT_NE(log.find("に入った観測 2件 / 2組"), std::string::npos) << log;
  for (const auto& l : kLines)
    EXPECT_NE(log.find(std::string(l.desig) + "  " + l.shown + "  観測所 G45  1観測  "), std::string::npos) << l.day;
}
