/*
 * Replaces clock_gettime and time() for the whole program. For the two monotonic clocks, a reading
 * is the real time, plus what earlier scopes gained, plus (factor - 1) times the real time since
 * the current scope began. For example, with factor 60 and a scope starting at 100 s, a reading at
 * 102 s gives 102 + 59 * 2 = 220 s. Ending the scope folds its gain into gainedNs, so the clock
 * never goes back. time() returns the seconds a ScopedWallClock set, else the real seconds.
 */
#include "tests/data/fast_clock.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace {

constexpr std::int64_t kNsPerSecond = 1000000000;

// One monotonic clock: the real time at the scope's start and what the
// earlier scopes added.
struct Scaled {
  std::atomic<std::int64_t> startNs{0};
  std::atomic<std::int64_t> gainedNs{0};
};
std::atomic<int> g_factor{1};
Scaled g_monotonic, g_raw;

std::int64_t RealNs(clockid_t id)
{
  timespec ts{};
  // The system call is used because clock_gettime in this program is the scaling override below.
  syscall(SYS_clock_gettime, id, &ts);
  return ts.tv_sec * kNsPerSecond + ts.tv_nsec;
}

Scaled* ScaledClock(clockid_t id)
{
  return id == CLOCK_MONOTONIC ? &g_monotonic : id == CLOCK_MONOTONIC_RAW ? &g_raw : nullptr;
}

} // namespace

ScopedFastClock::ScopedFastClock(int factor)
{
  g_monotonic.startNs = RealNs(CLOCK_MONOTONIC);
  g_raw.startNs = RealNs(CLOCK_MONOTONIC_RAW);
  g_factor = factor;
}

ScopedFastClock::~ScopedFastClock()
{
  // Resetting the factor to 1 stops further scaling. The gain this scope made up to now is then
  // kept in gainedNs.
  const int factor = g_factor.exchange(1);
  for (const clockid_t id : {CLOCK_MONOTONIC, CLOCK_MONOTONIC_RAW}) {
    Scaled& c = *ScaledClock(id);
    c.gainedNs += (factor - 1) * (RealNs(id) - c.startNs);
  }
}

// Defined in the program, this clock_gettime is the one the libraries linked
// or loaded into it call; other clocks are the system call's.
extern "C" int clock_gettime(clockid_t id, timespec* ts)
{
  if (syscall(SYS_clock_gettime, id, ts) != 0)
    return -1;
  Scaled* c = ScaledClock(id);
  if (!c)
    return 0;
  const int factor = g_factor.load();
  std::int64_t ns = ts->tv_sec * kNsPerSecond + ts->tv_nsec + c->gainedNs.load();
  if (factor > 1)
    ns += (factor - 1) * (ts->tv_sec * kNsPerSecond + ts->tv_nsec - c->startNs.load());
  ts->tv_sec = ns / kNsPerSecond;
  ts->tv_nsec = ns % kNsPerSecond;
  return 0;
}

namespace {

std::atomic<bool> g_wallSet{false};
std::atomic<long long> g_wallSeconds{0};

} // namespace

ScopedWallClock::ScopedWallClock(long long seconds)
{
  Set(seconds);
  g_wallSet = true;
}

ScopedWallClock::~ScopedWallClock()
{
  g_wallSet = false;
}

void ScopedWallClock::Set(long long seconds)
{
  g_wallSeconds = seconds;
}

extern "C" time_t time(time_t* out)
{
  time_t now = 0;
  if (g_wallSet.load()) {
    now = static_cast<time_t>(g_wallSeconds.load());
  } else {
    timespec ts{};
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &ts);
    now = ts.tv_sec;
  }
  if (out)
    *out = now;
  return now;
}
