#pragma once
// What the parallel integration needs of the operating system's threads:
// the processors this process may run on, the CPU time of the calling
// thread, a priority raise, a spin-wait hint, and waits on a 32-bit word
// with a time limit (futex), woken all at once; and the steady clock read
// at the kernel's tick, for loops that look at it at every step.
#include <chrono>

// Processors this process may run on (its affinity mask; at least 1).
int AvailableProcessors();

// Threads of the whole system running or ready to run at this moment, the
// calling thread included (the kernel's count in /proc/loadavg); -1 when
// unknown.
int RunnableThreads();

// CPU seconds (user + system) the calling thread has used; -1 when unknown.
double ThreadCpuSeconds();

// Raises the calling thread's priority above normal where the system allows;
// false when it refused (the thread keeps its priority).
bool RaiseThreadPriority();
// The calling thread's priority (its nice value), and setting it back to
// one read before: a kept thread drops the raise its last task made.
int ThreadPriority();
void SetThreadPriority(int priority);

// The processor's pause hint inside a spin loop.
void SpinPause();

// Sleeps while *word still holds expected, at most timeoutMs; it may return
// early (a wake, a signal, or the word already changed). word must be read
// and written only atomically (std::atomic_ref) by every thread.
void WaitOnWord(const int* word, int expected, int timeoutMs);
// Wakes every thread sleeping in WaitOnWord on this word.
void WakeAllOnWord(const int* word);

// The steady clock's timeline (CLOCK_MONOTONIC) at the kernel's tick, a few
// milliseconds behind at most: a few nanoseconds a read where the precise
// one takes some 25.
std::chrono::steady_clock::time_point CoarseSteadyNow();
