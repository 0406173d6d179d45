/*
 * Wraps the Linux calls the parallel integration needs. The affinity mask and /proc/loadavg count
 * processors and runnable threads, and the per-thread CPU clock gives CPU seconds. setpriority on
 * the kernel thread id changes one thread's nice value. WaitOnWord and WakeAllOnWord are a private
 * futex pair on the same int, used only between threads of this process. A caller keeps
 * ThreadPriority's value before RaiseThreadPriority, so that SetThreadPriority can hand it back
 * later.
 */
#include "platform/threads.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <thread>

int AvailableProcessors()
{
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n >= 1)
      return n;
  }
  // Used when the affinity mask cannot be read; hardware_concurrency may return 0, so the result
  // is held at 1 or more.
  const unsigned n = std::thread::hardware_concurrency();
  return n < 1 ? 1 : static_cast<int>(n);
}

int RunnableThreads()
{
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (!f)
    return -1;
  int runnable = -1;
  // The fourth field of /proc/loadavg is "running/total". The three %*f skip the load averages,
  // and %d reads the number before the slash.
  if (std::fscanf(f, "%*f %*f %*f %d/", &runnable) != 1)
    runnable = -1;
  std::fclose(f);
  return runnable;
}

double ThreadCpuSeconds()
{
  timespec ts{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0)
    return -1.0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

namespace {

// On Linux a thread id addresses that thread alone.
id_t OwnThreadId()
{
  return static_cast<id_t>(syscall(SYS_gettid));
}

} // namespace

bool RaiseThreadPriority()
{
  // A nice value below the current one needs CAP_SYS_NICE, so ordinary
  // users keep theirs.
  errno = 0;
  // getpriority may return -1 as a valid nice value, so only errno, cleared just before, tells a
  // failure.
  const int current = ThreadPriority();
  if (errno != 0)
    return false;
  // A lower nice value means higher priority, e.g. 0 becomes -1.
  return setpriority(PRIO_PROCESS, OwnThreadId(), current - 1) == 0;
}

int ThreadPriority()
{
  return getpriority(PRIO_PROCESS, OwnThreadId());
}

void SetThreadPriority(int priority)
{
  setpriority(PRIO_PROCESS, OwnThreadId(), priority);
}

void SpinPause()
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

void WaitOnWord(const int* word, int expected, int timeoutMs)
{
  timespec limit{};
  limit.tv_sec = timeoutMs / 1000;
  // The time limit is relative, e.g. 2500 ms gives 2 s and 500000000 ns.
  limit.tv_nsec = static_cast<long>(timeoutMs % 1000) * 1000000L;
  syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, &limit, nullptr, 0);
}

void WakeAllOnWord(const int* word)
{
  // INT_MAX as the count wakes every waiter at once.
  syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

std::chrono::steady_clock::time_point CoarseSteadyNow()
{
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::steady_clock::time_point(std::chrono::seconds(now.tv_sec) +
                                               std::chrono::nanoseconds(now.tv_nsec));
}
