#pragma once
// The worker's side of the scan's worker processes: the job file the parent
// writes, the worker reading it, scanning the one object on its window-free
// host and answering with the result file. Nothing here needs the dialog, so
// that the worker program links none of it.
#include <map>
#include <string>
#include <vector>

#include "neocp/scan_object.h"
#include "neocp/scan_row.h"

class WorkerScanHost;

// Key=value lines: the first count lines (no more than there are); empty
// lines, lines without "=" or starting with it are skipped; values
// unescaped; a later key replaces an earlier one. The map is emptied first.
void ParseKeyValueLines(const std::vector<std::string>& lines, int count, std::map<std::string, std::string>& map);
std::string GetKeyValue(const std::map<std::string, std::string>& map, const std::string& key);

struct WorkerJob {
  std::string id, desig, obsPath, scanDir, fileDir, resultPath, base;
  int local = 0;
  // The scan's settings, its time limit the run's own; the job file carries
  // those of VisitScanJobSettings (m_nParallel stays with the parent).
  NeocpScanSettings settings;
};
std::string FormatWorkerJob(const WorkerJob& job);
// The job from its file's key map; false when a required key is missing or
// empty. Settings are brought into the dialog's ranges; a missing one reads
// as 0 before that.
bool ParseWorkerJob(const std::map<std::string, std::string>& map, WorkerJob& job);
// The job file read and parsed, its result path checked to lie beside it.
bool ReadWorkerJobFile(const std::string& jobPath, WorkerJob& job);
// The result path lies in the job file's folder (no "..", no other folder).
bool IsResultPathInJobFolder(const std::string& resultPath, const std::string& jobPath);
// "job=" + id, the state header and the row's values, CR LF each.
std::string FormatWorkerResult(const std::string& jobId, const NeocpScanRow& row);
// The worker's side: reads the job, scans its object on the worker
// process's window-free host, writes the result. True when the result file
// was written. The worker holds a shared lock on its job file until then, so
// that a parent started later can tell a job still in work from one whose
// worker died.
bool RunWorkerJob(WorkerScanHost& host, const std::string& jobPath);
