#pragma once
// The save handshake's record: before the application quits, restarts or
// replaces the vault under the windows, every app window is asked to save
// and answers once; this record tracks the current attempt (see
// save_handshake.h for the handshake itself). A process-wide state object.
//
// Invariants: attempt ids are never 0 once an attempt was made; an attempt is
// open exactly while `pending` is above 0, and at most one is open at a time.
// `pending` is the number of labels in `unanswered`: each window asked counts
// once, so a window that answers twice cannot stand in for one that has not
// answered, and a window that was not asked cannot answer at all.
//
// Thread-safe: one lock guards the record, held only for short updates and
// released while a caller waits for answers.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/result.h"

namespace shell {

class QuitFlush {
 public:
  struct Attempt {
    // The non-blank error texts of the current attempt, in arrival order.
    std::vector<std::string> failures;
    // The current (or last) attempt's id; 0 only before the first.
    std::uint64_t attempt = 0;
    // Windows of the current attempt that have not answered yet.
    std::size_t pending = 0;
    // Their labels, in the order they were asked.
    std::vector<std::string> unanswered;
    // Some window of the current attempt could not save.
    bool failed = false;
  };

  QuitFlush() = default;
  // As if the last attempt had the id `last_attempt` (tests of the id's
  // wrap-around).
  explicit QuitFlush(std::uint64_t last_attempt) { state_.attempt = last_attempt; }

  // Opens an attempt that waits for one answer from each of `windows` (not
  // empty; labels distinct) and answers its id: the previous id plus one,
  // or 1 after 0 or the largest 64-bit value. Fails with
  // kAnotherAttemptWaiting, changing nothing, while an attempt is open.
  base::Result<std::uint64_t> open(std::vector<std::string> windows);

  // Counts `window`'s answer to `attempt`: only when that attempt is the
  // current one, still open, and `window` was asked and has not answered
  // yet; anything else is ignored. `ok` false marks the attempt failed and
  // keeps `error` (untrimmed) when something other than white space is in
  // it; an error that comes with `ok` true is dropped. Wakes the waiter.
  void acknowledge(std::string_view window, std::uint64_t attempt, bool ok, const std::optional<std::string>& error);

  // Waits until `attempt` has every answer or `deadline` (on `clock`'s
  // monotonic time) has passed, then closes it (pending 0) and answers
  // success, kChangesNotSaved (with the first failure text) or
  // kWindowsDidNotFinish. When a newer attempt replaced this one meanwhile,
  // answers kSuperseded (ErrorCode::superseded; every other failure is
  // ErrorCode::failed) and leaves the record to the newer attempt. A clock
  // other than the real one is read again at least every kClockPoll, so a
  // test that advances it is noticed without waking the waiter.
  base::Outcome<void> wait(std::uint64_t attempt, base::Clock& clock, base::SteadyTime deadline);

  Attempt snapshot() const;

  static constexpr std::chrono::milliseconds kClockPoll{50};

 private:
  mutable std::mutex mutex_;
  std::condition_variable answered_;
  Attempt state_;
};

inline constexpr std::string_view kAnotherAttemptWaiting = "another quit or restart is already waiting for saves";
inline constexpr std::string_view kSuperseded = "save handshake was superseded";
inline constexpr std::string_view kWindowsDidNotFinish =
    "Velkin did not quit because one or more windows did not finish saving. Your files remain open; try Save "
    "again or resolve the shown error.";

// "Velkin did not quit because some changes could not be saved{}. Your
// files remain open." with " (<first failure>)" in place of the braces when
// there is a failure text, nothing otherwise.
std::string changes_not_saved(const std::optional<std::string>& first_failure);

}  // namespace shell
