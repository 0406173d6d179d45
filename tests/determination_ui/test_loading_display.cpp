// Opening an observation file through the view's menu and the real event
// loop, three picks to a preliminary orbit, the element report in the
// result pane and "計算をやり直す" (under xvfb-run).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include <gtk/gtk.h>

#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include "app/main_frame.h"
#include "app/tessarune_wx_app.h"
#include "determination/ui/determination_view.h"
#include "determination/ui/mpc_fetch_dlg.h"
#include "determination/ui/obs_list_ctrl.h"
#include "engine/observation_picking.h"
#include "platform/files.h"
#include "platform/wx/wx_ui_services.h"
#include "resources/app_resource_ids.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/determination_ui/dialog_watch.h"
#include "tests/determination_ui/menu_open_steps.h"
#include "tests/determination_ui/view_session.h"

TEST(DeterminationLoading, MenuOpenPicksRedoAndCtrlO)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  const std::string path = std::filesystem::canonical(obsFile).string();
  ViewSession session("detview_loading");
  DialogWatch<wxFileDialog> watch;
  watch.Register();
  std::string caption, result, redone, screenshot;
  bool chosen = false;
  int loadedState = -1, prelimState = -1, redoState = -1, afterCancelRows = -1, afterCancelState = -1;
  auto view = [] { return ViewSession::View(); };
  // The menu and its item clicked.
  std::vector<ViewStep> steps = OpenObsFileThroughMenuSteps(watch, path, chosen);
  steps.push_back({"loaded", [&] {
                     loadedState = view()->m_session.Fit().m_nCalcState;
                     caption = view()->m_strViewCaption;
                   },
                   nullptr});
  for (const auto& [row, until] : std::vector<std::pair<int, std::function<bool()>>>{
           {14, [&] { return view()->m_nPicked == 1; }},
           {24, [&] { return view()->m_nPicked == 2; }},
           {36, [&] { return view()->m_session.Fit().m_nCalcState == kCalcPreliminary; }}})
    for (ViewStep& step : ViewSession::ClickObsRowSteps(row, until))
      steps.push_back(std::move(step));
  std::vector<ViewStep> rest = {
      {"result pane",
       [&] {
         prelimState = view()->m_session.Fit().m_nCalcState;
         result = view()->GetItemText(kIdResultEdit);
         screenshot = ViewSession::SaveScreenshot(wxGetApp().MainFrame(), "determination_result_pane");
         ViewSession::ClickTool(ID_REDO_CALC);
       },
       [&] { return view()->m_session.Fit().m_nCalcState == kCalcLoaded; }},
      {"redone",
       [&] {
         redoState = view()->m_session.Fit().m_nCalcState;
         redone = view()->GetItemText(kIdResultEdit);
         view()->SetFocus();
         wxUIActionSimulator().Char('O', wxMOD_CONTROL);
       },
       [&] { return watch.m_pOpen != nullptr; }},
      // Ctrl+O opens the dialog again; cancelled, it empties the caption and
      // leaves the observations.
      {"cancelled", [&] { watch.m_pOpen->EndModal(wxID_CANCEL); },
       [&] { return watch.m_pOpen == nullptr && view()->m_strViewCaption.empty(); }},
      {"after cancel",
       [&] {
         afterCancelRows = view()->m_pDetClass->m_nObsCount;
         afterCancelState = view()->m_session.Fit().m_nCalcState;
       },
       nullptr},
  };
  for (ViewStep& step : rest)
    steps.push_back(std::move(step));
  ASSERT_TRUE(session.Run({}, steps));
  watch.Unregister();
  EXPECT_TRUE(session.m_failures.empty()) << (session.m_failures.empty() ? "" : session.m_failures.front());
  EXPECT_EQ(loadedState, kCalcLoaded);
  EXPECT_EQ(caption, path);
  EXPECT_EQ(prelimState, kCalcPreliminary);
  EXPECT_EQ(result.rfind("Orbital elements:\r\n", 0), 0u) << result;
  EXPECT_NE(result.find("Epoch "), std::string::npos) << result;
  EXPECT_EQ(redoState, kCalcLoaded);
  EXPECT_EQ(redone, kMsgPickHint);
  EXPECT_EQ(afterCancelRows, 37);
  EXPECT_EQ(afterCancelState, kCalcLoaded);
  for (const auto& m : session.m_ui.m_messages)
    ADD_FAILURE() << "message: " << m.text;
}

