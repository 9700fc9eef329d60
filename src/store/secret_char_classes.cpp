#include "store/secret_char_classes.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>

#include <algorithm>
#include <cstring>

#include "base/unicode.h"

namespace store::secret {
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
  const icu::UnicodeSet* token_char = frozen_set("[[:L:][:N:]\\u0027\\u2019\\-]");
  const icu::UnicodeSet* digits = frozen_set("[:Nd:]");
  word_set_ = word;
  token_start_set_ = token_start;
  token_char_set_ = token_char;
  word_ranges_ = re2_ranges(*word);
  digit_ranges_ = re2_ranges(*digits);
  delete digits;
  for (char32_t c = 0; c < 128; ++c) ascii_[c] = word->contains(static_cast<UChar32>(c)) ? kWord : 0;
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (token_start->contains(static_cast<UChar32>(c))) bmp_token_start_[c >> 6] |= std::uint64_t{1} << (c & 63);
    if (token_char->contains(static_cast<UChar32>(c))) bmp_token_char_[c >> 6] |= std::uint64_t{1} << (c & 63);
    const UChar32 lower = u_tolower(static_cast<UChar32>(c));
    if (lower < 0x10000) bmp_lower_[c] = static_cast<char16_t>(lower);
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

bool CharClasses::is_token_start_slow(char32_t cp) const {
  return as_set(token_start_set_).contains(static_cast<UChar32>(cp));
}

bool CharClasses::is_token_char_slow(char32_t cp) const {
  return as_set(token_char_set_).contains(static_cast<UChar32>(cp));
}

char32_t CharClasses::simple_lower_slow(char32_t cp) const {
  return static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp)));
}

char32_t code_point_before(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  // Step back over at most three continuation bytes to the lead byte.
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  char32_t cp = base::next_code_point(text.substr(0, end), pos);
  return pos == end ? cp : 0xFFFD;
}

bool is_valid_utf8_fast(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  auto cont = [&](std::size_t k) { return k < n && (p[k] & 0xC0) == 0x80; };
  while (i < n) {
    // Skip ASCII eight bytes at a time.
    if (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
    } else if (c >= 0xC2 && c <= 0xDF) {
      if (!cont(i + 1)) return false;
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      if (i + 1 >= n) return false;
      unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      if (p[i + 1] < lo || p[i + 1] > hi || !cont(i + 2)) return false;
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      if (i + 1 >= n) return false;
      unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      if (p[i + 1] < lo || p[i + 1] > hi || !cont(i + 2) || !cont(i + 3)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

std::string_view valid_utf8(std::string_view text, std::string& repaired) {
  if (is_valid_utf8_fast(text)) return text;
  repaired = base::to_valid_utf8(text);
  return repaired;
}

}  // namespace store::secret
