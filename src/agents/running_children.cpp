/*
 * Each map method looks up the request id and acts within one hold of the mutex, so a kill, a
 * replacement and a removal cannot interleave. A run draws a serial, inserts its entry, starts the
 * watchdog with the same serial and finally takes the entry out. A watchdog that wakes after that
 * finds no match and does nothing.
 */
#include "agents/running_children.h"

#include <atomic>
#include <thread>

namespace agents {

// Relaxed order is enough: the atomic add alone makes the numbers unique, and no other data is
// published through the counter.
std::uint64_t draw_run_serial() {
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

// Without an argument, the aliasing constructor with an empty owner makes a pointer to the
// process-wide object that never deletes it.
RunningChildren::RunningChildren(std::shared_ptr<platform::ChildProcesses> processes)
    : processes_(processes ? std::move(processes)
                           : std::shared_ptr<platform::ChildProcesses>(std::shared_ptr<void>(),
                                                                       &platform::real_child_processes())) {}

void RunningChildren::insert(const std::string& request_id, Running child) {
  std::lock_guard lock(mutex_);
  auto it = children_.find(request_id);
  if (it != children_.end()) {
    // A finished child's process id may already belong to another process, so it is not signalled.
    if (!it->second.exit_status) processes_->kill(it->second.pid);
    it->second = child;
    return;
  }
  children_.emplace(request_id, child);
}

bool RunningChildren::kill(std::string_view request_id, std::optional<std::uint64_t> serial) {
  std::lock_guard lock(mutex_);
  auto it = children_.find(request_id);
  if (it == children_.end() || it->second.exit_status) return false;
  // Without a serial, as in cancel_run, whichever run holds the id now is hit.
  if (serial && it->second.serial != *serial) return false;
  processes_->kill(it->second.pid);
  return true;
}

std::optional<Running> RunningChildren::take(std::string_view request_id, std::uint64_t serial) {
  std::lock_guard lock(mutex_);
  auto it = children_.find(request_id);
  // If run 7 was replaced by run 8, take with 7 answers none and leaves the entry of 8 for its own
  // run.
  if (it == children_.end() || it->second.serial != serial) return std::nullopt;
  Running child = it->second;
  children_.erase(it);
  return child;
}

void RunningChildren::mark_finished(std::string_view request_id, std::uint64_t serial, int wait_status) {
  std::lock_guard lock(mutex_);
  auto it = children_.find(request_id);
  if (it != children_.end() && it->second.serial == serial) it->second.exit_status = wait_status;
}

std::optional<Running> RunningChildren::find(std::string_view request_id) const {
  std::lock_guard lock(mutex_);
  auto it = children_.find(request_id);
  if (it == children_.end()) return std::nullopt;
  return it->second;
}

void start_watchdog(RunningChildrenHandle running, std::string request_id, std::uint64_t serial,
                    std::chrono::nanoseconds timeout) {
  // The detached thread outlives the caller, so it captures its own copies and its own share of
  // the map.
  std::thread([running = std::move(running), request_id = std::move(request_id), serial, timeout]() mutable {
    // sleep_for resumes after a signal with the time that is left.
    std::this_thread::sleep_for(timeout);
    running->kill(request_id, serial);
    running.reset();
  }).detach();
}

void cancel_run(RunningChildren& running, std::string_view request_id) { running.kill(request_id); }

}  // namespace agents
