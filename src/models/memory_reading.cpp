/*
 * Condenses two kernel reports into one reading of total memory, free share and pressure. The
 * parsers find a line by its leading word and return nothing when the figure is absent or
 * malformed. The memory figures come first, since without them the reading stays unmeasured
 * whatever the pressure report says; that report can then only raise the level from normal.
 */
#include "models/memory_reading.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/unicode.h"
#include "models/text_lines.h"

namespace models::compute {

namespace {

// The kB figure of the meminfo line "Name:   12345 kB".
std::optional<double> meminfo_kb(std::string_view text, std::string_view name) {
  for (std::string_view line : models::compute::text_lines(text)) {
    // The colon must follow the name directly, so a longer key with the same beginning does not
    // match; the size test keeps that index within the line.
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':') continue;
    std::string_view rest = base::trim(line.substr(name.size() + 1));
    double value = 0;
    // Parsing stops at the space before the unit, which is not checked.
    auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc() || !std::isfinite(value) || value < 0) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// avg10 of the PSI line starting with `kind` ("some" or "full").
std::optional<double> psi_avg10(std::string_view text, std::string_view kind) {
  for (std::string_view line : models::compute::text_lines(text)) {
    if (!line.starts_with(kind) || line.size() <= kind.size() || line[kind.size()] != ' ') continue;
    std::size_t at = line.find("avg10=");
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view number = line.substr(at + 6);
    double value = 0;
    auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace

MemoryReading memory_from_texts(const std::optional<std::string>& meminfo,
                                const std::optional<std::string>& pressure) {
  MemoryReading reading;
  if (!meminfo) return reading;
  auto total_kb = meminfo_kb(*meminfo, "MemTotal");
  auto available_kb = meminfo_kb(*meminfo, "MemAvailable");
  // Both figures are needed, and a zero total would make the division below meaningless.
  if (!total_kb || !available_kb || *total_kb <= 0) return reading;
  reading.total_mb = *total_kb / 1024.0;
  // With 16384000 kB in total and 4096000 available this gives 25 percent of 16000 MB.
  reading.free_percent = std::clamp(*available_kb / *total_kb * 100.0, 0.0, 100.0);
  reading.pressure = Pressure::Normal;
  if (pressure) {
    auto full = psi_avg10(*pressure, "full");
    auto some = psi_avg10(*pressure, "some");
    // Critical is tested first, so it wins when both thresholds are reached. A missing figure
    // cannot raise the level.
    if (full && *full >= kCriticalFullAvg10) {
      reading.pressure = Pressure::Critical;
    } else if (some && *some >= kWarnSomeAvg10) {
      reading.pressure = Pressure::Warn;
    }
  }
  return reading;
}

MemoryReading read_memory(const models::SystemTextReader& texts) {
  auto meminfo = texts("/proc/meminfo");
  auto pressure = texts("/proc/pressure/memory");
  return memory_from_texts(meminfo, pressure);
}

}  // namespace models::compute
