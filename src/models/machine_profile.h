#pragma once
// What this machine offers on-device models, for the front end's advice on
// which models suit it: the processor, its core count, the physical memory
// and the free space of the volume that holds the local model store. Read
// from /proc/cpuinfo and /proc/meminfo (through a SystemTextReader) and
// statvfs of the store root (through a FreeSpaceProbe).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_fwd.h"
#include "base/result.h"
#include "models/system_texts.h"

namespace models {

inline constexpr std::string_view kNoMemorySize = "couldn't read this Mac's memory size";
// The chip when /proc/cpuinfo names none.
inline constexpr std::string_view kUnknownChip = "Unknown processor";

struct MachineProfile {
  std::string chip;
  double ram_gb = 0;           // physical memory in bytes / 2^30
  std::uint32_t cpu_cores = 0;  // 0 when unknown
  double free_disk_gb = 0;     // available 1024-byte blocks / 1,000,000; 0 when unknown
};

// {"chip", "ramGb", "cpuCores", "freeDiskGb"}.
base::OrderedJson to_json(const MachineProfile& profile);

// Bytes available to this user on the volume of a path; none when unknown
// (a path that does not exist).
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::filesystem::path&)>;
FreeSpaceProbe real_free_space();

// The chip: the first "model name" of the cpuinfo text, else its
// "Hardware", else kUnknownChip. Cores: the number of "processor" entries.
std::string chip_from_cpuinfo(std::string_view cpuinfo);
std::uint32_t cores_from_cpuinfo(std::string_view cpuinfo);

// The profile; the only failure is kNoMemorySize (MemTotal unreadable).
base::Result<MachineProfile> system_profile_blocking(const SystemTextReader& texts = real_system_texts(),
                                                     const FreeSpaceProbe& free_space = real_free_space());

}  // namespace models
