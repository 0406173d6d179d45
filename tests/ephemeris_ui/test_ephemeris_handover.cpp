// The ephemeris view's hand-over in the running program, from the first
// state through the real menus: Ceres computed in the asteroid form, the
// observing-season chart opened from the view's menu shows Ceres and follows
// the next calculation; the greyed fields show the orbit computed, also
// after a comet computed before; the asteroid's m2 is the magnitude curve's
// and no m1 comes from the comet's H1/K1; an element file of random bytes is
// named in a message.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <wx/filedlg.h>
#include <wx/radiobut.h>
#include <wx/uiaction.h>

#include "app/child_frame.h"
#include "app/registry/window_registry.h"
#include "app/tessarune_wx_app.h"
#include "astro/time_scales.h"
#include "determination/ui/determination_view.h"
#include "engine/engine_parts.h"
#include "ephemeris/ephemeris_fields.h"
#include "ephemeris/ui/ephemerides_view.h"
#include "platform/app_services.h"
#include "platform/numbers.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_resource_ids.h"
#include "resources/ephemeris_menus.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/determination_ui/dialog_watch.h"
#include "tests/determination_ui/view_session.h"
#include "views/mag_curve.h"
#include "views/ui/visibility_chart_wnd.h"

namespace {

CEphemeridesView* View()
{
  return dynamic_cast<CEphemeridesView*>(OpenWindows().m_pEphemerides);
}

CVisibilityChartWnd* Chart()
{
  return dynamic_cast<CVisibilityChartWnd*>(OpenWindows().m_pVisibilityChartDlg);
}

void ClickControl(int id)
{
  wxWindow* w = View() ? View()->Widget(id) : nullptr;
  if (!w)
    return;
  const wxSize size = w->GetSize();
  wxUIActionSimulator sim;
  sim.MouseMove(w->ClientToScreen(dynamic_cast<wxRadioButton*>(w) ? wxPoint(8, size.y / 2)
                                                                   : wxPoint(size.x / 2, size.y / 2)));
  sim.MouseClick();
}

std::string Text(int id)
{
  return View() ? View()->GetItemText(id) : std::string();
}

// Ceres at 2024 Oct. 17.0 TT, typed into the asteroid form with H 3.53 and G 0.12.
void TypeCeres()
{
  const std::pair<int, const char*> fields[] = {
      {kEphObject, "Ceres"},    {kEphEpochYear, "2024"},  {kEphEpochMonth, "10"},  {kEphEpochDay, "17.0"},
      {kEphM, "188.70269"},     {kEphA, "2.7656014"},     {kEphE, "0.0791840"},    {kEphPeri, "73.27343"},
      {kEphNode, "80.25221"},   {kEphIncl, "10.58780"},   {kEphH2, "3.53"},        {kEphG, "0.12"},
      {kEphStartYear, "2024"},  {kEphStartMonth, "10"},   {kEphStartDay, "17"},    {kEphEndYear, "2024"},
      {kEphEndMonth, "10"},     {kEphEndDay, "27"},       {kEphStep, "5"}};
  for (const auto& [id, text] : fields)
    View()->SetItemText(id, text);
}

// 67P/Churyumov-Gerasimenko typed into the comet form (osculating elements of
// 2016 Oct. 30.0 TDB, M1 12.8, k1 8), over 2015 Aug. 1-11; the a field still
// holds another object's a, as the greyed field of the form keeps it.
void TypeComet67P()
{
  const std::pair<int, const char*> fields[] = {
      {kEphObject, "67P"},       {kEphEpochYear, ""},      {kEphEpochMonth, ""},    {kEphEpochDay, ""},
      {kEphTYear, "2015"},       {kEphTMonth, "8"},        {kEphTDay, "13.41814"},  {kEphQ, "1.2404725"},
      {kEphA, "1.1941073"},      {kEphE, "0.6419142"},     {kEphPeri, "12.83931"},  {kEphNode, "50.04561"},
      {kEphIncl, "7.05295"},     {kEphH1, "12.8"},         {kEphK1, "8"},           {kEphStartYear, "2015"},
      {kEphStartMonth, "8"},     {kEphStartDay, "1"},      {kEphEndYear, "2015"},   {kEphEndMonth, "8"},
      {kEphEndDay, "11"},        {kEphStep, "5"}};
  for (const auto& [id, text] : fields)
    View()->SetItemText(id, text);
}

struct TableRow {
  double jd = 0;
  std::string m1, m2;
};

// The rows of 2024 October in the table: the date (0h TT) and the m1 and m2
// columns, the fourth and third words from the line's end.
std::vector<TableRow> TableRows(const std::string& table)
{
  std::vector<TableRow> rows;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
      w.push_back(word);
    if (w.size() < 17 || w[0] != "2024" || w[1].rfind("Oct", 0) != 0)
      continue;
    rows.push_back({CalendarToJd(2024, 10, std::stod(w[2])), w[w.size() - 4], w[w.size() - 3]});
  }
  return rows;
}

