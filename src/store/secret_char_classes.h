#pragma once
// The Unicode character classes behind secret-shape detection, built once
// from ICU's character database:
//   word character  = Alphabetic, marks (M), decimal digits (Nd), connector
//                     punctuation (Pc) and Join_Control, as regular-expression
//                     word boundaries count them;
//   decimal digit   = general category Nd;
//   token start     = letters and numbers (L, N), the first character of a
//                     fingerprint word; token characters add the apostrophe,
//                     U+2019 and hyphen-minus.
// RE2 knows neither Unicode word boundaries nor the Alphabetic property, so
// the classes are also handed to the pattern compiler as explicit ranges.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace store::secret {

class CharClasses {
 public:
  // Per-byte answers for ASCII; anything at or above 0x80 asks ICU's sets.
  bool is_word(char32_t cp) const;
  bool is_token_start(char32_t cp) const {
    if (cp < 0x10000) return (bmp_token_start_[cp >> 6] >> (cp & 63)) & 1;
    return is_token_start_slow(cp);
  }
  bool is_token_char(char32_t cp) const {
    if (cp < 0x10000) return (bmp_token_char_[cp >> 6] >> (cp & 63)) & 1;
    return is_token_char_slow(cp);
  }

  // The simple (one-to-one) lower-case mapping, from a table for the Basic
  // Multilingual Plane and from ICU beyond it.
  char32_t simple_lower(char32_t cp) const {
    if (cp < 0x10000 && bmp_lower_[cp] != 0) return bmp_lower_[cp];
    return simple_lower_slow(cp);
  }

  // RE2 character-class bodies (without brackets), e.g. "\x{30}-\x{39}...".
  const std::string& word_ranges() const { return word_ranges_; }
  const std::string& digit_ranges() const { return digit_ranges_; }

  static const CharClasses& get();

 private:
  CharClasses();
  bool is_token_start_slow(char32_t cp) const;
  bool is_token_char_slow(char32_t cp) const;
  char32_t simple_lower_slow(char32_t cp) const;
  // Bitmaps of the Basic Multilingual Plane, one bit per code point, so the
  // tokenizer asks ICU only for the rare supplementary characters.
  std::uint64_t bmp_token_start_[1024] = {};
  std::uint64_t bmp_token_char_[1024] = {};
  // Lower case of each BMP code point; 0 where it lies beyond the BMP (or
  // for U+0000 itself), which sends the lookup to ICU.
  std::vector<char16_t> bmp_lower_ = std::vector<char16_t>(0x10000);
  static constexpr std::uint8_t kWord = 1;
  std::uint8_t ascii_[128] = {};
  const void* word_set_ = nullptr;         // frozen icu::UnicodeSet
  const void* token_start_set_ = nullptr;  // frozen icu::UnicodeSet
  const void* token_char_set_ = nullptr;   // frozen icu::UnicodeSet
  std::string word_ranges_;
  std::string digit_ranges_;
};

// The code point that ends just before `end` (U+FFFD for a malformed tail);
// `end` must be above 0.
char32_t code_point_before(std::string_view text, std::size_t end);

// `text` itself when it is valid UTF-8, else a copy in `repaired` with every
// malformed sequence replaced by U+FFFD (which is not a word character).
std::string_view valid_utf8(std::string_view text, std::string& repaired);
bool is_valid_utf8_fast(std::string_view text);

}  // namespace store::secret
