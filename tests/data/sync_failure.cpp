#include "tests/data/sync_failure.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> g_failing{0};

} // namespace

ScopedSyncFailure::ScopedSyncFailure()
{
  ++g_failing;
}

ScopedSyncFailure::~ScopedSyncFailure()
{
  --g_failing;
}

// Defined in the program, this fsync is the one the libraries linked into it
// call; otherwise it is the system call itself.
extern "C" int fsync(int fd)
{
  if (g_failing.load() > 0) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}
