// Identification on real observations: the view's two-stage match against a
// catalogue of the real catalogue excerpt, lines packed from the reference
// orbits of 1862 Apollo, 2015 AB and 2015 TF202, and synthetic lines; the
// NEOCP-like tracklets through the many-tracklet scan; real comet lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "astro/jpl_eph.h"
#include "data/element_record.h"
#include "data/observation_reader.h"
#include "determination/determination_host.h"
#include "engine/engine_parts.h"
#include "ephemeris/ident_catalogue.h"
#include "ephemeris/ident_refine.h"
#include "ephemeris/whois_obs.h"
#include "platform/app_services.h"
#include "platform/ui_services.h"
#include "tests/astro/test_jpl_scope.h"
#include "tests/common/test_data.h"
#include "tests/data/test_http_server.h"
#include "tests/data/test_observation_support.h"
#include "tests/ephemeris/ident_test_support.h"

namespace {

class IdentReal : public ::testing::Test {
protected:
  CDetermination m_view;  // the current view, whose engine the forms give stage 2
  static void SetUpTestSuite() {
    s_dir = MakeTempDir("ident_real");
    const std::string stations = StationLinesFromObsCodesPage();
    s_stations = stations.empty() ? "" : WriteTestFile(s_dir, "stations.txt", stations);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(s_dir); }

  void SetUp() override {
    const std::string de = TestDataPath("de/lnxp1960p2060.405");
    if (s_stations.empty() || de.empty() || !TestDataFileExists(de))
      GTEST_SKIP() << MissingDataMessage("obscodes/ObsCodes.html and de/lnxp1960p2060.405");
    m_jpl = std::make_unique<JplReaderScope>(s_dir + "no-de441.bin", de);
    m_savedDataDir = TheApp().m_szDataDir;
    TheApp().m_szDataDir = s_dir;
  }
  void TearDown() override {
    if (!m_savedDataDir.empty()) TheApp().m_szDataDir = m_savedDataDir;
  }

  std::string BuildCatalogue() { return BuildAcceptanceCatalogue(s_dir); }

  // Observation lines of a file whose columns 16-25 start with the date.
  static std::string Night(const std::string& relative, const std::string& date, const std::string& desig = "") {
    std::istringstream in(ReadTestFile(TestDataPath(relative)));
    std::string line, out;
    while (std::getline(in, line))
      if (line.size() >= 80 && line.compare(15, date.size(), date) == 0 &&
          (desig.empty() || line.compare(5, desig.size(), desig) == 0))
        out += line + "\n";
    return out;
  }

  // Paste, read, inspect, match; the form after the match.
  void Match(WhoisModel& model, TestWhoisForm& form, const std::string& paste, const std::string& catalogue,
             const std::string& magTolerance) {
    ScopedStationsFile stations(s_stations);
    form.determination = &m_view;
    model.InitialUpdate(form);
    form.texts[kWhPaste] = paste;
    model.OnReadObservations(form);
    ASSERT_GT(model.ObservationCount(), 0) << form.texts[kWhObsStatus];
    form.texts[kWhPath] = catalogue;
    model.OnInspectMpcorb(form);
    ASSERT_EQ(model.MpcorbObjects(), 3007) << form.texts[kWhCatalogueStatus];
    form.texts[kWhMagTolerance] = magTolerance;
    ASSERT_TRUE(form.enabled[kWhMatch]);
    model.OnMatch(form);
  }

