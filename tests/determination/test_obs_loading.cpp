// Loading observation files into the orbit-determination view: duplicates,
// time order, the comet-or-asteroid guess, the proposed epoch, short arcs,
// redo, failed reads and the download command against a local server.
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "data/comet_list.h"
#include "determination/element_text.h"
#include "determination/obs_loading.h"
#include "determination/session_obs_loading.h"
#include "engine/orbit_session.h"
#include "engine/observation_picking.h"
#include "engine/engine_parts.h"
#include "engine/variation_amounts.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text_util.h"
#include "tests/data/test_http_server.h"
#include "tests/determination/determination_test_support.h"

namespace {

const std::string kDesig = "     K23E00A";

std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

double Mag(const ObservationRecord& o) { return std::round(o.m_dMag * 10) / 10; }

using LoadingTest = DeterminationTest;

TEST_F(LoadingTest, DuplicatesFlaggedSortedEpochProposedAndRedoneOnTheTwentyDayGrid) {
  const std::string path = File("dups.obs", Lines({
                                                ObsLine(kDesig, "2023 03 05.50000", "18.1", "568"),
                                                ObsLine(kDesig, "2023 03 04.50000", "18.2", "568"),
                                                ObsLine(kDesig, "2023 03 05.50000", "18.3", "568"),
                                                ObsLine(kDesig, "2023 03 05.50000", "18.4", "568"),
                                                ObsLine(kDesig, "2023 03 05.50000", "18.5", "F51"),
                                                ObsLine(kDesig, "2023 03 06.80000", "18.6", "568"),
                                            }));
  CDeterminationDisplay& view = *m_view;
  OpenObsFile(view, path);
  ASSERT_EQ(view.m_pDetClass->m_nObsCount, 6);
  EXPECT_EQ(view.m_session.Fit().m_nCalcState, kCalcLoaded);
  EXPECT_EQ(view.m_szObsFile, path);
  EXPECT_EQ(view.m_strViewCaption, path);
  EXPECT_EQ(view.m_nObsListItemCount, 6);
  EXPECT_EQ(view.GetItemText(kIdResultEdit), kMsgPickHint);
  // Two observations repeat a later one and are rejected (the three equal
  // lines make three pairs, which the count once gave).
  bool twoReported = false;
  for (const auto& m : m_ui.m_messages) twoReported |= m.text.rfind("2個の重複する観測データが見つかりました。", 0) == 0;
  EXPECT_TRUE(twoReported);

  const ObservationRecord* obs = view.m_pDetClass->m_pOrbObs;
  for (int i = 1; i < 6; ++i) EXPECT_LE(obs[i - 1].m_dJdTt, obs[i].m_dJdTt);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(Mag(obs[i]));
    // The first two of the three equal lines are repeats; the last stays, and so
    // does the same moment at another station.
    const bool repeat = Mag(obs[i]) == 18.1 || Mag(obs[i]) == 18.3;
    EXPECT_EQ(obs[i].m_bDuplicate, repeat);
    EXPECT_EQ(obs[i].m_bRejected, repeat);
    EXPECT_EQ(obs[i].m_bByHand, repeat);
  }
  EXPECT_EQ(view.m_strObjectName, "2023 EA");
  EXPECT_EQ(view.m_strPackNames, "K23E00A");
  EXPECT_EQ(view.IsChecked(kIdAsteroidCheck), 1);
  // Last TT 2023 Mar 6.80080 = JD 2460010.3008: the 40-day grid gives
  // JD 2460040.5 = 2023 Apr 6.0 TT.
  EXPECT_EQ(view.GetItemText(kIdEpochYear) + "/" + view.GetItemText(kIdEpochMonth) + "/" +
                view.GetItemText(kIdEpochDay),
            "2023/4/6.0");

