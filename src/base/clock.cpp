/*
 * Passes wall time, monotonic time and sleeping straight to the standard library, through one
 * stateless object made on first use and shared by all callers.
 */
#include "base/clock.h"

#include <thread>

namespace base {
namespace {

class RealClock final : public Clock {
 public:
  WallTime wall_now() override { return std::chrono::system_clock::now(); }
  SteadyTime steady_now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

}  // namespace base
