/*
 * Builds a hardware summary from two proc texts and a free-space probe. One line splitter feeds
 * trimmed keys and values to a callback, which returns false to stop early; the memory, chip and
 * core readers all rest on it. Memory size is the one required figure, so it is read first and its
 * absence ends the work; the rest fall back to a placeholder name or zero.
 */
#include "models/machine_profile.h"

#include <charconv>
#include <limits>

#include "base/json.h"
#include "base/unicode.h"
#include "models/text_lines.h"
#include "models/model_store.h"
#include "platform/free_space.h"

namespace models {

namespace {

// Calls `visit(key, value)` for every "key : value" line, both trimmed.
template <class Visit>
void each_field(std::string_view text, Visit&& visit) {
  for (std::string_view line : models::compute::text_lines(text)) {
    // Splits at the first colon, so a value may contain further colons.
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (!visit(base::trim(line.substr(0, colon)), base::trim(line.substr(colon + 1)))) return;
  }
}

// An unsigned decimal with an optional leading "+"; anything else fails.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number parser stops quietly at the first non-digit, so the end check is what rejects text
  // such as "12x".
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> mem_total_bytes(std::string_view meminfo) {
  std::optional<std::uint64_t> bytes;
  each_field(meminfo, [&](std::string_view key, std::string_view value) {
    if (key != "MemTotal") return true;
    // The first MemTotal line decides, even when it is malformed: the search stops there and no
    // size is returned.
    if (!value.ends_with(" kB")) return false;
    auto kb = parse_unsigned(base::trim(value.substr(0, value.size() - 3)));
    // The bound keeps the multiplication from wrapping. A value of "16384000 kB" gives
    // 16,777,216,000 bytes, which the profile reports as 15.625.
    if (kb && *kb <= std::numeric_limits<std::uint64_t>::max() / 1024) bytes = *kb * 1024;
    return false;
  });
  return bytes;
}

}  // namespace

base::OrderedJson to_json(const MachineProfile& profile) {
  base::OrderedJson out;
  out["chip"] = profile.chip;
  out["ramGb"] = profile.ram_gb;
  out["cpuCores"] = profile.cpu_cores;
  out["freeDiskGb"] = profile.free_disk_gb;
  return out;
}

FreeSpaceProbe real_free_space() {
  return [](const std::filesystem::path& path) -> std::optional<std::uint64_t> {
    auto space = platform::files::free_space_at(path);
    if (!space) return std::nullopt;
    return space->bytes;
  };
}

std::string chip_from_cpuinfo(std::string_view cpuinfo) {
  std::string model;
  std::string hardware;
  each_field(cpuinfo, [&](std::string_view key, std::string_view value) {
    // Blank values are passed over, so a later processor entry can still supply the name.
    if (key == "model name" && model.empty() && !value.empty()) model = value;
    if (key == "Hardware" && hardware.empty() && !value.empty()) hardware = value;
    return true;
  });
  if (!model.empty()) return model;
  if (!hardware.empty()) return hardware;
  return std::string(kUnknownChip);
}

std::uint32_t cores_from_cpuinfo(std::string_view cpuinfo) {
  std::uint32_t cores = 0;
  each_field(cpuinfo, [&](std::string_view key, std::string_view) {
    // The match is exact and case-sensitive, so a key spelled "Processor" is not counted.
    if (key == "processor") ++cores;
    return true;
  });
  return cores;
}

base::Result<MachineProfile> system_profile_blocking(const SystemTextReader& texts,
                                                     const FreeSpaceProbe& free_space) {
  auto meminfo = texts("/proc/meminfo");
  auto bytes = meminfo ? mem_total_bytes(*meminfo) : std::nullopt;
  if (!bytes) return base::fail(std::string(kNoMemorySize));
  MachineProfile profile;
  profile.ram_gb = static_cast<double>(*bytes) / 1073741824.0;
  auto cpuinfo = texts("/proc/cpuinfo");
  profile.chip = cpuinfo ? chip_from_cpuinfo(*cpuinfo) : std::string(kUnknownChip);
  profile.cpu_cores = cpuinfo ? cores_from_cpuinfo(*cpuinfo) : 0;
  if (auto root = ai_root()) {
    if (auto available = free_space(*root)) {
      // The integer division drops a partial block before the conversion: 500,000,000,000 bytes
      // are 488,281,250 blocks, reported as 488.28125.
      profile.free_disk_gb = static_cast<double>(*available / 1024) / 1'000'000.0;
    }
  }
  return profile;
}

}  // namespace models
