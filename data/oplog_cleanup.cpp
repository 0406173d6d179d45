#include "data/oplog_cleanup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

bool IsUnusedOperationLog(std::string_view head)
{
  if (head.size() < kOpLogCalcMarker.size())
    return true;
  return head.find(kOpLogCalcMarker) == std::string_view::npos;
}

namespace {

using FileId = std::pair<dev_t, ino_t>;

// The marks this process holds: its own views' logs, whose writers end when
// this process closes.
std::mutex g_ownMarksMutex;
std::multiset<FileId> g_ownMarks;

bool IsOwnMark(const FileId& id)
{
  std::lock_guard<std::mutex> lock(g_ownMarksMutex);
  return g_ownMarks.count(id) > 0;
}

bool EndsWith(const std::string& name, std::string_view end)
{
  return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

bool IsOperationLogName(const std::string& name)
{
  static constexpr std::string_view kPrefix = "Tessarune_OpLog_";
  static constexpr std::string_view kSuffix = ".txt";
  return name.size() >= kPrefix.size() + kSuffix.size() && name.compare(0, kPrefix.size(), kPrefix) == 0 &&
         EndsWith(name, kSuffix);
}

// The mark of a log whose writer is gone (or is this process), taken
// exclusively so that no writer takes it up while the log goes: fd -1 when
// there is no mark, or when it is this process's own. False while a writer
// of another process holds it.
bool TakeGoneWritersMark(const std::string& mark, int& fd)
{
  fd = open(mark.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0)
    return true;
  struct stat st;
  const bool own = fstat(fd, &st) == 0 && IsOwnMark({st.st_dev, st.st_ino});
  close(fd);
  fd = -1;
  return own;
}

// Deletes the log when its writer is gone, and a mark nobody holds with it.
bool DeleteIfWriterGone(const std::filesystem::path& log)
{
  const std::string mark = log.string() + std::string(kOpLogWriterSuffix);
  int fd = -1;
  if (!TakeGoneWritersMark(mark, fd))
    return false;
  std::error_code ec;
  const bool deleted = std::filesystem::remove(log, ec);
  if (fd >= 0) {
    unlink(mark.c_str());
    close(fd);
  }
  return deleted;
}

// A mark left by a writer that was killed, or whose log is gone.
void RemoveStaleMark(const std::string& mark)
{
  const int fd = open(mark.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0)
    unlink(mark.c_str());
  close(fd);
}

} // namespace

int CleanUpOperationLogs(const std::string& dataDir)
{
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(dataDir, ec);
  if (ec)
    return 0;

  std::vector<fs::path> doomed;
  std::vector<std::string> marks;
  std::string head(kOpLogScanBytes, '\0');
  for (const fs::directory_entry& entry : it) {
    const std::string name = entry.path().filename().string();
    if (EndsWith(name, kOpLogWriterSuffix) && IsOperationLogName(name.substr(0, name.size() - kOpLogWriterSuffix.size())))
      marks.push_back(entry.path().string());
    if (!IsOperationLogName(name) || entry.is_directory(ec))
      continue;
    const auto size = entry.file_size(ec);
    if (ec || size > kOpLogScanBytes)
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    if (!in)
      continue;
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    const auto got = static_cast<size_t>(in.gcount());
    if (IsUnusedOperationLog(std::string_view(head.data(), got)))
      doomed.push_back(entry.path());
  }

  int deleted = 0;
  for (const fs::path& p : doomed)
    if (DeleteIfWriterGone(p))
      ++deleted;
  for (const std::string& mark : marks)
    RemoveStaleMark(mark);
  return deleted;
}

bool OperationLogWriter::Hold(const std::string& logPath)
{
  Release();
  const std::string mark = logPath + std::string(kOpLogWriterSuffix);
  // A clean-up holds a mark exclusively for the moment it deletes the log
  // and the mark: the mark taken up is the one at the name afterwards.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = open(mark.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
      return false;
    struct stat held, named;
    if (flock(fd, LOCK_SH | LOCK_NB) == 0 && fstat(fd, &held) == 0 && stat(mark.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      m_fd = fd;
      m_strMark = mark;
      std::lock_guard<std::mutex> lock(g_ownMarksMutex);
      g_ownMarks.insert({held.st_dev, held.st_ino});
      return true;
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void OperationLogWriter::Release()
{
  if (m_fd < 0)
    return;
  struct stat st;
  if (fstat(m_fd, &st) == 0) {
    std::lock_guard<std::mutex> lock(g_ownMarksMutex);
    const auto it = g_ownMarks.find({st.st_dev, st.st_ino});
    if (it != g_ownMarks.end())
      g_ownMarks.erase(it);
  }
  // The mark goes unless a writer of the same log in another instance holds
  // it too (two logs switched on within one second share a name).
  if (flock(m_fd, LOCK_EX | LOCK_NB) == 0)
    unlink(m_strMark.c_str());
  close(m_fd);
  m_fd = -1;
  m_strMark.clear();
}
