// Command 32793 opens "軌道改良用の軌道要素入力"; keys typed into it: a comet
// form with q = 0 is refused with the dialog kept open, the asteroid form's
// elements are taken on OK and their residuals computed (under xvfb-run).
// The menu's enabling is read after the frame's update. "位置推算へ" hands a
// name longer than the ephemeris view's field over cut to the field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/child_frame.h"
#include "app/main_frame.h"
#include "app/registry/window_registry.h"
#include "app/tessarune_wx_app.h"
#include "determination/det_form.h"
#include "determination/ui/determination_view.h"
#include "determination/ui/elm_input_dlg.h"
#include "engine/engine_parts.h"
#include "ephemeris/ephemerides.h"
#include "ephemeris/ephemeris_form.h"
#include "platform/app_services.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/determination_ids.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/data/test_observation_support.h"
#include "tests/determination_ui/view_session.h"

namespace {

CElmInputDlg* ShownDialog()
{
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* dlg = dynamic_cast<CElmInputDlg*>(w); dlg && dlg->IsShownOnScreen())
      return dlg;
  return nullptr;
}

// Focus on the field, everything in it selected, then the keys.
void TypeInto(int field, const char* keys)
{
  wxTextCtrl* edit = ShownDialog()->Field(field);
  edit->SetFocus();
  edit->SelectAll();
  wxUIActionSimulator().Text(keys);
}

std::string FieldText(int field)
{
  return FromWx(ShownDialog()->Field(field)->GetValue());
}

} // namespace