  HeadlessUiServices m_ui;
  ScopedUi m_scopedUi{m_ui};
  std::unique_ptr<JplReaderScope> m_jpl;
  std::string m_savedDataDir;
  static inline std::string s_dir, s_stations;
};

// The three nights of the acceptance: each object first after stage 2 with
// a residual near 1″ (2015 AB 5.4 years before its orbit's epoch).
TEST_F(IdentReal, NightsAreIdentifiedAfterStageTwo) {
  const std::string catalogue = BuildCatalogue();
  if (catalogue.empty()) GTEST_SKIP() << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
  struct Case {
    const char* name;
    std::string paste;
    const char* magTolerance;
    const char* desig;
    double rmsLimit;  // arcsec, the view's residual (T not fitted)
  } cases[] = {
      {"1862 Apollo 2008-02-13", Night("obs/mpc80/orbfit_1862.obs", "2008 02 13"), "3.0", "01862", 3.0},
      // 5.4 years before the orbit's epoch the reference orbit runs 72 s
      // late along its path (3.6″ as moved, 0.35″ once T is fitted).
      {"K09R05F 2009-09-15", Night("obs/mpc80/orbfit_2015AB.obs", "2009 09 15", "K09R05F"), "0", "K15A00B", 4.5},
      {"2015 TF202, second half", ReadTestFile(TestDataPath("obs/mpc80/orbfit_2015TF202_2.obs")), "0", "K15TK2F", 3.0},
      // Its catalogue line has no H: the view's default magnitude tolerance
      // must not drop it for the magnitudes of the night.
      {"2015 TF202, second half, default tolerance", ReadTestFile(TestDataPath("obs/mpc80/orbfit_2015TF202_2.obs")),
       "3.0", "K15TK2F", 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.paste.empty());
    WhoisModel model;
    TestWhoisForm form;
    Match(model, form, c.paste, catalogue, c.magTolerance);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(form.rows.empty()) << form.texts[kWhRunStatus];
    const auto& top = form.rows[0];
    std::printf("%s: %s  %s  rms %s\"  dRA %s\"  dDec %s\"  delta %s  V %s  (%s)\n", c.name, top[1].c_str(),
                top[2].c_str(), top[7].c_str(), top[8].c_str(), top[9].c_str(), top[10].c_str(), top[11].c_str(),
                form.texts[kWhRunStatus].c_str());
    EXPECT_EQ(top[2], c.desig);
    EXPECT_LT(std::atof(top[7].c_str()), c.rmsLimit);
    // The NEOCP scan's refinement of the same candidate: the same RMS as
    // moved, and the fit of T can only lower it.
    RefineResult res;
    ASSERT_EQ(RefineCandidatePerturbed(model.Candidates()[0], model.Observations(), model.ObservationCount(),
                                       &form.engineText, &m_view, &res), 1);
    std::printf("  refined for the NEOCP scan: %.2f\" as moved, T %+.5f d, %.2f\" after, delta %.4f AU\n",
                res.m_dRmsMoved, res.m_dShiftT, res.m_dRmsShifted, res.m_dDeltaMid);
    EXPECT_NEAR(res.m_dRmsMoved, std::atof(top[7].c_str()), 0.01);
    EXPECT_LE(res.m_dRmsShifted, res.m_dRmsMoved + 1e-6);
    EXPECT_LT(res.m_dRmsShifted, 1.5);
    EXPECT_NEAR(res.m_dDeltaMid, std::atof(top[10].c_str()), 1e-4);
    EXPECT_EQ(form.texts[kWhRunStatus].rfind("照合が終わりました。", 0), 0u);
    // The next candidate, when refined, is far behind.
    if (form.rows.size() > 1 && form.rows[1][7][0] != '(') {
      EXPECT_GT(std::atof(form.rows[1][7].c_str()), 10 * std::atof(top[7].c_str()));
    }
  }
}

// The NEOCP-like tracklets and the Apollo night as queries of the
// many-tracklet scan: Apollo heads its list; the numbered objects of the
// three-hour tracklets are not in this catalogue, their figures are printed.
TEST_F(IdentReal, NeocpLikeTrackletsThroughTheMultiScan) {
  const std::string catalogue = BuildCatalogue();
  const std::string tracklets = TestDataPath("obs/neocp_like/digest2_three-hr-tracklets.obs");
  if (catalogue.empty() || !TestDataFileExists(tracklets)) GTEST_SKIP() << MissingDataMessage("obs/neocp_like/");
  ScopedStationsFile stations(s_stations);
  const std::string file = WriteTestFile(s_dir, "tracklets.obs", ReadTestFile(tracklets) + Night("obs/mpc80/orbfit_1862.obs", "2008 02 13"));
  ObservationRecord* obs = nullptr;
  const int count = CTessaruneLib::GetMpcObs(file, &obs);
  ASSERT_GT(count, 60);
  std::vector<TrackletQuery> queries;
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    if (names.empty() || names.back() != obs[i].m_szDesig) {
      names.push_back(obs[i].m_szDesig);
      queries.push_back(TrackletQuery{});
      queries.back().m_pObs = obs + i;
    }
    ++queries.back().m_nObs;
  }
  ASSERT_EQ(queries.size(), 11u);
  std::atomic<int> cancel{0};
  ASSERT_EQ(ScanMpcorbMulti(catalogue, queries.data(), static_cast<int>(queries.size()), 8, &cancel, nullptr), 3007);
  for (size_t k = 0; k < queries.size(); ++k)
    std::printf("%-12s %2d obs: %4d passed, best %s (score %.3f)\n", names[k].c_str(), queries[k].m_nObs,
                queries[k].m_nPassed, queries[k].m_nList ? queries[k].m_list[0].m_szName : "-",
                queries[k].m_nList ? queries[k].m_list[0].m_dScore : 0.0);
  ASSERT_GE(queries.back().m_nList, 1);
  EXPECT_STREQ(queries.back().m_list[0].m_szDesig, "01862");
  std::free(obs);
}

