#include "tests/data/sync_failure.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> g_failing{0};
std::string g_part;  // set and read on the test's own thread

bool PathHolds(int fd, const std::string& part)
{
  if (part.empty())
    return true;
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), path, sizeof path);
  return n > 0 && std::string(path, static_cast<size_t>(n)).find(part) != std::string::npos;
}

} // namespace

ScopedSyncFailure::ScopedSyncFailure(std::string part)
{
  g_part = std::move(part);
  ++g_failing;
}

ScopedSyncFailure::~ScopedSyncFailure()
{
  --g_failing;
  g_part.clear();
}

// Defined in the program, this fsync is the one the libraries linked into it
// call; otherwise it is the system call itself.
extern "C" int fsync(int fd)
{
  if (g_failing.load() > 0 && PathHolds(fd, g_part)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}
