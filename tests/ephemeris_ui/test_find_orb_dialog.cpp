// The similar-orbit search in the running program: the orbit-determination
// view's developer-mode item (command 149) with Vesta's elements in its
// engine, "検索(&F)" over an MPCORBcr.txt beside the executable, then
// the same search without the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <wx/listbox.h>
#include <wx/textctrl.h>

#include "app/main_frame.h"
#include "app/tessarune_wx_app.h"
#include "determination/ui/determination_view.h"
#include "engine/engine_parts.h"
#include "ephemeris/ui/find_orb_dlg.h"
#include "platform/numbers.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_resource_ids.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/determination_ui/dialog_watch.h"
#include "tests/determination_ui/view_session.h"

namespace {


// Degrees to radians, π/180: Vesta's inclination 7.14190° becomes about 0.12465 rad before it goes
// into the engine's elements.
constexpr double kRadPerDeg = 0.017453292519943295;

} // namespace

TEST(FindOrbDialog, DeveloperItemSearchAndMissingFile)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(excerpt, "catalogues/skyfield_MPCORB.excerpt.DAT");
  ViewSession session("find_orb_dialog");
  // The search reads MPCORBcr.txt from the bin directory of the session's folder, so the test
  // writes it there.
  const std::string file = session.m_dir + "bin/MPCORBcr.txt";
  {
    std::ifstream in(excerpt);
    std::ofstream out(file);
    std::string vesta;
    // Each excerpt line is copied unchanged, and the last one read stays in vesta to be written
    // again as a second, altered record.
    for (std::string line; std::getline(in, line);) {
      out << line << "\n";
      vesta = line;
    }
    // Vesta with e larger by exactly 0.05: still listed.
    vesta.replace(70, 9, "0.1385158");
    // The renamed designation lets the list's two hits be told apart: the copy must show "(4)
    // Twin", the original "(4) Vesta".
    vesta.replace(166, 9, "(4) Twin ");
    out << vesta << "\n";
  }
  // The watch must be registered before the menu click so that m_pOpen catches the dialog as it
  // opens and goes back to null when it closes.
  DialogWatch<CFindOrbDlg> watch;
  watch.Register();
  std::string header;
  std::vector<std::string> found;
  int afterMissing = -1;
  auto open = [&] { return watch.m_pOpen != nullptr && watch.m_pOpen->IsShownOnScreen(); };
  std::vector<ViewStep> steps = {
      {"start-up view shown", nullptr, [] { return ViewSession::View() && ViewSession::View()->IsShownOnScreen(); }},
      {"Vesta's orbit in developer mode",
       [] {
         TheApp().m_bDeveloper = 1;
         ElementBlock& el = ViewSession::View()->m_session.Context().m_state.m_el;
         el.m_dT = 2459573.25;
         // Perihelion distance from a and e, q = a(1 − e): 2.3620141 × 0.9114842 ≈ 2.15294 AU.
         el.m_dQ = 2.3620141 * (1 - 0.0885158);
         el.m_dE = 0.0885158;
         el.m_dPeri = 150.87484 * kRadPerDeg;
         el.m_dNode = 103.80908 * kRadPerDeg;
         el.m_dIncl = 7.14190 * kRadPerDeg;
       },
       nullptr},
      ViewSession::OpenMenuStep(0, ID_FIND_ORB),
      {"類似軌道検索(&O)...", [] { ViewSession::ClickMenuItem(ID_FIND_ORB); }, open},
      {"settle", nullptr, nullptr, 30, 0.4},
      {"検索(&F)", [&] { ViewSession::ClickButtonOf(watch.m_pOpen, CFindOrbDlg::kSearchButtonId); },
       [&] { return open() && watch.m_pOpen->List()->GetCount() == 2; }},
      {"settle", nullptr, nullptr, 30, 0.4},
      {"read", [&] {
         header = FromWx(watch.m_pOpen->Header()->GetValue());
         for (unsigned i = 0; i < watch.m_pOpen->List()->GetCount(); ++i)
           found.push_back(FromWx(watch.m_pOpen->List()->GetString(i)));
         ViewSession::SaveScreenshot(watch.m_pOpen, "find_orb_found");
         // Deleting the file here makes the next click of 検索(&F) meet a missing file.
         std::remove(file.c_str());
       },
       nullptr},
      {"検索(&F) without the file", [&] { ViewSession::ClickButtonOf(watch.m_pOpen, CFindOrbDlg::kSearchButtonId); },
       [&] { return !session.m_ui.m_messages.empty(); }},
      {"OK", [&] {
         // The list is counted before OK closes the dialog; the expected 0 means the failed search
         // emptied it.
         afterMissing = static_cast<int>(watch.m_pOpen->List()->GetCount());
         ViewSession::ClickButtonOf(watch.m_pOpen, wxID_OK);
       },
       [&] { return watch.m_pOpen == nullptr; }},
  };
  // From the first settle on, a run step does nothing once the dialog is gone, so no step
  // dereferences a null m_pOpen.
  for (size_t i = 4; i < steps.size(); ++i)
    if (steps[i].run)
      steps[i].run = [&watch, run = steps[i].run] {
        if (watch.m_pOpen)
          run();
      };
  ASSERT_TRUE(session.Run({}, steps));
  watch.Unregister();
  EXPECT_TRUE(session.m_failures.empty()) << session.FailedSteps();
  EXPECT_EQ(header, "tpass: 2459573.250000\r\n");
  // Stops here unless both hits were read, before found[0] and found[1] are indexed.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_NE(found[0].find("(4) Vesta"), std::string::npos);
  EXPECT_NE(found[1].find("(4) Twin"), std::string::npos);
  EXPECT_EQ(afterMissing, 0);
  ASSERT_EQ(session.m_ui.m_messages.size(), 1u);
  EXPECT_EQ(session.m_ui.m_messages[0].text, "MPCORBcr.txt ファイルがありません。");
}
