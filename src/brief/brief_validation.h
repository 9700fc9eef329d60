#pragma once
// Whether a whole brief configuration may be stored. The rules run in a
// fixed order and the first that fails answers its sentence, which reaches
// the user unchanged. Lengths are UTF-8 bytes; "blank" means nothing but
// Unicode white space. Time zones are not looked up and dates not parsed.
#include <optional>
#include <string>
#include <string_view>

#include "brief/brief_config.h"

namespace brief {

inline constexpr std::string_view kBadColours = "Orlet PDF colors must use six-digit hex values";

// HH:MM with hour <= 23 and minute <= 59; each half two digits or "+" and one.
bool is_clock_time(std::string_view text);
// "#" and six hexadecimal digits of either case.
bool is_hex_colour(std::string_view text);

// None when the configuration passes, else the first failed rule's sentence.
std::optional<std::string> validate_config(const OrletConfig& config);

}  // namespace brief