CMagCurveDlg* Curve()
{
  return OpenWindows().m_pMagCurveDlg;
}

} // namespace

TEST(EphemerisView, ChartFollowsTheViewAndGreyedFieldsTheOrbit)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  ViewSession session("ephemeris_handover");
  const std::string randomFile = session.m_dir + "random.elm";
  {
    std::ofstream out(randomFile, std::ios::binary);
    unsigned seed = 7;
    for (int i = 0; i < 4096; ++i)
      out.put(static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16));
  }
  DialogWatch<wxFileDialog> watch;
  watch.Register();
  bool chosen = false;
  std::string chartAfterCeres, chartAfterComet, q, tYear, message, aAfter67P, ceresTable;
  std::vector<double> curveMagnitudes;
  auto ephemerisShown = [] { return View() && View()->IsShownOnScreen(); };
  std::vector<ViewStep> steps = {
      ViewSession::CloseStartUpViewStep(),
      ViewSession::OpenMenuStep(2, ID_EPHEMERIDES),
      {"位置推算(&E)", [] { ViewSession::ClickMenuItem(ID_EPHEMERIDES); }, ephemerisShown},
      {"settle", nullptr, nullptr, 30, 0.4},
      {"comet law", [] { ClickControl(kEphMagComet); }, [] { return View() && View()->m_chMagLaw == 'C'; }},
      {"comet form", [] { ClickControl(kEphFormComet); }, [] { return View() && View()->m_nElementForm == 0; }},
      {"67P typed", [] { TypeComet67P(); }, nullptr},
      {"位置推算(&C) 67P", [] { ClickControl(kEphCalc); }, [] { return !Text(kEphOutput).empty(); }},
      {"read 67P", [&] { aAfter67P = Text(kEphA); }, nullptr},
      {"asteroid law", [] { ClickControl(kEphMagAsteroid); }, [] { return View() && View()->m_chMagLaw == 'M'; }},
      {"asteroid form", [] { ClickControl(kEphFormAsteroid); }, [] { return View() && View()->m_nElementForm == 1; }},
      {"Ceres typed", [] { TypeCeres(); }, nullptr},
      {"位置推算(&C)", [] { ClickControl(kEphCalc); }, [] { return !Text(kEphOutput).empty(); }},
      {"settle", nullptr, nullptr, 30, 0.4},
      {"form", [&] {
         ceresTable = Text(kEphOutput);
         ViewSession::SaveScreenshot(wxGetApp().MainFrame(), "ephemeris_ceres_form");
       },
       nullptr},
      ViewSession::OpenMenuStep(1, ID_MAG_CURVE),
      {"光度曲線(&L)", [] { ViewSession::ClickMenuItem(ID_MAG_CURVE); },
       [] { return Curve() && Curve()->m_strName == "Ceres"; }},
      {"read the curve", [&] {
         for (const TableRow& row : TableRows(ceresTable)) {
           double mag = 0;
           curveMagnitudes.push_back(Curve()->ModelMagnitude(row.jd, mag) ? mag : 0.0);
         }
       },
       nullptr},
      ViewSession::OpenMenuStep(1, ID_VISIBILITY_CHART),
      {"観測好期チャート(&K)", [] { ViewSession::ClickMenuItem(ID_VISIBILITY_CHART); },
       [] { return Chart() && Chart()->IsShownOnScreen(); }},
      {"settle", nullptr, nullptr, 30, 0.8},
      {"read Ceres", [&] {
         chartAfterCeres = Chart()->m_strName;
         q = Text(kEphQ);
         tYear = Text(kEphTYear);
         ViewSession::SaveScreenshot(Chart(), "ephemeris_chart_ceres");
       },
       nullptr},
      // Another object computed with the chart open: the chart follows.
      {"入力例(&S)", [] { ClickControl(kEphSample); }, [] { return Text(kEphObject) == "2024 RW1"; }},
      {"位置推算(&C) again", [] { ClickControl(kEphCalc); }, [] { return Chart() && Chart()->m_strName == "2024 RW1"; }},
      {"read the comet", [&] { chartAfterComet = Chart()->m_strName; }, nullptr},
      // An element file of random bytes.
      ViewSession::OpenMenuStep(0, ID_OPEN_ELEMENT_FILE),
      {"軌道要素ファイルを開く(&E)", [] { ViewSession::ClickMenuItem(ID_OPEN_ELEMENT_FILE); },
       [&] { return watch.m_pOpen != nullptr; }},
      {"file chosen", nullptr,
       [&] {
         AnswerFileChooser(watch.m_pOpen, ToWx(randomFile), chosen);
         return !session.m_ui.m_messages.empty();
       }},
      {"read the message", [&] { message = session.m_ui.m_messages.back().text; }, nullptr},
  };
  for (size_t i = 4; i < steps.size(); ++i) {  // the steps after the view opened
    if (steps[i].run)
      steps[i].run = [run = steps[i].run] {
        if (View())
          run();
      };
    if (steps[i].until)
      steps[i].until = [until = steps[i].until] { return View() && until(); };
  }
  ASSERT_TRUE(session.Run({}, steps));
  watch.Unregister();
  EXPECT_TRUE(session.m_failures.empty()) << session.FailedSteps();
  EXPECT_EQ(aAfter67P, FormatC("%.7f", 1.2404725 / (1 - 0.6419142)));
  // Ceres' m2 is the magnitude curve's H, G law of the same orbit (once
  // H + 5 log delta alone, 3 mag brighter) within what the table's linear
  // phase term differs from it (0.39-0.47 mag here); its m1 is none.
  const std::vector<TableRow> rows = TableRows(ceresTable);
  ASSERT_EQ(rows.size(), 3u) << ceresTable;
  ASSERT_EQ(curveMagnitudes.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].m1, "--.-") << ceresTable;
    EXPECT_NEAR(std::stod(rows[i].m2), curveMagnitudes[i], 0.6) << ceresTable;
  }
  EXPECT_EQ(chartAfterCeres, "Ceres");
  EXPECT_EQ(chartAfterComet, "2024 RW1");
  EXPECT_EQ(q, FormatC("%.7f", 2.7656014 * (1 - 0.0791840)));
  EXPECT_EQ(tYear, "2026");  // the next perihelion, 171 degrees of M on
  EXPECT_NE(message.find(randomFile + " には軌道要素の行がありません。"), std::string::npos) << message;
}

