/*
 * Keeps small pieces of window state, each behind its own mutex; an instant slot records when
 * something happened and answers whether that was recent.
 */
#include "shell/window_states.h"

#include <utility>

namespace shell {

bool is_recent(std::optional<base::SteadyTime> instant, base::SteadyTime now, std::chrono::nanoseconds window) {
  if (!instant) return false;
  // Another thread may stamp after now was read; such an instant counts as recent whatever the
  // window.
  if (*instant > now) return true;
  // The limit is exclusive: with a window of 500 ms, an age of exactly 500 ms is no longer recent.
  return now - *instant < window;
}

void InstantSlot::stamp() {
  base::SteadyTime now = clock_->steady_now();
  std::lock_guard lock(mutex_);
  instant_ = now;
}

std::optional<base::SteadyTime> InstantSlot::instant() const {
  std::lock_guard lock(mutex_);
  return instant_;
}

bool InstantSlot::recent(std::chrono::nanoseconds window) const {
  return is_recent(instant(), clock_->steady_now(), window);
}

// Reads and clears the instant under one lock, recent or not, so a stamp can answer true to one
// taker at most.
bool InstantSlot::take_recent(std::chrono::nanoseconds window) {
  std::optional<base::SteadyTime> taken;
  {
    std::lock_guard lock(mutex_);
    taken = std::exchange(instant_, std::nullopt);
  }
  return is_recent(taken, clock_->steady_now(), window);
}

bool HideOnBlur::enabled() const {
  std::lock_guard lock(mutex_);
  return enabled_;
}

void HideOnBlur::set(bool enabled) {
  std::lock_guard lock(mutex_);
  enabled_ = enabled;
}

CaptureReturn::Flags CaptureReturn::get() const {
  std::lock_guard lock(mutex_);
  return flags_;
}

void CaptureReturn::set(Flags flags) {
  std::lock_guard lock(mutex_);
  flags_ = flags;
}

}  // namespace shell
