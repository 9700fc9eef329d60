/*
 * Decides whether organizer work may run by combining cached machine readings with fresh window
 * answers and the handle's count of foreground uses.
 */
#include "organizer/work_gate.h"

#include "organizer/organizer_handle.h"

namespace organizer {

void PowerProbe::refresh(std::chrono::seconds max_age) {
  if (probed_at) {
    const base::SteadyTime now = clock_->steady_now();
    if (now < *probed_at || now - *probed_at < max_age) return;
  }
  on_ac = machine_->on_mains_power().value_or(true);
  cool = cool_from(machine_->heat());
  auto idle_time = machine_->input_idle_time();
  idle = !idle_time || *idle_time >= kIdleAfter;
  // Stamped after the readings, so the time spent probing does not count towards their age.
  probed_at = clock_->steady_now();
}

bool cool_from(const std::optional<platform::HeatReading>& heat) {
  if (!heat) return true;
  if (heat->past_trip_point) return false;
  // A limit of 80 is cool and 79 is hot.
  return !heat->speed_limit_percent || *heat->speed_limit_percent >= kCoolSpeedLimitPercent;
}

bool main_window_in_use(AppWindows& windows) {
  if (!windows.window_exists(kMainWindowLabel)) return false;
  if (!windows.is_visible(kMainWindowLabel).value_or(false)) return false;
  return windows.is_focused(kMainWindowLabel).value_or(false);
}

bool should_work_now(PowerProbe& probe, AppWindows& windows, const OrganizerHandle& handle, bool forced) {
  probe.refresh(kGateProbeAge);
  const bool in_use = main_window_in_use(windows);
  // Tested before forced, so even a requested run yields to a foreground use.
  if (handle.inner().foreground_uses.load(std::memory_order_acquire) != 0) return false;
  if (forced) return true;
  // After 20 s without input, work on mains power and a cool machine still needs the main window
  // not in use.
  return probe.on_ac && probe.cool && (probe.idle || !in_use);
}

}  // namespace organizer
