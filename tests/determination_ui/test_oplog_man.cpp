// "操作ログの管理" opened by command 32808 in the running program (under
// xvfb-run), on a data folder of twelve logs and one other file: order and
// status line, the buttons by selection, deleting twelve of which one fails,
// Enter that does nothing, an open that fails, and closing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <gtk/gtk.h>

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/uiaction.h>

#include "app/tessarune_wx_app.h"
#include "determination/oplog_manager.h"
#include "determination/ui/determination_view.h"
#include "determination/ui/oplog_man_dlg.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "resources/app_resource_ids.h"
#include "tests/common/display_check.h"
#include "tests/common/test_data.h"
#include "tests/determination_ui/view_session.h"

namespace {

// Returns the first top-level window that is a COpLogMan and is shown on screen, or null when
// there is none, which is how the steps' conditions tell that the dialog has opened or closed;
// ClickRow, Enabled and the steps dereference the result unchecked, so they may run only while the
// dialog is up.
COpLogMan* ShownManager()
{
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* dlg = dynamic_cast<COpLogMan*>(w); dlg && dlg->IsShownOnScreen())
      return dlg;
  return nullptr;
}

// The folder's real files; one deletion refused, and no desktop program to open with.
class TestFiles : public OpLogFileOps {
public:
  // The refused path returns false before the base class is called, so that file stays on disk and
  // the dialog sees exactly one failed deletion; every other path is really removed from the
  // folder.
  bool Remove(const std::string& path) override { return path != m_refused && OpLogFileOps::Remove(path); }
  // Each path is recorded so the test can check which file was asked for, and false is returned
  // every time, so any open from the dialog fails and shows its failure box.
  bool Open(const std::string& path) override {
    m_opened.push_back(path);
    return false;
  }
  std::string m_refused;
  std::vector<std::string> m_opened;
};

// The day is padded to two digits, so day 7 gives "Tessarune_OpLog_20240107_101500.txt" and day 12
// gives "Tessarune_OpLog_20240112_101500.txt"; the expected order below is by this date, newest
// first.
std::string LogName(int day) { return "Tessarune_OpLog_202401" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "_101500.txt"; }

// The click goes through the display server as a real mouse event, so it reaches the list through
// the event loop like a user's click.
void ClickRow(int row, bool shift)
{
  wxListCtrl* list = ShownManager()->List();
  // The row is scrolled into view first, because a rectangle for a row out of view would put the
  // click outside the list.
  list->EnsureVisible(row);
  wxRect rect;
  list->GetItemRect(row, rect);
  wxUIActionSimulator sim;
  // The pointer goes 40 pixels into the row, at half its height, so the click lands inside the
  // row's first column.
  sim.MouseMove(list->ClientToScreen(wxPoint(rect.x + 40, rect.y + rect.height / 2)));
  // Shift is pressed before the click and released after it, so the click extends the selection
  // from the row clicked before instead of replacing it.
  if (shift)
    sim.KeyDown(WXK_SHIFT);
  sim.MouseClick();
  if (shift)
    sim.KeyUp(WXK_SHIFT);
}

// Looks the control up by id in the shown dialog; the dialog must be up, as with ShownManager.
bool Enabled(int id) { return ShownManager()->FindWindow(id)->IsEnabled(); }

} // namespace

