/*
 * Keeps a growing pool of worker threads, each running one task per request and then waiting for
 * the next. A thread's word goes idle, task given, task done, then idle again, and each store
 * wakes its waiters. RunOnKeptThread takes a free thread, starting one when none is free, and
 * hands it the task. AwaitKeptThread waits for done, resets the word and returns the thread to the
 * pool. Destroying the pool sets every word to end and joins.
 */
#include "engine/integrator/kept_threads.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/threads.h"

namespace {

enum : int { kIdle = 0, kTaskGiven = 1, kTaskDone = 2, kEnd = 3 };
// Waits are bounded, and both loops read the word again after each wake or timeout.
constexpr int kIdleWaitMs = 10000;
constexpr int kAwaitWaitMs = 100;

int LoadWord(int& word)
{
  return std::atomic_ref<int>(word).load(std::memory_order_acquire);
}

void StoreWord(int& word, int value)
{
  std::atomic_ref<int>(word).store(value, std::memory_order_release);
  WakeAllOnWord(&word);
}

} // namespace

struct KeptThread {
  int word = kIdle;              // one of the states above, read and written atomically
  bool taken = false;            // given to a caller (guarded by the pool's mutex)
  std::function<void()> task;    // written before kTaskGiven, cleared before kTaskDone
  std::thread thread;

  void Loop()
  {
    const int priority = ThreadPriority();
    for (;;) {
      const int w = LoadWord(word);
      if (w == kEnd)
        return;
      if (w != kTaskGiven) {
        WaitOnWord(&word, w, kIdleWaitMs);
        continue;
      }
      // The task is cleared before kTaskDone is stored, so the next RunOnKeptThread can write a
      // new task without touching this one. The release store also lets the awaiting thread see
      // the task's effects.
      task();
      task = nullptr;
      SetThreadPriority(priority);
      StoreWord(word, kTaskDone);
    }
  }
};

namespace {

class KeptThreads {
public:
  ~KeptThreads()
  {
    for (auto& t : threads_) {
      StoreWord(t->word, kEnd);
      if (t->thread.joinable())
        t->thread.join();
    }
  }

  KeptThread* Take()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& t : threads_)
      if (!t->taken) {
        t->taken = true;
        return t.get();
      }
    auto t = std::make_unique<KeptThread>();
    try {
      KeptThread* raw = t.get();
      t->thread = std::thread([raw] { raw->Loop(); });
    } catch (const std::system_error&) {
      // When the thread cannot start, the record is freed with t and is never marked taken.
      return nullptr;
    }
    t->taken = true;
    threads_.push_back(std::move(t));
    return threads_.back().get();
  }

  void Give(KeptThread* t)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    t->taken = false;
  }

  int Count()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(threads_.size());
  }

private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<KeptThread>> threads_;
};

KeptThreads& Pool()
{
  static KeptThreads pool;
  return pool;
}

} // namespace

KeptThread* RunOnKeptThread(std::function<void()> task)
{
  KeptThread* t = Pool().Take();
  if (!t)
    return nullptr;
  t->task = std::move(task);
  StoreWord(t->word, kTaskGiven);
  return t;
}

void AwaitKeptThread(KeptThread* thread)
{
  for (int w = LoadWord(thread->word); w != kTaskDone; w = LoadWord(thread->word))
    WaitOnWord(&thread->word, w, kAwaitWaitMs);
  // The word must be idle before Give; once given back, another caller may store kTaskGiven into
  // it.
  std::atomic_ref<int>(thread->word).store(kIdle, std::memory_order_release);
  Pool().Give(thread);
}

int KeptThreadCount()
{
  return Pool().Count();
}