TEST(DeterminationLoading, MpcFetchDialogKeepsAnEmptyEntryOpen)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  // Without the planetary file the start-up warns about it in a box.
  TSR_REQUIRE_DATA(de, "de/lnxp1960p2060.405");
  ViewSession session("detview_fetch");
  DialogWatch<CMpcFetchDlg> watch;
  watch.Register();
  std::string title, screenshot;
  bool openAfterEmptyOk = false, focused = false;
  auto ok = [&] {
    wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
    click.SetEventObject(watch.m_pOpen);
    watch.m_pOpen->GetEventHandler()->ProcessEvent(click);
  };
  std::vector<ViewStep> steps = {
      {"view shown", nullptr, [] { return ViewSession::View() && ViewSession::View()->IsShownOnScreen(); }},
      {"fetch command", [] { ViewSession::PostCommand(ID_FETCH_MPC_OBS); },
       [&] { return watch.m_pOpen && watch.m_pOpen->IsShownOnScreen(); }},
      {"blanks only, then OK",
       [&] {
         title = FromWx(watch.m_pOpen->GetTitle());
         focused = wxWindow::FindFocus() == watch.m_pOpen->m_pEdit;
         watch.m_pOpen->m_pEdit->ChangeValue("   ");
         ok();
       },
       [&, ticks = 0]() mutable { return ++ticks > 4; }},
      {"still open; screenshot; cancel",
       [&] {
         openAfterEmptyOk = watch.m_pOpen != nullptr;
         if (!watch.m_pOpen)
           return;
         watch.m_pOpen->m_pEdit->ChangeValue(ToWx("  C/2025 A1 "));
         screenshot = ViewSession::SaveScreenshot(watch.m_pOpen, "mpc_fetch_dialog");
         watch.m_pOpen->EndModal(wxID_CANCEL);
       },
       [&] { return watch.m_pOpen == nullptr; }},
  };
  ASSERT_TRUE(session.Run({}, steps));
  watch.Unregister();
  EXPECT_TRUE(session.m_failures.empty()) << (session.m_failures.empty() ? "" : session.m_failures.front());
  EXPECT_EQ(title, "MPCから観測データを取得");
  EXPECT_TRUE(focused);
  EXPECT_TRUE(openAfterEmptyOk);
  for (const auto& m : session.m_ui.m_messages)
    ADD_FAILURE() << "message: " << m.text;
}

namespace {

// The messages with the frame's title while each box is up.
class TitleAtMessage : public ViewSessionUi {
public:
  MsgAnswer ShowMessage(const std::string& caption, const std::string& text, MsgIcon icon,
                        MsgButtons buttons) override
  {
    wxWindow* frame = ViewSession::View() ? ViewSession::View()->GetParent() : nullptr;
    m_titles.push_back(frame ? FromWx(frame->GetLabel()) : std::string());
    return ViewSessionUi::ShowMessage(caption, text, icon, buttons);
  }
  std::vector<std::string> m_titles;
};

} // namespace

// 1862 Apollo observed from 1930 with the planetary file of 1960-2060: the
// file is there, so the refusal names its span and the first observation
// outside it, and the frame's title does not name the refused file.
TEST(DeterminationLoading, ObservationsBeforeThePlanetaryFileAreRefusedWithTheSpan)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_1862.obs");
  const std::string path = std::filesystem::canonical(obsFile).string();
  ViewSession session("detview_span");
  DialogWatch<wxFileDialog> watch;
  watch.Register();
  TitleAtMessage ui;
  bool chosen = false;
  std::string titleBefore, titleAfter;
  auto view = [] { return ViewSession::View(); };
  std::vector<ViewStep> steps = {
      {"view shown", nullptr, [&] { return view() && view()->IsShownOnScreen(); }},
      {"title", [&] {
         titleBefore = FromWx(view()->GetParent()->GetLabel());
         SetUi(&ui);
       },
       nullptr},
      ViewSession::OpenMenuStep(0, ID_OPEN_OBS_FILE),
      {"open command", [] { ViewSession::ClickMenuItem(ID_OPEN_OBS_FILE); }, [&] { return watch.m_pOpen != nullptr; }},
      {"file chosen", nullptr,
       [&] {
         AnswerFileChooser(watch.m_pOpen, ToWx(path), chosen);
         return !ui.m_messages.empty();
       }},
      {"after", [&] {
         titleAfter = FromWx(view()->GetParent()->GetLabel());
         SetUi(&session.m_ui);
       },
       nullptr},
  };
  ASSERT_TRUE(session.Run({}, steps));
  watch.Unregister();
  EXPECT_TRUE(session.m_failures.empty()) << (session.m_failures.empty() ? "" : session.m_failures.front());
  ASSERT_EQ(ui.m_messages.size(), 1u);
  const std::string& text = ui.m_messages[0].text;
  EXPECT_NE(text.find("惑星暦ファイルの範囲(1959/12/10～2060/1/30)の前の観測があるため"), std::string::npos) << text;
  EXPECT_NE(text.find("範囲外の最初の観測: 1930/12/13.19"), std::string::npos) << text;
  EXPECT_EQ(text.find("DE406"), std::string::npos);
  ASSERT_EQ(ui.m_titles.size(), 1u);
  EXPECT_EQ(ui.m_titles[0].find("orbfit_1862"), std::string::npos) << ui.m_titles[0];
  EXPECT_EQ(titleAfter, titleBefore);
}

