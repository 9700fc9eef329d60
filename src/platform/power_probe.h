#pragma once
// Mains power and processor heat from the kernel's device classes:
// /sys/class/power_supply (each supply's `type`, `online`, `scope`,
// `status`) and /sys/class/thermal (cooling devices' `type`, `cur_state`,
// `max_state`; thermal zones' `mode`, `temp` and trip points). The files are
// read through SysTree so tests hand in a tree of texts.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/machine_state.h"

namespace platform {

// A read-only view of a tree of small text files.
struct SysTree {
  // The names in a folder (links followed); none when it cannot be listed.
  std::function<std::optional<std::vector<std::string>>(const std::filesystem::path&)> list;
  // A file's text; none when it cannot be read.
  std::function<std::optional<std::string>(const std::filesystem::path&)> read;
};

// The real /sys (files read up to 4 KiB).
SysTree real_sys_tree();

inline constexpr const char* kPowerSupplyDir = "/sys/class/power_supply";
inline constexpr const char* kThermalDir = "/sys/class/thermal";

// Mains power: a supply of type "Mains" or "USB" that is online gives true;
// otherwise a system battery (scope not "Device", present) whose status is
// "Discharging" gives false; otherwise true (a machine without a battery).
// None when the folder cannot be listed.
std::optional<bool> read_mains_power(const SysTree& tree, const std::filesystem::path& dir = kPowerSupplyDir);

// Heat: the lowest speed share allowed by the processor's cooling devices
// (type "Processor" or beginning "cpufreq": (max - cur) * 100 / max), and
// whether an enabled zone's `temp` reached a "passive" or "hot" trip point.
// None when the folder cannot be listed.
std::optional<HeatReading> read_heat(const SysTree& tree, const std::filesystem::path& dir = kThermalDir);

}  // namespace platform
