// The threads the parallel passes keep between them: a task runs on an idle
// kept thread before a new one is started, tasks at once each get a thread
// of their own, and a priority raise of one task does not carry over to the
// next task on the same thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "engine/integrator/kept_threads.h"
#include "platform/threads.h"

namespace {

std::thread::id RunAndAwait(void (*body)(std::thread::id*, int*), int* value = nullptr)
{
  std::thread::id id;
  KeptThread* t = RunOnKeptThread([&] { body(&id, value); });
  EXPECT_NE(t, nullptr);
  if (t)
    AwaitKeptThread(t);
  return id;
}

TEST(KeptThreads, IdleThreadsAreReusedAndBusyOnesAddedTo)
{
  auto recordId = [](std::thread::id* id, int*) { *id = std::this_thread::get_id(); };
  const std::thread::id first = RunAndAwait(recordId);
  EXPECT_NE(first, std::this_thread::get_id());
  const int kept = KeptThreadCount();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(RunAndAwait(recordId), first) << "an idle kept thread was passed over";
  EXPECT_EQ(KeptThreadCount(), kept);

  // Three tasks that wait for one another: each needs a thread of its own.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::atomic<int> started{0};
    std::thread::id ids[3];
    std::vector<KeptThread*> threads;
    for (auto& id : ids)
      threads.push_back(RunOnKeptThread([&started, &id] {
        id = std::this_thread::get_id();
        started.fetch_add(1);
        while (started.load() < 3)
          std::this_thread::yield();
      }));
    for (KeptThread* t : threads) {
      ASSERT_NE(t, nullptr);
      AwaitKeptThread(t);
    }
    EXPECT_EQ(std::set<std::thread::id>(std::begin(ids), std::end(ids)).size(), 3u);
    EXPECT_EQ(KeptThreadCount(), std::max(kept, 3)) << "threads were started while kept ones were idle";
  }
}

TEST(KeptThreads, PriorityRaiseEndsWithItsTask)
{
  int before = 0, raised = 0, after = 0;
  std::thread::id raisedOn, afterOn;
  bool refused = false;
  KeptThread* t = RunOnKeptThread([&] {
    raisedOn = std::this_thread::get_id();
    before = ThreadPriority();
    refused = !RaiseThreadPriority();
    raised = ThreadPriority();
  });
  ASSERT_NE(t, nullptr);
  AwaitKeptThread(t);
  if (refused)
    GTEST_SKIP() << "this system refuses a raised priority";
  EXPECT_LT(raised, before);
  t = RunOnKeptThread([&] {
    afterOn = std::this_thread::get_id();
    after = ThreadPriority();
  });
  ASSERT_NE(t, nullptr);
  AwaitKeptThread(t);
  ASSERT_EQ(afterOn, raisedOn) << "the second task went to another thread";
  EXPECT_EQ(after, before);
}

} // namespace
