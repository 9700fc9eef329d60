#pragma once
// Stopping a long-running child process that the application supervises
// (the daily brief's scheduler) in an orderly way: a termination request to
// its whole process group, about two seconds of grace, then a forced kill of
// the child itself. Used when the application exits, when the active vault
// is replaced while it runs, and by the supervisor itself.
#include <atomic>
#include <chrono>
#include <optional>

#include "base/poison_mutex.h"
#include "platform/beneath.h"

namespace shell {

// A supervised child as the application holds it. The child leads a process
// group of its own, so the termination request reaches what it started too.
struct SupervisedChild {
  int pid = 0;
  // Its wait status, once collected.
  std::optional<int> status;
  // The application's ends of its standard input, output and error pipes;
  // each may be absent.
  platform::files::UniqueFd stdin_pipe;
  platform::files::UniqueFd stdout_pipe;
  platform::files::UniqueFd stderr_pipe;
};

// The record a supervisor shares with stop_child_process: the stop flag,
// which the supervisor checks before it starts or restarts the child, and
// the child slot (empty, or the child it started).
struct SupervisorInner {
  std::atomic<bool> stop{false};
  base::PoisonMutex<std::optional<SupervisedChild>> child{"supervised child lock poisoned"};
};

// The system calls stop_child_process makes; tests use a fake.
class ChildProcessControl {
 public:
  virtual ~ChildProcessControl() = default;
  // SIGTERM to the process group `pid`; the result is ignored.
  virtual void terminate_group(int pid) = 0;
  // Without blocking: the child's wait status when it has exited (and is
  // collected now); none while it runs or when the question fails.
  virtual std::optional<int> try_collect(int pid) = 0;
  // SIGKILL to the child itself; the result is ignored.
  virtual void kill(int pid) = 0;
  // Blocks until the child has exited (retrying when a signal interrupts the
  // wait); its wait status, none when the wait fails.
  virtual std::optional<int> collect(int pid) = 0;
  // Sleeps the whole duration, resuming after a signal.
  virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// kill(2) and waitpid(2); a pid below 2 is never signalled (its negative
// would name this process's own group or every process).
ChildProcessControl& real_child_process_control();

inline constexpr int kChildStopPolls = 20;
inline constexpr std::chrono::milliseconds kChildStopPollInterval{100};

// Sets the stop flag, then, holding the child slot's lock for the whole
// stop: does nothing more when the lock is poisoned or the slot is empty.
// Otherwise sends the termination request to the child's group unless its
// status was collected already, then polls up to kChildStopPolls times
// (the first at once, then after each kChildStopPollInterval sleep) for its
// exit. A child still running after the last sleep gets SIGKILL, its
// standard input is closed and it is waited for. Finally every pipe still
// open is closed and the slot emptied. Reports nothing; any thread.
void stop_child_process(SupervisorInner& inner, ChildProcessControl& control = real_child_process_control());

}  // namespace shell