// Real comet lines plus a hyperbolic one against a tracklet of C/2020 F3
// observed (two-body, light time solved by the two-body module) from the
// geocentre on 2020 July 15: the comet heads the list with its flag; the
// hyperbolic line is not parsed.
TEST_F(IdentReal, CometElementsSingle) {
  const std::string comets = TestDataPath("catalogues/skyfield_CometEls.txt");
  if (comets.empty() || !TestDataFileExists(comets)) GTEST_SKIP() << MissingDataMessage("catalogues/skyfield_CometEls.txt");
  std::string text = ReadTestFile(comets);
  std::string neowise;
  for (std::istringstream in(text); std::getline(in, neowise);)
    if (neowise.find("NEOWISE") != std::string::npos) break;
  std::string hyper = neowise;
  hyper.replace(0, 12, "    CK17U010");
  hyper.replace(41, 8, "1.199512");
  const std::string path = WriteTestFile(s_dir, "AllCometEls.txt", text + hyper + "\n");
  ElementRecord r;
  ASSERT_EQ(ParseCometElementLine(neowise, &r), 1);
  double P[3], Q[3];
  OrbitOrientationVectors(r.m_dPeri * kRadPerDeg, r.m_dNode * kRadPerDeg, r.m_dIncl * kRadPerDeg, P, Q);
  std::vector<ObservationRecord> obs(3);
  for (int i = 0; i < 3; ++i) {
    ObservationRecord& o = obs[i];
    o = ObservationRecord{};
    o.m_dJdTt = 2459045.5 + 0.03 * i;
    ASSERT_EQ(JplPosition(o.m_dJdTt, 11, 3, o.m_dSun), 0);
    double delta, rr, nu;
    TwoBodyGeocentricPosition(r.m_dT, r.m_dQ, r.m_dE, P, Q, o.m_dJdTt, o.m_dSun, o.m_dRa, o.m_dDec, delta, rr, nu);
    o.m_dMag = 3.0;
  }
  std::vector<TrackletQuery> q(1, TrackletQuery{});
  q[0].m_pObs = obs.data();
  q[0].m_nObs = 3;
  SetupTrackletQuery(&q[0], 15 * kRadPerDeg, kRadPerDeg, 3.0, nullptr);
  ASSERT_EQ(ScanCometElementsSingle(path, q.data(), 1, nullptr, nullptr), 3);
  ASSERT_EQ(q[0].m_nList, 1);
  EXPECT_EQ(q[0].m_list[0].m_bComet, 1);
  EXPECT_STREQ(q[0].m_list[0].m_szName, "C/2020 F3 (NEOWISE)");
  EXPECT_LT(std::fabs(q[0].m_list[0].m_dCross), 1e-4);
}

}  // namespace