TEST(ElementInputDialog, TypedAsteroidElementsGiveResiduals)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("element_input");
  std::string openedTDay, aAfterLetters, tLabel;
  std::string calcLog;
  double residual = 0;
  size_t refusals = 0;
  bool inputEnabled = false, forecastEnabled = true, globeEnabled = false, handOverEnabled = true;
  bool openAfterRefusal = false, mEnabledInComet = true, aEnabledInAsteroid = false;
  auto view = [] { return ViewSession::View(); };
  std::vector<ViewStep> steps = {
      {"loaded", nullptr, [&] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }},
      // The "表示(&V)" menu as the user opens it.
      ViewSession::OpenMenuStep(1, ID_ELEMENT_INPUT),
      {"menu", [&] {
         wxMenuBar* bar = ViewSession::ShownMenuBar();
         inputEnabled = bar->IsEnabled(ID_ELEMENT_INPUT);
         forecastEnabled = bar->IsEnabled(ID_FORECAST);
         globeEnabled = bar->IsEnabled(ID_GLOBE);
         handOverEnabled = view()->IsItemEnabled(kIdEphemerisButton);
         wxUIActionSimulator().Char(WXK_ESCAPE);
       },
       nullptr, 30, 0.5},
      {"command 32793", [] { ViewSession::PostCommand(ID_ELEMENT_INPUT); }, [] { return ShownDialog() != nullptr; },
       30, 0.5},
      {"q = 0", [&] {
         openedTDay = FieldText(kElmTDay);
         mEnabledInComet = ShownDialog()->Field(kElmM)->IsEnabled();
         TypeInto(kElmQ, "0");
       },
       [] { return FieldText(kElmQ) == "0"; }},
      {"OK refused", [] { ViewSession::ClickButtonOf(ShownDialog(), wxID_OK); },
       [&] { return !session.m_ui.m_messages.empty(); }},
      {"asteroid form", [&] {
         refusals = session.m_ui.m_messages.size();
         openAfterRefusal = ShownDialog() != nullptr;
         ViewSession::ClickButtonOf(ShownDialog(), CElmInputDlg::IDC_ASTEROID_FORM);
       },
       [] { return ShownDialog()->Field(kElmA)->IsEnabled(); }},
      // Letters are refused by the numeric field.
      {"a", [] { TypeInto(kElmA, "2x.5"); }, [] { return FieldText(kElmA) == "2.5"; }},
      {"e", [] { TypeInto(kElmE, "0.1"); }, [] { return FieldText(kElmE) == "0.1"; }},
      {"M", [] { TypeInto(kElmM, "30"); }, [] { return FieldText(kElmM) == "30"; }},
      {"epoch year", [] { TypeInto(kElmEpochYear, "2016"); }, [] { return FieldText(kElmEpochYear) == "2016"; }},
      {"epoch month", [] { TypeInto(kElmEpochMonth, "1"); }, [] { return FieldText(kElmEpochMonth) == "1"; }},
      {"epoch day", [] { TypeInto(kElmEpochDay, "13.0"); }, [] { return FieldText(kElmEpochDay) == "13.0"; },
       30, 0.3},
      {"screenshot", [&] {
         aAfterLetters = FieldText(kElmA);
         aEnabledInAsteroid = ShownDialog()->Field(kElmA)->IsEnabled();
         tLabel = FromWx(ShownDialog()->FindWindow(CElmInputDlg::IDC_T_LABEL)->GetLabel());
         ViewSession::SaveScreenshot(ShownDialog(), "element_input_dialog");
       },
       nullptr},
      {"OK", [] { ViewSession::ClickButtonOf(ShownDialog(), wxID_OK); },
       [&] { return !ShownDialog() && view()->m_session.Fit().m_nCalcState == kCalcImprovedPerturbed; }, 60},
      {"read", [&] {
         calcLog = view()->m_strCalcLog;
         residual = view()->m_session.Fit().m_dMeanResidual;
       },
       nullptr},
  };
  // "位置推算へ": the ephemeris view takes the typed orbit and this frame hides behind it.
  bool ephemerisShown = false, determinationHidden = false;
  for (ViewStep& s : ViewSession::ClickControlSteps(kIdEphemerisButton, [] {
         return wxGetApp().MainFrame()->FindVisibleFrame(FunctionView::Ephemerides) != nullptr;
       }))
    steps.push_back(std::move(s));
  steps.push_back({"hand-over read", [&] {
                     ephemerisShown = OpenWindows().m_pEphemerides != nullptr;
                     determinationHidden = !wxGetApp().MainFrame()->FindVisibleFrame(FunctionView::Determination);
                   },
                   nullptr});
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  // Loaded: the element input is open to it; the forecast needs a solution;
  // the globe waits for its window; the hand-over has the ephemeris view.
  EXPECT_TRUE(inputEnabled);
  EXPECT_FALSE(forecastEnabled);
  EXPECT_TRUE(globeEnabled);  // its window is registered
  EXPECT_TRUE(handOverEnabled);
  EXPECT_TRUE(ephemerisShown);
  EXPECT_TRUE(determinationHidden);
  EXPECT_EQ(openedTDay, "26.893368");  // no solution yet: the example elements
  EXPECT_FALSE(mEnabledInComet);
  ASSERT_EQ(refusals, 1u);
  EXPECT_EQ(session.m_ui.m_messages[0].caption, "Tessarune");
  EXPECT_NE(session.m_ui.m_messages[0].text.find("彗星形式では"), std::string::npos);
  EXPECT_TRUE(openAfterRefusal);
  EXPECT_EQ(aAfterLetters, "2.5");
  EXPECT_TRUE(aEnabledInAsteroid);
  EXPECT_EQ(tLabel, "T:(自動)");
  EXPECT_NE(calcLog.find("入力要素の元期 2016/1/13 から"), std::string::npos) << calcLog;
  EXPECT_GT(residual, 0.0);
}

namespace {

void SetPrimarySelection(const char* text)
{
  wxTheClipboard->UsePrimarySelection(true);
  if (wxTheClipboard->Open()) {
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
  }
  wxTheClipboard->UsePrimarySelection(false);
}

// A middle click near the right end of a field (past its text).
void MiddleClickAtEnd(int field)
{
  wxTextCtrl* edit = ShownDialog()->Field(field);
  const wxRect r = edit->GetScreenRect();
  wxUIActionSimulator sim;
  sim.MouseMove(r.GetRight() - 4, r.GetTop() + r.GetHeight() / 2);
  sim.MouseClick(wxMOUSE_BTN_MIDDLE);
}

} // namespace

