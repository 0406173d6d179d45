// The result pane on an undetermined orbit (under xvfb-run): three
// observations of one night (2016 SK99, 22 minutes) picked in the running
// program. Improved with "自動(&A)" without perturbations and then run by
// "AI軌道改良(&A)" (developer mode): neither the note under the element
// lines nor the failed run's reason runs past the pane's right edge (each
// was one line of some 1,300 pixels in a pane of some 850), nor do the log's
// lines in the log pane.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <wx/textctrl.h>

#include "determination/ui/determination_view.h"
#include "engine/ai_improvement.h"
#include "engine/improvement_procedures.h"
#include "engine/engine_parts.h"
#include "platform/wx/wx_ui_services.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/data/test_observation_support.h"
#include "tests/determination_ui/view_session.h"

namespace {

// The pane's lines wider than its client area, with their widths.
std::string LinesPastTheEdge(wxTextCtrl* pane)
{
  std::string out;
  const int width = pane->GetClientSize().x;
  for (int i = 0; i < pane->GetNumberOfLines(); ++i) {
    const wxString line = pane->GetLineText(i);
    const int extent = pane->GetTextExtent(line).x;
    if (extent > width)
      out += std::to_string(extent) + "/" + std::to_string(width) + ": " + FromWx(line) + "\n";
  }
  return out;
}

// The file loaded and its three observations picked: the preliminary orbit.
std::vector<ViewStep> PickThreeSteps()
{
  auto view = [] { return ViewSession::View(); };
  std::vector<ViewStep> steps = {
      {"loaded", nullptr, [view] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }}};
  for (int k = 0; k < 3; ++k)
    for (ViewStep& s : ViewSession::ClickObsRowSteps(k, [view, k] {
           return k < 2 ? view()->m_nPicked == k + 1 : view()->m_session.Fit().m_nCalcState == kCalcPreliminary;
         }))
      steps.push_back(std::move(s));
  return steps;
}

// The lines of a shared file observed on the given dates ("2003 09 02"),
// written to an observation file of their own.
std::string LinesOfDates(const std::string& source, const std::vector<const char*>& dates, const char* folder)
{
  std::string lines;
  std::istringstream in(ReadTestFile(source));
  for (std::string line; std::getline(in, line);)
    for (const char* date : dates)
      if (line.size() >= 25 && line.compare(15, 10, date) == 0) lines += line + "\n";
  return WriteTestFile(MakeTempDir(folder), "arc.obs", lines);
}

// The file loaded, "AI軌道改良(&A)" clicked and run to its end, and the
// result tab shown again.
std::vector<ViewStep> AiRunSteps()
{
  auto view = [] { return ViewSession::View(); };
  std::vector<ViewStep> steps = {
      {"loaded", [view] { view()->m_nAiResult = -100; },
       [view] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }}};
  for (ViewStep& s : ViewSession::ClickControlSteps(kIdAiImprove, [view] {
         return !EngineBusy(&view()->m_session.Busy()) && view()->m_nAiResult != -100;
       }))
    steps.push_back(std::move(s));
  for (ViewStep& s : ViewSession::ClickTabSteps(0, [view] { return view()->GetSelection(kIdTabs) == 0; }))
    steps.push_back(std::move(s));
  return steps;
}

} // namespace

