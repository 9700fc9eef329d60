// When the organizer's worker wakes, with the instants of a fake clock.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "organizer/worker_wake.h"

namespace {

using namespace std::chrono_literals;
using organizer::Wake;
using organizer::WakeView;
using Kind = organizer::Wake::Kind;

TEST(WorkerWake, RulesInOrder) {
  const base::SteadyTime t0 = base::SteadyTime(std::chrono::hours(1000));
  struct Case {
    const char* what;
    WakeView view;
    std::chrono::seconds at;  // now = t0 + at
    Wake want;
  };
  // Trust off is decided first: a run request and a queued change are both present, yet the worker
  // sleeps.
  WakeView off;
  off.trust = organizer::TrustLevel::Off;
  off.run_once = true;
  off.newest_change = t0;
  // Both the hold and the back-off lie ahead of t0, so RunNow shows that a run request passes over
  // them.
  WakeView run;
  run.run_once = true;
  run.hold_until = t0 + 45s;
  run.backoff_until = t0 + 900s;
  // A retry is due 60 s after retry_from and binds even a run request: at 20 s there are 40 s
  // left.
  WakeView run_retry = run;
  run_retry.retry_from = t0;
  WakeView start;  // start-up: sweep requested with a 45-s hold
  start.sweep_requested_at = t0;
  start.hold_until = t0 + 45s;
  // With no hold, a sweep is due 3 s after it was requested. Where a hold is set the later instant
  // wins, hence 44 s left for the start-up view at 1 s.
  WakeView nudge;
  nudge.sweep_requested_at = t0;
  WakeView queued;
  queued.newest_change = t0;
  // The quiet period ends at 300 s but the back-off at 480 s; the later one counts, so 180 s
  // remain.
  WakeView queued_backoff = queued;
  queued_backoff.backoff_until = t0 + 480s;
  WakeView owed;
  owed.cycle_owed = true;
  WakeView owed_retry = owed;
  owed_retry.retry_from = t0;
  // The sweep is due at 290 + 3 = 293 s and the queue at 300 s, so at 291 s the wait is 2 s.
  WakeView both = queued;
  both.sweep_requested_at = t0 + 290s;
  const std::vector<Case> cases = {
      {"trust off sleeps, even with work", off, 0s, {Kind::Sleep, 0s}},
      {"nothing to do sleeps", WakeView{}, 0s, {Kind::Sleep, 0s}},
      {"run request ignores hold and back-off", run, 0s, {Kind::RunNow, 0s}},
      {"run request waits for a pending retry", run_retry, 20s, {Kind::Wait, 40s}},
      {"run request after the retry", run_retry, 60s, {Kind::RunNow, 0s}},
      {"first sweep waits for the hold", start, 1s, {Kind::Wait, 44s}},
      {"first sweep after the hold", start, 45s, {Kind::RunNow, 0s}},
      {"a nudge sweeps 3 s later", nudge, 1s, {Kind::Wait, 2s}},
      {"queued notes wait the quiet period", queued, 100s, {Kind::Wait, 200s}},
      {"quiet period over", queued, 300s, {Kind::RunNow, 0s}},
      {"back-off outlasts the quiet period", queued_backoff, 300s, {Kind::Wait, 180s}},
      {"an owed cycle runs at once", owed, 0s, {Kind::RunNow, 0s}},
      {"an owed cycle waits for the retry", owed_retry, 10s, {Kind::Wait, 50s}},
      {"the earlier of sweep and queue", both, 291s, {Kind::Wait, 2s}},
  };
  for (const auto& c : cases) EXPECT_EQ(organizer::decide_wake(t0 + c.at, c.view), c.want) << c.what;
}

TEST(WorkerWake, QuietPeriodComesFromTheSettings) {
  const base::SteadyTime t0 = base::SteadyTime(std::chrono::hours(1));
  WakeView view;
  view.newest_change = t0;
  view.quiet_period = 2500ms;
  // The wait keeps its milliseconds: 2500 ms less the 1 s already passed.
  EXPECT_EQ(organizer::decide_wake(t0 + 1s, view), (Wake{Kind::Wait, 1500ms}));
  // A change stamped after now (clocks read on other threads) is no negative wait.
  EXPECT_EQ(organizer::decide_wake(t0 - 1s, view), (Wake{Kind::Wait, 2500ms}));
}

// The step after 480 s would be 960 s and is cut to 900 s, where it then stays however often it is
// advanced.
TEST(WorkerWake, BackoffDoublesUpToFifteenMinutes) {
  std::vector<std::uint64_t> waits;
  std::uint64_t backoff = organizer::kFirstBackoffSecs;
  for (int i = 0; i < 8; ++i) {
    waits.push_back(backoff);
    backoff = organizer::next_backoff_secs(backoff);
  }
  EXPECT_EQ(waits, (std::vector<std::uint64_t>{30, 60, 120, 240, 480, 900, 900, 900}));
}

}  // namespace
