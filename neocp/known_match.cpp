/*
 * Matches the rows of an NEOCP scan table against known asteroids and comets, and formats the log
 * and status lines for that run. The dialog's MatchKnownObjects checks that nothing else is
 * running and that MPCORB.DAT exists, then hands the table to MatchTableWithKnownObjects through a
 * DialogMatchHost that forwards each host call to the dialog. That function reads each row's
 * observations into a TrackletQuery and scans MPCORB.DAT, then the comet elements, to fill each
 * query's candidate list. RefineMatchQueries then keeps the candidate with the lowest shifted
 * residual per row and writes it into the row's known-object columns. Rows, queries and their
 * observation arrays stay index-aligned throughout.
 */
#include "neocp/known_match.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include <sys/stat.h>

#include "data/comet_list.h"
#include "data/mpc_obs_client.h"
#include "data/observation_reader.h"
#include "engine/busy_state.h"
#include "engine/orbit_session.h"
#include "ephemeris/ident_catalogue.h"
#include "neocp/known_catalogues.h"
#include "neocp/scan_dlg.h"
#include "neocp/scan_files.h"
#include "neocp/scan_names.h"
#include "neocp/scan_run_end.h"
#include "neocp/scan_table.h"
#include "platform/app_services.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text_util.h"
#include "platform/ui_services.h"

// Compacts the array in place, keeping order and dropping records whose station is unknown. The
// end record at obs[count] is copied down to obs[kept], so the array must hold count+1 records.
// Example: five records with the 2nd and 4th unknown give kept 3 and obs[3] = obs[5].
int KeepKnownStationObservations(ObservationRecord* obs, int count)
{
  int kept = 0;
  for (int i = 0; i < count; ++i)
    if (!obs[i].m_nUnknownStation)
      obs[kept++] = obs[i];
  if (kept < count)
    obs[kept] = obs[count];  // the end record
  return kept;
}

// Takes the minimum and maximum over all dates, so the records need not be sorted. A single
// observation gives 0. Example: JD 100.2, 100.0 and 100.5 give 0.5.
double ObservationArc(const ObservationRecord* obs, int count)
{
  if (count < 1)
    return 0;
  double first = obs[0].m_dJdUtc, last = first;
  for (int i = 1; i < count; ++i) {
    first = std::min(first, obs[i].m_dJdUtc);
    last = std::max(last, obs[i].m_dJdUtc);
  }
  return last - first;
}

// Every known-object column is reset before the test, so a row matched again without an accepted
// candidate keeps nothing from an earlier run. The row is still marked as checked.
bool SetKnownObjectColumns(NeocpScanRow& row, int nobs, double arc, const RefinedCandidate* best)
{
  row.known_checked = 1;
  row.known_nobs = nobs;
  row.known_arc = arc;
  row.known_is_comet = 0;
  row.known_name.clear();
  row.known_desig.clear();
  row.known_along = row.known_cross = row.known_dmag = 0;
  row.known_shift = row.known_rms0 = row.known_rms = 0;
  // Written as !(rms <= limit), so a NaN residual is refused as well as one above kKnownAcceptRms.
  if (!best || !(best->result.m_dRmsShifted <= kKnownAcceptRms))
    return false;
  const IdentCandidate& c = *best->candidate;
  row.known_is_comet = c.m_bComet ? 1 : 0;
  row.known_desig = std::string(TrimSpace(c.m_szDesig));
  row.known_name = std::string(TrimSpace(c.m_szName));
  // A candidate without a name shows its designation in the name column.
  if (row.known_name.empty())
    row.known_name = row.known_desig;
  row.known_along = c.m_dAlong;
  row.known_cross = c.m_dCross;
  // The candidate holds predicted minus observed; the column is observed minus predicted.
  row.known_dmag = -c.m_dMagDiff;
  row.known_shift = best->result.m_dShiftT;
  row.known_rms0 = best->result.m_dRmsMoved;
  row.known_rms = best->result.m_dRmsShifted;
  return true;
}

