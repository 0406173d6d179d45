// The result pane's notes fit its width as its element lines do (under
// xvfb-run): three observations of one night (2016 SK99, 22 minutes)
// picked in the running program, improved with "自動(&A)" without
// perturbations and then run by
// "AI軌道改良(&A)" (developer mode): the orbit is undetermined, and neither
// the note under the element lines nor the failed run's reason runs past the
// pane's right edge (each was one line of some 1,300 pixels in a pane of
// some 850), nor do the log's lines in the log pane.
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
  std::vector<ViewStep> steps = {
      {"loaded", nullptr, [view] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }}};
  for (int k = 0; k < 3; ++k)
    for (ViewStep& s : ViewSession::ClickObsRowSteps(k, [view, k] {
           return k < 2 ? view()->m_nPicked == k + 1 : view()->m_session.Fit().m_nCalcState == kCalcPreliminary;
         }))
      steps.push_back(std::move(s));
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

// The same for the note of an orbit whose motion the arc leaves open:
// 523599's first night (eight observations of 2003 September 2) loaded and
// run by "AI軌道改良(&A)": the distance is fixed, the direction three weeks
// on is not (some 4,000"), and the reason stays within the pane.
TEST(ResultPane, TheOpenMotionNoteFitsThePanesWidth)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(source, "obs/mpc80/orbitfinder_523599.txt");
  std::string lines;
  {
    std::istringstream in(ReadTestFile(source));
    for (std::string line; std::getline(in, line);)
      if (line.size() >= 25 && line.compare(15, 10, "2003 09 02") == 0) lines += line + "\n";
  }
  const std::string obsFile = WriteTestFile(MakeTempDir("pane_motion"), "night.obs", lines);
  ViewSession session("result_pane_motion");
  session.m_ui.m_bRealEvents = true;
  auto view = [] { return ViewSession::View(); };
  std::string text, past;
  int aiResult = -100;
  std::vector<ViewStep> steps = {
      {"loaded", [view] { view()->m_nAiResult = -100; },
       [view] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }}};
  for (ViewStep& s : ViewSession::ClickControlSteps(kIdAiImprove, [view] {
         return !EngineBusy(&view()->m_session.Busy()) && view()->m_nAiResult != -100;
       }))
    steps.push_back(std::move(s));
  for (ViewStep& s : ViewSession::ClickTabSteps(0, [view] { return view()->GetSelection(kIdTabs) == 0; }))
    steps.push_back(std::move(s));
  steps.push_back({"read", [&] {
                     aiResult = view()->m_nAiResult;
                     auto* pane = dynamic_cast<wxTextCtrl*>(view()->Widget(kIdResultEdit));
                     text = FromWx(pane->GetValue());
                     past = LinesPastTheEdge(pane);
                     ViewSession::SaveScreenshot(view()->GetParent(), "result_pane_ai_open_motion");
                   },
                   nullptr, 30, 0.5});
  ASSERT_TRUE(session.Run({"dev", obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(aiResult, kEngineUndeterminedOrbit);
  EXPECT_EQ(text.rfind("AI自動改良を完了できませんでした。", 0), 0u) << text;
  EXPECT_NE(text.find("21日後の位置の誤差"), std::string::npos) << text;
  EXPECT_EQ(past, "");
}
