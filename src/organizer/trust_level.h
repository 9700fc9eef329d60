#pragma once
// How far the Librarian may act on its own in a vault: "off" does nothing,
// "suggest", "tidy" and "organize" permit progressively more. A new organizer
// handle starts at "organize".
#include <cstdint>
#include <optional>
#include <string_view>

namespace organizer {

enum class TrustLevel : std::uint8_t { Off = 0, Suggest = 1, Tidy = 2, Organize = 3 };

inline constexpr TrustLevel kInitialTrust = TrustLevel::Organize;

// "off", "suggest", "tidy", "organize".
std::string_view trust_name(TrustLevel level);

// The exact wire name of a level, case-sensitive; nothing for any other text.
std::optional<TrustLevel> trust_from_name(std::string_view name);

// The settings file's reading of `organizerTrust`: "off", "suggest" and
// "tidy" as named, every other text (a capitalised name, "" included) means
// "organize".
TrustLevel trust_from_settings(std::string_view value);

}  // namespace organizer
