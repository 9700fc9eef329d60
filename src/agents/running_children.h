#pragma once
// The agent-program children that runs have started, by the request id the
// caller chose, so that the front end can stop a run (`cancel_run`) and a
// watchdog can kill a child whose time is up.
//
// One entry per request id. An entry carries the run serial of the run that
// made it; a watchdog kills only while the entry under its id still carries
// its own serial, so a later run under the same id is never hit by an older
// run's watchdog. The lock is held only to insert, kill or remove an entry,
// never across pipe I/O, a wait for a child or a sleep. A child is reaped
// only after its entry has left the map, so no kill through the map can reach
// a process id that has been reused.
//
// The plain-process runner (run_registered.h), the Agent Client Protocol
// client and the Antigravity sign-in register their children here and draw
// their serials from the one process-wide counter.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/child_process.h"

namespace agents {

// One started child.
struct Running {
  int pid = 0;
  // The wait status once the child has been reaped; none while it is not
  // finished (only an unfinished child is ever killed).
  std::optional<int> exit_status;
  std::uint64_t serial = 0;
};

// Draws the next run serial from the process-wide counter: the first is 1,
// and none is ever drawn twice while the process lives. Lock-free.
std::uint64_t draw_run_serial();

// The running-children map. Shared through a RunningChildrenHandle, so that
// a watchdog keeps it alive after the command that started the run returned.
class RunningChildren {
 public:
  // `processes` does the killing; the real system calls unless a test gives
  // a fake.
  explicit RunningChildren(std::shared_ptr<platform::ChildProcesses> processes = {});

  platform::ChildProcesses& processes() const { return *processes_; }

  // Stores `child` under `request_id`. An entry already there belongs to an
  // earlier run under the same id: its child, when not finished, is killed
  // now (else it would run on with no watchdog and no way to cancel it); that
  // earlier run then finds another serial, reaps its own child and reports
  // failure.
  void insert(const std::string& request_id, Running child);

  // Kills the child under `request_id` when there is one, it is not
  // finished and — when `serial` is given — it carries that serial. The entry
  // stays. Answers whether a kill was sent.
  bool kill(std::string_view request_id, std::optional<std::uint64_t> serial = std::nullopt);

  // Removes and answers the entry under `request_id` when it carries
  // `serial`; otherwise leaves the map alone and answers none.
  std::optional<Running> take(std::string_view request_id, std::uint64_t serial);

  // Records the wait status of the entry carrying `serial` (for runs that
  // reap while registered); a finished entry is never killed.
  void mark_finished(std::string_view request_id, std::uint64_t serial, int wait_status);

  // The entry under `request_id`, for tests and diagnostics.
  std::optional<Running> find(std::string_view request_id) const;

 private:
  std::shared_ptr<platform::ChildProcesses> processes_;
  mutable std::mutex mutex_;
  std::map<std::string, Running, std::less<>> children_;
};

using RunningChildrenHandle = std::shared_ptr<RunningChildren>;

// The process-wide state of agent runs: the running-children map, created
// once when the application is built and looked up by the commands.
class ProviderState {
 public:
  explicit ProviderState(RunningChildrenHandle running = std::make_shared<RunningChildren>())
      : running_(std::move(running)) {}
  const RunningChildrenHandle& running() const { return running_; }

 private:
  RunningChildrenHandle running_;
};

// Starts the detached watchdog of one run: it sleeps the whole `timeout`
// (resuming after a signal; never woken early), then kills the child under
// `request_id` when that entry still carries `serial` and is not finished,
// and ends. It holds `running` while it sleeps.
void start_watchdog(RunningChildrenHandle running, std::string request_id, std::uint64_t serial,
                    std::chrono::nanoseconds timeout);

// The body of `cli_cancel`: kills the unfinished child under `request_id`;
// an id without an entry, or a finished one, is no error and changes nothing.
void cancel_run(RunningChildren& running, std::string_view request_id);

}  // namespace agents
