// The search range's window in the running program: opened empty by the
// toolbar's command, "計算" without an orbit, 67P/Churyumov-Gerasimenko fed as
// the ephemeris view feeds it and computed for 2016 October 30, the zoom by
// its [+] button and the wheel, the hover lit and left, Enter swallowed, both
// copies read back, and a Väisälä-like family in the distance mode with its
// help topic; opened from the orbit-determination view's menu with the
// view's orbit; and emptied, with the orbit diagram, when the view's next
// determination gives no orbit.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <wx/clipbrd.h>
#include <wx/display.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/registry/window_registry.h"
#include "astro/angle_units.h"
#include "astro/time_scales.h"
#include "data/ui/info_help.h"
#include "determination/ui/determination_view.h"
#include "engine/observation_picking.h"
#include "engine/engine_parts.h"
#include "engine/tool_sinks.h"
#include "platform/app_services.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_resource_ids.h"
#include "tests/common/test_data.h"
#include "tests/determination_ui/view_session.h"
#include "tests/views_ui/clipboard_bitmap.h"
#include "tests/views_ui/x_wheel.h"
#include "views/ui/orbit_view_wnd.h"
#include "views/ui/search_range_wnd.h"

namespace {

CSearchRangeWnd* Window() { return dynamic_cast<CSearchRangeWnd*>(OpenWindows().m_pSearchRangeDlg); }

wxTextCtrl* EditOf(int id) { return dynamic_cast<wxTextCtrl*>(Window()->FindWindow(id)); }

// 67P, JPL K212/38 osculating elements of 2016 October 30, with M1 12.8 and k1 8.
void Feed67P()
{
  ToolSinks().SearchRange()->SetObject("67P/Churyumov-Gerasimenko", {2457247.9181367746, 1.240472505873183,
                                       0.6419142432787543, 12.83931267126669 * kRadPerDeg,
                                       50.04561279541581 * kRadPerDeg, 7.052951527506115 * kRadPerDeg}, 12.8, 8);
}

// A family like the Väisälä view's: the 67P orbit with the perihelion time
// and distance drawn along with the assumed distance.
void FeedFamily()
{
  std::vector<VaisalaCandidate> family;
  for (int i = 0; i < 30; ++i)
    family.push_back({0.1 * (i + 1), 2457247.9 + 3.0 * (i - 12), 1.2405 + 0.004 * (i - 12), 0.6419,
                      12.839 * kRadPerDeg, 50.046 * kRadPerDeg, 7.053 * kRadPerDeg});
  ToolSinks().SearchRange()->SetVaisalaFamily(
      MakeSearchRangeFamily("2016 UR", family.data(), 30, 12, CalendarToJd(2016, 10, 29.7)));
}

wxPoint ChartPoint(int x, int y) { return Window()->Chart()->ClientToScreen(wxPoint(x, y)); }

wxPoint PlusButton()
{
  const wxSize s = Window()->Chart()->GetClientSize();
  return ChartPoint(s.x - 45, s.y - 19);
}

bool ClipboardText(std::string& text)
{
  if (!wxTheClipboard->Open())
    return false;
  wxTextDataObject data;
  const bool bHas = wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data);
  if (bHas)
    text = FromWx(data.GetText());
  wxTheClipboard->Close();
  return bHas;
}

std::string WithoutCr(std::string text)
{
  std::erase(text, '\r');
  return text;
}

// From the file loaded to the view's preliminary orbit on three picks.
std::vector<ViewStep> PreliminaryOrbitSteps(const std::vector<int>& rows)
{
  auto view = [] { return ViewSession::View(); };
  std::vector<ViewStep> steps = {{"loaded", nullptr, [view] { return view()
      && view()->m_session.Fit().m_nCalcState == 1; }}};
  for (size_t i = 0; i < rows.size(); ++i)
    for (ViewStep& s : ViewSession::ClickObsRowSteps(rows[i], [view, n = static_cast<int>(i) + 1] {
           return n == 3 ? view()->m_session.Fit().m_nCalcState == 3 : view()->m_nPicked == n;
         }))
      steps.push_back(std::move(s));
  return steps;
}

} // namespace

