// A few threads kept for the whole run, for the tree building's parallel
// loops. Starting a thread and joining it costs tens of microseconds, and a
// build on a large scene starts a parallel loop at hundreds of nodes.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  // The pool of this process: one worker less than the machine has
  // hardware threads (the caller works too), at most seven.
  static WorkerPool& instance();
  // Replaces the pool of this process by one of `workers` workers (the old
  // one's workers are joined first), so that tests can run the parallel
  // paths on any machine. Only while no build runs and no tree with an
  // unfinished build is left: work prepared ahead holds the pool.
  static void setInstanceWorkers(unsigned workers);

  explicit WorkerPool(unsigned workers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

  // How urgent a group's tasks are: Now, or WhenIdle, taken by a worker
  // only when no other task waits (work ahead of need, for otherwise idle
  // time). A waiting group runs its own tasks either way.
  enum class Priority { Now, WhenIdle };

  // Tasks started together and waited for together. A task's exception is
  // kept and rethrown by wait(); the destructor waits too (and drops it),
  // so nothing a task refers to goes away under it.
  class Group {
   public:
    explicit Group(WorkerPool& pool, Priority priority = Priority::Now)
        : pool_(pool), priority_(priority) {}
    ~Group();
    Group(const Group&) = delete;
    Group& operator=(const Group&) = delete;
    void run(std::function<void()> task);
    void wait();

   private:
    friend class WorkerPool;
    WorkerPool& pool_;
    const Priority priority_;
    size_t pending_ = 0;  // guarded by the pool's mutex
    std::exception_ptr error_;
  };

 private:
  struct Job {
    std::function<void()> task;
    Group* group;
  };
  void work();
  // Runs a job taken from `queue` (with the lock held on entry and on
  // return).
  void runJob(std::unique_lock<std::mutex>& lock, std::deque<Job>& queue, std::deque<Job>::iterator which);

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<Job> queue_;      // Priority::Now
  std::deque<Job> idleQueue_;  // Priority::WhenIdle
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Runs body(k) for k in [0, count) on `threads` threads (the caller's
// among them), handing out chunks of indices; `body` returns false to stop
// every thread early.
template <class Body>
void parallelFor(size_t count, unsigned threads, size_t chunk, Body body) {
  // Each on a cache line of its own: `next` is written at every chunk,
  // and would slow down every read of a neighbour.
  struct alignas(64) {
    std::atomic<size_t> value{0};
  } next;
  struct alignas(64) {
    std::atomic<bool> value{false};
  } stop;
  auto worker = [&] {
    for (size_t begin; !stop.value.load(std::memory_order_relaxed) &&
                       (begin = next.value.fetch_add(chunk)) < count;) {
      const size_t end = std::min(count, begin + chunk);
      for (size_t k = begin; k < end; ++k)
        if (!body(k)) {
          stop.value.store(true, std::memory_order_relaxed);
          return;
        }
    }
  };
  WorkerPool& pool = WorkerPool::instance();
  WorkerPool::Group group(pool);
  for (unsigned t = 1; t < threads && t <= pool.workers(); ++t) group.run(worker);
  worker();
  group.wait();
}
