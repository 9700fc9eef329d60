#include "store/secret_char_classes.h"

#include <fmt/format.h>
#include <unicode/uniset.h>

#include <cstring>

#include "base/unicode.h"

namespace secret {
namespace {

const icu::UnicodeSet* frozen_set(const char* pattern) {
  UErrorCode status = U_ZERO_ERROR;
  auto* set = new icu::UnicodeSet(icu::UnicodeString(pattern, -1, US_INV), status);
  if (U_FAILURE(status)) {
    // The patterns are fixed; a failure means a broken ICU installation, and
    // an empty class keeps detection running on its ASCII part.
    delete set;
    set = new icu::UnicodeSet();
  }
  set->freeze();
  return set;
}

std::string re2_ranges(const icu::UnicodeSet& set) {
  std::string out;
  for (int32_t i = 0; i < set.getRangeCount(); ++i) {
    UChar32 lo = set.getRangeStart(i), hi = set.getRangeEnd(i);
    if (lo == hi) {
      out += fmt::format("\\x{{{:x}}}", lo);
    } else {
      out += fmt::format("\\x{{{:x}}}-\\x{{{:x}}}", lo, hi);
    }
  }
  return out;
}

const icu::UnicodeSet& as_set(const void* p) { return *static_cast<const icu::UnicodeSet*>(p); }

}  // namespace

CharClasses::CharClasses() {
  // Kept for the life of the process: the classes are shared read-only.
  const icu::UnicodeSet* word = frozen_set("[[:Alphabetic:][:M:][:Nd:][:Pc:][:Join_Control:]]");
  const icu::UnicodeSet* token_start = frozen_set("[[:L:][:N:]]");
  const icu::UnicodeSet* digits = frozen_set("[:Nd:]");
  word_set_ = word;
  token_start_set_ = token_start;
  word_ranges_ = re2_ranges(*word);
  digit_ranges_ = re2_ranges(*digits);
  delete digits;
  for (char32_t c = 0; c < 128; ++c) {
    std::uint8_t bits = 0;
    if (word->contains(static_cast<UChar32>(c))) bits |= kWord;
    if (token_start->contains(static_cast<UChar32>(c))) bits |= kTokenStart | kTokenChar;
    if (c == '\'' || c == '-') bits |= kTokenChar;
    ascii_[c] = bits;
  }
}

const CharClasses& CharClasses::get() {
  static const CharClasses classes;
  return classes;
}

bool CharClasses::is_word(char32_t cp) const {
  if (cp < 128) return ascii_[cp] & kWord;
  return as_set(word_set_).contains(static_cast<UChar32>(cp));
}

bool CharClasses::is_token_start(char32_t cp) const {
  if (cp < 128) return ascii_[cp] & kTokenStart;
  return as_set(token_start_set_).contains(static_cast<UChar32>(cp));
}

bool CharClasses::is_token_char(char32_t cp) const {
  if (cp < 128) return ascii_[cp] & kTokenChar;
  return cp == U'\u2019' || as_set(token_start_set_).contains(static_cast<UChar32>(cp));
}

char32_t code_point_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  // Step back over at most three continuation bytes to the lead byte.
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  char32_t cp = base::next_code_point(text.substr(0, end), pos);
  return pos == end ? cp : 0xFFFD;
}

std::string_view valid_utf8(std::string_view text, std::string& repaired) {
  // Skip ASCII eight bytes at a time; check the rest code point by code point.
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t pos = i;
    base::next_code_point(text, pos);
    if (pos - i == 1) {  // a lead byte decodes alone only when malformed
      repaired = base::to_valid_utf8(text);
      return repaired;
    }
    i = pos;
  }
  return text;
}

}  // namespace secret
