#pragma once
// Removal, when the main frame closes, of operation logs that recorded no
// calculation: only loading observations writes no residual list. A log that
// a view of another instance still writes is left alone: the view holds a
// mark beside it while its log is on.
#include <string>
#include <string_view>

// The line the operation log writes when it records a calculation (24 bytes of UTF-8).
inline constexpr std::string_view kOpLogCalcMarker = "残差一覧(計算前):";
// Logs larger than this are kept unread.
inline constexpr size_t kOpLogScanBytes = 65536;
// The writer's mark beside a log: log path + this, a file the writer holds a
// shared lock on.
inline constexpr std::string_view kOpLogWriterSuffix = ".writer";

// True when the head of a log (its first kOpLogScanBytes at most) shows that
// it recorded no calculation.
bool IsUnusedOperationLog(std::string_view head);

// Deletes every "Tessarune_OpLog_*.txt" in dataDir (a folder ending in "/")
// that is not larger than kOpLogScanBytes, can be read, recorded no
// calculation and has no live writer in another process (this process is
// the one closing: its own writers end with it). Returns the number of logs
// deleted; unreadable files and failed deletions are left as they are. The
// marks that no writer holds any more go too.
int CleanUpOperationLogs(const std::string& dataDir);

// The mark of a view's log while the log is on: a shared lock on the log's
// mark file, so that another instance closing keeps the log. Released when
// the log is switched off or the view goes; a killed writer's lock goes with
// its process.
class OperationLogWriter {
public:
  OperationLogWriter() = default;
  ~OperationLogWriter() { Release(); }
  OperationLogWriter(const OperationLogWriter&) = delete;
  OperationLogWriter& operator=(const OperationLogWriter&) = delete;

  // Marks logPath as written by this process (false when no mark can be
  // made; the log is written all the same).
  bool Hold(const std::string& logPath);
  void Release();

private:
  int m_fd = -1;
  std::string m_strMark;
};
