#pragma once
// A MachineState whose readings the test sets, counting how often each was
// asked.
#include "platform/machine_state.h"

namespace platform {

class FakeMachineState final : public MachineState {
 public:
  std::optional<bool> mains = true;
  std::optional<HeatReading> heat_reading = HeatReading{};
  std::optional<std::chrono::milliseconds> idle_time;
  int readings = 0;  // calls of any of the three

  std::optional<bool> on_mains_power() override {
    ++readings;
    return mains;
  }
  std::optional<HeatReading> heat() override {
    ++readings;
    return heat_reading;
  }
  std::optional<std::chrono::milliseconds> input_idle_time() override {
    ++readings;
    return idle_time;
  }
};

}  // namespace platform
