#pragma once
// The pool of threads on which asynchronous commands do their blocking work
// (file-system walks, searches, agent runs, waiting for the save handshake).
// A job takes a thread of its own for as long as it runs: the pool starts a
// thread whenever no idle one is there, up to `max_threads`, and lets a
// thread go after `keep_alive` without work. Beyond the cap, jobs wait in
// arrival order. So a few long jobs (a streamed chat, a model download)
// never hold up a quick one such as a search.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace commands {

class BlockingPool {
 public:
  struct Options {
    std::size_t max_threads = 64;
    std::chrono::milliseconds keep_alive{10'000};
  };

  BlockingPool() : BlockingPool(Options{}) {}
  explicit BlockingPool(Options options);
  // Jobs not yet started are dropped; running ones are waited for.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues one job; false when the pool is shutting down. An exception that
  // escapes a job is swallowed (callers catch their own).
  bool submit(std::function<void()> job);

  std::size_t thread_count() const;

 private:
  void work();

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable all_gone_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The pool of this process, created on first use. It is never destroyed, so
// work still running when the process exits is abandoned, not waited for.
BlockingPool& shared_blocking_pool();

}  // namespace commands
