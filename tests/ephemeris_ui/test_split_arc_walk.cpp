// 2015 TF202 split in two halves, in the running program: the first half's
// orbit found by the AI button and improved at 0h of a date, saved as a
// solution file, restored onto the whole arc through "軌道要素を読み込んで計算",
// and written as a catalogue line; the second half then matched in the
// identification view against that line and the catalogue.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/listctrl.h>
#include <wx/uiaction.h>

#include "app/child_frame.h"
#include "app/main_frame.h"
#include "app/tessarune_wx_app.h"
#include "astro/angle_units.h"
#include "astro/constants.h"
#include "astro/time_scales.h"
#include "determination/result_files.h"
#include "determination/ui/determination_view.h"
#include "engine/busy_state.h"
#include "engine/engine_parts.h"
#include "engine/observation_set.h"
#include "ephemeris/ui/whois_view.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_resource_ids.h"
#include "resources/determination_ids.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/determination_ui/dialog_watch.h"
#include "tests/determination_ui/menu_open_steps.h"
#include "tests/determination_ui/view_session.h"
#include "tests/ephemeris/ident_test_support.h"

namespace {

CWhoisObs* Whois() {
  CMainFrame* main = wxGetApp().MainFrame();
  if (!main) return nullptr;
  for (CChildFrame* f : main->ChildFrames())
    if (auto* v = dynamic_cast<CWhoisObs*>(f->GetFormView())) return v;
  return nullptr;
}

void ClickWhois(int id) {
  wxWindow* w = Whois() ? Whois()->Widget(id) : nullptr;
  if (!w) return;
  wxUIActionSimulator sim;
  sim.MouseMove(w->ClientToScreen(wxPoint(w->GetSize().x / 2, w->GetSize().y / 2)));
  sim.MouseClick();
}

void PasteWhois(int id, const std::string& text) {
  if (wxTheClipboard->Open()) {
    wxTheClipboard->SetData(new wxTextDataObject(ToWx(text)));
    wxTheClipboard->Close();
  }
  ClickWhois(id);
  wxUIActionSimulator sim;
  sim.Char('a', wxMOD_CONTROL);
  sim.Char('v', wxMOD_CONTROL);
}

std::string WText(int id) { return Whois() ? Whois()->Text(id) : std::string(); }

}  // namespace