TEST(OpLogManager, CommandOpensTheListAndDeletesWithOneFailure)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  ViewSession session("oplog_man");
  // The test expects the app's data folder to be this bin/ folder, so the logs are written there.
  const std::string folder = session.m_dir + "bin/";
  // Written out of date order; every file a different size.
  for (int day : {5, 1, 12, 3, 9, 2, 11, 7, 4, 10, 8, 6})
    std::ofstream(folder + LogName(day), std::ios::binary) << std::string(static_cast<size_t>(day) * 100, 'x');
  // A file outside the log naming, which must not be listed: the list must show only the twelve
  // logs.
  std::ofstream(folder + "notes.txt") << "not a log";
  TestFiles files;
  // The log of day 7 is the one deletion that fails, so after the twelve-row delete it is the only
  // row left.
  files.m_refused = folder + LogName(7);
  // The test's file operations are installed before the program runs, so every deletion and every
  // open in the dialog goes through them.
  SetOpLogFileOps(&files);

  std::vector<std::string> names;
  std::string status, dataDir, afterDelete;
  // Each flag starts at the value its check rejects, so a step that never ran fails the test
  // instead of passing it by default.
  bool disabledAtFirst = false, oneRowOpens = false, twelveRowsDelete = false, openAfterTwelve = true, openAfterEnter = false;
  std::vector<ViewStep> steps = {
      {"view", nullptr, [] { return ViewSession::View() != nullptr; }},
      {"command 32808", [] { ViewSession::PostCommand(ID_OPLOG_MANAGER); }, [] { return ShownManager() != nullptr; },
       30, 0.5},
      {"read", [&] {
         COpLogMan* dlg = ShownManager();
         for (long row = 0; row < dlg->List()->GetItemCount(); ++row)
           names.push_back(FromWx(dlg->List()->GetItemText(row)));
         status = dlg->StatusText();
         dataDir = TheApp().m_szDataDir;
         // With no row selected, both Open and Delete must be disabled.
         disabledAtFirst = !Enabled(COpLogMan::IDC_OPLOG_OPEN) && !Enabled(COpLogMan::IDC_OPLOG_DELETE);
       },
       nullptr},
      {"click the first row", [] { ClickRow(0, false); }, [] { return ShownManager()->List()->GetSelectedItemCount() == 1; }},
      {"one row", [&] { oneRowOpens = Enabled(COpLogMan::IDC_OPLOG_OPEN) && Enabled(COpLogMan::IDC_OPLOG_DELETE); },
       nullptr, 30, 0.6},
      {"shift-click the last row", [] { ClickRow(11, true); },
       [] { return ShownManager()->List()->GetSelectedItemCount() == 12; }},
      {"twelve rows", [&] {
         twelveRowsDelete = Enabled(COpLogMan::IDC_OPLOG_DELETE);
         openAfterTwelve = Enabled(COpLogMan::IDC_OPLOG_OPEN);
       },
       nullptr, 30, 0.3},
      {"screenshot", [] { ViewSession::SaveScreenshot(ShownManager(), "oplog_manager"); }, nullptr},
      {"delete", [&] {
         // The scripted Ok answers the delete confirmation, so the deletion goes ahead; the
         // condition then waits until only the refused file is listed.
         session.m_ui.m_scriptedAnswers = {MsgAnswer::Ok};
         ViewSession::ClickButtonOf(ShownManager(), COpLogMan::IDC_OPLOG_DELETE);
       },
       [] { return ShownManager()->List()->GetItemCount() == 1; }},
      {"read after deleting", [&] { afterDelete = FromWx(ShownManager()->List()->GetItemText(0)); }, nullptr},
      {"Enter on the close button", [] {
         // Enter is pressed with the focus on the close button; the dialog must still be open
         // afterwards.
         ShownManager()->FindWindow(wxID_OK)->SetFocus();
         wxUIActionSimulator sim;
         sim.Char(WXK_RETURN);
       },
       nullptr, 30, 0.8},
      {"still open", [&] { openAfterEnter = ShownManager() != nullptr; }, nullptr},
      {"select the row left", [] { ClickRow(0, false); }, [] { return ShownManager()->List()->GetSelectedItemCount() == 1; }},
      {"open", [] { ViewSession::ClickButtonOf(ShownManager(), COpLogMan::IDC_OPLOG_OPEN); },
       [&] { return !files.m_opened.empty(); }},
      {"close", [] { ViewSession::ClickButtonOf(ShownManager(), wxID_OK); }, [] { return ShownManager() == nullptr; }},
  };
  const bool ran = session.Run({}, std::move(steps));
  // The pointer to the local TestFiles is cleared before any ASSERT can return from the test, so
  // it is never left installed past the test.
  SetOpLogFileOps(nullptr);
  ASSERT_TRUE(ran);
  EXPECT_EQ(session.FailedSteps(), "");

  ASSERT_EQ(names.size(), 12u);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(names[static_cast<size_t>(i)], LogName(12 - i));
  // 7800 bytes in all.
  EXPECT_EQ(status, "12 個  合計 0.0 MB   置き場所: " + dataDir);
  // The status line's folder and the app's data folder are both the session's bin/ folder.
  EXPECT_EQ(dataDir, folder);
  EXPECT_TRUE(disabledAtFirst);
  EXPECT_TRUE(oneRowOpens);
  EXPECT_TRUE(twelveRowsDelete);
  EXPECT_FALSE(openAfterTwelve);
  EXPECT_EQ(afterDelete, LogName(7));
  EXPECT_TRUE(openAfterEnter);
  EXPECT_EQ(files.m_opened, std::vector<std::string>{folder + LogName(7)});

  std::vector<std::string> texts;
  for (const auto& m : session.m_ui.m_messages) {
    EXPECT_EQ(m.caption, "操作ログの管理");
    texts.push_back(m.text);
  }
  // Exactly three boxes are expected: the delete confirmation, the delete result and the failed
  // open.
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].find("次の 12 個の操作ログを削除します。元に戻せません。\r\n\r\n  " + LogName(12) + "\r\n"), 0u);
  // After the newest name the confirmation lists names down to day 3 and then "...", and it must
  // not name day 2.
  EXPECT_NE(texts[0].find("  " + LogName(3) + "\r\n  ...\r\n\r\n実行しますか?"), std::string::npos) << texts[0];
  EXPECT_EQ(texts[0].find(LogName(2)), std::string::npos);
  // Of the twelve, eleven were deleted and the refused one was counted as a failure.
  EXPECT_EQ(texts[1].find("11 個を削除しました。1 個は削除できませんでした。"), 0u);
  // The open of the one remaining row, day 7, failed, and the box names its full path.
  EXPECT_EQ(texts[2].find("開けませんでした。\r\n" + folder + LogName(7)), 0u);
}

