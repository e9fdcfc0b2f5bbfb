// The worker pool behind the selection's parallel loops: every index is
// handed out once, a stop ends the loop, a task's exception reaches the
// waiting thread, and a pool without workers still runs its tasks.
#include <gtest/gtest.h>

#include <atomic>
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
