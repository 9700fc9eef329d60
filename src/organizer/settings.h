#pragma once
// The organizer's settings, read afresh from a vault's `.velkin/settings.json`
// on every pass. Reading never fails: each key falls back to its default on
// its own, so one malformed value leaves the others in force.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "organizer/trust_level.h"
#include "store/librarian_rules.h"

namespace organizer {

inline constexpr double kDefaultThreshold = 0.8;
inline constexpr std::uint64_t kDefaultQuietSecs = 300;

// A length of time as whole seconds plus nanoseconds, wide enough for any
// finite non-negative seconds value the file can hold.
struct QuietPeriod {
  std::uint64_t secs = kDefaultQuietSecs;
  std::uint32_t nanos = 0;

  // Saturates at the largest representable count.
  std::chrono::nanoseconds as_nanoseconds() const;
  bool operator==(const QuietPeriod&) const = default;
};

struct OrganizerSettings {
  bool brain_enabled = true;                // brainEnabled
  std::optional<TrustLevel> trust;          // organizerTrust; absent: leave the handle's trust
  double threshold = kDefaultThreshold;     // organizerThreshold, within 0..1
  QuietPeriod quiet_period;                 // organizerQuietSecs
  std::optional<std::string> provider;      // organizerModel: "codex", "antigravity" or "claude"
  store::librarian_rules::LibrarianRules rules;    // librarianRules
};

// Parses the raw bytes of a settings file; any input yields a value.
OrganizerSettings parse_settings(std::string_view settings_bytes);

// The connected provider named by an `organizerModel` text: trimmed, ASCII
// lower-cased and then exactly "codex", "antigravity" or "claude".
std::optional<std::string> provider_from_settings(std::string_view value);

// The quiet period of an `organizerQuietSecs` number: finite and not
// negative, rounded to the nanosecond; anything else (and values too large
// to count in seconds) gives nothing.
std::optional<QuietPeriod> quiet_period_from_secs(double secs);

}  // namespace organizer
