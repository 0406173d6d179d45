#pragma once
// Runs out of memory on purpose: the process's address space limited to
// what it maps now and some room more.
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>

// Limits the address space to the current mapping (VmSize) and roomMb more,
// the limit before in *old; false when the limit could not be set.
inline bool LimitAddressSpace(long roomMb, struct rlimit* old)
{
  long vmKb = 0;
  std::ifstream status("/proc/self/status");
  for (std::string l; std::getline(status, l);)
    if (l.compare(0, 7, "VmSize:") == 0)
      vmKb = std::atol(l.c_str() + 7);
  if (vmKb <= 0 || getrlimit(RLIMIT_AS, old) != 0)
    return false;
  struct rlimit tight = *old;
  tight.rlim_cur = static_cast<rlim_t>(vmKb) * 1024 + (static_cast<rlim_t>(roomMb) << 20);
  return setrlimit(RLIMIT_AS, &tight) == 0;
}
