#pragma once
// Fingerprints of text for recognising passages of secure notes elsewhere:
// the text is lower-cased, cut into word tokens, and every run of five
// consecutive tokens is hashed. A passage copied from a secure note into a
// chat or a link then shares fingerprints with the note, whatever its case.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace store::secret {

// Builds the token character classes on first use.
void init_token_pattern();

// Word tokens: maximal non-overlapping runs, left to right, of a letter or
// number followed by two or more letters, numbers, apostrophes (U+0027),
// right single quotation marks (U+2019) or hyphen-minus. `text` is taken as
// is (no lower-casing); malformed UTF-8 counts as U+FFFD and is never part
// of a token.
std::vector<std::string> word_tokens(std::string_view text);

// One fingerprint per five-token window (windows advance by one token) whose
// joined form (single spaces) has at least 24 code points: SipHash-1-3, zero
// key, over the joined UTF-8 bytes and one 0xFF byte. Empty with fewer than
// five tokens; values may repeat.
std::vector<std::uint64_t> token_fingerprints(std::string_view text);

// As above, for text already known to be valid UTF-8.
std::vector<std::uint64_t> token_fingerprints_of_valid(std::string_view valid);

// The fingerprint of one joined window, as above.
std::uint64_t window_fingerprint(std::string_view joined);

}  // namespace store::secret
