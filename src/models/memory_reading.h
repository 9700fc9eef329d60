#pragma once
// One look at this machine's memory, for the compute queue's admission rule.
//
// Total and free memory come from /proc/meminfo (MemTotal, MemAvailable);
// the pressure from the kernel's pressure-stall report /proc/pressure/memory:
// "full" stalls over the last 10 s at or above kCriticalFullAvg10 percent are
// critical, "some" stalls at or above kWarnSomeAvg10 percent are warn. A
// machine without that report (older kernels, PSI switched off) counts as
// normal pressure; a meminfo that cannot be read or parsed leaves the
// reading unmeasured, and the queue then runs one request at a time.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "models/system_texts.h"

namespace models::compute {

inline constexpr double kWarnSomeAvg10 = 10.0;
inline constexpr double kCriticalFullAvg10 = 10.0;

enum class Pressure { Normal, Warn, Critical, Unmeasured };

struct MemoryReading {
  double total_mb = 0;      // physical memory in bytes / 1,048,576
  double free_percent = 0;  // 0..100
  Pressure pressure = Pressure::Unmeasured;  // when unmeasured the numbers mean nothing
};

using MemoryReader = std::function<MemoryReading()>;

// The reading of the two report texts (none for a file that could not be read).
MemoryReading memory_from_texts(const std::optional<std::string>& meminfo,
                                const std::optional<std::string>& pressure);

// Reads both files through `texts`. Never fails.
MemoryReading read_memory(const models::SystemTextReader& texts = models::real_system_texts());

}  // namespace models::compute