TEST(SplitArcWalk, FirstHalfOrbitIdentifiesTheSecondHalf) {
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(half1, "obs/mpc80/orbfit_2015TF202_1.obs");
  TSR_REQUIRE_DATA(half2, "obs/mpc80/orbfit_2015TF202_2.obs");
  TSR_REQUIRE_DATA(whole, "obs/mpc80/orbfit_2015TF202.obs");
  setenv("GSETTINGS_BACKEND", "memory", 1);
  ViewSession session("split_arc");
  const std::string base = BuildAcceptanceCatalogue(session.m_dir);
  if (base.empty()) GTEST_SKIP() << MissingDataMessage("catalogues/ and orbits/orbfit_testout/");
  session.m_ui.m_bRealEvents = true;
  auto view = [] { return ViewSession::View(); };
  DialogWatch<wxFileDialog> watch;
  watch.Register();
  bool chosen = false;
  ElementBlock first{}, restored{};
  std::string imp, catalogue, fitLog;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::pair<double, double>> detRes;  // second-half residuals in the view, arcsec
  double firstMean = 0;
  std::vector<ViewStep> steps = {{"loaded", [view] { view()->m_nAiResult = -100; },
                                  [view] { return view() && view()->m_session.Fit().m_nCalcState == kCalcLoaded; }}};
  for (ViewStep& s : ViewSession::ClickControlSteps(kIdAiImprove, [view] { return view()->m_nAiResult != -100; }))
    steps.push_back(std::move(s));
  steps.push_back({"settled", nullptr, [view] { return !EngineBusy(&view()->m_session.Busy()); }, 30, 0.5});
  steps.push_back({"epoch fields", [view] {
                     view()->SetItemText(kIdEpochYear, "2015");
                     view()->SetItemText(kIdEpochMonth, "10");
                     view()->SetItemText(kIdEpochDay, "12");
                   },
                   nullptr});
  for (ViewStep& s : ViewSession::ClickControlSteps(kIdAutoImprove, [view] {
         return std::abs(view()->m_session.Context().m_state.m_el.m_dEpoch - 2457307.5) < 1e-9;
       }))
    steps.push_back(std::move(s));
  steps.push_back({"settled 2", nullptr, [view] { return !EngineBusy(&view()->m_session.Busy()); }, 60, 0.5});
  steps.push_back({"solution", [&] {
                     first = view()->m_session.Context().m_state.m_el;
                     firstMean = view()->m_session.Fit().m_dMeanResidual;
                     fitLog = view()->m_strCalcLog;
                     ViewSession::SaveScreenshot(view()->GetParent(), "split_arc_first_half");
                     imp = session.m_dir + "tf202_1_EX.IMP";
                     WriteResultFile(*view(), imp, kResultSolution, "", nullptr);
                     TestOrbit o{first.m_dEpoch, first.m_dM * kDegPerRad, first.m_dPeri * kDegPerRad,
                                 first.m_dNode * kDegPerRad, first.m_dIncl * kDegPerRad, first.m_dE, first.m_dA,
                                 -1, 0};
                     std::string text = ReadTestFile(base);
                     text += MpcorbLine("K15TK2G", "2015 TF202 half", o) + "\n";
                     catalogue = WriteTestFile(session.m_dir, "MPCORB_split.DAT", text);
                   },
                   nullptr});
  for (ViewStep& s : OpenObsFileThroughMenuSteps(watch, whole, chosen,
                                                 [view] { return view()->m_pDetClass->m_nObsCount == 28 &&
                                                                 view()->m_session.Fit().m_nCalcState == kCalcLoaded; }))
    steps.push_back(std::move(s));
  steps.push_back({"load command", [&] {
                     watch.m_pOpen = nullptr;
                     ViewSession::PostCommand(ID_LOAD_SOLUTION);
                   },
                   [&] { return watch.m_pOpen != nullptr; }});
  steps.push_back({"answer", nullptr, [&] {
                     bool c = false;
                     AnswerFileChooser(watch.m_pOpen, ToWx(imp), c);
                     return view()->m_strCalcLog.find("再現用ファイルを読み込みました") != std::string::npos;
                   }});
  steps.push_back({"restored", [&] {
                     restored = view()->m_session.Context().m_state.m_el;
                     const DetClass* det = view()->m_pDetClass;
                     for (int i = 17; i < det->m_nObsCount; ++i)
                       detRes.push_back({det->m_pOrbObs[i].m_dResRa * kArcsecPerRad,
                                         det->m_pOrbObs[i].m_dResDec * kArcsecPerRad});
                     ViewSession::SaveScreenshot(view()->GetParent(), "split_arc_restored");
                   },
                   nullptr, 30, 0.5});
  steps.push_back(ViewSession::CloseStartUpViewStep());
  steps.push_back({"天体同定", [] { ViewSession::PostCommand(ID_WHOIS_OBS); },
                   [] { return Whois() && Whois()->IsShownOnScreen(); }});
  steps.push_back({"settle", nullptr, nullptr, 30, 0.5});
  const std::string second = ReadTestFile(half2);
  steps.push_back({"paste", [&] { PasteWhois(kWhPaste, second); },
                   [&] { return WText(kWhPaste).size() >= second.size() - 20; }});
  steps.push_back({"read", [] { ClickWhois(kWhRead); }, [] { return WText(kWhObsStatus).rfind("11件", 0) == 0; }});
  steps.push_back({"path", [&] { PasteWhois(kWhPath, catalogue); }, [&] { return WText(kWhPath) == catalogue; }});
  steps.push_back({"inspect", [] { ClickWhois(kWhInspect); },
                   [] { return Whois()->Widget(kWhMatch)->IsEnabled(); }});
  steps.push_back({"match", [] { ClickWhois(kWhMatch); },
                   [] { return WText(kWhRunStatus).rfind("照合が終わりました。", 0) == 0; }, 90});
  steps.push_back({"rows", [&] {
                     wxListCtrl* list = Whois()->List();
                     for (int r = 0; r < std::min(list->GetItemCount(), 6); ++r) {
                       std::vector<std::string> row;
                       for (int c = 0; c < 13; ++c) row.push_back(FromWx(list->GetItemText(r, c)));
                       rows.push_back(row);
                     }
                     ViewSession::SaveScreenshot(wxGetApp().MainFrame(), "split_arc_whois");
                   },
                   nullptr, 30, 0.5});
  ASSERT_TRUE(session.Run({"dev", half1}, steps));
  EXPECT_EQ(session.FailedSteps(), "");
  // The solution file gives back the first half's elements bit for bit.
  EXPECT_EQ(restored.m_dEpoch, 2457307.5) << fitLog;
  for (auto [a, b] : {std::pair{first.m_dT, restored.m_dT}, {first.m_dQ, restored.m_dQ}, {first.m_dE, restored.m_dE},
                      {first.m_dPeri, restored.m_dPeri}, {first.m_dNode, restored.m_dNode},
                      {first.m_dIncl, restored.m_dIncl}})
    EXPECT_EQ(a, b);
  EXPECT_LT(firstMean, 1.0) << fitLog;
  // The view's perturbed residuals of the second half under the first half's orbit.
  ASSERT_EQ(detRes.size(), 11u);
  double s2 = 0, sra = 0, sdec = 0;
  for (auto [ra, dec] : detRes) s2 += ra * ra + dec * dec, sra += ra, sdec += dec;
  const double rms = std::sqrt(s2 / 11), meanRa = sra / 11, meanDec = sdec / 11;
  std::printf("second half in the view: rms %.2f\" RA %+.2f\" Dec %+.2f\"\n", rms, meanRa, meanDec);
  for (auto& row : rows) std::printf("%s %s %s %s %s %s\n", row[0].c_str(), row[2].c_str(), row[7].c_str(),
                                     row[8].c_str(), row[9].c_str(), row[11].c_str());
  // Both lines of the object head the list at the view's default magnitude
  // tolerance, though neither has an H; the next is thousands of arcseconds off.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0][2], "K15TK2F");
  EXPECT_EQ(rows[1][2], "K15TK2G");
  EXPECT_EQ(rows[1][11], "");
  EXPECT_LT(std::atof(rows[0][7].c_str()), 1.0);
  EXPECT_GT(std::atof(rows[2][7].c_str()), 1000.0);
  // The identification's two-body residuals from the same orbit agree with
  // the view's integrated ones: the orbit's 4-day extrapolation error.
  EXPECT_NEAR(std::atof(rows[1][7].c_str()), rms, 0.3);
  EXPECT_NEAR(std::atof(rows[1][8].c_str()), meanRa, 0.3);
  EXPECT_NEAR(std::atof(rows[1][9].c_str()), meanDec, 0.3);
  EXPECT_GT(rms, 2.0);
}