std::string FormatKnownMatchLine(const NeocpScanRow& row, int passed)
{
  const bool plausible = IsKnownCandidatePlausible(row);
  // The short-arc note applies below 0.05 days of arc. Any other implausible row gets the residual
  // note.
  const char* note = plausible ? ""
                     : row.known_arc < 0.05
                         ? "  ← 弧が短いので、これだけでは決まりません(別の天体でも軌道に沿って滑らせれば合うため)。"
                           "右クリックの[連結軌道を計算]で、両方の観測を一度に解いて確かめてください"
                         : "  ← 合わせ直しても残差が観測の誤差より大きいので、これだけでは決まりません。"
                           "右クリックの[連結軌道を計算]で、両方の観測を一度に解いて確かめてください";
  // Along and cross are multiplied by 60 to print in arc-minutes.
  return FormatC("%-8s %s既知の%sの候補 %s (%s)  予報からのずれ: 経路方向 %+.1f' 直交方向 %+.1f'  等級差 %+.1f  "
                 "要素のままの残差 %.1f\" → 軌道上の位置を %+.4f日 合わせ直すと %.2f\" (観測%d個・弧%.3f日。"
                 "1段目を通った既知天体 %d個)%s\r\n",
                 row.desig.c_str(), plausible ? "" : "[?] ", row.known_is_comet ? "彗星" : "天体",
                 row.known_name.c_str(), row.known_desig.c_str(), row.known_along * 60, row.known_cross * 60,
                 row.known_dmag, row.known_rms0, row.known_shift, row.known_rms, row.known_nobs, row.known_arc,
                 passed, note);
}

std::string FormatMatchStartLine(std::time_t now, const std::string& mpcorbPath, std::time_t mtime,
                                 const std::string& cometPath)
{
  std::string line = "―― 既知の天体との照合を開始 " + FormatLocalTime(now, "%Y/%m/%d %H:%M:%S") +
                     "  MPCORB.DAT: " + mpcorbPath;
  // An mtime of 0 means the file date is unknown, and the date part is left out. The age is shown
  // in whole days, truncated: 864000 seconds prints as 10日.
  if (mtime > 0) {
    line += " (" + FormatLocalTime(mtime, "%Y/%m/%d") + " のもの";
    const double age = std::difftime(now, mtime);
    if (age >= kKnownAgeNoteSeconds)
      line += FormatC("。%d日前なので、それ以後に符号が付いた天体は見つかりません", static_cast<int>(age / 86400));
    line += ")";
  }
  if (!cometPath.empty())
    line += "  AllCometEls.txt: " + cometPath;
  return line + " ――\r\n";
}

std::string FormatMatchEndLine(bool stopped, const KnownMatchTotals& t)
{
  return FormatC("―― 照合を%s  %d天体を照合(観測が無くて照合できなかった天体 %d個)  比べた既知の天体 "
                 "小惑星%d個(MPCORB.DAT)・彗星%d個(AllCometEls.txt。楕円軌道のものだけ)  候補の見つかった天体 "
                 "%d個(うち確からしいもの %d個)  所要 %.0f秒 ――\r\n",
                 stopped ? "中止" : "終了", t.queries, t.withoutObs, t.asteroids, t.comets, t.matched, t.plausible,
                 t.seconds);
}

std::string FormatMatchDoneStatus(const KnownMatchTotals& t)
{
  return FormatC("照合が終わりました。既知天体の候補が見つかった天体は %d個(この判定だけで確からしいもの %d個)です。"
                 "「?」付きは弧が短いか残差が大きく、この判定だけでは決まらないもので、違うという意味ではありません。"
                 "行を右クリックして[連結軌道を計算]で確かめられます",
                 t.matched, t.plausible);
}

// ---- the match of a table ----

namespace {

// The observation arrays from ReadMpcObs are released with std::free, so they need this deleter
// rather than delete.
struct FreeObservations {
  void operator()(ObservationRecord* obs) const { std::free(obs); }
};
using ObservationArray = std::unique_ptr<ObservationRecord, FreeObservations>;

// Candidates the view cannot refine are skipped. The first refined one is always taken, and a
// later one replaces it only with a strictly lower shifted RMS, so ties keep the earlier
// candidate. Without a view nothing is refined, and each row is only reset and marked checked.
// Progress is (q+1)*100/n: query 3 of 12 shows 25. The abort flag is checked between queries,
// after each row is redrawn and messages are pumped.
void RefineMatchQueries(NeocpScanTable& table, const std::vector<TrackletQuery>& queries,
                        const std::vector<int>& queryRow, const std::atomic<int>& abort, EngineWindow* window,
                        ScanView* view, KnownMatchHost& host, KnownMatchTotals& totals)
{
  const int n = static_cast<int>(queries.size());
  for (int q = 0; q < n && !abort; ++q) {
    NeocpScanRow& row = table.Row(queryRow[q]);
    const TrackletQuery& query = queries[q];
    host.SetStatusText(
        FormatC("既知の天体と照合しています: 候補を精査しています... %d/%d  %s", q + 1, n, row.desig.c_str()));
    host.SetProgressPos((q + 1) * 100 / n);
    RefinedCandidate best{nullptr, {}};
    for (int c = 0; c < query.m_nList; ++c) {
      RefineResult result{};
      if (!view || !view->RefineCandidate(query.m_list[c], query.m_pObs, query.m_nObs, window, &result))
        continue;
      if (!best.candidate || result.m_dRmsShifted < best.result.m_dRmsShifted)
        best = {&query.m_list[c], result};
    }
    if (SetKnownObjectColumns(row, query.m_nObs, ObservationArc(query.m_pObs, query.m_nObs),
                              best.candidate ? &best : nullptr)) {
      ++totals.matched;
      if (IsKnownCandidatePlausible(row))
        ++totals.plausible;
      host.AppendLog(FormatKnownMatchLine(row, query.m_nPassed));
    }
    host.RowChanged(queryRow[q]);
    host.HoldObjectClock();
    host.PumpAndCheckCancel();
  }
}

} // namespace

