/*
 * Keeps a single sweep request and a running count under one mutex: a nudge stores the time and
 * wakes the waiters, waiting leaves the request in place, and taking it empties the slot.
 */
#include "organizer/organizer_state.h"

#include <utility>

namespace organizer {

void OrganizerHandle::nudge_sweep() {
  {
    std::lock_guard lock(mutex_);
    requested_ = clock_->steady_now();
    ++requests_;
  }
  wake_.notify_all();
}

std::optional<base::SteadyTime> OrganizerHandle::take_sweep_request() {
  std::lock_guard lock(mutex_);
  return std::exchange(requested_, std::nullopt);
}

std::uint64_t OrganizerHandle::sweep_requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool OrganizerHandle::wait_for_sweep_request(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return wake_.wait_for(lock, timeout, [&] { return requested_.has_value(); });
}

}  // namespace organizer