namespace {

// The form that presses Stop when its run status starts with a text.
struct StoppingForm : TestWhoisForm {
  void SetText(int id, const std::string& text) override {
    TestWhoisForm::SetText(id, text);
    if (id == kWhRunStatus && model && !stopAt.empty() && text.rfind(stopAt, 0) == 0) model->OnStop();
  }
  WhoisModel* model = nullptr;
  std::string stopAt;
};

class IdentView : public IdentReal {
protected:
  void SetUp() override {
    IdentReal::SetUp();
    if (IsSkipped()) return;
    m_catalogue = BuildCatalogue();
    if (m_catalogue.empty()) GTEST_SKIP() << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
    m_night = Night("obs/mpc80/orbfit_1862.obs", "2008 02 13");
  }
  // Read and inspect, windows wide open so that most of the catalogue passes stage 1.
  void Prepare(WhoisModel& model, TestWhoisForm& form) {
    ScopedStationsFile stations(s_stations);
    form.determination = &m_view;
    model.InitialUpdate(form);
    form.texts[kWhPaste] = m_night;
    model.OnReadObservations(form);
    form.texts[kWhPath] = m_catalogue;
    model.OnInspectMpcorb(form);
    form.texts[kWhPathWindow] = "180";
    form.texts[kWhCrossWindow] = "90";
    form.texts[kWhMagTolerance] = "0";
    form.texts[kWhRefineCount] = "0";
    form.texts[kWhTolerance] = "0";
  }
  std::string m_catalogue, m_night;
};

}  // namespace

// The status names the paste's first and last lines by their own dates:
// 2008 Feb. 13.15338 and 13.25451 UTC (TT, 65 s later, is 13.26 in the last place).
TEST_F(IdentView, StatusGivesTheDatesOfThePastedLines) {
  ScopedStationsFile stations(s_stations);
  WhoisModel model;
  TestWhoisForm form;
  model.InitialUpdate(form);
  form.texts[kWhPaste] = m_night;
  model.OnReadObservations(form);
  EXPECT_EQ(form.texts[kWhObsStatus].rfind("13件  符号:01862  2008/02/13.15〜2008/02/13.25 (0.1日)  観測所:", 0), 0u)
      << form.texts[kWhObsStatus];
}