TEST(SearchRangeWindow, OpenedByItsCommandComputedZoomedHoveredAndCopied)
{
  ViewSession session("search_range");
  std::string copiedText, noOrbit, table;
  wxSize copiedSize, expectedSize;
  long selFrom = -1, selTo = -1;
  int pointsAfterEnter = 0, tableLine = 0;
  std::vector<ViewStep> steps = {
      {"view open", nullptr, [] { return ViewSession::View() != nullptr; }},
      {"toolbar 捜索範囲", [] { ViewSession::ClickTool(ID_SEARCH_RANGE); },
       [] { return Window() && Window()->IsShownOnScreen() && Window()->m_nChartPaints > 0; }},
      {"screenshot empty", [] { ViewSession::SaveScreenshot(Window(), "search_range_empty"); }, nullptr, 30, 0.3},
      {"計算 without an orbit", [] { ViewSession::ClickButtonOf(Window(), kRangeCompute); },
       [&] {
         noOrbit = Window()->GetItemText(kRangeTable);
         return noOrbit == kRangeNoOrbit;
       }},
      {"67P handed over", [] {
         EditOf(kRangeYear)->ChangeValue("2016");
         EditOf(kRangeMonth)->ChangeValue("10");
         EditOf(kRangeDay)->ChangeValue("30");
         Feed67P();
       },
       [] { return Window()->m_nPoints == 11 && Window()->m_nNominal == 5; }},
      {"settle", nullptr, nullptr, 30, 0.3},
      {"screenshot shifts", [&] {
         ViewSession::SaveScreenshot(Window(), "search_range_shifts");
         tableLine = Window()->Table()->GetCharHeight();
       },
       nullptr},
      {"pointer on [+]", [] {
         wxUIActionSimulator sim;
         sim.MouseMove(PlusButton() - wxPoint(3, 0));
         sim.MouseMove(PlusButton());
       },
       [] { return Window()->m_nHotButton == 1; }},
      {"click [+]", [] {
         wxUIActionSimulator sim;
         sim.MouseClick();
       },
       [] { return Window()->m_dZoom == 1.25; }},
      {"wheel forward", [] { ASSERT_TRUE(TurnWheel(true)); },
       [] { return std::abs(Window()->m_dZoom - 1.25 * 1.15) < 1e-12; }},
      {"screenshot zoomed and lit", [] { ViewSession::SaveScreenshot(Window(), "search_range_zoomed"); }, nullptr,
       30, 0.3},
      {"pointer leaves the chart", [] {
         wxUIActionSimulator sim;
         sim.MouseMove(Window()->Table()->ClientToScreen(wxPoint(40, 40)));
       },
       [] { return Window()->m_nHotButton == 0; }},
      {"表コピー", [&] {
         ClearClipboard();
         Window()->Table()->SetSelection(3, 9);
         table = Window()->m_strTable;
         ViewSession::ClickButtonOf(Window(), kRangeCopyTable);
       },
       [&] { return ClipboardText(copiedText); }},
      {"画像コピー", [&] {
         Window()->Table()->GetSelection(&selFrom, &selTo);
         ClearClipboard();
         const wxSize chart = Window()->Chart()->GetClientSize();
         const RangeCopyLayout layout = Window()->CopyImageLayout(chart.x, chart.y);
         expectedSize = wxSize(layout.width, layout.height);
         ViewSession::ClickButtonOf(Window(), kRangeCopyImage);
       },
       [&] { return ClipboardBitmapSize(copiedSize); }},
      {"Enter in T±", [&] {
         EditOf(kRangeHalfSpan)->SetFocus();
         EditOf(kRangeHalfSpan)->ChangeValue("2");
         wxUIActionSimulator sim;
         sim.Char(WXK_RETURN);
       },
       nullptr, 30, 0.5},
      {"the family", [&] {
         pointsAfterEnter = Window()->m_nPoints;
         FeedFamily();
       }, [] { return Window()->m_nMode == 1 && Window()->m_nPoints == 30; }},
      {"settle", nullptr, nullptr, 30, 0.3},
      {"screenshot family", [] { ViewSession::SaveScreenshot(Window(), "search_range_family"); }, nullptr},
      {"information mark", [] { ViewSession::ClickButtonOf(Window(), kRangeInfo); },
       [] { return g_pInfoHelp && g_pInfoHelp->IsShownOnScreen(); }},
      {"help title", [] { EXPECT_EQ(FromWx(g_pInfoHelp->GetTitle()), "距離変差線の見かた"); }, nullptr},
  };
  ASSERT_TRUE(session.Run({}, std::move(steps)));
  EXPECT_EQ(session.FailedSteps(), "");
  // The table edit holds the table; its copy is the whole table and the selection comes back.
  EXPECT_EQ(WithoutCr(copiedText), WithoutCr(table));
  EXPECT_NE(table.find("67P/Churyumov-Gerasimenko"), std::string::npos);
  EXPECT_EQ(selFrom, 3);
  EXPECT_EQ(selTo, 9);
  // The picture has the computed size: the chart area's width at most, the table's lines below.
  EXPECT_EQ(copiedSize, expectedSize);
  EXPECT_GT(expectedSize.y, 300);
  // The table's face is 14 pixels to the em, so its lines are taller than that.
  EXPECT_GT(tableLine, 14);
  // Enter pressed no button: nothing was computed with T± 2.
  EXPECT_EQ(pointsAfterEnter, 11);
}

