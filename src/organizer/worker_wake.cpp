/*
 * Computes the worker's next wake purely from the instants passed in. Each source of work yields a
 * remaining time, clamped at zero, and the smallest one decides between running and waiting.
 */
#include "organizer/worker_wake.h"

#include <algorithm>

namespace organizer {

namespace {

using std::chrono::nanoseconds;

// a − b, or zero when b is later.
nanoseconds after(base::SteadyTime a, base::SteadyTime b) {
  return a > b ? std::chrono::duration_cast<nanoseconds>(a - b) : nanoseconds(0);
}

nanoseconds minus(nanoseconds a, nanoseconds b) { return a > b ? a - b : nanoseconds(0); }

}  // namespace

Wake decide_wake(base::SteadyTime now, const WakeView& view) {
  if (view.trust == TrustLevel::Off) return {Wake::Kind::Sleep, nanoseconds(0)};
  std::optional<nanoseconds> retry_left;
  // A retry mark set 20 s ago leaves 40 s.
  if (view.retry_from) retry_left = minus(kRetryAfter, after(now, *view.retry_from));
  // A run request returns from this branch, so the sweep hold, quiet period and back-off do not
  // delay it.
  if (view.run_once) {
    if (!retry_left || *retry_left == nanoseconds(0)) return {Wake::Kind::RunNow, nanoseconds(0)};
    return {Wake::Kind::Wait, *retry_left};
  }
  std::optional<nanoseconds> best;
  auto consider = [&](nanoseconds candidate) { best = best ? std::min(*best, candidate) : candidate; };
  if (view.sweep_requested_at) {
    nanoseconds hold_left = view.hold_until ? after(*view.hold_until, now) : nanoseconds(0);
    // Both delays must pass, hence the larger: a request 1 s old with 10 s of hold left waits 10
    // s, not 2. A pending retry does not hold back the sweep.
    consider(std::max(minus(kSweepDelay, after(now, *view.sweep_requested_at)), hold_left));
  }
  if (view.newest_change || view.cycle_owed) {
    nanoseconds quiet_left = view.newest_change ? minus(view.quiet_period, after(now, *view.newest_change))
                                                : nanoseconds(0);
    nanoseconds backoff_left = view.backoff_until ? after(*view.backoff_until, now) : nanoseconds(0);
    consider(std::max({quiet_left, backoff_left, retry_left.value_or(nanoseconds(0))}));
  }
  if (!best) return {Wake::Kind::Sleep, nanoseconds(0)};
  if (*best == nanoseconds(0)) return {Wake::Kind::RunNow, nanoseconds(0)};
  return {Wake::Kind::Wait, *best};
}

std::uint64_t next_backoff_secs(std::uint64_t backoff_secs) {
  // Capping before doubling sets the ceiling at 900 and keeps the product from overflowing: 480 is
  // cut to 450, then doubled.
  return 2 * std::min(backoff_secs, kBackoffDoublingCap);
}

}  // namespace organizer