// Read failures leave the view without observations and Match disabled:
// nothing pasted, an unreadable paste, and a missing station table (the read
// stops there). A station missing from the table reads as the geocentre,
// and a paste without its last line break is completed.
TEST_F(IdentView, ReadFailuresAndFallbacks) {
  const std::string line = m_night.substr(0, m_night.find('\n'));
  std::string unknown = line;
  unknown.replace(77, 3, "ZZZ");
  struct Case {
    const char* name;
    std::string paste, stations;
    int count;
    const char* message;
  } cases[] = {
      {"empty", "  \r\n", s_stations, 0, "観測データが入力されていません。"},
      {"unreadable", "no observations here\n", s_stations, 0, "観測データを読み取れませんでした。\r\n80カラム形式またはADES形式で貼り付けてください。"},
      // The reader needs the table too: its failure, whatever the code, is the unreadable paste's.
      {"no station table", m_night, s_dir + "absent.txt", 0, "観測データを読み取れませんでした。\r\n80カラム形式またはADES形式で貼り付けてください。"},
      {"unknown station, no final line break", unknown, s_stations, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_ui.m_messages.clear();
    ScopedStationsFile stations(c.stations);
    // After a good read and an inspected catalogue, so that Match was enabled.
    WhoisModel model;
    TestWhoisForm form;
    model.InitialUpdate(form);
    form.texts[kWhPaste] = m_night;
    {
      ScopedStationsFile good(s_stations);
      model.OnReadObservations(form);
    }
    form.texts[kWhPath] = m_catalogue;
    model.OnInspectMpcorb(form);
    ASSERT_TRUE(form.enabled[kWhMatch]);
    form.texts[kWhPaste] = c.paste;
    model.OnReadObservations(form);
    EXPECT_EQ(model.ObservationCount(), c.count);
    EXPECT_EQ(form.enabled[kWhMatch], c.count > 0);
    if (c.message) {
      ASSERT_FALSE(m_ui.m_messages.empty());
      EXPECT_EQ(m_ui.m_messages.back().text, c.message);
    } else {
      // The geocentre: the Sun vector of the Earth's centre.
      double sun[3];
      ASSERT_EQ(JplPosition(model.Observations()[0].m_dJdTt, 11, 3, sun), 0);
      for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(model.Observations()[0].m_dSun[k], sun[k]);
      EXPECT_NE(form.texts[kWhObsStatus].find("観測所:ZZZ"), std::string::npos);
    }
  }
}

// Most of the catalogue through stage 1: 500 rows of the candidates, a
// refine count of "0" refines 20, a tolerance of "0" is 60″; find by name
// finds Apollo in the rows and reports a candidate beyond row 500 by its
// position; copying gives the titles and the rows with CR LF.
TEST_F(IdentView, ManyCandidatesRowsFindAndCopy) {
  WhoisModel model;
  TestWhoisForm form;
  Prepare(model, form);
  model.OnMatch(form);
  const auto& cands = model.Candidates();
  std::printf("%s\n", form.texts[kWhRunStatus].c_str());
  ASSERT_GT(cands.size(), 505u);
  ASSERT_EQ(form.rows.size(), static_cast<size_t>(kWhoisListRows));
  int refined = 0;
  for (const IdentCandidate& c : cands) refined += c.m_nRefined != 0;
  EXPECT_EQ(refined, 20);
  EXPECT_EQ(form.rows[0][2], "01862");
  EXPECT_EQ(form.rows[25][7], "(未精査)");
  for (size_t i = 21; i < form.rows.size(); ++i)  // the unrefined in score order
    ASSERT_LE(cands[i - 1].m_dScore, cands[i].m_dScore) << i;
  // Apollo is within 60″: no "nothing within the tolerance" message.
  for (const auto& m : m_ui.m_messages) EXPECT_EQ(m.text.find("許容残差に収まる天体はありませんでした。"), std::string::npos);

  EXPECT_EQ(model.FindInRows("apollo", 3, form.rows), 0);
  m_ui.m_messages.clear();
  const std::string beyond = cands[505].m_szDesig;
  ASSERT_EQ(model.FindInRows(beyond, 0, form.rows), -1);
  model.ReportNotInRows(beyond);
  ASSERT_EQ(m_ui.m_messages.size(), 1u);
  EXPECT_EQ(m_ui.m_messages[0].caption, "検索");
  EXPECT_NE(m_ui.m_messages[0].text.find("」は一覧には出ていませんが、候補の 506 番目にあります。"), std::string::npos);
  model.ReportNotInRows("NOSUCH");
  EXPECT_NE(m_ui.m_messages.back().text.find("「NOSUCH」は候補の中に見つかりませんでした。"), std::string::npos);

  const std::string text = WhoisModel::CopyText({form.rows[0], form.rows[1]});
  EXPECT_EQ(text.rfind("順位\t天体\t符号\t直交(度)\t経路(度)\t等級差\t運動差\t残差(\")\tΔRA(\")\tΔDec(\")\tΔ(AU)\t予報等級\t元期\r\n1\t(1862) Apollo\t01862\t", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

// The cross-path window as typed, in degrees; none typed (or 0) is one
// degree. Every candidate stands within its window, and the wider window
// finds some beyond half a degree, so the narrower one is seen to cut them.
TEST_F(IdentView, CandidatesStandWithinTheCrossPathWindow) {
  struct Case {
    const char* typed;
    double window;
  } const cases[] = {{"0.5", 0.5}, {"1", 1.0}, {"0", 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    WhoisModel model;
    TestWhoisForm form;
    Prepare(model, form);
    form.texts[kWhCrossWindow] = c.typed;
    model.OnMatch(form);
    ASSERT_FALSE(model.Candidates().empty());
    double widest = 0;
    for (const IdentCandidate& k : model.Candidates()) widest = std::max(widest, std::fabs(k.m_dCross));
    EXPECT_LE(widest, c.window);
    if (c.window == 1.0) {
      EXPECT_GT(widest, 0.5);
    }
  }
}

// Stop in stage 2: the refined candidates first, the rest unrefined, the
// status begins "中止しました。". Stop in stage 1: the candidates of the
// batches read so far, all unrefined in score order.
TEST_F(IdentView, StopInEitherStage) {
  struct Case {
    const char* name;
    const char* stopAt;
    int refined;
  } cases[] = {{"stage 2", "2段目 4 / ", 3}, {"stage 1", "1段目 ", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WhoisModel model;
    StoppingForm form;
    Prepare(model, form);
    form.model = &model;
    form.stopAt = c.stopAt;
    model.OnMatch(form);
    EXPECT_EQ(form.texts[kWhRunStatus].rfind("中止しました。", 0), 0u) << form.texts[kWhRunStatus];
    ASSERT_FALSE(form.rows.empty());
    int refined = 0;
    for (const IdentCandidate& k : model.Candidates()) refined += k.m_nRefined != 0;
    EXPECT_EQ(refined, c.refined);
    EXPECT_EQ(form.rows[c.refined][7], "(未精査)");
    if (c.refined) {
      EXPECT_NE(form.rows[0][7], "(未精査)");
    }
    EXPECT_FALSE(model.Running());
    EXPECT_TRUE(form.enabled[kWhMatch]);
  }
}

// Stage 2 borrows the engine of the current orbit-determination object:
// Match is refused while that engine is busy, and holds its guard while it refines.
TEST_F(IdentView, MatchRefusedWhileTheEngineIsBusy) {
  WhoisModel model;
  TestWhoisForm form;
  Prepare(model, form);
  EngineParts* engine = &m_view.m_session.Parts();
  ASSERT_EQ(BeginBusy(&engine->busy), 0);
  model.OnMatch(form);
  EndBusy(&engine->busy);
  EXPECT_TRUE(model.Candidates().empty());
  ASSERT_FALSE(m_ui.m_messages.empty());
  EXPECT_EQ(m_ui.m_messages.back().text, kMsgOtherCalculationRunning);

  bool busyInStage2 = false;
  struct Watch : StoppingForm {
    bool* seen;
    EngineParts* engine;
    void SetText(int id, const std::string& text) override {
      StoppingForm::SetText(id, text);
      if (id == kWhRunStatus && text.rfind("2段目 ", 0) == 0 && EngineBusy(&engine->busy)) *seen = true;
    }
  } w;
  w.seen = &busyInStage2;
  w.engine = engine;
  Prepare(model, w);
  model.OnMatch(w);
  EXPECT_TRUE(busyInStage2);
  EXPECT_FALSE(EngineBusy(&engine->busy));

  // Another command takes the engine while stage 1 runs: stage 2 says so
  // and refines nothing; the candidates are listed, nothing is blamed on the
  // planetary file.
  struct Taker : TestWhoisForm {
    EngineParts* engine;
    bool taken = false;
    void SetText(int id, const std::string& text) override {
      TestWhoisForm::SetText(id, text);
      if (id == kWhRunStatus && text.rfind("1段目 ", 0) == 0 && !taken) taken = BeginBusy(&engine->busy) == 0;
    }
  } taker;
  taker.engine = engine;
  Prepare(model, taker);
  m_ui.m_messages.clear();
  model.OnMatch(taker);
  ASSERT_TRUE(taker.taken);
  EndBusy(&engine->busy);
  ASSERT_EQ(m_ui.m_messages.size(), 1u) << m_ui.m_messages.back().text;
  EXPECT_EQ(m_ui.m_messages[0].text, kMsgOtherCalculationRunning);
  EXPECT_FALSE(taker.rows.empty());
  for (const IdentCandidate& c : model.Candidates()) EXPECT_EQ(c.m_nRefined, 0);
}

// Stage 2 borrows the engine of the object the form gives, not the current
// view's: without one it moves no candidate and says so; with an object of
// its own, that object's busy engine refuses the match though the current
// view's is free.
TEST_F(IdentView, StageTwoRunsOnTheFormsObject) {
  {
    WhoisModel model;
    TestWhoisForm form;
    Prepare(model, form);
    form.determination = nullptr;
    m_ui.m_messages.clear();
    model.OnMatch(form);
    ASSERT_FALSE(model.Candidates().empty()) << form.texts[kWhRunStatus];
    int moved = 0, failed = 0;
    for (const IdentCandidate& c : model.Candidates()) {
      moved += c.m_nRefined == 1;
      failed += c.m_nRefined == -1;
    }
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(failed, 20);
    ASSERT_FALSE(m_ui.m_messages.empty());
    EXPECT_EQ(m_ui.m_messages.back().text.rfind("候補は見つかりましたが、摂動込みの元期移動が1件も成功しませんでした。", 0), 0u);
  }
  CDetermination own(false);  // not registered: m_view stays the current view
  WhoisModel model;
  TestWhoisForm form;
  Prepare(model, form);
  form.determination = &own;
  ASSERT_EQ(BeginBusy(&own.m_session.Busy()), 0);
  model.OnMatch(form);
  EndBusy(&own.m_session.Busy());
  EXPECT_TRUE(model.Candidates().empty());
  ASSERT_FALSE(m_ui.m_messages.empty());
  EXPECT_EQ(m_ui.m_messages.back().text, kMsgOtherCalculationRunning);
}

namespace {

// Events of a download: the first one presses Stop.
struct StopOnPump : HeadlessUiServices {
  bool PumpOneEvent() override {
    if (model) model->OnStop();
    return false;
  }
  WhoisModel* model = nullptr;
};

}  // namespace

// The catalogue from the loopback server: a complete transfer replaces the
// target and is inspected at once; a transfer cut short, a 404 and Stop
// leave the old file untouched and no work file behind.
TEST(IdentDownload, CompleteCutShortMissingAndStopped) {
  const std::string dir = MakeTempDir("ident_download");
  std::mt19937 rng(7);
  std::string catalogue = "header line\n\n";
  for (int i = 0; i < 12000; ++i) {
    char key[8];
    std::snprintf(key, sizeof key, "D%04d", i % 10000);
    catalogue += MpcorbLine(key, "Downloaded", RandomOrbit(rng, i % 5 == 0, 2459000.5)) + "\n";
  }
  ASSERT_GT(catalogue.size(), 2u << 20);
  WriteTestFile(dir, "MPCORB.DAT", catalogue);
  LocalHttpServer server(dir);
  ASSERT_TRUE(server.Running());
  const std::string savedProfile = TheApp().m_profile.Path();
  TheApp().m_profile.SetPath(dir + "Tessarune.INI");
  const std::string target = dir + "target/MPCORB.DAT";
  std::filesystem::create_directories(dir + "target");
  struct Case {
    const char* name;
    std::string path;
    bool stop, complete;
  } cases[] = {
      {"cut short", "/short?size=1500000&declared=3000000", false, false},
      {"404", "/status/404", false, false},
      {"stopped", "/trickle?size=3000000&chunk=65536&ms=20", true, false},
      {"complete", "/files/MPCORB.DAT", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteTestFile(dir + "target/", "MPCORB.DAT", "old catalogue\n");
    StopOnPump ui;
    ui.m_scriptedAnswers = {MsgAnswer::Ok};
    ScopedUi scoped(ui);
    WhoisModel model;
    TestWhoisForm form;
    model.InitialUpdate(form);
    form.texts[kWhPath] = target;
    if (c.stop) ui.model = &model;
    TheApp().m_profile.WriteString(kSettingsSection, kWhoisMpcorbUrlKey, server.Url(c.path).c_str());
    model.OnDownloadMpcorb(form);
    ASSERT_FALSE(ui.m_messages.empty());
    EXPECT_NE(ui.m_messages[0].text.find("※既存のファイルは、受信が最後まで終わってから置き換えます。"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(target + ".part"));
    EXPECT_FALSE(model.Running());
    EXPECT_TRUE(form.enabled[kWhDownload]);
    if (c.complete) {
      EXPECT_EQ(ReadTestFile(target), catalogue);
      EXPECT_EQ(model.MpcorbObjects(), 12000);
      EXPECT_EQ(form.texts[kWhCatalogueStatus].rfind("12000 天体  (全 12002 行、説明文 2 行、読み取り ", 0), 0u)
          << form.texts[kWhCatalogueStatus];
      EXPECT_EQ(TheApp().m_profile.GetString(kSettingsSection, kWhoisMpcorbKey), target);
    } else {
      EXPECT_EQ(ReadTestFile(target), "old catalogue\n");
      EXPECT_EQ(model.MpcorbObjects(), 0);
      if (c.stop) {
        EXPECT_EQ(form.texts[kWhRunStatus], "ダウンロードを中止しました。");
      } else {
        EXPECT_EQ(ui.m_messages.size(), 2u);  // the question, then the error
      }
    }
  }
  TheApp().m_profile.SetPath(savedProfile);
}