// An asteroid's preliminary orbit sent on with "位置推算へ": the view takes
// the asteroid's magnitude law, and the magnitude curve opened from its menu
// fits that law to the magnitudes of the observations loaded, as the
// orbit-determination view's own hand-over does.
TEST(EphemerisView, MagnitudeCurveOfTheLoadedAsteroidFitsItsObservations)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("ephemeris_mag_curve");
  auto det = [] { return ViewSession::View(); };
  std::vector<ViewStep> steps = {{"loaded", nullptr, [det] { return det()
      && det()->m_session.Fit().m_nCalcState == 1; }}};
  int picks = 0;
  for (const int row : {14, 24, 36})
    for (ViewStep& s : ViewSession::ClickObsRowSteps(row, [det, row, n = ++picks] {
           return row == 36 ? det()->m_session.Fit().m_nCalcState == 3 : det()->m_nPicked == n;
         }))
      steps.push_back(std::move(s));
  for (ViewStep& s : ViewSession::ClickControlSteps(kIdEphemerisButton, [] { return View() && View()->IsShownOnScreen(); }))
    steps.push_back(std::move(s));
  char law = 0;
  steps.push_back({"law", [&] { law = View()->m_chMagLaw; }, nullptr, 30, 0.4});
  steps.push_back({"位置推算(&C)", [] { ClickControl(kEphCalc); }, [] { return !Text(kEphOutput).empty(); }});
  steps.push_back(ViewSession::OpenMenuStep(1, ID_MAG_CURVE));
  steps.push_back({"光度曲線(&L)", [] { ViewSession::ClickMenuItem(ID_MAG_CURVE); },
                   [] { return Curve() && Curve()->m_bFitted; }});
  int points = 0, asteroidLaw = -1;
  bool cometShown = true, asteroidShown = false;
  double H = 0;
  steps.push_back({"read the curve", [&] {
                     points = Curve()->m_nPoints;
                     asteroidLaw = Curve()->m_bAsteroidLaw;
                     H = Curve()->m_dH;
                     auto* window = dynamic_cast<wxWindow*>(Curve());
                     cometShown = dynamic_cast<wxRadioButton*>(window->FindWindow(kMagLawComet))->GetValue();
                     asteroidShown = dynamic_cast<wxRadioButton*>(window->FindWindow(kMagLawAsteroid))->GetValue();
                   },
                   nullptr, 30, 0.5});
  // After the toolkit's fade of the radio buttons' marks (a few tenths of a
  // second): taken at once, the picture showed neither law chosen.
  steps.push_back({"screenshot", [] {
                     ViewSession::SaveScreenshot(dynamic_cast<wxWindow*>(Curve()), "ephemeris_mag_curve");
                   },
                   nullptr});
  ASSERT_TRUE(session.Run({obsFile}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(law, 'M');
  EXPECT_EQ(asteroidLaw, 1);
  EXPECT_FALSE(cometShown);
  EXPECT_TRUE(asteroidShown);
  EXPECT_EQ(points, 35);  // the lines of the file that carry a magnitude (two have none)
  std::printf("2015 AB from the ephemeris view: H %.2f\n", H);
  for (const auto& m : session.m_ui.m_messages) ADD_FAILURE() << m.text;
}