  // Work on the observations, then start again.
  ObservationRecord* work = view.m_pDetClass->m_pOrbObs;
  work[5].m_bRejected = work[5].m_bByHand = 1;
  work[4].m_bPicked = 1;
  work[3].m_dResRa = 1e-5;
  work[3].m_dWeight = 0.5;
  view.m_session.Fit().m_nCalcState = kCalcImprovedTwoBody;
  view.SetItemText(kIdResultEdit, "elements");
  OnRedoCalculation(view);
  EXPECT_EQ(view.m_session.Fit().m_nCalcState, kCalcLoaded);
  EXPECT_EQ(view.GetItemText(kIdResultEdit), kMsgPickHint);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(work[i].m_bRejected, work[i].m_bDuplicate);
    EXPECT_EQ(work[i].m_bPicked, 0);
    EXPECT_EQ(work[i].m_dResRa, 0.0);
    EXPECT_EQ(work[i].m_dWeight, 1.0);
  }
  // JD 2460020.5 = 2023 Mar 17.0 TT on the 20-day grid.
  EXPECT_EQ(view.GetItemText(kIdEpochYear) + "/" + view.GetItemText(kIdEpochMonth) + "/" +
                view.GetItemText(kIdEpochDay),
            "2023/3/17.0");
}

TEST_F(LoadingTest, ShortArcsStartFromAThousandthOfTheVariationAmounts) {
  struct Case {
    const char* name;
    std::vector<std::string> dates;
    bool scaledOnLoad, scaledOnRedo;
    const char* arc;
  };
  const Case cases[] = {
      {"one observation: arc 0", {"2023 03 06.50000"}, true, false, "0.00"},
      {"arc 2.9 days", {"2023 03 06.50000", "2023 03 09.40000"}, true, true, "2.90"},
      {"arc 2.99 days", {"2023 03 06.50000", "2023 03 09.49000"}, true, true, "2.99"},
      {"arc exactly 3 days", {"2023 03 06.50000", "2023 03 09.50000"}, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    for (const auto& d : c.dates) lines.push_back(ObsLine(kDesig, d, "18.0", "568"));
    OpenObsFile(*m_view, File("arc.obs", Lines(lines)));
    EngineParts& engine = m_view->m_session.Parts();
    ASSERT_EQ(engine.fit.m_nCalcState, kCalcLoaded);
    for (int pass = 0; pass < 2; ++pass) {
      const bool scaled = pass == 0 ? c.scaledOnLoad : c.scaledOnRedo;
      EXPECT_DOUBLE_EQ(engine.context.m_settings.m_dVariation[0], scaled ? 1e-6 : 1e-3) << "pass " << pass;
      EXPECT_DOUBLE_EQ(engine.context.m_settings.m_dVariation[8], scaled ? 1e-14 : 1e-11) << "pass " << pass;
      if (scaled)
        EXPECT_EQ(engine.fit.m_strPendingNote, std::string("※観測弧が") + c.arc +
                                               "日と短いため、要素変化量を標準の1/1000にして改良を始めます\r\n");
      else
        EXPECT_EQ(engine.fit.m_strPendingNote, "");
      OnRedoCalculation(*m_view);
    }
  }
}

// A holder of a bare session that collects what loading asks of it, in order.
class RecordingLoadHost : public ObsLoadHost {
public:
  bool Collecting() const override { return true; }
  MsgAnswer Message(const std::string&, const std::string& text, MsgIcon, MsgButtons, MsgAnswer batchAnswer) override {
    events.push_back("message: " + text.substr(0, text.find("\r")));
    return batchAnswer;
  }
  int UpdateStationCodes() override {
    events.push_back("station update");
    return -1;
  }
  void FileAccepted(const std::string& file) override { events.push_back("accepted: " + file); }
  std::vector<std::string> events;
};

TEST_F(LoadingTest, ASessionWithoutAViewLoadsThroughItsHolder) {
  OrbitSession session;
  RecordingLoadHost host;
  ObsLoadResult r;
  const std::string path = File("two.obs", Lines({
                                               ObsLine(kDesig, "2023 03 05.50000", "18.1", "568"),
                                               ObsLine(kDesig, "2023 03 04.50000", "18.2", "568"),
                                               ObsLine(kDesig, "2023 03 05.50000", "18.3", "568"),
                                               ObsLine("     K23E00B", "2023 03 06.50000", "18.4", "ZZ9"),
                                           }));
  ASSERT_EQ(LoadObservationsIntoSession(session, path, host, r), kObsLoadTaken);
  // The file is taken before the station question; the duplicate is told after.
  EXPECT_EQ(host.events, (std::vector<std::string>{
                             "accepted: " + path,
                             "message: 観測所コードデータが古いようです。小惑星センターから最新の観測所コードを受信しますか？",
                             "message: 1個の重複する観測データが見つかりました。",
                         }));
  EXPECT_TRUE(m_ui.m_messages.empty());
  const EngineParts& engine = session.Parts();
  const DetClass& det = *session.Observations();
  ASSERT_EQ(det.m_nObsCount, 4);
  EXPECT_EQ(r.count, 4);
  for (int i = 1; i < 4; ++i) EXPECT_LE(det.m_pOrbObs[i - 1].m_dJdTt, det.m_pOrbObs[i].m_dJdTt);
  EXPECT_EQ(engine.fit.m_nCalcState, kCalcLoaded);
  EXPECT_EQ(r.objectName, "2023 EA = 2023 EB");
  EXPECT_EQ(r.packNames, "K23E00A=K23E00B");
  EXPECT_EQ(r.firstDesignation, kDesig);
  EXPECT_EQ(r.designation, "     K23E00B");
  EXPECT_TRUE(r.guessed);
  EXPECT_FALSE(r.comet);
  EXPECT_EQ(engine.context.m_state.m_bAsteroid, 1);
  // Last TT 2023 Mar 6.5008 = JD 2460010.0008: the 40-day grid gives JD 2460040.5.
  EXPECT_EQ(r.proposedEpochJd, 2460040.5);
  // A two-day arc starts from a thousandth of the standard amounts.
  EXPECT_NEAR(r.arcDays, 2.0, 1e-9);
  for (int i = 0; i < kVariationCount; ++i) EXPECT_DOUBLE_EQ(engine.context.m_settings.m_dVariation[i],
      kStandardVariation[i] / 1000);

  // Refused and empty: the holder hears only the refusal, the session keeps its observations.
  host.events.clear();
  const ObservationRecord* before = det.m_pOrbObs;
  EXPECT_EQ(LoadObservationsIntoSession(session, s_dir + "absent.obs", host, r), kObsLoadRefused);
  EXPECT_EQ(LoadObservationsIntoSession(session, "", host, r), kObsLoadNoPath);
  EXPECT_EQ(host.events, std::vector<std::string>{"message: 観測ファイルを開くことができませんでした。"});
  EXPECT_EQ(det.m_pOrbObs, before);
  EXPECT_EQ(det.m_nObsCount, 4);
  EXPECT_EQ(engine.fit.m_nCalcState, kCalcLoaded);
}

TEST(CometDesignationText, LettersAndForms) {
  struct Case {
    const char* text;
    bool comet;
    char letter;
  };
  const Case cases[] = {
      {"12P", true, 'P'},      {"12P/Name", true, 'P'},  {"C/2023 A3", true, 'C'}, {"  A/2017 U1", true, 'A'},
      {"\t1I (Name)", true, 'I'}, {"2024 YR4", false, 0}, {"(433)", false, 0},       {"12PX", false, 0},
      {"P", false, 0},         {"", false, 0},           {"K/2020 A1", false, 0},
  };
  for (const Case& c : cases) {
    char letter = 0;
    EXPECT_EQ(IsCometDesignationText(c.text, &letter), c.comet) << c.text;
    EXPECT_EQ(letter, c.letter) << c.text;
  }
}

TEST_F(LoadingTest, CometOrAsteroidFromTheFirstDesignation) {
  struct Case {
    const char* desig;
    const char* name;
    int checkBox, engineAsteroid, toolAsteroid;
  };
  const Case cases[] = {
      {"    AK17U010", "A/2017 U1", 0, 0, 1},
      {"    CK23A030", "C/2023 A3", 0, 0, 0},
      {"0012P       ", "12P", 0, 0, 0},
      {"     K24Y04R", "2024 YR4", 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desig);
    OpenObsFile(*m_view, File("guess.obs", Lines({ObsLine(c.desig, "2023 03 06.50000", "18.0", "568"),
                                                  ObsLine("     K23E00A", "2023 03 07.50000", "18.0", "568")})));
    EXPECT_EQ(TrimSpace(m_view->m_strObjectName).substr(0, std::string(c.name).size()), c.name);
    EXPECT_EQ(m_view->IsChecked(kIdAsteroidCheck), c.checkBox);
    EXPECT_EQ(m_view->m_session.Context().m_state.m_bAsteroid, c.engineAsteroid);
    EXPECT_EQ(m_view->m_displayOrbit.m_bAsteroid, c.toolAsteroid);
    EXPECT_NE(m_view->m_strPackNames.find("=K23E00A"), std::string::npos);
    // The element pane names the object from its first character.
    ElementBlock el{};
    el.m_dT = el.m_dEpoch = 2460000.5;
    el.m_dQ = 1.0;
    el.m_dE = 0.5;
    const std::string pane = FormatMpcElements(*m_view, el, kReportPreliminary);
    EXPECT_EQ(pane.rfind(std::string("Orbital elements:\r\n") + c.name, 0), 0u) << pane;
  }
}

// A file of 101 objects, one observation each in time order: the first 100
// are named.
TEST_F(LoadingTest, AtMostAHundredDesignationsAreNamed) {
  std::vector<std::string> lines;
  std::string packed;
  for (int k = 0; k < 101; ++k) {
    const std::string desig = FormatC("K23E%02d%c", k % 100, k < 100 ? 'A' : 'B');
    lines.push_back(ObsLine("     " + desig, FormatC("2023 03 06.%05d", 100 * k), "18.0", "568"));
    if (k < 100) packed += (k ? "=" : "") + desig;
  }
  OpenObsFile(*m_view, File("many.obs", Lines(lines)));
  ASSERT_EQ(m_view->m_pDetClass->m_nObsCount, 101);
  EXPECT_EQ(m_view->m_strPackNames, packed);
  const std::string& names = m_view->m_strObjectName;
  EXPECT_EQ(names.rfind("2023 EA = 2023 EA1 = ", 0), 0u) << names;
  EXPECT_NE(names.find(" = 2023 EA99"), std::string::npos) << names;
  EXPECT_EQ(names.find("2023 EB"), std::string::npos) << names;
}

TEST_F(LoadingTest, AFileThatCannotBeReadLeavesObservationsAndOrbitAsTheyWere) {
  const std::string good = File("good.obs", Lines({ObsLine(kDesig, "2023 03 04.50000", "18.0", "568"),
                                                   ObsLine(kDesig, "2023 03 06.50000", "18.0", "568")}));
  OpenObsFile(*m_view, good);
  CDeterminationDisplay& view = *m_view;
  EngineParts& engine = view.m_session.Parts();
  ASSERT_EQ(engine.fit.m_nCalcState, kCalcLoaded);
  // An orbit on screen.
  engine.fit.m_nCalcState = kCalcImprovedTwoBody;
  engine.context.m_state.m_el.m_dQ = 1.234;
  view.SetItemText(kIdResultEdit, "Orbital elements:");
  const ObservationRecord* before = view.m_pDetClass->m_pOrbObs;

  struct Case {
    const char* name;
    std::string path;
    const char* message;
  };
  const std::string empty = File("empty.obs", "");
  // The reader's box says why, and no second box follows it.
  const Case cases[] = {
      {"missing file", s_dir + "absent.obs", "観測ファイルを読み込めませんでした。"},
      {"empty file", empty, "観測ファイルを読み込めませんでした。\r\nファイルが空で、観測データがありません。"},
      {"undecodable bytes", File("bad.obs", std::string("\xFD\xFE\xFF\x80\x81\n", 6)),
       "観測ファイルから観測データを読み取れませんでした。"},
      {"no observation line", File("text.obs", "just a note\r\n"), "観測ファイルから観測データを読み取れませんでした。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_ui.m_messages.clear();
    OpenObsFile(view, c.path);
    ASSERT_EQ(m_ui.m_messages.size(), 1u) << m_ui.m_messages.back().text;
    EXPECT_EQ(m_ui.m_messages[0].text, c.message);
    EXPECT_EQ(view.m_pDetClass->m_pOrbObs, before);
    EXPECT_EQ(view.m_pDetClass->m_nObsCount, 2);
    EXPECT_EQ(engine.fit.m_nCalcState, kCalcImprovedTwoBody);
    EXPECT_EQ(engine.context.m_state.m_el.m_dQ, 1.234);
    EXPECT_EQ(view.GetItemText(kIdResultEdit), "Orbital elements:");
    EXPECT_EQ(view.m_szObsFile, good);
    EXPECT_EQ(view.m_strViewCaption, good);
  }

  // Observations before the planetary file (DE405 of 1960-2060): the file is
  // there, so the refusal names its span and the first observation outside it.
  m_ui.m_messages.clear();
  OpenObsFile(view, File("apollo.obs", Lines({ObsLine(kDesig, "2023 03 04.50000", "18.0", "568"),
                                              ObsLine(kDesig, "1930 12 13.19236", "16.0", "568")})));
  EXPECT_TRUE(Reported("惑星暦ファイルの範囲(1959/12/10～2060/1/30)の前の観測があるため、読み込めません。"));
  EXPECT_TRUE(Reported("範囲外の最初の観測: 1930/12/13.19")) << m_ui.m_messages.back().text;
  EXPECT_FALSE(Reported("DE406"));
  EXPECT_EQ(view.m_strViewCaption, good);
  EXPECT_EQ(view.m_pDetClass->m_pOrbObs, before);

  // Without the station list the reader's own code is reported; nothing changes either.
  m_ui.m_messages.clear();
  {
    ScopedStationsFile none(s_dir + "no-stations.txt");
    OpenObsFile(view, good);
  }
  EXPECT_TRUE(Reported("観測所コードファイル(Stations.txt)を開くことができませんでした。"));
  EXPECT_EQ(view.m_pDetClass->m_pOrbObs, before);
  EXPECT_EQ(engine.fit.m_nCalcState, kCalcImprovedTwoBody);

  // A file cut after a satellite observation's first line: the refusal says
  // what is missing, not that something undefined went wrong.
  m_ui.m_messages.clear();
  std::string satellite = ObsLine(kDesig, "2023 03 06.50000", "18.0", "C51");
  satellite[14] = 'S';
  OpenObsFile(view, File("cut_pair.obs", Lines({ObsLine(kDesig, "2023 03 04.50000", "18.0", "568"), satellite})));
  ASSERT_EQ(m_ui.m_messages.size(), 1u);
  EXPECT_EQ(m_ui.m_messages[0].text,
            "観測ファイルの最後の観測は衛星観測または移動観測(15桁目がSまたはV)の1行目だけで、観測者の位置を記した2行目が"
            "ないため、読み込めません。\rファイルの終わりが欠けていないか確認してください。");
  EXPECT_EQ(view.m_pDetClass->m_pOrbObs, before);
  EXPECT_EQ(view.m_strViewCaption, good);
}

// A satellite observation whose next line is not its position line is
// dropped by the reader; a file of nothing else reads as none, which is no
// failure: the view loads it, empty, without a box.
TEST_F(LoadingTest, AFileWhoseEveryObservationIsDroppedLoadsNone) {
  std::string satellite = ObsLine(kDesig, "2023 03 04.50000", "18.0", "C51");
  satellite[14] = 'S';
  const std::string path = File("dropped.obs", Lines({satellite, satellite}));
  OpenObsFile(*m_view, path);
  EXPECT_TRUE(m_ui.m_messages.empty()) << m_ui.m_messages.back().text;
  EXPECT_EQ(m_view->m_pDetClass->m_nObsCount, 0);
  EXPECT_EQ(m_view->m_session.Fit().m_nCalcState, kCalcLoaded);
  EXPECT_EQ(m_view->m_szObsFile, path);
}

// In batch mode a file that cannot be read shows no box: the reader's own
// notes are kept back and the view's refusal is collected.
TEST_F(LoadingTest, BatchModeKeepsTheReadersNotesOfAnUnreadableFileBack) {
  const std::string undecodable = File("bad.obs", std::string("\xFD\xFE\xFF\x80\x81\n", 6));
  for (const std::string& path : {s_dir + "absent.obs", undecodable}) {
    SCOPED_TRACE(path);
    m_ui.m_messages.clear();
    m_view->m_strBatchMessages.clear();
    m_view->m_messagePolicy = MessagePolicy::Collect;
    EXPECT_FALSE(OpenObsFile(*m_view, path));
    m_view->m_messagePolicy = MessagePolicy::Interactive;
    EXPECT_TRUE(m_ui.m_messages.empty()) << m_ui.m_messages.front().text;
    EXPECT_NE(m_view->m_strBatchMessages.find("観測ファイルを開くことができませんでした。"), std::string::npos)
        << m_view->m_strBatchMessages;
  }
}

TEST_F(LoadingTest, BatchModeCollectsTheStationQuestionAndLoads) {
  m_view->m_messagePolicy = MessagePolicy::Collect;
  OpenObsFile(*m_view, File("unknown.obs", Lines({ObsLine(kDesig, "2023 03 04.50000", "18.0", "568"),
                                                  ObsLine(kDesig, "2023 03 06.50000", "18.0", "ZZ9")})));
  EXPECT_EQ(m_view->m_session.Fit().m_nCalcState, kCalcLoaded);
  EXPECT_EQ(m_view->m_pDetClass->m_nObsCount, 2);
  EXPECT_NE(m_view->m_strBatchMessages.find("観測所コードデータが古いようです。"), std::string::npos);
  for (const auto& m : m_ui.m_messages) EXPECT_EQ(m.buttons, MsgButtons::Ok) << m.text;
}

TEST_F(LoadingTest, InteractiveStationQuestionAnsweredNoKeepsTheObservations) {
  m_ui.m_scriptedAnswers = {MsgAnswer::No};
  OpenObsFile(*m_view, File("unknown.obs", Lines({ObsLine(kDesig, "2023 03 04.50000", "18.0", "568"),
                                                  ObsLine(kDesig, "2023 03 06.50000", "18.0", "ZZ9")})));
  ASSERT_FALSE(m_ui.m_messages.empty());
  EXPECT_EQ(m_ui.m_messages.front().caption, "観測所コードの更新");
  EXPECT_EQ(m_ui.m_messages.front().buttons, MsgButtons::YesNo);
  EXPECT_EQ(m_view->m_pDetClass->m_nObsCount, 2);
  EXPECT_EQ(m_view->m_session.Fit().m_nCalcState, kCalcLoaded);
}

// Answered Yes, the offer updates the station list from the Minor Planet
// Center's page through the view and reads the file again: the new code is known.
TEST_F(LoadingTest, InteractiveStationQuestionAnsweredYesUpdatesTheCodesAndReadsAgain) {
  const std::string root = MakeTempDir("codes");
  LocalHttpServer server(root);
  ASSERT_TRUE(server.Running());
  std::string stations;
  ASSERT_TRUE(ReadWholeFile(s_stationsFile, stations));
  ASSERT_TRUE(WriteBytesFile(root + "stations.txt", stations));
  ScopedStationsFile own(root + "stations.txt");
  ASSERT_TRUE(WriteBytesFile(root + "codes.html", "<html><pre>\nCode  Long.   cos      sin    Name\n" + stations +
                                                      "ZZ9  10.0000 0.50000 +0.80000 New site\n</pre></html>"));
  const std::string savedIni = TheApp().m_profile.Path();
  TheApp().m_profile.SetPath(root + "Tessarune.INI");
  ASSERT_TRUE(TheApp().m_profile.WriteString("SYSTEM", "OBSCODESURL", server.Url("/files/codes.html").c_str()));
  m_ui.m_scriptedAnswers = {MsgAnswer::Yes};
  OpenObsFile(*m_view, File("unknown.obs", Lines({ObsLine(kDesig, "2023 03 04.50000", "18.0", "568"),
                                                  ObsLine(kDesig, "2023 03 06.50000", "18.0", "ZZ9")})));
  TheApp().m_profile.SetPath(savedIni);
  EXPECT_TRUE(Reported("観測所コードファイルを更新しました。\r\n\r\n追加: 1件"));
  ASSERT_EQ(m_view->m_pDetClass->m_nObsCount, 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(m_view->m_pDetClass->m_pOrbObs[i].m_nUnknownStation, 0) << i;
  EXPECT_EQ(m_view->m_session.Fit().m_nCalcState, kCalcLoaded);
}

// The engine's cancel, pressed as the cancel dialog would once the wait has
// pumped a few events.
class CancelOnPumpUi : public HeadlessUiServices {
 public:
  bool PumpOneEvent() override {
    m_busySeen = m_busySeen || m_engine->busy.m_bBusy;
    if (m_engine->busy.m_bBusy && ++m_pumps >= 3) m_engine->busy.m_nCancel = 1;
    return false;
  }
  EngineParts* m_engine = nullptr;
  int m_pumps = 0;
  bool m_busySeen = false;
};

// The comet list that a comet's file fetches by itself: a dripping server
// keeps the window served (the engine busy, commands waiting), shows its
// progress in the status bar and gives way to the engine's cancel; the file
// loads without the name and the engine is free afterwards.
TEST_F(LoadingTest, CometListFetchedWhileLoadingGivesWayToCancel) {
  const std::string root = MakeTempDir("cometdrip");
  LocalHttpServer server(root);
  ASSERT_TRUE(server.Running());
  std::string list;
  for (int i = 0; i < 12; ++i)
    list += "0001P         1986 01 20.4321  0.604387  0.966180  111.2268   58.2875  162.3035  20200707   4.0  6.0  "
            "1P/Halley\n";
  ASSERT_TRUE(WriteBytesFile(root + "AllCometEls.txt", list));
  const std::string savedIni = TheApp().m_profile.Path();
  TheApp().m_profile.SetPath(root + "Tessarune.INI");
  // The last 15 bytes a byte every 200 ms: three seconds unless stopped.
  const std::string url =
      server.Url("/deliver?file=AllCometEls.txt&then=drip&ms=200&cut=" + std::to_string(list.size() - 15));
  ASSERT_TRUE(TheApp().m_profile.WriteString("SYSTEM", "COMETELSURL", url.c_str()));
  g_bCometElsDownloadTried = 0;
  g_bCometNamesLoaded = 0;
  g_mapCometNames.clear();
  CancelOnPumpUi ui;
  ui.m_engine = &m_view->m_session.Parts();
  SetUi(&ui);
  const auto start = std::chrono::steady_clock::now();
  OpenObsFile(*m_view, File("comet.obs", Lines({ObsLine("0001P", "2023 03 04.50000", "18.0", "568"),
                                                ObsLine("0001P", "2023 03 06.50000", "18.0", "568")})));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  SetUi(&m_ui);
  TheApp().m_profile.SetPath(savedIni);
  g_bCometElsDownloadTried = 1;
  EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
  EXPECT_TRUE(ui.m_busySeen);
  EXPECT_EQ(ui.m_status.rfind("AllCometEls.txt を受信中…", 0), 0u) << ui.m_status;
  EXPECT_EQ(m_view->m_session.Busy().m_bBusy, 0);
  EXPECT_EQ(m_view->m_session.Busy().m_nCancel, 0);
  EXPECT_EQ(TrimSpace(m_view->m_strObjectName), "1P");
  EXPECT_EQ(m_view->m_session.Fit().m_nCalcState, kCalcLoaded);
  EXPECT_FALSE(FileExists(TheApp().m_szDataDir + "AllCometEls.txt"));
}

TEST(FetchedObservationPath, CleanedDesignationInTheObservationFolder) {
  const std::string saved = TheApp().m_szObsFolder;
  TheApp().m_szObsFolder = "/tmp/obs";
  EXPECT_EQ(FetchedObservationPath("C/2025 A1"), "/tmp/obs/C_2025 A1.obs");
  EXPECT_EQ(CleanFileNameDesignation("a/b\\c:d*e?f\"g<h>i|j"), "a_b_c_d_e_f_g_h_i_j");
  TheApp().m_szObsFolder = saved;
}

TEST_F(LoadingTest, FetchCommandsDownloadMergeAndOpen) {
  const std::string root = MakeTempDir("fetch");
  LocalHttpServer server(root);
  ASSERT_TRUE(server.Running());
  const std::string saved = TheApp().m_szObsFolder;
  TheApp().m_szObsFolder = root;
  std::string reply = "[{\"OBS80\": \"";
  for (const char* d : {"2023 03 04.50000", "2023 03 06.50000", "2023 03 08.50000"})
    reply += ObsLine(kDesig, d, "18.0", "568") + "\\n";
  reply += "\"}]";
  ASSERT_TRUE(WriteBytesFile(root + "reply_get-obs.json", reply));

  FetchObsAndOpen(*m_view, "2023 EA", 0, "MPCから観測データを取得", server.Url(""));
  EXPECT_EQ(m_view->m_szObsFile, root + "2023 EA.obs");
  EXPECT_EQ(m_view->m_pDetClass->m_nObsCount, 3);
  EXPECT_EQ(m_view->m_session.Fit().m_nCalcState, kCalcLoaded);

  // The NEOCP service answers nothing usable: its text is shown, nothing changes.
  m_ui.m_messages.clear();
  FetchObsAndOpen(*m_view, "P21xYz", 1, "NEOCPから観測データを取得", server.Url(""));
  ASSERT_EQ(m_ui.m_messages.size(), 1u);
  EXPECT_EQ(m_ui.m_messages[0].caption, "NEOCPから観測データを取得");
  EXPECT_EQ(m_ui.m_messages[0].icon, MsgIcon::Warning);
  EXPECT_EQ(m_view->m_szObsFile, root + "2023 EA.obs");
  EXPECT_EQ(m_view->m_pDetClass->m_nObsCount, 3);
  TheApp().m_szObsFolder = saved;
  std::filesystem::remove_all(root);
}

// The fetch commands on a service that drips its reply give way to the
// engine's cancel, and on one that cuts it say so: the file already there
// stays, nothing is loaded, and the engine is free afterwards.
TEST_F(LoadingTest, FetchCommandsStopAndRefuseACutReply) {
  const std::string root = MakeTempDir("fetchdrip");
  LocalHttpServer server(root);
  ASSERT_TRUE(server.Running());
  const std::string saved = TheApp().m_szObsFolder;
  TheApp().m_szObsFolder = root;
  std::string reply = "[{\"OBS80\": \"";
  for (const char* d : {"2023 03 04.50000", "2023 03 06.50000"}) reply += ObsLine(kDesig, d, "18.0", "568") + "\\n";
  reply += "\"}]";
  ASSERT_TRUE(WriteBytesFile(root + "reply.json", reply));
  const std::string local = Lines({ObsLine(kDesig, "2023 03 01.50000", "18.0", "568")});
  struct Case {
    const char* name;
    std::string query;
    bool cancel;
    std::string error;
  };
  // The drip sends the reply's last 15 bytes in three seconds unless stopped.
  const std::vector<Case> cases = {
      {"dripping, cancelled", "cut=" + std::to_string(reply.size() - 15) + "&then=drip&ms=200", true, "中止しました。"},
      {"cut", "cl=0&cut=100", false,
       "MPCの観測データの受信が途中で切れました。\r\n元のファイルはそのまま残してあります。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteBytesFile(root + "2023 EA.obs", local));
    CancelOnPumpUi ui;
    ui.m_engine = &m_view->m_session.Parts();
    SetUi(c.cancel ? static_cast<UiServices*>(&ui) : &m_ui);
    m_ui.m_messages.clear();
    const auto start = std::chrono::steady_clock::now();
    FetchObsAndOpen(*m_view, "2023 EA", 0, "MPCから観測データを取得", server.Url("/deliver?file=reply.json&" + c.query + "&x="));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    SetUi(&m_ui);
    EXPECT_LT(elapsed, std::chrono::milliseconds(1500));
    EXPECT_EQ(ui.m_busySeen, c.cancel);
    const auto& messages = c.cancel ? ui.m_messages : m_ui.m_messages;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].caption, "MPCから観測データを取得");
    EXPECT_EQ(messages[0].icon, MsgIcon::Warning);
    EXPECT_EQ(messages[0].text, c.error);
    std::string kept;
    ASSERT_TRUE(ReadWholeFile(root + "2023 EA.obs", kept));
    EXPECT_EQ(kept, local);
    EXPECT_TRUE(m_view->m_szObsFile.empty()) << m_view->m_szObsFile;
    EXPECT_EQ(m_view->m_session.Busy().m_bBusy, 0);
    EXPECT_EQ(m_view->m_session.Busy().m_nCancel, 0);
  }
  TheApp().m_szObsFolder = saved;
  std::filesystem::remove_all(root);
}

}  // namespace
