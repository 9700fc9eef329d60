/*
 * Turns small text files of a device tree into two answers: whether mains power is present, and
 * how far heat holds the processor back. Both readers list one folder, then read a few files of
 * each entry through helpers that return none for text they cannot read or parse. Such a gap
 * affects only its own entry, while a folder that cannot be listed makes the whole answer none.
 * The tree is reached only through the SysTree passed in.
 */
#include "platform/power_probe.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

namespace platform {

namespace {

constexpr std::size_t kMaxSysFileBytes = 4096;

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<std::string> read_trimmed(const SysTree& tree, const std::filesystem::path& path) {
  auto text = tree.read(path);
  if (!text) return std::nullopt;
  return std::string(trimmed(*text));
}

// The whole trimmed text must be the number: "45000\n" gives 45000, but "45 C" gives none because
// from_chars stops before the end. An unsigned T also refuses a minus sign.
template <class T>
std::optional<T> read_number(const SysTree& tree, const std::filesystem::path& path) {
  auto text = read_trimmed(tree, path);
  if (!text || text->empty()) return std::nullopt;
  T value{};
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

SysTree real_sys_tree() {
  SysTree tree;
  tree.list = [](const std::filesystem::path& dir) -> std::optional<std::vector<std::string>> {
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) return std::nullopt;
      names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified, so sorting gives callers a repeatable one.
    std::sort(names.begin(), names.end());
    return names;
  };
  tree.read = [](const std::filesystem::path& file) -> std::optional<std::string> {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kMaxSysFileBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets eofbit and failbit but not badbit, so a short read is
    // kept and cut to gcount. Text beyond the buffer size is dropped.
    if (in.bad()) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text;
  };
  return tree;
}

std::optional<bool> read_mains_power(const SysTree& tree, const std::filesystem::path& dir) {
  auto supplies = tree.list(dir);
  if (!supplies) return std::nullopt;
  bool discharging = false;
  for (const auto& name : *supplies) {
    const std::filesystem::path supply = dir / name;
    auto type = read_trimmed(tree, supply / "type");
    if (!type) continue;
    if (*type == "Mains" || *type == "USB") {
      // An online supply settles the answer at once, even after a discharging battery. A missing
      // `online` compares unequal to "1" and counts as offline.
      if (read_trimmed(tree, supply / "online") == "1") return true;
      continue;
    }
    if (*type != "Battery") continue;
    // A mouse's or headset's battery says nothing about the machine's power.
    if (read_trimmed(tree, supply / "scope") == "Device") continue;
    // Only an explicit "0" excludes the battery; without a `present` file it still counts.
    if (read_trimmed(tree, supply / "present") == "0") continue;
    // Only noted, because a later supply in the list may still be online.
    if (read_trimmed(tree, supply / "status") == "Discharging") discharging = true;
  }
  return !discharging;
}

std::optional<HeatReading> read_heat(const SysTree& tree, const std::filesystem::path& dir) {
  auto entries = tree.list(dir);
  if (!entries) return std::nullopt;
  HeatReading reading;
  for (const auto& name : *entries) {
    const std::filesystem::path entry = dir / name;
    if (name.starts_with("cooling_device")) {
      auto type = read_trimmed(tree, entry / "type");
      if (!type || !(*type == "Processor" || type->starts_with("cpufreq"))) continue;
      auto max = read_number<std::uint64_t>(tree, entry / "max_state");
      auto cur = read_number<std::uint64_t>(tree, entry / "cur_state");
      if (!max || !cur || *max == 0) continue;
      // Clamped because the unsigned subtraction below would wrap if `cur` exceeded `max`.
      const std::uint64_t step = std::min(*cur, *max);
      // With max 10 and cur 3 this gives 70; with max 3 and cur 1, 200 / 3 rounds down to 66.
      const auto share = static_cast<std::uint32_t>((*max - step) * 100 / *max);
      // The most restricted device decides; the field stays unset when no device counts.
      reading.speed_limit_percent = std::min(reading.speed_limit_percent.value_or(100), share);
    } else if (name.starts_with("thermal_zone")) {
      if (read_trimmed(tree, entry / "mode") == "disabled") continue;
      auto temp = read_number<std::int64_t>(tree, entry / "temp");
      if (!temp) continue;
      for (int trip = 0; trip < 32; ++trip) {
        const std::string prefix = "trip_point_" + std::to_string(trip);
        auto type = read_trimmed(tree, entry / (prefix + "_type"));
        // The first missing number ends the search, so trip points after a gap are not looked at.
        if (!type) break;
        if (*type != "passive" && *type != "hot") continue;
        auto limit = read_number<std::int64_t>(tree, entry / (prefix + "_temp"));
        // A temp of 95000 against a limit of 90000 sets the flag, as does an equal temp; zero and
        // negative limits are ignored.
        if (limit && *limit > 0 && *temp >= *limit) reading.past_trip_point = true;
      }
    }
  }
  return reading;
}

}  // namespace platform