// Each query keeps a raw pointer into the array owned by the matching entry of arrays. Moving the
// unique_ptr into the vector leaves that address unchanged, so the pointers stay valid while this
// function runs. If reserving the three vectors fails, empty totals are returned.
KnownMatchTotals MatchTableWithKnownObjects(NeocpScanTable& table, const KnownMatchFiles& files, int processors,
                                            std::atomic<int>& abort, EngineWindow* window, ScanView* view,
                                            KnownMatchHost& host)
{
  KnownMatchTotals totals;
  std::vector<TrackletQuery> queries;
  std::vector<ObservationArray> arrays;
  std::vector<int> queryRow;
  try {
    queries.reserve(table.Count());
    arrays.reserve(table.Count());
    queryRow.reserve(table.Count());
  } catch (const std::bad_alloc&) {
    return totals;
  }
  for (int r = 0; r < table.Count() && !abort; ++r) {
    const std::string file = host.RowObservationFile(table.Row(r));
    ObservationRecord* obs = nullptr;
    int read = CTessaruneLib::kObsReadFailed;
    if (!file.empty()) {
      // Quietly: a file that cannot be read counts among those without observations.
      const CTessaruneLib::ObsReadResult result = CTessaruneLib::ReadMpcObs(file, &obs);
      CTessaruneLib::ShowObsReadNotes(result, true);
      read = result.count;
    }
    // The array is owned whenever the read did not fail, so it is freed even when every record is
    // dropped and the row is skipped.
    ObservationArray owned(read >= 0 ? obs : nullptr);
    const int count = read > 0 ? KeepKnownStationObservations(obs, read) : 0;
    if (count < 1) {
      ++totals.withoutObs;
      continue;
    }
    TrackletQuery query{};
    query.m_pObs = obs;
    query.m_nObs = count;
    queries.push_back(query);
    arrays.push_back(std::move(owned));
    queryRow.push_back(r);
    // Messages are pumped every 8 queued rows so the dialog stays responsive while files are read
    // or downloaded, and an abort can be seen.
    if (queries.size() % 8 == 0) {
      host.HoldObjectClock();
      host.PumpAndCheckCancel();
    }
  }
  totals.queries = static_cast<int>(queries.size());

  if (!abort && !queries.empty()) {
    host.ReadingCatalogue(kMpcorbFileName);
    // A negative count means failure, and totals clamp it to 0. The comet scan still runs after a
    // failed MPCORB scan, unless aborted or no comet file was found.
    const int n = ScanMpcorbMulti(files.mpcorb, queries.data(), totals.queries, processors, &abort, &host);
    totals.asteroids = std::max(n, 0);
    if (n == kScanFileFailed)
      host.AppendLog("  MPCORB.DAT を読めませんでした。\r\n");
    if (!abort && !files.comets.empty()) {
      host.ReadingCatalogue(kCometElementsFileName);
      const int c = ScanCometElementsSingle(files.comets, queries.data(), totals.queries, &abort, &host);
      totals.comets = std::max(c, 0);
      if (c == kScanFileFailed)
        host.AppendLog("  AllCometEls.txt を読めませんでした。\r\n");
    }
  }

  // Refinement runs only when at least one asteroid was compared. Comet candidates alone are not
  // refined.
  if (!abort && totals.asteroids > 0)
    RefineMatchQueries(table, queries, queryRow, abort, window, view, host, totals);
  return totals;
}

// ---- the match of the dialog ----