// A data folder deep in folders (a long home), the manager opened through the
// menu: the status line shows the folder cut in the middle, whole as its tip,
// and the dialog stays as wide as its list and buttons need, not as the path.
TEST(OpLogManager, ALongDataFolderIsCutOnTheStatusLine)
{
  TSR_SKIP_WITHOUT_DISPLAY();
  ViewSession session("oplog_long_path");
  // An empty result from MakeLongFolder becomes "/" once the slash is added, which is why the next
  // check compares with "/".
  const std::string folder = MakeLongFolder(session.m_dir, 230) + "/";
  ASSERT_NE(folder, "/");
  std::string ini;
  ASSERT_TRUE(ReadWholeFile(session.m_dir + "bin/Tessarune.INI", ini));
  // A DATADIR line in CR LF is appended to the INI, so at start-up the program takes the long
  // folder as its data folder.
  ASSERT_TRUE(WriteFileAtomic(session.m_dir + "bin/Tessarune.INI", ini + "DATADIR=" + folder + "\r\n"));
  // One log in that folder, so the status line counts 1.
  std::ofstream(folder + LogName(1), std::ios::binary) << "log";
  std::string status, tip, dataDir;
  bool cut = false;
  int width = -1, listWidth = -1, statusRight = -1, clientWidth = -1;
  std::vector<ViewStep> steps = {
      {"view shown", nullptr, [] { return ViewSession::View() && ViewSession::View()->IsShownOnScreen(); }},
      ViewSession::OpenMenuStep(3, ID_OPLOG_MANAGER),
      {"操作ログを管理", [] { ViewSession::ClickMenuItem(ID_OPLOG_MANAGER); }, [] { return ShownManager() != nullptr; },
       30, 0.8},
      {"look", [&] {
         COpLogMan* dlg = ShownManager();
         dataDir = TheApp().m_szDataDir;
         status = dlg->StatusText();
         wxWindow* line = dlg->FindWindow(COpLogMan::IDC_OPLOG_STATUS);
         // The status control is a GTK label, and its Pango layout reports whether the text was
         // shortened with an ellipsis.
         cut = pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(line->GetHandle())));
         tip = FromWx(line->GetToolTipText());
         width = dlg->GetSize().x;
         listWidth = dlg->List()->GetMinSize().x;
         // The status line's right edge must stay inside the dialog's client area, even though its
         // text is longer than the dialog.
         statusRight = line->GetPosition().x + line->GetSize().x;
         clientWidth = dlg->GetClientSize().x;
         ViewSession::SaveScreenshot(dlg, "oplog_manager_long_path");
       },
       nullptr},
      {"close", [] { ViewSession::ClickButtonOf(ShownManager(), wxID_OK); }, [] { return ShownManager() == nullptr; }},
  };
  ASSERT_TRUE(session.Run({}, std::move(steps)));
  EXPECT_EQ(session.FailedSteps(), "");
  EXPECT_EQ(dataDir, folder);
  EXPECT_EQ(status, "1 個  合計 0.0 MB   置き場所: " + folder);
  EXPECT_TRUE(cut);
  EXPECT_EQ(tip, status);
  EXPECT_LE(statusRight, clientWidth);
  // The list's own width with its margins of 10 pixels sets the dialog's
  // (1600 pixels, the screen's, before the cut).
  EXPECT_LE(width, listWidth + 40) << listWidth;
}
