#pragma once
// Splits text into index terms: a term is a maximal run of Unicode letters
// and digits; runs of 40 bytes or more are dropped (they still take up a
// position, so a phrase cannot jump over them); the rest are lower-cased with
// the full Unicode mapping. No stemming, no stop words.
//
// The query side splits with `search::query_terms`, which follows the
// same character classes and lower-casing.
#include <cstdint>
#include <string>
#include <string_view>

namespace search {

inline constexpr std::size_t kMaxTokenBytes = 40;

// Calls `sink(term, position)` for each kept term. Positions count every run
// (kept or dropped) and continue from `position`, which is left one past the
// last run.
template <class Sink>
void tokenize(std::string_view text, std::uint32_t& position, Sink&& sink);

// Lower-cases one run in place (ASCII directly, anything else through ICU).
void lower_token(std::string& token);

// Decodes one code point at `pos` (advancing it) and answers whether it is a
// letter or digit. ASCII is answered without a table lookup.
bool next_is_word_char(std::string_view text, std::size_t& pos);

template <class Sink>
void tokenize(std::string_view text, std::uint32_t& position, Sink&& sink) {
  std::size_t pos = 0;
  std::string token;
  const std::size_t size = text.size();
  while (pos < size) {
    std::size_t start = pos;
    if (!next_is_word_char(text, pos)) continue;
    std::size_t end = pos;
    while (pos < size) {
      std::size_t probe = pos;
      if (!next_is_word_char(text, probe)) {
        pos = probe;
        break;
      }
      pos = probe;
      end = pos;
    }
    std::uint32_t here = position++;
    if (end - start >= kMaxTokenBytes) continue;
    token.assign(text.data() + start, end - start);
    lower_token(token);
    sink(token, here);
  }
}

}  // namespace search