namespace {

// The title label on the tab of a frame of the main frame (null: none).
GtkLabel* TabTitle(wxWindow* frame)
{
  GtkWidget* book = static_cast<GtkWidget*>(wxGetApp().MainFrame()->GetClientWindow()->GetHandle());
  GtkWidget* tab = gtk_notebook_get_tab_label(GTK_NOTEBOOK(book), static_cast<GtkWidget*>(frame->GetHandle()));
  if (!tab || !GTK_IS_CONTAINER(tab))
    return nullptr;
  GtkLabel* label = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(tab));
  for (GList* c = children; c && !label; c = c->next)
    if (GTK_IS_LABEL(c->data))
      label = GTK_LABEL(c->data);
  g_list_free(children);
  return label;
}

} // namespace

// A file deep in folders (a long home or data path), opened through the menu,
// names the view's tab; in a frame then made small the tab cuts the path
// instead of asking the frame for its whole width, which gave the frames'
// notebook a negative size (a Gtk-CRITICAL each layout).
TEST(DeterminationLoading, ALongPathIsCutOnTheTabAndTheLayoutKeepsToASmallFrame)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(obsFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("detview_long_path");
  // Some 230 bytes in all: longer than any tab title, within what the loader takes.
  const std::string name = "orbfit_2015AB.obs";
  const std::string folder = MakeLongFolder(session.m_dir, 230 - name.size());
  ASSERT_NE(folder, "");
  const std::string path = folder + "/" + name;
  ASSERT_TRUE(CopyWholeFile(obsFile, path));
  DialogWatch<wxFileDialog> watch;
  watch.Register();
  bool chosen = false, cut = false, firstCut = true;
  std::string caption, tabText, tabTip, firstTitle, screenshot;
  int bookWidth = -1, bookNeeds = -1, tabWidth = -1, nameWidth = -1;
  auto view = [] { return ViewSession::View(); };
  std::vector<ViewStep> steps = {
      {"first title", nullptr,
       [&] {
         GtkLabel* label = view() && view()->IsShownOnScreen() ? TabTitle(view()->GetParent()) : nullptr;
         if (!label)
           return false;
         firstTitle = gtk_label_get_text(label);
         firstCut = pango_layout_is_ellipsized(gtk_label_get_layout(label));
         return true;
       }},
  };
  for (ViewStep& step : OpenObsFileThroughMenuSteps(watch, path, chosen))
    steps.push_back(std::move(step));
  steps.push_back({"shrink the frame", [] { wxGetApp().MainFrame()->SetSize(100, 80, 520, 420); }, nullptr, 30, 1.0});
  steps.push_back({"look", [&] {
                     caption = view()->m_strViewCaption;
                     if (GtkLabel* label = TabTitle(view()->GetParent())) {
                       tabText = gtk_label_get_text(label);
                       cut = pango_layout_is_ellipsized(gtk_label_get_layout(label));
                       tabWidth = gtk_widget_get_allocated_width(GTK_WIDGET(label));
                       PangoLayout* layout = gtk_widget_create_pango_layout(GTK_WIDGET(label), name.c_str());
                       pango_layout_get_pixel_size(layout, &nameWidth, nullptr);
                       g_object_unref(layout);
                       if (gchar* tip = gtk_widget_get_tooltip_text(GTK_WIDGET(label))) {
                         tabTip = tip;
                         g_free(tip);
                       }
                     }
                     auto* book = static_cast<GtkWidget*>(wxGetApp().MainFrame()->GetClientWindow()->GetHandle());
                     bookWidth = gtk_widget_get_allocated_width(book);
                     gtk_widget_get_preferred_width(book, &bookNeeds, nullptr);
                     screenshot = ViewSession::SaveScreenshot(wxGetApp().MainFrame(), "determination_long_path");
                   },
                   nullptr});
  ASSERT_TRUE(session.Run({}, steps));
  watch.Unregister();
  EXPECT_TRUE(session.m_failures.empty()) << (session.m_failures.empty() ? "" : session.m_failures.front());
  // The view's own title stays whole.
  EXPECT_EQ(firstTitle, "軌道計算");
  EXPECT_FALSE(firstCut);
  EXPECT_EQ(caption, path);
  EXPECT_EQ(tabText, path);
  EXPECT_TRUE(cut);
  EXPECT_EQ(tabTip, path);
  // Cut, the tab still has room for far more than the file's name.
  EXPECT_GT(tabWidth, 2 * nameWidth) << nameWidth;
  // What the notebook needs fits what the frame gives it (the runner fails
  // the test on the Gtk-CRITICAL besides).
  EXPECT_GT(bookNeeds, 0);
  EXPECT_LE(bookNeeds, bookWidth);
  for (const auto& m : session.m_ui.m_messages)
    ADD_FAILURE() << "message: " << m.text;
}

