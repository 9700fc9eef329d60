#pragma once
// What the machine is doing, for background work that should not cost the
// user battery, heat or attention: whether it runs on mains power, whether
// the processor is held back for heat, and how long since the last keyboard
// or mouse input. Each reading may be unknown (none); callers pick their own
// permissive value for that.
//
// The system's readers (power_probe.h, idle_probe.h) each run within a time
// limit: a power-supply driver that blocks on a read, a stuck display server
// or a bus that does not answer yields "unknown" after the limit instead of
// holding the caller. Tests use platform/machine_state_fake.h.
#include <chrono>
#include <cstdint>
#include <optional>

namespace platform {

// The processor's heat state.
struct HeatReading {
  // The share of full speed the processor is allowed now, 0 to 100, from the
  // processor's cooling devices; none when the system reports none.
  std::optional<std::uint32_t> speed_limit_percent;
  // Some thermal zone is at or above a passive or hot trip point.
  bool past_trip_point = false;
  bool operator==(const HeatReading&) const = default;
};

class MachineState {
 public:
  virtual ~MachineState() = default;
  // True on mains power (or with no battery at all), false when a system
  // battery is discharging; none when the power supplies cannot be read.
  virtual std::optional<bool> on_mains_power() = 0;
  // None when the thermal readings cannot be listed at all.
  virtual std::optional<HeatReading> heat() = 0;
  // Time since the last keyboard or mouse input; none when no source knows.
  virtual std::optional<std::chrono::milliseconds> input_idle_time() = 0;
};

// How long each system reading may take before it counts as unknown.
inline constexpr std::chrono::milliseconds kMachineReadingLimit{2000};

// The process's readers of the running system (one shared instance).
MachineState& system_machine_state();

}  // namespace platform
