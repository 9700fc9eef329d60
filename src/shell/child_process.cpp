/*
 * Ends a supervised child process in steps, from a polite request to a forced kill, through a
 * control object that wraps the system calls. The stop flag goes up first, then the slot's lock is
 * held until the child is collected and its pipes are closed.
 */
#include "shell/child_process.h"

#include <thread>

#include "platform/child_process.h"

namespace shell {
namespace {

class RealChildProcessControl final : public ChildProcessControl {
 public:
  void terminate_group(int pid) override { platform::terminate_group(pid); }
  std::optional<int> try_collect(int pid) override {
    // To waitpid, 0 and -1 mean a whole set of children, so such a pid would collect some other
    // child's status.
    if (pid <= 1) return std::nullopt;
    return platform::real_child_processes().try_wait(pid);
  }
  void kill(int pid) override { platform::kill_process(pid); }
  std::optional<int> collect(int pid) override {
    if (pid <= 1) return std::nullopt;
    return platform::real_child_processes().wait(pid);
  }
  void sleep(std::chrono::milliseconds duration) override {
    // sleep_for resumes after a signal for the time left.
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace

ChildProcessControl& real_child_process_control() {
  static RealChildProcessControl control;
  return control;
}

void stop_child_process(SupervisorInner& inner, ChildProcessControl& control) {
  inner.stop.store(true, std::memory_order_release);
  auto guard = inner.child.lock();
  if (!guard) return;
  std::optional<SupervisedChild>& slot = **guard;
  if (!slot) return;
  SupervisedChild& child = *slot;

  // A collected pid may already belong to another process, so it gets no signal.
  if (!child.status) control.terminate_group(child.pid);
  // 20 polls with 100 ms after each give about two seconds.
  for (int poll = 0; poll < kChildStopPolls && !child.status; ++poll) {
    if (auto status = control.try_collect(child.pid)) {
      child.status = status;
      break;
    }
    control.sleep(kChildStopPollInterval);
  }
  if (!child.status) {
    control.kill(child.pid);
    child.stdin_pipe = platform::files::UniqueFd();
    child.status = control.collect(child.pid);
  }
  slot.reset();  // closes the pipes still open
}

}  // namespace shell
