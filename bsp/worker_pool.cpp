#include "bsp/worker_pool.h"

#include <algorithm>
#include <memory>

namespace {
std::unique_ptr<WorkerPool>& processPool() {
  static std::unique_ptr<WorkerPool> pool =
      std::make_unique<WorkerPool>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())) - 1);
  return pool;
}
}  // namespace

WorkerPool& WorkerPool::instance() { return *processPool(); }

void WorkerPool::setInstanceWorkers(unsigned workers) {
  std::unique_ptr<WorkerPool>& pool = processPool();
  if (pool->workers() == workers) return;
  pool.reset();
  pool = std::make_unique<WorkerPool>(workers);
}

WorkerPool::WorkerPool(unsigned workers) {
  for (unsigned t = 0; t < workers; ++t) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void WorkerPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty() || !idleQueue_.empty(); });
    if (!queue_.empty())
      runJob(lock, queue_, queue_.begin());
    else if (!idleQueue_.empty())
      runJob(lock, idleQueue_, idleQueue_.begin());
    else
      return;  // stopping, and nothing left to do
  }
}

void WorkerPool::runJob(std::unique_lock<std::mutex>& lock, std::deque<Job>& queue,
                        std::deque<Job>::iterator which) {
  Job job = std::move(*which);
  queue.erase(which);
  lock.unlock();
  std::exception_ptr error;
  try {
    job.task();
  } catch (...) {
    error = std::current_exception();
  }
  lock.lock();
  if (error && !job.group->error_) job.group->error_ = error;
  if (--job.group->pending_ == 0) done_.notify_all();
}

void WorkerPool::Group::run(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(pool_.mutex_);
    // Without workers the task waits for wait(), which runs it itself.
    (priority_ == Priority::Now ? pool_.queue_ : pool_.idleQueue_).push_back({std::move(task), this});
    ++pending_;
  }
  pool_.wake_.notify_one();
  // A thread waiting for this group runs its new task if no worker does.
  pool_.done_.notify_all();
}

void WorkerPool::Group::wait() {
  std::unique_lock<std::mutex> lock(pool_.mutex_);
  while (pending_ != 0) {
    // Rather than sleep, the waiting thread runs its group's queued tasks
    // itself: no task waits for a free worker forever. Only its own: a
    // task of another group could keep it long after its group is done.
    std::deque<Job>& queue = priority_ == Priority::Now ? pool_.queue_ : pool_.idleQueue_;
    const auto own =
        std::find_if(queue.begin(), queue.end(), [this](const Job& job) { return job.group == this; });
    if (own != queue.end())
      pool_.runJob(lock, queue, own);
    else
      pool_.done_.wait(lock);
  }
  if (error_) {
    std::exception_ptr error = error_;
    error_ = nullptr;
    lock.unlock();
    std::rethrow_exception(error);
  }
}

WorkerPool::Group::~Group() {
  try {
    wait();
  } catch (...) {
    // Only reached when the owner is already leaving by an exception.
  }
}
