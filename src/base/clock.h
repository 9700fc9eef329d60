#pragma once
// Wall and monotonic time behind one seam, so waits measured in seconds
// (lock staleness, suppression windows, retries) are tested without sleeping.
#include <chrono>
#include <mutex>

namespace base {

using WallTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual WallTime wall_now() = 0;
  virtual SteadyTime steady_now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

// The process's real clock.
Clock& real_clock();

// A clock for tests: time stands still until advanced; sleeping advances it.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(WallTime wall = WallTime(std::chrono::seconds(1'800'000'000)))
      : wall_(wall), steady_(SteadyTime(std::chrono::hours(1000))) {}
  WallTime wall_now() override {
    std::lock_guard lock(mutex_);
    return wall_;
  }
  SteadyTime steady_now() override {
    std::lock_guard lock(mutex_);
    return steady_;
  }
  void sleep_for(std::chrono::nanoseconds duration) override { advance(duration); }
  void advance(std::chrono::nanoseconds duration) {
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(duration);
    steady_ += std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
  }
  void set_wall(WallTime wall) {
    std::lock_guard lock(mutex_);
    wall_ = wall;
  }

 private:
  std::mutex mutex_;
  WallTime wall_;
  SteadyTime steady_;
};

}  // namespace base
