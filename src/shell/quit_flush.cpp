/*
 * Tracks one save attempt at a time: open() notes the windows asked, acknowledge() strikes them
 * off, and wait() blocks until none is left or the deadline passes. An opened attempt must be
 * waited for, since a window that never answers would otherwise keep it open and make later calls
 * to open() fail.
 */
#include "shell/quit_flush.h"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/unicode.h"

namespace shell {

std::string changes_not_saved(const std::optional<std::string>& first_failure) {
  return fmt::format("Velkin did not quit because some changes could not be saved{}. Your files remain open.",
                     first_failure ? fmt::format(" ({})", *first_failure) : std::string());
}

base::Result<std::uint64_t> QuitFlush::open(std::vector<std::string> windows) {
  std::lock_guard lock(mutex_);
  if (state_.pending > 0) return base::fail(std::string(kAnotherAttemptWaiting));
  std::uint64_t previous = state_.attempt;
  state_.attempt = (previous == 0 || previous == std::numeric_limits<std::uint64_t>::max()) ? 1 : previous + 1;
  state_.pending = windows.size();
  state_.unanswered = std::move(windows);
  state_.failed = false;
  state_.failures.clear();
  return state_.attempt;
}

void QuitFlush::acknowledge(std::string_view window, std::uint64_t attempt, bool ok,
                            const std::optional<std::string>& error) {
  {
    std::lock_guard lock(mutex_);
    if (attempt != state_.attempt || state_.pending == 0) return;
    auto asked = std::find(state_.unanswered.begin(), state_.unanswered.end(), window);
    if (asked == state_.unanswered.end()) return;
    state_.unanswered.erase(asked);
    --state_.pending;
    if (!ok) {
      // Set even without a usable text; the message then has no parentheses.
      state_.failed = true;
      if (error && !base::trim(*error).empty()) state_.failures.push_back(*error);
    }
  }
  answered_.notify_all();
}

base::Outcome<void> QuitFlush::wait(std::uint64_t attempt, base::Clock& clock, base::SteadyTime deadline) {
  // Compared by address: only the real clock object itself may sleep for the full time left.
  const bool real_time = &clock == &base::real_clock();
  std::unique_lock lock(mutex_);
  base::Outcome<void> result;
  for (;;) {
    // Checked first, because once the last answer is in, a new attempt can open before this waiter
    // wakes.
    if (state_.attempt != attempt) return base::fail(base::ErrorCode::superseded, std::string(kSuperseded));
    // Tested before the deadline, so complete answers count even when noticed late.
    if (state_.pending == 0) {
      if (state_.failed) {
        std::optional<std::string> first;
        if (!state_.failures.empty()) first = state_.failures.front();
        result = base::fail(changes_not_saved(first));
      }
      break;
    }
    base::SteadyTime now = clock.steady_now();
    if (now >= deadline) {
      result = base::fail(std::string(kWindowsDidNotFinish));
      break;
    }
    auto left = deadline - now;
    answered_.wait_for(lock, real_time ? left : std::min<std::chrono::nanoseconds>(left, kClockPoll));
  }
  // After a timeout this makes late answers ignored and lets the next attempt open.
  state_.pending = 0;
  state_.unanswered.clear();
  return result;
}

QuitFlush::Attempt QuitFlush::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

}  // namespace shell