namespace {

// The dark (text) pixels of the list's first row on screen, read from the
// display server at the top of the window that draws the rows.
int InkOfTopRow(wxListCtrl* list)
{
  wxRect row;
  wxWindow* rows = nullptr;
  for (wxWindow* child : list->GetChildren())
    if (std::string_view(typeid(*child).name()).find("wxListMainWindow") != std::string_view::npos)
      rows = child;
  if (!list->GetItemRect(list->GetTopItem(), row) || !rows)
    return 0;
  wxWindow* top = wxGetTopLevelParent(list);
  GdkWindow* gdk = gtk_widget_get_window(static_cast<GtkWidget*>(top->GetHandle()));
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  const wxPoint at = rows->GetScreenPosition() - wxPoint(x, y);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk, at.x, at.y, rows->GetClientSize().x, row.height);
  if (!pixbuf)
    return 0;
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
  int ink = 0;
  for (int py = 0; py < gdk_pixbuf_get_height(pixbuf); ++py)
    for (int px = 0; px < gdk_pixbuf_get_width(pixbuf); ++px) {
      const guchar* p = data + py * stride + px * channels;
      ink += p[0] + p[1] + p[2] < 3 * 100;
    }
  g_object_unref(pixbuf);
  return ink;
}

} // namespace

// A file opened through the menu shows its first rows, wherever the list
// stood in the file before (it kept that file's scroll position): Golevka's
// list is taken to its end with the End key, then 2015 AB is opened. The
// first row is read from the screen: a list moved to its top while its
// layout was being redone for the new count stayed blank.
TEST(DeterminationLoading, AFileOpenedThroughTheMenuShowsItsFirstRows)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  TSR_REQUIRE_DATA(longFile, "obs/mpc80/orbitfinder_6489.txt");
  TSR_REQUIRE_DATA(shortFile, "obs/mpc80/orbfit_2015AB.obs");
  ViewSession session("detview_list_top");
  // The first file in a folder of its own: the chooser opens there the next
  // time, away from the second file.
  const std::string first = session.m_dir + "golevka.obs";
  ASSERT_TRUE(CopyWholeFile(longFile, first));
  const std::string second = std::filesystem::canonical(shortFile).string();
  DialogWatch<wxFileDialog> watch;
  watch.Register();
  bool chosenFirst = false, chosenSecond = false;
  int firstTop = -1, scrolledTop = -1, secondTop = -1, secondRows = 0, firstRowInk = 0;
  auto view = [] { return ViewSession::View(); };
  auto holds = [view](const std::string& path) {
    return [view, path] { return view()->m_session.Fit().m_nCalcState == kCalcLoaded && view()->m_szObsFile == path; };
  };
  std::vector<ViewStep> steps = OpenObsFileThroughMenuSteps(watch, first, chosenFirst, holds(first));
  steps.push_back({"to the end", [&] {
                     firstTop = view()->ObsList()->GetTopItem();
                     view()->ObsList()->SetFocus();
                     wxUIActionSimulator().Char(WXK_END);
                   },
                   [&] { return view()->ObsList()->GetTopItem() > 100; }});
  steps.push_back({"scrolled", [&] { scrolledTop = view()->ObsList()->GetTopItem(); }, nullptr});
  for (ViewStep& step : OpenObsFileThroughMenuSteps(watch, second, chosenSecond, holds(second)))
    steps.push_back(std::move(step));
  // Read once the loop has painted the list again.
  steps.push_back({"shown", nullptr, nullptr, 30, 0.5});
  steps.push_back({"read", [&] {
                     CObsListCtrl* list = view()->ObsList();
                     secondTop = list->GetTopItem();
                     secondRows = list->GetItemCount();
                     firstRowInk = InkOfTopRow(list);
                     ViewSession::SaveScreenshot(wxGetApp().MainFrame(), "determination_list_top");
                   },
                   nullptr});
  ASSERT_TRUE(session.Run({}, steps));
  watch.Unregister();
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(firstTop, 0);
  EXPECT_GT(scrolledTop, 100);
  EXPECT_EQ(secondRows, 37);
  EXPECT_EQ(secondTop, 0);
  // "2009 09 15.227350", its place and station: hundreds of text pixels.
  EXPECT_GT(firstRowInk, 100);
}
