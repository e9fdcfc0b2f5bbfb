// The worker pool behind the selection's parallel loops: every index is
// handed out once, a stop ends the loop, a task's exception reaches the
// waiting thread, a pool without workers still runs its tasks, and tests
// choose the size of the process pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <vector>

#include "bsp/worker_pool.h"

TEST(WorkerPool, ParallelForVisitsEveryIndexOnceAndStops) {
  for (const size_t chunk : {size_t{1}, size_t{7}, size_t{1024}}) {
    std::vector<std::atomic<int>> seen(5000);
    parallelFor(seen.size(), 8, chunk, [&](size_t k) {
      seen[k].fetch_add(1);
      return true;
    });
    for (size_t k = 0; k < seen.size(); ++k) ASSERT_EQ(seen[k].load(), 1) << "chunk " << chunk;
  }
  // A stop: no index after the stopping chunk's end is visited by the
  // thread that stopped, and the loop returns (it does not hang).
  std::atomic<int> visited{0};
  parallelFor(100000, 2, 1, [&](size_t k) {
    visited.fetch_add(1);
    return k < 10;
  });
  EXPECT_LT(visited.load(), 100000);
}

TEST(WorkerPool, TaskExceptionReachesWaitAndPoolStaysUsable) {
  for (const unsigned workers : {0u, 1u, 3u}) {
    WorkerPool pool(workers);
    WorkerPool::Group group(pool);
    std::atomic<int> ran{0};
    group.run([&] { ran.fetch_add(1); });
    group.run([] { throw std::runtime_error("task failed"); });
    group.run([&] { ran.fetch_add(1); });
    EXPECT_THROW(group.wait(), std::runtime_error) << workers << " workers";
    EXPECT_EQ(ran.load(), 2) << workers << " workers";
    // The group and the pool can be used again.
    group.run([&] { ran.fetch_add(1); });
    group.wait();
    EXPECT_EQ(ran.load(), 3);
  }
}

// Tasks for idle time run only when no other task waits, and run at all:
// by a worker with nothing else to do, or by the thread that waits for
// them (also without workers). Tasks they start join their group.
TEST(WorkerPool, IdleTimeTasksYieldToOthersAndStillRun) {
  {
    WorkerPool pool(1);
    std::atomic<bool> started{false}, release{false};
    std::vector<char> order;
    std::mutex orderLock;
    auto note = [&](char c) {
      std::lock_guard<std::mutex> lock(orderLock);
      order.push_back(c);
    };
    WorkerPool::Group now(pool), later(pool, WorkerPool::Priority::WhenIdle);
    now.run([&] {  // keeps the only worker busy while the others are queued
      started = true;
      while (!release) std::this_thread::yield();
    });
    while (!started) std::this_thread::yield();
    later.run([&] { note('i'); });
    now.run([&] { note('n'); });
    release = true;
    // Only the worker runs tasks until both have run.
    for (bool done = false; !done; std::this_thread::yield()) {
      std::lock_guard<std::mutex> lock(orderLock);
      done = order.size() == 2;
    }
    now.wait();
    later.wait();
    EXPECT_EQ(order, (std::vector<char>{'n', 'i'})) << "the worker took the idle-time task first";
  }
  for (const unsigned workers : {0u, 1u}) {
    WorkerPool pool(workers);
    WorkerPool::Group later(pool, WorkerPool::Priority::WhenIdle);
    std::atomic<int> ran{0};
    later.run([&] {
      ran.fetch_add(1);
      later.run([&] { ran.fetch_add(1); });
    });
    later.wait();
    EXPECT_EQ(ran.load(), 2) << workers << " workers";
  }
}

// Tests set the size of the process pool: parallelFor then really runs on
// that many threads at once (every index waits until all have arrived),
// and the old size comes back.
TEST(WorkerPool, TestsSetTheProcessPoolSize) {
  const unsigned before = WorkerPool::instance().workers();
  for (const unsigned workers : {0u, 1u, 3u}) {
    WorkerPool::setInstanceWorkers(workers);
    ASSERT_EQ(WorkerPool::instance().workers(), workers);
    const size_t threads = workers + 1;
    std::atomic<size_t> arrived{0};
    std::atomic<bool> allMet{true};
    parallelFor(threads, static_cast<unsigned>(threads), 1, [&](size_t) {
      arrived.fetch_add(1);
      // A thread that does not exist would never arrive: give up after a
      // while rather than hang.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (arrived.load() < threads && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      if (arrived.load() < threads) allMet = false;
      return true;
    });
    EXPECT_TRUE(allMet.load()) << workers << " workers";
  }
  WorkerPool::setInstanceWorkers(before);
  EXPECT_EQ(WorkerPool::instance().workers(), before);
}
