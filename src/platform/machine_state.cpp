/*
 * Answers questions about power, heat and idle time by running each probe through a DeadlineGate
 * of its own, with a limit on the wait. An empty result means unknown.
 */
#include "platform/machine_state.h"

#include "platform/deadline_call.h"
#include "platform/idle_probe.h"
#include "platform/power_probe.h"

namespace platform {

namespace {

// The running system's readers, each within kMachineReadingLimit.
class SystemMachineState final : public MachineState {
 public:
  std::optional<bool> on_mains_power() override {
    return power_gate_.call<bool>(kMachineReadingLimit, [] { return read_mains_power(real_sys_tree()); });
  }

  std::optional<HeatReading> heat() override {
    return heat_gate_.call<HeatReading>(kMachineReadingLimit, [] { return read_heat(real_sys_tree()); });
  }

  std::optional<std::chrono::milliseconds> input_idle_time() override {
    // The X reading wins when there is one; logind is asked otherwise.
    if (auto x = x_gate_.call<std::chrono::milliseconds>(kMachineReadingLimit, [] { return x_idle_time(); })) {
      return x;
    }
    // The probe gets 2000 ms for itself and the gate allows 4000 ms, so the probe's own limit can
    // run out first.
    return logind_gate_.call<std::chrono::milliseconds>(kMachineReadingLimit + kMachineReadingLimit,
                                                       [] { return logind_idle_time(kMachineReadingLimit); });
  }

 private:
  DeadlineGate power_gate_;
  DeadlineGate heat_gate_;
  DeadlineGate x_gate_;
  DeadlineGate logind_gate_;
};

}  // namespace

MachineState& system_machine_state() {
  static SystemMachineState state;
  return state;
}

}  // namespace platform