// From the orbit-determination view's 表示 menu the window takes the view's
// orbit: three picks of 2015 AB give a preliminary orbit, and the item opens
// the search range computed on it, named for the object.
TEST(SearchRangeWindow, OpenedFromTheDeterminationMenuWithTheViewsOrbit)
{
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("search_range_det");
  auto view = [] { return ViewSession::View(); };
  std::string table, name;
  std::vector<double> viewOrbit, shown;
  std::vector<ViewStep> steps = PreliminaryOrbitSteps({14, 24, 36});
  steps.push_back(ViewSession::OpenMenuStep(1, ID_SEARCH_RANGE));
  steps.push_back({"click 捜索範囲", [] { ViewSession::ClickMenuItem(ID_SEARCH_RANGE); },
                   [] { return Window() && Window()->IsShownOnScreen() && Window()->m_nChartPaints > 0; }});
  steps.push_back({"settle", nullptr, nullptr, 30, 0.3});
  steps.push_back({"screenshot", [&, view] {
                     ViewSession::SaveScreenshot(Window(), "search_range_from_determination");
                     table = Window()->GetItemText(kRangeTable);
                     name = view()->m_displayOrbit.m_strName;
                     const ElementBlock& el = view()->m_session.Context().m_state.m_el;
                     viewOrbit = {el.m_dT, el.m_dQ, el.m_dE, el.m_dPeri, el.m_dNode, el.m_dIncl};
                     const CSearchRangeWnd& w = *Window();
                     shown = {w.m_dT, w.m_dQ, w.m_dE, w.m_dPeri, w.m_dNode, w.m_dIncl};
                   },
                   nullptr});
  ASSERT_TRUE(session.Run({obsFile}, std::move(steps)));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(table.rfind("捜索範囲(変差線)  " + name + "\r\n", 0), 0u) << table;
  // The view's preliminary orbit (T, q, e and the angles), as the view holds it.
  EXPECT_EQ(shown, viewOrbit);
}

