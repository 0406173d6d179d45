// The dialog's side of its files: the folder's lock, the log, the warning on
// a failed write and the rows an earlier run left in work. The table reads
// and writes them.
#include "neocp/scan_csv.h"
#include "neocp/scan_dlg.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/ui_services.h"

namespace {

constexpr const char* kMsgFolderInUse =
    "※この記録のフォルダーは、別に起動しているもう一つの本プログラムが使っています。表は読むだけにして、記録の書き換えも"
    "走査もしません。向こうを閉じてから、一覧を再取得してください。\r\n  %s\r\n";

} // namespace

std::string CNeocpScanDlg::StatePath() const
{
  return m_strScanDir + "/" + kScanStateName;
}

bool CNeocpScanDlg::LoadState()
{
  // Another instance's folder is shown as it is and never written.
  const bool own = HoldScanFolder();
  if (!own)
    AppendLog(FormatC(kMsgFolderInUse, m_strScanDir.c_str()));
  std::string log;
  const int result = m_table.LoadState(m_strScanDir, own, log);
  if (!log.empty())
    AppendLog(log);
  const bool rowsRead =
      result == kScanStateRead || result == kScanStatePartCopied || result == kScanStatePartNotCopied;
  if (rowsRead)
    RefillList();
  if (result == kScanStatePartCopied || result == kScanStatePartNotCopied)
    TellStatePartRead(log);
  if (result == kScanStateNoFile)
    m_bStateLoaded = own ? 1 : 0;
  if (result < 0 || !own || result == kScanStatePartNotCopied)
    return false;
  m_bStateLoaded = 1;
  // Rows still marked in work: their workers outlived the run that started them.
  if (rowsRead)
    TakeLeftWorkerResults();
  return true;
}

// A run asked for on the command line goes on unattended: the log has it.
void CNeocpScanDlg::TellStatePartRead(const std::string& log)
{
  const CTessaruneApp& app = TheApp();
  if (m_bCommandLineRun || app.m_nNeocpScan != 0 || !app.m_astrNeocpFiles.empty())
    return;
  Ui().ShowMessage("NEOCPスキャン", log, MsgIcon::Warning, MsgButtons::Ok);
}

bool CNeocpScanDlg::SaveState()
{
  if (!m_bStateLoaded)
    return false;
  std::string error;
  if (m_table.SaveState(m_strScanDir, error))
    return true;
  // The callers go on without the result: on a full or read-only disk the
  // table (and the state of every row in it) would stop being kept unseen.
  if (!m_bStateSaveFailNoted) {
    m_bStateSaveFailNoted = 1;
    Ui().ShowMessage("NEOCPスキャン",
                     "スキャンの状態表を保存できませんでした。各行の状態は次に起動したときに失われます。\r\n"
                     "ディスクの空きと書き込みの権限を確かめてください。\r\n\r\n" + error,
                     MsgIcon::Warning, MsgButtons::Ok);
  }
  return false;
}

int CNeocpScanDlg::SaveCsv(ScanCsvRows rows)
{
  const bool local = rows == ScanCsvRows::LocalFiles;
  if (!local && !m_bStateLoaded)
    return 0;
  // The local rows' folder lies inside the scan folder.
  CreateFolder(m_strScanDir);
  std::string error;
  if (m_table.SaveCsv(local ? m_strFileDir : m_strScanDir, rows, &error)) {
    // The file is current again: a later failure leaves it behind anew.
    m_bCsvSaveFailNoted = 0;
    return 1;
  }
  // The rows stay in the table and the next save writes the file whole
  // again; a spreadsheet's table left behind unseen would be read as the
  // scan's latest results. Told once until a save succeeds.
  if (!m_bCsvSaveFailNoted) {
    m_bCsvSaveFailNoted = 1;
    const std::string text = std::string("スキャンの結果の表(") + kScanCsvName +
                             ")を保存できませんでした。ファイルは前に保存したときのままです。\r\n"
                             "各行の結果はこの画面の表に残っていて、次に保存するときに書き出します。\r\n"
                             "ディスクの空きと書き込みの権限を確かめてください。\r\n\r\n" + error;
    if (m_bCommandLineRun) {
      // Nobody is there to answer a box: the log and the exit code say it.
      AppendLog("※" + text + "\r\n");
      TheApp().m_nExitCode = 3;
    } else {
      Ui().ShowMessage("NEOCPスキャン", text, MsgIcon::Warning, MsgButtons::Ok);
    }
  }
  return 0;
}
