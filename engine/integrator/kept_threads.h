#pragma once
// Threads kept from one parallel pass to the next. An improvement makes
// dozens of parallel passes of a few milliseconds, and starting and joining
// a pass's seven threads took about half a millisecond of each (7 % of
// Apophis's run on eight processors). A kept thread waits for its next task
// on a word of its own; the threads end with the process.
#include <functional>

struct KeptThread;

// Runs task on a kept thread, starting a new one when none is idle; null
// when the system refuses a new thread (the task does not run). The thread
// runs with the priority it had when it was started, whatever its last task
// set.
KeptThread* RunOnKeptThread(std::function<void()> task);

// Waits until the task given to thread has returned and makes the thread
// idle again; thread is not to be used after.
void AwaitKeptThread(KeptThread* thread);

// Threads kept, idle or busy (for the tests).
int KeptThreadCount();
