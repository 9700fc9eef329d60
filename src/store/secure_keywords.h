#pragma once
// Whether a note's title or file name carries one of the vault's secure
// keywords ("bank pin" makes "Bank PIN 2024a1.md" secure). Used in contract
// vaults only; plain folders do not apply keywords to names.
#include <string>
#include <string_view>
#include <vector>

namespace store {

// The maximal runs of Unicode letters and digits, each lower-cased.
std::vector<std::string> keyword_tokens(std::string_view text);

// True when some keyword's tokens occur as a contiguous run, in order, among
// the title's tokens or among the tokens of the path's file name (after its
// last "/", without a trailing ".md", and without a last 6-byte token that
// holds an ASCII digit when at least two tokens are there — a date or
// number suffix). No keywords: false.
bool name_matches_secure_keywords(std::string_view title, std::string_view rel,
                                  const std::vector<std::string>& keywords);

}  // namespace store