// The dialog opened from its menu item: with the text of a numeric field
// selected (as a double click or Tab leaves it), a refused key leaves the
// text and the selection as they were; the middle button's paste of the
// primary selection passes the test of every paste, and an accepted one lands.
TEST(ElementInputDialog, RefusedKeysAndPastesLeaveTheFieldAsItWas)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("num_edit");
  auto view = [] { return ViewSession::View(); };
  std::string before, afterKey, afterLetters, afterDigit;
  long selFrom = -1, selTo = -1;
  std::vector<ViewStep> steps = {
      {"loaded", nullptr, [&] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }},
      ViewSession::OpenMenuStep(1, ID_ELEMENT_INPUT),
      {"menu item", [] { ViewSession::ClickMenuItem(ID_ELEMENT_INPUT); }, [] { return ShownDialog() != nullptr; },
       30, 0.5},
      {"selected, then a letter", [&] {
         before = FieldText(kElmTDay);
         TypeInto(kElmTDay, "x");
       },
       nullptr, 30, 0.5},
      {"read the key", [&] {
         afterKey = FieldText(kElmTDay);
         ShownDialog()->Field(kElmTDay)->GetSelection(&selFrom, &selTo);
         SetPrimarySelection("abc");
         MiddleClickAtEnd(kElmTDay);
       },
       nullptr, 30, 0.5},
      {"read the letters", [&] {
         afterLetters = FieldText(kElmTDay);
         SetPrimarySelection("9");
         MiddleClickAtEnd(kElmTDay);
       },
       [&] { return FieldText(kElmTDay) != afterLetters; }, 10, 0.3},
      {"read the digit", [&] {
         afterDigit = FieldText(kElmTDay);
         ViewSession::ClickButtonOf(ShownDialog(), wxID_CANCEL);
       },
       [] { return ShownDialog() == nullptr; }},
  };
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(afterKey, before);
  EXPECT_EQ(selFrom, 0);
  EXPECT_EQ(selTo, static_cast<long>(before.size()));
  EXPECT_EQ(afterLetters, before);
  EXPECT_EQ(afterDigit, before + "9");
}

// A file of one object under four designations: its name line "(12893) =
// 1998 XA1 = 1993 FL18 = 1999 AB12" is longer than the ephemeris view's
// "Object:" field, which gets the name cut to its 30 characters.
TEST(ElementInputDialog, HandOverCutsALongNameToTheObjectField)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(source, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("long_name");
  const char* designations[] = {"12893       ", "     J98X01A", "     J93F18L", "     J99A12B"};
  std::string lines;
  std::istringstream in(ReadTestFile(source));
  int n = 0;
  for (std::string line; std::getline(in, line);)
    if (line.size() >= 80 && line.compare(15, 2, "20") == 0)
      lines += designations[n++ % 4] + line.substr(12) + "\n";
  const std::string obsFile = WriteTestFile(session.m_dir, "12893.obs", lines);
  auto view = [] { return ViewSession::View(); };
  std::string name, object;
  std::vector<ViewStep> steps = {
      {"loaded", nullptr, [view] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }},
  };
  for (ViewStep& s : ViewSession::ClickObsRowSteps(14, [view] { return view()->m_session.Fit().m_nCalcState == 2; }))
    steps.push_back(std::move(s));
  for (ViewStep& s : ViewSession::ClickObsRowSteps(24, [view] { return view()->m_nPicked == 2; }))
    steps.push_back(std::move(s));
  for (ViewStep& s : ViewSession::ClickObsRowSteps(36, [view] { return view()->m_session.Fit().m_nCalcState == 3; }))
    steps.push_back(std::move(s));
  for (ViewStep& s : ViewSession::ClickControlSteps(kIdEphemerisButton, [] {
         return wxGetApp().MainFrame()->FindVisibleFrame(FunctionView::Ephemerides) != nullptr;
       }))
    steps.push_back(std::move(s));
  steps.push_back({"read", [&] {
                     name = view()->m_strObjectName;
                     object = OpenWindows().m_pEphemerides->GetItemText(kEphObject);
                     ViewSession::SaveScreenshot(wxGetApp().MainFrame()->FindVisibleFrame(FunctionView::Ephemerides),
                                                 "hand_over_long_name");
                   },
                   nullptr});
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(name, "(12893) = 1998 XA1 = 1993 FL18 = 1999 AB12");
  EXPECT_EQ(object, "(12893) = 1998 XA1 = 1993 FL18");
}
