#include "neocp/worker_job.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <type_traits>

#include "neocp/scan_files.h"
#include "neocp/scan_object.h"
#include "neocp/scan_run.h"
#include "neocp/worker_host.h"
#include "platform/app_services.h"
#include "platform/named_lock.h"
#include "platform/numbers.h"

namespace {

// The dialog's parameter ranges, which a job file does not get around.
double ClampDays(double days)
{
  return std::isfinite(days) && days > 0 ? std::min(days, 36525.0) : 0;
}

// Every setting of a job inside the dialog's range.
void ClampToScanRanges(NeocpScanSettings& s)
{
  s.m_nClones = std::clamp(s.m_nClones, 0, 100000);
  s.m_dDaysBefore = ClampDays(s.m_dDaysBefore);
  s.m_dDaysAfter = ClampDays(s.m_dDaysAfter);
  s.m_nMinObs = std::max(s.m_nMinObs, 3);
  s.m_dMinArc = ClampDays(s.m_dMinArc);
  s.m_bSysError = s.m_bSysError != 0 ? 1 : 0;
  s.m_nTimeLimit = std::max(s.m_nTimeLimit, 0);
}

int JobInt(const std::map<std::string, std::string>& map, const char* key)
{
  return ParseLeadingInt(GetKeyValue(map, key));
}

double JobDouble(const std::map<std::string, std::string>& map, const char* key)
{
  return ParseLeadingDouble(GetKeyValue(map, key));
}

} // namespace

void ParseKeyValueLines(const std::vector<std::string>& lines, int count, std::map<std::string, std::string>& map)
{
  map.clear();
  const size_t n = std::min(lines.size(), static_cast<size_t>(std::max(count, 0)));
  for (size_t i = 0; i < n; ++i) {
    const std::string& line = lines[i];
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0)
      continue;
    map[line.substr(0, eq)] = UnescapeStateField(line.substr(eq + 1));
  }
}

std::string GetKeyValue(const std::map<std::string, std::string>& map, const std::string& key)
{
  const auto it = map.find(key);
  return it == map.end() ? std::string() : it->second;
}

std::string FormatWorkerJob(const WorkerJob& job)
{
  const auto e = [](const std::string& s) { return EscapeStateField(s); };
  std::string text =
      FormatC("job=%s\r\ndesig=%s\r\nobs_path=%s\r\nlocal=%d\r\nscan_dir=%s\r\nfile_dir=%s\r\nresult_path=%s\r\n",
              e(job.id).c_str(), e(job.desig).c_str(), e(job.obsPath).c_str(), job.local, e(job.scanDir).c_str(),
              e(job.fileDir).c_str(), e(job.resultPath).c_str());
  VisitScanJobSettings(job.settings, [&text](const char* key, const auto& value) {
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, int>)
      text += FormatC("%s=%d\r\n", key, value);
    else
      text += FormatC("%s=%.17g\r\n", key, value);
  });
  return text + "base=" + e(job.base) + "\r\n";
}

bool ParseWorkerJob(const std::map<std::string, std::string>& map, WorkerJob& job)
{
  job = WorkerJob();
  job.id = GetKeyValue(map, "job");
  job.desig = GetKeyValue(map, "desig");
  job.obsPath = GetKeyValue(map, "obs_path");
  job.resultPath = GetKeyValue(map, "result_path");
  if (job.id.empty() || job.desig.empty() || job.obsPath.empty() || job.resultPath.empty())
    return false;
  job.local = JobInt(map, "local") == 1 ? 1 : 0;
  job.scanDir = GetKeyValue(map, "scan_dir");
  job.fileDir = GetKeyValue(map, "file_dir");
  job.base = GetKeyValue(map, "base");
  VisitScanJobSettings(job.settings, [&map](const char* key, auto& value) {
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, int>)
      value = JobInt(map, key);
    else
      value = JobDouble(map, key);
  });
  ClampToScanRanges(job.settings);
  return true;
}

bool IsResultPathInJobFolder(const std::string& resultPath, const std::string& jobPath)
{
  namespace fs = std::filesystem;
  std::error_code ec1, ec2;
  const fs::path r = fs::absolute(fs::path(resultPath), ec1).lexically_normal();
  const fs::path j = fs::absolute(fs::path(jobPath), ec2).lexically_normal();
  if (ec1 || ec2 || r.filename().empty() || r.filename() == "." || r.filename() == "..")
    return false;
  return r.parent_path() == j.parent_path();
}

std::string FormatWorkerResult(const std::string& jobId, const NeocpScanRow& row)
{
  return "job=" + EscapeStateField(jobId) + "\r\n" + GetScanStateHeaderLine() + "\r\n" + FormatScanStateLine(row) +
         "\r\n";
}

bool ReadWorkerJobFile(const std::string& jobPath, WorkerJob& job)
{
  std::string text;
  if (!ReadUtf8File(jobPath, text))
    return false;
  std::vector<std::string> lines;
  SplitLines(text, lines);
  std::map<std::string, std::string> map;
  ParseKeyValueLines(lines, static_cast<int>(lines.size()), map);
  return ParseWorkerJob(map, job) && IsResultPathInJobFolder(job.resultPath, jobPath);
}

// The job's settings, row and files; the object is scanned on the host, and
// the row it leaves goes to the result file under the job's id.
bool RunWorkerJob(WorkerScanHost& host, const std::string& jobPath)
{
  TheApp().m_nNeocpScan = 0;
  FileLock inWork;
  inWork.TryLock(jobPath, true, false);
  WorkerJob job;
  if (!ReadWorkerJobFile(jobPath, job))
    return false;
  const NeocpScanSettings& s = job.settings;
  NeocpScanRow row;
  ResetScanRow(row, ScanRowReset::AllFields);
  row.desig = job.desig;
  row.source_path = job.obsPath;
  row.list_state = job.local ? kListLocalFile : kListOnNeocp;
  const std::string stem = ScanRowFileStem(&row, 0, job.base, job.scanDir, job.fileDir);
  host.BeginRun(s.m_nTimeLimit);
  if (BeginRowScan(row, s))
    ScanObject(s, {job.obsPath, stem}, row, host);
  else
    EndRowScan(row, host.ObjectSeconds(), s.m_nTimeLimit);
  host.EndRun();
  return WriteUtf8BomFileReplacing(job.resultPath, FormatWorkerResult(job.id, row)) == 1;
}
