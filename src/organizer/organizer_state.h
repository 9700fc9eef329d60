#pragma once
// The organizer's process-wide handle: what the rest of the application uses
// to wake the organizer's worker. Vault commands that changed what the
// organizer should look at (a note made secure, a journal entry added) ask
// for a sweep; the worker waits on the handle and runs the sweep when its own
// gates (trust level, idle time, power) allow.
//
// The handle is shared: the worker thread and the commands hold it at once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "base/clock.h"

namespace organizer {

class OrganizerHandle {
 public:
  explicit OrganizerHandle(base::Clock& clock = base::real_clock()) : clock_(&clock) {}

  // Records that a sweep was requested now (monotonic time) and wakes the
  // worker. Never fails.
  void nudge_sweep();

  // The time of the latest request, if one is still pending. The worker
  // takes it (and clears it) when it starts a sweep.
  std::optional<base::SteadyTime> take_sweep_request();
  // How many sweeps were requested since the handle was made.
  std::uint64_t sweep_requests() const;

  // Waits at most `timeout` for a sweep request; true when one is pending.
  bool wait_for_sweep_request(std::chrono::milliseconds timeout);

  // Chat requests in flight: each chat command adds one while it works, and
  // the organizer starts no work of its own while this is not 0.
  std::atomic<std::uint32_t> chats_in_flight{0};

 private:
  base::Clock* clock_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<base::SteadyTime> requested_;
  std::uint64_t requests_ = 0;
};

// The process-wide state object the commands receive as `organizer`.
struct OrganizerState {
  std::shared_ptr<OrganizerHandle> handle = std::make_shared<OrganizerHandle>();
};

}  // namespace organizer