// A night of 2023 MO1 with a fifth observation back at the first one's place
// an hour on: three picks give a preliminary orbit, which the search range
// (from the view's menu) and the orbit diagram (from the toolbar) show. The
// pick moved to the fifth observation gives no orbit, nor does any other
// three of the night: the view says so, and the two windows no longer show
// the orbit it had, the search range with its no-orbit text and empty chart.
TEST(SearchRangeWindow, EmptiedWhenTheViewsDeterminationGivesNoOrbit)
{
  TSR_REQUIRE_DATA(night, "obs/neocp_like/digest2_sample1.obs");
  const std::string obsFile = MakeTempDir("range_refused") + "night.obs";
  {
    std::ifstream in(night);
    std::ofstream out(obsFile);
    out << in.rdbuf() << "     K23M01O  C2023 06 18.54851519 54 57.292-15 02 17.57         22.11wX     F51\n";
  }
  ViewSession session("search_range_refused");
  auto view = [] { return ViewSession::View(); };
  auto diagram = [] { return dynamic_cast<COrbitViewWnd*>(OpenWindows().m_pOrbitViewDlg); };
  std::string tableBefore, tableAfter, result, diagramName;
  int pointsBefore = 0, pointsAfter = -1, diagramObject = -1;
  std::vector<ViewStep> steps = PreliminaryOrbitSteps({0, 1, 3});
  steps.push_back({"toolbar 軌道図", [] { ViewSession::ClickTool(ID_ORBIT_VIEW); },
                   [diagram] { return diagram() && diagram()->IsShownOnScreen() && diagram()->m_bHasObject; }});
  steps.push_back(ViewSession::OpenMenuStep(1, ID_SEARCH_RANGE));
  steps.push_back({"click 捜索範囲", [] { ViewSession::ClickMenuItem(ID_SEARCH_RANGE); },
                   [] { return Window() && Window()->IsShownOnScreen() && Window()->m_nPoints > 0; }});
  steps.push_back({"settle", nullptr, nullptr, 30, 0.3});
  steps.push_back({"screenshot with the orbit", [&] {
                     ViewSession::SaveScreenshot(Window(), "search_range_before_refusal");
                     tableBefore = Window()->GetItemText(kRangeTable);
                     pointsBefore = Window()->m_nPoints;
                   },
                   nullptr});
  // The list's rows clear of the tool windows: the range at the screen's
  // right edge, the diagram below the screen's foot.
  steps.push_back({"windows aside", [diagram] {
                     const wxRect screen = wxGetClientDisplayRect();
                     Window()->Move(screen.GetRight() - Window()->GetSize().x, screen.GetBottom() - Window()->GetSize().y);
                     diagram()->Move(screen.GetRight() - diagram()->GetSize().x, screen.GetBottom() - 40);
                   },
                   nullptr, 30, 0.5});
  for (const int row : {3, 4})
    for (ViewStep& s : ViewSession::ClickObsRowSteps(row, [view, row] {
           return row == 3 ? view()->m_nPicked == 2 : view()->m_session.Fit().m_nCalcState == 6;
         }))
      steps.push_back(std::move(s));
  // Each brought back in front of the main frame, which the clicks raised.
  steps.push_back({"diagram in front", [diagram] {
                     diagram()->Move(wxGetClientDisplayRect().GetTopLeft());
                     diagram()->Raise();
                   },
                   nullptr, 30, 0.5});
  steps.push_back({"screenshot diagram", [&, diagram] {
                     ViewSession::SaveScreenshot(diagram(), "orbit_view_after_refusal");
                     diagramObject = diagram()->m_bHasObject;
                     diagramName = diagram()->m_strName;
                   },
                   nullptr});
  steps.push_back({"range in front", [] { Window()->Raise(); }, nullptr, 30, 0.5});
  steps.push_back({"screenshot range", [&, view] {
                     ViewSession::SaveScreenshot(Window(), "search_range_after_refusal");
                     tableAfter = Window()->GetItemText(kRangeTable);
                     pointsAfter = Window()->m_nPoints;
                     result = view()->GetItemText(kIdResultEdit);
                   },
                   nullptr});
  ASSERT_TRUE(session.Run({obsFile}, std::move(steps)));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(tableBefore.rfind("捜索範囲(変差線)  2023 MO1\r\n", 0), 0u) << tableBefore;
  EXPECT_EQ(pointsBefore, 11);
  EXPECT_EQ(result, kMsgPickFailed);
  EXPECT_EQ(tableAfter, kRangeNoOrbit);
  EXPECT_EQ(pointsAfter, 0);
  EXPECT_EQ(diagramObject, 0);
  EXPECT_EQ(diagramName, "");
}
