#pragma once
// Whether organizer work may happen now. Asking a model about notes costs
// battery, heat and the user's attention, so the worker asks before a pass
// and the cycle between notes. The answer rests on a cached probe of the
// machine (mains power, processor heat, input idleness), on whether the main
// window is in front of the user, on running chat completions and on
// whether the user asked for a run:
//   1. a chat completion is running (foreground uses): no;
//   2. a run the user asked for: yes;
//   3. on mains power and cool, and either idle for 60 s or the main window
//      not in use: yes;
//   4. otherwise no.
// A reading the system cannot give counts as permissive (mains, cool, idle);
// a window query that fails counts as the window not in use.
#include <chrono>
#include <optional>
#include <string_view>

#include "base/clock.h"
#include "platform/machine_state.h"

namespace organizer {

class OrganizerHandle;

// The window label the gate watches.
inline constexpr std::string_view kMainWindowLabel = "main";
// Input idleness from this long on lets work proceed beside a focused window.
inline constexpr std::chrono::seconds kIdleAfter{60};
// A processor allowed less than this share of full speed counts as hot.
inline constexpr std::uint32_t kCoolSpeedLimitPercent = 80;
// Probe ages: the gate's own refresh and the worker's before a pass.
inline constexpr std::chrono::seconds kGateProbeAge{10};
inline constexpr std::chrono::seconds kWorkerProbeAge{60};

// The window questions of the application (the shell's desktop answers
// them); each query may fail (none).
class AppWindows {
 public:
  virtual ~AppWindows() = default;
  virtual bool window_exists(std::string_view label) = 0;
  virtual std::optional<bool> is_visible(std::string_view label) = 0;
  virtual std::optional<bool> is_focused(std::string_view label) = 0;
};

// The cached machine readings. Owned by the worker thread, which lends it to
// each refresh and decision; not for use by two threads at once.
class PowerProbe {
 public:
  explicit PowerProbe(platform::MachineState& machine = platform::system_machine_state(),
                      base::Clock& clock = base::real_clock())
      : machine_(&machine), clock_(&clock) {}

  // Probes again unless the last probe is younger than `max_age` (a clock
  // that reads earlier than the last probe also counts as fresh).
  void refresh(std::chrono::seconds max_age);

  std::optional<base::SteadyTime> probed_at;  // none until the first probe
  bool on_ac = true;
  bool cool = true;
  bool idle = true;

 private:
  platform::MachineState* machine_;
  base::Clock* clock_;
};

// The heat rule: hot past a trip point or below 80 % of full speed.
bool cool_from(const std::optional<platform::HeatReading>& heat);

// Visible and focused; any failed query or a missing window: not in use.
bool main_window_in_use(AppWindows& windows);

// The decision above. Refreshes the probe (10 s) and asks the windows every
// time, also when rule 1 or 2 decides.
bool should_work_now(PowerProbe& probe, AppWindows& windows, const OrganizerHandle& handle, bool forced);

}  // namespace organizer
