/*
 * Turns the raw bytes of a settings file into an OrganizerSettings value, keeping the default for
 * a key that is missing or of the wrong type. parse_settings first hands the bytes to the
 * librarian rules, then parses them strictly and reads its own keys independently. The quiet
 * period and the provider go through helpers that return nothing for a value they reject.
 */
#include "organizer/settings.h"
#include "base/json.h"

#include <cmath>
#include <limits>

#include "base/strict_json.h"
#include "base/unicode.h"

namespace organizer {

std::chrono::nanoseconds QuietPeriod::as_nanoseconds() const {
  using Rep = std::chrono::nanoseconds::rep;
  constexpr Rep kMax = std::numeric_limits<Rep>::max();
  // Tests by division so that the multiplication below cannot overflow, and subtracts nanos first
  // to leave room for adding them. With nanos at 0, 9,223,372,036 seconds still pass and one more
  // saturates.
  if (secs > static_cast<std::uint64_t>((kMax - nanos) / 1'000'000'000)) return std::chrono::nanoseconds(kMax);
  return std::chrono::nanoseconds(static_cast<Rep>(secs) * 1'000'000'000 + nanos);
}

std::optional<QuietPeriod> quiet_period_from_secs(double secs) {
  // 2^64 seconds and more do not fit the count: treated like any other
  // unusable value.
  if (!std::isfinite(secs) || secs < 0 || secs >= 18446744073709551616.0) return std::nullopt;
  double whole = std::floor(secs);
  double fraction = secs - whole;  // exact for binary floating point
  // Rounding can yield a full second: 1.9999999999 gives 1,000,000,000 nanos, which the branch
  // below turns into 2 seconds and 0 nanos.
  auto nanos = static_cast<std::uint64_t>(std::llround(fraction * 1e9));
  auto seconds = static_cast<std::uint64_t>(whole);
  if (nanos >= 1'000'000'000) {
    if (seconds == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    ++seconds;
    nanos -= 1'000'000'000;
  }
  return QuietPeriod{seconds, static_cast<std::uint32_t>(nanos)};
}

std::optional<std::string> provider_from_settings(std::string_view value) {
  std::string_view trimmed = base::trim(value);
  if (trimmed.empty()) return std::nullopt;
  std::string name = base::ascii_lower(trimmed);
  if (name == "codex" || name == "antigravity" || name == "claude") return name;
  return std::nullopt;
}

OrganizerSettings parse_settings(std::string_view settings_bytes) {
  OrganizerSettings settings;
  settings.rules = store::librarian_rules::LibrarianRules::from_config(settings_bytes);
  base::Result<base::Json> parsed = base::parse_strict(settings_bytes);
  // The rules are already set here, so they are kept even when the strict parse fails.
  if (!parsed || !parsed->is_object() || parsed->empty()) return settings;
  const base::Json& root = *parsed;

  if (auto it = root.find("brainEnabled"); it != root.end() && it->is_boolean()) {
    settings.brain_enabled = it->get<bool>();
  }
  // A string always sets a trust level, unknown text included; only a missing or non-string key
  // leaves it empty.
  if (auto it = root.find("organizerTrust"); it != root.end() && it->is_string()) {
    settings.trust = trust_from_settings(it->get_ref<const std::string&>());
  }
  if (auto it = root.find("organizerThreshold"); it != root.end() && it->is_number()) {
    double value = it->get<double>();
    // Out-of-range values fall back to the default, not to the nearer bound.
    if (value >= 0.0 && value <= 1.0) settings.threshold = value;
  }
  if (auto it = root.find("organizerQuietSecs"); it != root.end() && it->is_number()) {
    if (auto period = quiet_period_from_secs(it->get<double>())) settings.quiet_period = *period;
  }
  if (auto it = root.find("organizerModel"); it != root.end() && it->is_string()) {
    settings.provider = provider_from_settings(it->get_ref<const std::string&>());
  }
  return settings;
}

}  // namespace organizer
