// An element file of several objects opened in the ephemeris view through
// its menu: the file chooser, the object chooser, the form against the
// file's digits, and the calculation from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/uiaction.h>

#include "app/registry/window_registry.h"
#include "app/tessarune_wx_app.h"
#include "data/ui/element_file_dialogs.h"
#include "ephemeris/ephemeris_fields.h"
#include "ephemeris/ephemeris_form.h"
#include "ephemeris/ui/ephemerides_view.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_resource_ids.h"
#include "resources/ephemeris_menus.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/data/test_observation_support.h"
#include "tests/determination_ui/dialog_watch.h"
#include "tests/determination_ui/view_session.h"

namespace {

CEphemeridesView* Eph() { return dynamic_cast<CEphemeridesView*>(OpenWindows().m_pEphemerides); }

void ClickWidget(wxWindow* w) {
  if (!w) return;
  wxUIActionSimulator sim;
  sim.MouseMove(w->ClientToScreen(wxPoint(w->GetSize().x / 2, w->GetSize().y / 2)));
  sim.MouseClick();
}

}  // namespace

TEST(ElementFileWalk, ChooserPicksTheRecordTheFormShowsAndTheCalculationRuns) {
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(mpcorb, "catalogues/skyfield_MPCORB.excerpt.DAT");
  TSR_REQUIRE_DATA(comets, "catalogues/skyfield_CometEls.txt");
  setenv("GSETTINGS_BACKEND", "memory", 1);
  ViewSession session("element_walk");
  const std::string file =
      WriteTestFile(session.m_dir, "several.txt", ReadTestFile(mpcorb) + ReadTestFile(comets));
  DialogWatch<wxFileDialog> files;
  files.Register();
  DialogWatch<CSelObjDlg> chooser;
  chooser.Register();
  bool chosen = false;
  std::vector<std::string> names;
  std::map<int, std::string> form;
  std::string out;
  const int pick = 3;  // (4) Vesta
  std::vector<ViewStep> steps = {
      ViewSession::CloseStartUpViewStep(),
      ViewSession::OpenMenuStep(2, ID_EPHEMERIDES),
      {"位置推算(&E)", [] { ViewSession::ClickMenuItem(ID_EPHEMERIDES); },
       [] { return Eph() && Eph()->IsShownOnScreen(); }},
      {"settle", nullptr, nullptr, 30, 0.4},
      ViewSession::OpenMenuStep(0, ID_OPEN_ELEMENT_FILE),
      {"軌道要素ファイルを開く(&E)", [] { ViewSession::ClickMenuItem(ID_OPEN_ELEMENT_FILE); },
       [&] { return files.m_pOpen != nullptr; }},
      {"file chosen", nullptr, [&] {
         AnswerFileChooser(files.m_pOpen, ToWx(file), chosen);
         return chooser.m_pOpen != nullptr && ViewSession::Realised(chooser.m_pOpen);
       }},
      {"settle", nullptr, nullptr, 30, 0.5},
      {"chooser", [&] {
         auto* list = static_cast<wxChoice*>(chooser.m_pOpen->FindWindow(CSelObjDlg::IDC_OBJECT_LIST));
         for (unsigned i = 0; i < list->GetCount(); ++i) names.push_back(FromWx(list->GetString(i)));
         ViewSession::SaveScreenshot(chooser.m_pOpen, "element_walk_chooser");
         list->SetFocus();
         wxUIActionSimulator sim;
         for (int i = 0; i < pick; ++i) sim.Char(WXK_DOWN);
       },
       [&] {
         auto* list = static_cast<wxChoice*>(chooser.m_pOpen->FindWindow(CSelObjDlg::IDC_OBJECT_LIST));
         return list->GetSelection() == pick;
       }},
      {"OK", [&] { ClickWidget(chooser.m_pOpen->FindWindow(wxID_OK)); }, [&] { return chooser.m_pOpen == nullptr; }},
      {"settle", nullptr, nullptr, 30, 0.5},
      {"form", [&] {
         for (int id = kEphObject; id <= kEphOutput; ++id) form[id] = Eph()->GetItemText(id);
         ViewSession::SaveScreenshot(wxGetApp().MainFrame(), "element_walk_form");
       },
       nullptr},
      {"位置推算(&C)", [] { ClickWidget(Eph()->Widget(kEphCalc)); },
       [] { return !Eph()->GetItemText(kEphOutput).empty(); }},
      {"settle", nullptr, nullptr, 30, 0.5},
      {"output", [&] {
         out = Eph()->GetItemText(kEphOutput);
         ViewSession::SaveScreenshot(wxGetApp().MainFrame(), "element_walk_output");
       },
       nullptr},
  };
  ASSERT_TRUE(session.Run({}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_TRUE(session.m_ui.m_messages.empty());
  ASSERT_EQ(names.size(), 7u);
  EXPECT_EQ(names[0], "(1) Ceres");
  EXPECT_EQ(TrimText(names[6]), "1P/Halley");
  // Vesta's line: K205V, M 204.32771, peri 150.87484, node 103.80908, incl
  // 7.14190, e 0.0885158, a 2.3620141, H 3.0, G 0.15.
  const std::map<int, std::string> fileDigits = {
      {kEphObject, "(4) Vesta"}, {kEphEpochYear, "2020"},  {kEphEpochMonth, "5"},     {kEphEpochDay, "31.0"},
      {kEphM, "204.32771"},      {kEphPeri, "150.87484"},  {kEphNode, "103.80908"}, {kEphIncl, "7.14190"},
      {kEphE, "0.0885158"},      {kEphA, "2.3620141"},     {kEphH2, "3.00"},        {kEphG, "0.15"}};
  for (const auto& [id, text] : fileDigits) EXPECT_EQ(form[id], text) << id;
  // q = (1 - e) a, and T = epoch - M / n (2018 May 9.42996 TT).
  EXPECT_EQ(form[kEphQ], "2.15293853");
  EXPECT_EQ(form[kEphTYear] + "/" + form[kEphTMonth] + "/" + form[kEphTDay], "2018/5/9.42996");
  // The calculation ran from it: a table of rows with Vesta's magnitude.
  EXPECT_EQ(out.rfind("Date/ 00h  TT  R.A.(2000.0)", 0), 0u) << out.substr(0, 200);
  EXPECT_GT(std::count(out.begin(), out.end(), '\n'), 30);
}
