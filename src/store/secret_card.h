#pragma once
// Bare card numbers: a whole word of 15 or 16 digits whose digits pass the
// Luhn check. Grouped card numbers belong to the pattern list.
#include <string_view>

namespace store::secret {

// Builds the character classes the scan uses, on first use.
void init_card_pattern();

// The Luhn check over a run of digits; any character other than the ASCII
// digits 0-9 (other scripts' decimal digits included) fails it.
bool luhn_valid(std::string_view digits);

// True when some whole word of `text` is 15 or 16 decimal digits passing the
// Luhn check. `text` must be valid UTF-8.
bool contains_card_number(std::string_view text);

}  // namespace store::secret