TEST(ResultPane, UndeterminedOrbitNotesFitThePanesWidth)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/neocp_like/digest2_sample.obs");
  ViewSession session("result_pane_width");
  session.m_ui.m_bRealEvents = true;
  auto view = [] { return ViewSession::View(); };
  auto pane = [view] { return dynamic_cast<wxTextCtrl*>(view()->Widget(kIdResultEdit)); };
  struct Shown {
    std::string text, past;
  } improved, failed;
  auto read = [pane](Shown& shown, const char* screenshot) {
    shown.text = FromWx(pane()->GetValue());
    shown.past = LinesPastTheEdge(pane());
    ViewSession::SaveScreenshot(ViewSession::View()->GetParent(), screenshot);
  };
  int aiResult = -100;
  std::vector<ViewStep> steps = PickThreeSteps();
  // Two-body: from the perturbed orbit the run finds no orbit of its own to improve.
  for (ViewStep& s : ViewSession::ClickControlSteps(kIdPerturbationsCheck, [view] {
         return view()->m_session.Fit().m_bPerturbations == 0;
       }))
    steps.push_back(std::move(s));
  for (ViewStep& s : ViewSession::ClickControlSteps(kIdAutoImprove, [view] {
         return !EngineBusy(&view()->m_session.Busy()) && view()->m_session.Fit().m_nCalcState == kCalcImprovedTwoBody;
       }))
    steps.push_back(std::move(s));
  steps.push_back({"read improved", [&] {
                     read(improved, "result_pane_undetermined");
                     view()->m_nAiResult = -100;
                   },
                   nullptr, 30, 0.5});
  for (ViewStep& s : ViewSession::ClickControlSteps(kIdAiImprove, [view] {
         return !EngineBusy(&view()->m_session.Busy()) && view()->m_nAiResult != -100;
       }))
    steps.push_back(std::move(s));
  // The failed run shows its log, whose notes were lines past its edge too.
  std::string logPast, log;
  steps.push_back({"read the log", [&] {
                     auto* edit = dynamic_cast<wxTextCtrl*>(view()->Widget(kIdCalcLogEdit));
                     log = FromWx(edit->GetValue());
                     logPast = LinesPastTheEdge(edit);
                     ViewSession::SaveScreenshot(view()->GetParent(), "calc_log_ai_undetermined");
                   },
                   [view] { return view()->GetSelection(kIdTabs) == 1; }, 30, 0.5});
  // The result page brought back as a user would.
  for (ViewStep& s : ViewSession::ClickTabSteps(0, [view] { return view()->GetSelection(kIdTabs) == 0; }))
    steps.push_back(std::move(s));
  steps.push_back({"read failed", [&] {
                     aiResult = view()->m_nAiResult;
                     read(failed, "result_pane_ai_undetermined");
                   },
                   nullptr, 30, 0.5});
  ASSERT_TRUE(session.Run({"dev", obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_NE(improved.text.find("※求めた軌道は未確定です"), std::string::npos) << improved.text;
  EXPECT_EQ(improved.past, "");
  EXPECT_EQ(aiResult, kEngineUndeterminedOrbit);
  EXPECT_EQ(failed.text.rfind("AI自動改良を完了できませんでした。", 0), 0u) << failed.text;
  EXPECT_NE(failed.text.find("※求めた軌道は未確定です"), std::string::npos) << failed.text;
  EXPECT_EQ(failed.past, "");
  EXPECT_NE(log.find("※求めた軌道は未確定です"), std::string::npos) << log;
  EXPECT_EQ(logPast, "");
}

// The file's lines of those dates loaded and run by "AI軌道改良(&A)" to an
// undetermined end: the reason, with its words, stays within the pane,
// above the kept orbit's element lines (the pane's picture taken under the
// screenshot's name).
static void ExpectTheReasonAboveTheKeptOrbit(const std::string& source, const std::vector<const char*>& dates,
                                             const char* folder, const char* words, const std::string& screenshot)
{
  const std::string obsFile = LinesOfDates(source, dates, folder);
  ViewSession session(folder);
  session.m_ui.m_bRealEvents = true;
  auto view = [] { return ViewSession::View(); };
  std::string text, past;
  int aiResult = -100;
  std::vector<ViewStep> steps = AiRunSteps();
  steps.push_back({"read", [&] {
                     aiResult = view()->m_nAiResult;
                     auto* pane = dynamic_cast<wxTextCtrl*>(view()->Widget(kIdResultEdit));
                     text = FromWx(pane->GetValue());
                     past = LinesPastTheEdge(pane);
                     ViewSession::SaveScreenshot(view()->GetParent(), screenshot);
                   },
                   nullptr, 30, 0.5});
  ASSERT_TRUE(session.Run({"dev", obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(aiResult, kEngineUndeterminedOrbit);
  EXPECT_EQ(text.rfind("AI自動改良を完了できませんでした。", 0), 0u) << text;
  const size_t at = text.find(words), elements = text.find("Orbital elements:");
  EXPECT_NE(at, std::string::npos) << text;
  EXPECT_NE(elements, std::string::npos) << text;
  EXPECT_LT(at, elements) << text;
  EXPECT_EQ(past, "");
}

// The same for the note of an orbit whose motion the arc leaves open:
// 523599's first night (eight observations of 2003 September 2) loaded and
// run by "AI軌道改良(&A)": the distance is fixed, the direction three weeks
// on is not (some 4,000"), and the reason stays within the pane.
TEST(ResultPane, TheOpenMotionNoteFitsThePanesWidth)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(source, "obs/mpc80/orbitfinder_523599.txt");
  ExpectTheReasonAboveTheKeptOrbit(source, {"2003 09 02"}, "pane_motion", "21日後の位置の誤差",
                                   "result_pane_ai_open_motion");
}

// The note of one night's orbit with two numbers to spare: 2005 TM173's four
// observations of 2005 October 9.
TEST(ResultPane, TheOneNightNoteFitsThePanesWidthAboveTheKeptOrbit)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(source, "obs/mpc80/neosjl_2005TM173.txt");
  ExpectTheReasonAboveTheKeptOrbit(source, {"2005 10 09"}, "pane_one_night", "ひと晩の観測4個",
                                   "result_pane_ai_one_night");
}

// The note of an orbit one start alone reached: C/1998 P1's 15 lines of 1998
// August 11 (its three dates now meet the two-orbit note first).
TEST(ResultPane, TheOneStartNoteFitsThePanesWidthAboveTheKeptOrbit)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(source, "obs/mpc80/orbitfinder_C_1998_P1.txt");
  ExpectTheReasonAboveTheKeptOrbit(source, {"1998 08 11"}, "pane_one_start",
                                   "別の出発点の一つだけが達した軌道", "result_pane_ai_one_start");
}

// 2020 NB1's 8 lines of 2020 July 12-13 fit two different orbits about as
// well: "AI軌道改良(&A)" ends undetermined, the pane gives the reason naming
// both orbits, within its width, above the kept orbit's element lines.
TEST(ResultPane, AnUndecidedRunNamesBothOrbitsAboveTheKeptOne)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(source, "obs/mpc80/neosjl_2020NB1.txt");
  const std::string obsFile = LinesOfDates(source, {"2020 07 12", "2020 07 13"}, "undecided_pane");
  ViewSession session("result_pane_undecided");
  session.m_ui.m_bRealEvents = true;
  auto view = [] { return ViewSession::View(); };
  auto pane = [view] { return dynamic_cast<wxTextCtrl*>(view()->Widget(kIdResultEdit)); };
  std::string shown, past;
  int aiResult = -100, state = 0;
  std::vector<ViewStep> steps = AiRunSteps();
  steps.push_back({"read", [&] {
                     aiResult = view()->m_nAiResult;
                     state = view()->m_session.Fit().m_nCalcState;
                     shown = FromWx(pane()->GetValue());
                     past = LinesPastTheEdge(pane());
                     ViewSession::SaveScreenshot(view()->GetParent(), "result_pane_ai_undecided");
                   },
                   nullptr, 30, 0.5});
  ASSERT_TRUE(session.Run({"dev", obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(aiResult, kEngineUndeterminedOrbit);
  EXPECT_EQ(state, kCalcImprovedPerturbed);
  EXPECT_EQ(shown.rfind("AI自動改良を完了できませんでした。", 0), 0u) << shown;
  const size_t reason = shown.find("※観測に同程度に合う軌道が二つあり");
  EXPECT_NE(reason, std::string::npos) << shown;
  EXPECT_NE(shown.find("別の解", reason), std::string::npos) << shown;
  EXPECT_GT(shown.size(), shown.find("ください", reason) + 200) << "the kept orbit's lines: " << shown;
  EXPECT_EQ(past, "");
}

// An orbit the program calls undetermined is shown without a class and a
// speed: the same three observations, then improved with "自動(&A)" with
// perturbations. The preliminary result of the three gave "軌道分類:
// 双曲線軌道(恒星間天体の可能性)", and the improved one the class and
// "V = … km/s" under its note "※…未確定です".
TEST(ResultPane, AnUndeterminedOrbitHasNoClassAndNoSpeed)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/neocp_like/digest2_sample.obs");
  ViewSession session("undetermined_pane");
  session.m_ui.m_bRealEvents = true;
  auto view = [] { return ViewSession::View(); };
  auto paneText = [view] { return FromWx(dynamic_cast<wxTextCtrl*>(view()->Widget(kIdResultEdit))->GetValue()); };
  std::string preliminary, improved;
  int perturbations = -1;
  std::vector<ViewStep> steps = PickThreeSteps();
  steps.push_back({"read preliminary", [&] {
                     preliminary = paneText();
                     perturbations = view()->m_session.Fit().m_bPerturbations;
                     ViewSession::SaveScreenshot(view()->GetParent(), "undetermined_pane_preliminary");
                   },
                   nullptr, 30, 0.5});
  for (ViewStep& s : ViewSession::ClickControlSteps(kIdAutoImprove, [view] {
         return !EngineBusy(&view()->m_session.Busy()) &&
                view()->m_session.Fit().m_nCalcState == kCalcImprovedPerturbed;
       }))
    steps.push_back(std::move(s));
  steps.push_back({"read improved", [&] {
                     improved = paneText();
                     ViewSession::SaveScreenshot(view()->GetParent(), "undetermined_pane_improved");
                   },
                   nullptr, 30, 0.5});
  ASSERT_TRUE(session.Run({"dev", obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(perturbations, 1);
  EXPECT_NE(preliminary.find("Orbital elements:"), std::string::npos) << preliminary;
  EXPECT_EQ(preliminary.find("軌道分類"), std::string::npos) << preliminary;
  // The improved orbit keeps its elements, its note and 1/a; no class, no speed.
  EXPECT_NE(improved.find("※求めた軌道は未確定です"), std::string::npos) << improved;
  EXPECT_NE(improved.find("1/a = "), std::string::npos) << improved;
  EXPECT_EQ(improved.find("軌道分類"), std::string::npos) << improved;
  EXPECT_EQ(improved.find("km/s"), std::string::npos) << improved;
}
