/*
 * Scans one table row. BeginRowScan clears the row's results and applies the list's skip tests.
 * ScanObject then names the output files after the stem, computes the orbit through the host, and
 * writes the log and the nominal solution. EndRowScan settles which paths stay, the time taken and
 * the time-limit note. The host supplies the batch session, the abort and time-limit checks, and
 * the object's clock, so callers differ only in the host they pass.
 */
#include "neocp/scan_object.h"

#include "determination/solution_file.h"
#include "engine/integrator/integration_context.h"
#include "engine/orbit_session.h"
#include "neocp/batch_orbit.h"
#include "neocp/scan_files.h"
#include "neocp/scan_row.h"
#include "neocp/scan_run.h"
#include "platform/numbers.h"

namespace {

// The nominal orbit's file, named as the holder names its object.
bool WriteBestSolution(BatchOrbitHost& batch, const NeocpScanRow& r)
{
  OrbitSession& session = batch.Session();
  return WriteSolutionFileForBatch(session, batch.FileContext(), r.best_path, session.Context().m_state,
                                   FormatNominalNote(r), 0);
}

} // namespace

int ScanObjectHost::ComputeScanOrbit(const NeocpScanSettings& settings, const std::string& obsPath,
                                     NeocpScanRow& row)
{
  BatchOrbitHost* batch = ScanBatchHost();
  if (!batch) {
    row.obs_path = obsPath;
    row.status = kScanNoOrbit;
    // Without a batch holder the row is marked as having no orbit. ScanObject then also drops
    // best_path, because batch is null there too.
    return -1;
  }
  return ComputeBatchOrbit(*batch, obsPath, settings, row, ScanEngineWindow(), this);
}

bool BeginRowScan(NeocpScanRow& r, const NeocpScanSettings& settings)
{
  ResetScanRow(r, ScanRowReset::KeepListFields);
  r.nobs_at_scan = r.list_nobs;
  r.status = kScanComputing;
  // Unknown list values never cause a skip. The count is tested before the arc, so a row failing
  // both gets only the count note, for example "観測が2個(3個未満)" with a list count of 2 and a minimum
  // of 3.
  if (r.list_nobs != kScanUnknown && r.list_nobs < settings.m_nMinObs) {
    r.status = kScanSkipped;
    r.note = FormatC("観測が%.0f個(%d個未満)", r.list_nobs, settings.m_nMinObs);
  } else if (r.list_arc != kScanUnknown && r.list_arc < settings.m_dMinArc) {
    r.status = kScanSkipped;
    r.note = FormatC("弧が%.2f日(%g日未満)", r.list_arc, settings.m_dMinArc);
  }
  return r.status != kScanSkipped;
}

void ScanObject(const NeocpScanSettings& settings, const ScanObjectPaths& paths, NeocpScanRow& r,
                ScanObjectHost& host)
{
  // The paths are set before computing, and EndRowScan clears the ones that no result backs.
  r.best_path = paths.stem + "_best_EX.IMP";
  r.closest_path = paths.stem + "_closest_EX.IMP";
  r.clones_path = paths.stem + "_clones.txt";
  const int result = host.ComputeScanOrbit(settings, paths.obsPath, r);
  BatchOrbitHost* batch = host.ScanBatchHost();
  // The log is written even without a holder, as a file holding only the BOM.
  WriteUtf8BomFile(paths.stem + "_log.txt", batch ? batch->CalcLog() : std::string());
  // An abort outranks a time-out. A result of -9, or a passed limit, marks a time-out only if the
  // row has not already reached nominal-only or complete.
  if (host.ScanAborted())
    r.status = kScanAborted;
  else if (result == -9 || (host.ScanTimedOut() && r.status != kScanNominalOnly && r.status != kScanComplete))
    r.status = kScanTimedOut;
  // best_path survives only when the orbit used observations and its file was written.
  if (r.n_used < 1 || !batch || !WriteBestSolution(*batch, r))
    r.best_path.clear();
  EndRowScan(r, host.ObjectSeconds(), settings.m_nTimeLimit);
}

void EndRowScan(NeocpScanRow& r, double seconds, int timeLimit)
{
  // Every status other than complete, including timed-out and aborted, loses the closest and clone
  // files.
  if (r.status != kScanComplete) {
    r.closest_path.clear();
    r.clones_path.clear();
  }
  // A skipped row keeps its skip note and gets no elapsed time.
  if (r.status == kScanSkipped)
    return;
  r.elapsed_sec = seconds;
  // A note already set by the computation is kept instead of the time-limit note.
  if (r.status == kScanTimedOut && r.note.empty())
    r.note = FormatC("%d秒の制限時間を超えました", timeLimit);
}
