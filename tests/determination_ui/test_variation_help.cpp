// Command 154 opens the variation-amount dialog, and its information mark
// opens the single information-help window (under xvfb-run).
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/tessarune_wx_app.h"
#include "data/ui/info_help.h"
#include "determination/ui/determination_view.h"
#include "engine/engine_parts.h"
#include "engine/ui/set_vvalue_dlg.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_resource_ids.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/determination_ui/view_session.h"

namespace {

// Walks wxTopLevelWindows for a CSetVValue shown on screen and returns the first one found, or
// null. Steps use it both as a wait condition and to reach the dialog's buttons.
CSetVValue* ShownVariationDialog()
{
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* dlg = dynamic_cast<CSetVValue*>(w); dlg && dlg->IsShownOnScreen())
      return dlg;
  return nullptr;
}

} // namespace

TEST(VariationHelp, CommandOpensTheDialogAndItsMarkOneHelpWindow)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("variation_help");
  std::string helpTitle;
  int helpWindows = 0;
  CInfoHelp* first = nullptr;
  // Passes only once the global help pointer is set and its window is on screen.
  auto helpShown = [] { return g_pInfoHelp && g_pInfoHelp->IsShownOnScreen(); };
  std::vector<ViewStep> steps = {
      {"loaded", nullptr, [] { return ViewSession::View() && ViewSession::View()->m_session.Fit().m_nCalcState == 1; }},
      {"command 154", [] { ViewSession::PostCommand(ID_VARIATION_AMOUNTS); },
       [] { return ShownVariationDialog() != nullptr; }, 30, 0.5},
      {"screenshot", [] { ViewSession::SaveScreenshot(ShownVariationDialog(), "variation_dialog"); }, nullptr},
      {"click ?", [] { ViewSession::ClickButtonOf(ShownVariationDialog(), CSetVValue::IDC_INFO); }, helpShown, 30, 0.5},
      {"read", [&] {
         // The pointer is kept because closing the help sets g_pInfoHelp back to null, which the
         // close step waits for.
         first = g_pInfoHelp;
         helpTitle = FromWx(g_pInfoHelp->GetTitle());
         ViewSession::SaveScreenshot(g_pInfoHelp, "info_help");
       },
       nullptr},
      {"click ? again", [] { ViewSession::ClickButtonOf(ShownVariationDialog(), CSetVValue::IDC_INFO); }, nullptr, 30, 0.5},
      {"count", [&] {
         // Windows already being deleted are left out, so one closed by the second click would not
         // count; the live ones must number exactly 1.
         for (wxWindow* w : wxTopLevelWindows)
           if (dynamic_cast<CInfoHelp*>(w) && !w->IsBeingDeleted())
             ++helpWindows;
       },
       nullptr},
      {"close help", [] { ViewSession::ClickButtonOf(g_pInfoHelp, wxID_OK); }, [] { return g_pInfoHelp == nullptr; }},
      {"cancel dialog", [] { ViewSession::ClickButtonOf(ShownVariationDialog(), wxID_CANCEL); },
       [] { return ShownVariationDialog() == nullptr; }},
  };
  // The observation file is passed as the program's argument; the first step waits for it to load.
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(helpTitle, "要素変化量とは");
  EXPECT_EQ(helpWindows, 1);
  // After the close step, no help window pointer may remain.
  EXPECT_EQ(g_pInfoHelp, nullptr);
  EXPECT_NE(first, nullptr);
}
