#pragma once
// When the organizer's worker wakes: the arithmetic over the instants the
// worker and its handle keep (a sweep request, the start-up hold, the newest
// queued change, the offline back-off, the retry after a refusal), kept apart
// from the thread so that it is tested with a fake clock.
#include <chrono>
#include <cstdint>
#include <optional>

#include "base/clock.h"
#include "organizer/trust_level.h"

namespace organizer {

inline constexpr std::chrono::seconds kSweepDelay{3};
inline constexpr std::chrono::seconds kStartHold{45};
inline constexpr std::chrono::seconds kRetryAfter{60};
inline constexpr std::uint64_t kFirstBackoffSecs = 30;
inline constexpr std::uint64_t kBackoffDoublingCap = 450;

// What one decision looks at, read under the worker's locks.
struct WakeView {
  TrustLevel trust = TrustLevel::Organize;
  bool run_once = false;
  std::optional<base::SteadyTime> sweep_requested_at;
  std::optional<base::SteadyTime> hold_until;
  // The newest change among the queued notes; none when nothing is queued.
  std::optional<base::SteadyTime> newest_change;
  bool cycle_owed = false;
  std::chrono::nanoseconds quiet_period{std::chrono::seconds(300)};
  std::optional<base::SteadyTime> backoff_until;
  std::optional<base::SteadyTime> retry_from;
};

struct Wake {
  enum class Kind {
    RunNow,  // run one pass now
    Wait,    // wait `wait`, or until woken, then decide again
    Sleep,   // wait until woken
  };
  Kind kind = Kind::Sleep;
  std::chrono::nanoseconds wait{0};
  bool operator==(const Wake&) const = default;
};

// The first rule that applies: trust "off" sleeps; a run request runs unless
// a 60-s retry is still pending; otherwise the earliest of the sweep's time
// (3 s after the request, not before the hold ends) and the queue's time
// (the quiet period after the newest change, not before the back-off or the
// retry end) — running when it is now, sleeping when there is neither.
Wake decide_wake(base::SteadyTime now, const WakeView& view);

// The back-off after another offline cycle: 30, 60, 120, 240, 480, 900, 900 …
std::uint64_t next_backoff_secs(std::uint64_t backoff_secs);

}  // namespace organizer
