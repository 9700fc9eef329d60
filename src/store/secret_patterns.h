#pragma once
// The fixed list of secret shapes: private-key and OpenPGP armour headers,
// vendor access tokens, compact web tokens, identity and grouped card
// numbers. Compiled once per process into one linear-time automaton, since
// the text scanned is whatever a note, a chat or a link carries.
#include <optional>
#include <string_view>

namespace store::secret {

inline constexpr int kSecretPatternCount = 13;

// Compiles the list on first use; later calls reuse it. Safe from any thread.
void init_secret_patterns();

// True when any pattern of the list matches anywhere in `text`. The text must
// be valid UTF-8 (malformed bytes would hide a word boundary).
bool matches_secret_pattern(std::string_view text);

// The 1-based number of the first pattern of the list that matches, in list
// order; for diagnostics and tests.
std::optional<int> first_secret_pattern(std::string_view text);

}  // namespace store::secret
