/*
 * Runs queued jobs on detached threads that are started on demand and end when idle for too long.
 * One mutex guards the queue, both counters and the stop flag, and a worker releases it while
 * running a job. Nothing can join a detached thread, so the destructor waits for threads_ to reach
 * zero.
 */
#include "commands/blocking_pool.h"

#include <thread>

namespace commands {

BlockingPool::BlockingPool(Options options) : options_(options) {
  if (options_.max_threads == 0) options_.max_threads = 1;
}

BlockingPool::~BlockingPool() {
  std::deque<std::function<void()>> dropped;
  std::unique_lock lock(mutex_);
  stopping_ = true;
  dropped.swap(jobs_);
  wake_.notify_all();
  all_gone_.wait(lock, [this] { return threads_ == 0; });
  lock.unlock();
  // `dropped` goes here, outside the lock: a job's captures may do work when
  // destroyed.
}

bool BlockingPool::submit(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  jobs_.push_back(std::move(job));
  // A notified thread counts as idle until it retakes the lock, so idle_ is held against the whole
  // queue: with one idle thread and two waiting jobs, another thread is started.
  if (idle_ >= jobs_.size() || threads_ >= options_.max_threads) {
    wake_.notify_one();
    return true;
  }
  try {
    std::thread(&BlockingPool::work, this).detach();
    // The new thread blocks on mutex_ until submit returns, so it cannot lower the count before it
    // is raised here.
    ++threads_;
  } catch (const std::system_error&) {
    // No thread could be started: the job waits for a running one.
    if (threads_ == 0) {
      jobs_.pop_back();
      return false;
    }
    wake_.notify_one();
  }
  return true;
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

void BlockingPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (jobs_.empty() && !stopping_) {
      ++idle_;
      bool woken = wake_.wait_for(lock, options_.keep_alive, [this] { return !jobs_.empty() || stopping_; });
      --idle_;
      if (!woken) break;
    }
    if (stopping_ || jobs_.empty()) break;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
    }
    // Captures are destroyed before the lock is retaken; one whose destructor calls submit() would
    // otherwise deadlock.
    job = nullptr;
    lock.lock();
  }
  --threads_;
  if (threads_ == 0) all_gone_.notify_all();
}

BlockingPool& shared_blocking_pool() {
  static BlockingPool* pool = new BlockingPool();
  return *pool;
}

}  // namespace commands