namespace {

// The match's host is the dialog.
class DialogMatchHost : public KnownMatchHost {
public:
  explicit DialogMatchHost(CNeocpScanDlg& dlg) : m_dlg(dlg) {}
  void SetStatusText(const std::string& text) override { m_dlg.SetStatusText(text); }
  int PumpAndCheckCancel() override { return m_dlg.PumpMessages(); }
  void ReportMatchProgress(int percent) override { m_dlg.ReportMatchProgress(percent); }
  void AppendLog(const std::string& text) override { m_dlg.AppendLog(text); }
  void SetProgressPos(int pos) override { m_dlg.SetProgressPos(pos); }
  void HoldObjectClock() override { m_dlg.StartObjectClock(); }
  // This name appears in ReportMatchProgress's status text while the catalogue is read.
  void ReadingCatalogue(const char* name) override { m_dlg.m_strReadingFile = name; }
  std::string RowObservationFile(const NeocpScanRow& row) override { return m_dlg.MatchObservationFile(row); }
  void RowChanged(int row) override { m_dlg.UpdateRow(row); }

private:
  CNeocpScanDlg& m_dlg;
};

} // namespace

// Progress is shown, then the object clock is held and messages are pumped, so a long catalogue
// read keeps the dialog responsive.
void CNeocpScanDlg::ReportMatchProgress(int percent)
{
  SetProgressPos(percent);
  SetStatusText(FormatC("既知の天体と照合しています: %s を読んでいます... %d%%", m_strReadingFile.c_str(), percent));
  StartObjectClock();
  PumpMessages();
}

// The lambda is the downloader that FindCometElementsFile may call. The download stops when
// PumpMessages returns 1.
std::string CNeocpScanDlg::FindCometsForRun(std::string& note)
{
  return FindCometElementsFile(note, [this] {
    DownloadProgress progress;
    progress.setText = [this](const std::string& text) { SetStatusText(text); };
    TransferControl control;
    control.progress = &progress;
    control.stop = [this] { return PumpMessages() == 1; };
    return DownloadCometElements(nullptr, &control);
  });
}

std::string CNeocpScanDlg::MatchObservationFile(const NeocpScanRow& row)
{
  // The row's own observation file is preferred over its source file, and either is used only if
  // it exists.
  const std::string own = !row.obs_path.empty() ? row.obs_path : row.source_path;
  if (!own.empty() && FileExists(own))
    return own;
  // Only rows still listed on the NEOCP are fetched. An empty result makes the row count among
  // those without observations.
  if (row.list_state != kListOnNeocp)
    return {};
  SetStatusText(FormatC("既知の天体と照合しています: %s の観測を受信しています...", row.desig.c_str()));
  std::string path, error;
  if (FetchNeocpObservations(row.desig, path, error))
    return path;
  StartObjectClock();
  PumpMessages();
  return {};
}

void CNeocpScanDlg::MatchKnownObjects()
{
  // The match is refused while a scan runs, without a view, on an empty table, or while the
  // session is busy or auto-running.
  if (m_bRunning || !m_pView || m_table.Count() < 1)
    return;
  BusyState* busy = &m_pView->Session().Busy();
  if (busy && (busy->m_bBusy || busy->m_bAutoRunning)) {
    Ui().ShowMessage("", kMatchBusyMessage, MsgIcon::None, MsgButtons::Ok);
    return;
  }
  const std::string mpcorb = FindMpcorbFile();
  if (mpcorb.empty()) {
    Ui().ShowMessage(kMatchCaption, kMatchNoMpcorbMessage, MsgIcon::Information, MsgButtons::Ok);
    return;
  }

  BeginScanRun();
  ScanRunEnd runEnd(*this, busy);
  SetProgressRange(100);
  SetProgressPos(0);
  const uint32_t start = NowMs();

  std::string cometNote;
  const std::string comets = FindCometsForRun(cometNote);
  struct stat st {};
  // A failed stat gives 0, which the start line treats as an unknown date.
  const std::time_t mtime = stat(mpcorb.c_str(), &st) == 0 ? st.st_mtime : 0;
  AppendLog(FormatMatchStartLine(std::time(nullptr), mpcorb, mtime, comets));
  if (!cometNote.empty())
    AppendLog("  " + cometNote + "\r\n");

  DialogMatchHost host(*this);
  KnownMatchTotals totals =
      MatchTableWithKnownObjects(m_table, {mpcorb, comets}, ScanProcessorCount(), m_bAbort, EngineTextWindow(), m_pView.get(),
                                 host);
  const bool stopped = m_bAbort != 0;
  runEnd.End();
  // State and the NEOCP CSV are saved only for a finished run that compared at least one asteroid.
  // The local-file CSV is saved only when some row has that list state.
  if (!stopped && totals.asteroids > 0) {
    SaveState();
    SaveCsv(ScanCsvRows::Neocp);
    if (AnyRowWithListState({kListLocalFile}))
      SaveCsv(ScanCsvRows::LocalFiles);
  }
  totals.seconds = (NowMs() - start) / 1000.0;
  AppendLog(FormatMatchEndLine(stopped, totals));
  SetStatusText(stopped ? "中止しました。" : FormatMatchDoneStatus(totals));
  UpdateControls();
}
