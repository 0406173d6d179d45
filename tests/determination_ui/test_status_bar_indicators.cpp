// The status bar's lock-key indicators in the running program: Caps Lock and
// Num Lock pressed on the keyboard (the X server's test extension) turn
// "CAP" and "NUM" on and off, before and after an AI run (developer mode,
// which has the button; under xvfb-run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include "determination/ui/determination_view.h"
#include "engine/engine_parts.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_resource_ids.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/determination_ui/view_session.h"

namespace {

// The pane of an indicator: 2 "CAP", 3 "NUM" (1 is the kana mode's).
std::string Pane(int pane)
{
  auto* frame = dynamic_cast<wxFrame*>(wxTheApp->GetTopWindow());
  wxStatusBar* bar = frame ? frame->GetStatusBar() : nullptr;
  return bar ? FromWx(bar->GetStatusText(pane)) : "?";
}

// A press and release of the lock key, and the step that waits until its
// pane shows the lock's new state.
ViewStep Toggle(const char* name, int key, int pane, const char* text, bool on)
{
  return {name, [key] { wxUIActionSimulator().Char(key); },
          [pane, text, on] { return Pane(pane) == (on ? std::string(text) : std::string()); }, 5};
}

} // namespace

TEST(StatusBar, LockIndicatorsFollowTheKeysAroundAnAiRun)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("status_bar_indicators");
  session.m_ui.m_bRealEvents = true;
  std::string before[4], capsOnly[4], afterRun[4], numOnly[4], restored[4];
  auto read = [](std::string* panes) {
    for (int pane : {2, 3})
      panes[pane] = Pane(pane);
  };
  std::vector<ViewStep> steps = {
      {"loaded", nullptr, [] { return ViewSession::View()
          && ViewSession::View()->m_session.Fit().m_nCalcState == kCalcLoaded; }},
      // The server starts with both locks off.
      {"read", [&] { read(before); }, nullptr, 5, 0.6},
      Toggle("caps on", WXK_CAPITAL, 2, "CAP", true),
      {"read caps only", [&] { read(capsOnly); }, nullptr, 5, 0.6},
      Toggle("num on", WXK_NUMLOCK, 3, "NUM", true),
  };
  steps.push_back({"mark", [] { ViewSession::View()->m_nAiResult = -100; }, nullptr});
  for (ViewStep& s : ViewSession::ClickControlSteps(kIdAiImprove, [] {
         return ViewSession::View()->m_nAiResult != -100 && !EngineBusy(&ViewSession::View()->m_session.Busy());
       }))
    steps.push_back(std::move(s));
  steps.push_back({"after the run", [&] {
                     read(afterRun);
                     auto* frame = dynamic_cast<wxFrame*>(wxTheApp->GetTopWindow());
                     if (frame && frame->GetStatusBar())
                       ViewSession::SaveScreenshot(frame->GetStatusBar(), "status_bar_indicators");
                   },
                   nullptr, 5, 0.6});
  steps.push_back(Toggle("caps off", WXK_CAPITAL, 2, "CAP", false));
  steps.push_back({"read num only", [&] { read(numOnly); }, nullptr, 5, 0.6});
  steps.push_back(Toggle("num off", WXK_NUMLOCK, 3, "NUM", false));
  steps.push_back({"read again", [&] { read(restored); }, nullptr, 5, 0.6});

  ASSERT_TRUE(session.Run({"dev", obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  // Each pane follows its own key.
  const struct {
    const char* when;
    const std::string* panes;
    const char* cap;
    const char* num;
  } expected[] = {{"before", before, "", ""},       {"caps only", capsOnly, "CAP", ""},
                  {"after the run", afterRun, "CAP", "NUM"}, {"num only", numOnly, "", "NUM"},
                  {"restored", restored, "", ""}};
  for (const auto& e : expected) {
    EXPECT_EQ(e.panes[2], e.cap) << e.when;
    EXPECT_EQ(e.panes[3], e.num) << e.when;
  }
}
